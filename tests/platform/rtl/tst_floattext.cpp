/*
 * Tests the locale-independent text forms of numbers: the FloatToStr and FloatToStrF layouts, and
 * StrToFloat with its Try and Def forms. It also covers integer parsing with decimal and hex
 * prefixes and hex output. Format and date text must keep a dot and English names under a German
 * locale. The Try forms must leave their output untouched on failure, and the raising forms raise
 * EConvertError with the text quoted.
 */
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FloatText.h"
#include "platform/rtl/Format.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cmath>
#include <limits>

TEST(FloatText, FloatToStrGeneralLayout)
{
    // FloatToStr keeps 15 significant digits, so 2/3 gives 0.666666666666667 and
    // 9.9999999999999999e14 carries over to 1E15. It stays plain up to 15 integer digits and down
    // to 0.0001; otherwise it takes the E layout with no plus sign or padding. -0 prints as 0.
    const struct
    {
        double value;
        const char *text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {100.0, "100"},
        {1.0 / 86400, "1.15740740740741E-5"},
        {1e20, "1E20"},
        {1e15, "1E15"},
        {123456789012345.0, "123456789012345"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {2.0 / 3, "0.666666666666667"},
        {0.1 + 0.2, "0.3"},
        {1.7976931348623157e308, "1.79769313486232E308"},
        {5e-324, "4.94065645841247E-324"},
        {9.9999999999999999e14, "1E15"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FloatToStr(c.value), QLatin1String(c.text)) << c.text;
}

TEST(FloatText, FloatToStrFLayouts)
{
    // Fixed and number layouts keep the given number of decimals, and number adds thousands
    // separators. Exponent gives precision significant digits and a signed exponent of at least
    // the given digit count. General with precision 3 cannot show 1234 plainly, so it switches to
    // E.
    EXPECT_EQ(FloatToStrF(1234.5678, ffFixed, 15, 2), QStringLiteral("1234.57"));
    EXPECT_EQ(FloatToStrF(1234.5678, ffNumber, 15, 1), QStringLiteral("1,234.6"));
    EXPECT_EQ(FloatToStrF(1234.5678, ffExponent, 4, 2), QStringLiteral("1.235E+03"));
    EXPECT_EQ(FloatToStrF(1234.5678, ffGeneral, 3, 0), QStringLiteral("1.23E3"));
    // 0.5 with no decimals rounds up to 1.
    EXPECT_EQ(FloatToStrF(0.5, ffFixed, 15, 0), QStringLiteral("1"));
    EXPECT_EQ(FloatToStrF(1e20, ffFixed, 15, 2), QStringLiteral("1E20")); // too wide for fixed
}

TEST(FloatText, StrToFloatReadsDotAndExponents)
{
    const struct
    {
        const char *text;
        double value;
    } good[] = {
        {"1.5", 1.5}, {"-2e3", -2000}, {"+3", 3}, {" 7 ", 7}, {".5", 0.5}, {"5.", 5},
        {"1.15740740740741E-5", 1.15740740740741e-5}, {"1E-400", 0}, {"0.1", 0.1},
    };
    // Signs, surrounding spaces and a bare leading or trailing dot are accepted. 1E-400 underflows
    // to 0 and is accepted, while 1E400 overflows and is refused below.
    for (const auto &c : good)
        EXPECT_EQ(StrToFloat(QLatin1String(c.text)), c.value) << c.text;
    EXPECT_TRUE(std::isnan(StrToFloat(QStringLiteral("NAN"))));

    // NAN is accepted but inf is not, and a comma, hex and inner spaces all fail. Failure leaves v
    // at 42.
    for (const char *bad : {"", "1,5", "abc", "1e", "1.2.3", "--1", "1E400", "0x10", "inf", "1 2"}) {
        double v = 42;
        EXPECT_FALSE(TryStrToFloat(QLatin1String(bad), v)) << bad;
        EXPECT_EQ(v, 42) << bad;
    }
    try {
        StrToFloat(QStringLiteral("1,5"));
        ADD_FAILURE();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'1,5' is not a valid floating point value"));
    }
    EXPECT_EQ(StrToFloatDef(QStringLiteral("x"), 2.5), 2.5);
}

TEST(FloatText, FloatTextRoundTripsFifteenDigits)
{
    // Fifteen digits bring v back to within a relative 1e-14 of the original.
    for (double v : {0.1, 1.0 / 3, 123456.789, -1e-7, 6.02214076e23, 45000.5})
        EXPECT_NEAR(StrToFloat(FloatToStr(v)), v, std::fabs(v) * 1e-14);
}

TEST(FloatText, Integers)
{
    const struct
    {
        const char *text;
        bool ok;
        int value;
    } cases[] = {
        {"12", true, 12}, {"-7", true, -7}, {"+7", true, 7}, {" 12", true, 12}, {"$FF", true, 255},
        {"-$10", true, -16}, {"0x1a", true, 26}, {"$FFFFFFFF", true, -1}, {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1}, {"2147483648", false, 0}, {"$100000000", false, 0},
        {"12 ", false, 0}, {"", false, 0}, {"$", false, 0}, {"1.0", false, 0}, {"1e3", false, 0}, {"abc", false, 0},
    };
    // Leading spaces pass but trailing ones fail. $ and 0x read hex, and hex may fill all 32 bits,
    // so $FFFFFFFF is -1, while a ninth hex digit or 2147483648 overflows. Failure leaves v at
    // -99.
    for (const auto &c : cases) {
        int v = -99;
        EXPECT_EQ(TryStrToInt(QLatin1String(c.text), v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -99) << c.text;
    }
    EXPECT_EQ(StrToIntDef(QStringLiteral("x"), 7), 7);
    try {
        StrToInt(QStringLiteral("abc"));
        ADD_FAILURE();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'abc' is not a valid integer value"));
    }
    // The 64-bit reader takes the full signed range and wraps hex in the same way.
    EXPECT_EQ(StrToInt64(QStringLiteral("-9223372036854775808")), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(StrToInt64(QStringLiteral("$FFFFFFFFFFFFFFFF")), -1);
    EXPECT_THROW(StrToInt64(QStringLiteral("9223372036854775808")), EConvertError);
    EXPECT_EQ(IntToStr(-42), QStringLiteral("-42"));
    EXPECT_EQ(IntToHex(255, 4), QStringLiteral("00FF"));
    // The width is a minimum: -1 still needs eight digits as a 32-bit value and sixteen as a
    // 64-bit one.
    EXPECT_EQ(IntToHex(-1, 2), QStringLiteral("FFFFFFFF"));
    EXPECT_EQ(IntToHex(std::int64_t(-1), 2), QStringLiteral("FFFFFFFFFFFFFFFF"));
}

// The texts go into files shared between machines: a German user must write and read "1.5".
TEST(FloatText, IndependentOfTheLocale)
{
    // The guard switches to German number formats and restores them at the end of the scope.
    // cLocaleIsGerman reports whether a German C library locale was available as well.
    const testenv::ScopedGermanNumbers germanNumbers;
    const bool german = germanNumbers.cLocaleIsGerman();
    if (german) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 1.5);
        EXPECT_STREQ(buf, "1,5"); // the C library now writes commas; we must not
    }

    EXPECT_EQ(FloatToStr(1234.5), QStringLiteral("1234.5"));
    EXPECT_EQ(FloatToStr(1e-7), QStringLiteral("1E-7"));
    EXPECT_EQ(StrToFloat(QStringLiteral("1234.5")), 1234.5);
    EXPECT_EQ(StrToFloat(QStringLiteral("2.5E3")), 2500);
    double unused = 0;
    EXPECT_FALSE(TryStrToFloat(QStringLiteral("1234,5"), unused));
    // %n adds thousands separators, and %e writes 15 significant digits with a signed three-digit
    // exponent. %m uses the generic currency sign.
    EXPECT_EQ(Format(QStringLiteral("%n|%f|%e|%g|%m"), {1234.5, 0.5, 0.5, 0.25, 1234.5}),
              QString::fromUtf8("1,234.50|0.50|5.00000000000000E-001|0.25|\u00A41,234.50"));
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(1899, 12, 30, 13, 5, 0, 0)), QStringLiteral("1899/12/30 13:05:00"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("dddd mmmm"), 0), QStringLiteral("Saturday December"));

    if (!german)
        GTEST_LOG_(INFO) << "no German C locale available; only the Qt default locale was German";
}
