#include "settings/CompiledRegex.h"
#include "settings/TresselKeywords.h"
#include "settings/tressel.h"

#include "PrintQString.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

QString translate(const QString &pattern)
{
    TTressel t;
    return t.Parse(pattern);
}

struct Translation
{
    const char16_t *pattern;
    const char16_t *expected;
};

} // namespace

TEST(TresselKeywords, LookupIgnoresCaseAndKeepsTableOrder)
{
    for (const char16_t *word : {u"letter", u"LETTER", u"LeTtEr"}) {
        const TKeywordsRecord2 *row = tressel::findKeyword(QStringView(word));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->Keyword, "letter");
        EXPECT_EQ(row->RegExpr, "[:alpha:]");
    }
    EXPECT_EQ(tressel::findKeyword(u"csvFIELD")->Keyword, "CSVfield");
    EXPECT_EQ(tressel::findKeyword(u"letterx"), nullptr);
    EXPECT_EQ(tressel::findKeyword(u""), nullptr);

    const auto table = tressel::keywordTable();
    ASSERT_EQ(table.size(), 176u);
    EXPECT_EQ(table.front().Keyword, "char");
    EXPECT_EQ(table.back().Keyword, "as");
    EXPECT_EQ(table[size_t(tressel::keywordIndex(tressel::findKeyword(u"pipefield")))].Keyword, "Pipefield");
    EXPECT_EQ(table[55].Keyword, "nonbreakingspace");
    EXPECT_TRUE(tressel::findKeyword(u"oneormore")->isQuantifier);
    EXPECT_FALSE(tressel::findKeyword(u"capture")->isQuantifier);
}

// Every keyword that stands for something must translate to an expression PCRE2 takes,
// and so must the negation of every class.
TEST(TresselKeywords, EveryKeywordTranslatesToAValidExpression)
{
    for (const TKeywordsRecord2 &row : tressel::keywordTable()) {
        const QString word = QString::fromLatin1(row.Keyword.data(), qsizetype(row.Keyword.size()));
        if (row.RegExpr.empty() && !word.endsWith(QLatin1String("local")))
            continue;
        EXPECT_NO_THROW(CompiledRegex(translate(u'[' + word + u']'), CompiledRegex::Case::Insensitive)) << row.Keyword;
        if (row.SubType == 0 && row.RegExpr != tressel::anyCharMarker) {
            EXPECT_NO_THROW(CompiledRegex(translate(QStringLiteral("[not ") + word + u']'),
                                          CompiledRegex::Case::Insensitive))
                << row.Keyword;
        }
    }
}

TEST(TresselKeywords, NoBreakSpaceIsA0)
{
    CompiledRegex nbsp(translate(QStringLiteral("[nonbreakingspace]")), CompiledRegex::Case::Sensitive);
    EXPECT_TRUE(nbsp.matches(QString(QChar(0xA0))));
    EXPECT_FALSE(nbsp.matches(QString(QChar(0xCA))));
    CompiledRegex white(translate(QStringLiteral("[whitespace]")), CompiledRegex::Case::Sensitive);
    EXPECT_TRUE(white.matches(QString(QChar(0xA0))));
}

TEST(TresselKeywords, FilenameFindsTheNameAfterABackslash)
{
    CompiledRegex re(translate(QStringLiteral("[Filename]")), CompiledRegex::Case::Insensitive);
    EXPECT_EQ(re.replace(QStringLiteral("c:\\dir\\report.xlsx end"), QStringLiteral("<${filename}>")),
              QStringLiteral("c:\\dir\\<report.xlsx> end"));
}

TEST(Tressel, TranslatesPatterns)
{
    const Translation cases[] = {
        {u"", u""},
        {u"a.b(c)", u"(?:a\\.b\\(c\\))"},
        {u"x\ty", u"(?:x\\x09y)"},
        {u"[letter]", u"(?:[[:alpha:]])"},
        {u"[LETTER]", u"(?:[[:alpha:]])"},
        {u"[letter or digit]", u"(?:[[:alpha:][:digit:]])"},
        {u"[letter or 'x' or digit]", u"(?:[[:alpha:]x[:digit:]])"},
        {u"[wordchar or letter]", u"(?:(?:[^ \\t\\n\\x0b\\f\\r])|(?:[[:alpha:]]))"},
        {u"['ab' or 'cd']", u"(?:(?:ab)|(?:cd))"},
        {u"['a' or 'b']", u"(?:[ab])"},
        {u"[3 digits]", u"(?:[[:digit:]]{3})"},
        {u"[1 to 3 digits]", u"(?:[[:digit:]]{1,3})"},
        {u"[1 - 3 digits]", u"(?:[[:digit:]]{1,3})"},
        {u"[5..7 char]", u"(?:.{5,7})"},
        {u"[2 or more letters]", u"(?:[[:alpha:]]{2,})"},
        {u"[0+ digits]", u"(?:[[:digit:]]*)"},
        {u"[1+ digits]", u"(?:[[:digit:]]+)"},
        {u"[$0A+ digits]", u"(?:[[:digit:]]{10,})"},
        {u"[007 'ab']", u"(?:(?:ab){7})"},
        {u"[optional 'ab']", u"(?:(?:ab)?)"},
        {u"[many digit]", u"(?:[[:digit:]]{2,})"},
        {u"[not 'abc']", u"(?:[^a][^b][^c])"},
        {u"[not letter]", u"(?:[^[:alpha:]])"},
        {u"[not wordchar]", u"(?:[ \\t\\n\\x0b\\f\\r])"},
        {u"[capture(letters) as 'nm']", u"(?:(?P<nm>(?:[[:alpha:]])))"},
        {u"[capture(letters)]", u"(?:((?:[[:alpha:]])))"},
        {u"[(letter)1]", u"(?:((?:[[:alpha:]])))"},
        {u"[(letter)]", u"(?:(?:(?:[[:alpha:]])))"},
        {u"[(letter) group1]", u"(?:(?:(?:[[:alpha:]]))\\1)"},
        {u"[mustBeginWith('ab') letter]", u"(?:(?<=(?:ab))[[:alpha:]])"},
        {u"[mustNotEndWith(digit)]", u"(?:(?!(?:[[:digit:]])))"},
        {u"[atomic(oneormore letters)]", u"(?:[[:alpha:]]++)"},
        {u"[atomic('abc')]", u"(?:abc+)"},
        {u"[shortest oneormore letters]", u"(?:[[:alpha:]]+)"},
        {u"[longest oneormore letters]", u"(?:(?:[[:alpha:]]+?))"},
        {u"[ascii(65 66)]", u"(?:AB)"},
        {u"[ascii($5B)]", u"(?:\\[)"},
        {u"[ebcdic('A')]", u"(?:\u00C1)"},
        {u"[ebcdic('AB' 1)]", u"(?:\u00C1\u00C2\u00F1)"},
        {u"[tab]", u"(?:\\t)"},
        {u"[space]", u"(?: )"},
        {u"[dash]", u"(?:\\-)"},
        {u"[<a-z>]", u"(?:[a\\-z])"},
        {u"[textstart 'ab' textend]", u"(?:\\Aab\\Z)"},
        {u"[digit # a comment\n]", u"(?:[[:digit:]])"},
        {u"[2 digits]-[oneormore letters]", u"(?:[[:digit:]]{2})(?:-)(?:[[:alpha:]]+)"},
        {u"a[digit]b[char]", u"(?:a)(?:[[:digit:]])(?:b)(?:.)"},
    };
    for (const Translation &c : cases) {
        const QString pattern = QString::fromUtf16(c.pattern);
        EXPECT_EQ(translate(pattern), QString::fromUtf16(c.expected)) << pattern.toStdString();
    }
}

TEST(Tressel, TranslationsMatchWhatTheyDescribe)
{
    struct Case
    {
        const char16_t *pattern;
        const char16_t *subject;
        bool matches;
    };
    const Case cases[] = {
        {u"[2 digits]-[oneormore letters]", u"ref 42-abc", true},
        {u"[2 digits]-[oneormore letters]", u"ref 4-abc", false},
        {u"[textstart 3 digits textend]", u"123", true},
        {u"[textstart 3 digits textend]", u"1234", false},
        {u"[emailaddress]", u"mail x.y@example.org now", true},
        {u"[not 'ab']", u"ab", false},
        {u"[ebcdic('A')]", u"\u00C1", true},
        {u"Total: [number]", u"total: -12.5", true},
        {u"[daynamelocal]", u"Monday", true},
    };
    QLocale::setDefault(QLocale::c());
    for (const Case &c : cases) {
        const QString pattern = QString::fromUtf16(c.pattern);
        CompiledRegex re(translate(pattern), CompiledRegex::Case::Insensitive);
        EXPECT_EQ(re.matches(QString::fromUtf16(c.subject)), c.matches) << pattern.toStdString();
    }
}

TEST(Tressel, LocalNamesListLongThenShortNames)
{
    const QString months = translate(QStringLiteral("[monthnamelocal]"));
    const QLocale locale;
    EXPECT_TRUE(months.startsWith(QStringLiteral("(?:(?:") + locale.monthName(1) + u'|' + locale.monthName(2)));
    EXPECT_TRUE(months.endsWith(u'|' + locale.monthName(12, QLocale::ShortFormat) + QStringLiteral("))")));
    const QString days = translate(QStringLiteral("[daynamelocal]"));
    EXPECT_TRUE(days.startsWith(QStringLiteral("(?:(?:") + locale.dayName(7) + u'|' + locale.dayName(1)));
}

TEST(Tressel, ReportsErrorsWithLineAndPosition)
{
    struct Case
    {
        const char16_t *pattern;
        const char16_t *message;
        int errorPos;
    };
    const QString end = QStringLiteral("Unexpected end of string - check for enclosed <> () or string quotes");
    const Case cases[] = {
        {u"[letters ", u"Line: 1 Expecting ], found ", 9},
        {u"[letters", u"Line: 1 Unexpected end of string - check for enclosed <> () or string quotes, found letters", 8},
        {u"[(letters]", u"Line: 1 Unmatched () - you need a ), found ]", 10},
        {u"[(letters)", u"Line: 1 Unexpected end of string - check for enclosed <> () or string quotes, found )", 10},
        {u"a\nb\n[letter foo]", u"Line: 3 foo is not a valid keyword, found foo", 13},
        {u"[digit # runs to the end", u"Line: 1 Unexpected end of string - check for enclosed <> () or string quotes, found # runs to the end", 24},
        {u"['abc]", u"Line: 1 Unexpected end of string - check for enclosed <> () or string quotes, found 'abc]", 6},
        {u"[<abc]", u"Line: 1 Unexpected end of string - check for enclosed <> () or string quotes, found <abc]", 6},
        {u"[. ]", u"Line: 1 Expecting .. range, found .", 2},
        {u"[3 to letter]", u"Line: 1 Expecting 3 to <digits>, found [:alpha:]", 13},
        {u"[3 to 2 digits]", u"Line: 1 {n,m} m must be greater than or equal to n, found 2", 8},
        {u"[3 or letters]", u"Line: 1 Expecting <digits> or more ... , found [:alpha:]", 14},
        {u"[not (letter)]", u"Line: 1 Expecting a character class after 'not', found (", 7},
        {u"[capture letter]", u"Line: 1 capture must be followed by ( ... ), found [:alpha:]", 16},
        {u"[capture(letter) as 'n']", u"Line: 1 expecting capture() as 'varname', found n", 24},
        {u"[more]", u"Line: 1 Invalid quantifier more, found more", 6},
        {u"[ascii 65]", u"Line: 1 ascii must be followed by ( ... ), found 65", 10},
        {u"[ebcdic('ab' +)]", u"Line: 1 ebcdic must be followed by ( rawByteString value ), found +", 15},
        {u"[99999999999 digits]", u"Line: 1 '99999999999' is not a valid integer value, found 99999999999", 13},
        {u"\n[\nletter\n(digit]", u"Line: 4 Unmatched () - you need a ), found ]", 17},
    };
    for (const Case &c : cases) {
        const QString pattern = QString::fromUtf16(c.pattern);
        TTressel t;
        try {
            t.Parse(pattern);
            ADD_FAILURE() << "no error for " << pattern.toStdString();
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf16(c.message)) << pattern.toStdString();
            EXPECT_EQ(t.errorPos, c.errorPos) << pattern.toStdString();
        }
    }
}

TEST(Tressel, PlainErrorsCarryOnlyTheirMessage)
{
    struct Case
    {
        const char16_t *pattern;
        const char16_t *message;
        int helpContext;
    };
    const Case cases[] = {
        {u"[0 digits]", u"You cannot specifiy 0 occurences - please remove the text", 0},
        {u"[group]", u"Invalid group name [group]", 0},
        {u"[groupx1]", u"Invalid group name [groupx1]", 0},
        {u"[not 'a\\xZ1']", u"\\xHH Invalid hex digit 'Z1'", 530},
    };
    for (const Case &c : cases) {
        try {
            translate(QString::fromUtf16(c.pattern));
            ADD_FAILURE() << "no error";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf16(c.message));
            EXPECT_EQ(e.HelpContext(), c.helpContext);
        }
    }
}

TEST(Tressel, NotCharMakesNoSense)
{
    try {
        translate(QStringLiteral("[not char]"));
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Line: 1 'not char' does not make sense, found ")));
    }
}

TEST(Tressel, EscapesDecodeToCharacters)
{
    EXPECT_EQ(tressel::decodeEscapes(QStringLiteral("\\\\\\a\\t\\n\\cA\\ca\\x41\\x80\\q")),
              QStringLiteral("\\\x07\t\n\x01\x01" "A\u20AC\\q"));
    EXPECT_EQ(tressel::decodeEscapes(QStringLiteral("end\\")), QStringLiteral("end\\"));
    EXPECT_EQ(translate(QStringLiteral("[not 'a\\tb']")), QStringLiteral("(?:[^a][^\t][^b])"));
}

TEST(Tressel, EbcdicTableIsAPermutationWithItsOwnBar)
{
    EXPECT_EQ(tressel::ebcdicByte('A'), 0xC1);
    EXPECT_EQ(tressel::ebcdicByte('0'), 0xF0);
    EXPECT_EQ(tressel::ebcdicByte('|'), 0x6A);
    EXPECT_EQ(tressel::ebcdicByte(0xFF), 0xFF);
    bool seen[256] = {};
    for (int b = 0; b < 256; ++b)
        seen[tressel::ebcdicByte(static_cast<unsigned char>(b))] = true;
    for (bool s : seen)
        EXPECT_TRUE(s);
}

TEST(Tressel, Windows1252RoundTripsEveryByte)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    EXPECT_EQ(tressel::toWindows1252(tressel::fromWindows1252(all)), all);
    EXPECT_EQ(tressel::fromWindows1252("\x80\x9F"), QStringLiteral("\u20AC\u0178"));
    EXPECT_EQ(tressel::toWindows1252(QStringLiteral("\u4E2D")), QByteArray("?"));
}
