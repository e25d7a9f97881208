// Worker threads that use the GUI: their own requests die with Terminate, dialogs reach
// the presenter from any thread, the pause gate stops a worker without the pauser waiting,
// and a finished thread is deleted on the GUI thread.

#include "foundation/gui/GUISynchronizableThread.h"
#include "platform/ole/Apartment.h"
#include "platform/ole/Automation.h"
#include "platform/rtl/Exceptions.h"
#include "tst_guibridge_support.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace guitest;

namespace {

// A worker whose body is given by the test.
class TestThread : public TGUISynchronizableThread
{
public:
    // The body runs on the worker thread from Execute and gets the thread itself, so it can call
    // Synchronize or test Terminated.
    explicit TestThread(std::function<void(TestThread &)> body) : m_body(std::move(body)) {}
    // Called from the destructor, this lets a test see on which thread the object is deleted and
    // in what state.
    std::function<void()> onDestroy;
    ~TestThread() override
    {
        if (onDestroy)
            onDestroy();
    }

protected:
    void Execute() override { m_body(*this); }

private:
    std::function<void(TestThread &)> m_body;
};

} // namespace

TEST(Threads, SynchronizeRunsOnTheGuiThreadAndTerminateDropsTheThreadsOwnRequests)
{
    QObject window;
    QSemaphore go, queued;
    std::atomic<int> ownRan{0}, windowRan{0};
    std::atomic<bool> synchronizedOnGui{false}, synchronized{false};
    TestThread thread([&](TestThread &self) {
        // This call blocks until the GUI thread runs the lambda, so the main thread must process
        // events before the worker can go on.
        synchronized = self.Synchronize([&] { synchronizedOnGui = IsGUIThread(); });
        go.acquire();
        auto *helper = TGUISynchronizableThread::Helper();
        // These calls queue the requests and return without waiting. The first object in each
        // TMethodRef decides whose request it is, so two belong to the thread and one to the
        // window.
        helper->Synchronize(TMethodRef<TThreadMethod>{&self, [&] { ++ownRan; }}, false);
        helper->Synchronize(TMethodRef<TThreadMethod>{&self, [&] { ++ownRan; }}, false);
        helper->Synchronize(TMethodRef<TThreadMethod>{&window, [&] { ++windowRan; }}, false);
        queued.release();
    });
    thread.start();
    ASSERT_TRUE(processUntil([&] { return synchronized.load(); }));
    go.release();
    // The GUI thread handles no events until the thread is terminated.
    ASSERT_TRUE(waitUntil([&] { return queued.available() == 1; }));
    thread.Terminate();
    EXPECT_TRUE(thread.Terminated());
    // Only the window's request can still run, so pumping events until it has run and the thread
    // has finished is all the test needs.
    processUntil([&] { return thread.isFinished() && windowRan == 1; });
    EXPECT_TRUE(synchronizedOnGui);
    EXPECT_EQ(ownRan, 0) << "a terminated thread's own requests must not run";
    EXPECT_EQ(windowRan, 1) << "requests for other objects run normally";
}

TEST(Threads, DialogsFromAWorkerReachThePresenterAndReturnItsAnswer)
{
    TScopedFakeDialogPresenter fake;
    struct Case
    {
        std::function<int()> call;
        TMsgDlgType type;
        QString text;
    };
    const QList<Case> cases = {
        {[] { return TGUISynchronizableThread::dlgWarningFromThread(QStringLiteral("careful"), false); }, mtWarning, "careful"},
        {[] { return TGUISynchronizableThread::dlgErrorFromThread(QStringLiteral("%s failed %d times"), {"Open", 3}, false); },
         mtError, "Open failed 3 times"},
        {[] { return TGUISynchronizableThread::dlgInfoFromThread(QStringLiteral("done"), false); }, mtInformation, "done"},
    };
    for (const Case &c : cases) {
        fake.shown.clear();
        // The fake presenter answers each shown dialog from this list and records the request, and
        // both are reset for each case.
        fake.answers = {mrYes};
        std::atomic<int> result{-1};
        TestThread thread([&](TestThread &) { result = c.call(); });
        thread.start();
        // The dialog is shown on the GUI thread, so the worker finishes only while events are
        // processed.
        ASSERT_TRUE(processUntil([&] { return thread.isFinished(); })) << c.text.toStdString();
        EXPECT_EQ(result, mrYes);
        ASSERT_EQ(fake.shown.size(), 1);
        EXPECT_EQ(fake.shown[0].request.type, c.type);
        EXPECT_EQ(fake.shown[0].request.text, c.text);
    }
}

TEST(Threads, DialogWithAbortRaisesInTheWorkerOnlyAfterItWasShown)
{
    TScopedFakeDialogPresenter fake;
    std::atomic<bool> aborted{false};
    std::atomic<int> shownWhenAborted{-1};
    TestThread thread([&](TestThread &) {
        try {
            // With true as the last argument, the call throws EAbort in the worker after the
            // dialog has returned.
            TGUISynchronizableThread::dlgErrorFromThread(QStringLiteral("stop here"), true);
        } catch (const EAbort &) {
            aborted = true;
            shownWhenAborted = int(fake.shown.size());
        }
    });
    thread.start();
    ASSERT_TRUE(processUntil([&] { return thread.isFinished(); }));
    EXPECT_TRUE(aborted);
    // A count of 1 at the catch shows the dialog was shown before the abort was raised.
    EXPECT_EQ(shownWhenAborted, 1);
}

TEST(Threads, DialogFromTheGuiThreadIsShownAtOnce)
{
    TScopedFakeDialogPresenter fake;
    fake.answers = {mrOk};
    // On the GUI thread the dialog is shown directly, with no event processing and no worker.
    EXPECT_EQ(TGUISynchronizableThread::dlgWarningFromThread(QStringLiteral("here"), false), mrOk);
    EXPECT_EQ(fake.shown.size(), 1);
}

TEST(Threads, DialogThatNeverRanCountsAsCancel)
{
    TScopedFakeDialogPresenter fake;
    fake.answers = {mrOk};
    std::atomic<int> result{-1};
    TestThread thread([&](TestThread &) { result = TGUISynchronizableThread::dlgWarningFromThread(QStringLiteral("lost"), false); });
    thread.start();
    // Waiting without processing events leaves the dialog request pending, so freeing the helper
    // happens before it can be shown.
    ASSERT_TRUE(waitUntil([&] { return TGUISynchronizableThread::Helper()->pendingCount() == 1; }));
    TGUISynchronizableThread::FreeHelper(); // the program ends before the dialog could show
    ASSERT_TRUE(thread.wait(5000));
    // The blocked worker is released with mrCancel instead of hanging once the helper is gone.
    EXPECT_EQ(result, mrCancel);
    EXPECT_TRUE(fake.shown.isEmpty());
    // Calling Helper again creates a new helper, which later tests in the same process rely on.
    TGUISynchronizableThread::Helper(); // back for the other tests
}

TEST(Threads, PauseGateHoldsTheWorkerAtItsNextBridgeCallUntilResumed)
{
    QSemaphore go;
    std::atomic<bool> ran{false};
    TestThread thread([&](TestThread &self) {
        go.acquire();
        self.Synchronize([&] { ran = true; });
    });
    thread.start();
    // The worker is busy elsewhere (blocked on go): pausing must not wait for it.
    thread.Suspend();
    EXPECT_TRUE(thread.Suspended());
    go.release();
    // HeldAtGate turns true once the worker reaches Synchronize, which passes through the gate
    // before posting anything.
    ASSERT_TRUE(processUntil([&] { return thread.HeldAtGate(); }));
    // Pumping events for 50 ms gives any request that got past the gate a chance to run, so the
    // checks below are meaningful.
    processUntil([] { return false; }, 50);
    EXPECT_FALSE(ran) << "a paused worker must not reach the GUI thread";
    // A pending count of zero shows the held worker did not even queue its request.
    EXPECT_EQ(TGUISynchronizableThread::Helper()->pendingCount(), 0);

    thread.Resume();
    ASSERT_TRUE(processUntil([&] { return thread.isFinished(); }));
    EXPECT_TRUE(ran);
}

TEST(Threads, PauseGateCalledDirectlyHoldsOnlyTheSuspendedWorker)
{
    std::atomic<bool> passed{false};
    QSemaphore go;
    TestThread thread([&](TestThread &) {
        go.acquire();
        TGUISynchronizableThread::PassPauseGate();
        passed = true;
    });
    thread.start();
    // On the GUI thread the gate returns at once even before any suspension, since only a
    // suspended worker is held.
    TGUISynchronizableThread::PassPauseGate(); // not a worker: never held
    thread.Suspend();
    go.release();
    // Holding at the gate needs no event processing, so waitUntil is enough here.
    ASSERT_TRUE(waitUntil([&] { return thread.HeldAtGate(); }));
    EXPECT_FALSE(passed);
    thread.Resume();
    ASSERT_TRUE(thread.wait(5000));
    EXPECT_TRUE(passed);
}

TEST(Threads, FinishedThreadIsDeletedOnTheGuiThread)
{
    std::atomic<bool> finishedFirst{false}, deletedOnGui{false}, deleted{false};
    std::atomic<bool> finishedSeen{false};
    auto *thread = new TestThread([](TestThread &) {});
    thread->setFreeOnTerminate(true);
    // A direct connection sets the flag on the worker thread as finished is emitted, before any
    // deletion could be queued.
    QObject::connect(thread, &QThread::finished, thread, [&] { finishedSeen = true; }, Qt::DirectConnection);
    thread->onDestroy = [&] {
        deleted = true;
        deletedOnGui = IsGUIThread();
        // Recording finishedSeen at destruction shows whether finished was emitted before the
        // object was deleted.
        finishedFirst = finishedSeen.load();
    };
    QPointer<QThread> watched(thread);
    thread->start();
    // QPointer becomes null only when the QThread object is destroyed, so this waits for the
    // self-deletion.
    ASSERT_TRUE(processUntil([&] { return watched.isNull(); }));
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(deletedOnGui);
    EXPECT_TRUE(finishedFirst);
}

TEST(Threads, DeletingARunningThreadOnTheGuiThreadLetsItsLastDialogRun)
{
    TScopedFakeDialogPresenter fake;
    QSemaphore started;
    std::atomic<int> answer{-1};
    auto *thread = new TestThread([&](TestThread &self) {
        started.release();
        // The worker spins until the destructor terminates it, so its dialog is requested while
        // the GUI thread is inside the delete.
        while (!self.Terminated())
            QThread::msleep(1);
        answer = TGUISynchronizableThread::dlgInfoFromThread(QStringLiteral("stopped"), false);
    });
    thread->start();
    started.acquire();
    delete thread; // would never return if the worker's dialog could not run
    // The dialog ran during the delete, so deleting on the GUI thread serves the worker's requests
    // while it waits.
    EXPECT_EQ(answer, mrOk);
    EXPECT_EQ(fake.shown.size(), 1);
}

TEST(Threads, WaitForWithEventsLetsAWorkerFinishItsGuiStepsAndStopsAtTheTimeout)
{
    std::atomic<bool> stepRan{false};
    TestThread ending([&](TestThread &self) { self.Synchronize([&] { stepRan = true; }); });
    ending.start();
    // WaitForWithEvents processes events while waiting, so the worker's Synchronize can complete
    // and the thread can end.
    EXPECT_TRUE(TGUISynchronizableThread::WaitForWithEvents(&ending, 5000));
    EXPECT_TRUE(stepRan);

    QSemaphore release;
    TestThread stuck([&](TestThread &) { release.acquire(); });
    stuck.start();
    QElapsedTimer timer;
    timer.start();
    // The stuck worker never ends, so the call returns false, and not before the full 200 ms have
    // passed.
    EXPECT_FALSE(TGUISynchronizableThread::WaitForWithEvents(&stuck, 200));
    EXPECT_GE(timer.elapsed(), 200);
    release.release();
    EXPECT_TRUE(TGUISynchronizableThread::WaitForWithEvents(&stuck, 5000));
}

namespace {
// An in-process automation object that only notes that it was called.
class TouchedObject : public ole::Dispatch
{
public:
    explicit TouchedObject(std::atomic<bool> &touched) : m_touched(touched) {}
    // Any call through the object sets the shared flag, and the result is an empty Variant.
    ole::Variant invoke(const ole::Invocation &) override
    {
        m_touched = true;
        return ole::Variant();
    }

private:
    std::atomic<bool> &m_touched;
};
} // namespace

TEST(Threads, PauseGateHoldsTheWorkerBeforeItsNextAutomationCall)
{
    // Static because the factory passed to registerInprocServer is a lambda without captures.
    static std::atomic<bool> touched{false};
    touched = false;
    const QString progId = QStringLiteral("Zandrel.GateTest");
    ole::registerInprocServer(progId, [] { return std::make_shared<TouchedObject>(touched); });
    QSemaphore go;
    QString failure;
    TestThread thread([&](TestThread &) {
        try {
            // The apartment is set up on the worker thread before the object is created there, and
            // it lives for the whole body.
            ole::Apartment apartment;
            ole::DispatchPtr object = ole::createObject(progId);
            go.acquire();
            // This call is where the suspended worker is held, so touched stays false until
            // Resume.
            object->call(QStringLiteral("Touch"));
        } catch (const std::exception &e) {
            // Any exception is kept as text, so the test reports it on the main thread instead of
            // losing it in the worker.
            failure = rtl::exceptionMessage(e);
        }
    });
    thread.start();
    thread.Suspend();
    go.release();
    ASSERT_TRUE(waitUntil([&] { return thread.HeldAtGate(); }));
    EXPECT_FALSE(touched) << "the call went out although the worker was paused";
    thread.Resume();
    ASSERT_TRUE(thread.wait(5000));
    EXPECT_TRUE(touched);
    EXPECT_EQ(failure, QString());
    // Passing nullptr removes the registration, so the name does not leak into other tests.
    ole::registerInprocServer(progId, nullptr);
}
