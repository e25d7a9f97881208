/*
 * Checks Format against a table of expected strings and, for bad formats or arguments, checks that
 * it throws EConvertError with a message quoting the whole format. Each case pairs a format, its
 * FormatArgs and the outcome. Both loops go on through every case after one fails, and stream the
 * format so that a failure names it.
 */
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char *format;
    FormatArgs args;
    const char *expected; // UTF-8
};

} // namespace

TEST(Format, KnownResults)
{
    // Only its value matters: "%p" prints it as 16 zero-padded uppercase hex digits.
    const void *p = reinterpret_cast<const void *>(std::uintptr_t(0xABC123));
    // The table pins down conversions that are easy to break. "%u" keeps the argument's width: -1
    // as int gives 4294967295, as long long 18446744073709551615. "%f" defaults to two decimals
    // and rounds halves away from zero (2.5 to 3, 0.125 to 0.13), while -0.001 loses its sign. A
    // currency of 12345 prints as 1.23, so it counts ten-thousandths. After "%0:d", a plain "%d"
    // goes on from index 1. Extra arguments are ignored.
    const Case cases[] = {
        {"plain", {}, "plain"},
        {"100%%", {}, "100%"},
        {"%d", {123}, "123"},
        {"%5d|%-5d|", {42, 42}, "   42|42   |"},
        {"%.5d", {-12}, "-00012"},
        {"%8.5d", {12}, "   00012"},
        {"%d", {-9223372036854775807LL - 1}, "-9223372036854775808"},
        {"%D %S", {7, "x"}, "7 x"},
        {"%u", {-1}, "4294967295"},
        {"%u", {-1LL}, "18446744073709551615"},
        {"%x", {255}, "FF"},
        {"%x", {-1}, "FFFFFFFF"},
        {"%.4x", {255}, "00FF"},
        {"%d:%.02d:%.02d.%d", {1, 5, 42, 3}, "1:05:42.3"},
        {"%5.5x  |%2.2x |%2.2x", {0x1A0, 7, 0x1234}, "001A0  |07 |1234"},
        {"%e", {1000.0}, "1.00000000000000E+003"},
        {"%.3e", {-0.00012345}, "-1.23E-004"},
        {"%e", {0.0}, "0.00000000000000E+000"},
        {"%f", {3.14159}, "3.14"},
        {"%f", {-1.5}, "-1.50"},
        {"%.0f", {2.5}, "3"},
        {"%.2f", {0.125}, "0.13"},
        {"%.2f", {-0.001}, "0.00"},
        {"%.1f", {0.96}, "1.0"},
        {"%g", {0.1}, "0.1"},
        {"%g", {123456.0}, "123456"},
        {"%g", {1e20}, "1E020"},
        {"%.3g", {1234.5}, "1.23E003"},
        {"%n", {1234567.891}, "1,234,567.89"},
        {"%.0n", {-1234.5}, "-1,235"},
        {"%n", {999.999}, "1,000.00"},
        {"%m", {1234.5}, "\u00A41,234.50"},
        {"%m", {-5.0}, "(\u00A45.00)"},
        {"%f", {FormatArg::currency(12345)}, "1.23"},
        {"%s", {"abc"}, "abc"},
        {"%.2s", {"abc"}, "ab"},
        {"[%5s][%-5s]", {"ab", "cd"}, "[   ab][cd   ]"},
        {"%s", {QChar(u'\u00E9')}, "\u00E9"},
        {"%s%s%s", {'c', QLatin1String("l1"), QStringView(u"view")}, "cl1view"},
        {"%1:s %0:s", {"a", "b"}, "b a"},
        {"%d %d %0:d %d", {10, 20}, "10 20 10 20"},
        {"%*d", {5, 42}, "   42"},
        {"%-*d|", {4, 7}, "7   |"},
        {"%.*f", {1, 2.25}, "2.3"},
        {"%p", {p}, "0000000000ABC123"},
        {"%s", {"x", 1}, "x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Format(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected)) << c.format;
}

TEST(Format, MismatchesRaiseConvertErrorWithTheWholeFormat)
{
    const struct
    {
        const char *format;
        FormatArgs args;
        bool missing; // "No argument" rather than "invalid"
    } cases[] = {
        {"%d", {"x"}, false},
        {"%s", {1}, false},
        {"%f", {1}, false},
        {"%d", {1.5}, false},
        {"%d", {'c'}, false},
        {"%x", {"x"}, false},
        {"%p", {1}, false},
        {"%s", {true}, false},
        {"%s", {"a", false}, false},
        {"%z", {1}, false},
        {"abc%", {}, false},
        {"%5", {1}, false},
        {"%*d", {"x", 1}, false},
        {"%999999d", {1}, false},
        {"%d", {}, true},
        {"%d and %d", {1}, true},
        {"%3:d", {1}, true},
        {"%*d", {5}, true},
    };
    for (const auto &c : cases) {
        const QString format = QString::fromUtf8(c.format);
        try {
            Format(format, c.args);
            // ADD_FAILURE, unlike FAIL, lets the remaining cases run.
            ADD_FAILURE() << "no exception for " << c.format;
        } catch (const EConvertError &e) {
            // Only the missing flag picks the text. An index past the arguments, as in "%3:d" or
            // "%*d" with one argument, gives "No argument". A wrong type, an unknown letter or a
            // cut-off specifier gives "invalid".
            const QString expected = c.missing ? QStringLiteral("No argument for format '%1'").arg(format)
                                               : QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format);
            EXPECT_EQ(e.Message(), expected) << c.format;
        }
    }
}
