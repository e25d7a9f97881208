#include "sheetserver/ooxml/FormulaShift.h"

#include "sheetserver/ooxml/CellRef.h"

namespace ooxml {

namespace {

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isNameChar(char c)
{
    return isLetter(c) || isDigit(c) || c == '_' || c == '.' || c == '\\' || c == '$' || c == '?'
        || static_cast<unsigned char>(c) >= 0x80;
}

// One piece of a reference: column letters and/or row digits, each possibly with a "$".
struct RefPart
{
    bool columnAbsolute = false;
    int column = 0; // 0: none
    bool rowAbsolute = false;
    long row = 0; // 0: none
};

// Parses a whole token as "$A$1", "$A" or "$1"; false when it is none of these.
bool parsePart(std::string_view t, RefPart &p)
{
    std::size_t i = 0;
    if (i < t.size() && t[i] == '$') {
        p.columnAbsolute = true;
        ++i;
    }
    const std::size_t letters = i;
    while (i < t.size() && isLetter(t[i]))
        ++i;
    if (i > letters) {
        p.column = columnNumber(t.substr(letters, i - letters));
        if (p.column == 0)
            return false;
    } else if (p.columnAbsolute) {
        // "$1": the dollar belongs to the row
        p.columnAbsolute = false;
        p.rowAbsolute = true;
    }
    if (i < t.size() && t[i] == '$') {
        if (p.rowAbsolute || p.column == 0)
            return false;
        p.rowAbsolute = true;
        ++i;
    }
    const std::size_t digits = i;
    while (i < t.size() && isDigit(t[i]) && p.row <= CellRef::MaxRow)
        p.row = p.row * 10 + (t[i++] - '0');
    if (i != t.size() || (i > digits && (t[digits] == '0' || p.row > CellRef::MaxRow)))
        return false;
    if (p.rowAbsolute && i == digits)
        return false;
    return p.column != 0 || p.row != 0;
}

// The text of a moved part, or empty when it left the sheet.
std::string shifted(RefPart p, int dr, int dc)
{
    std::string out;
    if (p.column) {
        const int c = p.columnAbsolute ? p.column : p.column + dc;
        if (c < 1 || c > CellRef::MaxColumn)
            return {};
        if (p.columnAbsolute)
            out += '$';
        out += columnLetters(c);
    }
    if (p.row) {
        const long r = p.rowAbsolute ? p.row : p.row + dr;
        if (r < 1 || r > CellRef::MaxRow)
            return {};
        if (p.rowAbsolute)
            out += '$';
        out += std::to_string(r);
    }
    return out;
}

// Copies a delimited literal (string, quoted sheet name) whose delimiter doubles as escape.
std::size_t skipQuoted(std::string_view f, std::size_t i, char quote, std::string &out)
{
    out += f[i++];
    while (i < f.size()) {
        out += f[i];
        if (f[i] == quote) {
            if (i + 1 < f.size() && f[i + 1] == quote) {
                out += f[++i];
            } else {
                return i + 1;
            }
        }
        ++i;
    }
    return i;
}

} // namespace

std::string shiftFormula(std::string_view f, int dr, int dc)
{
    std::string out;
    out.reserve(f.size() + 8);
    std::size_t i = 0;
    while (i < f.size()) {
        const char c = f[i];
        if (c == '"' || c == '\'') {
            i = skipQuoted(f, i, c, out);
            continue;
        }
        if (c == '[') {
            // Structured reference or external workbook index: copied whole, brackets nested.
            int depth = 0;
            do {
                if (f[i] == '[')
                    ++depth;
                else if (f[i] == ']')
                    --depth;
                out += f[i++];
            } while (i < f.size() && depth > 0);
            continue;
        }
        if (c == '#') {
            // Error literal (#REF!, #N/A, ...).
            out += f[i++];
            while (i < f.size() && (isLetter(f[i]) || isDigit(f[i]) || f[i] == '/' || f[i] == '!' || f[i] == '?'))
                out += f[i++];
            continue;
        }
        if (!isNameChar(c)) {
            out += f[i++];
            continue;
        }
        // A token: a name, a number, a function, a sheet name or a reference.
        const std::size_t start = i;
        while (i < f.size() && isNameChar(f[i]))
            ++i;
        // A number's exponent sign belongs to the number ("1E+3").
        if (isDigit(f[start]) && i < f.size() && (f[i] == '+' || f[i] == '-') && (f[i - 1] == 'E' || f[i - 1] == 'e')) {
            bool numeric = true;
            for (std::size_t k = start; k + 1 < i; ++k)
                numeric = numeric && (isDigit(f[k]) || f[k] == '.');
            if (numeric) {
                ++i;
                while (i < f.size() && isDigit(f[i]))
                    ++i;
            }
        }
        const std::string_view token = f.substr(start, i - start);
        const char after = i < f.size() ? f[i] : '\0';
        RefPart part;
        if (after == '(' || after == '!' || !parsePart(token, part)) {
            out += token;
            continue;
        }
        const bool isCell = part.column && part.row;
        if (!isCell) {
            // A whole column or row is a reference only as one end of a range: "A:C", "1:3".
            const bool rangeEnd = (after == ':') || (start > 0 && f[start - 1] == ':');
            if (!rangeEnd) {
                out += token;
                continue;
            }
            // Digits alone before ":" are a row only when the other end is one too.
            RefPart other;
            std::size_t oStart = start, oEnd = i;
            if (after == ':') {
                oStart = i + 1;
                oEnd = oStart;
                while (oEnd < f.size() && isNameChar(f[oEnd]))
                    ++oEnd;
            } else {
                oEnd = start - 1;
                oStart = oEnd;
                while (oStart > 0 && isNameChar(f[oStart - 1]))
                    --oStart;
            }
            if (!parsePart(f.substr(oStart, oEnd - oStart), other) || (other.column && other.row)
                || bool(other.column) != bool(part.column)) {
                out += token;
                continue;
            }
        }
        const std::string moved = shifted(part, dr, dc);
        out += moved.empty() ? std::string("#REF!") : moved;
    }
    return out;
}

} // namespace ooxml
