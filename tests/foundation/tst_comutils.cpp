/*
 * Tests how CheckComResult and GetActiveObjectByProgID treat a failing call in each mode. In mode
 * 0 a failure raises EOleSysError with the platform's message, in mode 1 it raises EComCallFailed,
 * an EAbort, and in mode 2 it only returns true; mode 3 raises "Not Implemented" even for a result
 * of 0. The ComUtilsActive fixture installs the test COM classes once for its suite.
 */
#include "foundation/core/ComUtils.h"
#include "platform/ole/Automation.h"
#include "platform/ole/OleErrors.h"
#include "support/oleserver/TestClasses.h"

#include <gtest/gtest.h>

namespace {

TEST(ComUtils, CheckComResultModes)
{
    // A failing result whose platform message the test expects to read "Operation unavailable".
    const HRESULT failing = HRESULT(0x800401E3);
    EXPECT_FALSE(CheckComResult(0, 0));
    EXPECT_FALSE(CheckComResult(1, 1));
    EXPECT_FALSE(CheckComResult(0, 2));
    // Mode 2 reports the failure by returning true instead of raising.
    EXPECT_TRUE(CheckComResult(failing, 2));
    try {
        CheckComResult(failing, 0);
        ADD_FAILURE();
    } catch (const EOleSysError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Operation unavailable"));
        EXPECT_EQ(e.ErrorCode(), failing);
    }
    try {
        CheckComResult(failing, 1);
        ADD_FAILURE();
    } catch (const EAbort &e) {
        EXPECT_STREQ(e.ClassName(), "EComCallFailed");
        EXPECT_EQ(e.Message(), QStringLiteral("COM Operation Failed"));
    }
    try {
        // Mode 3 raises without looking at the result.
        CheckComResult(0, 3);
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Not Implemented"));
    }
}

class ComUtilsActive : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { oletest::installTestClasses(); }
};

TEST_F(ComUtilsActive, NotRunningIsNilInMode2AndRaisesOtherwise)
{
    // Registered, installed, but not running.
    EXPECT_FALSE(GetActiveObjectByProgID(oletest::ProgId, 2));
    // A class that is registered but not running gives null in mode 2 and raises in modes 1 and 0.
    EXPECT_THROW(GetActiveObjectByProgID(oletest::ProgId, 1), EComCallFailed);
    // EAbort is caught first so that an EComCallFailed in mode 0 counts as a failure instead of
    // being taken for the platform error.
    try {
        GetActiveObjectByProgID(oletest::ProgId, 0);
        ADD_FAILURE();
    } catch (const EAbort &) {
        ADD_FAILURE() << "mode 0 is the platform's error";
    } catch (const EOleSysError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Operation unavailable"));
    }
    // An unknown ProgID raises in every mode.
    for (std::uint8_t mode : {0, 1, 2}) {
        // A ProgID that is not registered raises the platform error in every mode, 2 included.
        try {
            GetActiveObjectByProgID(QStringLiteral("Not.Registered"), mode);
            ADD_FAILURE() << int(mode);
        } catch (const EOleSysError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid class string"));
        }
    }
}

TEST_F(ComUtilsActive, RunningObjectIsFoundInEveryMode)
{
    ole::DispatchPtr started = ole::createObject(oletest::ProgId);
    for (std::uint8_t mode : {0, 1, 2}) {
        // The object started by plain ProgID is found by its versioned ProgID in each mode,
        // checked through the server process id.
        ole::DispatchPtr found = GetActiveObjectByProgID(oletest::VersionedProgId, mode);
        ASSERT_TRUE(found) << int(mode);
        EXPECT_EQ(ole::serverProcessId(found), ole::serverProcessId(started));
    }
    MapiUtilsCleanup();
}

} // namespace
