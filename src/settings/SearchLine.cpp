/*
 * Implements the search-line model: the two line classes, the look-in and search-type display
 * names, and the table of element names under which the find, replace, match-case and whole-word
 * fields are persisted. The display names and the name table sit in process-wide slots that the
 * main window and the settings class may fill; until they do, the English lists and
 * productSettingsNames serve. The base constructor reads the name table as each line is made, so a
 * table installed later only affects lines made afterwards. compileSearch sends a Tressel line's
 * text through the translator and a Perl line's text straight to getRegex.
 */
#include "settings/SearchLine.h"

#include "foundation/core/XmlDocument.h"
#include "settings/ReplaceMacros.h"
#include "settings/SettingsOlderXml.h"
#include "settings/tressel.h"

namespace {

// The order must match the TLookInPart bits: item i names bit 1<<i, so "Cells" is 0x1 and "Data
// sources" is 0x1000.
const QStringList &englishLookInNames()
{
    static const QStringList names{
        QStringLiteral("Cells"),          QStringLiteral("Hyperlink addresses"), QStringLiteral("Shapes and Text boxes"),
        QStringLiteral("Headers"),        QStringLiteral("Footers"),             QStringLiteral("Built in properties"),
        QStringLiteral("Custom properties"), QStringLiteral("Links (OLE and DDE)"), QStringLiteral("Chart Titles"),
        QStringLiteral("Defined Names"),  QStringLiteral("Code modules"),        QStringLiteral("Sheet Names"),
        QStringLiteral("Data sources"),
    };
    return names;
}

// Indexed by TSearchType: 0 normal, 1 Tressel, 2 Perl.
const QStringList &englishSearchTypeNames()
{
    static const QStringList names{QStringLiteral("Normal search"), QStringLiteral("Tressel wildcards"),
                                   QStringLiteral("Perl regex wildcards")};
    return names;
}

// Borrowed lists that the caller keeps alive while they are set; null selects the English lists.
const QStringList *borrowedLookInNames = nullptr;
const QStringList *borrowedSearchTypeNames = nullptr;

// Only the four numbers the base constructor asks for are mapped; any other number gives an empty
// name, which leaves that property's element name as it is.
QString productSettingsNames(int number)
{
    switch (number) {
    case 8: return QStringLiteral("MatchCase");
    case 11: return QStringLiteral("EntireCell");
    case 36: return QStringLiteral("FindWhat");
    case 37: return QStringLiteral("ReplaceWith");
    default: return QString();
    }
}

TSettingsNameTable settingsNames = productSettingsNames;

} // namespace

void setLookInNames(const QStringList *names)
{
    borrowedLookInNames = names;
}

void setSearchTypeNames(const QStringList *names)
{
    borrowedSearchTypeNames = names;
}

const QStringList &lookInNames()
{
    return borrowedLookInNames ? *borrowedLookInNames : englishLookInNames();
}

const QStringList &searchTypeNames()
{
    return borrowedSearchTypeNames ? *borrowedSearchTypeNames : englishSearchTypeNames();
}

void setSettingsNameTable(TSettingsNameTable table)
{
    // A null table restores the product's names instead of leaving the slot empty, so the
    // constructor can always call it.
    settingsNames = table ? table : productSettingsNames;
}

void registerSearchLineClass()
{
    RegisterSerializableClass<TSearchLine>();
}

// ---- TSearchLineBase

TSearchLineBase::TSearchLineBase()
{
    // Registers the same defaults that the field initialisers give: true and 65535.
    SetDefaultPropValue(QStringLiteral("SkipIfIdentical"), true);
    SetDefaultPropValue(QStringLiteral("ReplaceHighlightColor"), 65535);
    // Each persisted property is paired with its number in the name table; a non-empty name from
    // the table becomes the element name that property is stored under.
    const std::pair<const char *, int> storedNames[] = {
        {"Search_Box", 36}, {"Replace_Box", 37}, {"Match_Case", 8}, {"Whole_Word", 11}};
    for (const auto &[property, number] : storedNames) {
        const QString stored = settingsNames(number);
        if (!stored.isEmpty())
            SetPersistName(QLatin1String(property), stored);
    }
}

// Sets no defaults or element names; only the stream constructor of TSearchLine uses it.
TSearchLineBase::TSearchLineBase(NoRegistration) {}

TSearchLineBase::~TSearchLineBase() = default;

void TSearchLineBase::create1(const QString &search, const QString &replace, int searchType, int ranges,
                              bool matchCase, bool wholeWord, bool matchByte, int highlight, int highlightColor,
                              bool prompt, bool skipIfIdentical)
{
    Search_Box = search;
    Replace_Box = replace;
    // A search type of -1 becomes searchNormal and ranges 0 becomes lookInCells; any other value,
    // even one out of range, is kept as given.
    SearchType = searchType < 0 ? searchNormal : searchType;
    Ranges = ranges == 0 ? lookInCells : ranges;
    Match_Case = matchCase;
    Whole_Word = wholeWord;
    MatchByte = matchByte;
    Highlight = highlight;
    ReplaceHighlightColor = highlightColor;
    Prompt = prompt;
    SkipIfIdentical = skipIfIdentical;
}

void TSearchLineBase::readOlderXml(const xml::Element *element)
{
    // Reads the older layout's fixed element names, not the name table; the fallback values match
    // the field initialisers.
    Search_Box = readXmlString(element, QStringLiteral("FindWhat"));
    Replace_Box = readXmlString(element, QStringLiteral("ReplaceWith"));
    Ranges = readXmlRanges(element);
    Match_Case = readXmlBoolean(element, QStringLiteral("MatchCase"), false);
    Whole_Word = readXmlBoolean(element, QStringLiteral("EntireCell"), false);
    SearchType = readXmlInteger(element, QStringLiteral("SearchType"), searchNormal);
    Prompt = readXmlBoolean(element, QStringLiteral("Prompt"), false);
    MatchByte = readXmlBoolean(element, QStringLiteral("MatchByte"), false);
    Highlight = readXmlInteger(element, QStringLiteral("Highlight"), 0);
    SkipIfIdentical = readXmlBoolean(element, QStringLiteral("skipIfIdentical"), true);
    ReplaceHighlightColor = readXmlInteger(element, QStringLiteral("replaceHighlightColor"), 65535);
}

QString TSearchLineBase::optionsString() const
{
    // Each option adds a comma-terminated item, as in "match case,whole word,prompt,"; skip if
    // identical appears only together with prompt.
    QString s;
    if (Match_Case)
        s += QStringLiteral("match case,");
    if (Whole_Word) {
        // A whole-word line whose text holds a space is flagged only when the class forbids spaces
        // in words; the base allows them, so it reports whole word.
        if (!AllowSpacesInWords() && Search_Box.contains(u' '))
            s += QStringLiteral("**search string is not a single word,");
        else
            s += QStringLiteral("whole word,");
    }
    if (MatchByte)
        s += QStringLiteral("half/full,");
    if (Highlight == 1)
        s += QStringLiteral("highlight,");
    else if (Highlight == 2)
        s += QStringLiteral("-highlight,");
    if (Prompt) {
        s += QStringLiteral("prompt,");
        if (SkipIfIdentical)
            s += QStringLiteral("skip if identical,");
    }
    return s;
}

void TSearchLineBase::getRegex(const QString &pattern)
{
    // The old expression is released before the new one is built, so when compiling throws,
    // Regex() is null rather than still holding the previous pattern.
    FRegex.reset();
    FRegex = std::make_unique<CompiledRegex>(pattern, Match_Case ? CompiledRegex::Case::Sensitive
                                                                 : CompiledRegex::Case::Insensitive);
}

void TSearchLineBase::compileSearch()
{
    QString field;
    // Only plain lines have a field prefix, and they compile nothing, so a pattern line compiles
    // its whole Search_Box.
    const QString text = search_box_without_field_prefix(field);
    if (isXqSearch()) {
        TTressel translator;
        getRegex(translator.Parse(text));
    } else if (isPerlSearch()) {
        getRegex(text);
    }
}

QString TSearchLineBase::lookInString() const
{
    const QStringList &names = lookInNames();
    QStringList parts;
    // Bits beyond the name list or above bit 31 are ignored: with the English names, Ranges 0x5
    // gives "Cells,Shapes and Text boxes".
    for (int bit = 0; bit < names.size() && bit < 32; ++bit) {
        if (Ranges & (1 << bit))
            parts << names[bit];
    }
    return parts.join(u',');
}

QString TSearchLineBase::searchTypeString()
{
    const QStringList &names = searchTypeNames();
    // The stored field itself is reset, not just the answer; with an empty name list the type
    // becomes 0 and the result is empty.
    if (SearchType < 0 || SearchType >= names.size())
        SearchType = searchNormal;
    return SearchType < names.size() ? names[SearchType] : QString();
}

QString TSearchLineBase::search_box_without_field_prefix(QString &field) const
{
    field.clear();
    if (SearchType != searchNormal)
        return Search_Box;
    // Trace "[Name]Bob": "]" is at index 5, so p is 6, the field is the 4 characters from index 1,
    // "Name", and the text is "Bob" (at most 1000 characters). "[]x" gives p 2 and is kept whole,
    // as is text that does not start with "[".
    const qsizetype p = Search_Box.indexOf(u']') + 1;  // 1-based; 0 when there is none
    if (Search_Box.startsWith(u'[') && p > 2) {
        field = Search_Box.mid(1, p - 2);
        return Search_Box.mid(p, 1000);
    }
    return Search_Box;
}

QString TSearchLineBase::replace_box_Substituted(const QString &workbookName) const
{
    return macros::replace_box_Substituted(Replace_Box, workbookName);
}

QString TSearchLineBase::baseMacros(const QString &upperName)
{
    return macros::baseMacros(upperName);
}

QString TSearchLineBase::addFunction(const QString &name, const QString &workbookName)
{
    return macros::addFunction(name, workbookName);
}

// ---- TSearchLine

TSearchLine::TSearchLine(QObject *AOwner) : TSearchLineBase(NoRegistration{})
{
    setParent(AOwner);
    // Ranges starts at Cells instead of 0, so a stream that omits Ranges still yields a line that
    // looks in cells.
    Ranges = lookInCells;
}

TSearchLine *TSearchLine::create2(const QString &search, const QString &replace, int searchType, int ranges,
                                  bool matchCase, bool wholeWord, bool matchByte, int highlight, int highlightColor,
                                  bool prompt, bool skipIfIdentical)
{
    // The line is held in a unique_ptr while it is filled, so a step that throws frees it; release
    // hands ownership to the caller.
    std::unique_ptr<TSearchLine> line(create<TSearchLine>());
    line->create1(search, replace, searchType, ranges, matchCase, wholeWord, matchByte, highlight, highlightColor,
                  prompt, skipIfIdentical);
    line->MatchByte = matchByte;
    return line.release();
}

TSearchLine *TSearchLine::createFromXML(const xml::Element *element)
{
    std::unique_ptr<TSearchLine> line(create<TSearchLine>());
    line->readOlderXml(element);
    return line.release();
}

TSearchLineBase *TSearchLine::copy() const
{
    std::unique_ptr<TSearchLine> line(create2(Search_Box, Replace_Box, SearchType, Ranges, Match_Case, Whole_Word,
                                              MatchByte, Highlight, ReplaceHighlightColor, Prompt, SkipIfIdentical));
    // A copy that takes part in a run must be able to match like its original.
    if (Regex())
        line->getRegex(Regex()->pattern());
    return line.release();
}
