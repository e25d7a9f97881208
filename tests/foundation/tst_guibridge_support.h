#pragma once
// Waiting helpers shared by the bridge, thread and message tests.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>
#include <memory>

namespace guitest {

// Runs the GUI thread's events (deferred deletions included) until cond holds or timeoutMs
// pass.
inline bool processUntil(const std::function<bool()> &cond, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

// Waits without running the GUI thread's events.
inline bool waitUntil(const std::function<bool()> &cond, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

// A plain thread running body; joined on destruction.
struct Worker
{
    explicit Worker(std::function<void()> body) : thread(QThread::create(std::move(body))) { thread->start(); }
    ~Worker() { thread->wait(); }
    std::unique_ptr<QThread> thread;
};

} // namespace guitest
