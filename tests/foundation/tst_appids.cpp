// Application ids, module and folder names, and the application-data folder.

#include "foundation/core/DataFileLocator.h"
#include "foundation/core/ZqApplication.h"
#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class AppIdsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SetRunningModuleFileName(QString());
        InitDataFileLocator();
    }
};

// Runs call and returns the message of the Exception it throws. If nothing is thrown it returns
// the fixed text "<no exception>", so a missing throw shows up as an EXPECT_EQ mismatch instead of
// a pass. Exceptions of other types are not caught here.
QString messageOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QStringLiteral("<no exception>");
}

} // namespace

TEST_F(AppIdsTest, AppFromFileName)
{
    // The table shows the mapping ignores case ("ZANDREL.EXE"), ignores any leading folder, and
    // accepts names with or without a 64/32 suffix and an .exe or .dll extension.
    const struct {
        const char *fileName;
        TVelmoraApplication id;
    } cases[] = {
        {"Zandrel64.exe", zqaZandrel},
        {"ZANDREL.EXE", zqaZandrel},
        {"/opt/velmora/bin/zandrel", zqaZandrel},
        {"BvaddIn64.dll", zqaBrisvane},
        {"mrboutlook32.dll", zqaMarrowby},
        {"QuorvixEngine64.dll", zqaQuorvixEngine},
        {"TresselEngine.dll", zqaTresselEngine},
        {"TresselHelper.exe", zqaTresselHelper},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppFromFileName(QString::fromUtf8(c.fileName)), c.id) << c.fileName;

    EXPECT_EQ(messageOf([] { AppFromFileName(QStringLiteral("Other.exe")); }), QStringLiteral("Bad conversion for Other.exe"));
    EXPECT_THROW(AppFromFileName(QStringLiteral("/usr/bin/test_foundation")), EConvertError);
}

TEST_F(AppIdsTest, ModuleAndFolderNames)
{
    EXPECT_EQ(AppIdName(zqaZandrel), QStringLiteral("Zandrel"));
    EXPECT_EQ(AppIdName(zqaIDE), QStringLiteral("IDE"));
    EXPECT_EQ(AppModuleFileName(zqaZandrel), QStringLiteral("zandrel"));
    EXPECT_EQ(AppModuleFileName(zqaBrisvane, 1), QStringLiteral("BvaddIn64.dll"));
    EXPECT_EQ(AppModuleFileName(zqaTresselEngine, 0), QStringLiteral("XqEngine32.dll"));
    EXPECT_EQ(messageOf([] { AppModuleFileName(zqaMarrowby, 2); }), QStringLiteral("Not implemented for architecture/bitness"));
    EXPECT_EQ(messageOf([] { AppModuleFileName(zqaPindrel); }), QStringLiteral("Not implemented for zqaPindrel"));
    // A folder name can differ from the id name: zqaMarrowby lives in "Quillet".
    EXPECT_EQ(AppFolderName(zqaMarrowby), QStringLiteral("Quillet"));
    EXPECT_EQ(AppFolderName(zqaTollmere), QStringLiteral("Tollmere"));

    // A test program stands in for this program by naming it as the running module.
    SetRunningModuleFileName(QStringLiteral(ZANDREL_BIN_DIR "/zandrel"));
    EXPECT_EQ(AppModuleFileName(zqaCurrent), QStringLiteral("zandrel"));
    EXPECT_EQ(AppFolderName(zqaCurrent), QStringLiteral("Zandrel"));
}

TEST_F(AppIdsTest, AppDataFolder)
{
    const QByteArray local = qgetenv("LOCALAPPDATA");
    const QByteArray roaming = qgetenv("APPDATA");

    // Before the application ids are set up, the folder is named by the placeholders.
    InitDataFileLocator();
    EXPECT_EQ(GetAppDataFolder(), QString::fromLocal8Bit(local) + QStringLiteral("/Company/test_foundation/"));

    SetRunningModuleFileName(QStringLiteral("/opt/velmora/zandrel"));
    // InitZqApplication takes the ids from the running module "/opt/velmora/zandrel" and switches
    // the folder from the placeholders to Velmora/Zandrel.
    InitZqApplication();
    EXPECT_EQ(GetAppDataFolder(), QString::fromLocal8Bit(local) + QStringLiteral("/Velmora/Zandrel/"));
    // The base folder is LOCALAPPDATA, then APPDATA when that is unset. With both unset some other
    // base is used, so only the ending is checked.
    qunsetenv("LOCALAPPDATA");
    EXPECT_EQ(GetAppDataFolder(), QString::fromLocal8Bit(roaming) + QStringLiteral("/Velmora/Zandrel/"));
    qunsetenv("APPDATA");
    EXPECT_TRUE(GetAppDataFolder().endsWith(QStringLiteral("/Velmora/Zandrel/")));
    qputenv("LOCALAPPDATA", local);
    qputenv("APPDATA", roaming);

    // A module whose name is no application id cannot name its folder.
    SetRunningModuleFileName(QStringLiteral("/opt/other/unknown"));
    EXPECT_EQ(messageOf([] { GetAppDataFolder(); }), QStringLiteral("Bad conversion for /opt/other/unknown"));
}
