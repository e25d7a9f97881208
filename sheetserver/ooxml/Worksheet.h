#pragma once
// A worksheet part: cells of sheetData (values, formulas, styles), hidden rows and columns, the
// sheet protection element, the saved selection, the display texts of cell hyperlinks and the
// dimension. Writing a cell keeps its style, its place in the element order and everything
// around it; a formula's cached value is dropped; text goes in as a new (or identical) shared
// string or as an inline string, never by editing an entry that other cells may share.
//
// A big sheet's rows stay text (XmlPart::deferredRow) until a write needs one as elements:
// reading a cell parses its row into a scratch document, and walks over all cells parse the
// rows some at a time. So a search over a million cells keeps the text and a small index, not a
// DOM of every cell. Nodes given out for reading are valid until the next read.

#include "sheetserver/ooxml/CellRef.h"
#include "sheetserver/ooxml/PasswordHash.h"
#include "sheetserver/ooxml/Result.h"
#include "sheetserver/ooxml/XmlPart.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ooxml {

class SharedStrings;

struct CellValue
{
    enum class Type { Empty, Number, Text, Boolean, Error };

    Type type = Type::Empty;
    double number = 0;
    bool boolean = false;
    std::string text; // Text: the string; Error: its literal ("#DIV/0!"); UTF-8
    bool rich = false; // Text from a shared string with runs
    int style = 0;     // the cell's format (its xf index)
};

enum class TextStorage { SharedString, InlineString };

// What a new sheet protection protects, as the object model's Protect gives it.
struct SheetProtectionOptions
{
    // The actions a protected sheet allows, in the order of Protect's Allow... arguments.
    enum Action : std::uint32_t {
        FormatCells = 1u << 0,
        FormatColumns = 1u << 1,
        FormatRows = 1u << 2,
        InsertColumns = 1u << 3,
        InsertRows = 1u << 4,
        InsertHyperlinks = 1u << 5,
        DeleteColumns = 1u << 6,
        DeleteRows = 1u << 7,
        Sort = 1u << 8,
        AutoFilter = 1u << 9,
        PivotTables = 1u << 10,
    };
    static constexpr int ActionCount = 11;
    bool contents = true, objects = true, scenarios = true;
    std::uint32_t allowed = 0;
};

class Worksheet
{
public:
    // Gives the workbook's shared strings: the existing table, or (create) a new one; null when
    // there is none and create is false, or when it cannot be read.
    using SharedStringsProvider = std::function<SharedStrings *(bool create)>;

    // What a cell can hold, in UTF-16 code units: longer text or formulas make a workbook the
    // application refuses, so writes refuse them (InvalidArgument).
    static constexpr int MaxTextLength = 32767;
    static constexpr int MaxFormulaLength = 8192;

    Worksheet(XmlPart &part, SharedStringsProvider strings);
    Worksheet(const Worksheet &) = delete;
    Worksheet &operator=(const Worksheet &) = delete;

    // The whole part as a DOM: rows kept as text are parsed into it first (whoever walks the
    // DOM sees every row). partOutsideRows is for what lies outside sheetData's rows.
    XmlPart &part();
    XmlPart &partOutsideRows() { return m_part; }
    const XmlPart &partOutsideRows() const { return m_part; }
    const std::string &partName() const { return m_part.partName(); }
    // The account of the sheet's workbook (null outside one), for what is built from its cells.
    MemoryAccount *account() const { return m_part.account(); }

    // Cells: the c element, or null when the sheet has none there. For reading: valid until
    // the next read (a write makes it the element in the DOM).
    pugi::xml_node cellNode(CellRef ref) const;
    CellValue value(CellRef ref) const;
    CellValue value(pugi::xml_node cell) const;
    // The formula as the cell shows it with a leading "=": a shared formula's dependent shows
    // its master's text moved to the cell; every cell of an array formula shows the array's.
    // Empty when the cell has no formula.
    std::string formula(CellRef ref) const { return formula(ref, cellNode(ref)); }
    // The same for a cell already found (cell may be null: only an array can then cover ref).
    std::string formula(CellRef ref, pugi::xml_node cell) const;
    bool hasFormula(CellRef ref) const { return !formula(ref).empty(); }
    // The value and the formula of a cell, found once.
    struct Content
    {
        CellValue value;
        std::string formula; // as formula() gives it
    };
    Content content(CellRef ref) const;
    // The range of the array formula the cell belongs to; an invalid range when none.
    CellRange arrayRange(CellRef ref) const;
    // The cell that holds that array formula (the range's first cell); an invalid ref when none.
    CellRef arrayFormulaCell(CellRef ref) const;
    int styleIndex(CellRef ref) const;
    // Every c element in document order, with its position; the element for reading, valid
    // during the call.
    void forEachCell(const std::function<void(CellRef, pugi::xml_node)> &visit) const;
    // Every row element in the order of the rows, likewise; with StartTags, rows kept as text
    // are given without their cells (for a reader of the row's own attributes).
    enum class RowParts { Whole, StartTags };
    void forEachRow(const std::function<void(int, pugi::xml_node)> &visit, RowParts parts = RowParts::Whole) const;

    // A cell as a search reads it: its position and style (s), for a cell that holds a shared
    // string without a formula the entry's index (else -1), whether it has a formula, whether
    // its value is a plain number (type n; only digits, signs, points, exponents), and whether
    // it carries value metadata (cm, vm). Every cell of a multi-cell array formula has a formula
    // (it shows the array's), also those that hold only one of its values.
    struct CellSummary
    {
        CellRef ref;
        int style = 0;
        int sharedString = -1;
        bool formula = false;
        bool plainNumber = false;
        bool metadata = false;
    };
    // Every cell in the order of forEachCell. Read once and kept until a write (a search line
    // reads every cell of a sheet up to three times); the reference lasts until then.
    const std::vector<CellSummary> &cellSummaries() const;
    // What a reader of the summaries needs to keep what it derived from them: every reading
    // has its own number (unique across sheets), and the cells written between the reading
    // before it and this one. `everything` when a change did not come through a cell write
    // (shared-string indices renumbered): then nothing carries over.
    struct SummariesChange
    {
        std::uint64_t previous = 0, current = 0;
        const std::vector<CellRef> &written;
        bool everything = false;
    };
    SummariesChange summariesChange() const { return {m_summariesPrevious, m_summariesCurrent, m_writtenBefore, m_everythingBefore}; }
    // Counts in uses[i] every cell of type "s" whose value is entry i (uses grows as needed).
    void countSharedStrings(std::vector<int> &uses) const;
    // Gives every cell of type "s" the new index of its entry (newIndex from
    // SharedStrings::removeUnused).
    void renumberSharedStrings(const std::vector<int> &newIndex);
    // Gives every formula of the sheet (cells, conditional formats, data validations, their
    // extensions) the text rewrite returns for it, where it returns one; true when one changed.
    bool rewriteFormulas(const std::function<std::optional<std::string>(std::string_view)> &rewrite);
    // The same for the cell formulas (f elements with text) of the cells in range only.
    bool rewriteCellFormulas(CellRange range, const std::function<std::optional<std::string>(std::string_view)> &rewrite);
    // Whether some cell of the sheet holds a formula.
    bool hasFormulas() const;
    // The smallest range holding every cell with a value or formula; invalid when there is none.
    CellRange usedRange() const;
    // The last row and the last column that hold a cell element (with a value, a formula or
    // only a format) as one cell; A1 when the sheet has none.
    CellRef lastCell() const;

    // Writes. PartOfArray for a cell inside a multi-cell array formula.
    [[nodiscard]] Result setNumber(CellRef ref, double value);
    [[nodiscard]] Result setBoolean(CellRef ref, bool value);
    // An error value by its literal ("#N/A").
    [[nodiscard]] Result setError(CellRef ref, std::string_view literal);
    [[nodiscard]] Result setText(CellRef ref, std::string_view utf8, TextStorage storage = TextStorage::SharedString);
    // formula without its leading "="; the cached value is dropped.
    [[nodiscard]] Result setFormula(CellRef ref, std::string_view formula);
    // Gives the array formula held in ref (arrayFormulaCell) a new text, which stays an array
    // formula over the same range: the f element keeps its attributes (t, ref) and the cell its
    // metadata (cm: a dynamic array). The cell's cached value is dropped; the array's other
    // cells keep theirs until the workbook is calculated. InvalidArgument when ref holds no
    // array formula.
    [[nodiscard]] Result setArrayFormula(CellRef ref, std::string_view formula);
    // Removes the cell's value and formula, keeping its style.
    [[nodiscard]] Result clearContents(CellRef ref);
    void setStyleIndex(CellRef ref, int xf);

    // Rows and columns hidden as readers show them: a row or col element that says so or
    // has a height or width of 0, and rows without an element when the sheet's default
    // (zeroHeight) hides them. Read in one pass, for walks over many cells.
    struct HiddenLines
    {
        bool rowsByDefault = false;               // zeroHeight
        std::vector<std::pair<int, bool>> rows;   // row number -> hidden, ascending
        std::vector<std::pair<int, int>> columns; // hidden spans [min, max]
    };
    HiddenLines hiddenLines() const;
    // isRowHidden and isColumnHidden read only the hidden attribute. Showing a row or column
    // that something else hides as well gives it the sheet's default height or width (a
    // column split from its span for that).
    bool isRowHidden(int row) const;
    void setRowHidden(int row, bool hidden);
    bool isColumnHidden(int column) const;
    void setColumnHidden(int column, bool hidden);

    pugi::xml_node sheetProtection() const;
    // A protection element is there (it may protect nothing); isProtected: it protects cells.
    bool hasProtection() const { return bool(sheetProtection()); }
    bool isProtected() const;
    // An attribute of the protection element that is true ("sheet", "objects", "scenarios").
    bool protectionFlag(const char *attribute) const;
    // Whether a protected sheet allows an action (its attribute, "formatCells", ... is "0"); an
    // unprotected one allows all.
    bool protectionAllows(const char *action) const;
    PasswordHash protectionHash() const;
    // Protects the sheet with a new protection element; the sheet has none.
    void protect(const PasswordHash &hash, const SheetProtectionOptions &options);
    // Removes the protection element and returns it as text; restoreProtection puts such a
    // text back exactly (options and hash included).
    std::string takeProtection();
    void restoreProtection(std::string_view xml);

    std::string dimension() const; // the dimension element's ref, or empty
    std::string codeName() const;  // sheetPr's codeName, or empty

    // The selection of the first sheet view: the first selection element with an active cell,
    // its active cell and the valid areas of its sqref; an invalid active cell when none has one.
    struct SavedSelection
    {
        CellRef activeCell;
        std::vector<CellRange> areas;
    };
    SavedSelection savedSelection() const;

    // A cell hyperlink keeps in its display attribute the text its anchor cell (the first cell
    // of its ref) showed. hasHyperlinkDisplay tells whether a link anchored at ref keeps one;
    // a sheet without links answers without a search, so a walk over every cell pays nothing.
    // followHyperlinkDisplay gives newText to each such link whose display is oldText and
    // leaves the others alone; true when it changed one.
    bool hasHyperlinkDisplay(CellRef ref) const;
    bool followHyperlinkDisplay(CellRef ref, std::string_view oldText, std::string_view newText);

    // What writes did, for the workbook's save: values or formulas changed (cached results of
    // other formulas may be stale); a formula was removed or replaced (the calculation chain
    // may name a cell that no longer has one).
    bool cellsChanged() const { return m_cellsChanged; }
    bool formulasChanged() const { return m_formulasChanged; }

private:
    bool replaceSharedInPlace(CellRef ref, SharedStrings *sst, std::string_view utf8);
    struct RowEntry
    {
        int row;
        pugi::xml_node node; // the row element, or the placeholder of a row kept as text
    };
    struct ArrayEntry
    {
        CellRange range;
        CellRef master; // the cell whose f holds the formula
    };
    // A row kept as text, parsed for reading.
    struct ScratchRow
    {
        pugi::xml_document document;
        pugi::xml_node placeholder;
        std::uint64_t charged = 0; // what m_scratchMemory holds for it
    };
    // Parses rows kept as text (bytes) into a document of their own, charged to the workbook's
    // account before it is built: false when it does not fit (the account is then exhausted).
    bool parseScratch(pugi::xml_document &document, std::string_view bytes, std::uint64_t *charged) const;
    enum Scratch { ForCells, ForMasters, Scratches };

    void indexRows() const;
    // The cell's summary while the summaries are current (no write since they were read), so
    // that a run of changes need not parse rows again; null otherwise or when there is none.
    const CellSummary *currentSummary(CellRef ref) const;
    const RowEntry *rowEntry(int row) const;
    pugi::xml_node rowNode(int row, Scratch scratch = ForCells) const;
    pugi::xml_node readRow(pugi::xml_node node, Scratch scratch) const;
    pugi::xml_node writeRow(RowEntry &entry);
    // A cell that exists, in the DOM, to be changed; null when there is none.
    pugi::xml_node cellForEdit(CellRef ref);
    void resetCursor() const;
    pugi::xml_node findCell(pugi::xml_node row, int column) const;
    pugi::xml_node cellForWrite(CellRef ref);
    // The row element in the DOM; made (in order) with Create when there is none.
    enum class RowCreation { Find, Create };
    pugi::xml_node rowForWrite(int row, RowCreation creation);
    pugi::xml_node sheetFormat() const;
    // The first col element covering column, or null.
    pugi::xml_node columnElement(int column) const;
    // A col element for column alone: its span split around it, or a new one.
    pugi::xml_node columnAlone(int column);
    const char *defaultColumnWidth() const;
    Result prepareWrite(CellRef ref, pugi::xml_node &cell);
    Result checkFormulaLength(std::string_view formula) const;
    // Removes the cell's value (v, is, the type and value metadata), its shared-string use
    // released.
    void dropValue(pugi::xml_node cell);
    const ArrayEntry *arrayEntry(CellRef ref) const;
    // Marks the summaries of the cells that the multi-cell arrays cover (see cellSummaries).
    void summariseArrayCells(const std::vector<CellRange> &arrays) const;
    void setType(pugi::xml_node cell, const char *type);
    pugi::xml_node addChild(pugi::xml_node cell, std::string_view local);
    void indexFormulas() const;
    void unshare(const std::string &si);
    void extendDimension(CellRef ref);
    std::string masterText(pugi::xml_node f, CellRef ref) const;
    // The hyperlink elements by anchor cell, in row-major order.
    struct LinkAnchor
    {
        CellRef ref;
        pugi::xml_node link;
    };
    const std::vector<LinkAnchor> &linkAnchors() const;

    XmlPart &m_part;
    XmlNames m_n;
    SharedStringsProvider m_strings;
    pugi::xml_node m_sheetData;

    mutable bool m_rowsIndexed = false;
    mutable std::vector<RowEntry> m_rows; // by row number
    // The last cell findCell passed: a block is read row by row, left to right, so the next
    // lookup in that row resumes here instead of walking the row from its first cell. Cells
    // are never removed from a row (a cleared cell keeps its element), and inserting one
    // resets the cursor.
    mutable pugi::xml_node m_cursorRow, m_cursorCell;
    mutable int m_cursorColumn = 0;
    mutable bool m_formulasIndexed = false;
    mutable std::unordered_map<std::string, CellRef> m_sharedMasters; // si -> master
    mutable ScratchRow m_scratch[Scratches];
    mutable std::vector<ArrayEntry> m_arrays;
    // Read once: nothing adds or removes cell hyperlinks while a workbook is open.
    mutable bool m_linksIndexed = false;
    mutable std::vector<LinkAnchor> m_linkAnchors;
    // Dropped by every write to a cell (values, formulas, styles, new cells).
    mutable bool m_summariesRead = false;
    mutable std::vector<CellSummary> m_summaries;
    mutable bool m_summariesSorted = false; // in row-major order, as a sound sheet's cells are
    mutable bool m_summariesCountShared = false; // no cell of type "s" has a formula
    mutable std::uint64_t m_summariesPrevious = 0, m_summariesCurrent = 0;
    // Cells written since the summaries were read, and those of the last reading's change.
    mutable std::vector<CellRef> m_written, m_writtenBefore;
    mutable bool m_everything = false, m_everythingBefore = false;

    bool m_cellsChanged = false;
    bool m_formulasChanged = false;
    // What the account holds for the row index and the cell summaries.
    void chargeIndexes() const;
    mutable MemoryHold m_indexMemory;
    // What it holds for the rows parsed for reading (scratch rows, the batch of a walk).
    mutable MemoryHold m_scratchMemory;
    mutable std::uint64_t m_scratchCharged = 0;
};

} // namespace ooxml
