// The text side of a replacement on its own: no application, no prompt, no counters.

#include "engine/ReplaceMatcher.h"
#include "settings/CompiledRegex.h"

#include <gtest/gtest.h>

namespace {

struct MatchCase
{
    const char *name;
    const char *find;
    bool regex;
    bool matchCase;
    QString text;
    QString replacement;
    bool found;
    QString value;
};

const MatchCase kCases[] = {
    {"plainEveryOccurrence", "ab", false, false, QStringLiteral("ab xAB ab"), QStringLiteral("Z"), true,
     QStringLiteral("Z xZ Z")},
    {"plainWithCase", "ab", false, true, QStringLiteral("ab xAB"), QStringLiteral("Z"), true, QStringLiteral("Z xAB")},
    {"plainAbsent", "ab", false, true, QStringLiteral("AB"), QStringLiteral("Z"), false, QStringLiteral("AB")},
    // Wildcard characters are plain text here: only the application's Find reads them.
    {"plainStarIsText", "a*", false, false, QStringLiteral("a* abc"), QStringLiteral("-"), true,
     QStringLiteral("- abc")},
    {"regexGroups", "(\\d+)-(\\d+)", true, false, QStringLiteral("1-2 and 30-40"), QStringLiteral("$2-$1"), true,
     QStringLiteral("2-1 and 40-30")},
    // A backslash in the replacement is literal; a "$" naming no group stands for itself.
    {"regexLiteralBackslashAndDollar", "x", true, false, QStringLiteral("x"), QStringLiteral("\\n$9"), true,
     QStringLiteral("\\n$9")},
    {"regexAbsent", "^q", true, false, QStringLiteral("aq"), QStringLiteral("Z"), false, QStringLiteral("aq")},
};

TEST(ReplaceMatcher, replaceTextFindsAndReplacesAsEachFormSays)
{
    for (const MatchCase &c : kCases) {
        SCOPED_TRACE(c.name);
        const QString find = QString::fromUtf8(c.find);
        TextReplacement result;
        if (c.regex) {
            const CompiledRegex regex(find, c.matchCase ? CompiledRegex::Case::Sensitive : CompiledRegex::Case::Insensitive);
            result = replaceText(RegexMatcher(regex), c.text, c.replacement);
        } else {
            result = replaceText(PlainMatcher(find, c.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive), c.text,
                                 c.replacement);
        }
        EXPECT_EQ(result.found, c.found);
        EXPECT_EQ(result.value, c.value);
    }
}

} // namespace
