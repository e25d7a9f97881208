// The run thread's connection to the real server: found running or started, the settings it
// changes and restores, add-ins, restarts every N documents and after a dropped connection.

#include "officethread_support.h"

#include "support/TestEnv.h"

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/DialogPresenter.h"
#include "foundation/core/StdRegistry.h"
#include "platform/ole/Automation.h"
#include "platform/ole/RunningObjects.h"
#include "platform/process/Process.h"
#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using namespace officethreadtest;

namespace {

// Lets GoogleTest print QString values (and lists of them) in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// Each test gets its own run classes and fake main window, built before SetUp and destroyed after
// the test body, so the main window's call list starts empty every time.
class OfficeThreadApp : public ::testing::Test
{
protected:
    // recordedCalls() is kept between tests, so it is cleared here; without this, changes() and
    // the version test would also see calls from earlier runs.
    void SetUp() override
    {
        recordedCalls().clear();
    }
    RunTestClasses classes;
    FakeMainWindow mainWindow;
};

// Puts and calls of the recorded run, without the gets.
QStringList changes()
{
    // Keeps the order in which the recorded server saw the calls and drops only the reads. For
    // example, "get Version()->16.0" is dropped, while "put Visible()=False" and "call Quit()" are
    // kept.
    QStringList out;
    for (const QString &line : recordedCalls().lines())
        if (!line.startsWith(QLatin1String("get ")))
            out.append(line);
    return out;
}

// The add-ins list lives under XDG_CONFIG_HOME, so the test environment decides where it is; tests
// write it before a run and read or remove it afterwards.
QString addInsFile()
{
    return QString::fromUtf8(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/zandrel/sheetserver-addins.ini");
}

} // namespace

TEST_F(OfficeThreadApp, foundRunningIsRestoredAndKeptStartedIsQuit)
{
    // Two passes. With a server the user started, the run must attach to it (created is false and
    // the pid is the user's), put its settings back, and leave it alive. With no server, the run
    // creates one and must quit it.
    for (const bool running : {true, false}) {
        // userPid is only compared in the running pass; in the other pass the run's own pid is
        // checked instead.
        const qint64 userPid = running ? startUserServer(QStringLiteral("RunTest.KeepAlive")) : 0;
        FakeStatusWindow status;
        qint64 pid = 0;
        bool created = false;
        auto *run = new TestRun;
        run->body = [&](TestRun &r) {
            r.connectApplication();
            pid = r.pid();
            created = r.connection().weCreatedApplication;
            return 0;
        };
        ASSERT_TRUE(runToEnd(run, newSettings(), status));
        EXPECT_EQ(created, !running);
        if (running) {
            EXPECT_EQ(pid, userPid);
            EXPECT_TRUE(process::isAlive(userPid)) << "a server the user started stays";
            // A second connection to the still-running server reads back what the run restored.
            // Quitting it afterwards means the next pass starts with no server.
            const ole::DispatchPtr app = ole::getActiveObject(AppProgId);
            EXPECT_TRUE(app->get(QStringLiteral("DisplayAlerts")).toBool());
            EXPECT_TRUE(app->get(QStringLiteral("EnableEvents")).toBool());
            app->call(QStringLiteral("Quit"));
            EXPECT_TRUE(ended(userPid));
        } else {
            EXPECT_TRUE(ended(pid)) << "a server the run started is quit";
        }
        // Each pass must reach the window's check call for the run thread exactly once, whether
        // the server was found or started.
        EXPECT_EQ(status.callsStartingWith(QStringLiteral("checkOffice thread")).size(), 1);
    }
}

TEST_F(OfficeThreadApp, olderVersionsKeepTheirScreenRecoverySecurityAndEvents)
{
    const QStringList versionBound = {QStringLiteral("ScreenUpdating"), QStringLiteral("EnableAutoRecover"),
                                      QStringLiteral("ApplicationSecurity"), QStringLiteral("EnableEvents")};
    // The recorded server reports version 16.0 and the old one 12.0. The old one must receive the
    // common puts only.
    for (const QString &progId : {RecordedProgId, RecordedOldProgId}) {
        recordedCalls().clear();
        FakeStatusWindow status;
        QString version;
        auto *run = new TestRun(progId);
        run->body = [&](TestRun &r) {
            r.connectApplication();
            version = r.OfficeApplicationVersion();
            return 0;
        };
        ASSERT_TRUE(runToEnd(run, newSettings(), status));
        const bool old = progId == RecordedOldProgId;
        EXPECT_EQ(version, old ? QStringLiteral("12.0") : QStringLiteral("16.0"));

        // What the server reported before the run is what is put back.
        const auto before = [](const QString &member) {
            for (const QString &line : recordedCalls().lines())
                if (line.startsWith(QStringLiteral("get ") + member + QStringLiteral("()->")))
                    return line.section(QStringLiteral("->"), 1);
            return QString();
        };

        // First come the puts that quiet the server, in order, then the restores, then Quit.
        // Visible is never put back, and DisplayAlerts and ScreenUpdating are restored to True
        // rather than to what was read.
        QStringList expected = {QStringLiteral("put Visible()=False"), QStringLiteral("put DisplayAlerts()=False")};
        if (!old)
            expected << QStringLiteral("put ScreenUpdating()=False") << QStringLiteral("put EnableAutoRecover()=False");
        expected << QStringLiteral("put AutomationSecurity()=3");
        if (!old)
            expected << QStringLiteral("put ApplicationSecurity()=3");
        expected << QStringLiteral("put AskToUpdateLinks()=False");
        if (!old)
            expected << QStringLiteral("put EnableEvents()=False");
        expected << QStringLiteral("put DisplayAlerts()=True");
        if (!old)
            expected << QStringLiteral("put ScreenUpdating()=True")
                     << QStringLiteral("put EnableAutoRecover()=") + before(QStringLiteral("EnableAutoRecover"));
        expected << QStringLiteral("put AutomationSecurity()=") + before(QStringLiteral("AutomationSecurity"));
        if (!old)
            expected << QStringLiteral("put ApplicationSecurity()=") + before(QStringLiteral("ApplicationSecurity"))
                     << QStringLiteral("put EnableEvents()=") + before(QStringLiteral("EnableEvents"));
        expected << QStringLiteral("call Quit()");
        EXPECT_EQ(changes(), expected) << qPrintable(progId);
        // For the old version, no recorded line at all, reads included, may name a version-bound
        // member.
        if (old) {
            for (const QString &line : recordedCalls().lines())
                for (const QString &member : versionBound)
                    EXPECT_FALSE(line.contains(member)) << qPrintable(line);
        }
    }
}

TEST_F(OfficeThreadApp, addInsAreSwitchedOnAgainInReverseOrder)
{
    // Three add-ins, of which the second is not installed, so only the first and third should be
    // switched off.
    testenv::writeFile(addInsFile(), "[AddIn1]\nName=First\nFullName=/a/first.xlam\nInstalled=1\n"
                                     "[AddIn2]\nName=Second\nFullName=/a/second.xlam\nInstalled=0\n"
                                     "[AddIn3]\nName=Third\nFullName=/a/third.xlam\nInstalled=1\n");
    FakeStatusWindow status;
    TSettingsBaseWithList *settings = newSettings();
    settings->DisableAddins = true;
    QStringList names;
    auto *run = new TestRun(RecordedProgId);
    run->body = [&](TestRun &r) {
        r.connectApplication();
        // Each entry pairs an add-in's name with its item index. For example, the third add-in
        // gives "Third@3". The uninstalled second one must not appear.
        for (const auto &entry : *r.connection().disabledAddIns)
            names.append(entry.first + QLatin1Char('@') + QString::number(entry.second.i));
        return 0;
    };
    ASSERT_TRUE(runToEnd(run, settings, status));
    EXPECT_EQ(names, QStringList({QStringLiteral("First@1"), QStringLiteral("Third@3")}));

    // Each switch is an Item(i) call followed by the put of Installed.
    QStringList switches;
    QString item;
    // item keeps the index of the latest Item call. mid(10, size - 11) strips "call Item(" and the
    // closing bracket, so "call Item(3)" gives "3", and a following "put Installed()=False" then
    // records "3 False".
    for (const QString &line : changes()) {
        if (line.startsWith(QLatin1String("call Item(")))
            item = line.mid(10, line.size() - 11);
        else if (line.startsWith(QLatin1String("put Installed()=")))
            switches.append(item + QLatin1Char(' ') + line.mid(16));
    }
    // Switched off in list order, 1 then 3, and back on in reverse order, 3 then 1.
    EXPECT_EQ(switches, QStringList({QStringLiteral("1 False"), QStringLiteral("3 False"), QStringLiteral("3 True"),
                                     QStringLiteral("1 True")}));
    const QString after = QString::fromUtf8(testenv::readFile(addInsFile()));
    // After the run the file again shows both add-ins installed.
    EXPECT_EQ(after.count(QStringLiteral("Installed=1")), 2) << qPrintable(after);
    // Removed so that later tests run without an add-ins list.
    QFile::remove(addInsFile());
}

TEST_F(OfficeThreadApp, restartsTheApplicationBeforeEveryNthDocument)
{
    FakeStatusWindow status;
    TSettingsBaseWithList *settings = newSettings();
    // With a count of 3, a restart falls due when documentsProcessed + 1 is a multiple of 3.
    settings->RestartDocCount = 3;
    QList<qint64> pids;
    auto *run = new TestRun;
    run->body = [&](TestRun &r) {
        r.connectApplication();
        pids.append(r.pid());
        // pids[0] comes from the first connection and pids[n] is read after the nth check. Trace:
        // n = 2 gives 3 and n = 5 gives 6, so only pids[2] and pids[5] differ from the entry
        // before them.
        for (int n = 1; n <= 6; ++n) {
            r.documentsProcessed = n; // counts the workbook about to be opened
            r.checkRestartCount();
            // Uses the connection after each check, so a restart that left the run without a
            // working server fails here.
            r.officeApplication().toDispatch()->get(QStringLiteral("Version"));
            pids.append(r.pid());
        }
        return 0;
    };
    ASSERT_TRUE(runToEnd(run, settings, status, true, 60000));
    ASSERT_EQ(pids.size(), 7);
    // Restarted before the 2nd and the 5th workbook: (n + 1) is a multiple of 3.
    EXPECT_EQ(pids[1], pids[0]);
    EXPECT_NE(pids[2], pids[1]);
    EXPECT_EQ(pids[3], pids[2]);
    EXPECT_EQ(pids[4], pids[3]);
    EXPECT_NE(pids[5], pids[4]);
    EXPECT_EQ(pids[6], pids[5]);
    // Every server the run started, including those replaced by restarts, must have ended by the
    // time the run is over.
    for (qint64 pid : pids)
        EXPECT_TRUE(ended(pid, 1000));
}

TEST_F(OfficeThreadApp, droppedConnectionIsReportedAndReconnected)
{
    FakeStatusWindow status;
    qint64 before = 0, after = 0;
    QString version;
    auto *run = new TestRun;
    run->body = [&](TestRun &r) {
        r.connectApplication();
        before = r.pid();
        // The unresponsive-application restart, on the GUI thread.
        r.Synchronize([&r] {
            r.clearOfficePointer();
            TOfficeThread::killApplication(r.ProcessName());
        });
        // The next use of officeApplication() must notice the lost server, report it, and connect
        // to a new one. That is why the version is still read and the pid changes.
        version = r.officeApplication().toDispatch()->get(QStringLiteral("Version")).toString();
        after = r.pid();
        return 0;
    };
    ASSERT_TRUE(runToEnd(run, newSettings(), status));
    EXPECT_EQ(version, QStringLiteral("16.0"));
    EXPECT_NE(after, before);
    EXPECT_FALSE(process::isAlive(before));
    EXPECT_TRUE(status.calls.contains(QStringLiteral("error 0||Sheet Test restarted, reinit commencing|")))
        << status.calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(ended(after));
}

TEST_F(OfficeThreadApp, aServerFoundRunningIsNeitherRestartedNorEnded)
{
    // It may serve another program or another run: restarts connect to it again, and ending
    // "the application" ends only servers this program started.
    const qint64 userPid = startUserServer(QStringLiteral("RunTest.KeepAlive"));
    FakeStatusWindow status;
    TSettingsBaseWithList *settings = newSettings();
    // With a count of 2 and documentsProcessed set to 1, 1 + 1 is a multiple of 2, so a restart
    // falls due. A found server must still be kept.
    settings->RestartDocCount = 2;
    QList<qint64> pids;
    auto *run = new TestRun;
    run->body = [&](TestRun &r) {
        r.connectApplication();
        r.documentsProcessed = 1;
        r.checkRestartCount();
        pids.append(r.pid());
        TOfficeThread::killApplication(r.ProcessName());
        // Appends 0 if killApplication ended the user's server, which makes the comparison below
        // fail.
        pids.append(process::isAlive(userPid) ? userPid : 0);
        return 0;
    };
    ASSERT_TRUE(runToEnd(run, settings, status, true, 60000));
    EXPECT_EQ(pids, QList<qint64>({userPid, userPid}));
    ASSERT_TRUE(process::isAlive(userPid));
    ole::getActiveObject(AppProgId)->call(QStringLiteral("Quit"));
    EXPECT_TRUE(ended(userPid));
}

TEST_F(OfficeThreadApp, aRestartNeverEndsAServerThatAnotherRunStillUses)
{
    // Another run found this run's server running and has a workbook open in it.
    const QString book = testenv::makeTempDir(QStringLiteral("shared")) + QStringLiteral("/other.xlsx");
    FakeStatusWindow status;
    TSettingsBaseWithList *settings = newSettings();
    settings->RestartDocCount = 2;
    qint64 before = 0, after = 0;
    QString otherName;
    auto *run = new TestRun;
    run->body = [&](TestRun &r) {
        r.connectApplication();
        before = r.pid();
        // This second connection stands in for the other run. It adds a workbook and saves it, so
        // the server still has a client of its own.
        const ole::DispatchPtr other = ole::getActiveObject(AppProgId);
        const ole::DispatchPtr books = other->get(QStringLiteral("Workbooks")).toDispatch();
        const ole::DispatchPtr otherBook = books->call(QStringLiteral("Add")).toDispatch();
        otherBook->call(QStringLiteral("SaveAs"), {book});
        r.documentsProcessed = 1;
        // A restart is due here (1 + 1 is a multiple of 2). It must move the run to a new server
        // while the old one keeps serving.
        r.checkRestartCount();
        after = r.pid();
        // The old server still answers for the other run's workbook after the restart.
        otherName = otherBook->get(QStringLiteral("Name")).toString(); // still served
        // Closing without saving lets go of the old server, which must then end by itself.
        otherBook->call(QStringLiteral("Close"), {false});
        return 0;
    };
    ASSERT_TRUE(runToEnd(run, settings, status, true, 60000));
    // The run restarted into a fresh server of its own; the old one stayed for the other run
    // and ended once that let go.
    EXPECT_NE(after, before);
    EXPECT_EQ(otherName, QStringLiteral("other.xlsx"));
    EXPECT_TRUE(ended(before));
    EXPECT_TRUE(ended(after));
}

TEST_F(OfficeThreadApp, aCancelConfirmedBeforeARestartStartsNothingAndAsksNothing)
{
    ShownExceptions shown;
    TScopedFakeDialogPresenter presenter;
    FakeStatusWindow status;
    TSettingsBaseWithList *settings = newSettings();
    settings->RestartDocCount = 2;
    qint64 before = 0;
    bool restarted = true;
    auto *run = new TestRun;
    run->body = [&](TestRun &r) {
        r.connectApplication();
        before = r.pid();
        // The cancel is confirmed before the due restart, so checkRestartCount must throw EAbort
        // instead of starting anything. restarted stays true only if it returned normally.
        r.Synchronize([&] { status.cancelRun(); }); // as the window's Cancel, confirmed, does it
        r.documentsProcessed = 1;
        try {
            r.checkRestartCount();
        } catch (const EAbort &) {
            restarted = false;
        }
        return 0;
    };
    ASSERT_TRUE(runToEnd(run, settings, status, true, 60000));
    EXPECT_FALSE(restarted);
    EXPECT_TRUE(ended(before)) << "the run's own server is quit";
    // No process of the server program is left: the old one was quit and no new one was started.
    EXPECT_TRUE(process::findProcesses(serverPath()).isEmpty()) << "no new server";
    // The cancel ends the run without any dialog and without a shown failure.
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_TRUE(shown.messages().isEmpty());
}


// Nothing to end, nothing to wait for: no fixed pauses between the attempts.
TEST_F(OfficeThreadApp, killApplicationWithoutAProcessReturnsAtOnce)
{
    // The process name matches no process, so the call must return within 500 ms instead of
    // waiting between attempts.
    QElapsedTimer clock;
    clock.start();
    TOfficeThread::killApplication(QStringLiteral("runtest-no-such-server"));
    EXPECT_LT(clock.elapsed(), 500);
}

// When the class cannot be created, the EXE location of the settings starts the registered
// server: the same file once links are resolved, never another file of its name or any other
// program, however it would behave.
TEST_F(OfficeThreadApp, exeLocationStartsOnlyTheRegisteredServer)
{
    ShownExceptions shown;
    const QString folder = testenv::makeTempDir(QStringLiteral("exe"));
    const QString marker = folder + QStringLiteral("/started");
    // The registered server's own file name, so that the copy and the script cases carry the same
    // name.
    const QString serverFile = QFileInfo(exeStartsServer()).fileName();
    // A script that creates the marker file if it is ever started. Its file must never appear.
    const QString touchMarker = QStringLiteral("#!/bin/sh\ntouch '") + marker + QStringLiteral("'\n");
    enum Kind { Link, Copy, Script };
    const struct
    {
        const char *name;
        Kind kind;
        QString file;   // the EXE location's file name
        QString source; // what a link points at or a copy copies; a script's text
        bool connects;
    } cases[] = {
        {"a link to the registered server", Link, QStringLiteral("server-link"), exeStartsServer(), true},
        {"a link to a link to it", Link, QStringLiteral("second-link"), folder + QStringLiteral("/0/server-link"), true},
        {"a copy of it under its name", Copy, serverFile, exeStartsServer(), false},
        {"a script of its name", Script, serverFile, touchMarker, false},
        {"another program", Script, QStringLiteral("calculator"), touchMarker, false},
        {"another server program", Link, QStringLiteral("server"), serverPath(), false},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        // Each case needs the class's own start to fail, so that the EXE location is tried at all.
        QFile::remove(exeStartsServer() + QStringLiteral(".once")); // its next start fails
        // Each case gets its own numbered folder; the second case refers to the first one's
        // folder.
        const QString dir = folder + QLatin1Char('/') + QString::number(index++);
        QDir().mkpath(dir);
        const QString exe = dir + QLatin1Char('/') + c.file;
        if (c.kind == Link) {
            ASSERT_TRUE(QFile::link(c.source, exe));
        } else if (c.kind == Copy) {
            ASSERT_TRUE(QFile::copy(c.source, exe));
        } else {
            testenv::writeFile(exe, c.source.toUtf8());
        }
        // Made owner-executable, so a script or copy would really run if it were wrongly started.
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FakeStatusWindow status;
        TSettingsBaseWithList *settings = newSettings();
        settings->ExeLocation = exe;
        qint64 pid = 0;
        qint64 started = 0;
        auto *run = new TestRun(ExeStartsProgId);
        run->body = [&](TestRun &r) {
            r.connectApplication();
            pid = r.pid();
            started = r.connection().startedServerPid();
            return 0;
        };
        ASSERT_TRUE(runToEnd(run, settings, status));
        // The class's start ended before it answered: the row says so, not that it is missing.
        const QString startFailed = QStringLiteral("error 0||Cannot start the automation server \"") + exeStartsServer() +
                                    QStringLiteral("\" of ");
        EXPECT_TRUE(std::any_of(status.calls.begin(), status.calls.end(), [&](const QString &call) {
            return call.startsWith(startFailed) && call.contains(QStringLiteral(": it ended before it answered"));
        })) << status.calls.join(QLatin1Char('\n')).toStdString();
        const QString refused =
            QStringLiteral("The EXE location ") + exe + QStringLiteral(" is not the registered ") + serverName() +
            QStringLiteral(" and was not started");
        // Only links that resolve to the registered server file connect. The run then counts that
        // server as started by itself.
        if (c.connects) {
            EXPECT_NE(pid, 0);
            EXPECT_TRUE(shown.messages().isEmpty()) << shown.messages().join(QLatin1Char('\n')).toStdString();
            // The start was tried first, so the run counts the application as its own and quits it;
            // a restart may end it too.
            EXPECT_EQ(started, pid);
            EXPECT_TRUE(ended(pid));
        } else {
            EXPECT_EQ(pid, 0);
            EXPECT_EQ(shown.messages(), QStringList({refused}));
            EXPECT_TRUE(status.calls.contains(QStringLiteral("error 0||") + refused + QStringLiteral("|")))
                << status.calls.join(QLatin1Char('\n')).toStdString();
            // Gives a wrongly started script time to create the marker before its absence is
            // checked.
            QThread::msleep(200);
            EXPECT_FALSE(QFile::exists(marker)) << "nothing is started";
        }
    }
}

TEST_F(OfficeThreadApp, applicationBusyWithAPersonEndsTheRunSilentlyAfterAWarning)
{
    ShownExceptions shown;
    TScopedFakeDialogPresenter presenter;
    FakeStatusWindow status;
    bool configured = false;
    auto *run = new TestRun(BusyProgId);
    // configured is set only if connectApplication returns. The busy server must end the run
    // before that.
    run->body = [&](TestRun &r) {
        r.connectApplication();
        configured = true;
        return 0;
    };
    ASSERT_TRUE(runToEnd(run, newSettings(), status));
    EXPECT_FALSE(configured);
    ASSERT_EQ(presenter.shown.size(), 1);
    // The run ends after one warning dialog, and without a shown failure.
    EXPECT_EQ(presenter.shown[0].request.type, mtWarning);
    EXPECT_EQ(presenter.shown[0].request.text,
              QStringLiteral("The active instance of RunTest.Busy is in interactive mode. Close all dialogs and active "
                             "editing and try again."));
    EXPECT_TRUE(shown.messages().isEmpty());
    // Quit ends the server within a second of its reply; a loaded machine may take longer.
    for (qint64 pid : process::findProcesses(serverPath()))
        EXPECT_TRUE(process::waitForExit(pid, 10000)) << "the server this run started is quit";
}
