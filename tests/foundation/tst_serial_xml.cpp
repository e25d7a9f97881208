#include "foundation/core/XmlDocument.h"

#include <gtest/gtest.h>

using xml::Document;
using xml::Element;

TEST(SerialXml, ElementNamesThatStandardParsersRefuseAreRead)
{
    Document doc;
    ASSERT_TRUE(doc.parse("<object><Properties><0><PropName>A</PropName></0><ab+/c>x</ab+/c></Properties></object>"));
    const Element *props = doc.root()->firstElement(QStringLiteral("Properties"));
    ASSERT_TRUE(props);
    EXPECT_EQ(props->firstElement(QStringLiteral("0"))->firstElement(QStringLiteral("PropName"))->text(), QStringLiteral("A"));
    EXPECT_EQ(props->firstElement(QStringLiteral("ab+/c"))->text(), QStringLiteral("x"));

    // A name that ends in "/" survives writing and parsing.
    Document written;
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
    EXPECT_TRUE(text.contains("<crlf>a&#13;\nb</crlf>"));
    EXPECT_TRUE(text.contains("<![CDATA[x < y && z]]>"));

    Document back;
    ASSERT_TRUE(back.parse(text));
    const Element *r = back.root();
    EXPECT_EQ(r->firstElement(QStringLiteral("crlf"))->text(), QStringLiteral("a\r\nb"));
    EXPECT_EQ(r->firstElement(QStringLiteral("spaces"))->text(), QStringLiteral("   "));
    EXPECT_EQ(r->firstElement(QStringLiteral("markup"))->text(), QStringLiteral("<&>\"'"));
    EXPECT_EQ(r->firstElement(QStringLiteral("cdata"))->text(), QStringLiteral("x < y && z"));
    EXPECT_EQ(r->attribute(QStringLiteral("attr")), QStringLiteral("q\"\r\n\t<"));
    // Layout whitespace is not the text of an element with children.
    EXPECT_EQ(r->text(), QString());
    EXPECT_EQ(back.toUtf8(), text);
}

TEST(SerialXml, CharacterReferencesAndTheFivePredefinedEntities)
{
    Document doc;
    ASSERT_TRUE(doc.parse("<r a='&#x41;&#66;'>&lt;&gt;&amp;&quot;&apos;&#x65E5;&#128512;</r>"));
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
        EXPECT_EQ(doc.rootCount(), 0);
    }
}

TEST(SerialXml, NestingIsBounded)
{
    QByteArray deep;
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
    ASSERT_TRUE(doc.parse("\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!--one-->\r\n<!--two-->\r\n<r/>"));
    EXPECT_EQ(doc.rootNode(0)->kind(), xml::Node::Kind::Declaration);
    EXPECT_EQ(doc.rootNode(1)->kind(), xml::Node::Kind::Text);
    EXPECT_EQ(doc.rootNode(2)->value(), QStringLiteral("one"));
    EXPECT_EQ(doc.toUtf8(), QByteArray("<?xml version=\"1.0\"?>\r\n<!--one-->\r\n<!--two-->\r\n<r/>"));
}
