#include "sheetserver/ooxml/TextEscape.h"

namespace ooxml {

namespace {

int hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of an escape at s[i] ("_x0009_"), or -1.
int escapeAt(std::string_view s, std::size_t i)
{
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_')
        return -1;
    int v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int h = hex(s[k]);
        if (h < 0)
            return -1;
        v = v * 16 + h;
    }
    return v;
}

void appendUtf8(std::string &out, unsigned cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::string decodeTextEscapes(std::string_view s)
{
    if (s.find("_x") == std::string_view::npos)
        return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        int v = escapeAt(s, i);
        if (v < 0) {
            out += s[i++];
            continue;
        }
        i += 7;
        // A surrogate pair comes as two escapes.
        if (v >= 0xD800 && v < 0xDC00) {
            const int low = escapeAt(s, i);
            if (low >= 0xDC00 && low < 0xE000) {
                v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
                i += 7;
            }
        }
        appendUtf8(out, unsigned(v));
    }
    return out;
}

std::string encodeTextEscapes(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // A raw CR would not survive: XML readers turn CR LF into LF. The application writes
        // it as an escape too.
        if ((c < 0x20 && c != '\t' && c != '\n') || (c == '_' && escapeAt(s, i) >= 0)) {
            out += "_x00";
            out += digits[c >> 4];
            out += digits[c & 15];
            out += '_';
        } else {
            out += char(c);
        }
    }
    return out;
}

bool needsSpacePreserve(std::string_view s)
{
    const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return !s.empty() && (ws(s.front()) || ws(s.back()));
}

} // namespace ooxml
