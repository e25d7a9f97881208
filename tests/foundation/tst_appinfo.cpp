/*
 * Tests the application-information singleton TAppInfo and the free helpers around it. They cover
 * creating and replacing the singleton, values saved to AppInfo.xml in the per-user data folder,
 * the install, user and program-files folders, the per-process temp folder, copying install files,
 * update-check dates, version strings, folder macros and the start-up hooks. Each TEST_F runs in
 * AppInfoTest, which points the running module into a fresh temporary install folder and
 * LOCALAPPDATA at a fresh temporary folder. Its teardown frees the singleton and undoes
 * environment changes. Most tests call createAppInfo before reading any value.
 */
#include "tst_appinfo_env.h"

#include "foundation/core/CommonUtils.h"
#include "foundation/core/Logging_C.h"
#include "foundation/core/logging.h"
#include "platform/FileVersion.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString env(const char *name)
{
    // An unset variable yields an empty string, which the tests then compare as such.
    return qEnvironmentVariable(name);
}

void setModified(const QString &path, const QDateTime &when)
{
    // The file is opened read-write because setFileTime needs an open file. The ASSERTs only leave
    // this helper on failure, not the calling test.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

TEST_F(AppInfoTest, SingletonIsMissingUntilCreated)
{
    // Before creation, AppInfoExists answers null while GetAppInfo throws. GetProgramName still
    // answers, falling back to the module name "zandrel" the fixture set.
    EXPECT_EQ(AppInfoExists(), nullptr);
    try {
        GetAppInfo();
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("before it was created"))) << qPrintable(e.Message());
    }
    EXPECT_EQ(GetProgramName(), QStringLiteral("zandrel"));

    TAppInfo *first = createAppInfo();
    EXPECT_EQ(GetAppInfo(), first);
    EXPECT_EQ(GetProgramName(), QStringLiteral("Zandrel"));
    // A second Create replaces the singleton, and the program name follows the newest one.
    TAppInfo *second = createAppInfo(QStringLiteral("Zandrel Pro")); // the first is freed
    EXPECT_EQ(AppInfoExists(), second);
    EXPECT_EQ(GetProgramName(), QStringLiteral("Zandrel Pro"));
}

TEST_F(AppInfoTest, NewUserDefaultsAndValuesKeptBetweenRuns)
{
    TAppInfo *info = createAppInfo();
    // Defaults on a first run: the first-day flag is set and the first update check falls five
    // days after today.
    EXPECT_TRUE(info->IsFirstDay);
    EXPECT_EQ(info->DateForUpdateCheck, Date() + 5);
    EXPECT_EQ(info->BitNess, QStringLiteral("x64"));
    EXPECT_EQ(info->logFilenameBaseName, QStringLiteral("Velmora"));
    EXPECT_EQ(info->fsupportPage, QStringLiteral("http://127.0.0.1:9/support.html"));

    info->EmailAddress = QStringLiteral("user@example.org");
    info->DateForUpdateCheck = EncodeDate(2030, 1, 2);
    info->threadId = QStringLiteral("chat-1");
    // StdSaveRegistry writes to RegistryFileName, which is AppInfo.xml under LOCALAPPDATA in the
    // Velmora folder named after the program.
    info->StdSaveRegistry();
    const QString file = info->RegistryFileName();
    EXPECT_EQ(file, env("LOCALAPPDATA") + QStringLiteral("/Velmora/Zandrel/AppInfo.xml"));
    // The saved values carry the install folder.
    EXPECT_TRUE(testenv::readFile(file).contains((install + QLatin1Char('/')).toUtf8()));

    // Freeing and creating again reloads from that file. The first-day flag clears, saved fields
    // come back, threadId is not restored, and RootDir is the install folder with a trailing "/".
    FreeAppInfo();
    info = createAppInfo();
    EXPECT_FALSE(info->IsFirstDay);
    EXPECT_EQ(info->EmailAddress, QStringLiteral("user@example.org"));
    EXPECT_EQ(info->DateForUpdateCheck, EncodeDate(2030, 1, 2));
    EXPECT_TRUE(info->threadId.isEmpty());
    EXPECT_EQ(info->RootDir(), install + QLatin1Char('/'));
}

TEST_F(AppInfoTest, UnreadableValuesFileStartsAfreshAndIsKept)
{
    const QString file = env("LOCALAPPDATA") + QStringLiteral("/Velmora/Broken/AppInfo.xml");
    // The content is cut off inside an element, so the file cannot be read back. The program name
    // "Broken" gives it its own folder, Velmora/Broken.
    testenv::writeFile(file, "<?xml version=\"1.0\"?><!-- TSerializableObject-signature --><object");
    TAppInfo *info = createAppInfo(QStringLiteral("Broken"));
    EXPECT_TRUE(info->IsFirstDay);
    // The unreadable file is kept intact as AppInfo.xml.old, the singleton starts as on a first
    // day, and saving then writes a new AppInfo.xml.
    EXPECT_EQ(testenv::readFile(file + QStringLiteral(".old")).left(5), QByteArray("<?xml"));
    info->StdSaveRegistry();
    EXPECT_TRUE(QFileInfo(file).isFile());
}

TEST_F(AppInfoTest, InstallFolderDropsAnX64Folder)
{
    const struct
    {
        // InstallFolder is the module's folder plus "/". A last folder named x64, in any case, is
        // dropped, but a folder that merely ends in x64 ("Zandrelx64") is kept.
        const char *module, *folder;
    } cases[] = {
        {"/opt/Zandrel/x64/zandrel", "/opt/Zandrel/"},
        {"/opt/Zandrel/X64/zandrel", "/opt/Zandrel/"},
        {"/opt/Zandrel/zandrel", "/opt/Zandrel/"},
        {"/opt/Zandrelx64/zandrel", "/opt/Zandrelx64/"},
    };
    for (const auto &c : cases) {
        SetRunningModuleFileName(QLatin1String(c.module));
        EXPECT_EQ(InstallFolder(), QLatin1String(c.folder)) << c.module;
    }
}

TEST_F(AppInfoTest, UserFoldersUnderThePrivateHome)
{
    const QString localAppData = env("LOCALAPPDATA");
    TAppInfo *info = createAppInfo();

    EXPECT_EQ(info->userDataFolder(), localAppData + QStringLiteral("/Velmora/Zandrel/"));
    // Asking for the user data folder also creates it on disk.
    EXPECT_TRUE(QFileInfo(info->userDataFolder()).isDir());

    // A null QByteArray unsets the variable, so the base falls back to APPDATA.
    setEnv("LOCALAPPDATA", QByteArray());
    EXPECT_EQ(info->userDataFolder(), env("APPDATA") + QStringLiteral("/Velmora/Zandrel/"));

    const QString documents = env("HOME") + QStringLiteral("/Documents/");
    EXPECT_EQ(TAppInfo::myDocuments(), documents);
    const QString before = QDir::currentPath();
    // userFolder lies under HOME/Documents/Velmora/<program>/ and is created. Because a new one
    // becomes the current folder, the old current folder is saved at 223 and put back at 229 so
    // later tests are not affected.
    const QString user = info->userFolder();
    EXPECT_EQ(user, documents + QStringLiteral("Velmora/Zandrel/"));
    EXPECT_TRUE(QFileInfo(user).isDir());
    // A new user folder becomes the current folder.
    EXPECT_EQ(IncludeTrailingPathDelimiter(QDir::currentPath()), user);
    QDir::setCurrent(before);
    EXPECT_EQ(info->UserLanguageFolder(), user + QStringLiteral("Languages/"));
}

TEST_F(AppInfoTest, ProgramFilesFromTheEnvironmentOnly)
{
    // With all three unset, both answers are empty strings rather than a guessed path.
    setEnv("ProgramW6432", QByteArray());
    setEnv("ProgramFiles(x86)", QByteArray());
    setEnv("ProgramFiles", QByteArray());
    EXPECT_EQ(TAppInfo::programFilesX64(), QString());
    EXPECT_EQ(TAppInfo::programFilesX86(), QString());
    // ProgramFiles alone serves both bitnesses, with "/" appended. ProgramW6432 and
    // ProgramFiles(x86) then take precedence for 64-bit and 32-bit respectively.
    setEnv("ProgramFiles", "/opt/programs");
    EXPECT_EQ(TAppInfo::programFilesX64(), QStringLiteral("/opt/programs/"));
    EXPECT_EQ(TAppInfo::programFilesX86(), QStringLiteral("/opt/programs/"));
    setEnv("ProgramW6432", "/opt/64");
    setEnv("ProgramFiles(x86)", "/opt/32");
    EXPECT_EQ(TAppInfo::programFilesX64(), QStringLiteral("/opt/64/"));
    EXPECT_EQ(TAppInfo::programFilesX86(), QStringLiteral("/opt/32/"));
}

TEST_F(AppInfoTest, ForceFolderMakesParentsAndFailsOnAFile)
{
    const QString dir = testenv::makeTempDir();
    // Every missing parent folder is made in one call.
    EXPECT_TRUE(ForceFolder(dir + QStringLiteral("/a/b/c/")));
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/a/b/c")).isDir());
    testenv::writeFile(dir + QStringLiteral("/file"), "x");
    // A path that runs through a file fails with false rather than throwing. The failure is logged
    // with the path minus its trailing "/".
    EXPECT_FALSE(ForceFolder(dir + QStringLiteral("/file/sub/")));
    const QString log = QString::fromUtf8(testenv::readFile(TLogger::GetLogger()->LogFileName()));
    EXPECT_TRUE(log.contains(QStringLiteral("cannot force directories for ") + dir + QStringLiteral("/file/sub")));
}

TEST_F(AppInfoTest, ProcessTempFolderIsPrivateAndRemovedOnlyWhenEmpty)
{
    createAppInfo();
    // Runs once leaving a file in the temp folder and once leaving it empty, to show the folder is
    // removed only when empty.
    for (bool leaveAFile : {true, false}) {
        const QString folder = ProcessTempFolder();
        ASSERT_FALSE(folder.isEmpty());
        // The folder is fixed for the singleton's life, so a second call gives the same path. It
        // sits directly in TempFolder(), is named "Zandrel-<pid>-…", and is readable only by its
        // owner (mode 0700).
        EXPECT_EQ(ProcessTempFolder(), folder);
        EXPECT_EQ(ExtractFilePath(ExcludeTrailingPathDelimiter(folder)), TempFolder());
        EXPECT_TRUE(ExtractFileName(ExcludeTrailingPathDelimiter(folder))
                        .startsWith(QStringLiteral("Zandrel-%1-").arg(::getpid())));
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        if (leaveAFile)
            testenv::writeFile(folder + QStringLiteral("kept.txt"), "x");
        // FinalizeStdRegistry frees the singleton and removes the temp folder only when it is
        // empty.
        FinalizeStdRegistry();
        EXPECT_EQ(QFileInfo(folder).isDir(), leaveAFile);
        EXPECT_EQ(AppInfoExists(), nullptr);
        // A new singleton is made so the next round and the fixture's teardown have one to work
        // on.
        createAppInfo();
    }
}

TEST_F(AppInfoTest, CopyInstallFilesNeverReplacesAUsersFileUnlessOlderAndUpgrading)
{
    const QDateTime installed = QDateTime::currentDateTime().addDays(-10);
    auto installFile = [&](const QString &name, const QByteArray &text) {
        // writeFile returns the path it wrote, which setModified then backdates by ten days.
        setModified(testenv::writeFile(install + QStringLiteral("/Samples/") + name, text), installed);
    };
    installFile(QStringLiteral("older.zdx"), "installed");
    installFile(QStringLiteral("newer.zdx"), "installed");
    installFile(QStringLiteral("new.zdx"), "installed");
    installFile(QStringLiteral("other.txt"), "installed");
    // This is a folder whose name matches the mask, used to show that folders are never copied.
    QDir().mkpath(install + QStringLiteral("/Samples/folder.zdx"));
    TAppInfo *info = createAppInfo();

    const struct
    {
        TCopyInstallFileMode mode;
        const char *older; // content of the user's older copy afterwards
    } cases[] = {
        {cifmFirstRun, "mine"},
        {cifmUpgradeKeepExisting, "mine"},
        {cifmUpgradeOverwrite, "installed"},
    };
    for (const auto &c : cases) {
        // Each mode starts from a fresh user folder holding one copy older and one newer than the
        // installed files.
        const QString user = testenv::makeTempDir(QStringLiteral("user")) + QStringLiteral("/Samples/");
        setModified(testenv::writeFile(user + QStringLiteral("older.zdx"), "mine"), installed.addDays(-1));
        setModified(testenv::writeFile(user + QStringLiteral("newer.zdx"), "mine"), installed.addDays(1));

        // Only files matching the mask are copied. A file the user lacks is copied with the
        // install's modification time. A user's newer file is always kept, and an older one is
        // replaced only with cifmUpgradeOverwrite.
        info->copyInstallFiles(QStringLiteral("Samples"), QStringLiteral("*.zdx"), user, c.mode);

        EXPECT_EQ(testenv::readFile(user + QStringLiteral("older.zdx")), QByteArray(c.older)) << c.mode;
        EXPECT_EQ(testenv::readFile(user + QStringLiteral("newer.zdx")), QByteArray("mine")) << c.mode;
        EXPECT_EQ(testenv::readFile(user + QStringLiteral("new.zdx")), QByteArray("installed")) << c.mode;
        EXPECT_EQ(QFileInfo(user + QStringLiteral("new.zdx")).lastModified(), installed) << c.mode;
        EXPECT_FALSE(QFileInfo::exists(user + QStringLiteral("other.txt"))) << c.mode;
        EXPECT_FALSE(QFileInfo::exists(user + QStringLiteral("folder.zdx"))) << c.mode;
    }
}

TEST_F(AppInfoTest, UpdateDueOnceThenSevenDaysLater)
{
    // The update check is skipped when the test binary got command-line arguments, because
    // updateRequired then never reports due.
    if (QCoreApplication::arguments().size() > 1)
        GTEST_SKIP() << "a program started with parameters never checks for updates";
    TAppInfo *info = createAppInfo();
    // TDateTime counts whole days in its integer part, so the floor of Now() is today at midnight.
    const TDateTime today = std::floor(Now());

    // A zero date means no check is scheduled. A date after today is not yet due.
    info->DateForUpdateCheck = 0;
    EXPECT_FALSE(info->updateRequired());
    info->DateForUpdateCheck = today + 1;
    EXPECT_FALSE(info->updateRequired());
    // A date of today or earlier is due. A due check moves the date to today + 7, so an immediate
    // second call is false.
    info->DateForUpdateCheck = today;
    EXPECT_TRUE(info->updateRequired());
    EXPECT_EQ(info->DateForUpdateCheck, today + 7);
    EXPECT_FALSE(info->updateRequired());
    // Even a check thirty days overdue moves to today + 7, not to seven days after the old date.
    info->DateForUpdateCheck = today - 30; // overdue
    EXPECT_TRUE(info->updateRequired());
    EXPECT_EQ(info->DateForUpdateCheck, today + 7);
}

TEST(AppInfoVersion, ShortForms)
{
    const struct
    {
        quint16 major, minor, release, build;
        const char *full;
        const char *expected;
    } cases[] = {
        {3, 1, 0, 0, "3.1.0.0", "3.1"},
        {3, 1, 2, 0, "3.1.2.0", "3.1.2"},
        {3, 1, 2, 7, "3.1.2.7", "3.1.2.7"},
        {0, 0, 0, 0, "", "-0.0"},
        {255, 255, 255, 255, "-2.1", "-2.1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileVersionString(QLatin1String(c.full), c.major, c.minor, c.release, c.build, true),
                  QLatin1String(c.expected))
            << c.full;
    EXPECT_EQ(FileVersionString(QStringLiteral("3.1.0.0"), 3, 1, 0, 0, false), QStringLiteral("3.1.0.0"));

    const platform::FileVersion built = platform::builtVersion();
    // A null file name gives this program's own built version, and a missing file gives the same
    // text as the table's last row.
    EXPECT_EQ(FileVersionString(QString(), false), built.toString());
    EXPECT_EQ(FileVersionString(testenv::makeTempDir() + QStringLiteral("/missing.exe"), true), QStringLiteral("-2.1"));
    EXPECT_EQ(TAppInfo::getYear(), QString::number(QDate::currentDate().year()));
}

TEST_F(AppInfoTest, FolderMacrosExpandInOrderWithoutRegardToCase)
{
    TAppInfo *info = createAppInfo();
    // Macro names match without regard to case. Each becomes its folder without the trailing
    // delimiter, text after a macro is kept, and an unknown %Other% is left as written.
    const QString text = QStringLiteral("%mydocuments%|%ZQUSERFOLDER%|%ZqAppFolder%\\x|%ZqUserDataFolder%|%Other%");
    const QString expected = ExcludeTrailingPathDelimiter(TAppInfo::myDocuments()) + QLatin1Char('|')
        + ExcludeTrailingPathDelimiter(info->userFolder()) + QLatin1Char('|') + install + QStringLiteral("\\x|")
        + ExcludeTrailingPathDelimiter(info->userDataFolder()) + QStringLiteral("|%Other%");
    EXPECT_EQ(ExpandFolderMacros(text), expected);
}

TEST_F(AppInfoTest, StartUpHooksAskTheApplicationInformation)
{
    // InitStdRegistry replaces these global hooks, so they are saved here and put back at the end
    // for later tests.
    const auto programName = ProgramNameHook;
    const auto csvLog = CsvLogFileNameHook;
    const auto macros = ExpandFolderMacrosHook;
    const auto formInfoName = FormInfoApplicationNameHook;
    InitStdRegistry();

    // Before a singleton exists, the log goes to Documents as "velmora.log" and form info uses the
    // module name.
    EXPECT_EQ(CsvLogFileNameHook(), TAppInfo::myDocuments() + QStringLiteral("velmora.log"));
    EXPECT_EQ(FormInfoApplicationNameHook(), QStringLiteral("zandrel"));
    TAppInfo *info = createAppInfo(QStringLiteral("Zandrel Pro"));
    EXPECT_EQ(ProgramNameHook(), QStringLiteral("Zandrel Pro"));
    EXPECT_EQ(CsvLogFileNameHook(), info->userDataFolder() + QStringLiteral("Velmora.log"));
    EXPECT_EQ(ExpandFolderMacrosHook(QStringLiteral("%ZqAppFolder%")), install);
    // Once a singleton exists, form info uses the program name with its space removed: "Zandrel
    // Pro" becomes "ZandrelPro".
    EXPECT_EQ(FormInfoApplicationNameHook(), QStringLiteral("ZandrelPro"));

    ProgramNameHook = programName;
    CsvLogFileNameHook = csvLog;
    ExpandFolderMacrosHook = macros;
    FormInfoApplicationNameHook = formInfoName;
}
