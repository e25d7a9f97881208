/*
 * Tests the process-wide services: an flock-based single-instance lock seen across processes, a
 * registry emulation over memory and INI stores with typed reads and case-insensitive names,
 * nanosecond file times and file kinds, and a help viewer that maps help-file requests onto HTML
 * pages beside it. The help viewer's opener is a static hook, so it is replaced before each
 * expectation that depends on it.
 */
#include "platform/FileTimes.h"
#include "platform/InstanceLock.h"
#include "platform/LegacyRegistry.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

TEST(InstanceLock, SecondHolderSeesFirstAndLaterCopySeesNone)
{
    const QString file = testenv::makeTempDir() + QStringLiteral("/instance.lock");
    {
        InstanceLock first;
        ASSERT_TRUE(first.acquire(file));
        EXPECT_FALSE(first.otherInstanceRunning());

        // Another process sees the first one; flock claims are per open file, so a child is a fair stand-in.
        const pid_t child = ::fork();
        if (child == 0) {
            InstanceLock second;
            ::_exit(second.acquire(file) && second.otherInstanceRunning() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // By now first has left its scope and released its claim, so a new holder must see no other
    // instance.
    InstanceLock later;
    ASSERT_TRUE(later.acquire(file));
    EXPECT_FALSE(later.otherInstanceRunning());
}

TEST(InstanceLock, FolderInPlaceOfFileFails)
{
    const QString dir = testenv::makeTempDir();
    InstanceLock lock;
    EXPECT_FALSE(lock.acquire(dir));
    EXPECT_FALSE(lock.errorString().isEmpty());
}

TEST(LegacyRegistry, TypedReadsKeyInfoAndDeletion)
{
    auto store = std::make_shared<MemoryRegistryStore>();
    TRegistry reg(store);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\Velmora\\Zandrel"), true));
    reg.WriteString(QStringLiteral("Language"), QStringLiteral("DE"));
    reg.WriteInteger(QStringLiteral("Tips"), 3);
    // Value names match regardless of case; ReadInteger throws both for a string value and for a
    // missing one, while ReadString of a missing value gives an empty string.
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("tips")), 3);
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("Language")), ERegistryException);
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("Missing")), ERegistryException);
    EXPECT_EQ(reg.ReadString(QStringLiteral("Missing")), QString());
    reg.CloseKey();

    ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\Velmora"), false));
    TRegKeyInfo info;
    ASSERT_TRUE(reg.GetKeyInfo(info));
    // The parent key holds only the Zandrel subkey and no values of its own.
    EXPECT_EQ(info.NumSubKeys, 1);
    EXPECT_EQ(info.NumValues, 0);
    EXPECT_EQ(reg.GetKeyNames(), QStringList{QStringLiteral("Zandrel")});
    reg.CloseKey();

    // Deleting the parent takes its subkeys with it, so the child can be neither found nor opened.
    EXPECT_TRUE(reg.DeleteKey(QStringLiteral("SOFTWARE\\Velmora")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("SOFTWARE\\Velmora\\Zandrel")));
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("SOFTWARE\\Velmora\\Zandrel"), false));
}

TEST(LegacyRegistry, IniStoreSurvivesReloadWithAwkwardTexts)
{
    const QString file = testenv::makeTempDir() + QStringLiteral("/registry.ini");
    // The text holds '=', a backslash, CR LF, brackets and a non-ASCII letter, each of which an
    // INI file could misread if stored raw.
    const QString awkward = QStringLiteral("a=b\\c\r\nnext [line] \u00e4");
    {
        TRegistry reg(std::make_shared<IniRegistryStore>(file));
        reg.RootKey = RegistryRoot::LocalMachine;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\Velmora\\Zandrel"), true));
        reg.WriteString(QStringLiteral("root=Dir"), awkward);
        reg.WriteBool(QStringLiteral("Flag"), true);
    } // closing the key writes the file
    TRegistry reg(std::make_shared<IniRegistryStore>(file));
    reg.RootKey = RegistryRoot::LocalMachine;
    // Reopened from the file with the key path and value name in other cases, the exact text must
    // come back.
    ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("software\\velmora\\zandrel")));
    EXPECT_EQ(reg.ReadString(QStringLiteral("ROOT=DIR")), awkward);
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("Flag")));
    // Keys are kept per root, so the same path under CurrentUser does not exist; the leading
    // backslash is accepted in the path.
    reg.RootKey = RegistryRoot::CurrentUser;
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\SOFTWARE\\Velmora")));
}

TEST(FileTimes, RestoredTimesReadBackAndAbsentOnesStay)
{
    const QString file = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/book.xlsx"), "x");
    FileStatus before = statFile(file);
    ASSERT_EQ(before.kind, FileKind::Regular);

    FileTimes set;
    // Times are nanoseconds since 1970; this one adds 123456789 ns to check that the fraction
    // survives, and the access time is -86400 s × 10^9 − 5 = −86400000000005 ns.
    set.lastWrite = std::int64_t(1600000000) * 1000000000 + 123456789;
    set.lastAccess = std::int64_t(-86400) * 1000000000 - 5; // before 1970
    ASSERT_EQ(setFileTimes(file, set), 0);
    FileStatus after = statFile(file);
    EXPECT_EQ(after.times.lastWrite, set.lastWrite);
    EXPECT_EQ(after.times.lastAccess, set.lastAccess);

    FileTimes onlyAccess;
    onlyAccess.lastAccess = std::int64_t(1500000000) * 1000000000;
    ASSERT_EQ(setFileTimes(file, onlyAccess), 0);
    FileStatus last = statFile(file);
    EXPECT_EQ(last.times.lastWrite, set.lastWrite);
    EXPECT_EQ(last.times.lastAccess, onlyAccess.lastAccess);
}

TEST(FileTimes, KindsAndErrors)
{
    const QString dir = testenv::makeTempDir();
    EXPECT_EQ(statFile(dir).kind, FileKind::Directory);
    const FileStatus missing = statFile(dir + QStringLiteral("/none"));
    EXPECT_EQ(missing.kind, FileKind::Missing);
    EXPECT_NE(missing.error, 0);
    // A default FileTimes sets nothing, yet a missing file still makes the call fail.
    EXPECT_NE(setFileTimes(dir + QStringLiteral("/none"), FileTimes{}), 0);
    EXPECT_FALSE(isNetworkFileSystem(dir));
}

#include "platform/HelpViewer.h"

TEST(HelpViewer, ContextContentsIndexAndMissingPages)
{
    const QString dir = testenv::makeTempDir();
    const QString helpFile = dir + QStringLiteral("/zandrel.chm");
    const QString pages = dir + QStringLiteral("/help/zandrel/");
    // The map file allows a comment line and spaces around '='; context ids map to page names in
    // the help/<base name> folder beside the .chm file.
    testenv::writeFile(pages + QStringLiteral("contexts.map"), "# context = page\n100=start.html\n 2150 = folders.html\n");
    for (const char *page : {"start.html", "folders.html", "index.html", "keywords.html"})
        testenv::writeFile(pages + QLatin1String(page), "<html/>");

    QList<QUrl> opened;
    // The opener records each URL instead of launching anything, and reports success.
    HelpViewer::setOpener([&](const QUrl &url) { opened.append(url); return true; });
    HelpViewer help;
    EXPECT_TRUE(help.showContext(helpFile, 2150));
    EXPECT_TRUE(help.showContents(helpFile));
    EXPECT_TRUE(help.showIndex(helpFile));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(pages + QStringLiteral("folders.html")),
                                   QUrl::fromLocalFile(pages + QStringLiteral("index.html")),
                                   QUrl::fromLocalFile(pages + QStringLiteral("keywords.html"))}));

    // An id absent from the map fails with a reason, and a help file with no page folder beside it
    // fails too.
    EXPECT_FALSE(help.showContext(helpFile, 7));
    EXPECT_FALSE(help.errorString().isEmpty());
    EXPECT_FALSE(help.showContents(dir + QStringLiteral("/other.chm")));

    // When the opener itself reports failure, the viewer must pass that failure on.
    HelpViewer::setOpener([](const QUrl &) { return false; });
    EXPECT_FALSE(help.showIndex(helpFile));
}
