/*
 * Tests the TDateTime helpers: a day count from 1899-12-30 with the time of day as the fraction.
 * The value is encoded from and decoded into parts, formatted through tokens and settings, moved
 * by whole days, converted to and from QDateTime in local time, and parsed back from text. Friday,
 * 2024-03-01 13:05:09.120, is the shared value that many cases format or decode. The parsers take
 * a TFormatSettings whose separators and short formats decide which texts they accept.
 */
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

const TDateTime Friday = EncodeDateTime(2024, 3, 1, 13, 5, 9, 120);

} // namespace

TEST(DateTime, EncodeAndDecodeAroundTheEpoch)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    // 2024-03-01 lies 45352 days after the epoch, and the day before the epoch is -1.
    EXPECT_EQ(EncodeDate(2024, 3, 1), 45352);
    EXPECT_EQ(EncodeDate(1899, 12, 29), -1);
    // Eighteen hours are three quarters of a day.
    EXPECT_EQ(EncodeTime(18, 0, 0, 0), 0.75);
    // Before the epoch the fraction still counts forward from midnight.
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);

    int y, m, d, h, n, s, ms;
    // Decoding splits -1.25 into day -1 and a forward fraction of 0.25, which is six hours.
    DecodeDate(-1.25, y, m, d);
    DecodeTime(-1.25, h, n, s, ms);
    EXPECT_EQ(QDate(y, m, d), QDate(1899, 12, 29));
    EXPECT_EQ(QTime(h, n, s, ms), QTime(6, 0));

    DecodeDate(Friday, y, m, d);
    DecodeTime(Friday, h, n, s, ms);
    EXPECT_EQ(QDateTime(QDate(y, m, d), QTime(h, n, s, ms)), QDateTime(QDate(2024, 3, 1), QTime(13, 5, 9, 120)));

    // A value a hair before midnight reads as the next day, as whole milliseconds.
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), 45352 + (86400000 - 0.4) / 86400000),
              QStringLiteral("2024-03-02 00:00:00.000"));
}

TEST(DateTime, InvalidPartsRaise)
{
    // Each row breaks a different rule: 2023 is no leap year, years must lie in 1 to 9999, months
    // in 1 to 12, and April has 30 days.
    const struct
    {
        int y, m, d;
    } dates[] = {{2023, 2, 29}, {0, 1, 1}, {10000, 1, 1}, {2024, 13, 1}, {2024, 4, 31}};
    for (const auto &c : dates) {
        try {
            EncodeDate(c.y, c.m, c.d);
            ADD_FAILURE() << c.y << "-" << c.m << "-" << c.d;
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid argument to date encode"));
        }
    }
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
    // Hours run 0 to 23, minutes 0 to 59 and milliseconds 0 to 999.
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
    EXPECT_NO_THROW(EncodeDate(2024, 2, 29));
}

TEST(DateTime, FormatTokens)
{
    // midnight has no time part. halfPastMidnight adds 30 minutes and 5 ms to show the 12 am hour
    // and padded milliseconds.
    const TDateTime midnight = EncodeDate(2024, 3, 1);
    const TDateTime halfPastMidnight = midnight + EncodeTime(0, 30, 0, 5);
    // Tokens match in any case, and mm after an hour means minutes. An am/pm or a/p token switches
    // hours to the 12-hour form and keeps the case it was written in, while ampm gives PM. Quoted
    // text is literal, and c omits the time at midnight. ddddd and dddddd are the short and long
    // dates; t and tt are the short and long times.
    const struct
    {
        const char *format;
        TDateTime value;
        const char *text;
    } cases[] = {
        {"yyyy-mm-dd hh:nn:ss", Friday, "2024-03-01 13:05:09"},
        {"YYYY-MM-DD HH:NN:SS:ZZZ", Friday, "2024-03-01 13:05:09:120"},
        {"yyyymmddhhnnss", Friday, "20240301130509"},
        {"d/m/yy h:n:s", Friday, "1/3/24 13:5:9"},
        {"ddd dddd mmm mmmm", Friday, "Fri Friday Mar March"},
        {"hh:mm", Friday, "13:05"},
        {"h:mm am/pm", Friday, "1:05 pm"},
        {"hh AM/PM", Friday, "01 PM"},
        {"h a/p", Friday, "1 p"},
        {"h ampm", Friday, "1 PM"},
        {"h am/pm", halfPastMidnight, "12 am"},
        {"z zz zzz", halfPastMidnight, "5 05 005"},
        {"'yyyy' \"mm\" yyyy", Friday, "yyyy mm 2024"},
        {"yyyy/mm/dd", Friday, "2024/03/01"},
        {"c", Friday, "2024/03/01 13:05:09"},
        {"c", midnight, "2024/03/01"},
        {"ddddd|dddddd", Friday, "2024/03/01|Friday, 1 March 2024"},
        {"t|tt", Friday, "13:05|13:05:09"},
        {"yyyy-mm-dd hh:nn", -1.25, "1899-12-29 06:00"},
        {"dddd", 0, "Saturday"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.format), c.value), QString::fromUtf8(c.text)) << c.format;

    EXPECT_EQ(DateTimeToStr(Friday), QStringLiteral("2024/03/01 13:05:09"));
    EXPECT_EQ(DateToStr(Friday), QStringLiteral("2024/03/01"));
    EXPECT_EQ(TimeToStr(Friday), QStringLiteral("13:05:09"));
}

TEST(DateTime, SeparatorsComeFromTheSettings)
{
    TFormatSettings fs;
    // A slash in the format stands for DateSeparator and a colon for TimeSeparator, so dd/mm/yyyy
    // hh:nn prints with dots and a dash. DateTimeToStr takes its date layout from ShortDateFormat.
    fs.DateSeparator = QLatin1Char('.');
    fs.TimeSeparator = QLatin1Char('-');
    fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    EXPECT_EQ(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), Friday, fs), QStringLiteral("01.03.2024 13-05"));
    EXPECT_EQ(DateTimeToStr(Friday, fs), QStringLiteral("01.03.2024 13-05-09"));
}

TEST(DateTime, DayArithmetic)
{
    // Sunday is day 1 and Saturday is day 7, so Friday is 6.
    EXPECT_EQ(DayOfWeek(Friday), 6);
    EXPECT_EQ(DayOfWeek(0), 7); // 1899-12-30 was a Saturday
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3)), 1);
    EXPECT_EQ(IncDay(45352.5), 45353.5);
    // Days move the date rather than the number. -1.25 is 06:00 on day -1, so two days later is
    // 06:00 on day 1, which is 1.25, not -1.25 + 2 = 0.75.
    EXPECT_EQ(IncDay(-1.25, 2), 1.25);
    EXPECT_EQ(IncDay(1.25, -2), -1.25);
}

TEST(DateTime, QDateTimeInLocalTime)
{
    const QDateTime local(QDate(2024, 3, 1), QTime(13, 5, 9, 120), Qt::LocalTime);
    EXPECT_EQ(QDateTimeToDateTime(local), Friday);
    // Converting the UTC form gives the same TDateTime, so the conversion goes through local time
    // whatever time spec the QDateTime carries.
    EXPECT_EQ(QDateTimeToDateTime(local.toUTC()), Friday);
    EXPECT_EQ(DateTimeToQDateTime(Friday), local);
    EXPECT_EQ(DateTimeToQDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::LocalTime));
    EXPECT_FALSE(DateTimeToQDateTime(1e9).isValid());

    // Now is bracketed by two clock reads, and Date must be today at midnight.
    const QDateTime before = QDateTime::currentDateTime();
    const TDateTime now = Now();
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_GE(now, QDateTimeToDateTime(before));
    EXPECT_LE(now, QDateTimeToDateTime(after));
    EXPECT_EQ(Date(), QDateTimeToDateTime(QDateTime(QDate::currentDate(), QTime(0, 0))));
}

TEST(DateTime, ReadsWhatItWrites)
{
    // DateTimeToStr writes no milliseconds, so the round trip returns the value at whole seconds.
    EXPECT_EQ(StrToDateTime(DateTimeToStr(Friday)), EncodeDateTime(2024, 3, 1, 13, 5, 9, 0));
    EXPECT_EQ(StrToDate(DateToStr(Friday)), EncodeDate(2024, 3, 1));
    EXPECT_EQ(StrToTime(TimeToStr(Friday)), EncodeTime(13, 5, 9, 0));

    // The layout a web service answers with: year first, "/" and ":".
    TFormatSettings web;
    web.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    web.ShortTimeFormat = QStringLiteral("hh:nn:ss");
    EXPECT_EQ(StrToDateTime(QStringLiteral("2024/03/01 13:05:09"), web), EncodeDateTime(2024, 3, 1, 13, 5, 9, 0));

    TFormatSettings german;
    // Dots as the separator, with the day before the month.
    german.DateSeparator = QLatin1Char('.');
    german.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    const int year = QDate::currentDate().year();
    const struct
    {
        const char *text;
        TDateTime value;
    } cases[] = {
        {"01.03.2024", EncodeDate(2024, 3, 1)},
        {" 1.3.2024 ", EncodeDate(2024, 3, 1)},
        {"1.3", EncodeDate(year, 3, 1)},
        {"01.03.2024 13:05", EncodeDateTime(2024, 3, 1, 13, 5, 0, 0)},
        {"01.03.2024 1:05:09.5 PM", EncodeDateTime(2024, 3, 1, 13, 5, 9, 500)},
        {"01.03.2024 12 am", EncodeDateTime(2024, 3, 1, 0, 0, 0, 0)},
        {"13:05", EncodeTime(13, 5, 0, 0)},
        {"29.12.1899 06:00", -1.25},
    };
    // The rows cover surrounding spaces and one-digit parts, and a missing year taken as the
    // current one. They also cover optional seconds and fractions, am/pm with 12 am as midnight,
    // and a time on its own.
    for (const auto &c : cases)
        EXPECT_EQ(StrToDateTime(QString::fromUtf8(c.text), german), c.value) << c.text;

    // Two-digit years fall in the hundred years starting fifty years back.
    const int pivot = year - 50;
    TDateTime v = 0;
    ASSERT_TRUE(TryStrToDate(QString::asprintf("1.1.%02d", pivot % 100), v, german));
    EXPECT_EQ(v, EncodeDate(pivot, 1, 1));
    ASSERT_TRUE(TryStrToDate(QString::asprintf("1.1.%02d", (pivot - 1) % 100), v, german));
    EXPECT_EQ(v, EncodeDate(pivot + 99, 1, 1));

    // Each bad text must fail and leave v at 42. An hour with no minutes, a wrong separator, 13 PM
    // and trailing text all fail this way.
    for (const char *bad : {"", "31.02.2024", "01.03.2024 25:00", "01.03.2024 13", "01-03-2024", "13 PM", "1.3.2024 x", "12:60"}) {
        v = 42;
        EXPECT_FALSE(TryStrToDateTime(QString::fromUtf8(bad), v, german)) << bad;
        EXPECT_EQ(v, 42) << bad;
    }
    try {
        StrToDate(QStringLiteral("x"));
        ADD_FAILURE();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'x' is not a valid date"));
    }
    EXPECT_THROW(StrToTime(QStringLiteral("25:00")), EConvertError);
    // Without settings the default layout is year/month/day, so 13 is a month out of range.
    EXPECT_THROW(StrToDateTime(QStringLiteral("2024/13/01")), EConvertError);
}
