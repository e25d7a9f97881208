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

#include <vector>

namespace sheet {

class WorkbookSession;

// Call after cells of the worksheet at sheetPosition were written (written: their positions).
void followTableHeaders(WorkbookSession &book, int sheetPosition, const std::vector<ooxml::CellRef> &written);

} // namespace sheet
