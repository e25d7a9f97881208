// Paths of the run thread that only odd set-ups reach: an application that cannot be
// started for one of the two reasons the person is told about, and overlapping lines
// prepared when the run is constructed.

#include "officethread_support.h"

#include "foundation/core/DialogPresenter.h"
#include "foundation/core/Logging_C.h"
#include "platform/ole/Automation.h"
#include "platform/process/Process.h"
#include "platform/rtl/Exceptions.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"
#include "support/ScopedLogLevel.h"
#include "support/TestEnv.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace officethreadtest;

namespace {

class OfficeThreadPaths : public ::testing::Test
{
protected:
    RunTestClasses classes;
    FakeMainWindow mainWindow;
};

// A server whose start fails with the given message, as the platform reports it.
class FailingServer
{
public:
    FailingServer(const QString &progId, const QString &message) : m_progId(progId)
    {
        ole::registerInprocServer(progId, [message]() -> ole::DispatchPtr {
            throw EOleSysError(message, HRESULT(0x80004005));
        });
    }
    ~FailingServer() { ole::registerInprocServer(m_progId, nullptr); }

private:
    QString m_progId;
};

} // namespace

TEST_F(OfficeThreadPaths, aStartThatFailsTellsWhatToDoForTheTwoKnownCauses)
{
    FailingServer operationFailed(QStringLiteral("RunTest.OperationFailed"), QStringLiteral("Automation operation failed"));
    FailingServer otherFailure(QStringLiteral("RunTest.OtherFailure"), QStringLiteral("Server execution failed"));
    const QString unableToStart = QStringLiteral("Unable to start Sheet Test automatically. Please start Sheet Test "
                                                 "manually, then click Ok to continue, or Cancel to abort");
    const struct
    {
        QString progId;
        QString told; // the first question, before the one about starting the application by hand
    } cases[] = {
        {QStringLiteral("RunTest.OperationFailed"),
         QStringLiteral("Please switch to Sheet Test using Alt+Tab and clear the dialog that is displayed")},
        // The class registry knows no such ProgID: "Invalid class string".
        {QStringLiteral("RunTest.NoSuchClass"),
         QStringLiteral("Windows error starting Sheet Test.\r\nIf you are sure Sheet Test (RunTest.NoSuchClass) is "
                        "installed, please log off/on again, or restart your computer")},
        {QStringLiteral("RunTest.OtherFailure"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.progId.toStdString());
        ShownExceptions shown;
        TScopedFakeDialogPresenter presenter;
        presenter.defaultAnswer = mrCancel; // nobody starts the application by hand
        FakeStatusWindow status;
        bool connected = false;
        auto *run = new TestRun(c.progId);
        run->body = [&](TestRun &r) {
            r.connectApplication();
            connected = true;
            return 0;
        };
        ASSERT_TRUE(runToEnd(run, newSettings(), status));
        EXPECT_FALSE(connected);
        QStringList questions;
        for (const auto &s : presenter.shown) {
            questions << s.request.text;
            EXPECT_EQ(s.request.type, mtConfirmation);
        }
        QStringList expected;
        if (!c.told.isEmpty())
            expected << c.told;
        expected << unableToStart;
        EXPECT_EQ(questions, expected);
        if (!c.told.isEmpty()) {
            EXPECT_EQ(presenter.shown.first().request.buttons, TMsgDlgButtons(mbOK));
        }
        // The run ends with the rows of an application that is not there.
        QStringList errors;
        for (const QString &e : status.callsStartingWith(QStringLiteral("error ")))
            if (e.contains(QLatin1String("Sheet Test")))
                errors << e;
        EXPECT_EQ(errors.size(), 2) << status.calls.join(u'\n').toStdString();
        ASSERT_EQ(shown.messages().size(), 1);
        EXPECT_TRUE(shown.messages().first().startsWith(QStringLiteral("Sheet Test is not installed\r\n")));
    }
}

// Unattended, nobody can mend the application between two workbooks, and every start may cost
// the whole wait for an answer: once it could not be had, a later connection of the same run is
// told the same reason at once and starts nothing. With a person there, each connection tries
// again (the person may have started it by hand meanwhile).
TEST_F(OfficeThreadPaths, unattendedAnApplicationThatCouldNotBeHadIsNotStartedAgain)
{
    for (const bool unattended : {false, true}) {
        SCOPED_TRACE(unattended ? "unattended" : "with a person");
        const TCommandLineParamsHook previous = SetCommandLineParamsHook(
            unattended ? TCommandLineParamsHook([] { return QStringList({QStringLiteral("-svc")}); })
                       : TCommandLineParamsHook([] { return QStringList(); }));
        int starts = 0;
        ole::registerInprocServer(QStringLiteral("RunTest.Counted"), [&starts]() -> ole::DispatchPtr {
            ++starts;
            throw EOleSysError(QStringLiteral("Server execution failed"), HRESULT(0x80080005));
        });
        ShownExceptions shown;
        TScopedFakeDialogPresenter presenter;
        presenter.defaultAnswer = mrCancel;
        FakeStatusWindow status;
        QStringList failures;
        auto *run = new TestRun(QStringLiteral("RunTest.Counted"));
        run->body = [&](TestRun &r) {
            for (int attempt = 0; attempt < 3; ++attempt) {
                try {
                    r.connectApplication();
                } catch (const std::exception &e) {
                    failures << rtl::exceptionMessage(e);
                }
            }
            return 0;
        };
        const bool ended = runToEnd(run, newSettings(), status);
        SetCommandLineParamsHook(previous);
        ole::registerInprocServer(QStringLiteral("RunTest.Counted"), nullptr);
        ASSERT_TRUE(ended);
        EXPECT_EQ(starts, unattended ? 1 : 3);
        ASSERT_EQ(failures.size(), 3);
        for (const QString &failure : failures)
            EXPECT_TRUE(failure.startsWith(QStringLiteral("Sheet Test is not installed\r\n"))) << failure.toStdString();
        // Unattended, nobody is asked to start it by hand; with a person, every try asks.
        EXPECT_EQ(presenter.shown.size(), unattended ? 0 : 3);
    }
}

// A server that hangs at its start: the start by ProgID gives up on it after the class's wait and
// says so, the start from the EXE location then gives up after its second; the run leaves
// neither running.
TEST_F(OfficeThreadPaths, aServerThatHangsAtItsStartIsNotLeftRunningByEitherStart)
{
    const QString folder = testenv::makeTempDir(QStringLiteral("hangs"));
    // A copy of its own, so that any process of it is this test's.
    const QString server = folder + QLatin1Char('/') + serverName();
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZANDREL_BIN_DIR "/sheetserver"), server));
    QFile::setPermissions(server, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString hooks = testenv::writeFile(folder + QStringLiteral("/hang.ini"), "[server]\nstart=hang\n");
    const testenv::ScopedEnv classes(
        "ZANDREL_AUTOMATION_CLASSES",
        testenv::writeFile(folder + QStringLiteral("/classes.ini"),
                           "[RunTest.Hangs]\nclass=RunTest.Hangs\nserver=" + server.toUtf8() + "\nargs=--test-hooks " +
                               hooks.toUtf8() + "\ntimeout=1\n"));
    ShownExceptions shown;
    TScopedFakeDialogPresenter presenter;
    FakeStatusWindow status;
    TSettingsBaseWithList *settings = newSettings();
    settings->ExeLocation = server;
    auto *run = new TestRun(QStringLiteral("RunTest.Hangs"));
    run->body = [](TestRun &r) {
        r.connectApplication();
        return 0;
    };
    ASSERT_TRUE(runToEnd(run, settings, status));
    const QString silent = QStringLiteral("error 0||Cannot start the automation server \"") + server +
                           QStringLiteral("\" of RunTest.Hangs: it did not answer within 1 s and was ended (its messages are in ");
    EXPECT_EQ(status.callsStartingWith(silent).size(), 1) << status.calls.join(u'\n').toStdString();
    EXPECT_EQ(shown.messages(), QStringList{QStringLiteral("Could not restart RunTest.Hangs based on the path ") + server});
    EXPECT_EQ(process::findProcesses(server), QList<qint64>()) << "a server is left running";
}

TEST_F(OfficeThreadPaths, overlappingLinesGetTheirMarkersWhenTheRunIsConstructed)
{
    struct Line
    {
        const char *find;
        const char *replace;
    };
    const struct
    {
        const char *name;
        bool preventOverlap;
        bool longestFirst;
        QList<Line> lines;
        QStringList prepared; // find=>replace, in the run's order
    } cases[] = {
        {"off", false, false, {{"cat", "dog"}, {"dog", "bird"}}, {"cat=>dog", "dog=>bird"}},
        // "dog" would become "bird" after the first line made it: the first line writes a
        // marker, and a copy of it, added at the end, turns the marker into "dog".
        {"on", true, false, {{"cat", "dog"}, {"dog", "bird"}},
         {"cat=>#_#Overlap0#_#", "dog=>bird", "#_#Overlap0#_#=>dog"}},
        {"no overlap", true, false, {{"cat", "dog"}, {"cow", "bird"}}, {"cat=>dog", "cow=>bird"}},
        {"without case", true, false, {{"cat", "DOG"}, {"hotdogs", "x"}},
         {"cat=>#_#Overlap0#_#", "hotdogs=>x", "#_#Overlap0#_#=>DOG"}},
        // Sorted first, so the marker carries the line's place after sorting.
        {"longest first", true, true, {{"dog", "bird"}, {"kitten", "dog"}},
         {"kitten=>#_#Overlap0#_#", "dog=>bird", "#_#Overlap0#_#=>dog"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeStatusWindow status;
        TSettingsBaseWithList *settings = newSettings();
        settings->SearchLines->Clear();
        settings->PreventOverlap = c.preventOverlap;
        settings->LongestFirst = c.longestFirst;
        for (const Line &l : c.lines) {
            auto *line = create<TSearchLine>();
            line->Search_Box = QLatin1String(l.find);
            line->Replace_Box = QLatin1String(l.replace);
            settings->addLine(line);
        }
        QStringList prepared;
        auto *run = new TestRun;
        run->body = [&](TestRun &r) {
            for (int i = 0; i < r.settings->lineCount(); ++i)
                prepared << r.settings->line(i)->Search_Box + QStringLiteral("=>") + r.settings->line(i)->Replace_Box;
            return 0;
        };
        ASSERT_TRUE(runToEnd(run, settings, status));
        EXPECT_EQ(prepared, c.prepared);
    }
}

TEST_F(OfficeThreadPaths, theLogNamesTheVersionLookedForAndTheFilesWaiting)
{
    const testenv::ScopedLogLevel level(llDebug);
    const QString log = TLogger::GetLogger()->LogFileName();
    const qint64 start = QFileInfo(log).size();
    FakeStatusWindow status;
    TSettingsBaseWithList *settings = newSettings();
    settings->AppVersion = 3;
    auto *run = new TestRun;
    run->body = [](TestRun &r) {
        ole::Variant app;
        r.getActiveApplication(r.settings, app);
        QString name;
        while (r.fileQueue().take(name, [] { return false; })) {
        }
        return 0;
    };
    ASSERT_TRUE(runToEnd(run, settings, status));
    const QString added = QString::fromUtf8(testenv::readFile(log).mid(start));
    EXPECT_TRUE(added.contains(QStringLiteral("getActiveApplication: 3 - ") + AppProgId)) << added.toStdString();
    // The start folder holds nothing: the queue closes empty.
    EXPECT_TRUE(added.contains(QStringLiteral("we have 0 files available"))) << added.toStdString();
}
