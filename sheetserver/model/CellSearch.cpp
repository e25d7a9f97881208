#include "sheetserver/model/CellSearch.h"

#include "sheetserver/model/CellEntry.h"
#include "sheetserver/model/CellFormats.h"
#include "sheetserver/model/DisplayText.h"
#include "sheetserver/model/FindCriteria.h"
#include "sheetserver/model/RowsColumns.h"
#include "sheetserver/model/Workbook.h"

#include <cstdlib>
#include <cstring>
#include <limits>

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

// The text a search looks at in one cell: what it shows (values) or holds (formulas), and the
// index of the shared-string entry when that is the text as it stands, so that the workbook's
// cached text and folded characters of the entry serve.
struct SearchText
{
    QString text;
    int shared = -1;
};

SearchText searchText(Workbook &book, const ooxml::Worksheet &sheet, const ooxml::Worksheet::CellSummary &cell, bool values)
{
    if (cell.sharedString >= 0) {
        const QString &text = book.sharedText(cell.sharedString);
        if (!values)
            return {text, cell.sharedString};
        const CellFormatInfo &format = book.cellFormats().info(cell.style);
        if (format.numFmtId == 0 && format.formatCode.isEmpty())
            return {text, cell.sharedString};
        return {displayString(text, format.numFmtId, format.formatCode)};
    }
    return {values ? cellText(sheet, cell.node, book.cellFormats()) : cellFormula(sheet, cell.ref, cell.node)};
}

bool textMatches(Workbook &book, const WildcardMatcher &matcher, const SearchText &text)
{
    return text.shared >= 0 ? matcher.matchesFolded(book.foldedSharedText(text.shared, matcher.options()))
                            : matcher.matches(text.text);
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

std::optional<ooxml::CellRef> findCell(Workbook &book, int sheetPosition, const Areas &areas,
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

    for (const ooxml::Worksheet::CellSummary &cell : sheet.cellSummaries()) {
        const ooxml::CellRef ref = cell.ref;
        if (!inAreas(scope, ref))
            continue;
        const std::int64_t k = key(ref);
        // A cell that could not win is not worth reading.
        if (k > afterKey ? k >= nextKey : k >= firstKey)
            continue;
        if (values && hidden.contains(ref))
            continue;
        if (!textMatches(book, matcher, searchText(book, sheet, cell, values)))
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

bool isLockedCell(Workbook &book, const ooxml::Worksheet &sheet, ooxml::CellRef ref)
{
    return sheet.isProtected() && book.cellFormats().info(sheet.styleIndex(ref)).locked;
}

void applyFill(Workbook &book, ooxml::Worksheet &sheet, ooxml::CellRef ref, const CellFill &fill)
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

int replaceCells(Workbook &book, int sheetPosition, const Areas &areas, const FindCriteria &criteria, const CellFill &fill)
{
    const WildcardMatcher matcher = criteria.matcher();
    if (!matcher.isValid() || criteria.what.isEmpty())
        return 0;
    ooxml::Worksheet &sheet = book.sheetPart(sheetPosition);
    const Areas scope = searchAreas(areas);
    // Found first, changed after: entering a cell may rewrite its neighbours' formulas (a shared
    // formula is unshared), which must not happen under the walk.
    struct Change
    {
        ooxml::CellRef ref;
        QString text;
    };
    std::vector<Change> changes;
    for (const ooxml::Worksheet::CellSummary &cell : sheet.cellSummaries()) {
        if (!inAreas(scope, cell.ref))
            continue;
        const SearchText text = searchText(book, sheet, cell, false);
        // Most cells do not match: a shared entry's folded characters tell without folding anew.
        if (text.shared >= 0 && !textMatches(book, matcher, text))
            continue;
        QString replaced;
        if (matcher.replace(text.text, criteria.replacement, &replaced) > 0)
            changes.push_back({cell.ref, std::move(replaced)});
    }
    int changed = 0;
    const bool guarded = sheet.isProtected();
    for (const Change &change : changes) {
        if (guarded && isLockedCell(book, sheet, change.ref))
            continue;
        if (!enterText(sheet, book.cellFormats(), change.ref, change.text, EntryMode::Replaced))
            continue;
        applyFill(book, sheet, change.ref, fill);
        ++changed;
    }
    if (changed)
        book.markChanged();
    return changed;
}

} // namespace sheet
