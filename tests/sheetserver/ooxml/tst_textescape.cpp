// Characters XML cannot hold: their escapes, the conversions that keep lone surrogates, and the
// check that stops a save from writing a part other programs refuse to read.

#include "ZipCompare.h"

#include "sheetserver/ooxml/SpreadsheetDocument.h"
#include "sheetserver/ooxml/TextEscape.h"
#include "support/TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace ooxml;

namespace {

// A QString from UTF-16 code units, lone surrogates allowed.
QString units(std::initializer_list<char16_t> u)
{
    // Appending each unit as its own QChar keeps unpaired or misordered surrogates exactly as
    // given, which building the string from UTF-8 text could not do.
    QString s;
    for (const char16_t c : u)
        s += QChar(c);
    return s;
}

} // namespace

// Every case passes four checks in turn: the UTF-8 form converts back to the identical UTF-16
// text, lone surrogates included; encoding gives exactly the bytes a part should hold; those bytes
// hold nothing unwritable; and decoding them restores the client's text.
TEST(TextEscape, EveryCharacterXmlCannotHoldIsEscapedAndReadBackExactly)
{
    // An escape is _x followed by four upper-case hex digits and an underscore. In the "literal
    // escape" case the underscore before x0041_ becomes _x005F_, so decoding gives back the text
    // "_x0041_" and not "A". Underscores not followed by that exact shape, as in "_x12_", stay as
    // written. Carriage return is escaped, while tab and line feed stay raw.
    struct Case
    {
        const char *name;
        QString text;        // as a client gives it
        const char *escaped; // as a part holds it
    } cases[] = {
        {"U+FFFE", units({u'a', 0xFFFE, u'b'}), "a_xFFFE_b"},
        {"U+FFFF", units({u'a', 0xFFFF}), "a_xFFFF_"},
        {"control", units({0x0001, u'b', 0x001F}), "_x0001_b_x001F_"},
        {"NUL", units({u'a', 0x0000, u'b'}), "a_x0000_b"},
        {"carriage return", QStringLiteral("a\r\nb"), "a_x000D_\nb"},
        {"tab and line feed stay", QStringLiteral("a\tb\nc"), "a\tb\nc"},
        {"lone high surrogate", units({u'a', 0xD800, u'b'}), "a_xD800_b"},
        {"lone low surrogate", units({0xDFFF, u'b'}), "_xDFFF_b"},
        {"surrogates the wrong way round", units({0xDC00, 0xD800}), "_xDC00__xD800_"},
        {"a pair stays a character", QString::fromUtf8("a\xF0\x9F\x98\x80"), "a\xF0\x9F\x98\x80"},
        {"literal escape", QStringLiteral("x_x0041_y"), "x_x005F_x0041_y"},
        {"underscores that are no escape", QStringLiteral("_x_ _x12_ a_b"), "_x_ _x12_ a_b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string utf8 = textToUtf8(c.text);
        EXPECT_EQ(textFromUtf8(utf8), c.text);
        const std::string escaped = encodeTextEscapes(utf8);
        EXPECT_EQ(escaped, c.escaped);
        // This is the same kind of check a save makes, so escaping has to leave every case
        // writable, NUL and lone surrogates included.
        EXPECT_FALSE(firstUnwritable(escaped).has_value());
        EXPECT_EQ(textFromUtf8(decodeTextEscapes(escaped)), c.text);
    }
}

// firstUnwritable takes either a QString or UTF-8 bytes and returns the offending code point
// itself. 0x0B is a control character other than tab, line feed and carriage return, so it is
// reported. Those three, and a character made from a surrogate pair, pass.
TEST(TextEscape, FindsWhatTextWithoutEscapesCannotHold)
{
    EXPECT_EQ(firstUnwritable(units({u'a', 0xFFFE})), char32_t(0xFFFE));
    EXPECT_EQ(firstUnwritable(units({u'a', 0xD800, u'b'})), char32_t(0xD800));
    EXPECT_EQ(firstUnwritable(units({0x0B})), char32_t(0x0B));
    EXPECT_FALSE(firstUnwritable(QString::fromUtf8("tab\tline\ncr\r\xF0\x9F\x98\x80")).has_value());
    EXPECT_EQ(firstUnwritable(textToUtf8(units({u'a', 0xDBFF}))), char32_t(0xDBFF));
    // characterName pads to at least four hex digits, so 0x1 gives "U+0001".
    EXPECT_EQ(characterName(0xFFFE), QStringLiteral("U+FFFE"));
    EXPECT_EQ(characterName(0x1), QStringLiteral("U+0001"));
}

// The result is the byte offset where the bad character, or the ampersand of the bad reference,
// begins. For example, "<a b=\"&#1;\"/>" gives 6 because attribute values count. A reference past
// the Unicode range is reported with its value, 0x110000. A byte that starts no UTF-8 sequence,
// "\xFF", is reported as 0xFF. References inside comments, processing instructions and CDATA are
// not read, but a raw control byte inside a comment is reported.
TEST(TextEscape, XmlCheckSeesRawCharactersAndReferencesOutsideLiteralMarkup)
{
    struct Case
    {
        const char *xml;
        std::optional<std::size_t> offset;
        char32_t c;
    } cases[] = {
        {"<a>fine &amp; &#9;&#xA;&#13; \xF0\x9F\x98\x80</a>", std::nullopt, 0},
        {"<a>x\xEF\xBF\xBE</a>", 4, 0xFFFE},
        {"<a>\xED\xA0\x80</a>", 3, 0xD800},
        {"<a b=\"&#1;\"/>", 6, 0x1},
        {"<a>&#xFFFF;</a>", 3, 0xFFFF},
        {"<a>&#x110000;</a>", 3, 0x110000},
        {"<a>\x01</a>", 3, 0x1},
        {"<a>\xFF</a>", 3, 0xFF},
        {"<!-- &#1; --><?pi &#2;?><a><![CDATA[&#3;]]></a>", std::nullopt, 0},
        {"<!-- \x02 --><a/>", 5, 0x2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        char32_t found = 0;
        EXPECT_EQ(firstUnwritableInXml(c.xml, &found), c.offset);
        // `found` is compared only when a failure is expected, since the well-formed cases give no
        // character.
        if (c.offset) {
            EXPECT_EQ(found, c.c);
        }
    }
}

// A part whose DOM came to hold a raw U+FFFE (as a writer that forgot the escape would leave
// it) fails the save, naming the part and the character, and the workbook stays as it was.
TEST(TextEscape, SaveRefusesAPartThatWouldBeIllFormed)
{
    const QString source = testenv::dataPath(ZANDREL_TEST_DATA, QStringLiteral("openpyxl.xlsx"));
    const QString path = testenv::makeTempDir() + QStringLiteral("/book.xlsx");
    ASSERT_TRUE(QFile::copy(source, path));
    // The copy is made owner-writable so that the save can replace it, whatever permissions the
    // data file had.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    {
        SpreadsheetDocument doc;
        ASSERT_TRUE(doc.open(path).ok());
        ASSERT_TRUE(doc.worksheet(0)->setText(CellRef::parse("A1"), "escaped \xEF\xBF\xBE").ok());
        XmlPart *part = doc.document().part("/xl/workbook.xml");
        ASSERT_NE(part, nullptr);
        // Writing straight into the DOM skips the escaping, leaving a raw U+FFFE in workbook.xml.
        part->root().append_child("raw").text().set("bad \xEF\xBF\xBE");
        // Without this mark the part would not be written, so the check that rejects it would not
        // run.
        part->setChanged();
        const Result r = doc.save();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.code(), Result::MalformedPart);
        EXPECT_EQ(r.part(), QStringLiteral("/xl/workbook.xml"));
        EXPECT_TRUE(r.message().contains(QStringLiteral("U+FFFE"))) << qPrintable(r.message());
    }
    // The failed save left the file on disk byte for byte the same as the source.
    EXPECT_TRUE(ziptest::differingEntries(source, path).empty());

    // Without the raw character the same change saves, escaped, and the package reads.
    {
        SpreadsheetDocument doc;
        ASSERT_TRUE(doc.open(path).ok());
        ASSERT_TRUE(doc.worksheet(0)->setText(CellRef::parse("A1"), "escaped \xEF\xBF\xBE").ok());
        ASSERT_TRUE(doc.save().ok());
    }
    // openpyxl reads the saved package independently of the server. The test checks only the
    // prefix of the printed value, because ascii() spells out the decoded character in its own
    // way.
    const QString read = ziptest::runPythonReader(path, QStringLiteral("import openpyxl\n"
                                                                       "ws = openpyxl.load_workbook(path).worksheets[0]\n"
                                                                       "print(ascii(ws['A1'].value))\n"));
    EXPECT_TRUE(read.startsWith(QStringLiteral("'escaped "))) << qPrintable(read);
}
