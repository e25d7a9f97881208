/*
 * Tests TSearchLine, a serializable search-and-replace line. Cases cover its defaults, its
 * property order and the older names used when saving, how create2 repairs bad values, copying,
 * and the display texts for ranges, search type and options. Further cases cover the "[field]"
 * prefix of plain searches, compiling Perl and Tressel patterns into a CompiledRegex, macro
 * expansion in the replacement, and saving to XML and binary and reading the older XML layout.
 */
#include "foundation/core/XmlDocument.h"
#include "settings/SearchLine.h"

#include "PrintQString.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The arguments to create2, in the order CreateRepairsTypeAndRanges shows, are: search, replace,
// type, ranges, match case, whole word, match byte, highlight, colour, prompt and skip if
// identical. This helper always searches cells only, with colour 65535 and skip if identical set.
std::unique_ptr<TSearchLine> makeLine(const QString &search, int searchType = searchNormal, bool matchCase = false,
                                      const QString &replace = QString())
{
    return std::unique_ptr<TSearchLine>(
        TSearchLine::create2(search, replace, searchType, lookInCells, matchCase, false, false, 0, 65535, false, true));
}

} // namespace

TEST(SearchLine, DefaultsPropertyOrderAndStoredNames)
{
    std::unique_ptr<TSearchLine> line(create<TSearchLine>());
    EXPECT_EQ(line->Search_Box, QString());
    EXPECT_EQ(line->Ranges, 0);
    EXPECT_EQ(line->SearchType, 0);
    EXPECT_FALSE(line->Match_Case);
    EXPECT_TRUE(line->SkipIfIdentical);
    EXPECT_EQ(line->ReplaceHighlightColor, 65535);
    // A new line has no compiled regex until compileSearch runs.
    EXPECT_EQ(line->Regex(), nullptr);

    // The property order is fixed. StoredName gives the name written to files: the first five map
    // to older names, such as Search_Box saved as FindWhat, and UnPersistName maps a stored name
    // back.
    const QStringList expected{"Search_Box", "Replace_Box", "Ranges",          "Match_Case",   "Whole_Word",
                               "SearchType", "Prompt",      "MatchByte",       "ChangesCount", "LastResponse",
                               "Highlight",  "SkipIfIdentical", "ReplaceHighlightColor"};
    ASSERT_EQ(line->AllPropertyCount(), expected.size());
    QStringList stored;
    for (int i = 0; i < line->AllPropertyCount(); ++i) {
        EXPECT_EQ(line->GetAllProperty(i)->Name, expected[i]);
        stored << line->StoredName(line->GetAllProperty(i));
    }
    EXPECT_EQ(stored.mid(0, 5), QStringList({"FindWhat", "ReplaceWith", "Ranges", "MatchCase", "EntireCell"}));
    EXPECT_EQ(line->UnPersistName(QStringLiteral("FindWhat")), QStringLiteral("Search_Box"));
}

TEST(SearchLine, RegisteredByClassName)
{
    registerSearchLineClass();
    // The lower-case class name still finds TSearchLine once it is registered.
    std::unique_ptr<QObject> made(TSerializableObject::CreateNewInstance(QStringLiteral("tsearchline")));
    auto *line = qobject_cast<TSearchLine *>(made.get());
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->SkipIfIdentical);
    EXPECT_EQ(line->StoredName(line->FindProp(QStringLiteral("Whole_Word"))), QStringLiteral("EntireCell"));
}

TEST(SearchLine, ComponentConstructorSetsOnlyCells)
{
    QObject owner;
    auto *line = new TSearchLine(&owner);
    // The constructor that takes a parent sets Ranges to cells only, and the owner deletes the
    // line.
    EXPECT_EQ(line->Ranges, lookInCells);
    EXPECT_EQ(line->parent(), &owner);
}

TEST(SearchLine, CreateRepairsTypeAndRanges)
{
    std::unique_ptr<TSearchLine> line(
        TSearchLine::create2("a", "b", -1, 0, true, true, true, 2, 255, true, false));
    EXPECT_EQ(line->SearchType, 0);
    EXPECT_EQ(line->Ranges, lookInCells);
    EXPECT_TRUE(line->Match_Case);
    EXPECT_TRUE(line->Whole_Word);
    EXPECT_TRUE(line->MatchByte);
    EXPECT_EQ(line->Highlight, 2);
    EXPECT_EQ(line->ReplaceHighlightColor, 255);
    EXPECT_TRUE(line->Prompt);
    EXPECT_FALSE(line->SkipIfIdentical);
    EXPECT_EQ(line->lookAt(), 1);
}

TEST(SearchLine, CopyKeepsSettingsNotCountsAndCompilesLikeTheOriginal)
{
    std::unique_ptr<TSearchLine> plain(TSearchLine::create2("x", "y", 0, 6, true, false, true, 1, 42, true, false));
    // These counts are not carried over, so the copy starts with both at 0.
    plain->ChangesCount = 5;
    plain->LastResponse = 22;
    std::unique_ptr<TSearchLineBase> copy(plain->copy());
    ASSERT_NE(qobject_cast<TSearchLine *>(copy.get()), nullptr);
    EXPECT_EQ(copy->Search_Box, QStringLiteral("x"));
    EXPECT_EQ(copy->Replace_Box, QStringLiteral("y"));
    EXPECT_EQ(copy->Ranges, 6);
    EXPECT_TRUE(copy->Match_Case);
    EXPECT_TRUE(copy->MatchByte);
    EXPECT_EQ(copy->Highlight, 1);
    EXPECT_EQ(copy->ReplaceHighlightColor, 42);
    EXPECT_TRUE(copy->Prompt);
    EXPECT_FALSE(copy->SkipIfIdentical);
    EXPECT_EQ(copy->ChangesCount, 0);
    EXPECT_EQ(copy->LastResponse, 0);
    EXPECT_EQ(copy->Regex(), nullptr);

    auto perl = makeLine(QStringLiteral("a(b+)"), searchPerl, true);
    perl->compileSearch();
    std::unique_ptr<TSearchLineBase> perlCopy(perl->copy());
    ASSERT_NE(perlCopy->Regex(), nullptr);
    // The copy compiles its own regex instead of sharing the original's. Match case is on, so
    // "Abb" is left alone and only "abb" becomes "<bb>".
    EXPECT_NE(perlCopy->Regex(), perl->Regex());
    EXPECT_EQ(perlCopy->Regex()->replace(QStringLiteral("Abb abb"), QStringLiteral("<$1>")), QStringLiteral("Abb <bb>"));
}

TEST(SearchLine, LookInAndSearchTypeNames)
{
    auto line = makeLine(QStringLiteral("x"));
    // 5 (1 | 4) names two ranges joined by a comma. A bit beyond the known ranges, such as bit 20,
    // adds nothing.
    line->Ranges = 5;
    EXPECT_EQ(line->lookInString(), QStringLiteral("Cells,Shapes and Text boxes"));
    line->Ranges = 0;
    EXPECT_EQ(line->lookInString(), QString());
    line->Ranges = lookInDataSources | (1 << 20);
    EXPECT_EQ(line->lookInString(), QStringLiteral("Data sources"));

    const QStringList translated{QStringLiteral("Zellen"), QStringLiteral("Links")};
    // setLookInNames replaces the built-in names, taken by bit position. The lookInShapes bit has
    // no entry in this two-name list, so it adds nothing.
    setLookInNames(&translated);
    line->Ranges = 3 | lookInShapes;
    EXPECT_EQ(line->lookInString(), QStringLiteral("Zellen,Links"));
    setLookInNames(nullptr);

    line->SearchType = searchPerl;
    EXPECT_EQ(line->searchTypeString(), QStringLiteral("Perl regex wildcards"));
    // An unknown type prints as normal search, and searchTypeString also resets the field to 0.
    line->SearchType = 7;
    EXPECT_EQ(line->searchTypeString(), QStringLiteral("Normal search"));
    EXPECT_EQ(line->SearchType, 0);
}

TEST(SearchLine, OptionsText)
{
    struct Case
    {
        bool matchCase, wholeWord, matchByte;
        int highlight;
        bool prompt, skip;
        const char *expected;
    };
    // Every option that is set adds its word followed by a comma. Highlight 1 gives "highlight"
    // and highlight 2 gives "-highlight".
    const Case cases[] = {
        {false, false, false, 0, false, true, ""},
        {true, true, true, 1, true, true, "match case,whole word,half/full,highlight,prompt,skip if identical,"},
        {false, false, false, 2, true, false, "-highlight,prompt,"},
    };
    for (const Case &c : cases) {
        std::unique_ptr<TSearchLine> line(TSearchLine::create2("a b", "", 0, 1, c.matchCase, c.wholeWord, c.matchByte,
                                                               c.highlight, 0, c.prompt, c.skip));
        EXPECT_EQ(line->optionsString(), QString::fromLatin1(c.expected));
    }
}

TEST(SearchLine, OnlyPlainLinesHaveAFieldPrefix)
{
    struct Case
    {
        int searchType;
        const char *search;
        const char *field;
        const char *rest;
    };
    // Only searchNormal strips a leading "[name]": the name goes to field and the rest is
    // returned. An empty or unclosed bracket leaves the text whole and clears field. Tressel and
    // Perl lines keep their brackets as pattern syntax.
    const Case cases[] = {
        {searchNormal, "[Title]old text", "Title", "old text"},
        {searchNormal, "[a]", "a", ""},
        {searchNormal, "[]abc", "", "[]abc"},
        {searchNormal, "abc]", "", "abc]"},
        {searchNormal, "[unclosed", "", "[unclosed"},
        {searchTressel, "[letter]x", "", "[letter]x"},
        {searchPerl, "[ab]c", "", "[ab]c"},
    };
    for (const Case &c : cases) {
        auto line = makeLine(QString::fromLatin1(c.search), c.searchType);
        QString field = QStringLiteral("stale");
        EXPECT_EQ(line->search_box_without_field_prefix(field), QString::fromLatin1(c.rest)) << c.search;
        EXPECT_EQ(field, QString::fromLatin1(c.field)) << c.search;
    }
    auto longLine = makeLine(QStringLiteral("[f]") + QString(1200, u'x'));
    QString field;
    // After "[f]" is removed, the 1200 characters left are cut to 1000.
    EXPECT_EQ(longLine->search_box_without_field_prefix(field).size(), 1000);
}

TEST(SearchLine, CompilationErrorsCarryTheEngineMessage)
{
    auto perl = makeLine(QStringLiteral("ab(c"), searchPerl);
    try {
        // A Perl line reports the engine's message and offset, and no regex is kept after the
        // failure. A Tressel line throws an Exception with a message that names the line.
        perl->compileSearch();
        ADD_FAILURE() << "compiled";
    } catch (const ERegularExpressionError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("missing closing parenthesis"));
        EXPECT_EQ(e.Offset(), 4);
    }
    EXPECT_EQ(perl->Regex(), nullptr);

    auto tressel = makeLine(QStringLiteral("[letters "), searchTressel);
    try {
        tressel->compileSearch();
        ADD_FAILURE() << "compiled";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Line: 1 Expecting ], found "));
    }
}

TEST(SearchLine, PatternLinesMatchAndReplace)
{
    auto perl = makeLine(QStringLiteral("(\\w+)@(\\w+)"), searchPerl, false, QStringLiteral("$2 at $1 for $5\\n"));
    perl->compileSearch();
    // The replacement is expanded with an empty workbook path. $2 and $1 are replaced, while $5
    // (absent from the pattern) and "\n" stay literal.
    EXPECT_EQ(perl->Regex()->replace(QStringLiteral("mail ann@HOME"), perl->replace_box_Substituted(QString())),
              QStringLiteral("mail HOME at ann for $5\\n"));

    auto tressel = makeLine(QStringLiteral("Ref [3 digits]"), searchTressel, true);
    tressel->compileSearch();
    // Changing Match_Case alone does not change the regex; it takes effect only after
    // compileSearch runs again.
    EXPECT_TRUE(tressel->Regex()->matches(QStringLiteral("see Ref 123")));
    EXPECT_FALSE(tressel->Regex()->matches(QStringLiteral("see REF 123")));
    tressel->Match_Case = false;
    tressel->compileSearch();
    EXPECT_TRUE(tressel->Regex()->matches(QStringLiteral("see REF 123")));

    // A pattern keeps characters that no single-byte code page has.
    auto wide = makeLine(QStringLiteral("\u4E2D\u6587+"), searchPerl);
    wide->compileSearch();
    EXPECT_EQ(wide->Regex()->replace(QStringLiteral("a\u4E2D\u6587\u6587b"), QStringLiteral("-")), QStringLiteral("a-b"));
}

// A group that took no part in a match (the other side of an alternation, an optional group
// that was skipped) is an empty text in the replacement; a group the pattern does not have at
// all is still literal text.
TEST(SearchLine, GroupsThatTookNoPartReplaceAsEmpty)
{
    struct Case
    {
        int searchType;
        const char16_t *pattern;
        const char16_t *replacement;
        const char16_t *text;
        const char16_t *expected;
    };
    // "(a)|b" on "ab": the first match sets group 1, giving "[a]", and the match of "b" leaves it
    // unset, giving "[]". In "$1$2$$" the $2 stays literal because the pattern has no group 2.
    // "(a)(z)?|b" leaves the unmatched "z" in place.
    const Case cases[] = {
        {searchPerl, u"(a)|b", u"[$1]", u"ab", u"[a][]"},
        {searchPerl, u"(a)|b", u"[${1}]", u"ba", u"[][a]"},
        {searchPerl, u"(a)|(b)", u"<$1|$2>", u"abba", u"<a|><|b><|b><a|>"},
        {searchPerl, u"(\\d+)?x", u"n$1", u"x 12x", u"n n12"},
        {searchPerl, u"(?<num>\\d+)?x", u"($num|${num})", u"x3x", u"(|)(3|3)"},
        {searchPerl, u"(a)|b", u"$1$2$$", u"ab", u"a$2$$2$"},
        {searchPerl, u"(a)(z)?|b", u"$2", u"abz", u"z"},
        {searchTressel, u"[capture('ab') or 'c']", u"<$1>", u"abc", u"<ab><>"},
        {searchTressel, u"[optional capture(digits)]x", u"#$1", u"x7x", u"##7"},
        {searchTressel, u"[capture('ab') as 'nm' or 'c']", u"<$nm>", u"cab", u"<><ab>"},
    };
    for (const Case &c : cases) {
        const QString pattern = QString::fromUtf16(c.pattern);
        auto line = makeLine(pattern, c.searchType, false, QString::fromUtf16(c.replacement));
        line->compileSearch();
        ASSERT_NE(line->Regex(), nullptr) << pattern.toStdString();
        EXPECT_EQ(line->Regex()->replace(QString::fromUtf16(c.text), line->replace_box_Substituted(QString())),
                  QString::fromUtf16(c.expected))
            << pattern.toStdString() << " / " << QString::fromUtf16(c.replacement).toStdString();
    }
}

TEST(SearchLine, ReplacementMacrosExpandPerWorkbook)
{
    auto line = makeLine(QStringLiteral("x"), searchNormal, false, QStringLiteral("@INPUTFILE (@inputextension)@@"));
    // "@@" gives a literal "@". The expansion returns a new text and leaves Replace_Box as it was.
    EXPECT_EQ(line->replace_box_Substituted(QStringLiteral("/w/Budget.xlsm")), QStringLiteral("Budget (.xlsm)@"));
    EXPECT_EQ(line->Replace_Box, QStringLiteral("@INPUTFILE (@inputextension)@@"));
    EXPECT_EQ(TSearchLineBase::addFunction(QStringLiteral("inputfilename"), QStringLiteral("/w/a.b")), QStringLiteral("a.b"));
    // An unknown name comes back with "@" in front of it.
    EXPECT_EQ(TSearchLineBase::baseMacros(QStringLiteral("NOPE")), QStringLiteral("@NOPE"));
}

TEST(SearchLine, SavedUnderStoredNamesAndReadBack)
{
    registerSearchLineClass();
    std::unique_ptr<TSearchLine> line(TSearchLine::create2("[2 digits]", "n$1", searchTressel, 5, true, true, false, 1,
                                                           255, true, false));
    // The XML uses the stored names, so Search_Box itself must not appear.
    const QString xml = line->ToString(smXML);
    for (const char *element : {"FindWhat", "ReplaceWith", "MatchCase", "EntireCell", "ReplaceHighlightColor"})
        EXPECT_TRUE(xml.contains(QLatin1String(element))) << element << "\n" << xml.toStdString();
    EXPECT_FALSE(xml.contains(QLatin1String("Search_Box")));

    for (TSerializationMode mode : {smXML, smBinary}) {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        // Both modes are written and read back through LoadFromStream, which makes the object by
        // the class registered above and must compare Equals to the original.
        line->SaveToStream(buffer, mode);
        buffer.seek(0);
        std::unique_ptr<TSerializableObject> read(TSerializableObject::LoadFromStream(buffer));
        auto *back = qobject_cast<TSearchLine *>(read.get());
        ASSERT_NE(back, nullptr) << int(mode);
        EXPECT_EQ(back->Search_Box, line->Search_Box);
        EXPECT_EQ(back->Replace_Box, line->Replace_Box);
        EXPECT_EQ(back->SearchType, searchTressel);
        EXPECT_EQ(back->Ranges, 5);
        EXPECT_TRUE(back->Match_Case);
        EXPECT_TRUE(back->Whole_Word);
        EXPECT_EQ(back->ReplaceHighlightColor, 255);
        EXPECT_FALSE(back->SkipIfIdentical);
        EXPECT_TRUE(back->Equals(line.get()));
    }
}

TEST(SearchLine, ReadsTheOlderLayout)
{
    xml::Document doc;
    ASSERT_TRUE(doc.parse("<SearchLine><FindWhat>old</FindWhat><ReplaceWith>new</ReplaceWith>"
                          "<LookInType>3</LookInType><MatchCase>True</MatchCase><EntireCell>x</EntireCell>"
                          "<SearchType>2</SearchType><Highlight>1</Highlight></SearchLine>"));
    // This layout has no Ranges element, so Ranges is 1 shifted left by LookInType (3). "True"
    // reads as set and "x" as not set. SearchType 2 is searchPerl, and values that are missing
    // keep their defaults.
    std::unique_ptr<TSearchLine> line(TSearchLine::createFromXML(doc.root()));
    EXPECT_EQ(line->Search_Box, QStringLiteral("old"));
    EXPECT_EQ(line->Replace_Box, QStringLiteral("new"));
    EXPECT_EQ(line->Ranges, lookInHeaders);  // no Ranges: 1 shifted left by LookInType
    EXPECT_TRUE(line->Match_Case);
    EXPECT_FALSE(line->Whole_Word);
    EXPECT_EQ(line->SearchType, searchPerl);
    EXPECT_EQ(line->Highlight, 1);
    EXPECT_TRUE(line->SkipIfIdentical);
    EXPECT_EQ(line->ReplaceHighlightColor, 65535);

    ASSERT_TRUE(doc.parse("<SearchLine><LookInType>3</LookInType><Ranges>4097</Ranges>"
                          "<skipIfIdentical>False</skipIfIdentical></SearchLine>"));
    line.reset(TSearchLine::createFromXML(doc.root()));
    EXPECT_EQ(line->Ranges, 4097);
    EXPECT_FALSE(line->SkipIfIdentical);
}
