#pragma once
// Date-times as the runtime and the automation values hold them: a double counting days since
// 1899-12-30 00:00, its fraction the time of day, in local time. Before that day the value is
// negative and the fraction still counts forward from midnight: -1.25 is 1899-12-29 06:00
// (the whole part gives the day, the absolute fraction the time). Valid years: 1..9999.
//
// Texts are locale independent: English month and day names, and the separators and layouts
// of TFormatSettings (whose defaults are fixed, never taken from the user's locale).

#include <QString>

class QDateTime;

using TDateTime = double;

// Layouts used by FormatDateTime, DateTimeToStr, DateToStr and TimeToStr. In a format, "/"
// stands for DateSeparator and ":" for TimeSeparator.
struct TFormatSettings
{
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QString ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    QString LongDateFormat = QStringLiteral("dddd, d mmmm yyyy");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
};

// The current local date and time, with milliseconds; Date() is today at midnight.
TDateTime Now();
TDateTime Date();

// Raise EConvertError "Invalid argument to date encode" / "Invalid argument to time encode"
// for a date outside 1..9999 or a time outside 0:00:00.000..23:59:59.999.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
bool TryEncodeDate(int year, int month, int day, TDateTime &value);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime &value);
// Date and time together, negative days handled by the rule above.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);

// The value is first rounded to whole milliseconds (half to even), so 23:59:59.9996 reads as
// the next day's midnight.
void DecodeDate(TDateTime value, int &year, int &month, int &day);
void DecodeTime(TDateTime value, int &hour, int &minute, int &second, int &millisecond);

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);
// The same time of day `days` days later (earlier when negative), across 1899-12-30 too.
TDateTime IncDay(TDateTime value, int days = 1);

// Conversions with QDateTime in local time. An invalid QDateTime gives 0; a value outside the
// valid years gives an invalid QDateTime.
QDateTime DateTimeToQDateTime(TDateTime value);
TDateTime QDateTimeToDateTime(const QDateTime &dateTime);

// Format tokens, without regard to case:
//   yy yyyy       year in two / four digits
//   m mm mmm mmmm month: number, two digits, "Jan", "January" (minutes right after h/hh)
//   d dd ddd dddd day: number, two digits, "Sun", "Sunday"; ddddd / dddddd: the short /
//                 long date format
//   h hh          hour (12-hour clock when an am/pm token follows somewhere)
//   n nn s ss     minute, second; z zz zzz milliseconds with at least 1, 2, 3 digits
//   t tt          short / long time format; c: short date, then long time unless midnight
//   am/pm a/p     "am"/"pm" (or "a"/"p") in the case written; ampm: TimeAMString/TimePMString
//   / :           DateSeparator, TimeSeparator
//   "..." '...'   literal text
// Every other character is copied as it is.
QString FormatDateTime(const QString &format, TDateTime value);
QString FormatDateTime(const QString &format, TDateTime value, const TFormatSettings &settings);

// The "c" layout: short date, then a blank and the long time unless the time is midnight.
QString DateTimeToStr(TDateTime value);
QString DateTimeToStr(TDateTime value, const TFormatSettings &settings);
QString DateToStr(TDateTime value);
QString TimeToStr(TDateTime value);

// Reads what DateTimeToStr, DateToStr and TimeToStr write with `settings`. A date is two or
// three numbers joined by DateSeparator, in the order of day, month and year in
// ShortDateFormat (the first of "d", "m", "y" in it decides: y = year-month-day, m = month-
// day-year, d = day-month-year); two numbers take the current year; a year of one or two
// digits lies in the 100 years that begin 50 years before the current year. A time is
// hour[:minute[:second[.millisecond]]] with TimeSeparator, optionally followed by "AM"/"PM"
// or TimeAMString/TimePMString (then the hour is 1..12; a bare hour needs one of them).
// Blanks around the parts are allowed. StrToDateTime takes a date, a date and a time, or a
// time alone. Failures raise EConvertError "'%s' is not a valid date" / "'%s' is not a
// valid time" / "'%s' is not a valid date and time"; the Try forms return false.
bool TryStrToDate(const QString &text, TDateTime &value, const TFormatSettings &settings = TFormatSettings());
bool TryStrToTime(const QString &text, TDateTime &value, const TFormatSettings &settings = TFormatSettings());
bool TryStrToDateTime(const QString &text, TDateTime &value, const TFormatSettings &settings = TFormatSettings());
TDateTime StrToDate(const QString &text, const TFormatSettings &settings = TFormatSettings());
TDateTime StrToTime(const QString &text, const TFormatSettings &settings = TFormatSettings());
TDateTime StrToDateTime(const QString &text, const TFormatSettings &settings = TFormatSettings());
