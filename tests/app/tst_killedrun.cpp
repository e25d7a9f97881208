// A run killed outright (SIGKILL: a crash, the out-of-memory killer, "kill -9") and the user
// starting it again at once: the new run works on the workbooks as they are on disk, never on
// what the killed run had changed in the server and not saved, and reports what the disk holds;
// what killed writers left beside the workbooks goes, what live ones are writing stays.

#include "tst_app_support.h"
#include "platform/rtl/TemporaryBeside.h"

#include <QCoreApplication>
#include <QSet>

#include <csignal>

namespace {

class KilledRun : public CommandLine
{
protected:
    // The server beside zandrel with its test hooks: every call journaled, and `rule` if given.
    void serverWithHooks(const QByteArray &rule = {})
    {
        journal = root + QStringLiteral("/calls.log");
        const QString hooks =
            testenv::writeFile(root + QStringLiteral("/hooks.ini"), "[server]\njournal=" + journal.toUtf8() + "\n" + rule);
        const QByteArray entry = "class=Excel.Application.16\nserver=" ZANDREL_BIN_DIR "/sheetserver\nargs=--test-hooks " +
                                 hooks.toUtf8() + "\n";
        testenv::writeFile(root + QStringLiteral("/config/zandrel/automation.ini"),
                           "[Excel.Application]\n" + entry + "\n[Excel.Application.16]\n" + entry);
    }

    QStringList runArguments(const QString &job, const QString &report) const
    {
        return {QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report, QStringLiteral("/G"),
                QStringLiteral("/Q")};
    }

    // The temporaries beside the workbooks, in order, as one text a failure shows readably.
    std::string leftBeside() const
    {
        return QDir(books).entryList({QStringLiteral(".~*")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name).join(u' ').toStdString();
    }

    QString journal;
};

// The first run is killed while the server is inside its replace on book 2 (held there by the
// test hooks until the test lets it go). The second run, started at once, finds that server
// running and connects to it; then the held replace finishes, leaving its change unsaved in the
// server. The second run opens book 2 as it is on disk, changes it, backs it up and lists it:
// its count, its rows and the disk agree.
TEST_F(KilledRun, aRunStartedAfterAKilledOneGetsTheWorkbookAsOnDisk)
{
    makeBooks(3);
    const QString go = root + QStringLiteral("/go");
    serverWithHooks("[rule hold]\nmember=Range.Replace\nfile=book0002.xlsx\naction=hold\nuntil=" + go.toUtf8() + "\n");
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}});
    const QByteArray original = digest(book(2));

    auto first = start(runArguments(job, root + QStringLiteral("/first.xml")));
    ASSERT_TRUE(waitFor([&] { return testenv::readFile(journal).contains("\tRange.Replace\tcall\t" + book(2).toUtf8()); }, 60000))
        << "the first run did not get to its replace";
    const qint64 server = serverPid();
    ASSERT_GT(server, 0);
    first->kill();
    ASSERT_TRUE(first->waitForFinished(10000));
    ASSERT_EQ(digest(book(2)), original) << "the killed run saved the workbook after all";
    QMap<QString, QByteArray> before;
    for (int i = 1; i <= 3; ++i)
        before.insert(book(i), digest(book(i)));

    const QString report = root + QStringLiteral("/second.xml");
    auto second = start(runArguments(job, report));
    // Connected to the server that still holds the killed run's replace.
    ASSERT_TRUE(waitFor([&] { return logs().count(QStringLiteral("connected to application")) >= 2; }, 60000))
        << "the second run did not connect";
    testenv::writeFile(go, "");
    ASSERT_TRUE(second->waitForFinished(120000)) << "the second run did not end";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    EXPECT_EQ(testenv::readFile(root + QStringLiteral("/runtime/zandrel/sheetserver.log")).count(" started: "), 1)
        << "the second run did not use the killed run's server";

    QSet<QString> changedOnDisk, listed;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString backup = books + QLatin1Char('/') + QFileInfo(it.key()).completeBaseName() + QStringLiteral(".bak");
        if (digest(it.key()) == it.value())
            continue;
        changedOnDisk.insert(it.key());
        EXPECT_EQ(digest(backup), it.value()) << "the backup is not the workbook as it was: " << backup.toStdString();
        EXPECT_FALSE(cells(it.key()).join(u'\n').contains(QStringLiteral("colour"))) << it.key().toStdString();
    }
    EXPECT_TRUE(changedOnDisk.contains(book(2))) << "book 2 was not changed";
    const QMap<QString, QStringList> sections = reportSections(report);
    for (const QString &name : sections.value(QStringLiteral("Found")))
        listed.insert(name);
    EXPECT_EQ(listed, changedOnDisk);
    EXPECT_EQ(sections.value(QStringLiteral("Errors")), QStringList());
    EXPECT_TRUE(logs().contains(QStringLiteral("Complete. %1 documents changed (3 processed)").arg(changedOnDisk.size())))
        << logs().right(3000).toStdString();
    EXPECT_EQ(leftBeside(), "");
    // The server ends with its last client, as if the killed run had never been.
    EXPECT_TRUE(waitFor([&] { return ::kill(pid_t(server), 0) != 0; }, 15000)) << "the server still runs";
}

// What writers that were killed left beside the workbooks (a backup copy of the program, a
// save of the server) goes with the next run over that folder; a live process's copy stays.
TEST_F(KilledRun, aKilledWritersTemporaryGoesWithTheNextRun)
{
    makeBooks(3);
    serverWithHooks();
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}});
    const qint64 dead = testenv::endedPid();
    const QString copy = QString::fromLatin1(testenv::readFile(book(1)).left(2000).toBase64());
    const QString killedBackup = rtl::ProgramWriteTemporary.prefix(dead) + QStringLiteral("Ab12Cd34");
    const QString killedSave = rtl::ServerSaveTemporary.prefix(dead) + QStringLiteral("Ab12Cd");
    const QString liveBackup = rtl::ProgramWriteTemporary.prefix(QCoreApplication::applicationPid()) + QStringLiteral("Ab12Cd34");
    for (const QString &name : {killedBackup, killedSave, liveBackup})
        testenv::writeFile(books + QLatin1Char('/') + name, copy.toLatin1());

    const Outcome o = run(runArguments(job, root + QStringLiteral("/report.xml")));
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
    EXPECT_EQ(leftBeside(), liveBackup.toStdString());
    for (const QString &name : {killedBackup, killedSave})
        EXPECT_TRUE(logs().contains(QStringLiteral("removed the temporary file of an ended process: ") + books + QLatin1Char('/') + name))
            << name.toStdString();
}

} // namespace
