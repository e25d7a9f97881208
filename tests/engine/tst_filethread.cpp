// The file thread on temporary trees: what it queues, what it reports, and how it paces
// itself against a slow consumer.

#include "engine/fileThread.h"
#include "officethread_support.h"

#include "foundation/core/Serializable.h"
#include "platform/FileTimes.h"
#include "platform/rtl/DateTime.h"
#include "settings/SettingsSharePoint.h"
#include "settings/settings.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString touch(const QString &path)
{
    return testenv::writeFile(path, QByteArray("x"));
}

void setModified(const QString &path, const QDateTime &when)
{
    platform::FileTimes t;
    t.lastWrite = when.toMSecsSinceEpoch() * 1000000;
    ASSERT_EQ(platform::setFileTimes(path, t), 0);
}

// The texts of the rows of one kind ("error", "info") and of the status texts ("status")
// that reached the window.
QStringList texts(const officethreadtest::FakeStatusWindow &window, const QString &kind)
{
    QStringList out;
    for (const QString &call : window.callsStartingWith(kind + QLatin1Char(' '))) {
        const QString rest = call.mid(kind.size() + 1);
        out.append(kind == QLatin1String("status") ? rest : rest.section(QLatin1Char('|'), 2, 2));
    }
    return out;
}

// One run's worth of everything the file thread works with.
class Enumeration
{
public:
    Enumeration()
    {
        settings = create<TSettings>();
        run.setJob(RunJob(settings));
        run.statusShared = window.shared();
        run.statusForm.store(&window);
        settings->Search_Subdir = true;
        settings->justfind = false;
    }
    ~Enumeration() { run.statusForm.store(nullptr); }

    // Folder mode over a folder with these file types.
    void scanFolder(const QString &folder, const QString &fileType)
    {
        settings->FileMode = 0;
        settings->setStartFolder(folder);
        settings->FileType = fileType;
    }

    // Runs the thread to its end with nobody taking files, and lets its rows arrive.
    QStringList queued()
    {
        std::unique_ptr<TGUISynchronizableThread> thread(TGetFilesThread::make(&run));
        thread->start();
        EXPECT_TRUE(TGUISynchronizableThread::WaitForWithEvents(thread.get(), 30000));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(run.fileQueue().isClosed());
        return run.fileQueue().names();
    }

    QStringList errors() const { return texts(window, QStringLiteral("error")); }
    QStringList infos() const { return texts(window, QStringLiteral("info")); }
    QStringList statuses() const { return texts(window, QStringLiteral("status")); }

    officethreadtest::TestRun run; // never started: only its list, events and counters are used
    officethreadtest::FakeStatusWindow window;
    TSettings *settings;
};

// root/ a.xlsx b.XLSM c.txt ~lock.xlsx link.lnk  sub/ d.xlsx  sub/deep/ e.xlsx
QString makeTree()
{
    const QString root = testenv::makeTempDir(QStringLiteral("tree"));
    for (const char *name : {"a.xlsx", "b.XLSM", "c.txt", "~lock.xlsx", "link.lnk", "sub/d.xlsx", "sub/deep/e.xlsx"})
        touch(root + QLatin1Char('/') + QLatin1String(name));
    return root;
}

// A folder of `count` workbooks.
QString manyFiles(const QString &prefix, int count)
{
    const QString root = testenv::makeTempDir(prefix);
    for (int i = 0; i < count; ++i)
        touch(root + QStringLiteral("/f%1.xlsx").arg(i, 4, 10, QLatin1Char('0')));
    return root + QLatin1Char('/');
}

QStringList under(const QString &root, const QStringList &names)
{
    QStringList full;
    for (const QString &n : names)
        full.append(root + QLatin1Char('/') + n);
    return full;
}

} // namespace

TEST(FileThreadMasks, WindowsStyleWildcards)
{
    const struct
    {
        const char *name;
        const char *mask;
        bool matches;
    } cases[] = {
        {"Book.XLSX", "*.xlsx", true},  {"book.xlsm", "*.xls", false}, {"book.xls", "*.xls", true},
        {"README", "*.*", true},        {"README", "READ*.*", true},  {"a.b.c", "*.c", true},
        {"abc", "a?c", true},           {"ac", "a?c", false},         {"report-2024.xlsx", "*-20??.xls?", true},
        {"x", "*", true},               {"~tmp.xlsx", "~*", true},    {"data.xlsx.bak", "*.xlsx", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TGetFilesThread::matchesMask(QLatin1String(c.name), QLatin1String(c.mask)), c.matches)
            << c.name << " / " << c.mask;
}

TEST(FileThreadMasks, GetFileSpecTakesOneSpecificationAtATime)
{
    QString specs = QStringLiteral("*.xlsx;*.xlsm;");
    EXPECT_EQ(TGetFilesThread::getFileSpec(specs), QStringLiteral("*.xlsx"));
    EXPECT_EQ(specs, QStringLiteral("*.xlsm;"));
    EXPECT_EQ(TGetFilesThread::getFileSpec(specs), QStringLiteral("*.xlsm"));
    EXPECT_EQ(specs, QString());
}

TEST(FileThread, StartFolderWithAndWithoutSubfolders)
{
    const QString root = makeTree();
    {
        Enumeration e;
        e.scanFolder(root + QLatin1Char('/'), QStringLiteral("*.xlsx;*.xlsm"));
        // Folder mode keeps names beginning with "~"; shortcuts are never queued.
        EXPECT_EQ(e.queued(), under(root, {"a.xlsx", "b.XLSM", "sub/d.xlsx", "sub/deep/e.xlsx", "~lock.xlsx"}));
        EXPECT_EQ(e.run.fileQueue().totalFiles(), 5);
        EXPECT_EQ(e.run.fileQueue().totalFolders(), 3);
        EXPECT_TRUE(e.errors().isEmpty()) << e.errors().join('|').toStdString();
    }
    {
        Enumeration e;
        e.scanFolder(root, QStringLiteral("*.*")); // no trailing separator
        e.settings->Search_Subdir = false;
        EXPECT_EQ(e.queued(), under(root, {"a.xlsx", "b.XLSM", "c.txt", "~lock.xlsx"}));
    }
}

TEST(FileThread, FileTypesThatMatchNothingAreReported)
{
    const QString root = makeTree();
    const struct
    {
        const char *fileType;
        const char *error;
        const char *info;
    } cases[] = {
        {"*.xlsx;*.ods", "", "App: The following file types did not match any files *.ods"},
        {"*.ods;*.csv", "App: Could not find any files of type *.ods;*.csv", ""},
        {"*.xlsx;*.XLSM", "", ""},
    };
    for (const auto &c : cases) {
        Enumeration e;
        e.scanFolder(root + QLatin1Char('/'), QLatin1String(c.fileType));
        e.queued();
        EXPECT_EQ(e.errors().join('|'), QLatin1String(c.error)) << c.fileType;
        EXPECT_EQ(e.infos().join('|'), QLatin1String(c.info)) << c.fileType;
    }
}

TEST(FileThread, UnreadableStartFolderIsAFolderError)
{
    // A file where the folder should be.
    const QString root = testenv::makeTempDir(QStringLiteral("notdir"));
    const QString file = touch(root + QStringLiteral("/plain"));
    Enumeration e;
    e.scanFolder(file + QLatin1Char('/'), QStringLiteral("*.xlsx;*.xlsm"));
    EXPECT_TRUE(e.queued().isEmpty());
    ASSERT_EQ(e.errors().size(), 2) << e.errors().join('|').toStdString();
    EXPECT_EQ(e.errors().at(0), QStringLiteral("App: Could not find any files of type *.xlsx;*.xlsm"));
    EXPECT_EQ(e.errors().at(1), QStringLiteral("App: Error ") + qt_error_string(ENOTDIR)
                                         + QStringLiteral(" during processing of path(s) ") + file
                                         + QStringLiteral("/*.xlsx;") + file + QStringLiteral("/*.xlsm"));
}

TEST(FileThread, ReadOnlyFilesOnlyInSearchRunsOrWhenAllowed)
{
    const QString root = testenv::makeTempDir(QStringLiteral("ro"));
    const QString locked = touch(root + QStringLiteral("/locked.xlsx"));
    touch(root + QStringLiteral("/open.xlsx"));
    // Only the mode bit is read; nothing here relies on the write being refused.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const struct
    {
        bool justfind;
        bool readOnly;
        bool queued;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    for (const auto &c : cases) {
        Enumeration e;
        e.scanFolder(root + QLatin1Char('/'), QStringLiteral("*.xlsx"));
        e.settings->justfind = c.justfind;
        e.settings->ReadOnly = c.readOnly;
        const QStringList names = e.queued();
        EXPECT_EQ(names.contains(locked), c.queued) << c.justfind << c.readOnly;
        EXPECT_TRUE(names.contains(root + QStringLiteral("/open.xlsx")));
        EXPECT_EQ(e.errors(), c.queued ? QStringList() : QStringList{QStringLiteral("App: ") + locked
                                                                          + QStringLiteral("-Read Only file skipped")});
    }
}

TEST(FileThread, RestartFileName)
{
    const QString root = testenv::makeTempDir(QStringLiteral("restart"));
    for (const char *n : {"1.xlsx", "2.xlsx", "3.xlsx", "4.xlsx", "5.xlsx", "6.xlsx"})
        touch(root + QLatin1Char('/') + QLatin1String(n));
    {
        // The three before it and the file itself are skipped.
        Enumeration e;
        e.scanFolder(root + QLatin1Char('/'), QStringLiteral("*.xlsx"));
        e.settings->setRestartFileName(root + QStringLiteral("/4.xlsx"));
        EXPECT_EQ(e.queued(), under(root, {"5.xlsx", "6.xlsx"}));
        EXPECT_EQ(e.errors(), QStringList{QStringLiteral("App: Note: 3 files skipped before restart filename found")});
        EXPECT_EQ(e.statuses().value(0),
                  QStringLiteral("Searching for restart file [") + root + QStringLiteral("/4.xlsx]"));
    }
    {
        // Names compare with case: "4.XLSX" is another file, which is not there.
        Enumeration e;
        e.scanFolder(root + QLatin1Char('/'), QStringLiteral("*.xlsx"));
        e.settings->setRestartFileName(root + QStringLiteral("/4.XLSX"));
        EXPECT_TRUE(e.queued().isEmpty());
        EXPECT_EQ(e.errors(), QStringList{QStringLiteral("App: Did not find restart filename [") + root
                                               + QStringLiteral("/4.XLSX], 6 files skipped")});
    }
    {
        Enumeration e;
        e.scanFolder(root + QLatin1Char('/'), QStringLiteral("*.xlsx"));
        e.settings->setRestartFileName(root + QStringLiteral("/gone.xlsx"));
        EXPECT_TRUE(e.queued().isEmpty());
        EXPECT_EQ(e.errors(), QStringList{QStringLiteral("App: Did not find restart filename [") + root
                                               + QStringLiteral("/gone.xlsx], 6 files skipped")});
    }
}

TEST(FileThread, NamesThatDifferOnlyInCaseAreTwoFiles)
{
    const QString root = testenv::makeTempDir(QStringLiteral("cases"));
    touch(root + QStringLiteral("/Book.xlsx"));
    touch(root + QStringLiteral("/BOOK.xlsx"));
    const QStringList both = under(root, {"BOOK.xlsx", "Book.xlsx"});
    {
        Enumeration e;
        e.scanFolder(root + QLatin1Char('/'), QStringLiteral("*.xlsx"));
        EXPECT_EQ(e.queued(), both);
    }
    {
        Enumeration e;
        e.settings->FileMode = 2;
        e.settings->ListOfFiles = both.join(QLatin1Char('\n'));
        EXPECT_EQ(e.queued(), both);
        EXPECT_TRUE(e.errors().isEmpty());
    }
    {
        // The restart name names exactly one of them.
        Enumeration e;
        e.settings->FileMode = 2;
        e.settings->ListOfFiles = both.join(QLatin1Char('\n'));
        e.settings->setRestartFileName(both.at(0));
        EXPECT_EQ(e.queued(), QStringList{both.at(1)});
    }
}

TEST(FileThread, TypedListQueuesEachFileOnceAndSkipsMissingOnes)
{
    const QString root = makeTree();
    Enumeration e;
    e.settings->FileMode = 2;
    e.settings->Search_Subdir = false;
    // Overlapping lines, one in another letter case; a missing file and a missing folder;
    // in list modes names beginning with "~" are not queued.
    e.settings->ListOfFiles = QStringList{root + QStringLiteral("/*.xlsx"), root + QStringLiteral("/A.XLSX"),
                                          root + QStringLiteral("/missing.xlsx"), root + QStringLiteral("/nofolder/x.xlsx"),
                                          QString(), root + QStringLiteral("/sub/d.xlsx\r")}
                                  .join(QLatin1Char('\n'));
    EXPECT_EQ(e.queued(), under(root, {"a.xlsx", "sub/d.xlsx"}));
    EXPECT_TRUE(e.errors().isEmpty());
}

// Entries that match a mask but are no file the run can take: each gets an error row that
// names it, in folder mode and in the list modes alike, and the file beside them is queued.
TEST(FileThread, EntriesThatAreNoFileGetARowThatNamesThem)
{
    const QString root = testenv::makeTempDir(QStringLiteral("odd"));
    touch(root + QStringLiteral("/good.xlsx"));
    const QByteArray folder = QFile::encodeName(root) + '/';
    ASSERT_EQ(::mkfifo((folder + "fifo.xlsx").constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/null", (folder + "device.xlsx").constData()), 0);
    ASSERT_EQ(::symlink("nowhere.xlsx", (folder + "dangling.xlsx").constData()), 0);
    ASSERT_EQ(::symlink("loop.xlsx", (folder + "loop.xlsx").constData()), 0);
    const int fd = ::open((folder + "caf\xE9.xlsx").constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const QString at = root + QLatin1Char('/');
    const QStringList rows = {
        QStringLiteral("App: ") + at + QStringLiteral("caf\\xE9.xlsx-The file name is not valid UTF-8, skipped"),
        QStringLiteral("App: ") + at + QStringLiteral("dangling.xlsx-Cannot be read (No such file or directory), skipped"),
        QStringLiteral("App: ") + at + QStringLiteral("device.xlsx-Not a regular file, skipped"),
        QStringLiteral("App: ") + at + QStringLiteral("fifo.xlsx-Not a regular file, skipped"),
        QStringLiteral("App: ") + at + QStringLiteral("loop.xlsx-Cannot be read (Too many levels of symbolic links), skipped"),
    };
    const struct
    {
        const char *name;
        int fileMode;
    } cases[] = {{"start folder", 0}, {"typed list", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Enumeration e;
        e.settings->Search_Subdir = false;
        if (c.fileMode == 0)
            e.scanFolder(root, QStringLiteral("*.xlsx"));
        e.settings->FileMode = c.fileMode;
        e.settings->ListOfFiles = root + QStringLiteral("/*.xlsx");
        EXPECT_EQ(e.queued(), QStringList{at + QStringLiteral("good.xlsx")});
        QStringList errors = e.errors();
        errors.sort();
        EXPECT_EQ(errors, rows);
        // Each is a failure of the run, which its exit code counts.
        EXPECT_EQ(e.window.shared()->failures.count(), rows.size());
    }
}

TEST(FileThread, ListFileWithSubfolders)
{
    const QString root = makeTree();
    const QString list = testenv::writeFile(testenv::makeTempDir(QStringLiteral("list")) + QStringLiteral("/files.txt"),
                                            QByteArray("\xEF\xBB\xBF") + (root + QStringLiteral("/*.xls*\r\n")).toUtf8()
                                                + (root + QStringLiteral("/gone.xlsx\r\n")).toUtf8());
    Enumeration e;
    e.settings->FileMode = 1;
    e.settings->ListFileName = list;
    e.settings->Search_Subdir = true;
    EXPECT_EQ(e.queued(), under(root, {"a.xlsx", "b.XLSM", "sub/d.xlsx", "sub/deep/e.xlsx"}));
}

TEST(FileThread, MissingListFileEndsTheListWithAnErrorRow)
{
    Enumeration e;
    e.settings->FileMode = 1;
    e.settings->ListFileName = testenv::makeTempDir(QStringLiteral("nolist")) + QStringLiteral("/none.txt");
    EXPECT_TRUE(e.queued().isEmpty());
    ASSERT_EQ(e.errors().size(), 1);
    EXPECT_TRUE(e.errors().at(0).startsWith(QStringLiteral("App: Cannot open file \"") + e.settings->ListFileName))
        << e.errors().at(0).toStdString();
}

TEST(FileThread, DateAndTimeFilter)
{
    const QString root = testenv::makeTempDir(QStringLiteral("dates"));
    const QString old = touch(root + QStringLiteral("/old.xlsx"));
    const QString recent = touch(root + QStringLiteral("/recent.xlsx"));
    setModified(old, QDateTime(QDate(2020, 1, 10), QTime(10, 0)));
    setModified(recent, QDateTime(QDate(2024, 6, 1), QTime(15, 30)));
    const double jan10 = EncodeDate(2020, 1, 10), jun1 = EncodeDate(2024, 6, 1);
    const struct
    {
        const char *what;
        bool hasStartDate, hasStartTime, hasEndDate, hasEndTime;
        double startDate, startTime, endDate, endTime;
        QStringList expected;
    } cases[] = {
        {"from a date", true, false, false, false, EncodeDate(2023, 1, 1), 0, 0, 0, {"recent.xlsx"}},
        {"up to the file's own day", false, false, true, false, 0, 0, jan10, 0, {"old.xlsx"}},
        {"date range", true, false, true, false, jan10, 0, jun1, 0, {"old.xlsx", "recent.xlsx"}},
        {"start date and time", true, true, false, false, jun1, EncodeTime(15, 31, 0, 0), 0, 0, {}},
        {"end date and time", false, false, true, true, 0, 0, jun1, EncodeTime(15, 30, 0, 0), {"old.xlsx", "recent.xlsx"}},
        {"time of day only", false, true, false, true, 0, EncodeTime(9, 0, 0, 0), 0, EncodeTime(11, 0, 0, 0), {"old.xlsx"}},
    };
    for (const auto &c : cases) {
        Enumeration e;
        e.scanFolder(root + QLatin1Char('/'), QStringLiteral("*.xlsx"));
        e.settings->HasStartDate = c.hasStartDate;
        e.settings->HasStartTime = c.hasStartTime;
        e.settings->HasEndDate = c.hasEndDate;
        e.settings->HasEndTime = c.hasEndTime;
        e.settings->StartDate = c.startDate;
        e.settings->StartTime = c.startTime;
        e.settings->EndDate = c.endDate;
        e.settings->EndTime = c.endTime;
        EXPECT_EQ(e.queued(), under(root, c.expected)) << c.what;
    }
}

TEST(FileThread, FolderLinkLoopIsWalkedOnce)
{
    const QString root = makeTree();
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/sub/deep/back")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/sub"), root + QStringLiteral("/sub2")));
    {
        Enumeration e;
        e.scanFolder(root + QLatin1Char('/'), QStringLiteral("*.xlsx"));
        // sub2 leads to the same folder as sub: whichever comes first is walked.
        EXPECT_EQ(e.queued(), under(root, {"a.xlsx", "sub/d.xlsx", "sub/deep/e.xlsx", "~lock.xlsx"}));
    }
    {
        Enumeration e;
        e.settings->FileMode = 2;
        e.settings->ListOfFiles = root + QStringLiteral("/*.xlsx");
        EXPECT_EQ(e.queued(), under(root, {"a.xlsx", "sub/d.xlsx", "sub/deep/e.xlsx"}));
    }
}

TEST(FileThread, FlowControlAgainstASlowConsumer)
{
    Enumeration e;
    e.scanFolder(manyFiles(QStringLiteral("many"), 5000), QStringLiteral("*.xlsx"));

    // What the consumer saw: the largest list, and how often the list filled up.
    qsizetype largest = 0;
    int fills = 0;
    QSet<QString> taken;
    // The run thread's own consumer, slowed down.
    std::thread consumer([&] {
        officethreadtest::TestRun &run = e.run;
        bool full = false;
        for (;;) {
            const qsizetype count = run.fileQueue().count();
            largest = std::max(largest, count);
            if (count >= 999 && !full) {
                full = true;
                ++fills;
            }
            if (count <= 99)
                full = false;
            if (!run.takeNextFile())
                break;
            taken.insert(run.currentFilename);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::unique_ptr<TGUISynchronizableThread> thread(TGetFilesThread::make(&e.run));
    thread->start();
    EXPECT_TRUE(TGUISynchronizableThread::WaitForWithEvents(thread.get(), 120000));
    consumer.join();
    EXPECT_EQ(taken.size(), 5000);
    EXPECT_EQ(largest, 1000);
    // Filled, drained and filled again.
    EXPECT_GE(fills, 2);
}

TEST(FileThread, AFullListResumesOnlyOnceDownTo99)
{
    Enumeration e;
    e.scanFolder(manyFiles(QStringLiteral("resume"), 1100), QStringLiteral("*.xlsx"));
    std::unique_ptr<TGUISynchronizableThread> thread(TGetFilesThread::make(&e.run));
    thread->start();
    const auto take = [&](int n) {
        QString name;
        for (int i = 0; i < n; ++i)
            e.run.fileQueue().take(name, [] { return false; });
    };
    for (int i = 0; i < 500 && e.run.fileQueue().count() < 1000; ++i)
        QThread::msleep(10);
    ASSERT_EQ(e.run.fileQueue().count(), 1000);
    // The producer looks again at least once a second.
    take(850);
    QThread::msleep(1300);
    EXPECT_EQ(e.run.fileQueue().count(), 150);
    // At 99 it goes on and queues the last hundred.
    take(51);
    EXPECT_TRUE(TGUISynchronizableThread::WaitForWithEvents(thread.get(), 5000));
    EXPECT_EQ(e.run.fileQueue().count(), 199);
}

TEST(FileThread, StopsPromptlyWhileWaitingForRoom)
{
    Enumeration e;
    e.scanFolder(manyFiles(QStringLiteral("stop"), 1100), QStringLiteral("*.xlsx"));
    std::unique_ptr<TGUISynchronizableThread> thread(TGetFilesThread::make(&e.run));
    thread->start();
    // Nobody takes files: the producer holds at 1000 names.
    for (int i = 0; i < 500 && e.run.fileQueue().count() < 1000; ++i)
        QThread::msleep(10);
    ASSERT_EQ(e.run.fileQueue().count(), 1000);
    thread->Terminate();
    EXPECT_TRUE(TGUISynchronizableThread::WaitForWithEvents(thread.get(), 3000));
    EXPECT_TRUE(e.run.fileQueue().isClosed());
    // Freeing the thread drops the names nobody took.
    thread.reset();
    EXPECT_EQ(e.run.fileQueue().count(), 0);
}

namespace {

// The SharePoint layer as the file thread sees it: library addresses below one site map to
// a local folder.
class LocalLibraries : public ISettingsSharePoint
{
public:
    explicit LocalLibraries(const QString &folder) : m_folder(folder) {}
    bool isSharePointAddress(const QString &folder) const override
    {
        return folder.startsWith(QLatin1String("https://"));
    }
    QString actualFolder(const QString &address) override
    {
        return m_folder + address.mid(address.lastIndexOf(QLatin1Char('/')));
    }

private:
    QString m_folder;
};

} // namespace

TEST(FileThread, SharePointEntriesAreWalkedInTheFormTheSharePointLayerGives)
{
    const QString root = makeTree();
    LocalLibraries libraries(root);
    ISettingsSharePoint *previous = SetSettingsSharePoint(&libraries);
    {
        Enumeration e;
        e.settings->FileMode = 2;
        e.settings->Search_Subdir = false;
        e.settings->ListOfFiles = QStringLiteral("https://host/sites/s/lib/*.xlsx");
        EXPECT_EQ(e.queued(), under(root, {"a.xlsx"}));
    }
    SetSettingsSharePoint(previous);
    {
        // Without the SharePoint layer an address is listed as given by the SharePoint
        // client, which cannot reach it; the row names it without its credentials.
        Enumeration e;
        e.scanFolder(QStringLiteral("https://someone:secret@host.invalid/sites/s/lib/"), QStringLiteral("*.xlsx"));
        EXPECT_TRUE(e.queued().isEmpty());
        ASSERT_EQ(e.errors().size(), 2);
        const QString row = e.errors().at(1);
        EXPECT_TRUE(row.startsWith(QStringLiteral("App: Error "))) << row.toStdString();
        EXPECT_TRUE(row.endsWith(QStringLiteral(" during processing of path(s) https://host.invalid/sites/s/lib/*.xlsx")))
            << row.toStdString();
        EXPECT_FALSE(row.contains(QStringLiteral("secret")));
    }
}
