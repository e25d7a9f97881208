// A server that takes the run's connection but never answers it: it hangs at its start, or has
// no place for anybody and answers every hello "busy". An unattended run names it in its row and
// on standard error with its log, ends it, asks nobody to click anything and ends with 2; the
// waits here are shortened through the class registry's timeout. A server that is only slow to
// answer still serves the run.

#include "tst_app_support.h"

#include "platform/process/Process.h"

#include <QDirIterator>

namespace {

class HungServer : public CommandLine
{
protected:
    void SetUp() override
    {
        CommandLine::SetUp();
        makeBooks(3);
        report = root + QStringLiteral("/report.xml");
        for (int i = 1; i <= 3; ++i)
            before.insert(book(i), digest(book(i)));
    }

    // The spreadsheet ProgIDs are served by this entry's server.
    void registerServer(const QByteArray &entry)
    {
        env.insert(QStringLiteral("ZANDREL_AUTOMATION_CLASSES"),
                   testenv::writeFile(root + QStringLiteral("/classes.ini"),
                                      "[Excel.Application]\n" + entry + "\n[Excel.Application.16]\n" + entry));
    }

    static QByteArray sheetServerWithHooks(const QString &hooks, int timeoutSeconds)
    {
        return "class=Excel.Application.16\nserver=" ZANDREL_BIN_DIR "/sheetserver\nargs=--test-hooks \"" + hooks.toUtf8() +
               "\"\ntimeout=" + QByteArray::number(timeoutSeconds) + "\n";
    }

    Outcome runUnattended(const QString &job)
    {
        return run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                    QStringLiteral("/G"), QStringLiteral("/Q")},
                   120000);
    }

    // The live processes started for this test: every server a run here starts has its socket
    // below the test's folder, and so names it on its command line.
    QList<qint64> processesOfThisTest() const
    {
        QList<qint64> found;
        const QByteArray mark = root.toLocal8Bit();
        for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = name.toLongLong(&number);
            if (number && testenv::readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains(mark) &&
                process::isAlive(pid))
                found << pid;
        }
        return found;
    }

    QStringList reportErrors() const
    {
        return reportSections(report, QStringLiteral("message")).value(QStringLiteral("Errors"));
    }

    void expectBooksUntouched()
    {
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_EQ(digest(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(QDir(books).entryList({QStringLiteral("*.bak")}, QDir::Files), QStringList());
    }

    // Nothing that asks a person for something reached whoever runs it unattended.
    static void expectNoQuestion(const Outcome &o)
    {
        for (const char *asking : {"click Ok", "manually", "Alt+Tab"})
            EXPECT_FALSE(o.output.contains(QLatin1String(asking), Qt::CaseInsensitive)) << asking << "\n" << o.output.toStdString();
    }

    QString report;
    QMap<QString, QByteArray> before;
};

TEST_F(HungServer, aServerThatNeverAnswersIsNamedAndEndedAndTheRunEndsWithTwo)
{
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}});
    const QString hang = testenv::writeFile(root + QStringLiteral("/hang.ini"), "[server]\nstart=hang\n");
    // The stand-in fills every place of the real server behind it with connections that said
    // hello and stay; they never give way, so every hello of the run is answered "busy".
    const QString crowdedConfig = root + QStringLiteral("/crowded");
    testenv::writeFile(crowdedConfig + QStringLiteral("/zandrel/sheetserver.ini"), "[Limits]\nIdleTimeoutMs=600000\n");
    const QByteArray crowded = "class=Excel.Application.16\nserver=" ZANDREL_BIN_DIR "/crowdedserver\nargs=--server \"" ZANDREL_BIN_DIR
                               "/sheetserver\" --config \"" + crowdedConfig.toUtf8() + "\" --said 16 --silent 0 --release \"" +
                               root.toUtf8() + "/never\"\ntimeout=2\n";
    const struct
    {
        const char *name;
        QByteArray entry;
        QString server;
    } cases[] = {
        {"hangs at its start", sheetServerWithHooks(hang, 2), QStringLiteral(ZANDREL_BIN_DIR "/sheetserver")},
        {"answers every hello busy", crowded, QStringLiteral(ZANDREL_BIN_DIR "/crowdedserver")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        registerServer(c.entry);
        QFile::remove(report);
        QElapsedTimer clock;
        clock.start();
        const Outcome o = runUnattended(job);
        ASSERT_TRUE(o.finished) << o.output.toStdString();
        EXPECT_EQ(o.exitCode, 2) << o.output.toStdString();
        const QString reason = QStringLiteral("Cannot start the automation server \"") + c.server +
                               QStringLiteral("\" of Excel.Application.16: it did not answer within 2 s and was ended "
                                              "(its messages are in ") +
                               root + QStringLiteral("/runtime/zandrel/") + QFileInfo(c.server).fileName() +
                               QStringLiteral(".log)");
        EXPECT_TRUE(o.errors.contains(reason)) << o.errors.toStdString();
        EXPECT_EQ(reportErrors(), QStringList{reason});
        EXPECT_FALSE(o.output.contains(QStringLiteral("not installed"))) << o.output.toStdString();
        expectNoQuestion(o);
        EXPECT_EQ(processesOfThisTest(), QList<qint64>()) << "a server is left running";
        // One wait of 2 s, not the production 30 s, and no second start.
        EXPECT_LT(clock.elapsed(), 25000);
        expectBooksUntouched();
    }
}

// The server the run started answers its first workbooks, then a restart brings up one that
// hangs: the run gives up at once for every workbook left, with the reason, and starts no
// further server.
TEST_F(HungServer, aRestartThatNeverAnswersIsNotTriedAgainForEveryWorkbook)
{
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}}, false,
                                 [](TSettings *s) { s->RestartDocCount = 3; });
    const QString hang = testenv::writeFile(root + QStringLiteral("/hang.ini"), "[server]\nstart=hang\n");
    const QString once = root + QStringLiteral("/started-once");
    // Every start after the first hangs.
    const QString server = testenv::writeFile(
        root + QStringLiteral("/bin/flakyserver"),
        ("#!/bin/sh\nif [ -e '" + once + "' ]; then exec '" ZANDREL_BIN_DIR "/sheetserver' \"$@\" --test-hooks '" + hang +
         "'; fi\ntouch '" + once + "'\nexec '" ZANDREL_BIN_DIR "/sheetserver' \"$@\"\n")
            .toUtf8());
    QFile::setPermissions(server, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    registerServer("class=Excel.Application.16\nserver=" + server.toUtf8() + "\ntimeout=2\n");

    const Outcome o = runUnattended(job);
    ASSERT_TRUE(o.finished) << o.output.toStdString();
    EXPECT_EQ(o.exitCode, 1) << o.output.toStdString();
    const QString reason = QStringLiteral("Cannot start the automation server \"") + server +
                           QStringLiteral("\" of Excel.Application.16: it did not answer within 2 s and was ended");
    // The restart comes before the second workbook opens: the first is changed, the other two
    // each have a row with the reason.
    EXPECT_TRUE(cells(book(1)).contains(QStringLiteral("Notes!B2=The color of the door")));
    for (int i : {2, 3}) {
        EXPECT_EQ(digest(book(i)), before.value(book(i))) << i;
        const QStringList rows = reportErrors().filter(QFileInfo(book(i)).fileName());
        EXPECT_TRUE(!rows.isEmpty() && rows.constFirst().contains(reason)) << reportErrors().join(u'\n').toStdString();
    }
    expectNoQuestion(o);
    const QString log = QString::fromUtf8(testenv::readFile(root + QStringLiteral("/runtime/zandrel/flakyserver.log")));
    EXPECT_EQ(log.count(QStringLiteral(" started: ")), 2) << "the server is started again for a later workbook";
    // The first server was quit and ends within a second of that; the hung one was ended.
    EXPECT_TRUE(waitFor([&] { return processesOfThisTest().isEmpty(); }, 5000)) << "a server is left running";
}

// A server that takes its time but answers within the wait serves the run as any other.
TEST_F(HungServer, aServerSlowToAnswerWithinTheWaitServesTheRun)
{
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}}, false);
    const QString slow = testenv::writeFile(root + QStringLiteral("/slow.ini"), "[server]\nstart-delay=1500\n");
    registerServer(sheetServerWithHooks(slow, 4));

    const Outcome o = runUnattended(job);
    ASSERT_TRUE(o.finished) << o.output.toStdString();
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
    EXPECT_EQ(reportErrors(), QStringList());
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(cells(book(i)).contains(QStringLiteral("Notes!B2=The color of the door"))) << i;
    EXPECT_TRUE(waitFor([&] { return processesOfThisTest().isEmpty(); }, 5000)) << "the server outlives the run";
}

} // namespace
