#pragma once
// Delphi-style Format: formats come from language files, so a format and its arguments are
// checked against each other at run time. A mismatch (wrong kind, too few arguments, a bad
// specifier) raises EConvertError "Format '%s' invalid or incompatible with argument" and
// never reaches undefined behaviour.
//
// Specifiers: %[index:][-][width][.precision]type with type one of d u x e f g n m p s
// (any case); "*" takes width or precision from the arguments; "%%" is a percent sign.
// Numbers always use "." as decimal separator and "," as thousands separator (%n, %m).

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
    FormatArg(const QString &v) : m_kind(Kind::String), m_string(v) {}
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
