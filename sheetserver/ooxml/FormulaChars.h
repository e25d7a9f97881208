#pragma once
// The characters of formula text as the file stores it (UTF-8), shared by the tokenizer that
// rewrites formulas and the grammar that checks them, so that both cut a formula alike.
// Bytes from 0x80 up count as name characters: non-ASCII sheet, table and defined names are
// single words.

#include <string>
#include <string_view>

namespace ooxml::formulachars {

constexpr std::size_t npos = std::string_view::npos;

inline bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool isHighByte(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

// A name, a function's name or a reference can start with it ("$" for $A$1).
inline bool startsName(char c)
{
    return isAsciiLetter(c) || c == '_' || c == '\\' || c == '$' || isHighByte(c);
}

inline bool isNameChar(char c)
{
    return startsName(c) || isDigit(c) || c == '.' || c == '?';
}

// Space between the tokens of a formula: line breaks are kept as the user typed them.
inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline std::size_t endOfName(std::string_view f, std::size_t i)
{
    while (i < f.size() && isNameChar(f[i]))
        ++i;
    return i;
}

// Where a literal that opens with quote at i ends (after its closing quote); a doubled quote
// inside stands for itself. npos when it never closes.
inline std::size_t closingQuote(std::string_view f, std::size_t i, char quote)
{
    for (++i; i < f.size(); ++i) {
        if (f[i] != quote)
            continue;
        if (i + 1 < f.size() && f[i + 1] == quote) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return npos;
}

// Where a bracket group that opens at i ends (after its "]"), nested brackets included. Inside
// a structured reference an apostrophe escapes the character after it ("[Col']x]"). npos when
// it never closes.
inline std::size_t closingBracket(std::string_view f, std::size_t i)
{
    int depth = 0;
    while (i < f.size()) {
        const char c = f[i];
        if (c == '\'' && i + 1 < f.size()) {
            i += 2;
            continue;
        }
        ++i;
        if (c == '[')
            ++depth;
        else if (c == ']' && --depth == 0)
            return i;
    }
    return npos;
}

// Where another workbook's path in apostrophes inside brackets, as LibreOffice stores it
// (['file:///home/me/Book.xlsx']Sheet1!A1), ends (after its "]"), for brackets that open at i;
// npos when the brackets hold no such path or it never closes.
inline std::size_t closingQuotedWorkbook(std::string_view f, std::size_t i)
{
    if (i + 1 >= f.size() || f[i] != '[' || f[i + 1] != '\'')
        return npos;
    const std::size_t end = closingQuote(f, i + 1, '\'');
    return end != npos && end < f.size() && f[end] == ']' ? end + 1 : npos;
}

// The length of UTF-8 text in UTF-16 code units, as the application counts characters.
inline std::size_t utf16Length(std::string_view utf8)
{
    std::size_t n = 0;
    for (const char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u & 0xC0) != 0x80)
            n += u >= 0xF0 ? 2 : 1; // a four-byte sequence is a surrogate pair
    }
    return n;
}

// A structured reference's column name with the apostrophes that escape "[", "]", "#" and "'"
// taken out ("Price '[EUR']" -> "Price [EUR]").
inline std::string unescapedColumn(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

} // namespace ooxml::formulachars
