#pragma once
// A cell's value as the object model reads and enters it.
//
// Reading: numbers are Double, text String, booleans Bool, errors Error (0x800A0000 + the
// application's error number, 2007 for "#DIV/0!"), an empty cell Empty. Formula shows the
// formula with its "=", or the constant as typed. Text is the displayed text in the General
// number format (cell number formats other than General are not applied).
//
// Entering (Value and Formula put) works as typing does: a leading "=" makes a formula (one
// that cannot be a formula raises), a leading apostrophe keeps the rest as text, text that
// reads as a decimal number becomes that number, "TRUE"/"FALSE" (any case) a boolean, other
// text stays text; numbers, dates and currency are numbers, Bool a boolean, Empty clears the
// cell's contents (its format stays).

#include "platform/ole/Variant.h"
#include "sheetserver/ooxml/Worksheet.h"

#include <QString>

#include <optional>

namespace sheet {

ole::Variant cellValue(const ooxml::Worksheet &sheet, ooxml::CellRef ref);
QString cellFormula(const ooxml::Worksheet &sheet, ooxml::CellRef ref);
QString cellText(const ooxml::Worksheet &sheet, ooxml::CellRef ref);

// Raises the application's error when the value cannot be entered there.
void enterValue(ooxml::Worksheet &sheet, ooxml::CellRef ref, const ole::Variant &value);

} // namespace sheet
