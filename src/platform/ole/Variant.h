#pragma once
// The value that crosses the automation layer: every kind a late-bound call can pass or
// return. Conversions follow the Delphi variant rules in one place (Empty is "" and 0, a
// Boolean is "True"/"False" as text and -1/0 as a number, "." is always the decimal
// separator); a conversion that has no meaning raises EConvertError.

#include "platform/rtl/Exceptions.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace ole {

class Dispatch;
using DispatchPtr = std::shared_ptr<Dispatch>;
class Variant;
using VariantList = QList<Variant>;

// SCODE of a missing optional argument (an Error variant with this code stands for it).
constexpr HRESULT ParamNotFound = HRESULT(0x80020004);

// One or two dimensions, each with a lower bound; elements in row-major order.
struct VariantArray
{
    struct Bound
    {
        std::int64_t lower = 0;
        std::int64_t count = 0;
        bool operator==(const Bound &) const = default;
    };
    QList<Bound> bounds;
    QList<Variant> elements;
};

class Variant
{
public:
    enum class Type { Empty, Null, Bool, Int16, Int32, Int64, Double, Currency, Date, String, Dispatch, Error, Array };

    Variant() = default;
    Variant(bool v);
    Variant(std::int16_t v);
    Variant(int v);
    // Both 64-bit spellings (std::int64_t is one, qsizetype the other), so sizes convert as is.
    Variant(long v);
    Variant(long long v);
    Variant(double v);
    Variant(const QString &v);
    Variant(const char *utf8);
    Variant(DispatchPtr v);
    Variant(const VariantArray &v);

    static Variant null();
    // Days since 1899-12-30, the fraction being the time of day.
    static Variant date(double days);
    // A fixed-point amount scaled by 10000.
    static Variant currency(std::int64_t scaledBy10000);
    static Variant error(HRESULT scode);
    // The argument left out of a call: Error ParamNotFound.
    static Variant missing() { return error(ParamNotFound); }
    // A null Dispatch, the application's Nothing.
    static Variant nothing() { return Variant(DispatchPtr()); }
    // A one-dimensional array with the given lower bound.
    static Variant array(const VariantList &elements, std::int64_t lower = 0);
    // A two-dimensional array, rows x columns, each with its lower bound, elements row by row.
    static Variant array2D(std::int64_t rows, std::int64_t columns, const VariantList &elements,
                           std::int64_t rowLower = 1, std::int64_t columnLower = 1);

    Type type() const { return m_type; }
    bool isEmpty() const { return m_type == Type::Empty; }
    bool isNull() const { return m_type == Type::Null; }
    bool isNothing() const { return m_type == Type::Dispatch && !m_dispatch; }
    bool isMissing() const { return m_type == Type::Error && m_int == ParamNotFound; }
    // Empty, Null or a Dispatch that holds nothing.
    bool isEmptyNullOrNothing() const { return isEmpty() || isNull() || isNothing(); }

    // Delphi conversions; EConvertError where the value has no such meaning.
    QString toString() const;
    bool toBool() const;
    int toInt() const;
    std::int64_t toInt64() const;
    double toDouble() const;
    // The object of a Dispatch variant (null for Nothing, Empty and Null); EConvertError otherwise.
    DispatchPtr toDispatch() const;

    // Raw payloads: the value for its own type only.
    std::int64_t currencyValue() const { return m_int; }
    double dateValue() const { return m_double; }
    HRESULT errorCode() const { return HRESULT(m_int); }
    const VariantArray &arrayValue() const;
    // Element of a one- or two-dimensional array by its bounds-relative index (EConvertError
    // outside the bounds).
    const Variant &at(std::int64_t i) const;
    const Variant &at(std::int64_t row, std::int64_t column) const;

    // Same type and same value; objects compare by identity.
    bool operator==(const Variant &other) const;

    // The type's name as the runtime prints it in conversion errors ("Null", "OleStr", ...).
    static QString typeName(Type type);

private:
    [[noreturn]] void cannotConvert(const char *to) const;

    Type m_type = Type::Empty;
    std::int64_t m_int = 0; // Bool, Int16/32/64, Currency (scaled), Error
    double m_double = 0;    // Double, Date
    QString m_string;
    DispatchPtr m_dispatch;
    std::shared_ptr<const VariantArray> m_array;
};

} // namespace ole
