// The end signals are taken from the moment the handlers are installed: one that comes before
// anything watches the pipe is known at once and delivered, once, when the event loop watches.

#include "platform/EndSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>

#include <gtest/gtest.h>

#include <csignal>

namespace {

void processEventsFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(EndSignals, aSignalBeforeTheEventLoopWatchesIsKeptAndDeliveredOnce)
{
    platform::EndSignals endSignals;
    ASSERT_TRUE(endSignals.isActive()) << endSignals.errorString().toStdString();
    EXPECT_EQ(platform::EndSignals::firstSignal(), 0);
    QList<int> received;
    QObject::connect(&endSignals, &platform::EndSignals::received, [&received](int signal) { received << signal; });

    ::raise(SIGHUP);
    EXPECT_EQ(platform::EndSignals::firstSignal(), SIGHUP) << "known before any event is processed";
    processEventsFor(50);
    EXPECT_TRUE(received.isEmpty()) << "delivered before anything watched";

    endSignals.watch();
    QElapsedTimer t;
    t.start();
    while (received.isEmpty() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    processEventsFor(50);
    EXPECT_EQ(received, QList<int>{SIGHUP});

    // Watching again, or after a pause, delivers nothing more.
    endSignals.stopWatching();
    endSignals.watch();
    processEventsFor(50);
    EXPECT_EQ(received.size(), 1);
}

} // namespace
