// The per-process temporary folders a start removes: only those of this user's ended
// processes, and only folders of exactly that name.

#include "platform/StaleTempFolders.h"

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

// A pid that no process has any more: a child that has ended and been reaped.
qint64 endedPidNow()
{
    QProcess p;
    p.start(QStringLiteral("/bin/true"), {});
    const qint64 pid = p.processId();
    p.waitForFinished(10000);
    return pid;
}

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
    const qint64 dead = endedPidNow();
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
