#pragma once
// The files of one run between the thread that finds them (producer) and the run thread that
// processes them (consumer): a sorted list without duplicates, the end-of-list mark and the
// flow control that keeps the list from growing far beyond what the run can take.
//
// Thread-safe: every member may be called from any thread. The producer pushes names and
// closes the queue once it has found the last one; the consumer takes names until take()
// says the queue is done. Neither side ever sees the other's lock or events.
//
//     RunFileQueue queue;
//     // producer                         // consumer
//     queue.push(name);                    while (queue.take(name, cancelled))
//     queue.waitForRoom(stopped);              process(name);
//     queue.close();

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>
#include <functional>

// A manual-reset event, created non-signalled.
class TSimpleEvent
{
public:
    enum TWaitResult { wrSignaled, wrTimeout };

    void SetEvent();
    void ResetEvent();
    bool IsSet() const;
    TWaitResult WaitFor(int timeoutMs);

private:
    mutable QMutex FLock;
    QWaitCondition FChanged;
    bool FSet = false;
};

// Names in the order they are processed: sorted without regard to case; names that differ only
// in case are different files on this system, so both stay (ordered by their exact text).
// Not thread-safe by itself; RunFileQueue guards it.
class TSortedFileList
{
public:
    // Inserts in order; false (and nothing added) when the name is queued already.
    bool Add(const QString &name);
    qsizetype Count() const { return FItems.size(); }
    QString Strings(qsizetype index) const { return FItems.at(index); }
    void Delete(qsizetype index);
    void Clear() { FItems.clear(); }

private:
    QStringList FItems;
};

class RunFileQueue
{
public:
    // The flow control: above HighWater queued names the producer waits until the consumer has
    // taken the queue down to LowWater. It keeps memory bounded on a huge folder tree, and the
    // gap keeps the producer from waking for every single name.
    static constexpr qsizetype HighWater = 999;
    static constexpr qsizetype LowWater = 99;

    // ---- Producer side.
    // Queues a name and counts it in totalFiles; false when it is queued already.
    bool push(const QString &name);
    // Waits while the queue is above HighWater until it is down to LowWater, or until stopped()
    // says the producer is to end (asked at least once a second).
    void waitForRoom(const std::function<bool()> &stopped);
    // Ends a waitForRoom early, so that it asks stopped() again now.
    void wakeProducer() { FNeedMoreFiles.SetEvent(); }
    // No more names will come. Names pushed before stay to be taken.
    void close();
    // Counts one more folder searched; the new count.
    int countFolder() { return ++FTotalFolders; }
    // A place to search could not be reached at all (a library that refused the sign-in or did
    // not answer); its error row is filed already, so an empty run needs no row of its own.
    void setSourceFailed() { FSourceFailed = true; }

    // ---- Consumer side.
    // Waits for the next name (asking cancelled() at least once a second) and moves it into
    // name; false when the queue is closed and empty, or when cancelled() said so.
    bool take(QString &name, const std::function<bool()> &cancelled);

    // ---- Either side.
    qsizetype count() const;
    // The queued names, in the order they will be taken.
    QStringList names() const;
    bool isClosed() const { return FClosed.load(); }
    // Names ever pushed and folders counted; the producer writes them, anybody reads.
    int totalFiles() const { return FTotalFiles.load(); }
    int totalFolders() const { return FTotalFolders.load(); }
    bool sourceFailed() const { return FSourceFailed.load(); }
    // Drops the names not yet taken (the run has ended).
    void clear();

private:
    mutable QMutex FLock;
    TSortedFileList FList;
    // Read without the lock for the wait decisions only.
    std::atomic<qsizetype> FCount{0};
    std::atomic<bool> FClosed{false};
    std::atomic<int> FTotalFiles{0};
    std::atomic<int> FTotalFolders{0};
    std::atomic<bool> FSourceFailed{false};
    TSimpleEvent FFilesAvailable;
    TSimpleEvent FNeedMoreFiles;
};
