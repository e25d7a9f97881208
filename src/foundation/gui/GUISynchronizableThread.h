#pragma once
// Base of every worker thread of a run. It runs methods and dialogs on the GUI thread
// through the GUI bridge, drops its own queued requests as soon as it is told to stop or is
// destroyed, and can be paused cooperatively: Suspend() only raises a flag, and the worker
// stops at the next pause gate it passes (every bridge call and every automation call).
//
// Lifetime: a thread object lives on the GUI thread. With FreeOnTerminate it is deleted
// there after it has finished (never by the worker itself).

#include "foundation/gui/ThreadGUISyncHelper.h"
#include "platform/rtl/Format.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class TGUISynchronizableThread : public QThread
{
    Q_OBJECT
public:
    explicit TGUISynchronizableThread(QObject *parent = nullptr);
    // Drops this thread's queued requests; a thread still running is told to stop, let go
    // if paused, and waited for (on the GUI thread while running the bridge's requests).
    ~TGUISynchronizableThread() override;

    // The process-wide GUI bridge. Made at the first call, which must come from the GUI
    // thread (the program's start-up does that before any worker exists).
    static TThreadGUISyncHelper *Helper();
    // Frees the process-wide bridge (program end); waiting workers are released.
    static void FreeHelper();

    // Runs a method on the GUI thread and waits for it; its object is this thread unless
    // given. Returns false when the request was dropped before it ran.
    bool Synchronize(const TThreadMethod &AMethod);
    bool Synchronize(const TMethodRef<TThreadMethod> &AMethod);

    // The warning, error and information dialogs from any thread; the result is the
    // dialog's (0 in unattended mode, Cancel when the request never ran). With ADoAbort the
    // caller gets a silent abort (EAbort) after the dialog was closed.
    static int dlgWarningFromThread(const QString &AMessage, bool ADoAbort);
    static int dlgWarningFromThread(const QString &AFormat, const FormatArgs &AParams, bool ADoAbort);
    static int dlgErrorFromThread(const QString &AMessage, bool ADoAbort);
    static int dlgErrorFromThread(const QString &AFormat, const FormatArgs &AParams, bool ADoAbort);
    static int dlgInfoFromThread(const QString &AMessage, bool ADoAbort);
    static int dlgInfoFromThread(const QString &AFormat, const FormatArgs &AParams, bool ADoAbort);

    // Asks the thread to stop: sets Terminated() and calls TerminatedSet().
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }

    // The cooperative pause. Suspend never waits for the worker; the worker stops at its
    // next gate until Resume.
    void Suspend();
    void Resume();
    bool Suspended() const;
    // True while the worker stands at a gate because it is suspended.
    bool HeldAtGate() const;

    // The gate: called on any thread, stops only a suspended TGUISynchronizableThread
    // calling it for itself. run() installs it as the automation layer's per-thread call
    // hook, before and after every remote call.
    static void PassPauseGate();

    // Delete the object on the GUI thread once the thread has finished.
    void setFreeOnTerminate(bool on);
    bool FreeOnTerminate() const { return FFreeOnTerminate; }

    // Keeps the GUI thread's events flowing until the thread has finished or timeoutMs have
    // passed; true when it finished. Safe when the thread object is deleted meanwhile.
    static bool WaitForWithEvents(QThread *thread, int timeoutMs);

protected:
    // The thread body of a derived class.
    virtual void Execute() = 0;
    // Called by Terminate after the flag is set; drops this thread's queued requests.
    virtual void TerminatedSet();

private:
    void run() final;
    static int dialogFromThread(TMsgDlgType type, const QString &message, bool doAbort);

    std::atomic<bool> FTerminated{false};
    bool FFreeOnTerminate = false;

    mutable QMutex FPauseLock;
    QWaitCondition FResumed;
    bool FSuspended = false;
    bool FHeldAtGate = false;
};
