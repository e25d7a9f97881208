/*
 * Checks the text a cell shows for a value: generalNumberText for the General format,
 * displayNumber for a built-in format id or a custom format code, DisplayOptions for the 1904 date
 * base, and displayString and displayBoolean for text and truth values. Each table row pairs an
 * input with the exact expected text, and a failing row names itself in the message.
 */
#include "sheetserver/model/DisplayText.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayText, General)
{
    const struct
    {
        double value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {-1.5, "-1.5"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333"},
        {2.0 / 3, "0.666666667"},
        {-2.0 / 3, "-0.666666667"},
        {123456.7, "123456.7"},
        {1234567.891234, "1234567.891"},
        {12345678901.0, "12345678901"},
        {1234567890.5, "1234567891"},
        {123456789012.0, "1.23457E+11"},
        {-123456789012.0, "-1.23457E+11"},
        {99999999999.9, "1E+11"},
        {1e15, "1E+15"},
        {0.0001, "0.0001"},
        {0.000123456789, "0.000123457"},
        {0.00001, "1E-05"},
        {1.5e-10, "1.5E-10"},
        {1e100, "1E+100"},
        {1.23456789e100, "1.2346E+100"},
        {9.999999e-7, "1E-06"},
        {2.675, "2.675"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sheet::generalNumberText(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(DisplayText, NumberFormats)
{
    // Rows with a custom code pass id 0. With an empty code, the id alone picks the format, and an
    // id with no known format (164) falls back to General.
    const struct
    {
        double value;
        int numFmtId;
        const char *code;
        const char *text;
    } cases[] = {
        {1234.5, 0, "", "1234.5"},
        {2.5, 1, "", "3"},
        {-2.5, 1, "", "-3"},
        {2.675, 2, "", "2.68"}, // half away from zero on the decimal digits
        {1234.5, 3, "", "1,235"},
        {1234.5, 4, "", "1,234.50"},
        {-1234567.5, 4, "", "-1,234,567.50"},
        {0.5, 9, "", "50%"},
        {0.1234, 10, "", "12.34%"},
        {12345, 11, "", "1.23E+04"},
        {0.00012, 11, "", "1.20E-04"},
        {-0.00012, 11, "", "-1.20E-04"},
        {45292, 14, "", "1/1/2024"},
        {45292.75, 22, "", "1/1/2024 18:00"},
        {0.75, 20, "", "18:00"},
        {0.5, 21, "", "12:00:00"},
        {0.75, 18, "", "6:00 PM"},
        {0.25, 19, "", "6:00:00 AM"},
        {1.5, 46, "", "36:00:00"},
        {0.000694444444444444, 45, "", "01:00"},
        {45292, 15, "", "1-Jan-24"},
        {45292, 17, "", "Jan-24"},
        {1, 14, "", "1/1/1900"},
        {60, 14, "", "2/29/1900"},
        {61, 14, "", "3/1/1900"},
        {0, 14, "", "1/0/1900"},
        {-1, 14, "", "-1"}, // not a date the application can show
        {1234.5, 37, "", "1,235 "},
        {-1234.5, 37, "", "(1,235)"},
        {42, 49, "", "42"},
        {42, 164, "", "42"}, // an unknown id without a code: General
        // custom codes
        {1234.567, 0, "0.0", "1234.6"},
        {0.5, 0, "#.##", ".5"},
        {5, 0, "#.##", "5."},
        {5, 0, "0.0#", "5.0"},
        {5.25, 0, "??.??", " 5.25"},
        {5.2, 0, "0.0?", "5.2 "},
        {123456789, 0, "000-00-0000", "123-45-6789"},
        {12345, 0, "000-00-0000", "000-01-2345"},
        {1234567890, 0, "00-00", "12345678-90"},
        {12, 0, "0000", "0012"},
        {1234567, 0, "#,##0,", "1,235"},
        {1234567, 0, "0.0,,\"M\"", "1.2M"},
        {-5, 0, "0;(0)", "(5)"},
        {0, 0, "0;-0;\"zero\"", "zero"},
        {0, 0, "0;-0;", ""},
        {50, 0, "[<100]\"small\";\"big\"", "small"},
        {150, 0, "[<100]\"small\";\"big\"", "big"},
        {5, 0, "[Red]0.00", "5.00"},
        {5, 0, "[$€-407] #,##0.00", "€ 5.00"},
        {5, 0, "_(0_)", " 5 "},
        {5, 0, "* 0", "5"},
        {5, 0, "\\$0", "$5"},
        {5, 0, "\"Qty: \"0", "Qty: 5"},
        {12345, 0, "##0.0E+0", "12.3E+3"},
        {12345, 0, "0.0E-00", "1.2E04"},
        {0.5, 0, "# ?/?", "0.5"}, // fractions are shown in General
        {45292.5, 0, "dddd, mmmm d, yyyy", "Monday, January 1, 2024"},
        {45292.5, 0, "ddd dd mmm yy", "Mon 01 Jan 24"},
        {45292.5, 0, "mmmmm", "J"},
        {45292.5, 0, "yyyy-mm-dd hh:mm:ss", "2024-01-01 12:00:00"},
        {45292.50001, 0, "h:mm:ss.00", "12:00:00.86"},
        {0.99999999, 0, "h:mm", "0:00"},
        {0.0625, 0, "[mm]:ss", "90:00"},
        {0.5, 0, "h AM/PM", "12 PM"},
        {0.25, 0, "h a/p", "6 a"},
        {45292, 0, "General", "45292"},
        {-3, 0, "General;(General)", "(3)"},
    };
    // The message prints the value, id and code, because many rows share the same value or id.
    for (const auto &c : cases)
        EXPECT_EQ(sheet::displayNumber(c.value, c.numFmtId, QString::fromUtf8(c.code)), QString::fromUtf8(c.text))
            << c.value << " " << c.numFmtId << " " << c.code;
}

// With date1904 the serials count from 1/1/1904, so the same day 1/1/2024 is 43830 here and 45292
// in the default base: 1462 fewer.
TEST(DisplayText, Date1904)
{
    sheet::DisplayOptions options;
    options.date1904 = true;
    EXPECT_EQ(sheet::displayNumber(0, 14, QString(), options), QStringLiteral("1/1/1904"));
    EXPECT_EQ(sheet::displayNumber(43830, 14, QString(), options), QStringLiteral("1/1/2024"));
}

// A format with no "@" leaves text unchanged. "@" puts the text in place, and in a code with four
// sections the fourth is the one used for text.
TEST(DisplayText, TextAndBooleans)
{
    EXPECT_EQ(sheet::displayString(QStringLiteral("abc"), 0), QStringLiteral("abc"));
    EXPECT_EQ(sheet::displayString(QStringLiteral("abc"), 49), QStringLiteral("abc"));
    EXPECT_EQ(sheet::displayString(QStringLiteral("abc"), 0, QStringLiteral("0.00")), QStringLiteral("abc"));
    EXPECT_EQ(sheet::displayString(QStringLiteral("abc"), 0, QStringLiteral("\"<\"@\">\"")), QStringLiteral("<abc>"));
    EXPECT_EQ(sheet::displayString(QStringLiteral("abc"), 0, QStringLiteral("0;-0;0;\"T:\"@")), QStringLiteral("T:abc"));
    EXPECT_EQ(sheet::displayString(QStringLiteral("5"), 0, QStringLiteral("@ units")), QStringLiteral("5 units"));
    EXPECT_EQ(sheet::displayBoolean(true), QStringLiteral("TRUE"));
    EXPECT_EQ(sheet::displayBoolean(false), QStringLiteral("FALSE"));
}

} // namespace
