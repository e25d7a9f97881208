/*
 * Checks the conversions of the Variant type. It covers how each kind of value it holds turns into
 * text, numbers and booleans, which conversions raise EConvertError and with what message, which
 * values count as empty, null or nothing, and how arrays keep the lower bounds they were built
 * with. Each test builds variants through the constructors or the named factories and reads them
 * back through the to-methods or at().
 */
#include "platform/ole/Dispatch.h"
#include "platform/ole/Variant.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ole;

namespace {

// The smallest possible Dispatch: it answers every invocation with an empty Variant and is used
// only so that a variant can hold an object.
class Dummy : public Dispatch
{
public:
    Variant invoke(const Invocation &) override { return Variant(); }
};

TEST(Variant, ToStringFollowsTheDelphiRules)
{
    // Each row pairs a variant with its expected text, and SCOPED_TRACE names a failing row by
    // that text.
    const struct
    {
        Variant value;
        const char *text;
    } cases[] = {
        {Variant(), ""},
        {Variant(true), "True"},
        {Variant(false), "False"},
        {Variant(std::int16_t(-3)), "-3"},
        {Variant(std::int64_t(-9007199254740993)), "-9007199254740993"},
        {Variant(2.5), "2.5"},
        {Variant(0.1 + 0.2), "0.3"},
        {Variant(1e15), "1E15"},
        {Variant(123456789012345.0), "123456789012345"},
        {Variant(0.0001), "0.0001"},
        {Variant(-1.5e-5), "-1.5E-5"},
        {Variant::currency(-12345), "-1.2345"},
        {Variant::currency(20000), "2"},
        {Variant::currency(15000), "1.5"},
        {Variant::date(45000), "2023/03/15"},
        {Variant::date(45000.75), "2023/03/15 18:00:00"},
        {Variant(QStringLiteral("x")), "x"},
    };
    // Doubles keep 15 significant digits, so 0.1 + 0.2 reads as 0.3. They take the exponent layout
    // once 16 digits would be needed, so 123456789012345 stays plain while 1e15 becomes 1E15.
    // Currency holds ten-thousandths, so currency(-12345) is -1.2345, and trailing zeros go (20000
    // gives 2). A date whose fraction is zero prints no time, while 45000.75 adds 18:00:00.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value.toString(), QString::fromUtf8(c.text));
    }
}

TEST(Variant, NumberAndBooleanConversions)
{
    // True converts to -1, not 1. Rounding goes half to even, so 2.5 gives 2 but 3.5 gives 4. A
    // string is read as a number first, so "1.5" rounds to 2, and a leading $ reads hex.
    EXPECT_EQ(Variant(true).toInt(), -1);
    EXPECT_EQ(Variant().toInt(), 0);
    EXPECT_EQ(Variant(2.5).toInt(), 2) << "half to even";
    EXPECT_EQ(Variant(3.5).toInt(), 4);
    EXPECT_EQ(Variant(QStringLiteral(" 42 ")).toInt(), 42);
    EXPECT_EQ(Variant(QStringLiteral("1.5")).toInt(), 2);
    EXPECT_EQ(Variant(QStringLiteral("$FF")).toInt(), 255);
    // currency(25000) is 2.5, which rounds to even and gives 2.
    EXPECT_EQ(Variant::currency(25000).toInt(), 2);
    EXPECT_DOUBLE_EQ(Variant(QStringLiteral("1.25")).toDouble(), 1.25);
    EXPECT_DOUBLE_EQ(Variant::currency(12345).toDouble(), 1.2345);
    EXPECT_TRUE(Variant(QStringLiteral("true")).toBool());
    EXPECT_FALSE(Variant(QStringLiteral("FALSE")).toBool());
    // Any nonzero number text is true; a word other than true or false in any case, such as "yes",
    // raises below.
    EXPECT_TRUE(Variant(QStringLiteral("2")).toBool());
    EXPECT_FALSE(Variant(0.0).toBool());
    // 2^40 does not fit the int result, so the conversion raises rather than truncating.
    EXPECT_THROW(Variant(std::int64_t(1) << 40).toInt(), EConvertError);
}

TEST(Variant, MeaninglessConversionsRaise)
{
    const DispatchPtr object = std::make_shared<Dummy>();
    // Each lambda converts a value that has no meaning in the target type, and every one of them
    // must raise EConvertError.
    const std::function<void()> cases[] = {
        [] { Variant::null().toString(); },
        [] { Variant::null().toInt(); },
        [] { Variant::error(ParamNotFound).toString(); },
        [] { Variant(QStringLiteral("1,5")).toDouble(); },
        [] { Variant(QStringLiteral("yes")).toBool(); },
        [&] { Variant(object).toString(); },
        [] { Variant::array({1}).toInt(); },
        [] { Variant(1).toDispatch(); },
    };
    for (const auto &c : cases)
        EXPECT_THROW(c(), EConvertError);
    try {
        Variant::null().toString();
    } catch (const EConvertError &e) {
        // The message names both the source and the target type in parentheses.
        EXPECT_EQ(e.Message(), QStringLiteral("Could not convert variant of type (Null) into type (OleStr)"));
    }
}

TEST(Variant, EmptyNullOrNothing)
{
    const DispatchPtr object = std::make_shared<Dummy>();
    // Empty, null and nothing all count. An empty string, zero and a missing parameter are values
    // in their own right, and missing is recognised only by isMissing.
    EXPECT_TRUE(Variant().isEmptyNullOrNothing());
    EXPECT_TRUE(Variant::null().isEmptyNullOrNothing());
    EXPECT_TRUE(Variant::nothing().isEmptyNullOrNothing());
    EXPECT_FALSE(Variant(object).isEmptyNullOrNothing());
    EXPECT_FALSE(Variant(QString()).isEmptyNullOrNothing());
    EXPECT_FALSE(Variant(0).isEmptyNullOrNothing());
    EXPECT_FALSE(Variant::missing().isEmptyNullOrNothing());
    EXPECT_TRUE(Variant::missing().isMissing());
}

TEST(Variant, ArraysKeepTheirLowerBounds)
{
    // The last two arguments are the lower bounds of the two dimensions, 5 and -1. Elements fill
    // with the second index moving fastest: (5,-1) is 1, (5,0) is 2 and (6,-1) is 3.
    const Variant grid = Variant::array2D(2, 2, {1, 2, 3, 4}, 5, -1);
    EXPECT_EQ(grid.at(5, -1).toInt(), 1);
    EXPECT_EQ(grid.at(5, 0).toInt(), 2);
    EXPECT_EQ(grid.at(6, -1).toInt(), 3);
    // An index below a lower bound or past the count raises, and so does giving fewer indexes than
    // there are dimensions.
    EXPECT_THROW(grid.at(4, 0), EConvertError);
    EXPECT_THROW(grid.at(5, 1), EConvertError);
    EXPECT_THROW(grid.at(5), EConvertError) << "two dimensions need two indexes";
    // Three elements cannot fill bounds of 2 by 2.
    EXPECT_THROW(Variant::array2D(2, 2, {1, 2, 3}), EConvertError);
    EXPECT_EQ(Variant::array({7, 8}, 1).at(2).toInt(), 8);
    // Equality compares bounds too, so the same elements with a second lower bound of 0 make a
    // different array.
    EXPECT_NE(grid, Variant::array2D(2, 2, {1, 2, 3, 4}, 5, 0));
}

} // namespace
