#pragma once
// Delphi-style Format: formats come from language files, so a format and its arguments are
// checked against each other at run time and a mismatch never reaches undefined behaviour.
//
// Specifiers: %[index:][-][width][.precision]type with type one of d u x e f g n m p s
// (any case); "*" takes width, precision or index from the next (integer) argument; "%%" is
// a percent sign. An index moves the argument position for the specifiers that follow
// ("%d %d %0:d %d" with 10, 20 gives "10 20 10 20"). Width pads with blanks on the left, or
// on the right after "-".
//   d       integers; a precision pads with zeros after the sign ("%.5d" of -12 is "-00012")
//   u, x    unsigned decimal / upper-case hex of the 32-bit pattern of an int, 64-bit of
//           wider types; a precision pads with zeros
//   e       "d.ddd...E+ddd", precision = significant digits (default 15), exponent 3+ digits
//   f, n    fixed with precision decimals (default 2); n adds "," every three digits
//   g       shortest of fixed and scientific, 15 significant digits by default, exponent
//           without "+" and with 3+ digits ("1E020")
//   m       like n behind the invariant currency sign: "¤1,234.50", negative "(¤1,234.50)"
//   p       pointer as 16 upper-case hex digits
//   s       strings and characters; a precision cuts the text to that length
// Floats (e f g n m) accept double, float and currency arguments only; integers only d u x.
// Numbers always use "." as decimal separator and "," as thousands separator.
//
// Errors raise EConvertError whose message holds the whole format:
//   "No argument for format '%s'" when a specifier has no argument left;
//   "Format '%s' invalid or incompatible with argument" for a bad specifier, an argument of
//   the wrong kind, a width or precision above 100000, or any Boolean argument at all (a
//   bool here is nearly always a pointer or a flag passed by mistake).
// Arguments left over are ignored.

#include <QList>
#include <QString>

#include <cstdint>
#include <initializer_list>

class FormatArg
{
public:
    enum class Kind { Integer, Int64, Float, Currency, String, Char, Pointer, Boolean };

    FormatArg(int v) : m_kind(Kind::Integer), m_int(v) {}
    FormatArg(unsigned v) : m_kind(Kind::Int64), m_int(v) {}
    FormatArg(long v) : m_kind(Kind::Int64), m_int(v) {}
    FormatArg(unsigned long v) : m_kind(Kind::Int64), m_int(static_cast<std::int64_t>(v)) {}
    FormatArg(long long v) : m_kind(Kind::Int64), m_int(v) {}
    FormatArg(unsigned long long v) : m_kind(Kind::Int64), m_int(static_cast<std::int64_t>(v)) {}
    FormatArg(short v) : m_kind(Kind::Integer), m_int(v) {}
    FormatArg(unsigned short v) : m_kind(Kind::Integer), m_int(v) {}
    FormatArg(double v) : m_kind(Kind::Float), m_float(v) {}
    FormatArg(float v) : m_kind(Kind::Float), m_float(v) {}
    FormatArg(bool v) : m_kind(Kind::Boolean), m_int(v) {}
    FormatArg(QChar v) : m_kind(Kind::Char), m_string(v) {}
    FormatArg(char latin1) : m_kind(Kind::Char), m_string(QChar::fromLatin1(latin1)) {}
    FormatArg(const QString &v) : m_kind(Kind::String), m_string(v) {}
    FormatArg(QStringView v) : m_kind(Kind::String), m_string(v.toString()) {}
    FormatArg(QLatin1StringView v) : m_kind(Kind::String), m_string(v) {}
    FormatArg(const char *utf8) : m_kind(Kind::String), m_string(QString::fromUtf8(utf8)) {}
    FormatArg(const void *p) : m_kind(Kind::Pointer), m_int(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(p))) {}

    // Currency: a fixed-point value scaled by 10000, formatted like a float by e f g n m.
    static FormatArg currency(std::int64_t scaledBy10000);

    Kind kind() const { return m_kind; }
    std::int64_t toInt() const { return m_int; }
    double toFloat() const { return m_float; }
    const QString &toString() const { return m_string; }

private:
    FormatArg(Kind k) : m_kind(k) {}
    Kind m_kind;
    std::int64_t m_int = 0;
    double m_float = 0;
    QString m_string;
};

using FormatArgs = QList<FormatArg>;

QString Format(const QString &format, std::initializer_list<FormatArg> args);
QString Format(const QString &format, const FormatArgs &args);
