// The "char" instructions that stand for characters XML cannot carry are read in the one form
// the writer puts them in; any other spelling fails the document instead of quietly loading a
// text the file does not say ("col<?char garbage?>our" as "colour").

#include "foundation/core/XmlDocument.h"

#include <gtest/gtest.h>

#include <string_view>

using xml::Document;
using namespace std::literals;

TEST(XmlCharInstructions, OnlyTheWrittenFormIsReadAsACharacter)
{
    const struct
    {
        const char *instruction;
        std::u16string_view text; // the text of <a>; none (null) when the document must fail
    } cases[] = {
        {"<?char U+0001?>", u"col\x0001our"sv},
        {"<?char U+001F?>", u"col\x001Four"sv},
        {"<?char U+0000?>", u"col\0our"sv},
        {"<?char U+FFFE?>", u"col\xFFFEour"sv},
        {"<?char U+DC00?>", {}}, // half a character, which the writer never puts so
        {"<?char U+D800?>", {}},
        {"<?char U+D83D?><?char U+D83D?>", {}},
        {"<?char U+110000?>", {}},
        {"<?char garbage?>", {}},
        {"<?char?>", {}},
        {"<?char u+0001?>", {}},
        {"<?char U+000a?>", {}},       // lowercase digits
        {"<?char U+0000041?>", {}},    // too many digits
        {"<?char U+12?>", {}},         // too few
        {"<?char U+0001 ?>", {}},      // anything after the digits
        {"<?char  U+0001?>", {}},
        {"<?char U+0041?>", {}},       // written as it is, never as an instruction
        {"<?char U+0009?>", {}},       // so is a tab
        {"<?char U+00E9?>", {}},
        {"<?char U+D83D?><?char U+DE00?>", {}}, // a pair is written as the character
        {"<?char U+D83D?><!--x--><?char U+DE00?>", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.instruction);
        const QByteArray bytes = QByteArray("<r><b>before</b><a>col") + c.instruction + "our</a></r>";
        Document doc;
        const xml::ParseResult parsed = doc.parse(bytes);
        if (c.text.data()) {
            ASSERT_TRUE(parsed) << parsed.description().toStdString();
            EXPECT_EQ(doc.root()->firstElement(QStringLiteral("a"))->text(), QStringView(c.text).toString());
            continue;
        }
        ASSERT_FALSE(parsed);
        EXPECT_EQ(doc.root(), nullptr);
        // The message names the element and the instruction; the offset is the instruction's.
        EXPECT_TRUE(parsed.message.contains(QStringLiteral("in element \"a\""))) << parsed.message.toStdString();
        EXPECT_TRUE(parsed.message.contains(QStringLiteral("<?char"))) << parsed.message.toStdString();
        EXPECT_EQ(bytes.mid(parsed.offset, 6), QByteArray("<?char"));
    }
}

TEST(XmlCharInstructions, OtherInstructionsAndOnesOutsideElementsStayInstructions)
{
    // Only the target "char" inside an element stands for a character: "chars" or "CHAR" are
    // other targets, and before the root nothing takes a character.
    Document doc;
    const xml::ParseResult parsed =
        doc.parse("<?char garbage?><r><a>1<?chars U+0041?>2<?CHAR U+0001?>3<?other U+0001?>4</a></r>");
    ASSERT_TRUE(parsed) << parsed.description().toStdString();
    const xml::Element *a = doc.root()->firstElement(QStringLiteral("a"));
    EXPECT_EQ(a->text(), QStringLiteral("1234"));
    EXPECT_EQ(a->childCount(), 7);
    EXPECT_EQ(doc.rootCount(), 2);
}

TEST(XmlCharInstructions, AnInstructionTooLongToShowIsCutInTheMessage)
{
    Document doc;
    const xml::ParseResult parsed = doc.parse("<r><a><?char " + QByteArray(5000, 'x') + "?></a></r>");
    ASSERT_FALSE(parsed);
    EXPECT_LT(parsed.message.size(), 120) << parsed.message.toStdString();
    EXPECT_TRUE(parsed.message.contains(QStringLiteral("...?>\" in element \"a\""))) << parsed.message.toStdString();
}
