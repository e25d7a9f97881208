#pragma once
// A table's column names are the texts of its header cells. Entering a header renames the
// column, as the application does, and every structured reference that names the column
// follows it: cell formulas anywhere in the workbook, defined names, the tables' calculated
// column and totals formulas, and, inside the table, references without a table name
// ([@Qty]).
//
// The header becomes text: a number shows as its text, an empty header is "Column" and the
// column's position ("Column3"), and a name another column of the table already has (in any
// letter case) gets the first number from 2 that makes it unique ("Name" -> "Name2"); the
// header cell then shows that name. A header that holds a formula keeps it and leaves the
// column's name alone, since the server does not compute the result the name would take.

#include "sheetserver/ooxml/CellRef.h"
#include "sheetserver/ooxml/FormulaGrammar.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sheet {

class WorkbookSession;

// Call after cells of the worksheet at sheetPosition were written (written: their positions).
void followTableHeaders(WorkbookSession &book, int sheetPosition, const std::vector<ooxml::CellRef> &written);

// What a header's text becomes through the change under way (a Replace's), nullopt when it
// stays as it is.
using HeaderRenames = std::function<std::optional<std::string>(std::string_view header)>;

// The columns the workbook's tables have, for the check of a formula that is to go into the
// cell ref of the worksheet at sheetPosition (-1: no cell, as for a defined name): a reference
// without a table's name ([@Qty]) means the table around that cell. A column counts under its
// name and under the name renames gives it, since the header's entry renames the column
// after the formula is stored and references to either name end up whole. Tables read when
// the check first asks.
ooxml::TableColumnCheck tableColumnCheck(WorkbookSession &book, int sheetPosition, ooxml::CellRef ref,
                                         const HeaderRenames &renames = {});

} // namespace sheet
