/*
 * Checks TextEncoding: known byte mappings in both directions, the global ANSI page, strict
 * decoding, '?' for characters a page cannot encode, and byte order marks. It also checks that
 * fileVersion finds a version only in this test executable.
 */
#include "platform/CodePages.h"
#include "platform/FileVersion.h"
#include "platform/Paths.h"
#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

using platform::TextEncoding;

namespace {

// One code page with text that must decode from bytes and encode back to exactly the same bytes.
struct RoundTrip
{
    int codePage;
    const char16_t *text;
    QByteArray bytes;
};

} // namespace

TEST(CodePages, DecodeAndEncodeKnownBytes)
{
    const RoundTrip cases[] = {
        {1252, u"caf\u00e9 \u20ac", QByteArray("caf\xE9 \x80")},
        {1251, u"\u041f\u0440\u0438\u0432\u0435\u0442", QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2")},
        {1256, u"\u0645\u0631\u062d\u0628\u0627", QByteArray("\xE3\xD1\xCD\xC8\xC7")},
        {932, u"\u65e5\u672c", QByteArray("\x93\xFA\x96\x7B")},
        {50220, u"\u65e5\u672c", QByteArray("\x1B$BF|K\\\x1B(B")},
        {20866, u"\u043c\u0438\u0440", QByteArray("\xCD\xC9\xD2")},
        {28595, u"\u0416", QByteArray("\xB6")},
        {65001, u"\u00e9\u4e2d", QByteArray("\xC3\xA9\xE4\xB8\xAD")},
        {1200, u"A\u00e9", QByteArray("A\x00\xE9\x00", 4)},
        {1201, u"A\u00e9", QByteArray("\x00" "A\x00\xE9", 4)},
    };
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(c.codePage);
        const TextEncoding enc = TextEncoding::fromCodePage(c.codePage);
        // ASSERT ends the whole test on an unknown page, since decoding with an invalid page
        // throws EConvertError.
        ASSERT_TRUE(enc.isValid());
        EXPECT_EQ(enc.decode(c.bytes), QString::fromUtf16(c.text));
        EXPECT_EQ(enc.encode(QString::fromUtf16(c.text)), c.bytes);
    }
}

TEST(CodePages, AnsiIsWindows1252UnlessConfigured)
{
    EXPECT_EQ(TextEncoding::ansi().codePage(), 1252);
    EXPECT_EQ(TextEncoding::fromCodePage(0).codePage(), 1252);
    // The ANSI page is process-wide state that a default-constructed TextEncoding follows, so the
    // next lines restore 1252 for later tests.
    TextEncoding::setAnsiCodePage(1250);
    EXPECT_EQ(TextEncoding().codePage(), 1250);
    TextEncoding::setAnsiCodePage(1252);
}

TEST(CodePages, UnknownPageIsKeptButInvalid)
{
    const TextEncoding enc = TextEncoding::fromCodePage(4242);
    EXPECT_EQ(enc.codePage(), 4242);
    EXPECT_FALSE(enc.isValid());
    EXPECT_FALSE(TextEncoding::isValidCodePage(-1));
    EXPECT_TRUE(TextEncoding::isValidCodePage(950));
    EXPECT_THROW(enc.decode("abc"), EConvertError);
}

TEST(CodePages, StrictDecodingRaisesForUndefinedBytes)
{
    // Strict decoding throws on a truncated UTF-8 sequence, on a byte above 0x7F in ASCII and on
    // an odd UTF-16 byte count; Windows-1252 instead has no undefined byte.
    EXPECT_THROW(TextEncoding::utf8().decode("\xC3("), EConvertError);
    EXPECT_THROW(TextEncoding::ascii().decode("\xE9"), EConvertError);
    EXPECT_THROW(TextEncoding::utf16LE().decode(QByteArray("A\x00B", 3)), EConvertError);
    // Windows-1252's unassigned bytes read as the C1 controls and write back unchanged.
    const QByteArray holes("\x81\x8D\x8F\x90\x9D");
    EXPECT_EQ(TextEncoding::ansi().encode(TextEncoding::ansi().decode(holes)), holes);
}

TEST(CodePages, UnmappableCharactersBecomeQuestionMarks)
{
    EXPECT_EQ(TextEncoding::fromCodePage(1252).encode(u"a\u4e2db"), QByteArray("a?b"));
    // A character outside the BMP, a surrogate pair in the QString, gives one '?', not two.
    EXPECT_EQ(TextEncoding::fromCodePage(1252).encode(u"a\U0001F600b"), QByteArray("a?b"));
    // Only the last two bytes are checked: the accented letter before y must become '?', whatever
    // 932 does with the Cyrillic letter.
    EXPECT_EQ(TextEncoding::fromCodePage(932).encode(u"x\u0416\u00e9y").right(2), QByteArray("?y"));
    // A stateful page returns to ASCII before the "?".
    EXPECT_EQ(TextEncoding::fromCodePage(50220).encode(u"\u65e5\u00e9"), QByteArray("\x1B$BF|\x1B(B?"));
}

TEST(CodePages, ByteOrderMarks)
{
    // length starts at -1 to show that fromBom sets it on every call, to 0 when there is no mark.
    int length = -1;
    EXPECT_EQ(TextEncoding::fromBom("\xEF\xBB\xBFx", &length)->codePage(), 65001);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(TextEncoding::fromBom("\xFF\xFEx", &length)->codePage(), 1200);
    EXPECT_EQ(TextEncoding::fromBom("\xFE\xFFx", &length)->codePage(), 1201);
    EXPECT_EQ(length, 2);
    EXPECT_FALSE(TextEncoding::fromBom("abc", &length).has_value());
    EXPECT_EQ(length, 0);

    EXPECT_EQ(TextEncoding::utf8().bom(), QByteArray("\xEF\xBB\xBF"));
    EXPECT_TRUE(TextEncoding::utf8(false).bom().isEmpty());
    EXPECT_EQ(TextEncoding::utf16BE().bom(), QByteArray("\xFE\xFF"));
    EXPECT_TRUE(TextEncoding::ansi().bom().isEmpty());
    // The two UTF-8 encodings differ only in writing a mark, and that makes them unequal.
    EXPECT_NE(TextEncoding::utf8(), TextEncoding::utf8(false));
}

TEST(FileVersion, OnlyThisExecutableHasAVersion)
{
    const QString self = platform::executablePath();
    ASSERT_FALSE(self.isEmpty());
    const auto v = platform::fileVersion(self);
    ASSERT_TRUE(v.has_value());
    // The executable's embedded version must match the one it was built with, while a system
    // binary and an empty path have none.
    EXPECT_EQ(v->toString(), platform::builtVersion().toString());
    EXPECT_FALSE(platform::fileVersion(QStringLiteral("/bin/sh")).has_value());
    EXPECT_FALSE(platform::fileVersion(QString()).has_value());
}
