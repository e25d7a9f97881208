/*
 * Tests that an exception caught through a base class still reports its most derived class name,
 * error code and help context. It also tests that clone copies an exception whose raise rethrows
 * it as that same class, with non-empty stack frames.
 */
#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

TEST(Exceptions, ClassNamesAndKinds)
{
    try {
        // Caught as EOleSysError, yet ClassName still reports EOleException.
        throw EOleException(QStringLiteral("Bad"), HRESULT(0x800A03EC), QStringLiteral("Src"), QStringLiteral("h.chm"), 7);
    } catch (const EOleSysError &e) {
        EXPECT_STREQ(e.ClassName(), "EOleException");
        EXPECT_EQ(e.ErrorCode(), HRESULT(0x800A03EC));
        EXPECT_EQ(e.HelpContext(), 7);
        EXPECT_EQ(rtl::exceptionMessage(e), QStringLiteral("Bad"));
    }
}

TEST(Exceptions, CloneKeepsMostDerivedClassAndRaisesIt)
{
    const EAbort abort(QStringLiteral("quiet"));
    std::shared_ptr<Exception> copy = abort.clone();
    EXPECT_STREQ(copy->ClassName(), "EAbort");
    EXPECT_THROW(copy->raise(), EAbort);
    EXPECT_FALSE(copy->StackFrames().empty());
}
