// The per-process temporary folders a start removes, and the write temporaries a run removes
// beside its workbooks: only those of this user's ended processes, and only of exactly that name.

#include "platform/StaleTempFolders.h"
#include "platform/AtomicWrite.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString makeFolder(const QString &path, bool withContent = true)
{
    QDir().mkpath(path + QStringLiteral("/wc-0123456789abcdef"));
    if (withContent)
        testenv::writeFile(path + QStringLiteral("/wc-0123456789abcdef/Budget.xlsx"), "a working copy");
    return path;
}

// Sets a folder's modification time back, as one made a while ago would have.
void age(const QString &path, int seconds)
{
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace

TEST(StaleTempFolders, TheNameTellsThePid)
{
    const struct
    {
        const char *name;
        qint64 pid;
    } rows[] = {
        {"Zandrel-4711-aB3xY9", 4711},
        {"Zandrel-4711-aB3xY", 0},    // five characters: not made by mkdtemp
        {"Zandrel-4711-aB3xY9z", 0},  // seven
        {"Zandrel-4711-aB3.Y9", 0},   // a character mkdtemp never makes
        {"Zandrel-0-aB3xY9", 0},
        {"Zandrel--4711-aB3xY9", 0},
        {"Zandrel-x-aB3xY9", 0},
        {"zandrel-4711-aB3xY9", 0},   // another prefix
        {"Zandrel-4711-aB3xY9/..", 0},
        {"ZandrelX-4711-aB3xY9", 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(platform::tempFolderPid(QString::fromLatin1(r.name), QStringLiteral("Zandrel")), r.pid) << r.name;
}

TEST(StaleTempFolders, OnlyFoldersOfThisUsersEndedProcessesGo)
{
    const QString tmp = testenv::makeTempDir(QStringLiteral("stale"));
    const qint64 dead = testenv::endedPid();
    ASSERT_GT(dead, 0);
    ASSERT_NE(::kill(pid_t(dead), 0), 0) << "the ended child still runs";

    // A process that was running before its folder was made: its folder, whatever it runs now.
    QProcess before;
    before.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(before.waitForStarted());
    QThread::msleep(50);
    const QString liveFolder = makeFolder(tmp + QStringLiteral("/Zandrel-%1-live01").arg(before.processId()));

    // A folder last changed long ago, and a process started only now under its pid: that one
    // never made it. Stands in for a pid given again after the folder's maker ended.
    const QString reusedFolder = tmp + QStringLiteral("/Zandrel-%1-reuse1");
    QProcess after;
    after.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(after.waitForStarted());
    const QString reused = makeFolder(reusedFolder.arg(after.processId()));
    age(reused, 3600);
    // The same, but the process is this program ("zandrel"): kept, as any of ours that lives.
    const QString program = testenv::makeTempDir(QStringLiteral("bin")) + QStringLiteral("/zandrel");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
    QProcess ours;
    ours.start(program, {QStringLiteral("60")});
    ASSERT_TRUE(ours.waitForStarted());
    const QString oursFolder = makeFolder(tmp + QStringLiteral("/Zandrel-%1-ours01").arg(ours.processId()));
    age(oursFolder, 3600);

    const QString deadFolder = makeFolder(tmp + QStringLiteral("/Zandrel-%1-dead01").arg(dead));
    const QString deadEmpty = makeFolder(tmp + QStringLiteral("/Zandrel-%1-dead02").arg(dead), false);
    const QString notOurName1 = makeFolder(tmp + QStringLiteral("/Zandrel-%1-dead0").arg(dead));
    const QString notOurName2 = makeFolder(tmp + QStringLiteral("/Other-%1-dead01").arg(dead));
    const QString notOurName3 = makeFolder(tmp + QStringLiteral("/Zandrel-%1-dead01.old").arg(dead));
    // A link with such a name, to a folder elsewhere: neither goes.
    const QString elsewhere = makeFolder(testenv::makeTempDir(QStringLiteral("elsewhere")) + QStringLiteral("/target"));
    const QString link = tmp + QStringLiteral("/Zandrel-%1-link01").arg(dead);
    ASSERT_TRUE(QFile::link(elsewhere, link));
    // A plain file with such a name.
    const QString file = testenv::writeFile(tmp + QStringLiteral("/Zandrel-%1-file01").arg(dead), "x");
    // Another user's folder of an ended process (only root can make one here).
    const QString foreign = makeFolder(tmp + QStringLiteral("/Zandrel-%1-other1").arg(dead));
    const bool haveForeign = ::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0;

    const QList<platform::StaleTempFolder> removed =
        platform::removeStaleTempFolders(tmp, QStringLiteral("Zandrel"), QStringLiteral("zandrel"));
    QStringList gone;
    for (const platform::StaleTempFolder &f : removed) {
        EXPECT_TRUE(f.removed) << f.path.toStdString() << ": " << f.errorString.toStdString();
        gone << QFileInfo(f.path).fileName();
    }
    gone.sort();
    QStringList expected = {QFileInfo(deadFolder).fileName(), QFileInfo(deadEmpty).fileName(),
                            QFileInfo(reused).fileName()};
    expected.sort();
    EXPECT_EQ(gone, expected);
    const struct
    {
        const char *what;
        QString path;
        bool kept;
    } rows[] = {
        {"an ended process's folder with a working copy", deadFolder, false},
        {"an ended process's empty folder", deadEmpty, false},
        {"a folder whose pid now runs a process started after it", reused, false},
        {"a live process's folder", liveFolder, true},
        {"a live copy of this program's old folder", oursFolder, true},
        {"a name with five characters", notOurName1, true},
        {"another prefix", notOurName2, true},
        {"a longer name", notOurName3, true},
        {"a plain file", file, true},
    };
    for (const auto &r : rows)
        EXPECT_EQ(QFileInfo::exists(r.path), r.kept) << r.what;
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link went";
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/wc-0123456789abcdef/Budget.xlsx"))) << "the link was followed";
    if (haveForeign) {
        EXPECT_TRUE(QFileInfo::exists(foreign)) << "another user's folder went";
    }

    for (QProcess *p : {&before, &after, &ours}) {
        p->kill();
        p->waitForFinished();
    }
}

TEST(StaleWriteTemporaries, TheNameTellsThePid)
{
    const struct
    {
        const char *name;
        const rtl::TemporaryForm &form;
        qint64 pid;
    } rows[] = {
        {".~zandrel-write-4711.aB3xY9z0", rtl::ProgramWriteTemporary, 4711},
        {".~zandrel-write-4711.aB3xY9z", rtl::ProgramWriteTemporary, 0},   // seven characters
        {".~zandrel-write-4711.aB3xY9z0.xlsx", rtl::ProgramWriteTemporary, 0},
        {".~zandrel-write.aB3xY9z0", rtl::ProgramWriteTemporary, 0},       // an older copy's: no pid
        {".~zandrel-write-0.aB3xY9z0", rtl::ProgramWriteTemporary, 0},
        {".~zandrel-write--1.aB3xY9z0", rtl::ProgramWriteTemporary, 0},
        {".~zandrel-write-4711.aB3-Y9z0", rtl::ProgramWriteTemporary, 0},  // a character never made
        {".~sheetserver-save-4711.aB3xY9", rtl::ServerSaveTemporary, 4711},
        {".~sheetserver-save-4711.aB3xY9", rtl::ProgramWriteTemporary, 0},
        {".~sheetserver-save-4711.aB3xY9z0", rtl::ServerSaveTemporary, 0},
        {".~sheetserver-save.aB3xY9", rtl::ServerSaveTemporary, 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(platform::writeTemporaryPid(QString::fromLatin1(r.name), r.form), r.pid) << r.name;
    // What the program's writer makes carries its own pid.
    const QString folder = testenv::makeTempDir(QStringLiteral("writer"));
    platform::AtomicWriter file(folder + QStringLiteral("/x.bak"));
    ASSERT_TRUE(file.open());
    const QStringList made = QDir(folder).entryList({QStringLiteral(".~*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(platform::writeTemporaryPid(made.first(), rtl::ProgramWriteTemporary), qint64(::getpid())) << made.first().toStdString();
}

// Beside a workbook: the program's and the server's temporaries of ended processes go; those of
// live processes, of this one, anything not named exactly so, links and folders stay.
TEST(StaleWriteTemporaries, OnlyThoseOfEndedProcessesGo)
{
    const QString folder = testenv::makeTempDir(QStringLiteral("beside"));
    const qint64 dead = testenv::endedPid();
    const qint64 otherDead = testenv::endedPid();
    ASSERT_GT(dead, 0);
    QProcess live;
    live.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(live.waitForStarted());
    QThread::msleep(50);
    const auto path = [&](const rtl::TemporaryForm &form, qint64 pid, const char *made) {
        return folder + QLatin1Char('/') + form.prefix(pid) + QString::fromLatin1(made);
    };
    const QString elsewhere = testenv::writeFile(testenv::makeTempDir(QStringLiteral("outside")) + QStringLiteral("/x"), "outside");
    const QString link = path(rtl::ProgramWriteTemporary, dead, "Link0001");
    ASSERT_TRUE(QFile::link(elsewhere, link));
    const QString subfolder = path(rtl::ProgramWriteTemporary, dead, "Fold0001");
    ASSERT_TRUE(QDir().mkpath(subfolder));

    const struct
    {
        const char *what;
        QString path;
        bool kept;
    } rows[] = {
        {"a killed run's backup copy", path(rtl::ProgramWriteTemporary, dead, "Ab12Cd34"), false},
        {"another killed run's", path(rtl::ProgramWriteTemporary, otherDead, "Ab12Cd34"), false},
        {"a killed server's save", path(rtl::ServerSaveTemporary, dead, "Ab12Cd"), false},
        {"a live process's copy", path(rtl::ProgramWriteTemporary, live.processId(), "Ab12Cd34"), true},
        {"a live server's save", path(rtl::ServerSaveTemporary, live.processId(), "Ab12Cd"), true},
        {"this process's copy", path(rtl::ProgramWriteTemporary, ::getpid(), "Ab12Cd34"), true},
        {"not quite the name", path(rtl::ProgramWriteTemporary, dead, "Ab12Cd3"), true},
        {"an older copy's name, without pid", folder + QStringLiteral("/.~zandrel-write.Ab12Cd34"), true},
        {"the workbook", folder + QStringLiteral("/book.xlsx"), true},
    };
    for (const auto &r : rows)
        testenv::writeFile(r.path, "a copy");

    QStringList gone = platform::removeStaleWriteTemporaries(folder);
    gone.sort();
    QStringList expected;
    for (const auto &r : rows)
        if (!r.kept)
            expected << QFileInfo(r.path).fileName();
    expected.sort();
    EXPECT_EQ(gone, expected);
    for (const auto &r : rows)
        EXPECT_EQ(QFileInfo::exists(r.path), r.kept) << r.what;
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "a link of such a name went";
    EXPECT_EQ(testenv::readFile(elsewhere), QByteArray("outside"));
    EXPECT_TRUE(QFileInfo(subfolder).isDir()) << "a folder of such a name went";

    // Asked for one process's only, the others' stay.
    const QString mine = testenv::writeFile(path(rtl::ProgramWriteTemporary, dead, "Ab12Cd34"), "a copy");
    const QString theirs = testenv::writeFile(path(rtl::ServerSaveTemporary, otherDead, "Ab12Cd"), "a copy");
    EXPECT_EQ(platform::removeStaleWriteTemporaries(folder, otherDead), QStringList{QFileInfo(theirs).fileName()});
    EXPECT_TRUE(QFileInfo::exists(mine));

    live.kill();
    live.waitForFinished();
}
