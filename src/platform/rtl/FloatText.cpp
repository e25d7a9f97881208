/*
 * Converts between doubles and runtime-style text, and reads runtime-style integers. Formatting
 * turns the double into a Decimal of 17 significant digits, rounds on those digits, then lays them
 * out in general, exponent or fixed form. TryStrToFloat checks the shape by hand before from_chars
 * and reads underflow as zero. Every integer reader goes through parseInteger with the target
 * width; the raising and default forms wrap the Try forms.
 */
#include "platform/rtl/FloatText.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// A finite value as decimal digits: value = 0.d1d2d3... * 10^exponent. Zero has no digits.
struct Decimal
{
    bool negative = false;
    std::string digits;
    // For example, 250 is digits "25" with exponent 3, and 0.05 is "5" with exponent -1.
    int exponent = 0;
};

void stripTrailingZeros(Decimal &d)
{
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    // No digits means zero; resetting the exponent makes every zero alike for the layouts, which
    // test for empty digits.
    if (d.digits.empty()) {
        d.exponent = 0;
        d.negative = false; // a value that rounds to zero loses its sign
    }
}

// 17 significant digits identify every double; rounding to fewer then works on these digits,
// half away from zero, as the runtime does.
Decimal toDecimal(double value)
{
    Decimal d;
    d.negative = std::signbit(value);
    char buf[64];
    // Scientific form with 16 decimals gives 17 significant digits, e.g. 250 becomes
    // 2.5000000000000000e+02.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 16);
    const std::string text(buf, res.ptr);
    const auto e = text.find('e');
    for (std::size_t i = 0; i < e; ++i)
        if (text[i] != '.')
            d.digits += text[i];
    // The text has its point after the first digit and Decimal before it, hence the +1: e+02 gives
    // exponent 3.
    d.exponent = std::stoi(text.substr(e + 1)) + 1;
    stripTrailingZeros(d);
    return d;
}

// Keeps `count` significant digits (none when count <= 0 but for a carry from the first).
void roundTo(Decimal &d, int count)
{
    if (count >= int(d.digits.size()))
        return;
    // A negative count drops every digit without carry; only count 0 can still carry into a new
    // first digit.
    if (count < 0) {
        d.digits.clear();
        stripTrailingZeros(d);
        return;
    }
    // Only the first dropped digit decides, so a half rounds away from zero. A carry through all
    // nines adds a leading 1: 995 kept to two digits becomes digits "1" with exponent 4, i.e.
    // 1000.
    const bool up = d.digits[count] >= '5';
    d.digits.resize(count);
    if (up) {
        int i = count - 1;
        while (i >= 0 && d.digits[i] == '9')
            d.digits[i--] = '0';
        if (i >= 0) {
            ++d.digits[i];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        }
    }
    stripTrailingZeros(d);
}

char digitAt(const Decimal &d, int i)
{
    // Positions outside the digits read as '0', which pads integer parts (250 needs a third digit)
    // and leading or trailing decimals.
    return i >= 0 && i < int(d.digits.size()) ? d.digits[i] : '0';
}

QString exponentText(int e, int minDigits, bool plusSign)
{
    // A minus is always written, a plus only when asked; (2, 2, true) gives "+02".
    QString s = e < 0 ? QStringLiteral("-") : (plusSign ? QStringLiteral("+") : QString());
    s += QString::number(std::abs(e)).rightJustified(minDigits, QLatin1Char('0'));
    return s;
}

QString general(Decimal d, int precision, int expDigits)
{
    roundTo(d, precision);
    if (d.digits.empty())
        return QStringLiteral("0");
    QString s = d.negative ? QStringLiteral("-") : QString();
    const int n = int(d.digits.size());
    // Scientific when the integer part is longer than precision or the value is below 0.0001: at
    // precision 15, 1e15 gives "1E15" and 0.00001 gives "1E-5", while 0.0001 stays "0.0001".
    // Rounding comes first, so a carry can move a value into this range.
    if (d.exponent > precision || d.exponent < -3) {
        s += QLatin1Char(d.digits[0]);
        if (n > 1)
            s += QLatin1Char('.') + QLatin1String(d.digits.data() + 1, n - 1);
        return s + QLatin1Char('E') + exponentText(d.exponent - 1, expDigits, false);
    }
    if (d.exponent <= 0) {
        s += QStringLiteral("0.") + QString(-d.exponent, QLatin1Char('0')) + QLatin1String(d.digits.data(), n);
        return s;
    }
    for (int i = 0; i < d.exponent; ++i)
        s += QLatin1Char(digitAt(d, i));
    if (n > d.exponent)
        s += QLatin1Char('.') + QLatin1String(d.digits.data() + d.exponent, n - d.exponent);
    return s;
}

QString exponential(Decimal d, int precision, int expDigits)
{
    roundTo(d, precision);
    QString s = d.negative ? QStringLiteral("-") : QString();
    s += QLatin1Char(digitAt(d, 0));
    // Always precision significant digits, zero-padded: 250 at precision 3 with expDigits 2 gives
    // "2.50E+02"; zero has no digits and gives exponent 0.
    if (precision > 1) {
        s += QLatin1Char('.');
        for (int i = 1; i < precision; ++i)
            s += QLatin1Char(digitAt(d, i));
    }
    const int e = d.digits.empty() ? 0 : d.exponent - 1;
    return s + QLatin1Char('E') + exponentText(e, expDigits, true);
}

// Fixed layouts without the sign; the integer part gets "," every three digits when asked.
QString fixedDigits(const Decimal &d, int decimals, bool thousands)
{
    QString intPart;
    if (d.exponent <= 0) {
        intPart = QStringLiteral("0");
    } else {
        for (int i = 0; i < d.exponent; ++i) {
            // A comma goes before a digit when the integer digits from it to the end are a
            // multiple of three: 1234567 gives "1,234,567".
            if (thousands && i > 0 && (d.exponent - i) % 3 == 0)
                intPart += QLatin1Char(',');
            intPart += QLatin1Char(digitAt(d, i));
        }
    }
    if (decimals <= 0)
        return intPart;
    QString s = intPart + QLatin1Char('.');
    // Decimals start at position exponent, so small values get their leading zeros from digitAt:
    // 0.05 with 2 decimals gives "0.05".
    for (int i = 0; i < decimals; ++i)
        s += QLatin1Char(digitAt(d, d.exponent + i));
    return s;
}

QString invalidInteger(const QString &text)
{
    return Format(QStringLiteral("'%s' is not a valid integer value"), {text});
}

QString invalidFloat(const QString &text)
{
    return Format(QStringLiteral("'%s' is not a valid floating point value"), {text});
}

// Parses a runtime integer: leading blanks, sign, then decimal or hex ("$", "0x", "x").
// `bits` is the width of the target type.
bool parseInteger(const QString &text, int bits, std::int64_t &out)
{
    int i = 0;
    const int n = int(text.size());
    // Only leading spaces are skipped; a trailing blank fails in the digit loop.
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    bool hex = false;
    if (i < n && text[i] == QLatin1Char('$')) {
        hex = true;
        ++i;
    } else if (i < n && (text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'))) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    // Nothing after the sign or prefix, as in "", "-" or "$", is no integer.
    if (i >= n)
        return false;
    const std::uint64_t base = hex ? 16 : 10;
    // Hex may fill every bit of the width; decimal stops at the signed maximum, one more when
    // negative, so "-2147483648" fits 32 bits.
    const std::uint64_t limit = hex ? (bits == 64 ? std::numeric_limits<std::uint64_t>::max() : 0xFFFFFFFFull)
                                    : (bits == 64 ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + negative
                                                  : std::uint64_t(std::numeric_limits<std::int32_t>::max()) + negative);
    std::uint64_t v = 0;
    for (; i < n; ++i) {
        const int c = text[i].unicode();
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // v*base+digit <= limit rearranged so nothing overflows: after 214748364 in 32-bit
        // decimal, 8 is refused unless the text is negative.
        if (v > (limit - digit) / base)
            return false;
        v = v * base + digit;
    }
    // Hex wraps into the signed range, as the runtime reads "$FFFFFFFF" as -1.
    std::int64_t r = bits == 64 ? std::int64_t(v) : std::int64_t(std::int32_t(std::uint32_t(v)));
    // A negative hex value is negated in the target width after the wrap: "-$10" gives -16.
    if (!hex)
        r = negative ? std::int64_t(0 - v) : std::int64_t(v);
    else if (negative)
        r = bits == 64 ? std::int64_t(0 - std::uint64_t(r)) : std::int64_t(std::int32_t(0u - std::uint32_t(r)));
    out = r;
    return true;
}

template <typename T>
bool tryInteger(const QString &text, T &value)
{
    std::int64_t v = 0;
    if (!parseInteger(text, int(sizeof(T) * 8), v))
        return false;
    // value is written only on success, which the Def forms rely on.
    value = T(v);
    return true;
}

template <typename T>
T integerOrRaise(const QString &text)
{
    T v = 0;
    if (!tryInteger(text, v))
        throw EConvertError(invalidInteger(text));
    return v;
}

} // namespace

QString FloatToStrF(double value, TFloatFormat format, int precision, int digits)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // precision counts significant digits; for general and exponent, digits is the least number of
    // exponent digits.
    precision = std::clamp(precision, 1, 18);
    Decimal d = toDecimal(value);
    switch (format) {
    case ffGeneral:
        return general(d, precision, std::clamp(digits, 0, 4));
    case ffExponent:
        return exponential(d, precision, std::clamp(digits, 0, 4));
    case ffFixed:
    case ffNumber:
    case ffCurrency:
        break;
    }
    digits = std::clamp(digits, 0, 18);
    // An integer part longer than precision cannot show in fixed form, so 1e20 at precision 15
    // gives "1E20".
    if (d.exponent > precision)
        return general(d, precision, 0);
    // Keeps digits places after the point, never more than precision significant digits. With
    // digits 2, 0.006 rounds at count 0 and carries to 0.01, while 0.001 becomes zero, loses its
    // sign and prints "0.00".
    roundTo(d, std::min(precision, d.exponent + digits));
    const QString body = fixedDigits(d, digits, format != ffFixed);
    if (format == ffCurrency) {
        // Currency puts the generic currency sign U+00A4 first and shows negatives in parentheses
        // instead of a minus.
        const QString money = QChar(0x00A4) + body;
        return d.negative ? QLatin1Char('(') + money + QLatin1Char(')') : money;
    }
    return d.negative ? QLatin1Char('-') + body : body;
}

QString FloatToStr(double value)
{
    // 0.1 gives "0.1" and 1e15 gives "1E15".
    return FloatToStrF(value, ffGeneral, 15, 0);
}

bool TryStrToFloat(const QString &text, double &value)
{
    // Blanks around the text are ignored; NAN, INF and -INF match in upper case only.
    const QString t = text.trimmed();
    if (t == QLatin1String("NAN")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (t == QLatin1String("INF") || t == QLatin1String("-INF")) {
        value = t.startsWith(QLatin1Char('-')) ? -std::numeric_limits<double>::infinity()
                                               : std::numeric_limits<double>::infinity();
        return true;
    }
    // Check the shape ourselves (from_chars takes "inf", hex floats and no "+" sign).
    std::string s;
    int i = 0;
    const int n = int(t.size());
    bool negative = false;
    // The sign stays out of s and is applied at the end, so from_chars sees an unsigned number.
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        negative = t[i++] == QLatin1Char('-');
    int mantissaDigits = 0;
    int leadPower = 0; // power of ten of the first non-zero digit, for telling underflow
    bool seenNonZero = false;
    int intDigits = 0;
    int firstIntIndex = -1;
    for (; i < n && t[i].isDigit() && t[i].unicode() < 128; ++i, ++mantissaDigits, ++intDigits) {
        s += char(t[i].unicode());
        if (!seenNonZero && t[i] != QLatin1Char('0')) {
            seenNonZero = true;
            firstIntIndex = intDigits;
        }
    }
    // "0012.5" has its first non-zero digit at index 2 of 4 integer digits, so 4 - 1 - 2 = 1
    // (tens); "0.005" gives -3 from the fraction.
    if (firstIntIndex >= 0)
        leadPower = intDigits - 1 - firstIntIndex;
    int fracDigits = 0;
    if (i < n && t[i] == QLatin1Char('.')) {
        s += '.';
        for (++i; i < n && t[i].isDigit() && t[i].unicode() < 128; ++i, ++mantissaDigits, ++fracDigits) {
            s += char(t[i].unicode());
            if (!seenNonZero && t[i] != QLatin1Char('0')) {
                seenNonZero = true;
                leadPower = -fracDigits - 1;
            }
        }
    }
    // A digit on either side of the point suffices: ".5" and "5." pass, "." fails.
    if (mantissaDigits == 0)
        return false;
    int exponent = 0;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        s += 'e';
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            s += char(t[i++].unicode());
        const int start = i;
        for (; i < n && t[i].isDigit() && t[i].unicode() < 128; ++i) {
            s += char(t[i].unicode());
            // The exponent stops growing past 100000, keeping the int from overflowing while still
            // far beyond a double's range.
            if (exponent < 100000)
                exponent = exponent * 10 + (t[i].unicode() - '0');
        }
        if (i == start)
            return false;
        if (s[s.size() - (i - start) - 1] == '-')
            exponent = -exponent;
    }
    if (i != n)
        return false;
    double v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars reports both directions as out of range; the leading digit's power plus the
    // exponent tells them apart: "1e-400" reads as 0, "1e400" fails.
    if (res.ec == std::errc::result_out_of_range) {
        // Too small for a double is zero; too large is not a number we can hold.
        if (!seenNonZero || leadPower + exponent < 0)
            v = 0;
        else
            return false;
    } else if (res.ec != std::errc() || res.ptr != s.data() + s.size()) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

double StrToFloat(const QString &text)
{
    double v = 0;
    // The message quotes the text as given, before trimming.
    if (!TryStrToFloat(text, v))
        throw EConvertError(invalidFloat(text));
    return v;
}

double StrToFloatDef(const QString &text, double defaultValue)
{
    double v = 0;
    return TryStrToFloat(text, v) ? v : defaultValue;
}

QString IntToStr(std::int64_t value)
{
    return QString::number(value);
}

bool TryStrToInt(const QString &text, int &value)
{
    return tryInteger(text, value);
}

int StrToInt(const QString &text)
{
    return integerOrRaise<int>(text);
}

int StrToIntDef(const QString &text, int defaultValue)
{
    tryInteger(text, defaultValue); // leaves the default alone when the text is no integer
    return defaultValue;
}

bool TryStrToInt64(const QString &text, std::int64_t &value)
{
    return tryInteger(text, value);
}

std::int64_t StrToInt64(const QString &text)
{
    return integerOrRaise<std::int64_t>(text);
}

std::int64_t StrToInt64Def(const QString &text, std::int64_t defaultValue)
{
    tryInteger(text, defaultValue); // leaves the default alone when the text is no integer
    return defaultValue;
}

QString IntToHex(int value, int digits)
{
    // Taken as unsigned, so negatives show in two's complement: IntToHex(-1, 4) gives "FFFFFFFF";
    // digits only pads and never cuts.
    return QString::number(std::uint32_t(value), 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QString IntToHex(std::int64_t value, int digits)
{
    return QString::number(std::uint64_t(value), 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}
