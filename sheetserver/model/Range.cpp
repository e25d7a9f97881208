/*
 * Serves a worksheet range to scripting callers. The members are looked up by name in a member
 * table that dispatchMember builds once. Each Range holds its session, a sheet position, its first
 * area, the list of all its areas, and a unit that sets what Count and Item count. Reads go
 * through the session's sheet part. Writes check sheet protection, change cells, rows or columns,
 * then mark the session changed. Find, FindNext, FindPrevious and Replace turn their arguments
 * into criteria through the application host, and FindNext and FindPrevious reuse its last Find.
 */
#include "sheetserver/model/Range.h"

#include "sheetserver/model/CellEntry.h"
#include "sheetserver/model/CellFormats.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/FindCriteria.h"
#include "sheetserver/model/RowsColumns.h"
#include "sheetserver/model/TableHeaders.h"
#include "sheetserver/model/WorkbookSession.h"

#include "platform/Palette.h"

#include <algorithm>
#include <climits>

namespace sheet {

namespace {

// Value and Formula of more cells than this are refused rather than built (a whole sheet
// would be 17 billion cells).
constexpr std::int64_t MaxArrayCells = std::int64_t(1) << 22;

// Argument values tested below: the R1C1 reference style that Address checks for, and the
// SpecialCells Type that asks for the last cell.
constexpr int xlA1 = 1;
constexpr int xlR1C1 = -4150;
constexpr int xlCellTypeLastCell = 11;

// Raised when setValue meets a locked cell and when fill is refused by the sheet's protection.
const QString kProtectedCell = QStringLiteral(
    "The cell or chart you're trying to change is on a protected sheet. To make a change, unprotect the sheet. You "
    "might be requested to enter a password.");

// A range that runs from column 1 to the sheet's last column, so Hidden and setHidden act on its
// rows.
bool isWholeRows(const ooxml::CellRange &r)
{
    return r.first.column == 1 && r.last.column == ooxml::CellRef::MaxColumn;
}

// A range that runs from row 1 to the sheet's last row, so Hidden and setHidden act on its
// columns.
bool isWholeColumns(const ooxml::CellRange &r)
{
    return r.first.row == 1 && r.last.row == ooxml::CellRef::MaxRow;
}

// A session that no longer has an application host raises the disconnected error instead of
// returning null.
std::shared_ptr<WorkbookHost> applicationOf(const std::shared_ptr<WorkbookSession> &book)
{
    std::shared_ptr<WorkbookHost> app = book->application();
    if (!app)
        raiseDisconnected();
    return app;
}

// Range.Find and Range.Replace: a criterion left out takes what the last Find or Replace left.
constexpr auto kFind = ole::params(
    {"What", "After", "LookIn", "LookAt", "SearchOrder", "SearchDirection", "MatchCase", "MatchByte", "SearchFormat"});
// ReplaceFormat defaults to false, so a left-out argument gives replace an empty CellFill.
constexpr auto kReplace = ole::params({"What", "Replacement", "LookAt", "SearchOrder", "MatchCase", "MatchByte",
                                       "SearchFormat", {"ReplaceFormat", false}, "FormulaVersion"});

// Gives nullopt for a left-out argument, so the host's find criteria can keep their earlier value
// for it.
std::optional<bool> optionalBool(const ole::Arguments &a, ole::Arg arg)
{
    return a.has(arg) ? std::optional<bool>(a[arg].toBool()) : std::nullopt;
}

std::optional<int> optionalInt(const ole::Arguments &a, ole::Arg arg)
{
    return a.has(arg) ? std::optional<int>(a[arg].toInt()) : std::nullopt;
}

// The What of Find and Replace: a number or date is searched as the text it shows.
QString whatText(const ole::Variant &what, const QString &failure)
{
    // A left-out What, an object or an array raises the calling member's own failure message. Any
    // other value is searched as its string form.
    if (what.isMissing() || what.type() == ole::Variant::Type::Dispatch || what.type() == ole::Variant::Type::Array)
        raiseAppError(failure);
    return what.toString();
}

// Inclusive count: rows 2 through 4 give 3.
int rows(const ooxml::CellRange &r)
{
    return r.last.row - r.first.row + 1;
}

int columns(const ooxml::CellRange &r)
{
    return r.last.column - r.first.column + 1;
}

// "$" goes before the letters when the column is absolute and before the number when the row is.
// Row 3, column 2 with only rowAbsolute gives "B$3".
QString a1(ooxml::CellRef ref, bool rowAbsolute, bool columnAbsolute)
{
    QString text;
    if (columnAbsolute)
        text += QLatin1Char('$');
    text += QString::fromStdString(ooxml::columnLetters(ref.column));
    if (rowAbsolute)
        text += QLatin1Char('$');
    return text + QString::number(ref.row);
}

// The sheet part of an external reference, "[Book.xlsx]Sheet1": quoted when a name holds
// anything but letters, digits, "_" and ".", with quotes inside doubled.
QString externalPrefix(const QString &book, const QString &sheet)
{
    // Book "Book 1.xlsx" and sheet "Data" give "'[Book 1.xlsx]Data'" because of the space. Sheet
    // "Bob's" gives "'[Book.xlsx]Bob''s'".
    const QString joined = QLatin1Char('[') + book + QLatin1Char(']') + sheet;
    // Only the two names are checked. The brackets added around the book never force quotes on
    // their own.
    for (const QChar c : book + sheet) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('.'))
            return QLatin1Char('\'') + QString(joined).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    }
    return joined;
}

} // namespace

ooxml::CellRange parseRangeText(const QString &text)
{
    QString plain = text.trimmed();
    plain.remove(QLatin1Char('$'));
    // Dropping "$" and upper-casing lets "$b$2:c3" parse the same as "B2:C3".
    const QByteArray bytes = plain.toUpper().toLatin1();
    ooxml::CellRange range = ooxml::CellRange::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    // A text with any invalid corner gives a default-built range.
    if (!range.first.isValid() || !range.last.isValid())
        return {};
    // "C3:A1" names the same cells as "A1:C3".
    if (range.first.row > range.last.row)
        std::swap(range.first.row, range.last.row);
    // Rows and columns are swapped separately, so "B1:A3" becomes A1:B3.
    if (range.first.column > range.last.column)
        std::swap(range.first.column, range.last.column);
    return range;
}

// m_areas holds the one rectangle, so loops over areas and code that reads only m_cells see the
// same cells.
Range::Range(std::shared_ptr<WorkbookSession> session, int sheetPosition, ooxml::CellRange cells, Unit unit)
    : WorkbookChild(std::move(session)), m_sheet(sheetPosition), m_cells(cells), m_areas{cells}, m_unit(unit)
{
}

// areas must not be empty, since its front becomes m_cells. The unit is left at Cells.
Range::Range(std::shared_ptr<WorkbookSession> session, int sheetPosition, Areas areas)
    : WorkbookChild(std::move(session)), m_sheet(sheetPosition), m_cells(areas.front()), m_areas(std::move(areas))
{
}

std::int64_t Range::cellCount() const
{
    std::int64_t count = 0;
    // Uses 64-bit products so a whole-sheet area cannot overflow int. Overlapping areas count
    // their shared cells once for each area.
    for (const ooxml::CellRange &area : m_areas)
        count += std::int64_t(rows(area)) * columns(area);
    return count;
}

QString Range::address(bool rowAbsolute, bool columnAbsolute) const
{
    QString text;
    // Areas A1 and B2:C3 give "$A$1,$B$2:$C$3". A single-cell area is written as one reference,
    // without ":".
    for (const ooxml::CellRange &area : m_areas) {
        if (!text.isEmpty())
            text += QLatin1Char(',');
        text += a1(area.first, rowAbsolute, columnAbsolute);
        if (!area.isSingleCell())
            text += QLatin1Char(':') + a1(area.last, rowAbsolute, columnAbsolute);
    }
    return text;
}

Areas unionAreas(Areas areas)
{
    // True when both corners of a lie in b, so a lies wholly inside b.
    const auto inside = [](const ooxml::CellRange &a, const ooxml::CellRange &b) {
        return b.contains(a.first) && b.contains(a.last);
    };
    // Two rectangles that share their columns and touch or overlap in rows (or the other way
    // round) are one rectangle.
    const auto joined = [](const ooxml::CellRange &a, const ooxml::CellRange &b, ooxml::CellRange *out) {
        // Rows 1-2 and 3-5 in the same columns pass (1 <= 6 and 3 <= 3) and become rows 1-5. Rows
        // 1-2 and 4-5 fail on 4 <= 3 and stay apart.
        if (a.first.column == b.first.column && a.last.column == b.last.column && a.first.row <= b.last.row + 1
            && b.first.row <= a.last.row + 1) {
            *out = {{std::min(a.first.row, b.first.row), a.first.column}, {std::max(a.last.row, b.last.row), a.last.column}};
            return true;
        }
        if (a.first.row == b.first.row && a.last.row == b.last.row && a.first.column <= b.last.column + 1
            && b.first.column <= a.last.column + 1) {
            *out = {{a.first.row, std::min(a.first.column, b.first.column)}, {a.last.row, std::max(a.last.column, b.last.column)}};
            return true;
        }
        return false;
    };
    // Every erase shifts the indices, so the scan restarts after each change. It ends on the first
    // full pass that changes nothing.
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < areas.size() && !again; ++i) {
            for (std::size_t j = 0; j < areas.size() && !again; ++j) {
                if (i == j)
                    continue;
                ooxml::CellRange merged;
                // Two equal areas each lie inside the other, so one copy is dropped and the other
                // stays.
                if (inside(areas[j], areas[i])) {
                    areas.erase(areas.begin() + std::ptrdiff_t(j));
                    again = true;
                } else if (joined(areas[i], areas[j], &merged)) {
                    // The merged rectangle replaces i and j is erased. The next pass may merge it
                    // again with a third area.
                    areas[i] = merged;
                    areas.erase(areas.begin() + std::ptrdiff_t(j));
                    again = true;
                }
            }
        }
    }
    return areas;
}

ole::DispatchPtr Range::item(const ole::Variant &row, const ole::Variant &column)
{
    ooxml::CellRef ref;
    if (column.isMissing()) {
        // One index counts the range's cells row by row.
        const std::int64_t n = row.toInt64() - 1;
        const int width = columns(m_cells);
        ref = {m_cells.first.row + int(n / width), m_cells.first.column + int(n % width)};
        // Index 0 gives n = -1, and -1 / 3 truncates to 0 with remainder -1. For B2 that is the
        // valid A2, so negative n is reset to an invalid ref explicitly.
        if (n < 0)
            ref = {};
    } else {
        int c = 0;
        if (column.type() == ole::Variant::Type::String) {
            const QByteArray letters = column.toString().toUpper().toLatin1();
            // Letters such as "c" give column 3. Text that is no column gives 0, which raises.
            c = ooxml::columnNumber(std::string_view(letters.constData(), std::size_t(letters.size())));
            if (c == 0)
                raiseAppError(QStringLiteral("Application-defined or object-defined error"));
        } else {
            c = column.toInt();
        }
        // Both indices are offsets from the first area's top left, so they can reach outside it.
        // For a range at B2, Item(0, 0) is A1.
        ref = {m_cells.first.row + row.toInt() - 1, m_cells.first.column + c - 1};
    }
    if (!ref.isValid())
        raiseAppError(QStringLiteral("Application-defined or object-defined error"));
    // The result is a one-cell range with the default Cells unit.
    return std::make_shared<Range>(m_session, m_sheet, ooxml::CellRange{ref, ref});
}

ole::Variant Range::value(bool formulas)
{
    const ooxml::Worksheet &sheet = m_session->sheetPart(m_sheet);
    const auto one = [&](ooxml::CellRef ref) {
        return formulas ? ole::Variant(cellFormula(sheet, ref)) : cellValue(sheet, ref);
    };
    // A single cell gives a scalar and never an array.
    if (m_cells.isSingleCell())
        return one(m_cells.first);
    // The limit is checked before reserve, so an oversized range raises without allocating.
    if (cellCount() > MaxArrayCells)
        raiseAppError(QStringLiteral("Not enough memory."));
    ole::VariantList elements;
    elements.reserve(qsizetype(cellCount()));
    // Elements are appended row-major over the first area only, which is the order array2D takes
    // for its rows and columns.
    for (int r = m_cells.first.row; r <= m_cells.last.row; ++r)
        for (int c = m_cells.first.column; c <= m_cells.last.column; ++c)
            elements.append(one({r, c}));
    return ole::Variant::array2D(rows(m_cells), columns(m_cells), elements);
}

void Range::setValue(const ole::Variant &value)
{
    ooxml::Worksheet &sheet = m_session->sheetPart(m_sheet);
    // The size check runs before any cell is written, so an oversized range changes nothing.
    if (cellCount() > MaxArrayCells)
        raiseAppError(QStringLiteral("Not enough memory."));
    // The workbook counts as changed as soon as one cell is, even when a later one fails.
    // Tables whose headers were entered rename their columns, also when a later cell fails.
    std::vector<ooxml::CellRef> written;
    const auto enter = [&](ooxml::CellRef ref, const ole::Variant &v) {
        // The lock is checked per cell, so cells before a locked one stay written when it raises.
        if (isLockedCell(*m_session, sheet, ref))
            raiseAppError(kProtectedCell);
        enterValue(*m_session, m_sheet, ref, v);
        written.push_back(ref);
        m_session->markChanged();
    };
    // The catch runs the same header step as the normal path, then rethrows the original error
    // unchanged.
    try {
        enterValues(value, enter);
    } catch (...) {
        followTableHeaders(*m_session, m_sheet, written);
        throw;
    }
    followTableHeaders(*m_session, m_sheet, written);
}

void Range::enterValues(const ole::Variant &value, const std::function<void(ooxml::CellRef, const ole::Variant &)> &enter)
{
    // A non-array value goes to every cell of every area.
    if (value.type() != ole::Variant::Type::Array) {
        for (const ooxml::CellRange &area : m_areas)
            for (int r = area.first.row; r <= area.last.row; ++r)
                for (int c = area.first.column; c <= area.last.column; ++c)
                    enter({r, c}, value);
        return;
    }
    // An array fills the range from its top left; cells beyond the array are left alone.
    const ole::VariantArray &array = value.arrayValue();
    // A one-dimensional array counts as a single row. bounds.value(0) avoids indexing an empty
    // bounds list.
    const bool twoD = array.bounds.size() == 2;
    const std::int64_t arrayRows = twoD ? array.bounds[0].count : 1;
    const std::int64_t arrayColumns = twoD ? array.bounds[1].count : array.bounds.value(0).count;
    // Only the first area is filled. A 2x3 array into A1:B2 writes 2x2 cells. The stride is the
    // array's width, so A2 takes element 1*3+0 = 3.
    for (int r = 0; r < rows(m_cells) && r < arrayRows; ++r)
        for (int c = 0; c < columns(m_cells) && c < arrayColumns; ++c)
            enter({m_cells.first.row + r, m_cells.first.column + c}, array.elements.at(qsizetype(r * arrayColumns + c)));
}

ole::DispatchPtr Range::line(Unit unit, const ole::Variant &index)
{
    const int k = index.toInt();
    ooxml::CellRange cells = m_cells;
    if (unit == Unit::Rows) {
        // Row k of the first area, across all its columns: Rows of B2:D5 with index 2 gives B3:D3.
        // Indices past the range are allowed while the cells stay valid.
        cells.first.row = cells.last.row = m_cells.first.row + k - 1;
    } else {
        cells.first.column = cells.last.column = m_cells.first.column + k - 1;
    }
    // Validity is tested after the move, so k below 1 and moves past the sheet edge both raise.
    if (k < 1 || !cells.first.isValid() || !cells.last.isValid())
        raiseAppError(QStringLiteral("Application-defined or object-defined error"));
    // The result keeps the unit, so its own Count and Item keep counting rows or columns.
    return std::make_shared<Range>(m_session, m_sheet, cells, unit);
}

ooxml::CellRef Range::afterCell(const ole::Variant &after, const char *member) const
{
    // A left-out or empty After starts from the first cell of the first area.
    if (after.isMissing() || after.isEmptyNullOrNothing())
        return m_cells.first;
    // Any value other than a Range object gives null here and raises below.
    const auto *range = after.type() == ole::Variant::Type::Dispatch ? dynamic_cast<const Range *>(after.toDispatch().get()) : nullptr;
    // After must be a cell of the range searched.
    if (!range || range->m_session != m_session || range->m_sheet != m_sheet)
        raiseAppError(QStringLiteral("Unable to get the %1 property of the Range class").arg(QLatin1String(member)));
    // Only the first cell of After counts. It must lie in one of the areas that searchAreas gives
    // for this range's areas.
    const ooxml::CellRef cell = range->m_cells.first;
    for (const ooxml::CellRange &area : searchAreas(m_areas))
        if (area.contains(cell))
            return cell;
    raiseAppError(QStringLiteral("Unable to get the %1 property of the Range class").arg(QLatin1String(member)));
}

ole::Variant Range::find(const ole::Arguments &a)
{
    const QString failure = QStringLiteral("Unable to get the Find property of the Range class");
    FindArguments args;
    args.what = whatText(a[kFind["What"]], failure);
    args.lookIn = optionalInt(a, kFind["LookIn"]);
    args.lookAt = optionalInt(a, kFind["LookAt"]);
    args.searchOrder = optionalInt(a, kFind["SearchOrder"]);
    args.searchDirection = optionalInt(a, kFind["SearchDirection"]);
    args.matchCase = optionalBool(a, kFind["MatchCase"]);
    args.matchByte = optionalBool(a, kFind["MatchByte"]);
    // After is checked before the host's find criteria are asked, so a bad After raises before
    // them.
    const ooxml::CellRef after = afterCell(a[kFind["After"]], "Find");
    FindCriteria criteria;
    QString error;
    // The host merges the given arguments with the criteria it holds and writes the result into
    // criteria, or an error message.
    if (!applicationOf(m_session)->findCriteria().find(args, &criteria, &error))
        raiseAppError(error);
    const std::optional<ooxml::CellRef> found = findCell(*m_session, m_sheet, m_areas, criteria, after);
    // No match returns Nothing rather than raising. A match becomes a fresh one-cell Range.
    if (!found)
        return ole::Variant::nothing();
    return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(m_session, m_sheet, ooxml::CellRange{*found, *found})));
}

ole::Variant Range::findNext(const ole::Variant &afterArgument, bool previous)
{
    // With no earlier Find, both FindNext and FindPrevious return Nothing.
    const std::optional<FindCriteria> &last = applicationOf(m_session)->findCriteria().lastFind();
    if (!last)
        return ole::Variant::nothing();
    // The criteria are copied, so flipping the direction for FindPrevious leaves the stored
    // criteria as they were.
    FindCriteria criteria = *last;
    // FindPrevious goes the other way from the last Find's direction.
    if (previous)
        criteria.searchDirection = criteria.searchDirection == FindCriteria::SearchDirection::Next
                                       ? FindCriteria::SearchDirection::Previous
                                       : FindCriteria::SearchDirection::Next;
    const ooxml::CellRef after = afterCell(afterArgument, previous ? "FindPrevious" : "FindNext");
    const std::optional<ooxml::CellRef> found = findCell(*m_session, m_sheet, m_areas, criteria, after);
    if (!found)
        return ole::Variant::nothing();
    return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(m_session, m_sheet, ooxml::CellRange{*found, *found})));
}

ole::Variant Range::replace(const ole::Arguments &a)
{
    const QString failure = QStringLiteral("Replace method of Range class failed");
    FindArguments args;
    args.what = whatText(a[kReplace["What"]], failure);
    // Replacement passes through whatText too, so leaving it out raises the Replace failure.
    args.replacement = whatText(a[kReplace["Replacement"]], failure);
    args.lookAt = optionalInt(a, kReplace["LookAt"]);
    args.searchOrder = optionalInt(a, kReplace["SearchOrder"]);
    args.matchCase = optionalBool(a, kReplace["MatchCase"]);
    args.matchByte = optionalBool(a, kReplace["MatchByte"]);
    const std::shared_ptr<WorkbookHost> app = applicationOf(m_session);
    FindCriteria criteria;
    QString error;
    // LookIn and SearchDirection are not read for Replace, so the host decides them.
    if (!app->findCriteria().replace(args, &criteria, &error))
        raiseAppError(error);
    const CellFill fill = a.value(kReplace["ReplaceFormat"]).toBool() ? app->replaceFormat() : CellFill();
    replaceCells(*m_session, m_sheet, m_areas, criteria, fill);
    // Returns True whenever no error was raised.
    return ole::Variant(true);
}

void Range::activate(bool select)
{
    const std::shared_ptr<WorkbookHost> app = applicationOf(m_session);
    // Only cells of the active sheet of the active workbook can be activated or selected.
    if (!app->isActive(*m_session) || m_session->activeSheet() != m_sheet)
        raiseAppError(select ? QStringLiteral("Select method of Range class failed")
                             : QStringLiteral("Activate method of Range class failed"));
    SheetSelection &selection = m_session->selection(m_sheet);
    // Activating one cell of the selection moves the active cell within it.
    if (!select && m_areas.size() == 1 && m_cells.isSingleCell()) {
        for (const ooxml::CellRange &area : selection.areas)
            if (area.contains(m_cells.first)) {
                selection.activeCell = m_cells.first;
                return;
            }
    }
    // All areas become the selection, with the active cell at the top left of the first area.
    selection.areas = m_areas;
    selection.activeCell = m_cells.first;
}

ole::Variant Range::hidden()
{
    const HiddenRowsColumns &sheet = m_session->hiddenRowsColumns(m_sheet);
    // A whole-sheet Cells range is both rows and columns, and rows are read first.
    const bool byRows = m_unit == Unit::Rows || (m_unit == Unit::Cells && isWholeRows(m_cells));
    const bool byColumns = m_unit == Unit::Columns || (m_unit == Unit::Cells && isWholeColumns(m_cells));
    if (!byRows && !byColumns)
        raiseAppError(QStringLiteral("Unable to get the Hidden property of the Range class"));
    // Several rows or columns read True or False when they agree, Null otherwise.
    int hiddenCount = 0, total = 0;
    if (byRows) {
        // Stops once more than 1 << 20 rows have been counted, so whole columns are not read row
        // by row to the end. Three rows with one hidden give hiddenCount 1 and total 3, so Null.
        for (int row = m_cells.first.row; row <= m_cells.last.row && total <= 1 << 20; ++row, ++total)
            hiddenCount += sheet.isRowHidden(row) ? 1 : 0;
    } else {
        for (int column = m_cells.first.column; column <= m_cells.last.column; ++column, ++total)
            hiddenCount += sheet.isColumnHidden(column) ? 1 : 0;
    }
    // All rows or columns visible gives False, and all hidden gives True.
    if (hiddenCount == 0 || hiddenCount == total)
        return ole::Variant(hiddenCount != 0);
    return ole::Variant::null();
}

void Range::setHidden(bool hide)
{
    ooxml::Worksheet &sheet = m_session->sheetPart(m_sheet);
    const bool byRows = m_unit == Unit::Rows || (m_unit == Unit::Cells && isWholeRows(m_cells));
    const bool byColumns = m_unit == Unit::Columns || (m_unit == Unit::Cells && isWholeColumns(m_cells));
    const QString failure = QStringLiteral("Unable to set the Hidden property of the Range class");
    if (!byRows && !byColumns)
        raiseAppError(failure);
    // The protection key follows the unit: "formatRows" for rows, "formatColumns" for columns.
    if (!sheet.protectionAllows(byRows ? "formatRows" : "formatColumns"))
        raiseAppError(failure);
    // Read before the first change: the workbook reads it again after every change.
    const HiddenRowsColumns visibility = m_session->hiddenRowsColumns(m_sheet);
    bool changed = false;
    if (byRows) {
        for (int row = m_cells.first.row; row <= m_cells.last.row; ++row)
            if (visibility.isRowHidden(row) != hide) {
                sheet.setRowHidden(row, hide);
                changed = true;
            }
    } else {
        for (int column = m_cells.first.column; column <= m_cells.last.column; ++column)
            if (visibility.isColumnHidden(column) != hide) {
                sheet.setColumnHidden(column, hide);
                changed = true;
            }
    }
    // markChanged runs only when at least one row or column really changed.
    if (changed)
        m_session->markChanged();
}

void Range::fill(const CellFill &cellFill)
{
    ooxml::Worksheet &sheet = m_session->sheetPart(m_sheet);
    // The size check runs before the protection check, so an oversized range reports memory even
    // on a protected sheet.
    if (cellCount() > MaxArrayCells)
        raiseAppError(QStringLiteral("Not enough memory."));
    if (!sheet.protectionAllows("formatCells"))
        raiseAppError(kProtectedCell);
    // Every area is filled, and the workbook is marked changed even when the fill matched what the
    // cells already had.
    for (const ooxml::CellRange &area : m_areas)
        applyFill(*m_session, sheet, area, cellFill);
    m_session->markChanged();
}

namespace {

constexpr auto kValue = ole::params({"RangeValueDataType"});
// Address defaults to absolute rows and columns in A1 style without the book and sheet. RelativeTo
// is accepted.
constexpr auto kAddress =
    ole::params({{"RowAbsolute", true}, {"ColumnAbsolute", true}, {"ReferenceStyle", xlA1}, {"External", false}, "RelativeTo"});
// Item and Cells
constexpr auto kItem = ole::params({"RowIndex", "ColumnIndex"});
// FindNext and FindPrevious
constexpr auto kFindNext = ole::params({"After"});
constexpr auto kSpecialCells = ole::params({"Type", "Value"});

} // namespace

ole::Variant Range::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Range>;
    // A function-local static, so the table is built once on the first call and shared by every
    // Range.
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Value"), kValue, [](Range &r, const ole::Arguments &) { return r.value(false); })
            .put(QStringLiteral("Value"), kValue,
                 [](Range &r, const ole::Arguments &, const ole::Variant &v) { r.setValue(v); });
        // Formula reads formulas but writes through setValue, the same path as Value.
        t.get(QStringLiteral("Formula"), {}, [](Range &r, const ole::Arguments &) { return r.value(true); })
            .put(QStringLiteral("Formula"), {}, [](Range &r, const ole::Arguments &, const ole::Variant &v) { r.setValue(v); });
        t.get(QStringLiteral("Text"), {}, [](Range &r, const ole::Arguments &) {
            const ooxml::Worksheet &sheet = r.m_session->sheetPart(r.m_sheet);
            CellFormats &formats = r.m_session->cellFormats();
            const QString first = cellText(sheet, r.m_cells.first, formats);
            if (r.m_cells.isSingleCell())
                return ole::Variant(first);
            // An oversized range reads as Null instead of raising.
            if (r.cellCount() > MaxArrayCells)
                return ole::Variant::null();
            // Several cells show one text only when they all show the same.
            for (int row = r.m_cells.first.row; row <= r.m_cells.last.row; ++row)
                for (int c = r.m_cells.first.column; c <= r.m_cells.last.column; ++c)
                    if (cellText(sheet, {row, c}, formats) != first)
                        return ole::Variant::null();
            return ole::Variant(first);
        });
        t.get(QStringLiteral("Row"), {}, [](Range &r, const ole::Arguments &) { return ole::Variant(r.m_cells.first.row); });
        t.get(QStringLiteral("Column"), {}, [](Range &r, const ole::Arguments &) { return ole::Variant(r.m_cells.first.column); });
        // Rows and Columns count only the first area's rows or columns. Cells counts every area.
        t.get(QStringLiteral("Count"), {}, [](Range &r, const ole::Arguments &) {
            std::int64_t n = r.cellCount();
            if (r.m_unit == Unit::Rows)
                n = rows(r.m_cells);
            else if (r.m_unit == Unit::Columns)
                n = columns(r.m_cells);
            // Counts above INT_MAX come back as a 64-bit Variant, and smaller ones as int.
            return n > INT_MAX ? ole::Variant(n) : ole::Variant(int(n));
        });
        t.get(QStringLiteral("Address"), kAddress,
              [](Range &r, const ole::Arguments &a) {
                  QString text;
                  // R1C1 style ignores the absolute flags and writes only the first area, e.g.
                  // "R2C3:R4C5".
                  if (a.value(kAddress["ReferenceStyle"]).toInt() == xlR1C1) {
                      text = QStringLiteral("R%1C%2").arg(r.m_cells.first.row).arg(r.m_cells.first.column);
                      if (!r.m_cells.isSingleCell())
                          text += QStringLiteral(":R%1C%2").arg(r.m_cells.last.row).arg(r.m_cells.last.column);
                  } else {
                      text = r.address(a.value(kAddress["RowAbsolute"]).toBool(), a.value(kAddress["ColumnAbsolute"]).toBool());
                  }
                  // For example "[Book.xlsx]Sheet1!$A$1". The prefix is quoted as externalPrefix
                  // decides.
                  if (a.value(kAddress["External"]).toBool())
                      text = externalPrefix(r.m_session->name(), r.m_session->sheetName(r.m_sheet)) + QLatin1Char('!') + text;
                  return ole::Variant(text);
              });
        t.get(QStringLiteral("Item"), kItem,
              [](Range &r, const ole::Arguments &a) {
                  // A Rows or Columns range given one index returns a whole row or column. With
                  // two indices it returns a single cell.
                  if (r.m_unit != Unit::Cells && !a.has(kItem["ColumnIndex"]))
                      return ole::Variant(r.line(r.m_unit, a[kItem["RowIndex"]]));
                  return ole::Variant(r.item(a[kItem["RowIndex"]], a[kItem["ColumnIndex"]]));
              });
        t.get(QStringLiteral("Rows"), {}, [](Range &r, const ole::Arguments &) {
            // Rows and Columns wrap only the first area, with the matching unit.
            return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(r.m_session, r.m_sheet, r.m_cells, Unit::Rows)));
        });
        t.get(QStringLiteral("Columns"), {}, [](Range &r, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(r.m_session, r.m_sheet, r.m_cells, Unit::Columns)));
        });
        t.get(QStringLiteral("Hidden"), {}, [](Range &r, const ole::Arguments &) { return r.hidden(); })
            .put(QStringLiteral("Hidden"), {}, [](Range &r, const ole::Arguments &, const ole::Variant &v) { r.setHidden(v.toBool()); });
        t.method(QStringLiteral("Find"), kFind, [](Range &r, const ole::Arguments &a) { return r.find(a); });
        t.method(QStringLiteral("FindNext"), kFindNext,
                 [](Range &r, const ole::Arguments &a) { return r.findNext(a[kFindNext["After"]], false); });
        t.method(QStringLiteral("FindPrevious"), kFindNext,
                 [](Range &r, const ole::Arguments &a) { return r.findNext(a[kFindNext["After"]], true); });
        t.method(QStringLiteral("Replace"), kReplace, [](Range &r, const ole::Arguments &a) { return r.replace(a); });
        t.method(QStringLiteral("Activate"), {}, [](Range &r, const ole::Arguments &) {
            r.activate(false);
            return ole::Variant(true);
        });
        t.method(QStringLiteral("Select"), {}, [](Range &r, const ole::Arguments &) {
            r.activate(true);
            return ole::Variant(true);
        });
        t.method(QStringLiteral("SpecialCells"), kSpecialCells,
                 [](Range &r, const ole::Arguments &a) {
                     // The last-cell type is the only one served. Any other Type raises "No cells
                     // were found.".
                     if (a.value(kSpecialCells["Type"]).toInt() != xlCellTypeLastCell)
                         raiseAppError(QStringLiteral("No cells were found."));
                     // The last cell: the last row and the last column that hold a cell (one
                     // with a value, a formula or a format); A1 on an empty sheet.
                     const ooxml::CellRef last = r.m_session->sheetPart(r.m_sheet).lastCell();
                     return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(r.m_session, r.m_sheet, ooxml::CellRange{last, last})));
                 });
        // A hyperlink's highlight is its cell's fill.
        t.put(QStringLiteral("HighlightColor"), {}, [](Range &r, const ole::Arguments &, const ole::Variant &v) {
            // The value is taken as a colour and applied as a solid fill to every area.
            r.fill(CellFill::solid(v.toInt()));
        });
        t.put(QStringLiteral("HighlightColorIndex"), {}, [](Range &r, const ole::Arguments &, const ole::Variant &v) {
            const int index = v.toInt();
            // 0 and the palette's none index clear the fill. Other indices must be valid palette
            // entries or the put raises.
            if (index == 0 || index == palette::IndexNone)
                r.fill({CellFill::Kind::NoFill, 0});
            else if (palette::isValidIndex(index))
                r.fill(CellFill::solid(palette::color(index)));
            else
                raiseAppError(QStringLiteral("Unable to set the HighlightColorIndex property of the Range class"));
        });
        t.get(QStringLiteral("Cells"), kItem,
              [](Range &r, const ole::Arguments &a) {
                  // Cells with no index returns this same object. With indices it counts cells
                  // whatever the unit.
                  if (!a.has(kItem["RowIndex"]))
                      return ole::Variant(r.shared_from_this());
                  return ole::Variant(r.item(a[kItem["RowIndex"]], a[kItem["ColumnIndex"]]));
              });
        // Worksheet and Parent share one getter and return the session's object for this sheet.
        const auto worksheet = [](Range &r, const ole::Arguments &) {
            return ole::Variant(r.m_session->worksheetObject(r.m_sheet));
        };
        t.get(QStringLiteral("Worksheet"), {}, worksheet);
        t.get(QStringLiteral("Parent"), {}, worksheet);
        return t;
    }();
    // Members not in the table are left for invoke to handle.
    return table.invoke(*this, invocation);
}

} // namespace sheet
