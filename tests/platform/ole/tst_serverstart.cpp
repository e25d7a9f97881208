// A registered server that cannot be started fails with the system's fixed text, which callers
// compare, and names the program and the reason in its inner exception.

#include "platform/ole/Automation.h"
#include "platform/ole/ClassRegistry.h"
#include "platform/ole/OleErrors.h"
#include "platform/ole/RunningObjects.h"
#include "platform/process/Process.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

using namespace ole;

namespace {

// Each test points ZANDREL_AUTOMATION_CLASSES at a classes file in its own temporary folder, and
// puts the earlier value back afterwards.
class ServerStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = qgetenv("ZANDREL_AUTOMATION_CLASSES");
        folder = testenv::makeTempDir(QStringLiteral("serverstart"));
    }
    void TearDown() override { qputenv("ZANDREL_AUTOMATION_CLASSES", previous); }

    // Registers one class whose server is `server`, with more lines for its entry.
    void registerServer(const QString &server, const QByteArray &more = {})
    {
        // Writes one section naming the class and its server path, plus any extra lines such as
        // timeout, and points the variable at that file. Each call replaces the file.
        qputenv("ZANDREL_AUTOMATION_CLASSES",
                testenv::writeFile(folder + QStringLiteral("/classes.ini"),
                                   "[ZandrelTest.Unstartable]\nclass=ZandrelTest.Unstartable\nserver=" + server.toUtf8() + "\n" +
                                       more)
                    .toUtf8());
    }

    QByteArray previous;
    QString folder;
};

TEST_F(ServerStart, theFailureNamesTheProgramAndTheSystemsReason)
{
    const struct
    {
        const char *name;
        QString server;
        QString reason;
    } rows[] = {
        {"missing", QStringLiteral("/nonexistent/zandrel-server"), QStringLiteral("No such file or directory")},
        {"a folder", QDir::tempPath(), QStringLiteral("it is not a file")},
        {"a relative path", QStringLiteral("bin/sheetserver"), QStringLiteral("the path is not absolute")},
        {"a program that ends at once", QStringLiteral("/bin/true"), QStringLiteral("it ended before it answered")},
    };
    // Every row yields the same outer text and code. Only the inner exception's message tells them
    // apart: it starts with the quoted program path and class, then gives the reason.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        registerServer(r.server);
        try {
            createObject(QStringLiteral("ZandrelTest.Unstartable"));
            ADD_FAILURE() << "started";
        } catch (const EOleSysError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Server execution failed"));
            EXPECT_EQ(e.ErrorCode(), hr::ServerExecutionFailed);
            ASSERT_TRUE(e.InnerException());
            const QString cause = e.InnerException()->Message();
            EXPECT_TRUE(cause.startsWith(QStringLiteral("Cannot start the automation server \"") + r.server +
                                         QStringLiteral("\" of ZandrelTest.Unstartable: ") + r.reason))
                << cause.toStdString();
        }
    }
}

// A server that lives but never answers its hello is given up on after the class's time, and
// ended: it was started for this caller alone, and left running it would hold its socket and
// memory for good. One that shrugs off SIGTERM is killed.
TEST_F(ServerStart, aServerThatNeverAnswersIsEndedAfterTheClassesTime)
{
    // The scripts write their own pid here, because the failed createObject gives the test no
    // handle to the process.
    const QString pidFile = folder + QStringLiteral("/pid");
    const struct
    {
        const char *name;
        QByteArray script;
    } rows[] = {
        {"never listens and ignores SIGTERM",
         "#!/bin/sh\ntrap '' TERM\necho $$ > '" + pidFile.toUtf8() + "'\nexec sleep 300\n"},
        {"listens but never reads",
         "#!/usr/bin/python3\nimport os, socket, sys, time\n"
         "open('" + pidFile.toUtf8() + "', 'w').write(str(os.getpid()))\n"
         "s = socket.socket(socket.AF_UNIX)\ns.bind(sys.argv[sys.argv.index('--socket') + 1])\ns.listen()\ntime.sleep(300)\n"},
    };
    // The shell script ignores SIGTERM, so it has to be killed. The Python one binds the path
    // given after --socket and listens but never reads, so it is up yet never answers.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // Removing the file keeps the second row from reading the first row's pid.
        QFile::remove(pidFile);
        const QString server = testenv::writeFile(folder + QStringLiteral("/silent"), r.script);
        // Owner read, write and execute permissions, so the script can be run as the server.
        QFile::setPermissions(server, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // timeout=1 sets the one-second wait that the expected message names.
        registerServer(server, "timeout=1\n");
        QElapsedTimer clock;
        clock.start();
        try {
            createObject(QStringLiteral("ZandrelTest.Unstartable"));
            ADD_FAILURE() << "started";
        } catch (const EOleSysError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Server execution failed"));
            ASSERT_TRUE(e.InnerException());
            EXPECT_TRUE(dynamic_cast<const ServerDidNotAnswer *>(e.InnerException().get()));
            EXPECT_EQ(e.InnerException()->Message(),
                      QStringLiteral("Cannot start the automation server \"") + server +
                          QStringLiteral("\" of ZandrelTest.Unstartable: it did not answer within 1 s and was ended "
                                         "(its messages are in ") +
                          serverLogPath(*findClass(QStringLiteral("ZandrelTest.Unstartable"))) + QLatin1Char(')'));
        }
        // A generous bound over the 1 s timeout that still catches a give-up or kill that hangs.
        EXPECT_LT(clock.elapsed(), 10000);
        const qint64 pid = testenv::readFile(pidFile).trimmed().toLongLong();
        ASSERT_GT(pid, 0);
        // Checked after the failure: the process started for this caller must have been ended, not
        // merely abandoned.
        EXPECT_FALSE(process::isAlive(pid)) << "the server is left running";
        // QDir::System is needed for entryList to list socket files.
        EXPECT_EQ(QDir(runningObjectFolder()).entryList({QStringLiteral("ZandrelTest.Unstartable-*")}, QDir::System),
                  QStringList())
            << "its socket is left behind";
    }
}

} // namespace
