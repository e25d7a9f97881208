/*
 * Checks FindCriteriaMemory, which turns the FindArguments of a Find or Replace call into
 * FindCriteria. Arguments left unset are filled from what earlier calls remembered, and
 * out-of-range values are refused with a message. Find and Replace share LookAt, SearchOrder and
 * MatchByte, but MatchCase carries over only from one Replace to the next. lastFind keeps the
 * latest Find for FindNext, and a refused call leaves the memory as it was.
 */
#include "sheetserver/model/FindCriteria.h"

#include <gtest/gtest.h>

namespace {

using sheet::FindArguments;
using sheet::FindCriteria;
using sheet::FindCriteriaMemory;
using LookAt = sheet::WildcardMatcher::LookAt;

// Sets only What. Every other field stays unset, so the memory fills it from earlier calls or from
// the defaults.
FindArguments what(const char *text)
{
    FindArguments a;
    a.what = QString::fromUtf8(text);
    return a;
}

// A fresh memory has no lastFind. Its defaults are Values, Part, ByRows, Next, and no MatchCase or
// MatchByte.
TEST(FindCriteria, DefaultsBeforeAnyCall)
{
    FindCriteriaMemory memory;
    FindCriteria c;
    QString error;
    EXPECT_FALSE(memory.lastFind().has_value());
    ASSERT_TRUE(memory.find(what("x"), &c, &error));
    EXPECT_EQ(c.lookIn, FindCriteria::LookIn::Values);
    EXPECT_EQ(c.lookAt, LookAt::Part);
    EXPECT_EQ(c.searchOrder, FindCriteria::SearchOrder::ByRows);
    EXPECT_EQ(c.searchDirection, FindCriteria::SearchDirection::Next);
    EXPECT_FALSE(c.matchCase);
    EXPECT_FALSE(c.matchByte);
}

TEST(FindCriteria, FindKeepsLookInLookAtOrderAndMatchByteButNotMatchCase)
{
    FindCriteriaMemory memory;
    FindCriteria c;
    QString error;
    FindArguments first = what("x");
    // The assertions below map these codes as follows: lookIn -4123 to Formulas, lookAt 1 to
    // Whole, and searchOrder 2 to ByColumns.
    first.lookIn = -4123;
    first.lookAt = 1;
    first.searchOrder = 2;
    first.searchDirection = 2;
    first.matchCase = true;
    first.matchByte = true;
    ASSERT_TRUE(memory.find(first, &c, &error));

    // Only "y" is given here, so the remembered settings fill in the rest. The direction goes back
    // to Next and MatchCase to false, so neither is kept by Find.
    ASSERT_TRUE(memory.find(what("y"), &c, &error));
    EXPECT_EQ(c.what, QStringLiteral("y"));
    EXPECT_EQ(c.lookIn, FindCriteria::LookIn::Formulas);
    EXPECT_EQ(c.lookAt, LookAt::Whole);
    EXPECT_EQ(c.searchOrder, FindCriteria::SearchOrder::ByColumns);
    EXPECT_TRUE(c.matchByte);
    EXPECT_FALSE(c.matchCase);
    EXPECT_EQ(c.searchDirection, FindCriteria::SearchDirection::Next);
    ASSERT_TRUE(memory.lastFind().has_value());
    EXPECT_EQ(memory.lastFind()->what, QStringLiteral("y")); // FindNext searches for the last What
}

TEST(FindCriteria, ReplaceKeepsLookAtOrderMatchCaseAndMatchByteForBoth)
{
    FindCriteriaMemory memory;
    FindCriteria c;
    QString error;
    FindArguments r = what("a");
    r.replacement = QStringLiteral("b");
    r.lookAt = 1;
    r.searchOrder = 2;
    r.matchCase = true;
    r.matchByte = true;
    ASSERT_TRUE(memory.replace(r, &c, &error));
    EXPECT_EQ(c.replacement, QStringLiteral("b"));

    // A later Replace takes MatchCase from memory; a later Find does not.
    FindArguments r2 = what("c");
    // r2 sets no MatchCase, so the true from the first Replace is used again.
    ASSERT_TRUE(memory.replace(r2, &c, &error));
    EXPECT_TRUE(c.matchCase);
    EXPECT_EQ(c.lookAt, LookAt::Whole);
    // This Find leaves out Replace's MatchCase, but still takes the LookAt, order and MatchByte
    // that Replace stored.
    ASSERT_TRUE(memory.find(what("d"), &c, &error));
    EXPECT_FALSE(c.matchCase);
    EXPECT_TRUE(c.matchByte);
    EXPECT_EQ(c.lookAt, LookAt::Whole);
    EXPECT_EQ(c.searchOrder, FindCriteria::SearchOrder::ByColumns);
    // Replace did not change what FindNext repeats.
    ASSERT_TRUE(memory.lastFind().has_value());
    EXPECT_EQ(memory.lastFind()->what, QStringLiteral("d"));
}

TEST(FindCriteria, RefusedArgumentsLeaveMemoryAlone)
{
    struct Case
    {
        FindArguments args;
        bool replace;
        QString error;
    };
    FindArguments badLookIn = what("x");
    // Each bad value gets the message of the method it came through: a refused Find reports on the
    // Find property and a refused Replace reports that the method failed.
    badLookIn.lookIn = -4144;
    FindArguments badLookAt = what("x");
    badLookAt.lookAt = 3;
    FindArguments badOrder = what("x");
    badOrder.searchOrder = 0;
    FindArguments longWhat = what("");
    // 256 characters are refused for both What and Replacement, while the 255 at the end is
    // accepted, so 255 is the longest allowed.
    longWhat.what = QString(256, QLatin1Char('w'));
    longWhat.lookAt = 1;
    FindArguments longReplacement = what("x");
    longReplacement.replacement = QString(256, QLatin1Char('r'));
    longReplacement.lookAt = 1;
    const QString tooLong = sheet::WildcardMatcher::tooLongMessage();
    const Case cases[] = {
        {badLookIn, false, QStringLiteral("Unable to get the Find property of the Range class")},
        {badLookAt, true, QStringLiteral("Replace method of Range class failed")},
        {badOrder, false, QStringLiteral("Unable to get the Find property of the Range class")},
        {longWhat, false, tooLong},
        {longWhat, true, tooLong},
        {longReplacement, true, tooLong},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh memory. After the refusal, a plain find still gives Part, which
        // shows the refused lookAt 1 was not stored.
        FindCriteriaMemory memory;
        FindCriteria out;
        QString error;
        EXPECT_FALSE(c.replace ? memory.replace(c.args, &out, &error) : memory.find(c.args, &out, &error));
        EXPECT_EQ(error, c.error);
        ASSERT_TRUE(memory.find(what("x"), &out, &error));
        EXPECT_EQ(out.lookAt, LookAt::Part);
    }
    FindCriteriaMemory memory;
    FindCriteria out;
    QString error;
    FindArguments ok = what("x");
    ok.replacement = QString(255, QLatin1Char('r'));
    EXPECT_TRUE(memory.replace(ok, &out, &error));
}

} // namespace
