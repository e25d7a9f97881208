#pragma once
// Find and Replace over the cells of one worksheet, as the application does them.
//
// The cells searched are the range's areas; a range of one cell stands for the whole sheet.
// Only cells the sheet has are looked at (an empty cell never matches a What that is not
// empty). A values search looks at the text each cell shows in its number format and passes
// over cells in hidden rows and columns; a formulas search looks at "=formula" and at
// constants as they were entered. Cells are visited by rows or by columns; the search starts
// after the After cell and wraps around to it.
//
// Replace works on what the cells hold (formulas and constants), re-enters every text it
// changed as if typed (rich text becomes plain, the cell keeps its format), and passes over the
// locked cells of a protected sheet.

#include "sheetserver/ooxml/CellRef.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ooxml {
class Worksheet;
}

namespace sheet {

class WorkbookSession;
struct FindCriteria;

// A fill given to changed cells (the application's ReplaceFormat.Interior) or to a range.
struct CellFill
{
    enum class Kind { None, Solid, NoFill };
    Kind kind = Kind::None;
    std::uint32_t rgb = 0; // Solid: 0xRRGGBB

    // From an automation colour value (0x00BBGGRR), and back.
    static CellFill solid(std::int32_t color);
    std::int32_t color() const;
};

using Areas = std::vector<ooxml::CellRange>;

// The cells a Find or Replace over `areas` looks at.
Areas searchAreas(const Areas &areas);

// The next (or, with SearchDirection previous, the previous) matching cell after `after`,
// wrapping around; none when no cell matches.
std::optional<ooxml::CellRef> findCell(WorkbookSession &book, int sheet, const Areas &areas, const FindCriteria &criteria,
                                       ooxml::CellRef after);

// Replaces in every cell of the areas; gives changed cells `fill`. Returns the cells changed;
// the workbook is marked changed when there are any.
int replaceCells(WorkbookSession &book, int sheet, const Areas &areas, const FindCriteria &criteria, const CellFill &fill);

// Gives one cell a fill, keeping the rest of its format.
void applyFill(WorkbookSession &book, ooxml::Worksheet &sheet, ooxml::CellRef ref, const CellFill &fill);
// The same for each cell of a range.
void applyFill(WorkbookSession &book, ooxml::Worksheet &sheet, const ooxml::CellRange &cells, const CellFill &fill);

// True when the cell may not be changed: the sheet is protected and the cell's format locked.
bool isLockedCell(WorkbookSession &book, const ooxml::Worksheet &sheet, ooxml::CellRef ref);

} // namespace sheet
