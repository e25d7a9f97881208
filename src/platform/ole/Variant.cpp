/*
 * Implements the tagged value type: each constructor or factory sets m_type and fills at most one
 * payload field (m_int, m_double, m_string, m_dispatch or m_array). Every accessor switches on
 * m_type to read that field. Conversions to text, integers, floating point, Boolean and Dispatch
 * follow Delphi semantics. Every unsupported case goes through cannotConvert, which throws
 * EConvertError naming both types. Arrays are held through a shared pointer to an immutable
 * VariantArray, so copies of a Variant share one set of elements.
 */
#include "platform/ole/Variant.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FloatText.h"

#include <cmath>
#include <limits>

namespace ole {

Variant::Variant(bool v) : m_type(Type::Bool), m_int(v ? 1 : 0) {}
Variant::Variant(std::int16_t v) : m_type(Type::Int16), m_int(v) {}
Variant::Variant(int v) : m_type(Type::Int32), m_int(v) {}
Variant::Variant(long v) : m_type(Type::Int64), m_int(v) {}
Variant::Variant(long long v) : m_type(Type::Int64), m_int(v) {}
Variant::Variant(double v) : m_type(Type::Double), m_double(v) {}
Variant::Variant(const QString &v) : m_type(Type::String), m_string(v) {}
Variant::Variant(const char *utf8) : m_type(Type::String), m_string(QString::fromUtf8(utf8)) {}
Variant::Variant(DispatchPtr v) : m_type(Type::Dispatch), m_dispatch(std::move(v)) {}
// The array is copied once into shared, immutable storage.
Variant::Variant(const VariantArray &v) : m_type(Type::Array), m_array(std::make_shared<const VariantArray>(v)) {}

Variant Variant::null()
{
    Variant v;
    v.m_type = Type::Null;
    return v;
}

Variant Variant::date(double days)
{
    Variant v;
    v.m_type = Type::Date;
    v.m_double = days;
    return v;
}

Variant Variant::currency(std::int64_t scaledBy10000)
{
    Variant v;
    v.m_type = Type::Currency;
    v.m_int = scaledBy10000;
    return v;
}

Variant Variant::error(HRESULT scode)
{
    Variant v;
    v.m_type = Type::Error;
    v.m_int = scode;
    return v;
}

Variant Variant::array(const VariantList &elements, std::int64_t lower)
{
    VariantArray a;
    // There is one dimension whose count is the number of elements; for example, three elements
    // with lower bound 1 cover indices 1 to 3.
    a.bounds = {{lower, elements.size()}};
    a.elements = elements;
    return Variant(a);
}

Variant Variant::array2D(std::int64_t rows, std::int64_t columns, const VariantList &elements,
                         std::int64_t rowLower, std::int64_t columnLower)
{
    // The element count must equal rows times columns; for example, 2 x 3 needs six elements, and
    // anything else throws.
    if (rows < 0 || columns < 0 || elements.size() != rows * columns)
        throw EConvertError(QStringLiteral("Array bounds do not match its elements"));
    VariantArray a;
    a.bounds = {{rowLower, rows}, {columnLower, columns}};
    a.elements = elements;
    return Variant(a);
}

const VariantArray &Variant::arrayValue() const
{
    if (m_type != Type::Array)
        cannotConvert("Array");
    return *m_array;
}

const Variant &Variant::at(std::int64_t i) const
{
    const VariantArray &a = arrayValue();
    // The index is relative to the lower bound. With lower 1 and count 3, i = 3 maps to element 2,
    // while i = 4 gives 3 >= 3 and throws.
    if (a.bounds.size() != 1 || i < a.bounds[0].lower || i - a.bounds[0].lower >= a.bounds[0].count)
        throw EConvertError(QStringLiteral("Variant array index out of bounds"));
    return a.elements[i - a.bounds[0].lower];
}

const Variant &Variant::at(std::int64_t row, std::int64_t column) const
{
    const VariantArray &a = arrayValue();
    if (a.bounds.size() != 2)
        throw EConvertError(QStringLiteral("Variant array index out of bounds"));
    const std::int64_t r = row - a.bounds[0].lower, c = column - a.bounds[1].lower;
    if (r < 0 || r >= a.bounds[0].count || c < 0 || c >= a.bounds[1].count)
        throw EConvertError(QStringLiteral("Variant array index out of bounds"));
    // Elements are stored row-major. For a 1-based 2 x 3 array, at(2, 3) gives r = 1 and c = 2,
    // which is element 1 * 3 + 2 = 5.
    return a.elements[r * a.bounds[1].count + c];
}

QString Variant::typeName(Type type)
{
    switch (type) {
    case Type::Empty: return QStringLiteral("Empty");
    case Type::Null: return QStringLiteral("Null");
    case Type::Bool: return QStringLiteral("Boolean");
    case Type::Int16: return QStringLiteral("Smallint");
    case Type::Int32: return QStringLiteral("Integer");
    case Type::Int64: return QStringLiteral("Int64");
    case Type::Double: return QStringLiteral("Double");
    case Type::Currency: return QStringLiteral("Currency");
    case Type::Date: return QStringLiteral("Date");
    case Type::String: return QStringLiteral("OleStr");
    case Type::Dispatch: return QStringLiteral("Dispatch");
    case Type::Error: return QStringLiteral("Error");
    case Type::Array: return QStringLiteral("Array Variant");
    }
    // This is reached only for a value outside the enumerators.
    return QString();
}

void Variant::cannotConvert(const char *to) const
{
    throw EConvertError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                            .arg(typeName(m_type), QLatin1String(to)));
}

static QString currencyToText(std::int64_t scaled)
{
    const bool negative = scaled < 0;
    // Negating in unsigned arithmetic gives the magnitude even for the most negative int64, whose
    // negation would overflow as a signed value.
    const std::uint64_t magnitude = negative ? 0 - std::uint64_t(scaled) : std::uint64_t(scaled);
    QString text = QString::number(magnitude / 10000);
    std::uint64_t fraction = magnitude % 10000;
    if (fraction) {
        // The fraction is padded to four digits and its trailing zeros dropped. So 15000 gives
        // 1.5, -12345 gives -1.2345, and 20000 gives 2 with no decimal point.
        QString digits = QString::number(fraction).rightJustified(4, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        text += QLatin1Char('.') + digits;
    }
    return negative ? QLatin1Char('-') + text : text;
}

// Delphi rounds half to even when a float becomes an integer.
static std::int64_t roundToInteger(double value, const Variant &from)
{
    // nearbyint rounds in the current mode, which by default is to nearest even: 2.5 becomes 2 and
    // 3.5 becomes 4.
    const double r = std::nearbyint(value);
    // The range test is written negated so that NaN, for which both comparisons are false, is
    // rejected too. The upper bound is exclusive because 2^63 itself does not fit in an int64.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        throw EConvertError(QStringLiteral("Could not convert variant of type (%1) into type (Int64)")
                                .arg(Variant::typeName(from.type())));
    return static_cast<std::int64_t>(r);
}

static bool textToDouble(const QString &text, double *out)
{
    return TryStrToFloat(text, *out);
}

QString Variant::toString() const
{
    switch (m_type) {
    case Type::Empty: return QString();
    case Type::Bool: return m_int ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Int16:
    case Type::Int32:
    case Type::Int64: return QString::number(m_int);
    case Type::Double: return FloatToStr(m_double);
    case Type::Currency: return currencyToText(m_int);
    case Type::Date: return DateTimeToStr(m_double);
    case Type::String: return m_string;
    default: cannotConvert("OleStr");
    }
}

std::int64_t Variant::toInt64() const
{
    switch (m_type) {
    case Type::Empty: return 0;
    case Type::Bool: return m_int ? -1 : 0;
    case Type::Int16:
    case Type::Int32:
    case Type::Int64: return m_int;
    case Type::Double:
    case Type::Date: return roundToInteger(m_double, *this);
    // The scaled amount is divided back to units before rounding, so 25000 (meaning 2.5) rounds to
    // 2.
    case Type::Currency: return roundToInteger(double(m_int) / 10000.0, *this);
    case Type::String: {
        std::int64_t i = 0;
        // Integer text is tried first on the trimmed string. Only if that fails is the text parsed
        // as floating point and rounded like a Double.
        if (TryStrToInt64(m_string.trimmed(), i))
            return i;
        double d = 0;
        if (textToDouble(m_string, &d))
            return roundToInteger(d, *this);
        cannotConvert("Integer");
    }
    default: cannotConvert("Integer");
    }
}

int Variant::toInt() const
{
    const std::int64_t v = toInt64();
    // The range check reports the source type, so a Double of 3e9 fails as "Double into Integer".
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw EConvertError(QStringLiteral("Could not convert variant of type (%1) into type (Integer)")
                                .arg(typeName(m_type)));
    return static_cast<int>(v);
}

double Variant::toDouble() const
{
    switch (m_type) {
    case Type::Empty: return 0;
    // True is -1 here, as in toInt64, not 1.
    case Type::Bool: return m_int ? -1 : 0;
    case Type::Int16:
    case Type::Int32:
    case Type::Int64: return double(m_int);
    case Type::Double:
    case Type::Date: return m_double;
    case Type::Currency: return double(m_int) / 10000.0;
    case Type::String: {
        double d = 0;
        if (textToDouble(m_string, &d))
            return d;
        cannotConvert("Double");
    }
    default: cannotConvert("Double");
    }
}

bool Variant::toBool() const
{
    switch (m_type) {
    case Type::Empty: return false;
    case Type::Bool:
    case Type::Int16:
    case Type::Int32:
    case Type::Int64:
    case Type::Currency: return m_int != 0;
    case Type::Double:
    case Type::Date: return m_double != 0;
    case Type::String: {
        // True and False are matched case-insensitively after trimming. Any other text counts as
        // true when it parses to a nonzero number.
        const QString t = m_string.trimmed();
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
        double d = 0;
        if (textToDouble(t, &d))
            return d != 0;
        cannotConvert("Boolean");
    }
    default: cannotConvert("Boolean");
    }
}

DispatchPtr Variant::toDispatch() const
{
    switch (m_type) {
    case Type::Empty:
    // Empty and Null both read as no object, the same as Nothing.
    case Type::Null: return nullptr;
    case Type::Dispatch: return m_dispatch;
    default: cannotConvert("Dispatch");
    }
}

bool Variant::operator==(const Variant &other) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Type::Empty:
    case Type::Null: return true;
    case Type::Double:
    // Two NaN values count as equal, unlike a plain double comparison, so a NaN Variant equals
    // itself.
    case Type::Date: return m_double == other.m_double || (std::isnan(m_double) && std::isnan(other.m_double));
    case Type::String: return m_string == other.m_string;
    case Type::Dispatch: return m_dispatch == other.m_dispatch;
    case Type::Array:
        // When both sides share the same storage, the element-by-element comparison of bounds and
        // elements is skipped.
        return m_array == other.m_array
            || (m_array->bounds == other.m_array->bounds && m_array->elements == other.m_array->elements);
    // Bool, the integer types, Currency and Error all compare their m_int payload.
    default: return m_int == other.m_int;
    }
}

} // namespace ole
