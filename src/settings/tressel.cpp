/*
 * Translates a Tressel pattern into a regular expression. Parse copies text outside brackets as
 * escaped literals and hands each bracketed part to a recursive-descent parser: alternatives
 * splits on "or", sequence gathers elements up to "or", ")" or "]", and element dispatches on the
 * current token to counts, groups, classes, literals and keyword functions. Tokens come from
 * readToken, which nextToken wraps to merge classes joined by "or"; all lookahead saves the parser
 * state and restores it. The byte helpers convert between text and Windows-1252 bytes, decode
 * backslash escapes and map bytes through a table for ebcdic(). Every error throws with a line
 * number and sets errorPos.
 */
#include "settings/tressel.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "settings/TresselKeywords.h"

#include <QLocale>

#include <mutex>

namespace {

// The table is indexed directly by a byte, so all 256 entries are needed.
constexpr unsigned char ebcdicTable[256] = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2D, 0x2E, 0x2F, 0x16, 0x05, 0x25, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x3C, 0x3D, 0x32, 0x26, 0x18, 0x19, 0x3F, 0x27, 0x1C, 0x1D, 0x1E, 0x1F,
    0x40, 0x4F, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x4A, 0xE0, 0x5A, 0x5F, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x6A, 0xD0, 0xA1, 0x07,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x15, 0x06, 0x17, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x09, 0x0A, 0x1B,
    0x30, 0x31, 0x1A, 0x33, 0x34, 0x35, 0x36, 0x08, 0x38, 0x39, 0x3A, 0x3B, 0x04, 0x14, 0x3E, 0xE1,
    0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57,
    0x58, 0x59, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x80, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E,
    0x9F, 0xA0, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
    0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xDA, 0xDB,
    0xDC, 0xDD, 0xDE, 0xDF, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// Windows-1252 0x80..0x9F; the five holes map to the C1 control of the same number, as
// the system's own conversion does, so every byte a pattern spells out survives a round
// trip (the strict code-page layer refuses those five bytes, which is right for files but
// not for "\x81" in a pattern).
constexpr char16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

const QString unexpectedEndText =
    QStringLiteral("Unexpected end of string - check for enclosed <> () or string quotes");
const QString unmatchedText = QStringLiteral("Unmatched () - you need a )");

// The two locale rows of the keyword table, filled once per process.
QString localMonthNames;
QString localDayNames;
// This guards fillLocalNames so the two rows are built once, even when patterns are parsed on
// several threads; Parse calls it before reading any token.
std::once_flag localNamesOnce;

void fillLocalNames()
{
    // The default locale is used, so the names follow the locale in effect when the first Parse
    // runs; later changes are not picked up.
    const QLocale locale;
    QStringList longNames, shortNames;
    for (int m = 1; m <= 12; ++m) {
        longNames << locale.monthName(m, QLocale::LongFormat);
        shortNames << locale.monthName(m, QLocale::ShortFormat);
    }
    // Long names come before short ones in the alternation, for example (?:January|...|Jan|...),
    // so a full name is tried before its abbreviation.
    localMonthNames = QStringLiteral("(?:") + longNames.join(u'|') + u'|' + shortNames.join(u'|') + u')';
    longNames.clear();
    shortNames.clear();
    // Sunday first; Qt counts Monday as 1 and Sunday as 7.
    for (int d : {7, 1, 2, 3, 4, 5, 6}) {
        longNames << locale.dayName(d, QLocale::LongFormat);
        shortNames << locale.dayName(d, QLocale::ShortFormat);
    }
    localDayNames = QStringLiteral("(?:") + longNames.join(u'|') + u'|' + shortNames.join(u'|') + u')';
}

// The two locale keywords take their text from the rows filled once per process; every other
// keyword uses its table expression, read as Latin-1.
QString fragmentOf(const TKeywordsRecord2 &row)
{
    if (row.Keyword == "monthnamelocal")
        return localMonthNames;
    if (row.Keyword == "daynamelocal")
        return localDayNames;
    return QString::fromLatin1(row.RegExpr.data(), qsizetype(row.RegExpr.size()));
}

// Empty text stays empty, so an empty stretch or branch adds no bare (?:) group.
QString wrapped(const QString &t)
{
    return t.isEmpty() ? t : QStringLiteral("(?:") + t + u')';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A result of -1 marks a character that is not a hex digit; callers test for it.
int hexValue(QChar c)
{
    if (isAsciiDigit(c))
        return c.unicode() - '0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - 'A' + 10;
    return -1;
}

// Characters listed in angle brackets, and one-character literals, are single members
// of a class: nothing in them may form a range, a negation or an escape.
QString classEscaped(const QString &text)
{
    QString out;
    for (QChar c : text) {
        // Only the characters special inside [ ] are escaped. For example, <a-z> becomes a\-z,
        // three single members rather than a range.
        if (c == u'-' || c == u'[' || c == u'\\' || c == u']' || c == u'^')
            out += u'\\';
        out += c;
    }
    return out;
}

} // namespace

namespace tressel {

unsigned char ebcdicByte(unsigned char b)
{
    return ebcdicTable[b];
}

// Bytes 0x80 to 0x9F go through the table; every other byte becomes the code point of the same
// number.
QString fromWindows1252(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        out += QChar(b >= 0x80 && b < 0xA0 ? cp1252High[b - 0x80] : char16_t(b));
    }
    return out;
}

// This is the inverse of fromWindows1252. Code points below 0x80 and from 0xA0 to 0xFF are their
// own byte, those found in the table become 0x80 plus their index, and anything else becomes '?'.
QByteArray toWindows1252(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u < 0x100)) {
            out += char(u);
            continue;
        }
        char b = '?';
        for (int i = 0; i < 32; ++i) {
            if (cp1252High[i] == u) {
                b = char(0x80 + i);
                break;
            }
        }
        out += b;
    }
    return out;
}

// A lone backslash at the end and unknown escapes are kept as written, backslash included, so
// expression escapes such as \d pass through to later stages.
QString decodeEscapes(const QString &text)
{
    QString out;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\\' || i + 1 >= n) {
            out += c;
            continue;
        }
        const QChar e = text[++i];
        switch (e.unicode()) {
        case '\\': out += u'\\'; break;
        case 'a': out += QChar(0x07); break;
        case 'b': out += QChar(0x08); break;
        case 'e': out += QChar(0x1B); break;
        case 'f': out += QChar(0x0C); break;
        case 'n': out += QChar(0x0A); break;
        case 'r': out += QChar(0x0D); break;
        case 't': out += QChar(0x09); break;
        case 'v': out += QChar(0x0B); break;
        // \c takes the next character, upper-cases it if it is a lower-case letter, and flips bit
        // 0x40, so \cA and \ca both give 0x01. A \c at the very end stays as written.
        case 'c':
            if (i + 1 < n) {
                char16_t x = text[++i].unicode();
                if (x >= 'a' && x <= 'z')
                    x -= 32;
                out += QChar(char16_t(x ^ 0x40));
            } else {
                out += QStringLiteral("\\c");
            }
            break;
        // Exactly two hex digits are required, so \x4 or \xG1 raises 530. The byte goes through
        // fromWindows1252, so \x80 gives the table's first entry rather than U+0080.
        case 'x': {
            const QString digits = text.mid(i + 1, 2);
            const int hi = digits.size() > 0 ? hexValue(digits[0]) : -1;
            const int lo = digits.size() > 1 ? hexValue(digits[1]) : -1;
            if (hi < 0 || lo < 0)
                throw Exception(Format(QStringLiteral("\\xHH Invalid hex digit '%s'"), {digits}), 530);
            out += fromWindows1252(QByteArray(1, char(hi * 16 + lo)));
            i += 2;
            break;
        }
        default:
            out += u'\\';
            out += e;
        }
    }
    return out;
}

} // namespace tressel

// Each expression metacharacter gets a backslash and each control character becomes \xHH. For
// example, a tab gives \x09 and "a.b" gives a\.b; characters from 0x20 up that are not special are
// copied unchanged.
QString TTressel::escapedLiteral(const QString &text)
{
    static const QString special = QStringLiteral("$()*+.?[\\]^{|}");
    QString out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        if (special.contains(c)) {
            out += u'\\';
            out += c;
        } else if (c.unicode() < 32) {
            out += QStringLiteral("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        } else {
            out += c;
        }
    }
    return out;
}

// All parser state is reset, so one object can parse several patterns in turn, but not at the same
// time.
QString TTressel::Parse(const QString &pattern)
{
    std::call_once(localNamesOnce, fillLocalNames);
    m_text = pattern;
    m_pos = 0;
    m_token = Token();
    errorPos = 0;

    QString result;
    // Literal stretches and bracketed parts alternate: "ab[...]c" gives (?:ab), then the bracket's
    // translation, then (?:c).
    while (m_pos < m_text.size()) {
        const qsizetype open = m_text.indexOf(u'[', m_pos);
        const qsizetype stretchEnd = open < 0 ? m_text.size() : open;
        result += wrapped(escapedLiteral(m_text.mid(m_pos, stretchEnd - m_pos)));
        if (open < 0)
            break;
        // alternatives consumes everything up to and including the closing ], and reports a
        // missing one itself.
        m_pos = open + 1;
        result += alternatives(false);
    }
    return result;
}

// ---- errors

void TTressel::lineErrorAt(qsizetype index, const QString &message)
{
    qsizetype p = index + 1;
    if (p > m_text.size())
        p = m_text.size();
    errorPos = int(p);
    const qsizetype lines = 1 + (p > 0 ? m_text.left(p - 1).count(u'\n') : 0);
    throw Exception(QStringLiteral("Line: ") + QString::number(lines) + u' ' + message + QStringLiteral(", found ")
                    + m_token.text);
}

void TTressel::lineError(const QString &message)
{
    lineErrorAt(m_pos, message);
}

void TTressel::unexpectedEnd()
{
    lineError(unexpectedEndText);
}

// ---- tokens

bool TTressel::isKeyword(const char *lowerWord) const
{
    return m_token.type == tkKeyword && m_token.keyword == QLatin1String(lowerWord);
}

bool TTressel::isOperator(QChar op) const
{
    return m_token.type == tkOperator && m_token.text.size() == 1 && m_token.text[0] == op;
}

// When the two tokens after a class are not "or" and another class of the same negation, the
// lookahead is undone, so the caller sees the first class and the position after it.
void TTressel::nextToken()
{
    readToken();
    // "letter or digit or space" is one class: classes joined by "or" merge as long as
    // both or neither are negated.
    while (m_token.type == tkCharacterClass) {
        const State first = save();
        readToken();
        if (!isKeyword("or")) {
            restore(first);
            return;
        }
        readToken();
        const QString &a = first.token.text;
        const QString &b = m_token.text;
        const QLatin1String marker(tressel::anyCharMarker.data(), qsizetype(tressel::anyCharMarker.size()));
        if (m_token.type != tkCharacterClass || a.startsWith(u'^') != b.startsWith(u'^')) {
            restore(first);
            return;
        }
        // The merged class has no raw text. If either side is the any-character marker, the result
        // is that marker alone, since the other members add nothing.
        Token merged = first.token;
        merged.raw.clear();
        merged.text = (a == marker || b == marker) ? QString(marker) : a + b;
        m_token = merged;
    }
}

// This returns one token, or a tkNone token when the text runs out; characters that start no token
// are skipped one at a time.
void TTressel::readToken()
{
    const qsizetype n = m_text.size();
    m_token = Token();
    while (m_pos < n) {
        const QChar c = m_text[m_pos];
        const qsizetype start = m_pos;
        switch (c.unicode()) {
        // A comment runs to the end of its line and is discarded. A comment with no line break
        // after it is an error, because the closing ] would then be missing.
        case '#':
        case ';': {
            qsizetype end = m_pos + 1;
            while (end < n && m_text[end] != u'\r' && m_text[end] != u'\n')
                ++end;
            m_token.type = tkComment;
            m_token.text = m_text.mid(start, end - start);
            m_pos = end;
            if (end >= n)
                unexpectedEnd();
            m_pos = end + 1;
            m_token = Token();
            continue;
        }
        case '(':
        case ')':
        case '+':
        case '-':
            m_token.type = tkOperator;
            m_token.text = c;
            ++m_pos;
            return;
        case ']':
            m_token.type = tkEnd;
            m_token.text = c;
            ++m_pos;
            return;
        // A single dot is an error; only ".." is a token.
        case '.':
            m_token.text = c;
            if (m_pos + 1 >= n || m_text[m_pos + 1] != u'.')
                lineError(QStringLiteral("Expecting .. range"));
            m_token.type = tkRange;
            m_token.text = QStringLiteral("..");
            m_pos += 2;
            return;
        // A $ starts a hexadecimal number, and readNumber turns the token text into the decimal
        // value.
        case '$':
            readNumber(start, true);
            return;
        case '\'':
        case '"': {
            // Quotes cannot be escaped: the literal ends at the next quote of the same kind.
            const qsizetype close = closingIndex(start, c);
            setLiteralToken(m_text.mid(start + 1, close - start - 1));
            m_pos = close + 1;
            return;
        }
        case '<': {
            const qsizetype close = closingIndex(start, u'>');
            m_token.type = tkCharacterClass;
            m_token.text = classEscaped(m_text.mid(start + 1, close - start - 1));
            m_pos = close + 1;
            return;
        }
        default:
            if (isAsciiDigit(c)) {
                readNumber(start, false);
                return;
            }
            if (isAsciiLetter(c)) {
                readWord(start);
                return;
            }
            ++m_pos;  // white space, "[", "_" and everything else between tokens
        }
    }
}

// A number that reaches the end of the text is an error. A decimal value above 0x7FFFFFFF or a hex
// value above 0xFFFFFFFF raises, as does a bare $. The token text becomes the decimal value, so
// $10 reads as 16.
void TTressel::readNumber(qsizetype start, bool hex)
{
    const qsizetype n = m_text.size();
    qsizetype end = start + (hex ? 1 : 0);
    while (end < n && (hex ? hexValue(m_text[end]) >= 0 : isAsciiDigit(m_text[end])))
        ++end;
    m_token.type = tkDigit;
    m_token.text = m_text.mid(start, end - start);
    m_pos = end;
    if (end >= n)
        unexpectedEnd();
    bool ok = false;
    const qint64 value = hex ? m_token.text.mid(1).toLongLong(&ok, 16) : m_token.text.toLongLong(&ok, 10);
    if (!ok || value > (hex ? 0xFFFFFFFFLL : 0x7FFFFFFFLL))
        lineError(u'\'' + m_token.text + QStringLiteral("' is not a valid integer value"));
    // A hexadecimal count is a 32-bit integer like any other: "$FFFFFFFF" is -1.
    m_token.number = hex ? qint64(qint32(quint32(value))) : value;
    m_token.text = QString::number(m_token.number);
}

// A word is a letter followed by letters or digits. Any word starting with "group", in any case,
// is passed on as the group keyword and checked later in element.
void TTressel::readWord(qsizetype start)
{
    const qsizetype n = m_text.size();
    qsizetype end = start;
    while (end < n && (isAsciiLetter(m_text[end]) || isAsciiDigit(m_text[end])))
        ++end;
    const QString word = m_text.mid(start, end - start);
    m_token.type = tkKeyword;
    m_token.text = word;
    m_pos = end;
    if (end >= n)
        unexpectedEnd();
    if (word.startsWith(QLatin1String("group"), Qt::CaseInsensitive)) {
        m_token.keyword = QStringLiteral("group");
        return;
    }
    const TKeywordsRecord2 *row = tressel::findKeyword(word);
    if (!row)
        lineErrorAt(start, word + QStringLiteral(" is not a valid keyword"));
    // The keyword is the table's own spelling, lower-cased, so later comparisons do not depend on
    // how the user cased the word.
    m_token.keyword = QString::fromLatin1(row->Keyword.data(), qsizetype(row->Keyword.size())).toLower();
    if (m_token.keyword == u"ascii" || m_token.keyword == u"asc") {
        readByteFunction(word, false);
    } else if (m_token.keyword == u"ebcdic") {
        readByteFunction(word, true);
    } else if (row->SubType == 0) {
        m_token.type = tkCharacterClass;
        m_token.text = fragmentOf(*row);
    }
}

// The byte functions: ascii(65 66) takes numbers, ebcdic('text' 12) maps texts and numbers
// through the EBCDIC table.
void TTressel::readByteFunction(const QString &word, bool ebcdic)
{
    // For ascii, anything that is not a number is skipped until ")" or the end, and each number
    // keeps its low byte, so ascii(65 300) gives 0x41 and 0x2C. The ebcdic loop ends at the first
    // token that is not a literal, class or number, and that token must be ")".
    readToken();
    if (!isOperator(u'('))
        lineError(word + QStringLiteral(" must be followed by ( ... )"));
    QByteArray bytes;
    for (;;) {
        readToken();
        if (!ebcdic) {
            if (m_token.type == tkNone || isOperator(u')'))
                break;
            if (m_token.type == tkDigit)
                bytes += char(m_token.number & 0xFF);
            continue;
        }
        if (m_token.type != tkLiteral && m_token.type != tkCharacterClass && m_token.type != tkDigit)
            break;
        // raw keeps a one-character literal as written, before classEscaped, so a quoted "-" or
        // "]" is mapped as itself.
        const QString source = m_token.raw.isEmpty() ? m_token.text : m_token.raw;
        for (char b : tressel::toWindows1252(tressel::decodeEscapes(source)))
            bytes += char(tressel::ebcdicByte(static_cast<unsigned char>(b)));
    }
    if (ebcdic && !isOperator(u')'))
        lineError(word + QStringLiteral(" must be followed by ( rawByteString value )"));

    // The bytes replace the function's tokens as one literal token, or as a class when there is
    // exactly one byte.
    m_token = Token();
    setLiteralToken(tressel::fromWindows1252(bytes));
}

// Where a quoted literal or an angle-bracket class that starts at `start` closes; a text
// that ends first is an error.
qsizetype TTressel::closingIndex(qsizetype start, QChar close)
{
    // On failure the token text holds the rest of the pattern, so the error shows what was left
    // open.
    const qsizetype index = m_text.indexOf(close, start + 1);
    if (index < 0) {
        m_token.text = m_text.mid(start);
        m_pos = m_text.size();
        unexpectedEnd();
    }
    return index;
}

// One character is a class member (so that "'a' or 'b'" can merge), more are a literal.
void TTressel::setLiteralToken(const QString &chars)
{
    if (chars.size() == 1) {
        m_token.type = tkCharacterClass;
        m_token.raw = chars;
        m_token.text = classEscaped(chars);
    } else {
        m_token.type = tkLiteral;
        m_token.text = chars;
    }
}

// ---- grammar

QString TTressel::alternatives(bool inGroup)
{
    // sequence stops before the token that ends it, so nextToken then reads that "or", ")" or "]".
    // Inside a group the closing token must be ")", and at the top level "]".
    QStringList parts{wrapped(sequence())};
    nextToken();
    while (isKeyword("or")) {
        parts << wrapped(sequence());
        nextToken();
    }
    if (inGroup ? !isOperator(u')') : m_token.type != tkEnd)
        lineError(inGroup ? unmatchedText : QStringLiteral("Expecting ]"));
    // A single branch is returned as it is, while several become (?:a|b).
    if (parts.size() == 1)
        return parts.first();
    return QStringLiteral("(?:") + parts.join(u'|') + u')';
}

// Each step peeks one token and puts it back before element reads it; an empty sequence yields an
// empty string.
QString TTressel::sequence()
{
    QString result;
    for (;;) {
        const State before = save();
        nextToken();
        const bool stop = isKeyword("or") || isOperator(u')') || m_token.type == tkEnd || m_token.type == tkNone;
        restore(before);
        if (stop)
            return result;
        // A stray "+" or "-" that does not follow a number is consumed here and adds nothing.
        result += element().text;
    }
}

// fromClass is set only for class results, so quantified can apply a count without adding a group.
TTressel::Element TTressel::element()
{
    nextToken();
    switch (m_token.type) {
    case tkDigit:
        return {counted(m_token.number)};
    case tkOperator:
        if (isOperator(u'('))
            return {group()};
        return {};
    case tkCharacterClass: {
        const QString t = m_token.text;
        if (t == QLatin1String(tressel::anyCharMarker.data(), qsizetype(tressel::anyCharMarker.size())))
            return {QStringLiteral("."), true};
        if (t.size() == 1)
            return {escapedLiteral(t), true};
        // A two-character text starting with a backslash is one escaped member and is used without
        // brackets, so <-> gives \-.
        if (t.size() == 2 && t[0] == u'\\')
            return {t, true};
        return {u'[' + t + u']', true};
    }
    case tkLiteral:
        return {escapedLiteral(m_token.text)};
    case tkKeyword:
        break;
    default:
        return {};
    }

    const QString word = m_token.text;
    const QString &kw = m_token.keyword;
    // "group" followed by digits is a back-reference, so group2 gives \2; "group" alone, or
    // followed by anything other than digits, raises.
    if (kw == u"group") {
        const QString digits = word.mid(5);
        bool allDigits = !digits.isEmpty();
        for (QChar c : digits)
            allDigits = allDigits && isAsciiDigit(c);
        if (!allDigits)
            throw Exception(QStringLiteral("Invalid group name [") + word + u']');
        return {u'\\' + digits};
    }
    // The row is found again by the lower-cased keyword; readWord has already rejected unknown
    // words.
    const TKeywordsRecord2 *row = tressel::findKeyword(kw);
    if (row->isQuantifier)
        return {quantifier(word)};
    if (kw == u"not" || kw == u"non" || kw == u"anyexcept")
        return {notElement()};
    // capture(...) as 'name' makes a named group (?P<name>...). Without "as", the peeked token is
    // put back and the group is numbered.
    if (kw == u"capture") {
        const QString t = functionBody(word);
        const State after = save();
        nextToken();
        if (m_token.type == tkKeyword && m_token.text == u"as") {
            nextToken();
            if (m_token.type != tkLiteral)
                lineError(QStringLiteral("expecting capture() as 'varname'"));
            return {QStringLiteral("(?P<") + m_token.text + u'>' + t + u')'};
        }
        restore(after);
        return {u'(' + t + u')'};
    }
    if (kw == u"mustbeginwith" || kw == u"muststartwith")
        return {QStringLiteral("(?<=") + functionBody(word) + u')'};
    if (kw == u"mustnotbeginwith" || kw == u"mustnotstartwith")
        return {QStringLiteral("(?<!") + functionBody(word) + u')'};
    if (kw == u"mustendwith")
        return {QStringLiteral("(?=") + functionBody(word) + u')'};
    if (kw == u"mustnotendwith")
        return {QStringLiteral("(?!") + functionBody(word) + u')'};
    // For example, atomic(ab) gets (?:ab) from alternatives, drops the outer group, and gives ab+.
    if (kw == u"atomic") {
        QString t = functionBody(word);
        if (t.startsWith(QLatin1String("(?:")) && t.endsWith(u')'))
            t = t.mid(3, t.size() - 4);
        return {t + u'+'};
    }
    return {fragmentOf(*row)};
}

QString TTressel::functionBody(const QString &word)
{
    nextToken();
    if (!isOperator(u'('))
        lineError(word + QStringLiteral(" must be followed by ( ... )"));
    return alternatives(true);
}

QString TTressel::group()
{
    // alternatives has consumed the ")", so m_pos points just past it.
    const QString t = alternatives(true);
    // The ")" must not end the text: a group always sits inside brackets.
    if (m_pos >= m_text.size())
        unexpectedEnd();
    if (isAsciiDigit(m_text[m_pos])) {
        nextToken();  // a number after the group only marks it as capturing
        return u'(' + t + u')';
    }
    return QStringLiteral("(?:") + t + u')';
}

// Classes and "." take a quantifier directly, and anything else is grouped first, so 3 'ab' gives
// (?:ab){3}.
QString TTressel::quantified()
{
    const Element x = element();
    if (x.fromClass || x.text == u".")
        return x.text;
    return QStringLiteral("(?:") + x.text + u')';
}

QString TTressel::quantifier(const QString &word)
{
    // The word the user wrote is compared in lower case, not the table keyword.
    const QString kw = word.toLower();
    if (kw == u"optional" || kw == u"zeroorone")
        return quantified() + u'?';
    if (kw == u"zeroormore")
        return quantified() + u'*';
    if (kw == u"oneormore")
        return quantified() + u'+';
    if (kw == u"twoormore" || kw == u"many")
        return quantified() + QStringLiteral("{2,}");
    if (kw == u"shortest")
        return element().text;
    if (kw == u"longest")
        return QStringLiteral("(?:") + element().text + QStringLiteral("?)");
    // Any other quantifier keyword from the table raises here.
    lineError(QStringLiteral("Invalid quantifier ") + word);
}

// A number followed by "+" or by "or more" means n or more: 0 gives *, 1 gives +, and any other n
// gives {n,}. "n to m", "n-m" and "n..m" give {n,m}, a bare n gives {n}, and a bare 0 raises.
QString TTressel::counted(qint64 n)
{
    const QString count = QString::number(n);
    const auto orMore = [&]() {
        const QString x = quantified();
        if (n == 0)
            return x + u'*';
        if (n == 1)
            return x + u'+';
        return x + u'{' + count + QStringLiteral(",}");
    };

    // This lets a bare count put back the token it peeked, so that token is then read as the
    // counted element.
    const State afterCount = save();
    nextToken();
    if (isOperator(u'+'))
        return orMore();
    if (isKeyword("to") || isOperator(u'-') || m_token.type == tkRange) {
        nextToken();
        if (m_token.type != tkDigit)
            lineError(QStringLiteral("Expecting ") + count + QStringLiteral(" to <digits>"));
        const qint64 m = m_token.number;
        // Equal bounds are accepted, so 2 to 2 gives {2,2}.
        if (m < n)
            lineError(QStringLiteral("{n,m} m must be greater than or equal to n"));
        return quantified() + u'{' + count + u',' + QString::number(m) + u'}';
    }
    if (isKeyword("or")) {
        nextToken();
        if (!isKeyword("more"))
            lineError(QStringLiteral("Expecting <digits> or more ... "));
        return orMore();
    }
    if (n == 0)
        throw Exception(QStringLiteral("You cannot specifiy 0 occurences - please remove the text"));
    restore(afterCount);
    return quantified() + u'{' + count + u'}';
}

// A class is negated by adding ^, or by removing it if the class was already negated, so not <abc>
// gives [^abc].
QString TTressel::notElement()
{
    nextToken();
    if (m_token.type == tkCharacterClass) {
        const QString &t = m_token.text;
        if (t == QLatin1String(tressel::anyCharMarker.data(), qsizetype(tressel::anyCharMarker.size())))
            lineError(QStringLiteral("'not char' does not make sense"));
        if (t.startsWith(u'^'))
            return u'[' + t.mid(1) + u']';
        return QStringLiteral("[^") + t + u']';
    }
    if (m_token.type != tkLiteral)
        lineError(QStringLiteral("Expecting a character class after 'not'"));
    QString out;
    // A literal of two or more characters is decoded, and each character, with a surrogate pair
    // kept together, becomes its own [^c]. So not 'ab' matches two characters, the first not a and
    // the second not b.
    if (m_token.text.size() >= 2) {
        const QString decoded = tressel::decodeEscapes(m_token.text);
        for (qsizetype i = 0; i < decoded.size(); ++i) {
            QString c = decoded[i];
            if (decoded[i].isHighSurrogate() && i + 1 < decoded.size())
                c += decoded[++i];
            out += QStringLiteral("[^") + c + u']';
        }
    }
    return out;
}
