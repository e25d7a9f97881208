// Member declarations: positions follow the declared order, a body's read of a name the
// declaration lacks or a name declared twice does not compile, and a left-out argument reads as
// the declared default.

#include "platform/ole/MemberTable.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace ole;

namespace {

// A declaration (or a read) that fails to compile makes its constant expression invalid, which
// these concepts turn into false instead of a build error.
template <class D>
concept compiles = requires { typename std::integral_constant<int, (D::make(), 0)>; };

struct Ordered
{
    static consteval auto make() { return params({"What", "After", "LookIn"}); }
};
struct SameNameTwice
{
    static consteval auto make() { return params({"What", "After", "what"}); }
};
struct UndeclaredRead
{
    static consteval auto make() { return params({"What", "After"})["LookIn"]; }
};
struct ReadInOtherCase
{
    static consteval auto make() { return params({"What", "After"})["after"]; }
};

} // namespace

TEST(MemberDeclaration, NamesAreCheckedWhenCompiled)
{
    static_assert(compiles<Ordered>);
    static_assert(Ordered::make()["What"].position == 0 && Ordered::make()["LookIn"].position == 2);
    static_assert(!compiles<SameNameTwice>, "named arguments match without case, so What and what collide");
    static_assert(!compiles<UndeclaredRead>);
    static_assert(!compiles<ReadInOtherCase>, "a body names a parameter exactly as declared");
    SUCCEED();
}

TEST(MemberDeclaration, ValueGivesTheDeclaredDefaultOnlyForALeftOutArgument)
{
    constexpr auto p = params({"Given", {"Flag", true}, {"Count", 3}, {"Size", -1.5}, "Plain", {"Overridden", true}});
    const Arguments a({7, Variant::missing(), Variant::missing(), Variant::missing(), Variant::missing(), false});

    EXPECT_TRUE(a.has(p["Given"]));
    EXPECT_EQ(a.value(p["Given"]).toInt(), 7);
    EXPECT_FALSE(a.value(p["Overridden"]).toBool()) << "a given argument wins over the default";

    struct Case
    {
        const char *name;
        Arg arg;
        Variant::Type type;
        Variant value;
    } cases[] = {
        {"Boolean", p["Flag"], Variant::Type::Bool, true},
        {"integer", p["Count"], Variant::Type::Int32, 3},
        {"floating", p["Size"], Variant::Type::Double, -1.5},
        {"none declared: Empty", p["Plain"], Variant::Type::Empty, Variant()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(a.has(c.arg));
        EXPECT_TRUE(a[c.arg].isMissing()) << "the raw argument stays missing";
        EXPECT_EQ(a.value(c.arg).type(), c.type);
        EXPECT_EQ(a.value(c.arg), c.value);
    }
}
