/*
 * Implements Format by walking the format text once with a Formatter, which holds the read
 * position and the next argument's index as shared state. run copies the literal text up to each
 * '%' and parses index, justification, width and precision, with readNumber taking either digits
 * or '*'. convert then takes the next argument, checks its kind against the type letter and
 * renders it, and run pads the result to the width. Every mismatch or missing argument leaves
 * through invalidFormat or argumentMissing, which throw, so no partial text is ever returned.
 */
#include "platform/rtl/Format.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FloatText.h"

#include <cstdlib>

namespace {

// Widths and precisions beyond this come only from a broken format text; refusing them keeps
// a bad language file from asking for gigabytes of padding.
constexpr int MaxWidth = 100000;

[[noreturn]] void invalidFormat(const QString &format)
{
    // The message holds the whole format rather than the failing specifier, so the entry in the
    // language file can be found from it.
    throw EConvertError(QStringLiteral("Format '") + format + QStringLiteral("' invalid or incompatible with argument"));
}

[[noreturn]] void argumentMissing(const QString &format)
{
    throw EConvertError(QStringLiteral("No argument for format '") + format + QStringLiteral("'"));
}

class Formatter
{
public:
    // Only a reference to the format and a pointer to the arguments are kept, so both must outlive
    // the Formatter; the public Format overloads use it as a temporary within one expression.
    Formatter(const QString &format, const FormatArg *args, qsizetype count)
        : m_format(format), m_args(args), m_count(count)
    {
    }

    QString run();

private:
    // Past the end this gives a null QChar, which is none of '*', '-', '.', ':', '%' or a digit,
    // so every parsing step stops there without its own bounds check.
    QChar peek() const { return m_pos < m_format.size() ? m_format[m_pos] : QChar(); }
    const FormatArg &nextArg();
    bool isInteger(const FormatArg &a) const
    {
        return a.kind() == FormatArg::Kind::Integer || a.kind() == FormatArg::Kind::Int64;
    }
    bool readNumber(int &value);
    QString convert(QChar type, int precision);

    const QString &m_format;
    const FormatArg *m_args;
    qsizetype m_count;
    qsizetype m_pos = 0;
    // An index specifier overwrites this position, and the following specifiers go on from it.
    qsizetype m_argIndex = 0;
};

const FormatArg &Formatter::nextArg()
{
    if (m_argIndex >= m_count)
        argumentMissing(m_format);
    return m_args[m_argIndex++];
}

// Digits, or "*" taking an integer argument. Returns false when neither is there.
bool Formatter::readNumber(int &value)
{
    // '*' consumes an argument before the type's own one: "%*d" with 5, 42 gives "   42".
    if (peek() == QLatin1Char('*')) {
        ++m_pos;
        const FormatArg &a = nextArg();
        // The range is checked on the 64-bit value before it is narrowed to int, so a large Int64
        // cannot wrap into an allowed width.
        if (!isInteger(a) || a.toInt() > MaxWidth || a.toInt() < -MaxWidth)
            invalidFormat(m_format);
        value = int(a.toInt());
        return true;
    }
    if (!(peek() >= QLatin1Char('0') && peek() <= QLatin1Char('9')))
        return false;
    value = 0;
    while (peek() >= QLatin1Char('0') && peek() <= QLatin1Char('9')) {
        value = value * 10 + (peek().unicode() - '0');
        // Checked after each digit, so value stays at most 100000 * 10 + 9 and the int never
        // overflows.
        if (value > MaxWidth)
            invalidFormat(m_format);
        ++m_pos;
    }
    return true;
}

QString Formatter::convert(QChar type, int precision)
{
    const FormatArg &a = nextArg();
    using K = FormatArg::Kind;
    switch (type.toLower().unicode()) {
    case 'd': {
        if (!isInteger(a))
            break;
        const std::int64_t v = a.toInt();
        // The magnitude is computed in unsigned arithmetic, so the most negative int64 gives
        // 9223372036854775808 instead of a signed overflow.
        const std::uint64_t magnitude = v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v);
        QString digits = QString::number(magnitude);
        // For -12 with precision 5, "12" becomes "00012" and then "-00012".
        if (precision > digits.size())
            digits = digits.rightJustified(precision, QLatin1Char('0'));
        return v < 0 ? QLatin1Char('-') + digits : digits;
    }
    case 'u':
    case 'x': {
        if (!isInteger(a))
            break;
        // An Integer argument is read as its 32-bit pattern, an Int64 as its 64-bit one.
        const std::uint64_t v = a.kind() == K::Integer ? std::uint64_t(std::uint32_t(a.toInt())) : std::uint64_t(a.toInt());
        QString digits = type.toLower() == QLatin1Char('u') ? QString::number(v) : QString::number(v, 16).toUpper();
        if (precision > digits.size())
            digits = digits.rightJustified(precision, QLatin1Char('0'));
        return digits;
    }
    case 'e':
    case 'f':
    case 'g':
    case 'n':
    case 'm': {
        if (a.kind() != K::Float && a.kind() != K::Currency)
            break;
        const double v = a.toFloat();
        switch (type.toLower().unicode()) {
        case 'e':
            // Precision -1 means none was given; e and g then use 15 significant digits, while f,
            // n and m use 18 significant digits and 2 decimals.
            return FloatToStrF(v, ffExponent, precision < 0 ? 15 : precision, 3);
        case 'g':
            return FloatToStrF(v, ffGeneral, precision < 0 ? 15 : precision, 3);
        case 'f':
            return FloatToStrF(v, ffFixed, 18, precision < 0 ? 2 : precision);
        case 'n':
            return FloatToStrF(v, ffNumber, 18, precision < 0 ? 2 : precision);
        default:
            return FloatToStrF(v, ffCurrency, 18, precision < 0 ? 2 : precision);
        }
    }
    case 'p':
        if (a.kind() != K::Pointer)
            break;
        // Padded to two hex digits per pointer byte, which is 16 digits with 8-byte pointers.
        return QString::number(std::uint64_t(a.toInt()), 16).toUpper().rightJustified(2 * sizeof(void *), QLatin1Char('0'));
    case 's':
        if (a.kind() != K::String && a.kind() != K::Char)
            break;
        return precision >= 0 ? a.toString().left(precision) : a.toString();
    default:
        break;
    }
    // Reached through a break, either for a kind mismatch or for an unknown type letter; the
    // argument has already been consumed.
    invalidFormat(m_format);
}

QString Formatter::run()
{
    // Boolean arguments are refused up front, even when no specifier would reach them.
    for (qsizetype k = 0; k < m_count; ++k)
        if (m_args[k].kind() == FormatArg::Kind::Boolean)
            invalidFormat(m_format);

    QString out;
    out.reserve(m_format.size() + 16);
    const qsizetype n = m_format.size();
    while (m_pos < n) {
        const qsizetype percent = m_format.indexOf(QLatin1Char('%'), m_pos);
        if (percent < 0) {
            out += QStringView(m_format).mid(m_pos);
            break;
        }
        out += QStringView(m_format).mid(m_pos, percent - m_pos);
        m_pos = percent + 1;
        // "%%" emits a single '%' and consumes no argument.
        if (peek() == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++m_pos;
            continue;
        }
        // %[index:][-][width][.precision]type
        int number = 0;
        bool haveNumber = readNumber(number);
        // A number followed by ':' is an index, not a width; after it, '-' and a width may still
        // follow.
        if (haveNumber && peek() == QLatin1Char(':')) {
            // Only a '*' index can be negative, because digits never are.
            if (number < 0)
                invalidFormat(m_format);
            m_argIndex = number;
            ++m_pos;
            haveNumber = false;
        }
        bool leftJustify = false;
        if (!haveNumber) {
            if (peek() == QLatin1Char('-')) {
                leftJustify = true;
                ++m_pos;
            }
            haveNumber = readNumber(number);
        }
        // A negative '*' width is never greater than the text size, so it pads nothing.
        const int width = haveNumber ? number : 0;
        int precision = -1;
        if (peek() == QLatin1Char('.')) {
            ++m_pos;
            if (!readNumber(precision))
                precision = 0;
        }
        if (m_pos >= n)
            invalidFormat(m_format);
        const QChar type = m_format[m_pos++];
        const QString text = convert(type, precision);
        // The width only pads and never cuts: "%-5d" of 42 gives "42   ", and "%1d" of 42 gives
        // "42".
        if (width > text.size())
            out += leftJustify ? text.leftJustified(width) : text.rightJustified(width);
        else
            out += text;
    }
    return out;
}

} // namespace

FormatArg FormatArg::currency(std::int64_t scaledBy10000)
{
    FormatArg a(Kind::Currency);
    a.m_int = scaledBy10000;
    // convert reads only this double, so 12345 prints like the float 1.2345.
    a.m_float = double(scaledBy10000) / 10000.0;
    return a;
}

QString Format(const QString &format, std::initializer_list<FormatArg> args)
{
    // The list's storage lives until the end of this full expression, which covers the whole run.
    return Formatter(format, args.begin(), qsizetype(args.size())).run();
}

QString Format(const QString &format, const FormatArgs &args)
{
    return Formatter(format, args.constData(), args.size()).run();
}
