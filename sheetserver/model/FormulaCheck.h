#pragma once
// The check every formula gets before the object model stores it from text it was given (a
// cell's entry or replacement, a defined name's new value): a formula the application would
// refuse is never stored. The error names where the formula was to go and the formula itself,
// so that the error row of a run says which cell or name a replacement would have broken.
//
// A changed formula is refused only for a problem the change brings in. A workbook may hold a
// formula the application would not take as typed (another program's call with an argument
// more, a column since renamed); a change elsewhere in its text leaves that problem as it was,
// and refusing would leave the workbook unchangeable. Problems are compared by what they are
// and what they concern (FormulaSyntax::broughtInSince), not by where they stand, which the
// change moves.

#include "sheetserver/model/TableHeaders.h"
#include "sheetserver/ooxml/CellRef.h"
#include "sheetserver/ooxml/FormulaGrammar.h"

#include <QString>

#include <string_view>

namespace sheet {

class WorkbookSession;

// Raises the application's formula error when formula (as stored, without "=") is not one the
// application takes. place names where it was to go: a cell ("'My Sheet'!C2") or a defined
// name ("Rate"); hasColumn says which columns the workbook's tables have; original: the
// formula that formula changes, empty for a new one.
void requireValidFormula(std::string_view formula, const QString &place, const ooxml::TableColumnCheck &hasColumn,
                         std::string_view original = {});

// The same for a formula that is to go into a cell, with the tables around it; renames: what
// headers become through the change under way.
void requireValidCellFormula(WorkbookSession &book, int sheetPosition, ooxml::CellRef ref, std::string_view formula,
                             const HeaderRenames &renames = {}, std::string_view original = {});

// A cell as a reference names it: its sheet (quoted where needed), "!", the cell.
QString cellPlace(WorkbookSession &book, int sheetPosition, ooxml::CellRef ref);

} // namespace sheet
