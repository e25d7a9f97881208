#pragma once
// Moving a formula's relative references, as filling or copying a formula does: the text a
// shared formula's dependent cell shows is its master's text moved by the distance between the
// two cells. Absolute parts ($A, $1) stay; text in strings, quoted sheet names, structured
// references and function names is never touched. A reference moved off the sheet becomes #REF!.

#include <string>
#include <string_view>

namespace ooxml {

std::string shiftFormula(std::string_view formula, int rowOffset, int columnOffset);

} // namespace ooxml
