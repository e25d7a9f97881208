// Whatever ends a start, a script reads how it went in the exit code and the report: a start
// that ends before its window, a report name that cannot take a file, a signal before the run
// can be cancelled, a window whose command-line run had errors, a server that cannot start.

#include "tst_app_support.h"

#include <QSet>

#include <csignal>

namespace {

class EveryEnd : public CommandLine
{
protected:
    void SetUp() override
    {
        CommandLine::SetUp();
        makeBooks(3);
        job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}});
        report = root + QStringLiteral("/report.xml");
        for (int i = 1; i <= 3; ++i)
            before.insert(book(i), digest(book(i)));
    }

    // Every workbook as it was, and no backup made.
    void expectBooksUntouched()
    {
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_EQ(digest(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(QDir(books).entryList({QStringLiteral("*.bak")}, QDir::Files), QStringList());
    }

    // The texts of the report's error rows.
    QString reportErrors() const
    {
        return reportSections(report, QStringLiteral("message")).value(QStringLiteral("Errors")).join(QLatin1Char('\n'));
    }

    // Whether a spreadsheet server was ever started for this user: every start adds a line to
    // the server's log.
    bool serverWasStarted() const
    {
        return testenv::readFile(root + QStringLiteral("/runtime/zandrel/sheetserver.log")).contains(" started: ");
    }

    QString job;
    QString report;
    QMap<QString, QByteArray> before;
};

// Ends before a window could handle the command line: the report named anywhere on it (a
// parameter file too) says why, as the exit code 2 does.
TEST_F(EveryEnd, aStartEndingBeforeItsWindowWritesItsReport)
{
    const QString F = QStringLiteral("/F=") + job, R = QStringLiteral("/REPORT=") + report;
    const QString G = QStringLiteral("/G"), Q = QStringLiteral("/Q");
    const QString params = testenv::writeFile(root + QStringLiteral("/params.txt"), (F + u'\n' + R + u'\n').toUtf8());
    const QString noDisplay = QStringLiteral("no display to open a window on");
    const QString badLevel = QStringLiteral("LogLevel name \"llbogus\" is not valid");
    const struct
    {
        const char *name;
        bool display;
        QStringList args;
        QString reason;
    } rows[] = {
        {"no display, not unattended", false, {F, R, G, Q}, noDisplay},
        {"no display, the report in a parameter file", false, {QStringLiteral("/Z=") + params, G}, noDisplay},
        {"a log level that does not exist, unattended", true, {QStringLiteral("-svc"), QStringLiteral("-loglevel=bogus"), F, R, G, Q}, badLevel},
        {"a log level that does not exist, in a window", true, {QStringLiteral("-loglevel=bogus"), F, R, G}, badLevel},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        QFile::remove(report);
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QLatin1String(name));
        if (r.display)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const Outcome o = run(r.args, 60000);
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.exitCode, 2) << o.output.toStdString();
        EXPECT_TRUE(o.errors.contains(r.reason)) << o.errors.toStdString();
        ASSERT_TRUE(QFileInfo::exists(report)) << "no report";
        EXPECT_TRUE(reportErrors().contains(r.reason)) << reportErrors().toStdString();
    }
    expectBooksUntouched();
}

// A report that could not be written at the run's end would come after the run had changed
// the workbooks: a name that cannot take a file ends the start before anything is touched.
TEST_F(EveryEnd, aReportNameThatCannotTakeAFileIsRefusedBeforeAnyChange)
{
    const QString folder = root + QStringLiteral("/reports");
    QDir().mkpath(folder);
    const QString linkToFolder = root + QStringLiteral("/report-link");
    ASSERT_TRUE(QFile::link(folder, linkToFolder));
    // (A folder that takes no new files would be refused the same way, but tests run as root.)
    const struct
    {
        const char *name;
        QString reportName;
        const char *errorHas;
    } rows[] = {
        {"a folder", folder, "is a folder"},
        {"a link to a folder", linkToFolder, "is a folder"},
        {"a name inside a file", job + QStringLiteral("/report.xml"), "does not exist"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + r.reportName,
                               QStringLiteral("/G"), QStringLiteral("/Q")},
                              60000);
        ASSERT_TRUE(o.finished) << "the program did not end by itself";
        EXPECT_EQ(o.exitCode, 2) << o.output.toStdString();
        EXPECT_TRUE(o.errors.contains(QLatin1String(r.errorHas))) << o.errors.toStdString();
        expectBooksUntouched();
        EXPECT_FALSE(serverWasStarted());
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// SIGTERM before the run can be cancelled (the program sends it to itself at the moment
// named): the start ends there, in order, as cancelled, and nothing is started or changed.
TEST_F(EveryEnd, aSignalBeforeTheRunCanBeCancelledEndsTheStartWithItsReport)
{
    const struct
    {
        const char *moment;
        bool unattended;
    } rows[] = {
        {"start", true},  // as soon as the handlers are there, before the application object
        {"window", true}, // before the main window exists
        {"window", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.moment) + (r.unattended ? " unattended" : " in a window"));
        QFile::remove(report);
        env.insert(QStringLiteral("ZANDREL_TEST_SIGNAL_AT"), QLatin1String(r.moment));
        QStringList args = {QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report, QStringLiteral("/G")};
        if (r.unattended)
            args << QStringLiteral("-svc") << QStringLiteral("/Q");
        auto p = start(args);
        ASSERT_TRUE(p->waitForFinished(60000)) << "the signal was lost";
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << "died of the signal";
        EXPECT_EQ(p->exitCode(), 3);
        if (r.unattended) {
            const QString errors = QString::fromUtf8(p->readAllStandardError());
            EXPECT_TRUE(errors.contains(QStringLiteral("Ended by SIGTERM before the run started"))) << errors.toStdString();
        }
        ASSERT_TRUE(QFileInfo::exists(report)) << "no report";
        EXPECT_TRUE(reportErrors().contains(QStringLiteral("Ended by SIGTERM before the run started")))
            << reportErrors().toStdString();
        expectBooksUntouched();
        EXPECT_FALSE(serverWasStarted());
    }
}

// A window started with a command-line run and no "/Q" ends with that run's code: a run with an
// error row, then SIGTERM (closing the window as by hand), gives 1.
TEST_F(EveryEnd, aWindowKeepsTheCodeOfItsCommandLineRun)
{
    testenv::writeFile(books + QStringLiteral("/zz.xlsx"), "this is no workbook");
    auto p = start({QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report, QStringLiteral("/G")});
    // The run quits the server it started after the window has its end.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(report) && serverWasStarted() && serverPid() == 0; }, 60000))
        << "the run did not end";
    EXPECT_TRUE(p->state() == QProcess::Running) << "the window ended without being closed";
    p->terminate();
    ASSERT_TRUE(p->waitForFinished(30000)) << "the window waited for somebody";
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 1) << p->readAllStandardError().toStdString();
    EXPECT_TRUE(reportSections(report).value(QStringLiteral("Errors")).join(u' ').contains(QStringLiteral("zz.xlsx")));
}

// A server that cannot be had: the log and standard error say which program could not be
// started and why. A server path that leads nowhere is an application that is not installed,
// and its rows say so; a server that starts and ends before it answers is installed, and the
// rows give the reason standard error gives, not that it is missing.
TEST_F(EveryEnd, aServerThatCannotStartIsNamedWithTheSystemsReason)
{
    const struct
    {
        const char *name;
        QByteArray entry;
        QString cause;
        bool notInstalled; // the rows say that the application is not installed
    } cases[] = {
        {"a path that leads nowhere", "class=Excel.Application.16\nserver=/nonexistent/sheetserver\n",
         QStringLiteral("Cannot start the automation server \"/nonexistent/sheetserver\" of Excel.Application.16: "
                        "No such file or directory"),
         true},
        {"a server that ends before it answers",
         "class=Excel.Application.16\nserver=" ZANDREL_BIN_DIR "/sheetserver\nargs=--test-hooks /nonexistent/hooks.ini\n",
         QStringLiteral("Cannot start the automation server \"" ZANDREL_BIN_DIR "/sheetserver\" of Excel.Application.16: "
                        "it ended before it answered (its messages are in ") +
             root + QStringLiteral("/runtime/zandrel/sheetserver.log)"),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testenv::writeFile(root + QStringLiteral("/config/zandrel/automation.ini"),
                           "[Excel.Application]\n" + c.entry + "\n[Excel.Application.16]\n" + c.entry);
        QFile::remove(report);
        const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                               QStringLiteral("/G"), QStringLiteral("/Q")},
                              90000);
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.exitCode, 2) << o.output.toStdString();
        EXPECT_TRUE(o.errors.contains(c.cause)) << o.errors.toStdString();
        EXPECT_EQ(o.errors.contains(QStringLiteral("is not installed")), c.notInstalled) << o.errors.toStdString();
        EXPECT_TRUE(logs().contains(c.cause));
        EXPECT_EQ(reportErrors().contains(QStringLiteral("not installed")), c.notInstalled) << reportErrors().toStdString();
        if (!c.notInstalled) {
            EXPECT_EQ(reportSections(report, QStringLiteral("message")).value(QStringLiteral("Errors")), QStringList{c.cause});
        }
        expectBooksUntouched();
    }
}

} // namespace
