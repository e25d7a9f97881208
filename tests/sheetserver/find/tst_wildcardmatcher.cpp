/*
 * Checks WildcardMatcher, which looks for a pattern with "*", "?" and "~" escapes either as a
 * cell's whole text or anywhere inside it, and replaces what it finds. Letters are compared with
 * simple case folding unless MatchCase is set, and full-width and half-width forms count as equal
 * unless MatchByte is set. Each test runs one table of cases; the match test also checks the
 * character digest that lets a search skip texts, and two more tests cover the 255-character
 * pattern limit and the cost of many stars.
 */
#include "sheetserver/model/WildcardMatcher.h"

#include <gtest/gtest.h>

namespace {

using sheet::WildcardMatcher;
using LookAt = WildcardMatcher::LookAt;
// Short aliases keep each case row on one line.
constexpr auto Whole = LookAt::Whole;
constexpr auto Part = LookAt::Part;
constexpr WildcardMatcher::Options None = WildcardMatcher::NoOptions;
constexpr WildcardMatcher::Options Case = WildcardMatcher::MatchCase;
constexpr WildcardMatcher::Options Byte = WildcardMatcher::MatchByte;

struct MatchCase
{
    const char16_t *what;
    LookAt lookAt;
    WildcardMatcher::Options options;
    const char16_t *text;
    bool expected;
};

TEST(WildcardMatcher, Matches)
{
    const MatchCase cases[] = {
        // plain text, whole and part
        {u"abc", Part, None, u"xxabcxx", true},
        {u"abc", Whole, None, u"xxabcxx", false},
        {u"abc", Whole, None, u"abc", true},
        {u"abc", Part, None, u"ab", false},
        // wildcards
        {u"a*c", Whole, None, u"abbbc", true},
        {u"a*c", Whole, None, u"ac", true},
        {u"a*c", Whole, None, u"abcd", false},
        {u"a?c", Whole, None, u"abc", true},
        {u"a?c", Whole, None, u"ac", false},
        {u"a?c", Part, None, u"zzaXczz", true},
        {u"*", Part, None, u"anything", true},
        {u"*", Whole, None, u"", false},   // "*" never finds an empty cell
        {u"", Part, None, u"", true},      // the empty What finds empty cells only
        {u"", Part, None, u"x", false},
        {u"a*b*c", Whole, None, u"a1b2b3c", true},
        {u"a*b*c", Whole, None, u"a1c2b", false},
        {u"*x", Whole, None, u"xyx", true},
        {u"?", Whole, None, u"\U0001F600", true}, // one character, though two UTF-16 units
        // escapes
        {u"~*", Whole, None, u"*", true},
        {u"~*", Whole, None, u"a", false},
        {u"a~?", Whole, None, u"a?", true},
        {u"a~?", Whole, None, u"ab", false},
        {u"~~", Whole, None, u"~", true},
        {u"a~b", Whole, None, u"a~b", true}, // "~" before another character stands for itself
        {u"a~", Whole, None, u"a~", true},
        {u"~**", Whole, None, u"*abc", true},
        // case: simple Unicode case folding
        {u"ABC", Part, None, u"xabcx", true},
        {u"ABC", Part, Case, u"xabcx", false},
        {u"äöü", Whole, None, u"ÄÖÜ", true},
        {u"σ", Whole, None, u"Σ", true},
        {u"σ", Whole, None, u"ς", true},
        {u"Σ", Whole, Case, u"σ", false},
        {u"ß", Whole, None, u"ẞ", true},
        {u"ss", Whole, None, u"ß", false},
        {u"i", Whole, None, u"İ", false},
        {u"i", Whole, None, u"ı", false},
        {u"I", Whole, None, u"i", true},
        // width: full-width and half-width forms are equal unless MatchByte
        {u"abc", Whole, None, u"ａｂｃ", true},
        {u"ABC", Whole, None, u"ａｂｃ", true},
        {u"abc", Whole, Byte, u"ａｂｃ", false},
        {u"a b", Whole, None, u"a\u3000b", true},
        {u"カタカナ", Whole, None, u"ｶﾀｶﾅ", true},
        {u"ガ", Whole, None, u"ｶﾞ", true},
        {u"パ", Whole, None, u"ﾊﾟ", true},
        {u"?", Whole, None, u"ｶﾞ", true}, // letter and sound mark are one character
        {u"ｶﾞ", Whole, Byte, u"ガ", false},
        {u"¥", Whole, None, u"￥", true},
    };
    for (const MatchCase &c : cases) {
        const WildcardMatcher m(QString::fromUtf16(c.what), c.lookAt, c.options);
        EXPECT_EQ(m.matches(QString::fromUtf16(c.text)), c.expected)
            << "what=" << QString::fromUtf16(c.what).toStdString() << " text=" << QString::fromUtf16(c.text).toStdString()
            << " lookAt=" << int(c.lookAt) << " options=" << int(c.options);
        // A search passes over a text whose character digest lacks a character the pattern
        // needs: that must never pass over a text that matches.
        std::u32string folded;
        // fold gives the text as the matcher compares it, in code points; whenever the text
        // matches, characterBits of that folded text must hold every bit of requiredCharacters,
        // otherwise a search would skip a text it should find.
        WildcardMatcher::fold(QString::fromUtf16(c.text), c.options, &folded);
        if (c.expected)
            EXPECT_EQ(m.requiredCharacters() & ~WildcardMatcher::characterBits(folded), 0u)
                << "what=" << QString::fromUtf16(c.what).toStdString() << " text=" << QString::fromUtf16(c.text).toStdString();
    }
}

struct ReplaceCase
{
    const char16_t *what;
    LookAt lookAt;
    WildcardMatcher::Options options;
    const char16_t *text;
    const char16_t *replacement;
    const char16_t *expected; // nullptr: no match, nothing replaced
    int count;
};

TEST(WildcardMatcher, Replaces)
{
    // Matches are taken left to right without overlaps: "aa" in "aaaaa" matches at positions 0 and
    // 2, the last "a" is kept, which gives "bba" and a count of 2.
    const ReplaceCase cases[] = {
        {u"ab", Part, None, u"xABxabxAb", u"-", u"x-x-x-", 3},
        {u"ab", Part, Case, u"xABxabxAb", u"-", u"xABx-xAb", 1},
        {u"ab", Whole, None, u"xab", u"-", nullptr, 0},
        {u"ab", Whole, None, u"AB", u"cd", u"cd", 1},
        {u"a*c", Part, None, u"abcabc", u"X", u"X", 1},          // "*" is greedy
        {u"a?c", Part, None, u"abcadcaXX", u"X", u"XXaXX", 2},
        {u"*", Part, None, u"anything", u"all", u"all", 1},
        {u"b*", Part, None, u"abcd", u"Z", u"aZ", 1},
        {u"*b", Part, None, u"abcb", u"Z", u"Z", 1},
        {u"~*", Part, None, u"2*3*4", u"x", u"2x3x4", 2},
        {u"aa", Part, None, u"aaaaa", u"b", u"bba", 2},           // no overlaps, left to right
        {u"x", Part, None, u"", u"y", nullptr, 0},
        {u"", Part, None, u"", u"filled", u"filled", 1},
        {u"ＡＢ", Part, None, u"xabxＡｂ", u"-", u"x-x-", 2},      // replaced spans keep their own widths
        {u"ガ", Part, None, u"aｶﾞbガ", u"ka", u"akabka", 2},        // a two-unit half-width match
        {u"\U0001F600", Part, None, u"a\U0001F600b", u"c", u"acb", 1},
        {u"?", Part, None, u"\U0001F600", u"c", u"c", 1},
        {u"σ", Part, None, u"ΣΑΣ ας", u"s", u"sΑs αs", 3},
        {u"x", Part, None, u"abc", u"y", nullptr, 0},
        {u"b", Part, None, u"abc", u"", u"ac", 1},
    };
    for (const ReplaceCase &c : cases) {
        const WildcardMatcher m(QString::fromUtf16(c.what), c.lookAt, c.options);
        // The output starts as "untouched", so a case with no match can show that replace leaves
        // it as it was.
        QString result = QStringLiteral("untouched");
        const int count = m.replace(QString::fromUtf16(c.text), QString::fromUtf16(c.replacement), &result);
        const std::string label = "what=" + QString::fromUtf16(c.what).toStdString() + " text=" + QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(count, c.count) << label;
        EXPECT_EQ(result, c.expected ? QString::fromUtf16(c.expected) : QStringLiteral("untouched")) << label;
    }
}

TEST(WildcardMatcher, WhatIsLimitedTo255Characters)
{
    WildcardMatcher m;
    // A pattern of 255 characters is accepted and one of 256 is refused; after that refusal the
    // matcher is invalid and matches and replaces nothing, even text the earlier 255-character
    // pattern would have found.
    EXPECT_TRUE(m.setPattern(QString(255, QLatin1Char('a')), Part, None));
    EXPECT_TRUE(m.matches(QString(300, QLatin1Char('A'))));
    EXPECT_FALSE(m.setPattern(QString(256, QLatin1Char('a')), Part, None));
    EXPECT_FALSE(m.isValid());
    EXPECT_EQ(m.errorString(), WildcardMatcher::tooLongMessage());
    EXPECT_FALSE(m.matches(QString(300, QLatin1Char('a'))));
    QString out;
    EXPECT_EQ(m.replace(QString(300, QLatin1Char('a')), QStringLiteral("b"), &out), 0);
}

TEST(WildcardMatcher, ManyStarsOnALongTextStayFast)
{
    // A pattern that backtracks badly in a naive matcher must still answer at once.
    const WildcardMatcher m(QStringLiteral("*a*a*a*a*a*a*a*a*b"), Whole, None);
    // The text holds no "b", so the answer is no match and zero replacements; a matcher that tried
    // each placement of the stars in turn would take very long on 32767 characters.
    EXPECT_FALSE(m.matches(QString(32767, QLatin1Char('a'))));
    const WildcardMatcher p(QStringLiteral("a*a*a*a*a*a*a*a*b"), Part, None);
    QString out;
    EXPECT_EQ(p.replace(QString(32767, QLatin1Char('a')), QStringLiteral("x"), &out), 0);
}

} // namespace
