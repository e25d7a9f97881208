#include "platform/process/Process.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// A copy of sleep under a name no other process has, run as our child.
class Sleeper
{
public:
    explicit Sleeper(const QString &path) : m_path(path)
    {
        QFile::copy(QStringLiteral("/bin/sleep"), path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    pid_t start()
    {
        const QByteArray program = QFile::encodeName(m_path);
        char arg1[] = "30";
        char *argv[] = {const_cast<char *>(program.constData()), arg1, nullptr};
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, program.constData(), nullptr, nullptr, argv, environ), 0);
        m_children.append(pid);
        // Until exec has happened /proc/PID/exe still names the test binary.
        QElapsedTimer t;
        t.start();
        while (process::executablePath(pid) != m_path && t.elapsed() < 5000)
            QThread::msleep(2);
        return pid;
    }
    ~Sleeper()
    {
        for (pid_t pid : m_children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

private:
    QString m_path;
    QList<pid_t> m_children;
};

TEST(Process, FindsByFileNameOrWholePathWithoutCase)
{
    const QString dir = testenv::makeTempDir(QStringLiteral("proc"));
    const QString path = dir + QStringLiteral("/ZqSleeper");
    Sleeper sleeper(path);
    const pid_t first = sleeper.start();
    const pid_t second = sleeper.start();

    const QList<qint64> both = first < second ? QList<qint64>{first, second} : QList<qint64>{second, first};
    EXPECT_EQ(process::findProcesses(QStringLiteral("zqsleeper")), both);
    EXPECT_EQ(process::findProcesses(path.toUpper()), both);
    EXPECT_EQ(process::findProcess(QStringLiteral("ZQSLEEPER")), both.first());
    EXPECT_TRUE(process::findProcesses(QStringLiteral("/elsewhere/ZqSleeper")).isEmpty());
    EXPECT_TRUE(process::findProcesses(QStringLiteral("ZqSleep")).isEmpty());
    EXPECT_EQ(process::findProcess(QStringLiteral("no-such-program")), 0);
}

TEST(Process, CloseTerminateAndZombies)
{
    const QString path = testenv::makeTempDir(QStringLiteral("proc")) + QStringLiteral("/zq-ender");
    Sleeper sleeper(path);
    struct Case
    {
        const char *name;
        bool (*end)(qint64);
    } cases[] = {{"close", process::close}, {"terminate", process::terminate}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = sleeper.start();
        ASSERT_TRUE(process::isAlive(pid));
        EXPECT_TRUE(c.end(pid));
        // Not reaped yet, the child is a zombie: neither alive nor found.
        ASSERT_TRUE(process::waitForExit(pid, 5000));
        EXPECT_TRUE(QFile::exists(QStringLiteral("/proc/%1").arg(pid))) << "still a zombie";
        EXPECT_FALSE(process::findProcesses(QStringLiteral("zq-ender")).contains(pid));
    }
    EXPECT_FALSE(process::isAlive(0));
    EXPECT_FALSE(process::close(0)) << "never signals a process group";
    EXPECT_TRUE(process::isAlive(::getpid()));
}

// A process that makes itself non-dumpable (the server does, to keep workbooks out of core
// files) shows its executable link to root only. A user's program still finds its own one,
// by the path it was started by. The test acts as that user for a moment, which needs root.
TEST(Process, ANonDumpableProcessOfOursIsFoundByThePathItWasStartedBy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    constexpr uid_t user = 65534;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0)
            ::_exit(1);
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        (void)!::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    QFile self(QStringLiteral("/proc/self/cmdline"));
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    const QString startedBy = QFile::decodeName(self.readAll().split('\0').first());

    // As the user: the real uid says whose processes are ours; root's is kept aside to return to.
    ASSERT_EQ(::setresuid(user, user, 0), 0);
    const QString link = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(child));
    const QString found = process::executablePath(child);
    ASSERT_EQ(::setresuid(0, 0, 0), 0);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(link.toStdString(), "") << "the link was readable: nothing was tested";
    EXPECT_EQ(found.toStdString(), startedBy.toStdString());
}

} // namespace
