#pragma once
// A cell's value as the object model reads and enters it.
//
// Reading: numbers are Double, text String, booleans Bool, errors Error (0x800A0000 + the
// application's error number, 2007 for "#DIV/0!"), an empty cell Empty. Formula shows the
// formula with its "=", or the constant as typed. Text is the displayed text in the cell's
// number format.
//
// Entering text (Value and Formula put, and Replace) works as typing does (entryFromTypedText):
// a leading "=" makes a formula (one the application's grammar refuses raises an error that
// names the cell and the formula, and nothing is stored), a leading apostrophe
// keeps the rest as text with the quote prefix, numbers and percentages become numbers, error
// literals errors, "TRUE"/"FALSE" (any case) booleans, other text stays text; a cell formatted
// as text keeps any entry as text. Numbers, dates and currency are numbers, Bool a boolean,
// Empty clears the cell's contents (its format stays).
//
// An entry that changes what the cell shows changes the display text a hyperlink on the cell
// keeps when that was the old text (one the link was given apart from the cell stays).
//
// Replace re-enters a changed array formula as an array formula over the same cells (entered
// in the cell that holds it); Value and Formula put make a plain formula of a one-cell array.

#include "platform/ole/Variant.h"
#include "sheetserver/model/TableHeaders.h"
#include "sheetserver/ooxml/Worksheet.h"

#include <QString>

#include <optional>

namespace sheet {

class CellFormats;
class WorkbookSession;

ole::Variant cellValue(const ooxml::Worksheet &sheet, ooxml::CellRef ref);
QString cellFormula(const ooxml::Worksheet &sheet, ooxml::CellRef ref);
QString cellText(const ooxml::Worksheet &sheet, ooxml::CellRef ref, CellFormats &formats);

// Raises the application's error when the value cannot be entered there (sheet: the
// worksheet's position).
void enterValue(WorkbookSession &book, int sheet, ooxml::CellRef ref, const ole::Variant &value);

// How a text reaches a cell: typed over it (Value put), or as Replace re-enters a text it
// changed, which keeps a quote-prefixed cell's text as text.
enum class EntryMode { Typed, Replaced };

// The application's refusal of a change to some cells of a multi-cell array formula; place names
// the cell ("'My Sheet'!C2").
[[noreturn]] void raisePartOfArray(const QString &place);

// Enters text as typed. A text the cell cannot take (a multi-cell array's part, a text that is
// too long) raises in Typed mode and leaves the cell alone with false in Replaced mode. A
// formula the application would refuse raises in either mode; renames says what table
// headers the change under way gives new names, whose columns a formula may already name.
bool enterText(WorkbookSession &book, int sheet, ooxml::CellRef ref, const QString &text, EntryMode mode,
               const HeaderRenames &renames = {});

// Whether enterText would make a formula of the cell with text (whether a valid one or not).
bool entersFormula(WorkbookSession &book, int sheet, ooxml::CellRef ref, const QString &text, EntryMode mode);

// Raises what enterText raises for a refused formula, without entering anything: a Replace
// checks every cell it is about to change first, so that one refused formula leaves them all
// as they were.
void checkFormulaEntry(WorkbookSession &book, int sheet, ooxml::CellRef ref, const QString &text, EntryMode mode,
                       const HeaderRenames &renames = {});

} // namespace sheet
