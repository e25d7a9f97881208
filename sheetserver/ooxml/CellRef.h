#pragma once
// A1 references: "B7" is row 7, column 2 (both from 1). Rows go to 1048576, columns to 16384
// (XFD); anything beyond is not a reference.

#include <string>
#include <string_view>

namespace ooxml {

struct CellRef
{
    static constexpr int MaxRow = 1048576;
    static constexpr int MaxColumn = 16384;

    int row = 0;
    int column = 0;

    bool isValid() const { return row >= 1 && row <= MaxRow && column >= 1 && column <= MaxColumn; }
    bool operator==(const CellRef &) const = default;
    bool operator<(const CellRef &o) const { return row != o.row ? row < o.row : column < o.column; }

    // Parses "B7" (and "$B$7" when dollars are allowed); an invalid ref on any other text.
    static CellRef parse(std::string_view text, bool allowDollars = false);
    std::string toString() const;
};

struct CellRange
{
    CellRef first;
    CellRef last;

    bool contains(CellRef r) const
    {
        return r.row >= first.row && r.row <= last.row && r.column >= first.column && r.column <= last.column;
    }
    bool isSingleCell() const { return first == last; }
    // "A1:C3" or "B2" (a single cell).
    static CellRange parse(std::string_view text);
    std::string toString() const;
};

// Column letters <-> numbers ("A" = 1, "XFD" = 16384); 0 for text that is no column.
int columnNumber(std::string_view letters);
std::string columnLetters(int column);

} // namespace ooxml
