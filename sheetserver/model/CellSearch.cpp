#include "sheetserver/model/CellSearch.h"

#include "sheetserver/model/CellEntry.h"
#include "sheetserver/model/CellFormats.h"
#include "sheetserver/model/DisplayText.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/FindCriteria.h"
#include "sheetserver/model/FormulaCheck.h"
#include "sheetserver/model/ReplaceEntry.h"
#include "sheetserver/model/RowsColumns.h"
#include "sheetserver/model/TableHeaders.h"
#include "sheetserver/model/WorkbookSession.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace sheet {

namespace {

// A cell's place in the search order: by rows, row then column; by columns, column then row.
std::int64_t orderKey(ooxml::CellRef ref, FindCriteria::SearchOrder order)
{
    return order == FindCriteria::SearchOrder::ByRows ? (std::int64_t(ref.row) << 16) | ref.column
                                                      : (std::int64_t(ref.column) << 24) | ref.row;
}

bool inAreas(const Areas &areas, ooxml::CellRef ref)
{
    for (const ooxml::CellRange &area : areas)
        if (area.contains(ref))
            return true;
    return false;
}

// Hidden rows and columns, each column asked once per search.
class HiddenCells
{
public:
    explicit HiddenCells(const HiddenRowsColumns &hidden) : m_hidden(hidden), m_columns(ooxml::CellRef::MaxColumn + 1, -1) {}

    bool contains(ooxml::CellRef ref)
    {
        if (ref.row != m_row) {
            m_row = ref.row;
            m_rowHidden = m_hidden.isRowHidden(ref.row);
        }
        if (m_rowHidden)
            return true;
        signed char &column = m_columns[std::size_t(ref.column)];
        if (column < 0)
            column = m_hidden.isColumnHidden(ref.column) ? 1 : 0;
        return column == 1;
    }

private:
    const HiddenRowsColumns &m_hidden;
    int m_row = 0;
    bool m_rowHidden = false;
    std::vector<signed char> m_columns;
};

// True when a number in this format shows no character but those of `out` (set to them):
// General, and codes whose letters are all literal text, exponents or inside brackets (a date
// or time code shows names of months and days, and is not such a format).
bool numberCharacters(const CellFormatInfo &format, QString *out)
{
    // What General and every digit placeholder can show, and what a code's own characters add.
    *out = QStringLiteral("0123456789.,-+Ee #");
    const QString code = format.formatCode.isEmpty() ? builtinFormatCode(format.numFmtId) : format.formatCode;
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            quoted = c != QLatin1Char('"');
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('[')) {
            ++bracket;
        } else if (c == QLatin1Char(']')) {
            bracket = std::max(0, bracket - 1);
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i; // the next character is literal, a space or a fill
        } else if (bracket == 0 && c.isLetter() && c != QLatin1Char('E') && c != QLatin1Char('e')) {
            if (code.mid(i, 7).compare(QLatin1String("General"), Qt::CaseInsensitive) != 0)
                return false;
            i += 6;
        }
    }
    *out += code;
    return true;
}

// The bytes of text inside an element (a cell's values, formula and inline string together).
std::uint64_t textBytes(pugi::xml_node element)
{
    std::uint64_t bytes = 0;
    for (pugi::xml_node n = element.first_child(); n;) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
            bytes += std::strlen(n.value());
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n != element && !n.next_sibling())
            n = n.parent();
        n = n == element ? pugi::xml_node() : n.next_sibling();
    }
    return bytes;
}

// A number constant whose value text is a plain number (not "INF" or "NAN"); in formulas, one
// without a formula (that shows "=formula").
bool isPlainNumber(const ooxml::Worksheet::CellSummary &cell, bool values)
{
    return cell.plainNumber && (values || !cell.formula);
}

// What one Find or Replace compares, cell by cell: each cell's text folded once per workbook
// (the workbook's shared entries, or the sheet's kept search texts), and numbers passed over
// without being formatted where the What needs a character their format cannot show.
class CellTexts
{
public:
    CellTexts(WorkbookSession &book, const ooxml::Worksheet &sheet, const WildcardMatcher &matcher, bool values)
        : m_session(book), m_sheet(sheet), m_matcher(matcher), m_values(values),
          m_texts(book.searchTexts(sheet, matcher.options()))
    {
    }

    // `index` is the cell's place in the sheet's cell summaries.
    bool matches(std::size_t index, const ooxml::Worksheet::CellSummary &cell)
    {
        if (isPlainShared(cell))
            return m_session.sharedTextMatches(cell.sharedString, m_matcher);
        if (cell.sharedString >= 0) {
            const ooxml::SharedStrings *strings = m_session.document().sharedStrings();
            if (!strings)
                return m_matcher.matches(text(cell));
            return m_texts.shownMatches(*strings, cell.sharedString, cell.style, m_matcher, [&] { return text(cell); });
        }
        if (const std::optional<std::u32string_view> folded = m_texts.folded(index, m_values))
            return m_matcher.matchesFolded(*folded);
        if (cannotShow(index, cell))
            return false;
        return m_matcher.matchesFolded(m_texts.keep(index, m_values, text(cell)));
    }

    // What the cell shows (values) or holds (formulas).
    QString text(const ooxml::Worksheet::CellSummary &cell)
    {
        if (isPlainShared(cell))
            return m_session.sharedText(cell.sharedString);
        if (cell.sharedString >= 0) {
            const CellFormatInfo &format = m_session.cellFormats().info(cell.style);
            return displayString(m_session.sharedText(cell.sharedString), format.numFmtId, format.formatCode);
        }
        chargeBuilding(cell.ref);
        return m_values ? cellText(m_sheet, cell.ref, m_session.cellFormats()) : cellFormula(m_sheet, cell.ref);
    }

private:
    // A shared string searched as it stands: in formulas, or in values without a format.
    bool isPlainShared(const ooxml::Worksheet::CellSummary &cell)
    {
        if (cell.sharedString < 0)
            return false;
        if (!m_values)
            return true;
        const CellFormatInfo &format = m_session.cellFormats().info(cell.style);
        return format.numFmtId == 0 && format.formatCode.isEmpty();
    }

    // A cell's text is copied out of the sheet, widened to UTF-16, formatted, folded to UTF-32
    // and, in a Replace, replaced: about twelve bytes for each of its own. Charged before it is
    // built, and held until the next cell's, so that one huge text refuses its workbook instead
    // of taking the server's memory.
    void chargeBuilding(ooxml::CellRef ref)
    {
        constexpr std::uint64_t BuildBytesPerTextByte = 12;
        if (!m_building.resize(textBytes(m_sheet.cellNode(ref)) * BuildBytesPerTextByte))
            m_session.checkMemory();
    }

    bool cannotShow(std::size_t index, const ooxml::Worksheet::CellSummary &cell)
    {
        // A number passed over has no text kept: what it is is kept instead.
        signed char &number = m_texts.isNumber(index, m_values);
        if (number < 0)
            number = isPlainNumber(cell, m_values) ? 1 : 0;
        if (!number)
            return false;
        // A constant in formulas is held in General's characters.
        const int style = m_values ? cell.style : -1;
        const auto known = m_numberSkips.find(style);
        if (known != m_numberSkips.end())
            return known->second;
        QString characters = QStringLiteral("0123456789.,-+Ee #");
        bool skip = false;
        if (style < 0 || numberCharacters(m_session.cellFormats().info(style), &characters)) {
            std::u32string folded;
            WildcardMatcher::fold(characters, m_matcher.options(), &folded);
            skip = m_matcher.needsCharacterOutside(folded);
        }
        m_numberSkips.emplace(style, skip);
        return skip;
    }

    WorkbookSession &m_session;
    const ooxml::Worksheet &m_sheet;
    const WildcardMatcher &m_matcher;
    const bool m_values;
    SearchTexts &m_texts;
    std::unordered_map<int, bool> m_numberSkips; // by style; -1 for constants in formulas
    ooxml::MemoryHold m_building{m_sheet.account()};
};

// Whether the areas hold every cell of range: in each of its rows, the spans of the areas that
// cross the row leave none of its columns out.
bool coversRange(const Areas &areas, const ooxml::CellRange &range)
{
    for (const ooxml::CellRange &area : areas)
        if (area.contains(range.first) && area.contains(range.last))
            return true;
    for (int row = range.first.row; row <= range.last.row; ++row) {
        int column = range.first.column; // the first column no area has covered yet
        for (bool grew = true; grew && column <= range.last.column;) {
            grew = false;
            for (const ooxml::CellRange &area : areas)
                if (area.contains({row, column})) {
                    column = area.last.column + 1;
                    grew = true;
                }
        }
        if (column <= range.last.column)
            return false;
    }
    return true;
}

// Where the change of a cell's text (to `text`) goes. A multi-cell array formula is one formula:
// a Replace over the whole array changes it once, in the cell that holds it (the others give an
// invalid ref), and one over part of it is refused, as the application refuses it. So is a
// change that would make a constant of it, as typing one over its cells is: only a formula
// fills them all.
ooxml::CellRef changedCell(WorkbookSession &book, int sheetPosition, const Areas &scope,
                           const ooxml::Worksheet::CellSummary &cell, const QString &text)
{
    if (!cell.formula)
        return cell.ref;
    const ooxml::Worksheet &sheet = book.sheetPart(sheetPosition);
    const ooxml::CellRange array = sheet.arrayRange(cell.ref);
    if (!array.first.isValid() || array.isSingleCell())
        return cell.ref;
    if (!coversRange(scope, array))
        raisePartOfArray(cellPlace(book, sheetPosition, cell.ref));
    if (sheet.arrayFormulaCell(cell.ref) != cell.ref)
        return ooxml::CellRef();
    // A locked array on a protected sheet is left alone, as every locked cell is.
    if (!entersFormula(book, sheetPosition, cell.ref, text, EntryMode::Replaced) && !isLockedCell(book, sheet, cell.ref))
        raisePartOfArray(cellPlace(book, sheetPosition, cell.ref));
    return cell.ref;
}

// The cells a changed cell's fill goes to: each cell of a changed array formula shows a new
// result. Only a formula can have stayed an array, so other texts need no look.
ooxml::CellRange changedArea(const ooxml::Worksheet &sheet, ooxml::CellRef ref, const QString &text, const CellFill &fill)
{
    if (fill.kind != CellFill::Kind::None && text.startsWith(QLatin1Char('=')))
        if (const ooxml::CellRange array = sheet.arrayRange(ref); array.first.isValid())
            return array;
    return {ref, ref};
}

// 0x00BBGGRR <-> 0xRRGGBB: the same exchange of the outer bytes either way.
std::uint32_t swapRedBlue(std::uint32_t c)
{
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

} // namespace

CellFill CellFill::solid(std::int32_t color)
{
    return {Kind::Solid, swapRedBlue(std::uint32_t(color))};
}

std::int32_t CellFill::color() const
{
    return std::int32_t(swapRedBlue(rgb));
}

Areas searchAreas(const Areas &areas)
{
    if (areas.size() == 1 && areas.front().isSingleCell())
        return {{{1, 1}, {ooxml::CellRef::MaxRow, ooxml::CellRef::MaxColumn}}};
    return areas;
}

std::optional<ooxml::CellRef> findCell(WorkbookSession &book, int sheetPosition, const Areas &areas,
                                       const FindCriteria &criteria, ooxml::CellRef after)
{
    const WildcardMatcher matcher = criteria.matcher();
    if (!matcher.isValid() || criteria.what.isEmpty())
        return std::nullopt;
    const ooxml::Worksheet &sheet = book.sheetPart(sheetPosition);
    const Areas scope = searchAreas(areas);
    const bool values = criteria.lookIn == FindCriteria::LookIn::Values;
    // Searching backwards is searching forwards in the reversed order.
    const bool backwards = criteria.searchDirection == FindCriteria::SearchDirection::Previous;
    const auto key = [&](ooxml::CellRef ref) {
        const std::int64_t k = orderKey(ref, criteria.searchOrder);
        return backwards ? -k : k;
    };
    const std::int64_t afterKey = key(after);
    constexpr std::int64_t None = std::numeric_limits<std::int64_t>::max();
    std::int64_t nextKey = None, firstKey = None;
    ooxml::CellRef next, first;
    HiddenCells hidden(book.hiddenRowsColumns(sheetPosition));
    const std::vector<ooxml::Worksheet::CellSummary> &cells = sheet.cellSummaries();
    CellTexts texts(book, sheet, matcher, values);

    for (std::size_t i = 0; i < cells.size(); ++i) {
        const ooxml::Worksheet::CellSummary &cell = cells[i];
        const ooxml::CellRef ref = cell.ref;
        if (!inAreas(scope, ref))
            continue;
        const std::int64_t k = key(ref);
        // A cell that could not win is not worth reading.
        if (k > afterKey ? k >= nextKey : k >= firstKey)
            continue;
        if (values && hidden.contains(ref))
            continue;
        if (!texts.matches(i, cell))
            continue;
        if (k > afterKey) {
            nextKey = k;
            next = ref;
        } else {
            firstKey = k;
            first = ref;
        }
    }
    if (nextKey != None)
        return next;
    if (firstKey != None)
        return first;
    return std::nullopt;
}

bool isLockedCell(WorkbookSession &book, const ooxml::Worksheet &sheet, ooxml::CellRef ref)
{
    return sheet.isProtected() && book.cellFormats().info(sheet.styleIndex(ref)).locked;
}

void applyFill(WorkbookSession &book, ooxml::Worksheet &sheet, const ooxml::CellRange &cells, const CellFill &fill)
{
    for (int r = cells.first.row; r <= cells.last.row; ++r)
        for (int c = cells.first.column; c <= cells.last.column; ++c)
            applyFill(book, sheet, ooxml::CellRef{r, c}, fill);
}

void applyFill(WorkbookSession &book, ooxml::Worksheet &sheet, ooxml::CellRef ref, const CellFill &fill)
{
    if (fill.kind == CellFill::Kind::None)
        return;
    ooxml::Styles *styles = book.document().styles();
    if (!styles)
        return;
    const int xf = sheet.styleIndex(ref);
    const int filled = fill.kind == CellFill::Kind::Solid ? styles->withSolidFill(xf, fill.rgb) : styles->withoutFill(xf);
    if (filled != xf)
        sheet.setStyleIndex(ref, filled);
}

int replaceCells(WorkbookSession &book, int sheetPosition, const Areas &areas, const FindCriteria &criteria, const CellFill &fill)
{
    const WildcardMatcher matcher = criteria.matcher();
    if (!matcher.isValid() || criteria.what.isEmpty())
        return 0;
    ooxml::Worksheet &sheet = book.sheetPart(sheetPosition);
    const Areas scope = searchAreas(areas);
    // Found first, changed after: entering a cell may rewrite its neighbours' formulas (a shared
    // formula is unshared), which must not happen under the walk. The new texts wait side by side
    // in one buffer: a replace over a million cells would otherwise hold a million small strings.
    struct Change
    {
        ooxml::CellRef ref;
        qsizetype offset;
        qsizetype length;
    };
    std::vector<Change> changes;
    QString changedTexts;
    QString replaced;
    // Cells that show one shared-string entry hold the same text and get the same new one: it
    // is made once, however many cells show the entry (none: the entry is left as it is).
    std::unordered_map<int, std::optional<Change>> sharedChanges;
    // Cells whose new text would be longer than a cell holds; the text itself is not kept.
    constexpr qsizetype TooLong = -1;
    // Counted with the workbook: long texts in many cells can make the buffer bigger than the
    // sheet. One that does not fit refuses the workbook before any cell changed.
    ooxml::MemoryHold held(sheet.account());
    const std::vector<ooxml::Worksheet::CellSummary> &cells = sheet.cellSummaries();
    CellTexts texts(book, sheet, matcher, false);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const ooxml::Worksheet::CellSummary &cell = cells[i];
        if (!inAreas(scope, cell.ref))
            continue;
        // Most cells do not match: their folded texts tell without building them anew.
        if (!texts.matches(i, cell))
            continue;
        const auto shared = cell.sharedString >= 0 ? sharedChanges.find(cell.sharedString) : sharedChanges.end();
        std::optional<Change> change;
        if (shared != sharedChanges.end()) {
            change = shared->second;
            // A cell showing a shared entry holds no formula, so its new text decides nothing here.
            if (change && !(change->ref = changedCell(book, sheetPosition, scope, cell, QString())).isValid())
                continue;
        } else if (matcher.replace(texts.text(cell), criteria.replacement, &replaced) > 0) {
            const ooxml::CellRef at = changedCell(book, sheetPosition, scope, cell, replaced);
            if (at.isValid()) {
                change = Change{at, changedTexts.size(), replaced.size()};
                if (tooLongForAnyCell(replaced))
                    change->offset = TooLong;
                else
                    changedTexts += replaced;
            }
        }
        if (cell.sharedString >= 0 && shared == sharedChanges.end())
            sharedChanges.emplace(cell.sharedString, change);
        if (!change)
            continue;
        changes.push_back(*change);
        if (!held.resize(changes.capacity() * sizeof(Change) + std::uint64_t(changedTexts.capacity()) * sizeof(QChar)))
            book.checkMemory();
    }
    const bool guarded = sheet.isProtected();
    const auto changedText = [&](const Change &change) {
        // Borrows the buffer's characters; changedTexts stays as it is until the writing ends.
        return QString::fromRawData(changedTexts.constData() + change.offset, change.length);
    };
    // A formula the application would refuse fails the whole Replace before any cell changed.
    // A table's header that this Replace changes, here or when it reaches the table's sheet,
    // renames its column: a formula may name the column so already.
    const HeaderRenames renames = [&](std::string_view header) -> std::optional<std::string> {
        QString renamed;
        if (matcher.replace(QString::fromUtf8(header.data(), qsizetype(header.size())), criteria.replacement, &renamed) > 0)
            return renamed.toStdString();
        return std::nullopt;
    };
    // The application refuses a text longer than a cell holds, and so does the whole Replace.
    for (const Change &change : changes)
        if (change.offset == TooLong && (!guarded || !isLockedCell(book, sheet, change.ref)))
            raiseAppError(QStringLiteral("The new text of %1 is longer than the %2 characters a cell can hold.")
                              .arg(cellPlace(book, sheetPosition, change.ref))
                              .arg(ooxml::Worksheet::MaxTextLength));
    for (const Change &change : changes)
        if (!guarded || !isLockedCell(book, sheet, change.ref))
            checkFormulaEntry(book, sheetPosition, change.ref, changedText(change), EntryMode::Replaced, renames);
    std::vector<ooxml::CellRef> written;
    for (const Change &change : changes) {
        if (guarded && isLockedCell(book, sheet, change.ref))
            continue;
        if (!enterText(book, sheetPosition, change.ref, changedText(change), EntryMode::Replaced, renames))
            continue;
        applyFill(book, sheet, changedArea(sheet, change.ref, changedText(change), fill), fill);
        written.push_back(change.ref);
    }
    if (!written.empty())
        book.markChanged();
    followTableHeaders(book, sheetPosition, written);
    return int(written.size());
}

} // namespace sheet
