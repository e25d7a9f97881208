/*
 * Worker threads pack a call into a TSyncData, and Synchronize files it under cs in FDataList with
 * a rising id. It then posts WM_SYNC_REQUEST carrying only that id. On the GUI thread, WndProc
 * finds the id, removes the entry and runs it. A waiting worker blocks on a shared Completion.
 * That Completion is finished with true when the call ran, even if the call threw. It is finished
 * with false when ClearMessages or the destructor drops the request.
 */
#include "foundation/gui/ThreadGUISyncHelper.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>

bool IsGUIThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    // False before the application object exists, so building the bridge raises then.
    return app && QThread::currentThread() == app->thread();
}

// ---------------------------------------------------------------------------------------
// TSyncData

TSyncData::TSyncData(TSyncType ASyncType, const TSyncMethod &AMethod, QObject *ASender, const QString &AParamString)
    : TSyncData(ASyncType, AMethod, TProcString(), ASender, AParamString)
{
}

// Procedure requests get an empty method and a null sender; the procedure is the only thing they
// call.
TSyncData::TSyncData(TSyncType ASyncType, const TProcString &AProc, const QString &AParamString)
    : TSyncData(ASyncType, TSyncMethod(), AProc, nullptr, AParamString)
{
}

TSyncData::TSyncData(TSyncType ASyncType, const TSyncMethod &AMethod, const TProcString &AProc, QObject *ASender,
                     const QString &AParamString)
    : SyncType(ASyncType)
    , Method(AMethod)
    , Proc(AProc)
    , Sender(ASender)
    , ParamString(AParamString)
{
}

static QString syncTypeName(TSyncType t)
{
    switch (t) {
    case TSyncType::stMethod: return QStringLiteral("stMethod");
    case TSyncType::stNotifyEvent: return QStringLiteral("stNotifyEvent");
    case TSyncType::stEventString: return QStringLiteral("stEventString");
    case TSyncType::stProcString: return QStringLiteral("stProcString");
    }
    // Fallback for a value outside the four enumerators, shown as its number.
    return QString::number(static_cast<int>(t));
}

void TSyncData::Execute()
{
    // Each kind calls only the callable of its own shape, so an empty or mismatched Method.Code (a
    // stMethod request holding a TNotifyEvent, say) falls through to the exception instead of
    // calling anything.
    switch (SyncType) {
    case TSyncType::stMethod:
        if (auto *m = std::get_if<TThreadMethod>(&Method.Code); m && *m)
            return (*m)();
        break;
    case TSyncType::stNotifyEvent:
        if (auto *m = std::get_if<TNotifyEvent>(&Method.Code); m && *m)
            return (*m)(Sender);
        break;
    case TSyncType::stEventString:
        if (auto *m = std::get_if<TEventString>(&Method.Code); m && *m)
            return (*m)(Sender, ParamString);
        break;
    case TSyncType::stProcString:
        if (Proc)
            return Proc(ParamString);
        break;
    }
    throw Exception(Format(QStringLiteral("PROGRAMMING ERROR: sync type %s not implemented."), {syncTypeName(SyncType)}));
}

// ---------------------------------------------------------------------------------------
// TThreadGUISyncHelper

// What a waiting worker blocks on. Shared with the worker, so it outlives the request and
// the bridge alike.
struct TThreadGUISyncHelper::Completion
{
    QMutex mutex;
    QWaitCondition doneChanged;
    bool done = false;
    bool ran = false;

    void finish(bool hasRun)
    {
        // Setting done under the mutex means a waiter cannot miss the wake-up between its check of
        // done and its wait.
        QMutexLocker locker(&mutex);
        done = true;
        ran = hasRun;
        doneChanged.wakeAll();
    }
    bool wait()
    {
        QMutexLocker locker(&mutex);
        // The loop absorbs spurious wake-ups and returns at once if the request was already
        // finished.
        while (!done)
            doneChanged.wait(&mutex);
        return ran;
    }
};

TThreadGUISyncHelper::TThreadGUISyncHelper()
{
    if (!IsGUIThread())
        throw Exception(QStringLiteral("PROGRAMMING ERROR: this call only makes sense when created from main thread."));
}

TThreadGUISyncHelper::~TThreadGUISyncHelper()
{
    std::vector<Entry> left;
    {
        QMutexLocker locker(&cs);
        // The queue is swapped out under the lock and the waiters are released outside it; every
        // released worker sees false.
        left.swap(FDataList);
    }
    for (Entry &e : left)
        if (e.waiter)
            e.waiter->finish(false);
}

void TThreadGUISyncHelper::SetPauseGate(TPauseGate gate)
{
    // The atomic lets workers read the gate without taking cs.
    FPauseGate.store(gate);
}

void TThreadGUISyncHelper::passPauseGate() const
{
    if (const TPauseGate gate = FPauseGate.load())
        gate();
}

bool TThreadGUISyncHelper::Synchronize(std::unique_ptr<TSyncData> data, bool AWaitReturn)
{
    // On the GUI thread a waiting call runs directly, because queuing it and waiting would
    // deadlock: only this thread runs WndProc.
    if (AWaitReturn && IsGUIThread()) {
        data->Execute();
        return true;
    }
    // A paused worker stops here before it asks anything of the GUI thread, and again
    // before it goes on with the answer.
    passPauseGate();
    std::shared_ptr<Completion> waiter;
    if (AWaitReturn && !IsGUIThread())
        waiter = std::make_shared<Completion>();
    quint64 id;
    {
        QMutexLocker locker(&cs);
        // Ids count up from 1 and are not handed out twice, so a posted message for a cleared
        // request matches no later one.
        id = FNextId++;
        FDataList.push_back({id, std::move(data), waiter});
    }
    // The entry is queued before the message is posted, so WndProc finds it unless it was cleared
    // in between.
    PostMessage(WM_SYNC_REQUEST, static_cast<quintptr>(id));
    if (!waiter)
        return true;
    // Blocks with no timeout until WndProc, ClearMessages or the destructor finishes the
    // Completion.
    const bool ran = waiter->wait();
    passPauseGate();
    return ran;
}

bool TThreadGUISyncHelper::Synchronize(const TMethodRef<TThreadMethod> &AThreadMethod, bool AWaitReturn)
{
    // The TMethodRef converts to a TSyncMethod, which keeps its object so ClearMessages can match
    // it later.
    return Synchronize(std::make_unique<TSyncData>(TSyncType::stMethod, AThreadMethod, nullptr, QString()), AWaitReturn);
}

bool TThreadGUISyncHelper::Synchronize(const TMethodRef<TNotifyEvent> &AEvent, QObject *ASender, bool AWaitReturn)
{
    return Synchronize(std::make_unique<TSyncData>(TSyncType::stNotifyEvent, AEvent, ASender, QString()), AWaitReturn);
}

bool TThreadGUISyncHelper::Synchronize(const TMethodRef<TEventString> &AEvent, QObject *ASender,
                                       const QString &AData, bool AWaitReturn)
{
    return Synchronize(std::make_unique<TSyncData>(TSyncType::stEventString, AEvent, ASender, AData), AWaitReturn);
}

bool TThreadGUISyncHelper::Synchronize(const TProcString &AProc, const QString &AData, bool AWaitReturn)
{
    return Synchronize(std::make_unique<TSyncData>(TSyncType::stProcString, AProc, AData), AWaitReturn);
}

void TThreadGUISyncHelper::ClearMessages(const QObject *AForThread)
{
    QMutexLocker locker(&cs);
    for (auto it = FDataList.begin(); it != FDataList.end();) {
        Entry &e = *it;
        switch (e.data->SyncType) {
        case TSyncType::stMethod:
        case TSyncType::stNotifyEvent:
        case TSyncType::stEventString:
            // Matching uses the method's object (Method.Data), not the sender.
            if (e.data->Method.Data == AForThread) {
                if (e.waiter)
                    e.waiter->finish(false);
                // Erasing frees the request; its waiter has already been told false.
                it = FDataList.erase(it);
                continue;
            }
            break;
        case TSyncType::stProcString:
            break;
        default:
            throw Exception(QStringLiteral("Not implemented: "));
        }
        ++it;
    }
}

int TThreadGUISyncHelper::pendingCount() const
{
    QMutexLocker locker(&cs);
    return int(FDataList.size());
}

void TThreadGUISyncHelper::WndProc(TMessage &message)
{
    if (message.Msg != WM_SYNC_REQUEST)
        return TWindowedObject::WndProc(message);
    Entry taken;
    {
        QMutexLocker locker(&cs);
        const quint64 id = message.WParam;
        auto it = std::find_if(FDataList.begin(), FDataList.end(), [id](const Entry &e) { return e.id == id; });
        if (it == FDataList.end())
            return; // cleared meanwhile: it must not run
        taken = std::move(*it);
        FDataList.erase(it);
    }
    // Run outside the lock: the call may itself queue or clear requests.
    try {
        // A thrown call still counts as run and its waiter gets true. A std::exception goes to
        // HandleApplicationException here on the GUI thread and never reaches the worker. Anything
        // else is rethrown out of WndProc once the waiter is released.
        taken.data->Execute();
    } catch (const std::exception &e) {
        if (taken.waiter)
            taken.waiter->finish(true);
        HandleApplicationException(e);
        return;
    } catch (...) {
        if (taken.waiter)
            taken.waiter->finish(true);
        throw;
    }
    if (taken.waiter)
        taken.waiter->finish(true);
}
