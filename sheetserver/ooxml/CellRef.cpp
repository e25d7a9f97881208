/*
 * Converts between A1 text and row and column numbers. Column letters are a base-26 count with no
 * zero digit, and parsing accepts only a whole reference within the sheet's limits.
 */
#include "sheetserver/ooxml/CellRef.h"

namespace ooxml {

int columnNumber(std::string_view letters)
{
    if (letters.empty() || letters.size() > 3)
        return 0;
    int n = 0;
    for (char c : letters) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            return 0;
        // Each letter adds 1 to 26, so "AB" is 1 × 26 + 2 = 28 and "XFD" is (24 × 26 + 6) × 26 + 4
        // = 16384.
        n = n * 26 + (c - 'A' + 1);
    }
    return n <= CellRef::MaxColumn ? n : 0;
}

std::string columnLetters(int column)
{
    std::string s;
    while (column > 0) {
        // The inverse of columnNumber: 28 gives m = 1 ("B") and leaves 1, which gives "A", so the
        // result is "AB". A column of 0 or less gives an empty string.
        const int m = (column - 1) % 26;
        s.insert(s.begin(), char('A' + m));
        column = (column - 1) / 26;
    }
    return s;
}

CellRef CellRef::parse(std::string_view text, bool allowDollars)
{
    std::size_t i = 0;
    if (allowDollars && i < text.size() && text[i] == '$')
        ++i;
    const std::size_t letters = i;
    while (i < text.size() && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z')))
        ++i;
    const int column = columnNumber(text.substr(letters, i - letters));
    if (allowDollars && i < text.size() && text[i] == '$')
        ++i;
    const std::size_t digits = i;
    long row = 0;
    // Reading stops once the row passes MaxRow, so the long cannot overflow; any digits left over
    // then fail the whole-text test below.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && row <= MaxRow)
        row = row * 10 + (text[i++] - '0');
    CellRef r;
    // Rejected: no valid column, no digits, text after the digits, a leading zero ("B07", "B0") or
    // a row that is too large. The ref stays at 0, 0.
    if (column == 0 || i == digits || i != text.size() || text[digits] == '0' || row > MaxRow)
        return r;
    r.row = int(row);
    r.column = column;
    return r;
}

std::string CellRef::toString() const
{
    return columnLetters(column) + std::to_string(row);
}

CellRange CellRange::parse(std::string_view text)
{
    CellRange range;
    const std::size_t colon = text.find(':');
    range.first = CellRef::parse(text.substr(0, colon), true);
    range.last = colon == std::string_view::npos ? range.first : CellRef::parse(text.substr(colon + 1), true);
    if (range.first.isValid() && range.last.isValid()) {
        // Each coordinate is put in order on its own, so "C1:A3" becomes A1:C3. A range with an
        // invalid end is returned as parsed.
        if (range.last.row < range.first.row)
            std::swap(range.first.row, range.last.row);
        if (range.last.column < range.first.column)
            std::swap(range.first.column, range.last.column);
    }
    return range;
}

std::string CellRange::toString() const
{
    return isSingleCell() ? first.toString() : first.toString() + ":" + last.toString();
}

} // namespace ooxml
