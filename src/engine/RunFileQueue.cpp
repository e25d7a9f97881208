#include "engine/RunFileQueue.h"

#include "foundation/core/logging.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

#include <algorithm>

// ---------------------------------------------------------------------------------------
// TSimpleEvent

void TSimpleEvent::SetEvent()
{
    QMutexLocker locker(&FLock);
    FSet = true;
    FChanged.wakeAll();
}

void TSimpleEvent::ResetEvent()
{
    QMutexLocker locker(&FLock);
    FSet = false;
}

bool TSimpleEvent::IsSet() const
{
    QMutexLocker locker(&FLock);
    return FSet;
}

TSimpleEvent::TWaitResult TSimpleEvent::WaitFor(int timeoutMs)
{
    QMutexLocker locker(&FLock);
    QDeadlineTimer deadline(timeoutMs);
    while (!FSet)
        if (!FChanged.wait(&FLock, deadline))
            return FSet ? wrSignaled : wrTimeout;
    return wrSignaled;
}

// ---------------------------------------------------------------------------------------
// TSortedFileList

namespace {
// Case-blind order first, then the exact text, so that names differing only in case both stay.
int compareFileNames(const QString &a, const QString &b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c : a.compare(b, Qt::CaseSensitive);
}
} // namespace

bool TSortedFileList::Add(const QString &name)
{
    auto it = std::lower_bound(FItems.begin(), FItems.end(), name,
                               [](const QString &a, const QString &b) { return compareFileNames(a, b) < 0; });
    if (it != FItems.end() && compareFileNames(*it, name) == 0)
        return false;
    FItems.insert(it, name);
    return true;
}

void TSortedFileList::Delete(qsizetype index)
{
    FItems.removeAt(index);
}

// ---------------------------------------------------------------------------------------
// RunFileQueue

bool RunFileQueue::push(const QString &name)
{
    {
        QMutexLocker locker(&FLock);
        if (!FList.Add(name))
            return false;
        FCount.store(FList.Count());
    }
    ++FTotalFiles;
    FFilesAvailable.SetEvent();
    return true;
}

void RunFileQueue::waitForRoom(const std::function<bool()> &stopped)
{
    if (FCount.load() <= HighWater)
        return;
    // The consumer signals when it finds the queue empty; the count is polled as well, so the
    // producer goes on as soon as the queue is down to LowWater.
    while (!stopped()) {
        if (FNeedMoreFiles.WaitFor(1000) == TSimpleEvent::wrSignaled)
            FNeedMoreFiles.ResetEvent();
        if (stopped() || FCount.load() <= LowWater)
            break;
    }
}

void RunFileQueue::close()
{
    // Closed after the last name: a consumer that reads "closed" first and then finds the
    // queue empty under the lock has really seen every file.
    FClosed.store(true);
    FFilesAvailable.SetEvent();
}

bool RunFileQueue::take(QString &name, const std::function<bool()> &cancelled)
{
    for (;;) {
        while (FCount.load() == 0 && !FClosed.load() && !cancelled()) {
            LogMsg(QStringLiteral("need more files. waiting..."), lvDebug);
            FNeedMoreFiles.SetEvent();
            if (FFilesAvailable.WaitFor(1000) == TSimpleEvent::wrSignaled)
                FFilesAvailable.ResetEvent();
        }
        LogFmt(QStringLiteral("we have %d files available"), {int(FCount.load())}, lvDebug);
        if (cancelled())
            return false;
        // "Closed" is read before the list: a name pushed just before the queue was closed is
        // then still seen below.
        const bool done = FClosed.load();
        {
            QMutexLocker locker(&FLock);
            if (FList.Count() > 0) {
                name = FList.Strings(0);
                FList.Delete(0);
                FCount.store(FList.Count());
                return true;
            }
        }
        if (done)
            return false;
    }
}

qsizetype RunFileQueue::count() const
{
    return FCount.load();
}

QStringList RunFileQueue::names() const
{
    QMutexLocker locker(&FLock);
    QStringList all;
    for (qsizetype i = 0; i < FList.Count(); ++i)
        all.append(FList.Strings(i));
    return all;
}

void RunFileQueue::clear()
{
    QMutexLocker locker(&FLock);
    FList.Clear();
    FCount.store(0);
}
