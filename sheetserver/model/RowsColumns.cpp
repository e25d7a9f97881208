/*
 * Copies a sheet's hidden rows and hidden column spans once, so that later lookups never read the
 * worksheet again. Rows are found by binary search, and columns by a scan of the spans.
 */
#include "sheetserver/model/RowsColumns.h"

#include "sheetserver/ooxml/Worksheet.h"

#include <algorithm>

namespace sheet {

HiddenRowsColumns::HiddenRowsColumns(const ooxml::Worksheet &sheet)
{
    ooxml::Worksheet::HiddenLines lines = sheet.hiddenLines();
    m_rowsByDefault = lines.rowsByDefault;
    m_rows = std::move(lines.rows);
    m_columns = std::move(lines.columns);
}

bool HiddenRowsColumns::isRowHidden(int row) const
{
    // Relies on m_rows being sorted by row number; a row with no entry takes the sheet's default.
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), std::pair<int, bool>(row, false));
    if (it != m_rows.end() && it->first == row)
        return it->second;
    return m_rowsByDefault;
}

bool HiddenRowsColumns::isColumnHidden(int column) const
{
    for (const auto &[min, max] : m_columns)
        if (column >= min && column <= max)
            return true;
    return false;
}

} // namespace sheet
