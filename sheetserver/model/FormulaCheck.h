#pragma once
// The check every formula gets before the object model stores it from text it was given (a
// cell's entry or replacement, a defined name's new value): a formula the application would
// refuse is never stored. The error names where the formula was to go and the formula itself,
// so that the error row of a run says which cell or name a replacement would have broken.

#include "sheetserver/model/TableHeaders.h"
#include "sheetserver/ooxml/CellRef.h"
#include "sheetserver/ooxml/FormulaGrammar.h"

#include <QString>

#include <string_view>

namespace sheet {

class WorkbookSession;

// Raises the application's formula error when formula (as stored, without "=") is not one the
// application takes. place names where it was to go: a cell ("'My Sheet'!C2") or a defined
// name ("Rate"); hasColumn says which columns the workbook's tables have.
void requireValidFormula(std::string_view formula, const QString &place, const ooxml::TableColumnCheck &hasColumn);

// The same for a formula that is to go into a cell, with the tables around it; renames: what
// headers become through the change under way.
void requireValidCellFormula(WorkbookSession &book, int sheetPosition, ooxml::CellRef ref, std::string_view formula,
                             const HeaderRenames &renames = {});

// A cell as a reference names it: its sheet (quoted where needed), "!", the cell.
QString cellPlace(WorkbookSession &book, int sheetPosition, ooxml::CellRef ref);

} // namespace sheet
