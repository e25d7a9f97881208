#pragma once
// One search/replace line of the grid: what to find, what to put in its place, the kind of
// search, the parts of a workbook it looks in and the options of each replacement. Lines
// are persistent objects (their Q_PROPERTYs, in declaration order, are the elements of a
// saved line); pattern lines (Tressel and Perl-compatible) own the PCRE2 expression they
// were compiled to.

#include "foundation/core/Serializable.h"
#include "settings/CompiledRegex.h"

#include <QString>
#include <QStringList>

#include <memory>

// Bits of TSearchLineBase::Ranges: bit i is item i of the look-in list.
enum TLookInPart : int {
    lookInCells = 0x1,
    lookInHyperlinks = 0x2,
    lookInShapes = 0x4,
    lookInHeaders = 0x8,
    lookInFooters = 0x10,
    lookInBuiltInProperties = 0x20,
    lookInCustomProperties = 0x40,
    lookInLinks = 0x80,
    lookInChartTitles = 0x100,
    lookInDefinedNames = 0x200,
    lookInCodeModules = 0x400,
    lookInSheetNames = 0x800,
    lookInDataSources = 0x1000,
};

// Values of TSearchLineBase::SearchType.
enum TSearchType : int { searchNormal = 0, searchTressel = 1, searchPerl = 2 };

class TSearchLineBase : public TSerializableObject
{
    Q_OBJECT
    Q_PROPERTY(QString Search_Box MEMBER Search_Box)
    Q_PROPERTY(QString Replace_Box MEMBER Replace_Box)
    Q_PROPERTY(int Ranges MEMBER Ranges)
    Q_PROPERTY(bool Match_Case MEMBER Match_Case)
    Q_PROPERTY(bool Whole_Word MEMBER Whole_Word)
    Q_PROPERTY(int SearchType MEMBER SearchType)
    Q_PROPERTY(bool Prompt MEMBER Prompt)
    Q_PROPERTY(bool MatchByte MEMBER MatchByte)
    Q_PROPERTY(int ChangesCount MEMBER ChangesCount)
    Q_PROPERTY(int LastResponse MEMBER LastResponse)
    Q_PROPERTY(int Highlight MEMBER Highlight)
    Q_PROPERTY(bool SkipIfIdentical MEMBER SkipIfIdentical)
    Q_PROPERTY(int ReplaceHighlightColor MEMBER ReplaceHighlightColor)

public:
    // A line with the defaults; registers the defaults and the element names of the
    // settings file. Make it with create<T>() so that they take effect.
    TSearchLineBase();
    ~TSearchLineBase() override;

    QString Search_Box;            // may begin with a field prefix "[name]" (plain lines)
    QString Replace_Box;           // may hold "@" macros; pattern lines may refer to groups
    int Ranges = 0;                // TLookInPart bits
    bool Match_Case = false;
    bool Whole_Word = false;       // whole cell in cells, whole words elsewhere
    int SearchType = searchNormal;     // TSearchType
    bool Prompt = false;
    bool MatchByte = false;        // half-width and full-width forms differ
    int ChangesCount = 0;          // replacements by this line in the current run
    int LastResponse = 0;          // last prompt answer for this line
    int Highlight = 0;             // 0 none, 1 highlight replaced cells, 2 remove highlight
    bool SkipIfIdentical = true;
    int ReplaceHighlightColor = 65535;  // 0x00BBGGRR

    virtual bool isPerlSearch() const { return SearchType == searchPerl; }
    virtual bool isXqSearch() const { return SearchType == searchTressel; }
    virtual QString optionsString() const;
    virtual bool AllowSpacesInWords() const { return true; }
    // A new line of the product class with this line's settings (not its counts or last
    // answer). When this line holds a compiled expression, the copy compiles its own from
    // the same pattern; whoever then changes the copy's Search_Box calls compileSearch().
    virtual TSearchLineBase *copy() const = 0;
    // Whether the run drops this line when its search text is empty.
    virtual bool CheckEmpty() const { return true; }

    // Compiles a pattern into Regex(), replacing an earlier one; raises
    // ERegularExpressionError with PCRE2's message when the pattern is rejected.
    void getRegex(const QString &pattern);
    // Compiles the line's own pattern: the Tressel translation or the Perl pattern of
    // Search_Box. A plain line has nothing to compile.
    void compileSearch();
    // The compiled expression; null until getRegex ran.
    const CompiledRegex *Regex() const { return FRegex.get(); }

    // The display names of the set look-in bits, lowest first, joined by ",".
    QString lookInString() const;
    // The name of the search type; an out-of-range type is first reset to 0.
    QString searchTypeString();

    // The search text without a leading "[field]" and that field's name. Only plain lines
    // have a field prefix: a pattern line's brackets belong to its pattern.
    QString search_box_without_field_prefix(QString &field) const;

    // Replace_Box with its macros expanded for the workbook of that full name.
    QString replace_box_Substituted(const QString &workbookName) const;
    static QString baseMacros(const QString &upperName);
    static QString addFunction(const QString &name, const QString &workbookName);

protected:
    // Sets every field from the arguments: a negative search type becomes 0, an empty
    // look-in set becomes Cells.
    void create1(const QString &search, const QString &replace, int searchType, int ranges, bool matchCase,
                 bool wholeWord, bool matchByte, int highlight, int highlightColor, bool prompt, bool skipIfIdentical);

    // For the product class's component constructor, which registers nothing.
    struct NoRegistration {};
    explicit TSearchLineBase(NoRegistration);

    // Fills the line from a "SearchLine" element of the older numbered-element settings
    // layout; a missing or unreadable child leaves that field at its default.
    void readOlderXml(const xml::Element *element);

private:
    std::unique_ptr<CompiledRegex> FRegex;
};

class TSearchLine : public TSearchLineBase
{
    Q_OBJECT
public:
    Q_INVOKABLE TSearchLine() = default;
    // The constructor used when a stream creates a line by class name: only Ranges is set,
    // the reader fills in the rest.
    explicit TSearchLine(QObject *AOwner);

    static TSearchLine *create2(const QString &search, const QString &replace, int searchType, int ranges,
                                bool matchCase, bool wholeWord, bool matchByte, int highlight, int highlightColor,
                                bool prompt, bool skipIfIdentical);

    // A line from an element of the older settings layout.
    static TSearchLine *createFromXML(const xml::Element *element);

    TSearchLineBase *copy() const override;
    // The LookAt argument of the application's Find and Replace: 1 whole cell, 2 part.
    int lookAt() const { return Whole_Word ? 1 : 2; }
};

using TSearchLineBaseClass = TSerializableObjectClass;

// Registers TSearchLine by class name, so that files and base forms can make it.
void registerSearchLineClass();

// The look-in and search-type item texts of the main window, borrowed (never owned) by the
// model for lookInString, searchTypeString and validation messages. Until the window sets
// them the English texts serve.
void setLookInNames(const QStringList *names);
void setSearchTypeNames(const QStringList *names);
const QStringList &lookInNames();
const QStringList &searchTypeNames();

// The element names of the settings class's numbered name table that lines are stored
// under (36 find text, 37 replacement, 8 match case, 11 whole word). The settings class
// installs its table when it registers; until then the product's names serve.
using TSettingsNameTable = QString (*)(int number);
void setSettingsNameTable(TSettingsNameTable table);
