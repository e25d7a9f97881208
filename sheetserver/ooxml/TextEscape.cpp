#include "sheetserver/ooxml/TextEscape.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace ooxml {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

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

void appendEscape(std::string &out, unsigned unit)
{
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHexDigits[(unit >> shift) & 15];
    out += '_';
}

// Surrogates too: a lone one is written in its three-byte form.
void appendUtf8(std::string &out, char32_t cp)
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

constexpr char32_t kInvalid = 0xFFFFFFFF;

bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// The character at s[*i] (advancing *i past it), surrogates in their three-byte form included;
// kInvalid for a byte that starts no character (*i then moves on by one).
char32_t nextChar(std::string_view s, std::size_t *i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(*i);
    if (b < 0x80) {
        ++*i;
        return b;
    }
    const int extra = b >= 0xF5 ? -1 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : -1;
    if (extra < 0 || *i + std::size_t(extra) >= s.size()) {
        ++*i;
        return kInvalid;
    }
    char32_t cp = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const unsigned char c = byte(*i + std::size_t(k));
        if ((c & 0xC0) != 0x80) {
            ++*i;
            return kInvalid;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms and code points beyond Unicode start no character.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
        ++*i;
        return kInvalid;
    }
    *i += std::size_t(extra) + 1;
    return cp;
}

} // namespace

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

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
        appendUtf8(out, char32_t(v));
    }
    return out;
}

std::string encodeTextEscapes(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        // Printable ASCII but "_" is written as it is, a run at a time.
        std::size_t plain = i;
        while (plain < s.size() && static_cast<unsigned char>(s[plain]) >= 0x20 && static_cast<unsigned char>(s[plain]) < 0x80
               && s[plain] != '_')
            ++plain;
        if (plain > i) {
            out.append(s.substr(i, plain - i));
            i = plain;
            continue;
        }
        const std::size_t at = i;
        const char32_t c = nextChar(s, &i);
        // A raw CR would not survive: XML readers turn CR LF into LF. The application writes
        // it as an escape too. A byte that starts no character is kept: the save refuses it.
        if (c == kInvalid || (isXmlChar(c) && c != '\r' && !(c == '_' && escapeAt(s, at) >= 0)))
            out.append(s.substr(at, i - at));
        else
            appendEscape(out, unsigned(c));
    }
    return out;
}

bool needsSpacePreserve(std::string_view s)
{
    const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return !s.empty() && (ws(s.front()) || ws(s.back()));
}

std::optional<char32_t> firstUnwritable(std::string_view utf8)
{
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t at = i;
        const char32_t c = nextChar(utf8, &i);
        if (c == kInvalid)
            return char32_t(static_cast<unsigned char>(utf8[at]));
        if (!isXmlChar(c))
            return c;
    }
    return std::nullopt;
}

std::optional<char32_t> firstUnwritable(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        if (!isXmlChar(u) || isSurrogate(u))
            return u;
    }
    return std::nullopt;
}

namespace {

// The code point of a character reference at xml[at] ("&#65;", "&#x41;"), or nothing.
std::optional<char32_t> referenceAt(std::string_view xml, std::size_t at)
{
    if (xml.compare(at, 2, "&#") != 0)
        return std::nullopt;
    std::size_t i = at + 2;
    const bool isHex = i < xml.size() && xml[i] == 'x';
    if (isHex)
        ++i;
    std::uint64_t value = 0;
    const std::size_t first = i;
    for (; i < xml.size() && xml[i] != ';' && i - first < 12; ++i) {
        const int digit = isHex ? hex(xml[i]) : (xml[i] >= '0' && xml[i] <= '9' ? xml[i] - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        value = value * (isHex ? 16 : 10) + std::uint64_t(digit);
    }
    if (i == first || i >= xml.size() || xml[i] != ';')
        return std::nullopt;
    return char32_t(std::min<std::uint64_t>(value, 0x110000));
}

} // namespace

std::optional<std::size_t> firstUnwritableInXml(std::string_view xml, char32_t *c)
{
    // Markup in which "&#" is no reference, by its opening and its end.
    static constexpr std::pair<std::string_view, std::string_view> kLiteral[] = {
        {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
    std::size_t literalEnd = 0; // inside such markup up to here
    for (std::size_t i = 0; i < xml.size();) {
        // Most of a part is printable ASCII: only "<!", "<?" and "&#" outside literal markup
        // need a closer look.
        const unsigned char b = static_cast<unsigned char>(xml[i]);
        if (b >= 0x20 && b < 0x80) {
            const char next = i + 1 < xml.size() ? xml[i + 1] : '\0';
            if (b == '<' && (next == '!' || next == '?') && i >= literalEnd) {
                for (const auto &[open, close] : kLiteral) {
                    if (xml.compare(i, open.size(), open) == 0) {
                        const std::size_t end = xml.find(close, i + open.size());
                        literalEnd = end == std::string_view::npos ? xml.size() : end + close.size();
                        break;
                    }
                }
            } else if (b == '&' && next == '#' && i >= literalEnd) {
                if (const auto ref = referenceAt(xml, i); ref && !isXmlChar(*ref)) {
                    *c = *ref;
                    return i;
                }
            }
            ++i;
            continue;
        }
        const std::size_t at = i;
        const char32_t ch = nextChar(xml, &i);
        if (ch == kInvalid || !isXmlChar(ch)) {
            *c = ch == kInvalid ? char32_t(static_cast<unsigned char>(xml[at])) : ch;
            return at;
        }
    }
    return std::nullopt;
}

QString textFromUtf8(std::string_view utf8)
{
    // Only a lone surrogate's form starts with ED: most texts take Qt's fast way.
    if (utf8.find('\xED') == std::string_view::npos)
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    QString out;
    out.reserve(qsizetype(utf8.size()));
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = nextChar(utf8, &i);
        if (c == kInvalid)
            out += QChar(QChar::ReplacementCharacter);
        else if (c >= 0x10000)
            out += QString::fromUcs4(&c, 1);
        else
            out += QChar(char16_t(c));
    }
    return out;
}

std::string textToUtf8(QStringView text)
{
    // Valid UTF-16 holds no lone surrogate: Qt's conversion keeps it as it is.
    if (text.isValidUtf16())
        return text.toUtf8().toStdString();
    std::string out;
    out.reserve(std::size_t(text.size()) * 3);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            ++i;
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

QString withLineFeeds(const QString &text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\r'))
            out += text[i];
        else if (i + 1 == text.size() || text[i + 1] != QLatin1Char('\n'))
            out += QLatin1Char('\n');
    }
    return out;
}

QString characterName(char32_t c)
{
    return QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace ooxml
