#pragma once
// Hidden rows and columns as the application reports them. A row is hidden when its row
// element says so or has a height of 0, or, when the sheet hides rows by default (zeroHeight),
// when it has no row element; a column is hidden when its col element says so or has a width
// of 0. (Showing one again is the worksheet part's: ooxml::Worksheet::setRowHidden.)

#include <utility>
#include <vector>

namespace ooxml {
class Worksheet;
}

namespace sheet {

// What one sheet hides, read in one pass (for walks over many cells, rows or columns).
class HiddenRowsColumns
{
public:
    explicit HiddenRowsColumns(const ooxml::Worksheet &sheet);

    bool isRowHidden(int row) const;
    bool isColumnHidden(int column) const;

private:
    bool m_rowsByDefault = false;                 // zeroHeight
    std::vector<std::pair<int, bool>> m_rows;     // row number -> hidden, ascending
    std::vector<std::pair<int, int>> m_columns;   // hidden spans [min, max]
};

} // namespace sheet
