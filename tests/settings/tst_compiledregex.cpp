/*
 * Checks CompiledRegex from the outside: replacement strings with numbered and named group
 * references, case folding with a dot that spans newlines, empty matches, characters outside
 * Latin-1, and compile errors. Each test builds a regex, calls replace or matches, and compares
 * the result with a literal string. Errors arrive as ERegularExpressionError, and the tests check
 * its Message and Offset.
 */
#include "settings/CompiledRegex.h"

#include "PrintQString.h"

#include <gtest/gtest.h>

TEST(CompiledRegex, ReplacesWithGroupReferencesAndLiteralDollars)
{
    CompiledRegex re(QStringLiteral("(?<first>\\w+) (\\w+)"), CompiledRegex::Case::Insensitive);
    struct Case
    {
        const char16_t *replacement;
        const char16_t *expected;
    };
    // The pattern captures "hello" as group 1 (also named first) and "world" as group 2, and the
    // unmatched "!" is copied through. "$$" gives one "$". References to groups the pattern lacks
    // ($3, $x, ${nope}, $5, $12) and a trailing lone "$" stay literal. Backslash sequences are
    // plain text, not escapes.
    const Case cases[] = {
        {u"$2 $1", u"world hello!"},
        {u"${2}-${first}", u"world-hello!"},
        {u"$first$$", u"hello$!"},
        {u"$3 $x ${nope} $", u"$3 $x ${nope} $!"},
        {u"cost $5.00", u"cost $5.00!"},
        {u"a\\1b\\n", u"a\\1b\\n!"},
        {u"$12", u"$12!"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(re.replace(QStringLiteral("hello world!"), QString::fromUtf16(c.replacement)),
                  QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.replacement).toStdString();
    }
}

TEST(CompiledRegex, CaseDotAllAndEmptyMatches)
{
    CompiledRegex caseless(QStringLiteral("a.b"), CompiledRegex::Case::Insensitive);
    EXPECT_TRUE(caseless.matches(QStringLiteral("xA\nBx")));
    CompiledRegex exact(QStringLiteral("a.b"), CompiledRegex::Case::Sensitive);
    // Sensitive fails only on the letter case; the dot still spans the newline, as the
    // case-insensitive check above shows.
    EXPECT_FALSE(exact.matches(QStringLiteral("A\nB")));
    // An empty match never counts, so a pattern that can match nothing inserts nothing.
    CompiledRegex optional(QStringLiteral("x*"), CompiledRegex::Case::Sensitive);
    // In "axxb" the only non-empty match is "xx", so one "-" replaces it and the empty matches at
    // the other positions add nothing.
    EXPECT_EQ(optional.replace(QStringLiteral("axxb"), QStringLiteral("-")), QStringLiteral("a-b"));
    EXPECT_FALSE(optional.matches(QStringLiteral("ab")));
}

TEST(CompiledRegex, LongResultsAndCharactersBeyondLatin1)
{
    CompiledRegex re(QStringLiteral("\u4E2D(.)"), CompiledRegex::Case::Insensitive);
    // Each unit of two characters and a space becomes "<", then three copies of group 1 (the
    // character after U+4E2D), then a character outside the BMP that takes two UTF-16 units, then
    // "> ". Fifty repeats make the result long.
    const QString subject = QString(QStringLiteral("\u4E2D\u6587 ")).repeated(50);
    const QString expected = QString(QStringLiteral("<\u6587\u6587\u6587\U0001F600> ")).repeated(50);
    EXPECT_EQ(re.replace(subject, QStringLiteral("<$1$1$1\U0001F600>")), expected);
}

TEST(CompiledRegex, PatternWithLoneSurrogateIsRefusedWithItsPosition)
{
    for (const char16_t bad : {char16_t(0xD800), char16_t(0xDC00)}) {
        QString pattern = QStringLiteral("ab\U0001F600cd");
        pattern.append(QChar(bad));
        try {
            CompiledRegex re(pattern, CompiledRegex::Case::Sensitive);
            ADD_FAILURE() << "compiled";
        } catch (const ERegularExpressionError &e) {
            // Offset counts UTF-16 units: "ab" (2), the surrogate pair (2) and "cd" (2) put the
            // lone surrogate at 6, whether it is a high or a low one.
            EXPECT_EQ(e.Offset(), 6);
        }
    }
}

TEST(CompiledRegex, UnpairedSurrogatesInSubjectsAreReplacedNotPassedOn)
{
    CompiledRegex re(QStringLiteral("b"), CompiledRegex::Case::Sensitive);
    QString subject = QStringLiteral("a b");
    subject[1] = QChar(0xD800);
    // The lone high surrogate in the subject comes back as "?", and the match of "b" is still
    // replaced.
    EXPECT_EQ(re.replace(subject, QStringLiteral("c")), QStringLiteral("a?c"));
}

TEST(CompiledRegex, ReportsPcreMessageAndOffset)
{
    try {
        CompiledRegex re(QStringLiteral("ab(c"), CompiledRegex::Case::Insensitive);
        ADD_FAILURE() << "compiled";
    } catch (const ERegularExpressionError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("missing closing parenthesis"));
        // Offset 4 is the end of the four-character pattern, where the missing ")" is found.
        EXPECT_EQ(e.Offset(), 4);
    }
}
