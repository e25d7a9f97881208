#pragma once
// The check every formula gets before the object model stores it from text it was given (a
// cell's entry or replacement, a defined name's new value): a formula the application would
// refuse is never stored. The error names where the formula was to go and the formula itself,
// so that the error row of a run says which cell or name a replacement would have broken.

#include "sheetserver/ooxml/CellRef.h"

#include <QString>

#include <string_view>

namespace sheet {

class WorkbookSession;

// Raises the application's formula error when formula (as stored, without "=") is not one the
// application takes. place names where it was to go: a cell ("'My Sheet'!C2") or a defined
// name ("Rate").
void requireValidFormula(std::string_view formula, const QString &place);

// A cell as a reference names it: its sheet (quoted where needed), "!", the cell.
QString cellPlace(WorkbookSession &book, int sheetPosition, ooxml::CellRef ref);

} // namespace sheet
