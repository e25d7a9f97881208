#pragma once
// SpreadsheetML's escape for characters XML cannot carry: "_xHHHH_" stands for the UTF-16
// code unit HHHH, and a literal "_x" that would read as one is written as "_x005F_x".

#include <string>
#include <string_view>

namespace ooxml {

std::string decodeTextEscapes(std::string_view text);
std::string encodeTextEscapes(std::string_view text);

// True when XML would drop the text's leading or trailing whitespace without xml:space.
bool needsSpacePreserve(std::string_view text);

} // namespace ooxml
