#pragma once
// The GUI bridge: calls that must run on the GUI thread are packed into requests, queued
// under a lock and run by the bridge's WndProc on the GUI thread. Our own queue, never a
// blocking queued connection, so that a waiting worker can be released when its request is
// cleared or the bridge goes, and learns whether its call ran.

#include "foundation/core/CommonUtilsMessages.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

class QObject;
class QThread;

enum class TSyncType : std::uint8_t { stMethod = 0, stNotifyEvent = 1, stEventString = 2, stProcString = 3 };

using TThreadMethod = std::function<void()>;
using TNotifyEvent = std::function<void(QObject *Sender)>;
using TEventString = std::function<void(QObject *Sender, const QString &AData)>;
using TProcString = std::function<void(const QString &AData)>;

// A method of an object: the code and the object it belongs to. ClearMessages compares the
// object part.
template<class F>
struct TMethodRef
{
    const QObject *Data = nullptr;
    F Code;
};

// TMethodRef for a member function: method(obj, &Class::member).
template<class T>
TMethodRef<TThreadMethod> method(T *object, void (T::*member)())
{
    return {object, [object, member] { (object->*member)(); }};
}
template<class T>
TMethodRef<TNotifyEvent> method(T *object, void (T::*member)(QObject *))
{
    return {object, [object, member](QObject *sender) { (object->*member)(sender); }};
}
template<class T>
TMethodRef<TEventString> method(T *object, void (T::*member)(QObject *, const QString &))
{
    return {object, [object, member](QObject *sender, const QString &data) { (object->*member)(sender, data); }};
}

// The method a request calls: its code in one of the three method shapes, and the object
// it belongs to (what ClearMessages compares).
struct TSyncMethod
{
    const QObject *Data = nullptr;
    std::variant<std::monostate, TThreadMethod, TNotifyEvent, TEventString> Code;

    TSyncMethod() = default;
    template<class F>
    TSyncMethod(const TMethodRef<F> &m) : Data(m.Data), Code(m.Code)
    {
    }
};

// One queued call.
class TSyncData
{
public:
    TSyncData(TSyncType ASyncType, const TSyncMethod &AMethod, QObject *ASender, const QString &AParamString);
    TSyncData(TSyncType ASyncType, const TProcString &AProc, const QString &AParamString);
    TSyncData(TSyncType ASyncType, const TSyncMethod &AMethod, const TProcString &AProc, QObject *ASender,
              const QString &AParamString);

    // Performs the call; raises for a kind it does not know.
    void Execute();

    TSyncType SyncType;
    TSyncMethod Method;
    TProcString Proc;
    QObject *Sender;
    QString ParamString;
};

class TThreadGUISyncHelper : public TWindowedObject
{
    Q_OBJECT
public:
    // The bridge's message; WParam is the request's number.
    static constexpr quint32 WM_SYNC_REQUEST = WM_USER + 0x101;

    // Must be made on the GUI thread: raises otherwise.
    TThreadGUISyncHelper();
    // Frees every queued request without running it and releases every waiting worker.
    ~TThreadGUISyncHelper() override;

    // With AWaitReturn: runs the call on the GUI thread and returns true when it ran, false
    // when it was cleared or the bridge went first. Called on the GUI thread, it runs at
    // once (an exception then reaches the caller). Without AWaitReturn: queues the call
    // and returns true at once.
    bool Synchronize(const TMethodRef<TThreadMethod> &AThreadMethod, bool AWaitReturn);
    bool Synchronize(const TMethodRef<TNotifyEvent> &AEvent, QObject *ASender, bool AWaitReturn);
    bool Synchronize(const TMethodRef<TEventString> &AEvent, QObject *ASender, const QString &AData,
                     bool AWaitReturn);
    bool Synchronize(const TProcString &AProc, const QString &AData, bool AWaitReturn);

    // Drops the queued method requests whose object is AForThread (string procedures carry
    // no object and stay); a worker waiting on one of them is released at once.
    void ClearMessages(const QObject *AForThread);

    // Number of requests queued and not yet taken up.
    int pendingCount() const;

    // The request queue itself, for callers that build TSyncData directly.
    bool Synchronize(std::unique_ptr<TSyncData> data, bool AWaitReturn);

    // Called by a worker before it queues a request and again before it goes on with the
    // answer, so that a paused worker stops there (the worker threads' pause gate).
    using TPauseGate = void (*)();
    void SetPauseGate(TPauseGate gate);

protected:
    void WndProc(TMessage &message) override;

private:
    struct Completion;
    struct Entry
    {
        quint64 id;
        std::unique_ptr<TSyncData> data;
        std::shared_ptr<Completion> waiter; // set for waiting requests from workers
    };

    void passPauseGate() const;

    std::atomic<TPauseGate> FPauseGate{nullptr};
    mutable QMutex cs;
    std::vector<Entry> FDataList; // owning; removing a request frees it
    quint64 FNextId = 1;
};

// True when called on the GUI thread (the thread of the application object).
bool IsGUIThread();
