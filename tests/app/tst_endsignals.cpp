// The program ended by a signal, as schedulers, "timeout", service managers and shells end it:
// it ends as a confirmed Cancel ends a run, and a later start clears what a killed one left.

#include "tst_app_support.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>

#include <csignal>
#include <memory>

namespace {

class EndSignal : public CommandLine
{
protected:
    // The server beside zandrel with its test hooks: every save held for ms, every call
    // journaled.
    void holdSaves(int ms)
    {
        journal = root + QStringLiteral("/calls.log");
        const QString hooks = testenv::writeFile(
            root + QStringLiteral("/hooks.ini"),
            "[server]\njournal=" + journal.toUtf8() + "\n[rule slow]\nmember=Workbook.Save\naction=delay\nms=" +
                QByteArray::number(ms) + "\n");
        const QByteArray entry = "class=Excel.Application.16\nserver=" ZANDREL_BIN_DIR "/sheetserver\nargs=--test-hooks " +
                                 hooks.toUtf8() + "\n";
        testenv::writeFile(root + QStringLiteral("/config/zandrel/automation.ini"),
                           "[Excel.Application]\n" + entry + "\n[Excel.Application.16]\n" + entry);
    }

    int saveCalls() const
    {
        return int(testenv::readFile(journal).count("\tWorkbook.Save\t"));
    }

    QMap<QString, QByteArray> digests(int count) const
    {
        QMap<QString, QByteArray> d;
        for (int i = 1; i <= count; ++i)
            d.insert(book(i), digest(book(i)));
        return d;
    }

    // The report's run status and its rows, checked against the disk: the changed rows name
    // exactly the workbooks changed on disk, each of which has its backup (and only they).
    void checkAgainstDisk(const QString &report, const QMap<QString, QByteArray> &before, int *changedCount)
    {
        ASSERT_TRUE(QFileInfo::exists(report)) << "no report";
        const QMap<QString, QStringList> sections = reportSections(report);
        QSet<QString> changedOnDisk, listed;
        for (auto it = before.begin(); it != before.end(); ++it) {
            const bool changed = digest(it.key()) != it.value();
            if (changed)
                changedOnDisk.insert(it.key());
            const QString backup = books + QLatin1Char('/') + QFileInfo(it.key()).completeBaseName() + QStringLiteral(".bak");
            EXPECT_EQ(QFileInfo::exists(backup), changed) << it.key().toStdString();
        }
        for (const QString &name : sections.value(QStringLiteral("Found")))
            listed.insert(name);
        EXPECT_EQ(listed, changedOnDisk);
        const int processed = int(sections.value(QStringLiteral("Found")).size() +
                                  sections.value(QStringLiteral("NotFound")).size() +
                                  sections.value(QStringLiteral("Errors")).size());
        const QString status = QStringLiteral("<Status>Interrupted by user. %1 documents changed (%2 processed)</Status>")
                                   .arg(changedOnDisk.size())
                                   .arg(processed);
        EXPECT_TRUE(QString::fromUtf8(testenv::readFile(report)).contains(status))
            << status.toStdString() << "\n" << testenv::readFile(report).left(600).toStdString();
        *changedCount = int(changedOnDisk.size());
    }

    QString journal;
};

// SIGTERM midway through an unattended run over a folder (sent twice at once, as "timeout"
// sends it, which is still one request): the run ends as a Cancel ends it,
// the report says how far it got, the server it started is told to quit, the program's
// temporary folder goes, and the exit code is the cancelled run's. The start also removed the
// folder a killed copy had left.
TEST_F(EndSignal, aSignalEndsAnUnattendedRunAsACancelDoes)
{
    const int count = 30;
    makeBooks(count);
    holdSaves(300);
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}});
    const QString report = root + QStringLiteral("/report.xml");
    const QMap<QString, QByteArray> before = digests(count);
    // What a copy killed earlier left: its pid has ended, a working copy is still inside.
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"), {});
    const qint64 deadPid = ended.processId();
    ended.waitForFinished();
    const QString stale = root + QStringLiteral("/tmp/Zandrel-%1-k1LLed").arg(deadPid);
    testenv::writeFile(stale + QStringLiteral("/wc-00aa/Budget.xlsx"), "a working copy");

    auto p = start({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                    QStringLiteral("/G"), QStringLiteral("/Q")});
    ASSERT_TRUE(waitFor([&] { return saveCalls() >= 3; }, 60000)) << "the run did not get going";
    const qint64 server = serverPid();
    ASSERT_GT(server, 0);
    // As "timeout" sends it: to the program and to its process group, one request twice.
    ::kill(pid_t(p->processId()), SIGTERM);
    ::kill(pid_t(p->processId()), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(30000)) << "the program did not end after SIGTERM";
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << "died of the signal";
    EXPECT_EQ(p->exitCode(), 3);
    EXPECT_TRUE(QString::fromUtf8(p->readAllStandardError()).contains(QStringLiteral("Ended by SIGTERM")));

    int changed = 0;
    checkAgainstDisk(report, before, &changed);
    EXPECT_GT(changed, 0);
    EXPECT_LT(changed, count) << "the run was not ended midway";
    // The server was asked to quit, and did.
    EXPECT_TRUE(waitFor([&] { return ::kill(pid_t(server), 0) != 0; }, 15000)) << "the server still runs";
    EXPECT_EQ(serverPid(), 0);
    // Nothing of this copy, nor of the killed one, is left in the temporary folder.
    EXPECT_EQ(QDir(root + QStringLiteral("/tmp")).entryList({QStringLiteral("Zandrel-*")}, QDir::Dirs | QDir::Files),
              QStringList());
    EXPECT_TRUE(logs().contains(QStringLiteral("Removed the temporary folder ") + stale)) << logs().right(2000).toStdString();
}

// The first signal waits for the save under way; a second one ends the program at once.
TEST_F(EndSignal, aSecondSignalEndsAtOnce)
{
    makeBooks(3);
    holdSaves(8000);
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}});
    auto p = start({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/G"), QStringLiteral("/Q")});
    ASSERT_TRUE(waitFor([&] { return saveCalls() >= 1; }, 60000)) << "the run did not get to its first save";
    p->terminate();
    EXPECT_FALSE(p->waitForFinished(1500)) << "the first signal did not wait for the save under way";
    QElapsedTimer t;
    t.start();
    p->terminate();
    ASSERT_TRUE(p->waitForFinished(5000));
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(p->exitStatus(), QProcess::CrashExit) << "a second signal is not waited for";
    const qint64 server = serverPid();
    if (server > 0)
        ::kill(pid_t(server), SIGKILL);
}

// In the window the same signal closes the window as closing it by hand does, without waiting
// for anybody, and the run ends as cancelled with its report.
TEST_F(EndSignal, aSignalClosesTheWindowAndEndsTheRunAsCancelled)
{
    const int count = 20;
    makeBooks(count);
    holdSaves(300);
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {});
    const QString lines = testenv::writeFile(root + QStringLiteral("/lines.csv"),
                                             "Find what,Replace with,Search type\r\ncolour,color\r\n");
    const QString report = root + QStringLiteral("/report.xml");
    const QMap<QString, QByteArray> before = digests(count);
    auto p = start({QStringLiteral("/F=") + job, QStringLiteral("/I=") + lines, QStringLiteral("/REPORT=") + report,
                    QStringLiteral("/G")});
    ASSERT_TRUE(waitFor([&] { return saveCalls() >= 2; }, 60000)) << "the run did not get going";
    p->terminate();
    ASSERT_TRUE(p->waitForFinished(30000)) << "the window waited for somebody";
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 3);
    int changed = 0;
    checkAgainstDisk(report, before, &changed);
    EXPECT_LT(changed, count);
}

} // namespace

namespace {

// A window whose run has already come to its end has nothing to cancel: the signal closes it
// as closing it by hand does, with the code of the run it made, not a cancelled run's.
TEST_F(EndSignal, aSignalToAWindowWhoseRunEndedKeepsThatRunsCode)
{
    makeBooks(2);
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {});
    const QString lines = testenv::writeFile(root + QStringLiteral("/lines.csv"),
                                             "Find what,Replace with,Search type\r\ncolour,color\r\n");
    const QString report = root + QStringLiteral("/report.xml");
    auto p = start({QStringLiteral("/F=") + job, QStringLiteral("/I=") + lines, QStringLiteral("/REPORT=") + report,
                    QStringLiteral("/G")});
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(report); }, 60000)) << "the run did not end";
    QThread::msleep(500); // the run's end reaches the window after its report
    p->terminate();
    ASSERT_TRUE(p->waitForFinished(30000)) << "the window waited for somebody";
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_FALSE(QString::fromUtf8(testenv::readFile(report)).contains(QStringLiteral("<Status>")));
}

} // namespace
