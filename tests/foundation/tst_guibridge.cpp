// The GUI bridge: requests from workers run on the GUI thread in order, waiting callers
// learn whether their call ran, and clearing or destroying the bridge never leaves a
// worker blocked.

#include "foundation/gui/ThreadGUISyncHelper.h"
#include "tst_guibridge_support.h"
#include "platform/rtl/Exceptions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

using namespace guitest;

namespace {

// A log of calls that records whether each ran on the GUI thread.
struct CallLog
{
    QMutex lock;
    QStringList calls;
    bool allOnGuiThread = true;
    void add(const QString &s)
    {
        QMutexLocker l(&lock);
        calls << s;
        allOnGuiThread = allOnGuiThread && IsGUIThread();
    }
    QStringList snapshot()
    {
        QMutexLocker l(&lock);
        return calls;
    }
};

} // namespace

TEST(GuiBridge, RequestsFromSeveralWorkersRunOnTheGuiThreadInPostingOrder)
{
    TThreadGUISyncHelper bridge;
    CallLog log;
    const int workers = 3, perWorker = 20;
    std::atomic<int> waitingRan{0};
    std::vector<std::unique_ptr<Worker>> threads;
    for (int w = 0; w < workers; ++w) {
        threads.push_back(std::make_unique<Worker>([&, w] {
            for (int i = 0; i < perWorker; ++i)
                bridge.Synchronize([&log](const QString &s) { log.add(s); }, QStringLiteral("%1:%2").arg(w).arg(i), false);
            if (bridge.Synchronize([&log](const QString &s) { log.add(s); }, QStringLiteral("%1:end").arg(w), true))
                ++waitingRan;
        }));
    }
    ASSERT_TRUE(processUntil([&] { return waitingRan == workers; }));
    threads.clear();

    const QStringList calls = log.snapshot();
    EXPECT_TRUE(log.allOnGuiThread);
    for (int w = 0; w < workers; ++w) {
        QStringList mine;
        for (const QString &c : calls)
            if (c.startsWith(QString::number(w) + QLatin1Char(':')))
                mine << c;
        QStringList expected;
        for (int i = 0; i < perWorker; ++i)
            expected << QStringLiteral("%1:%2").arg(w).arg(i);
        expected << QStringLiteral("%1:end").arg(w);
        EXPECT_EQ(mine, expected) << "worker " << w;
    }
}

TEST(GuiBridge, WaitingRequestOnTheGuiThreadRunsAtOnceEvenInsideAnotherRequest)
{
    TThreadGUISyncHelper bridge;
    QStringList order;
    bridge.Synchronize(
        [&](const QString &) {
            order << QStringLiteral("outer begins");
            const bool ran = bridge.Synchronize([&](const QString &) { order << QStringLiteral("inner"); }, QString(), true);
            order << (ran ? QStringLiteral("outer ends, inner ran") : QStringLiteral("outer ends, inner did not run"));
        },
        QString(), false);
    EXPECT_TRUE(order.isEmpty()) << "a request that does not wait must not run before the events are handled";
    ASSERT_TRUE(processUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (QStringList{"outer begins", "inner", "outer ends, inner ran"}));
    EXPECT_EQ(bridge.pendingCount(), 0);
}

TEST(GuiBridge, ExceptionOfARequestRunAtOnceReachesTheCallerAndLeavesNothingQueued)
{
    TThreadGUISyncHelper bridge;
    EXPECT_THROW(bridge.Synchronize([](const QString &) { throw EConvertError(QStringLiteral("bad")); }, QString(), true),
                 EConvertError);
    EXPECT_EQ(bridge.pendingCount(), 0);
}

TEST(GuiBridge, ClearMessagesDropsAThreadsMethodRequestsAndReleasesItsWaitingWorker)
{
    TThreadGUISyncHelper bridge;
    QObject owner, other;
    CallLog log;
    std::atomic<int> waitResult{-1};
    Worker worker([&] {
        auto call = [&log](const QString &what) { return [&log, what] { log.add(what); }; };
        bridge.Synchronize(TMethodRef<TThreadMethod>{&owner, call("owner 1")}, false);
        bridge.Synchronize(TMethodRef<TThreadMethod>{&owner, call("owner 2")}, false);
        bridge.Synchronize(TMethodRef<TNotifyEvent>{&owner, [&log](QObject *) { log.add("owner notify"); }}, &owner, false);
        bridge.Synchronize([&log](const QString &s) { log.add(s); }, QStringLiteral("procedure"), false);
        bridge.Synchronize(TMethodRef<TThreadMethod>{&other, call("other")}, false);
        waitResult = bridge.Synchronize(TMethodRef<TThreadMethod>{&owner, call("owner waiting")}, true) ? 1 : 0;
    });
    // The worker blocks in its waiting call; the GUI thread handles no events meanwhile.
    ASSERT_TRUE(waitUntil([&] { return bridge.pendingCount() == 6; }));
    EXPECT_EQ(waitResult, -1);

    bridge.ClearMessages(&owner);
    ASSERT_TRUE(waitUntil([&] { return waitResult != -1; })) << "the waiting worker was not released";
    EXPECT_EQ(waitResult, 0) << "a cleared request must not report that it ran";

    // The messages of the cleared requests arrive later and are ignored.
    processUntil([] { return false; }, 100);
    EXPECT_EQ(log.snapshot(), (QStringList{"procedure", "other"}));
}

TEST(GuiBridge, DestroyingTheBridgeReleasesWaitersWithoutRunningQueuedRequests)
{
    auto bridge = std::make_unique<TThreadGUISyncHelper>();
    std::atomic<bool> ran{false};
    std::atomic<int> waitResult{-1};
    Worker worker([&] {
        bridge->Synchronize([&](const QString &) { ran = true; }, QString(), false);
        waitResult = bridge->Synchronize([&](const QString &) { ran = true; }, QString(), true) ? 1 : 0;
    });
    ASSERT_TRUE(waitUntil([&] { return bridge->pendingCount() == 2; }));
    bridge.reset();
    ASSERT_TRUE(waitUntil([&] { return waitResult != -1; }));
    EXPECT_EQ(waitResult, 0);
    processUntil([] { return false; }, 50);
    EXPECT_FALSE(ran);
}

TEST(GuiBridge, FailingRequestOfAWorkerGoesToTheApplicationsDisplayAndReleasesTheWorker)
{
    static QString shownMessage;
    shownMessage.clear();
    const auto previous = SetApplicationExceptionHandler([](const std::exception &e) { shownMessage = rtl::exceptionMessage(e); });
    TThreadGUISyncHelper bridge;
    std::atomic<int> waitResult{-1};
    Worker worker([&] {
        waitResult = bridge.Synchronize([](const QString &) { throw Exception(QStringLiteral("step failed")); }, QString(), true);
    });
    EXPECT_TRUE(processUntil([&] { return waitResult != -1; }));
    SetApplicationExceptionHandler(previous);
    EXPECT_EQ(waitResult, 1) << "the request did run";
    EXPECT_EQ(shownMessage, QStringLiteral("step failed"));
}

namespace {
// A window-like object whose methods requests call.
struct Target : QObject
{
    QStringList calls;
    void refresh() { calls << QStringLiteral("refresh"); }
    void clicked(QObject *sender) { calls << QStringLiteral("clicked by ") + sender->objectName(); }
    void status(QObject *sender, const QString &text) { calls << sender->objectName() + QStringLiteral(": ") + text; }
};
} // namespace

TEST(GuiBridge, ExecuteCallsEachShapeWithItsArguments)
{
    Target target;
    QObject sender;
    sender.setObjectName(QStringLiteral("worker"));
    QString procData;
    TSyncData method(TSyncType::stMethod, ::method(&target, &Target::refresh), nullptr, QString());
    TSyncData notify(TSyncType::stNotifyEvent, ::method(&target, &Target::clicked), &sender, QString());
    TSyncData event(TSyncType::stEventString, ::method(&target, &Target::status), &sender, QStringLiteral("3 files"));
    TSyncData proc(TSyncType::stProcString, TProcString([&](const QString &d) { procData = d; }), QStringLiteral("y"));
    for (TSyncData *d : {&method, &notify, &event, &proc})
        d->Execute();
    EXPECT_EQ(target.calls, (QStringList{"refresh", "clicked by worker", "worker: 3 files"}));
    EXPECT_EQ(procData, QStringLiteral("y"));
    EXPECT_EQ(method.Method.Data, &target);

    TSyncData unknown(static_cast<TSyncType>(9), TProcString([](const QString &) {}), QString());
    try {
        unknown.Execute();
        FAIL() << "an unknown kind must raise";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("PROGRAMMING ERROR: sync type 9 not implemented."));
    }
}

TEST(GuiBridge, CreatingTheBridgeOffTheGuiThreadRaises)
{
    QString message;
    Worker worker([&] {
        try {
            TThreadGUISyncHelper bridge;
        } catch (const Exception &e) {
            message = e.Message();
        }
    });
    worker.thread->wait();
    EXPECT_EQ(message, QStringLiteral("PROGRAMMING ERROR: this call only makes sense when created from main thread."));
}
