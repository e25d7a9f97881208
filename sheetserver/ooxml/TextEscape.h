#pragma once
// The characters a part can hold, and how text that holds others is written.
//
// XML 1.0 cannot carry U+FFFE, U+FFFF, a surrogate code unit on its own, or a control character
// other than tab, line feed and carriage return, whether raw or as a character reference. Cells,
// notes, headers and shape texts may still hold them: SpreadsheetML's escape "_xHHHH_" stands
// for the UTF-16 code unit HHHH, and a literal "_x" that would read as one is written as
// "_x005F_x". Where a part's text has no such escape (names, sheet names, document properties,
// relationship targets), such a character cannot be written at all, and the write is refused.
//
// Text in the server is UTF-8. A lone surrogate, which only an escape or a client's text can
// bring, is held in its three-byte form (ED A0 80 for U+D800), which no UTF-8 decoder accepts:
// textFromUtf8 and textToUtf8 keep it, where Qt's conversions would make it "?" or U+FFFD and
// change the user's text without a word.

#include <QString>
#include <QStringView>

#include <optional>
#include <string>
#include <string_view>

namespace ooxml {

std::string decodeTextEscapes(std::string_view text);
// Escapes every character XML cannot hold, carriage returns (which XML readers turn into line
// feeds) and literal escapes; the result is always text a part can hold.
std::string encodeTextEscapes(std::string_view text);

// True when XML would drop the text's leading or trailing whitespace without xml:space.
bool needsSpacePreserve(std::string_view text);

// A character XML 1.0 can hold, raw or as a reference.
bool isXmlChar(char32_t c);
// The first character XML cannot hold (a lone surrogate as its code unit), or nothing.
std::optional<char32_t> firstUnwritable(std::string_view utf8);
std::optional<char32_t> firstUnwritable(QStringView text);

// Where an XML text (UTF-8) holds a character XML cannot hold, raw or as a character reference
// outside comments, CDATA sections and processing instructions: its offset, and the character
// in *c. Nothing when the text holds none.
std::optional<std::size_t> firstUnwritableInXml(std::string_view xml, char32_t *c);

// The conversions between a QString and the server's UTF-8 that keep lone surrogates.
QString textFromUtf8(std::string_view utf8);
std::string textToUtf8(QStringView text);

// Carriage returns (alone or before a line feed) as line feeds: how notes and shape texts end
// their lines.
QString withLineFeeds(const QString &text);

// "U+FFFE": how errors name a character.
QString characterName(char32_t c);

} // namespace ooxml
