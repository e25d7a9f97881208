/*
 * Tests a lenient XML reader and writer: parsing names and markup that standard parsers refuse,
 * keeping texts exact through a write-and-parse round trip, reporting failures with a message and
 * byte offset, and writing characters XML 1.0 cannot hold so that a standard reader still accepts
 * the file. Most tests build a Document with setRoot and append calls, serialise it with toUtf8,
 * parse the bytes into a second Document and compare texts. QXmlStreamReader is used only as an
 * outside check that the written bytes are well-formed.
 */
#include "foundation/core/XmlDocument.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

using xml::Document;
using xml::Element;

TEST(SerialXml, ElementNamesThatStandardParsersRefuseAreRead)
{
    Document doc;
    // Names that start with a digit or contain "+" and "/" are read as ordinary element names, and
    // firstElement finds them by the exact string.
    ASSERT_TRUE(doc.parse("<object><Properties><0><PropName>A</PropName></0><ab+/c>x</ab+/c></Properties></object>"));
    const Element *props = doc.root()->firstElement(QStringLiteral("Properties"));
    ASSERT_TRUE(props);
    EXPECT_EQ(props->firstElement(QStringLiteral("0"))->firstElement(QStringLiteral("PropName"))->text(), QStringLiteral("A"));
    EXPECT_EQ(props->firstElement(QStringLiteral("ab+/c"))->text(), QStringLiteral("x"));

    // A name that ends in "/" survives writing and parsing.
    Document written;
    // The name is written unchanged, so parsing must not mistake its final "/" for the start of a
    // self-closing tag.
    written.setRoot(QStringLiteral("r"))->appendTextElement(QStringLiteral("QUJD/"), QStringLiteral("t"));
    Document back;
    ASSERT_TRUE(back.parse(written.toUtf8()));
    ASSERT_TRUE(back.root()->firstElement(QStringLiteral("QUJD/")));
    EXPECT_EQ(back.root()->firstElement(QStringLiteral("QUJD/"))->text(), QStringLiteral("t"));
}

TEST(SerialXml, TextsKeepCarriageReturnsAndWhitespaceThroughWriteAndParse)
{
    Document doc;
    Element *root = doc.setRoot(QStringLiteral("r"));
    root->appendTextElement(QStringLiteral("crlf"), QStringLiteral("a\r\nb"));
    root->appendTextElement(QStringLiteral("spaces"), QStringLiteral("   "));
    root->appendTextElement(QStringLiteral("markup"), QStringLiteral("<&>\"'"));
    root->appendCDataElement(QStringLiteral("cdata"), QStringLiteral("x < y && z"));
    root->setAttribute(QStringLiteral("attr"), QStringLiteral("q\"\r\n\t<"));
    const QByteArray text = doc.toUtf8();
    // The carriage return is written as a character reference while the line feed stays raw,
    // because a reader normalises a raw CR LF pair to LF and the CR would be lost.
    EXPECT_TRUE(text.contains("<crlf>a&#13;\nb</crlf>"));
    // CDATA content goes out verbatim inside the section, with no escaping of "<" or "&".
    EXPECT_TRUE(text.contains("<![CDATA[x < y && z]]>"));

    Document back;
    ASSERT_TRUE(back.parse(text));
    const Element *r = back.root();
    EXPECT_EQ(r->firstElement(QStringLiteral("crlf"))->text(), QStringLiteral("a\r\nb"));
    EXPECT_EQ(r->firstElement(QStringLiteral("spaces"))->text(), QStringLiteral("   "));
    EXPECT_EQ(r->firstElement(QStringLiteral("markup"))->text(), QStringLiteral("<&>\"'"));
    EXPECT_EQ(r->firstElement(QStringLiteral("cdata"))->text(), QStringLiteral("x < y && z"));
    // The quote, CR, LF, tab and "<" all survive in the attribute, which readers would otherwise
    // normalise or reject.
    EXPECT_EQ(r->attribute(QStringLiteral("attr")), QStringLiteral("q\"\r\n\t<"));
    // Layout whitespace is not the text of an element with children.
    EXPECT_EQ(r->text(), QString());
    // Parsing and writing again gives byte-identical output, so the reader keeps layout whitespace
    // as nodes rather than dropping it.
    EXPECT_EQ(back.toUtf8(), text);
}

TEST(SerialXml, CharacterReferencesAndTheFivePredefinedEntities)
{
    Document doc;
    // Hex and decimal references work in both text and attributes, and references beyond the
    // 16-bit range come out as surrogate pairs in the QString.
    ASSERT_TRUE(doc.parse("<r a='&#x41;&#66;'>&lt;&gt;&amp;&quot;&apos;&#x65E5;&#128512;</r>"));
    // The expected string is built from UTF-8 bytes, so the comparison checks the decoded code
    // points, not the byte form.
    EXPECT_EQ(doc.root()->text(), QString::fromUtf8("<>&\"'\xE6\x97\xA5\xF0\x9F\x98\x80"));
    EXPECT_EQ(doc.root()->attribute(QStringLiteral("a")), QStringLiteral("AB"));
}

TEST(SerialXml, MalformedInputFailsWithAnOffset)
{
    struct Row
    {
        const char *text;
        const char *message;
        qsizetype offset;
    };
    // Each offset is the position where the fault is seen: 3 is the "&" after "<r>", 6 is the
    // "</b>" in "<r><a></b></r>", 4 is the "<s/>" in "<r/><s/>", and 9 is the second "a" in "<r
    // a='1' a='2'/>". For the open comment, 7 is the first byte after "<!--".
    const Row rows[] = {
        {"<!DOCTYPE r [<!ENTITY e 'x'>]><r/>", "Document type declarations are not supported", 0},
        {"<r>&e;</r>", "Unknown entity", 3},
        {"<r>&#0;</r>", "Invalid character reference", 3},
        {"<r><a></b></r>", "End tag does not match start tag", 6},
        {"<r>", "Unexpected end of document", 3},
        {"<r/><s/>", "Second root element", 4},
        {"", "No root element", 0},
        {"x<r/>", "Text outside the root element", 0},
        {"<r a='1' a='2'/>", "Duplicate attribute", 9},
        {"<r><!-- open </r>", "Unterminated markup", 7},
    };
    for (const Row &r : rows) {
        Document doc;
        const xml::ParseResult result = doc.parse(r.text);
        EXPECT_FALSE(result) << r.text;
        EXPECT_EQ(result.message, QString::fromLatin1(r.message)) << r.text;
        EXPECT_EQ(result.offset, r.offset) << r.text;
        // A failed parse leaves no root nodes behind, whatever it had read before the error.
        EXPECT_EQ(doc.rootCount(), 0);
    }
}

TEST(SerialXml, NestingIsBounded)
{
    QByteArray deep;
    // With 100000 unclosed elements the parser stops with the depth error rather than the
    // end-of-document error, so the depth check comes first.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    Document doc;
    const xml::ParseResult result = doc.parse(deep);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.message, QStringLiteral("Elements nested too deeply"));
}

TEST(SerialXml, RootNodesAndByteOrderMark)
{
    Document doc;
    // The three leading bytes are the UTF-8 byte order mark, and the CR LF pairs between top-level
    // nodes become text nodes at the document level.
    ASSERT_TRUE(doc.parse("\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!--one-->\r\n<!--two-->\r\n<r/>"));
    // Index 0 is the declaration, index 1 the CR LF text after it, and index 2 the first comment,
    // whose value excludes the "<!--" and "-->" delimiters.
    EXPECT_EQ(doc.rootNode(0)->kind(), xml::Node::Kind::Declaration);
    EXPECT_EQ(doc.rootNode(1)->kind(), xml::Node::Kind::Text);
    EXPECT_EQ(doc.rootNode(2)->value(), QStringLiteral("one"));
    // The byte order mark is not written back, but every other top-level node keeps its place and
    // its line breaks.
    EXPECT_EQ(doc.toUtf8(), QByteArray("<?xml version=\"1.0\"?>\r\n<!--one-->\r\n<!--two-->\r\n<r/>"));
}

namespace {

// What a standard XML 1.0 reader says of the bytes: empty when they are well-formed.
QString standardReaderError(const QByteArray &bytes)
{
    // Reading every token to the end makes the reader report the first error anywhere in the
    // bytes.
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError() ? reader.errorString() : QString();
}

// Texts holding every character XML 1.0 cannot carry, and texts that look like the forms
// they are written in, so that those forms cannot be confused with the characters.
QStringList uncarriedTexts()
{
    QStringList texts;
    // This yields 29 texts, one for each code below 0x20 except tab, LF and CR, with each control
    // character placed between "a" and "b".
    for (char16_t c = 0; c < 0x20; ++c)
        if (c != u'\t' && c != u'\n' && c != u'\r')
            texts << QStringLiteral("a") + QChar(c) + QStringLiteral("b");
    texts << QString(QChar(0xFFFE)) << QString(QChar(0xFFFF))
          << QString(QChar(0x01)) + QChar(0x1F) + QChar(0x01) // only such characters
          << QStringLiteral("<?char U+0001?>") << QStringLiteral("\\u0001") << QStringLiteral("&#1;");
    return texts;
}

} // namespace

TEST(SerialXml, TextsWithCharactersXmlCannotCarryAreWellFormedAndLoadExactly)
{
    for (const QString &value : uncarriedTexts()) {
        // Percent-encoding makes the control characters readable in the failure output.
        SCOPED_TRACE(value.toUtf8().toPercentEncoding().toStdString());
        Document doc;
        Element *root = doc.setRoot(QStringLiteral("r"));
        root->appendTextElement(QStringLiteral("text"), value);
        root->appendCDataElement(QStringLiteral("cdata"), value);
        const QByteArray bytes = doc.toUtf8();
        // The file must stay well-formed for a standard reader even though the texts hold
        // characters XML 1.0 forbids.
        EXPECT_EQ(standardReaderError(bytes), QString()) << bytes.constData();

        Document back;
        ASSERT_TRUE(back.parse(bytes));
        EXPECT_EQ(back.root()->firstElement(QStringLiteral("text"))->text(), value);
        EXPECT_EQ(back.root()->firstElement(QStringLiteral("cdata"))->text(), value);
        // Writing the loaded document again must give the same bytes, so the encoding used is
        // stable rather than growing with each save.
        EXPECT_EQ(back.toUtf8(), bytes); // and writing it again gives the same file
    }
    // A surrogate pair is a character like any other: written as it is.
    Document doc;
    doc.setRoot(QStringLiteral("r"))->appendText(QString::fromUtf8("\xF0\x9F\x98\x80"));
    // A valid pair is emitted as its four UTF-8 bytes, with no escaping.
    EXPECT_EQ(doc.toUtf8(), QByteArray("<r>\xF0\x9F\x98\x80</r>"));
}

// A lone surrogate is half of a character, none by itself: a text or CDATA node holding one is
// written with U+FFFD in its place, as UTF-8 encoders do, and the file stays readable.
TEST(SerialXml, ALoneSurrogateIsWrittenAsTheReplacementCharacter)
{
    const QChar replacement(0xFFFD);
    const struct
    {
        QString text;
        QString loaded;
    } cases[] = {
        {QString(QChar(0xD800)) + QStringLiteral("x"), QString(replacement) + QStringLiteral("x")}, // lone high
        {QStringLiteral("x") + QChar(0xDFFF), QStringLiteral("x") + replacement},                    // lone low
        {QString(QChar(0xDE00)) + QChar(0xD83D), QString(replacement) + replacement},                // wrong order
        {QStringLiteral("\x01") + QChar(0xD800), QStringLiteral("\x01") + replacement},             // beside an instruction
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toUtf8().toPercentEncoding().toStdString());
        Document doc;
        Element *root = doc.setRoot(QStringLiteral("r"));
        root->appendTextElement(QStringLiteral("text"), c.text);
        root->appendCDataElement(QStringLiteral("cdata"), c.text);
        const QByteArray bytes = doc.toUtf8();
        EXPECT_EQ(standardReaderError(bytes), QString()) << bytes.constData();
        Document back;
        ASSERT_TRUE(back.parse(bytes));
        EXPECT_EQ(back.root()->firstElement(QStringLiteral("text"))->text(), c.loaded);
        EXPECT_EQ(back.root()->firstElement(QStringLiteral("cdata"))->text(), c.loaded);
    }
}

TEST(SerialXml, PlacesThatCannotHoldAnInstructionShowTheVisibleForm)
{
    Document doc;
    doc.appendRoot(std::make_unique<xml::Node>(xml::Node::Kind::Comment, QStringLiteral("note\x01")));
    Element *root = doc.setRoot(QStringLiteral("r"));
    root->setAttribute(QStringLiteral("a"), QStringLiteral("x\x1Fy") + QChar(0xFFFF));
    const QByteArray bytes = doc.toUtf8();
    EXPECT_EQ(standardReaderError(bytes), QString());
    EXPECT_EQ(bytes, QByteArray("<!--note\\u0001-->\r\n<r a=\"x\\u001Fy\\uFFFF\"/>"));
    EXPECT_EQ(xml::visibleForm(QStringLiteral("tab\tok, bell\x07") + QChar(0xD800)),
              QStringLiteral("tab\tok, bell\\u0007\\uD800"));
    // With false as the second argument, escape replaces the markup characters with entities and
    // gives the control character its visible form.
    EXPECT_EQ(xml::escape(QStringLiteral("<\x01>"), false), QStringLiteral("&lt;\\u0001&gt;"));
}

TEST(SerialXml, FilesWrittenBeforeLoadAsTheyDid)
{
    // Older writers put control characters in raw; other instructions inside an element stay
    // instructions, and a text that only looks like ours is not taken for a character.
    Document doc;
    // The raw 0x01 in a is accepted although XML 1.0 forbids it, and the instruction in b is kept
    // as a node because its target is not the one the writer uses.
    ASSERT_TRUE(doc.parse("<r><a>x\x01y</a><b>1<?other U+0001?>2</b><d>&lt;?char U+0001?&gt;</d></r>"));
    EXPECT_EQ(doc.root()->firstElement(QStringLiteral("a"))->text(), QStringLiteral("x\x01y"));
    const Element *b = doc.root()->firstElement(QStringLiteral("b"));
    EXPECT_EQ(b->text(), QStringLiteral("12"));
    // b holds the text "1", the instruction and the text "2", and text() joins only the two texts.
    EXPECT_EQ(b->childCount(), 3);
    // Escaped text that merely looks like the writer's instruction loads as the literal string.
    EXPECT_EQ(doc.root()->firstElement(QStringLiteral("d"))->text(), QStringLiteral("<?char U+0001?>"));
}
