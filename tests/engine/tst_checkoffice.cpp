// The unresponsive-application dialog: its countdown, its buttons, and a restart that ends a
// hung server and lets the run thread go on.

#include "engine/OfficeWatcherThread.h"
#include "engine/checkOfficeApp.h"
#include "officethread_support.h"

#include "foundation/core/DialogPresenter.h"
#include "foundation/gui/FBaseForm.h"
#include "foundation/core/Serializable.h"
#include "foundation/core/StdRegistry.h"
#include "platform/ole/Apartment.h"
#include "platform/ole/Dispatch.h"
#include "platform/process/Process.h"
#include "platform/rtl/Exceptions.h"
#include "settings/settings.h"
#include "support/TestEnv.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// A program of our own under a name nobody else runs, so that ending "the application" by
// its name ends only what the test started.
QString privateCopyOf(const QString &program, const QString &name)
{
    // The copy sits in a fresh temporary folder under a name no other process uses, so anything
    // that looks processes up or ends them by this name reaches only the copy.
    const QString copy = testenv::makeTempDir(QStringLiteral("bin")) + QLatin1Char('/') + name;
    EXPECT_TRUE(QFile::copy(program, copy));
    // Adds the owner's execute bit to whatever bits the copy got, so that QProcess can start it.
    QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);
    return copy;
}

// Pumps the event loop in slices of at most 20 ms until done() holds, so queued signals and timers
// keep running meanwhile; a condition already true returns at once, and false comes back only
// after more than timeoutMs has passed.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class CheckOffice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dialog.reset(CreateForm<TcheckOffice>(&window));
        dialog->msapp = QStringLiteral("Microsoft Excel");
    }
    void TearDown() override
    {
        dialog.reset();
        if (sleeper.state() != QProcess::NotRunning) {
            sleeper.kill();
            sleeper.waitForFinished();
        }
    }

    // A process standing in for the application, and the dialog set up to end it.
    void startStandIn()
    {
        // The dialog ends the application by processName, so it must be the private copy's path
        // and not /bin/sleep itself.
        const QString program = privateCopyOf(QStringLiteral("/bin/sleep"), QStringLiteral("zandrel-standin-app"));
        sleeper.start(program, {QStringLiteral("60")});
        ASSERT_TRUE(sleeper.waitForStarted());
        // Only servers this program started are ever ended: the stand-in counts as one.
        AppConnection::rememberStartedServer(sleeper.processId());
        // The dialog and the status window are given the same never-started worker, which is what
        // the restart pauses and resumes.
        dialog->processName = program;
        dialog->thread = &worker;
        window.setThread(&worker);
    }

    officethreadtest::FakeStatusWindow window;
    officethreadtest::TestRun worker; // never started: the restart pauses and resumes it all the same
    std::unique_ptr<TcheckOffice> dialog;
    QProcess sleeper;
};

} // namespace

TEST_F(CheckOffice, WithoutCountdownNothingRestartsByItself)
{
    // A countdown of 0 turns off the automatic restart entirely.
    dialog->AutoKillSeconds = 0;
    startStandIn();
    dialog->startDisplay();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->restartLabel->isVisible());
    EXPECT_FALSE(dialog->autoKillTimer->isActive());
    EXPECT_FALSE(sleeper.waitForFinished(300));
}

TEST_F(CheckOffice, CountdownRestartsAtZero)
{
    dialog->AutoKillSeconds = 3;
    startStandIn();
    dialog->startDisplay();
    EXPECT_TRUE(dialog->autoKillTimer->isActive());
    EXPECT_TRUE(dialog->restartLabel->isChecked());
    // With AutoKillSeconds 3 the label shows the full count before any tick.
    EXPECT_EQ(dialog->restartLabel->text(), QStringLiteral("Restarting Microsoft Excel automatically in 3 seconds"));

    // Each call stands for one timer tick, driven by hand so the test does not wait real seconds:
    // 3 becomes 2, then 1.
    dialog->autoKillTimerTimer();
    dialog->autoKillTimerTimer();
    EXPECT_EQ(dialog->restartLabel->text(), QStringLiteral("Restarting Microsoft Excel automatically in 1 seconds"));
    EXPECT_TRUE(dialog->restartLabel->isVisible());
    // At one second left nothing has been ended yet.
    EXPECT_EQ(sleeper.state(), QProcess::Running);

    dialog->autoKillTimerTimer();
    EXPECT_FALSE(dialog->restartLabel->isVisible());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(sleeper.waitForFinished(3000));
    EXPECT_FALSE(worker.Suspended());
    // After the restart the count is back at AutoKillSeconds, ready for the next time the dialog
    // is shown.
    EXPECT_EQ(dialog->remainingSeconds(), 3);
}

TEST_F(CheckOffice, UntickingStopsTheCountdownAndTickingResumesIt)
{
    dialog->AutoKillSeconds = 2;
    startStandIn();
    dialog->startDisplay();
    // The tick box is the restart label itself: one click unticks it and stops the timer, a second
    // click ticks it and starts the timer again.
    dialog->restartLabel->click();
    EXPECT_FALSE(dialog->restartLabel->isChecked());
    EXPECT_FALSE(dialog->autoKillTimer->isActive());
    dialog->restartLabel->click();
    EXPECT_TRUE(dialog->autoKillTimer->isActive());

    // Unticked when the count runs out: the label goes, nothing is restarted.
    dialog->restartLabel->click();
    // With AutoKillSeconds 2, two ticks run the count out while the box is unticked.
    dialog->autoKillTimerTimer();
    dialog->autoKillTimerTimer();
    EXPECT_FALSE(dialog->restartLabel->isVisible());
    EXPECT_FALSE(dialog->autoKillTimer->isActive());
    EXPECT_FALSE(sleeper.waitForFinished(300));
}

TEST_F(CheckOffice, WaitHidesAndLetsTheWatchdogTimeAgain)
{
    dialog->AutoKillSeconds = 30;
    startStandIn();
    window.shared()->messageShown = true;
    dialog->startDisplay();
    // The Wait button hides the dialog, stops its countdown, clears messageShown and turns the
    // status window's timeout timer back on.
    dialog->okButton->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->autoKillTimer->isActive());
    EXPECT_FALSE(window.shared()->messageShown.load());
    EXPECT_TRUE(window.timeoutTimerEnabled());
    EXPECT_EQ(sleeper.state(), QProcess::Running);

    // Without a run thread the watchdog stays off, and a restart does nothing.
    window.setTimeoutTimerEnabled(false);
    window.setThread(nullptr);
    dialog->thread = nullptr;
    dialog->startDisplay();
    dialog->restartButton->click();
    EXPECT_FALSE(window.timeoutTimerEnabled());
    EXPECT_FALSE(sleeper.waitForFinished(300));
}

TEST_F(CheckOffice, TextsNameTheApplicationAndTheProgram)
{
    // The info text has its program name filled in already when the form is created, and no
    // placeholder is left over.
    EXPECT_TRUE(dialog->info->text().contains(QStringLiteral("instructions from ") + GetProgramName()));
    EXPECT_FALSE(dialog->info->text().contains(QStringLiteral("%")));
    // originallabel keeps the printf-style template, which each tick fills with the application
    // name and the seconds left.
    EXPECT_EQ(dialog->originallabel, QStringLiteral("Restarting %s automatically in %d seconds"));

    // The application is named as the run class names it, wherever the dialog speaks of it.
    dialog->msapp = QStringLiteral("Quill Sheets");
    dialog->startDisplay();
    const QString info = dialog->info->text();
    EXPECT_TRUE(info.startsWith(QStringLiteral("Quill Sheets is not responding to instructions from ") + GetProgramName()))
        << qPrintable(info);
    EXPECT_TRUE(info.contains(QStringLiteral("1. Switch to Quill Sheets with Alt+Tab.")));
    EXPECT_TRUE(info.contains(QStringLiteral("3. Return to ") + GetProgramName() + QStringLiteral(" with Alt+Tab.")));
    EXPECT_TRUE(info.contains(QStringLiteral("when Quill Sheets starts responding again.")));
    EXPECT_FALSE(info.contains(QStringLiteral("Excel")));
    EXPECT_EQ(dialog->restartButton->text(), QStringLiteral("Restart Quill Sheets"));
    dialog->hideForm();
}

TEST_F(CheckOffice, NeverShowsOverADialogThatWaitsForAnAnswer)
{
    dialog->AutoKillSeconds = 30;
    TScopedFakeDialogPresenter person;
    // Runs while the fake message box is up: the dialog must stay hidden with no countdown, and
    // the test expects the messageShown flag set here to be cleared again.
    person.whileShown = [&](const TDialogRequest &) {
        window.shared()->messageShown = true;
        dialog->startDisplay();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(dialog->autoKillTimer->isActive());
        EXPECT_FALSE(window.shared()->messageShown.load());
    };
    MessageDlg(QStringLiteral("Password is missing"), mtWarning, mbOK);
    ASSERT_EQ(person.shown.size(), 1);

    // Once the message box is gone, the same call shows the dialog and starts its countdown.
    dialog->startDisplay();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->autoKillTimer->isActive());
    dialog->hideForm();
}

// ---------------------------------------------------------------------------------------
// Against the real server

namespace {

// A run thread that connects and then makes one call that the server never answers.
class HangingRun : public officethreadtest::TestRun
{
public:
    // The class name is looked up in the classes file that the test writes below.
    HangingRun() : TestRun(QStringLiteral("ZandrelTest.Hanging")) {}

    std::atomic<bool> connected{false};
    QString failure;
    QString version;

protected:
    void Execute() override
    {
        // The apartment belongs to this thread and lives for the whole of Execute, across both
        // tries.
        ole::Apartment apartment;
        try {
            connectApplication();
            // Set before the call that hangs, so the test thread can tell that the server is up
            // and the call is about to be made.
            connected = true;
            ole::Variant app = officeApplication();
            app.toDispatch()->get(QStringLiteral("Workbooks"));
            // Reached only if the server answers the call, which the hang rule is meant to
            // prevent.
            failure = QStringLiteral("no error");
        } catch (const std::exception &e) {
            failure = rtl::exceptionMessage(e);
        }
        // The next use of the application reconnects to a new instance.
        try {
            // After the restart this call has to reach a new server; the test expects the version
            // that server reports.
            version = officeApplication().toDispatch()->get(QStringLiteral("Version")).toString();
        } catch (const std::exception &e) {
            version = rtl::exceptionMessage(e);
        }
    }
};

} // namespace

TEST(CheckOfficeRestart, EndsAHungServerAndTheWorkerReconnects)
{
    const QString server =
        privateCopyOf(QStringLiteral(ZANDREL_BIN_DIR "/sheetserver"), QStringLiteral("zandrel-hung-sheetserver"));
    // The hook rule makes the server never answer a call on the member Workbooks.
    const QString hooks = testenv::writeFile(testenv::makeTempDir(QStringLiteral("hooks")) + QStringLiteral("/hooks.ini"),
                                             "[rule hang]\nmember=Workbooks\naction=hang\n");
    // Maps the class name to the private server copy and passes it the hook file, so only this
    // test's server hangs.
    const QString classes = testenv::writeFile(
        testenv::makeTempDir(QStringLiteral("classes")) + QStringLiteral("/classes.ini"),
        "[ZandrelTest.Hanging]\nclass=ZandrelTest.Hanging\nserver=" + server.toUtf8() + "\nargs=--test-hooks "
            + hooks.toUtf8() + "\n");
    testenv::ScopedEnv registry("ZANDREL_AUTOMATION_CLASSES", classes);

    officethreadtest::FakeStatusWindow window;
    HangingRun worker;
    // The worker gets a job with fresh settings before it starts.
    worker.setJob(RunJob(create<TSettings>()));
    worker.statusShared = window.shared();
    worker.statusForm.store(&window);
    std::unique_ptr<TcheckOffice> dialog(CreateForm<TcheckOffice>(&window));
    // The dialog names the application as the worker's class names it and ends processes by the
    // private server's path.
    dialog->msapp = worker.msapp();
    dialog->processName = server;
    dialog->thread = &worker;
    window.setThread(&worker);

    worker.start();
    ASSERT_TRUE(waitUntil([&] { return worker.connected.load(); }, 30000));
    // Looked up by the private copy's path, so the pid found belongs to this test's server; 0
    // means none was found.
    const qint64 pid = process::findProcess(server);
    ASSERT_NE(pid, 0);
    // The worker is inside its call now (or about to be): the server never answers it.
    EXPECT_FALSE(waitUntil([&] { return worker.isFinished(); }, 500));

    dialog->startDisplay();
    // The restart button ends the hung server at once, without waiting for a countdown.
    dialog->restartButton->click();

    // Up to 10 s for the worker to get out of the hung call, see it fail, reconnect and finish.
    EXPECT_TRUE(TGUISynchronizableThread::WaitForWithEvents(&worker, 10000));
    EXPECT_FALSE(process::isAlive(pid));
    EXPECT_FALSE(worker.Suspended());
    // The test accepts either of two RPC failure texts for the call that was cut off.
    EXPECT_TRUE(worker.failure == QStringLiteral("The RPC server is unavailable")
                || worker.failure == QStringLiteral("The remote procedure call failed"))
        << worker.failure.toStdString();
    EXPECT_EQ(worker.version, QStringLiteral("16.0"));
    const QStringList rows = window.callsStartingWith(QStringLiteral("error "));
    // The restart is reported in the status window's error rows under the application's name.
    EXPECT_TRUE(rows.join('\n').contains(worker.msapp() + QStringLiteral(" restarted, reinit commencing")))
        << rows.join('\n').toStdString();
    // The worker stops pointing at the status window before the test's locals are destroyed.
    worker.statusForm.store(nullptr);
}

// ---------------------------------------------------------------------------------------
// The security-notice watcher

namespace {

// Counts calls and records the title asked for, and reports every window as raised and brought to
// the foreground; both counters are references into the test, which reads them while the watcher
// thread writes them.
class CountingFinder : public INoticeWindowFinder
{
public:
    explicit CountingFinder(std::atomic<int> &calls, QString &title) : m_calls(calls), m_title(title) {}
    bool raiseNoticeWindow(const QString &title, bool *raised, bool *foreground) override
    {
        m_title = title;
        ++m_calls;
        *raised = *foreground = true;
        return true;
    }

private:
    std::atomic<int> &m_calls;
    QString &m_title;
};

} // namespace

TEST(OfficeWatcher, LooksOnceASecondAndStopsAtOnce)
{
    std::atomic<int> calls{0};
    QString title;
    // The watcher takes ownership of the finder; the counter and title stay with the test.
    TOfficeWatcherThread watcher(zqaZandrel, std::make_unique<CountingFinder>(calls, title));
    watcher.start();
    // At least one look within 3 s shows that the watcher is running.
    ASSERT_TRUE(waitUntil([&] { return calls.load() >= 1; }, 3000));
    QElapsedTimer clock;
    clock.start();
    // Terminate has to cut the watcher's one-second wait short: the test expects the thread to end
    // in under 500 ms.
    watcher.Terminate();
    EXPECT_TRUE(watcher.wait(1000));
    EXPECT_LT(clock.elapsed(), 500); // well before the second is up
    EXPECT_EQ(title, QStringLiteral("Microsoft Office Excel Security Notice"));
}

TEST(OfficeWatcher, UnknownApplicationEndsTheThread)
{
    // The title lookup throws for an application it has no notice window title for; a thread
    // started for such an application is expected to end by itself within 2 s.
    EXPECT_THROW(TOfficeWatcherThread::noticeWindowTitle(zqaQuorvix), Exception);
    TOfficeWatcherThread watcher(zqaQuorvix);
    watcher.start();
    EXPECT_TRUE(watcher.wait(2000));
}
