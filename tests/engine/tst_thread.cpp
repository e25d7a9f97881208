// The spreadsheet run class: its names, the calculation settings it changes and restores on the
// real server, and what it does to a file on disk around processing it.

#include "tst_thread_support.h"

#include "engine/thread.h"
#include "platform/FileTimes.h"
#include "platform/ole/Automation.h"
#include "platform/rtl/Exceptions.h"
#include "settings/settings.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>

using namespace threadtest;

namespace {

// The table pairs each version setting with the ProgID that ApplicationClassString must return. 1,
// 2, 5 and 8 give versioned ProgIDs such as ".8" and ".15". 0, 9 and -1 all give the plain ProgID.
// The last two checks fix the application name and the web folder name the run reports.
TEST(EmailThreadNames, ProgIdsByVersionSettingAndTheApplicationsNames)
{
    TEmailThread run;
    const struct
    {
        int appVersion;
        const char *progId;
    } cases[] = {
        {0, "Excel.Application"},      {1, "Excel.Application.8"},  {2, "Excel.Application.9"},
        {5, "Excel.Application.12"},   {8, "Excel.Application.15"}, {9, "Excel.Application"},
        {-1, "Excel.Application"},
    };
    // Each failing case prints its version setting, so a broken mapping shows which entry it is.
    for (const auto &c : cases)
        EXPECT_EQ(run.ApplicationClassString(c.appVersion), QLatin1String(c.progId)) << c.appVersion;
    EXPECT_EQ(run.msapp(), QStringLiteral("Microsoft Excel"));
    EXPECT_EQ(run.websitefolder(), QStringLiteral("zandrel"));
}

// ProcessName is the file name of the registered server's executable, with no folder. With the
// test registry it is the built server. After a second classes file points the same ProgID at
// /opt/other/bin/otherserver, it is "otherserver".
TEST(EmailThreadNames, TheProcessIsTheRegisteredServer)
{
    TEmailThread run;
    {
        // The registry lives only inside this block, so its environment variable is put back
        // before the second classes file takes over the same variable.
        ClassRegistry registry;
        EXPECT_EQ(run.ProcessName(), QStringLiteral("sheetserver"));
    }
    const QString classes = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/classes.ini"),
                                               "[Excel.Application]\nserver=/opt/other/bin/otherserver\n");
    // ScopedEnv restores the variable when the test ends, so later tests see the registry they set
    // up themselves.
    testenv::ScopedEnv env("ZANDREL_AUTOMATION_CLASSES", classes);
    EXPECT_EQ(run.ProcessName(), QStringLiteral("otherserver"));
}

// Every test of this fixture holds the class registry for its whole life, so each object created
// from the ProgID is the built server.
class EmailThreadApplication : public ::testing::Test
{
protected:
    ClassRegistry registry;
};

TEST_F(EmailThreadApplication, CalculationSettingsAreChangedAndPutBackExceptWithVersion12)
{
    // Each version gets a new run and a new server, so values changed under one version cannot
    // leak into the other.
    for (const char *version : {"16.0", "12.0"}) {
        TestedRun run;
        run.connect();
        // The three values are read from the server before configureApp, so the checks compare
        // against what this server started with.
        const ole::DispatchPtr app = run.connection().FApplication.toDispatch();
        const ole::DispatchPtr checking = app->get(QStringLiteral("ErrorCheckingOptions")).toDispatch();
        const ole::Variant calculation = app->get(QStringLiteral("Calculation"));
        const ole::Variant beforeSave = app->get(QStringLiteral("CalculateBeforeSave"));
        // Background checking must start on; otherwise finding it off after configureApp would
        // prove nothing.
        ASSERT_TRUE(checking->get(QStringLiteral("BackgroundChecking")).toBool());

        // The version string is set directly and not read from the server, so this line alone
        // picks the branch configureApp takes.
        run.connection().FOfficeApplicationVersion = QLatin1String(version);
        run.configureApp();
        // Only "12.0" leaves Calculation and CalculateBeforeSave alone. Background checking is
        // turned off for both versions.
        const bool changes = QLatin1String(version) != QLatin1String("12.0");
        // Worked case: under "16.0" Calculation must read -4135. Under "12.0" it must still equal
        // the value read before configureApp.
        EXPECT_EQ(app->get(QStringLiteral("Calculation")).toInt(), changes ? -4135 : calculation.toInt()) << version;
        EXPECT_EQ(app->get(QStringLiteral("CalculateBeforeSave")).toBool(), changes ? false : beforeSave.toBool())
            << version;
        EXPECT_FALSE(checking->get(QStringLiteral("BackgroundChecking")).toBool()) << version;

        // beforeDisconnect must put back all three values recorded at the start, whichever branch
        // configureApp took.
        run.beforeDisconnect();
        EXPECT_EQ(app->get(QStringLiteral("Calculation")).toInt(), calculation.toInt()) << version;
        EXPECT_EQ(app->get(QStringLiteral("CalculateBeforeSave")).toBool(), beforeSave.toBool()) << version;
        EXPECT_TRUE(checking->get(QStringLiteral("BackgroundChecking")).toBool()) << version;
    }
}

// oldCalculation is set as if configureApp had recorded a value, yet no application is connected.
TEST_F(EmailThreadApplication, NothingIsRestoredWithoutAConnection)
{
    TestedRun run;
    run.oldCalculation = -4105;
    run.beforeDisconnect();
    // beforeDisconnect must leave FApplication empty rather than create a server just to restore
    // the recorded value.
    EXPECT_TRUE(run.connection().FApplication.isEmptyNullOrNothing()) << "restoring must not start an application";
}

// Modes without the owner write bit (0444, 0500) count as read-only. Modes with it (0640, 0604) do
// not.
TEST(EmailThreadFiles, AReadOnlyFileIsWritableWhileProcessedAndReadOnlyAgainAfterwards)
{
    const struct
    {
        mode_t mode;
        bool readOnly;
    } cases[] = {{0444, true}, {0640, false}, {0500, true}, {0604, false}};
    for (const auto &c : cases) {
        // Each case writes its file in a fresh temporary folder, so no case inherits a mode left
        // by another.
        const QString path = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/book.xlsx"), "x");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        TestedRun run;
        run.checkIfReadOnly(path);
        EXPECT_EQ(run.CurrentFileIsReadOnly, c.readOnly) << std::oct << c.mode;
        // While the file is processed only S_IWUSR is added. For example 0444 becomes 0644 and
        // 0500 becomes 0700. Writable modes come out unchanged.
        EXPECT_EQ(fileMode(path), c.mode | S_IWUSR) << std::oct << c.mode;
        run.restoreIfReadOnly(path);
        // restoreIfReadOnly must give back the exact original mode, group and other bits included.
        EXPECT_EQ(fileMode(path), c.mode) << std::oct << c.mode;
    }
}

// A missing file raises an Exception. Its message is the system's error text, one space, then the
// full path.
TEST(EmailThreadFiles, AMissingFileRaisesWithTheSystemsReasonAndItsName)
{
    TestedRun run;
    const QString path = testenv::makeTempDir() + QStringLiteral("/gone.xlsx");
    try {
        run.checkIfReadOnly(path);
        // This line is reached only if checkIfReadOnly returned normally.
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No such file or directory ") + path);
    }
}

TEST(EmailThreadFiles, FileDatesAreRestoredAsTheSettingsAsk)
{
    // This is the time set on the file before the run sees it. The save below moves it by
    // 7'000'000'000 in the same unit, so a restored time and a saved one cannot be equal.
    const std::int64_t before = 1'500'000'000LL * 1'000'000'000LL; // the times found before opening
    const struct
    {
        bool justfind, retainDates, retainAccess;
        bool writeBack, accessBack;
    } cases[] = {
        {false, true, false, true, true},   // replace run keeping dates: all times
        {true, true, false, false, false},  // search runs never set the modification time
        {true, false, true, false, true},   // the last access alone
        {false, false, false, false, false},
    };
    for (const auto &c : cases) {
        const QString path = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/book.xlsx"), "x");
        // The file is made read-only so that checkIfReadOnly lifts the protection. The mode check
        // at the end then shows restoreFileDates puts it back in every case.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        const platform::FileTimes found{std::nullopt, before, before};
        ASSERT_EQ(platform::setFileTimes(path, found), 0);

        TestedRun run;
        run.settings->justfind = c.justfind;
        run.settings->RetainFileDates = c.retainDates;
        run.settings->RetainLastAccess = c.retainAccess;
        // restoreFileDates takes only the times as its argument, so the run must already hold the
        // path of the file it restores.
        run.currentFilename = path;
        run.checkIfReadOnly(path);
        // Saving gives the file new times.
        ASSERT_EQ(platform::setFileTimes(path, {std::nullopt, before + 7'000'000'000LL, before + 7'000'000'000LL}), 0);
        run.restoreFileDates(found);

        const platform::FileTimes now = platform::statFile(path).times;
        const QString what = QStringLiteral("justfind %1 dates %2 access %3").arg(c.justfind).arg(c.retainDates).arg(c.retainAccess);
        EXPECT_EQ(now.lastWrite == before, c.writeBack) << what.toStdString();
        EXPECT_EQ(now.lastAccess == before, c.accessBack) << what.toStdString();
        EXPECT_EQ(fileMode(path), mode_t(0444)) << what.toStdString();
    }
}

} // namespace
