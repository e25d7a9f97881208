#pragma once
// Number texts with the runtime's rules, independent of the user's locale: "." is always the
// decimal separator and "," the thousands separator, so files written on one machine read
// the same on every other. Conversions that fail raise EConvertError with the runtime's
// messages ("'%s' is not a valid integer value", "'%s' is not a valid floating point value");
// the Try... forms return false instead and leave the output untouched.

#include <QString>

#include <cstdint>

// The layouts of FloatToStrF (and of Format's %e %f %g %n %m).
enum TFloatFormat {
    ffGeneral,  // shortest of fixed and scientific; trailing zeros removed
    ffExponent, // "-d.ddd...E+ddd"
    ffFixed,    // "-ddd.ddd"
    ffNumber,   // "-d,ddd.ddd"
    ffCurrency  // "¤d,ddd.dd", negative "(¤d,ddd.dd)" (the invariant currency layout)
};

// Formats value with `precision` significant digits (1..18). `digits` is the minimum
// number of exponent digits (0..4) for ffGeneral and ffExponent, and the number of decimals
// (0..18) for ffFixed, ffNumber and ffCurrency. Values round half away from zero. A fixed
// layout whose integer part needs more than `precision` digits falls back to ffGeneral.
// NaN and infinities give "NAN", "INF" and "-INF".
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits);

// General layout with 15 significant digits: "0.1", "-2.5", "1E20", "1.15740740740741E-5".
// Scientific when the value needs more than 15 integer digits or is below 0.0001.
QString FloatToStr(double value);

// Reads a decimal number with "." as separator and an optional exponent ("1.5E-3", "-2",
// " 7 " — surrounding blanks are allowed, thousands separators are not). Also "NAN", "INF"
// and "-INF" as FloatToStr writes them.
double StrToFloat(const QString &text);
double StrToFloatDef(const QString &text, double defaultValue);
bool TryStrToFloat(const QString &text, double &value);

QString IntToStr(std::int64_t value);

// Integers in decimal with an optional sign, or in hex after "$", "0x" or "0X" ("$FF" = 255);
// leading blanks are allowed, trailing ones are not. A decimal value outside the type's range
// is not valid; hex takes the full unsigned width, so "$FFFFFFFF" is -1 for int.
int StrToInt(const QString &text);
int StrToIntDef(const QString &text, int defaultValue);
bool TryStrToInt(const QString &text, int &value);
std::int64_t StrToInt64(const QString &text);
std::int64_t StrToInt64Def(const QString &text, std::int64_t defaultValue);
bool TryStrToInt64(const QString &text, std::int64_t &value);

// Upper-case hex with at least `digits` digits; a negative value gives its two's complement
// in the width of its type: IntToHex(-1, 2) is "FFFFFFFF", IntToHex(qint64(-1), 2) 16 "F"s.
QString IntToHex(int value, int digits);
QString IntToHex(std::int64_t value, int digits);
