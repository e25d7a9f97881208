#pragma once
// The text a cell shows, which is what a search in values looks at.
//
// General (numFmtId 0, and every format this code does not understand): up to 11 characters
// for the number without its sign, as a standard-width column shows it:
//  - 0 is "0";
//  - a magnitude from 1E-4 up to (not including) 1E11 is written in decimals, rounded to as
//    many decimals as fit in 11 characters ("0." counts for magnitudes below 1), trailing zeros
//    and a trailing "." dropped: 1234567.891234 -> "1234567.891", 0.000123456789 ->
//    "0.000123457", 12345678901 -> "12345678901";
//  - any other magnitude (or one that rounding carries up to 1E11) is scientific: a mantissa
//    with up to 5 decimals (4 when the exponent has three digits), trailing zeros dropped, "E",
//    the exponent's sign and at least two digits: "1.23457E+11", "1E-05", "1.2346E+100";
//  - a negative number is "-" and the text of its magnitude.
// Booleans are "TRUE"/"FALSE"; error values show their literal ("#N/A").
//
// Number formats: the built-in ones by numFmtId, 14 being the short date m/d/yyyy and 22
// m/d/yyyy h:mm (the English (United States) forms), and custom format codes with up to four
// sections (positive; negative; zero; text) and [<>=] conditions; quoted and "\" literals, "_x"
// as a space, "*x" fills dropped, colours and locale tags ignored, "[$sym-409]" giving "sym";
// digits "0", "#", "?", ".", thousands "," and scaling by trailing ",", "%", "E+"/"E-";
// dates and times y, m, d, h, m, s (m is minutes after h or before s), ddd/dddd, mmm/mmmm/mmmmm,
// AM/PM and A/P, fractions of seconds, elapsed [h] [m] [s]; "@" for the text. Fractions
// ("# ?/?") and other codes not listed fall back to General. Dates use the 1900 date system
// (serial 60 is the 29th of February 1900) unless the workbook uses the 1904 one.

#include <QString>

namespace sheet {

struct DisplayOptions
{
    bool date1904 = false;
};

QString generalNumberText(double value);

// The format code of a built-in numFmtId, or an empty text for an id without one.
QString builtinFormatCode(int numFmtId);

// The displayed text of a number in the format `formatCode` (a custom numFmt's code) or, when
// that is empty, the built-in `numFmtId`.
QString displayNumber(double value, int numFmtId, const QString &formatCode = QString(),
                      const DisplayOptions &options = {});

// The displayed text of a text cell: the text itself unless the format has a text section.
QString displayString(const QString &text, int numFmtId, const QString &formatCode = QString());

inline QString displayBoolean(bool value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

} // namespace sheet
