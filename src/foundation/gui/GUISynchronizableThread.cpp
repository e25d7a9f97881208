#include "foundation/gui/GUISynchronizableThread.h"

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/DialogPresenter_p.h"
#include "platform/ole/Apartment.h"
#include "platform/rtl/Exceptions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QPointer>

#include <memory>

namespace {

std::atomic<TThreadGUISyncHelper *> g_helper{nullptr};

// The worker object of the calling thread, for the pause gate.
thread_local TGUISynchronizableThread *t_current = nullptr;

// The bridge exists from the application object's construction to its end, on the GUI
// thread, before any worker can ask for it.
void createHelperAtStartUp()
{
    TGUISynchronizableThread::Helper();
    qAddPostRoutine(TGUISynchronizableThread::FreeHelper);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(createHelperAtStartUp)

TThreadGUISyncHelper *TGUISynchronizableThread::Helper()
{
    TThreadGUISyncHelper *h = g_helper.load();
    if (!h) {
        h = new TThreadGUISyncHelper; // raises off the GUI thread
        h->SetPauseGate(&TGUISynchronizableThread::PassPauseGate);
        g_helper.store(h);
    }
    return h;
}

void TGUISynchronizableThread::FreeHelper()
{
    delete g_helper.exchange(nullptr);
}

TGUISynchronizableThread::TGUISynchronizableThread(QObject *parent)
    : QThread(parent)
{
}

TGUISynchronizableThread::~TGUISynchronizableThread()
{
    if (TThreadGUISyncHelper *h = g_helper.load())
        h->ClearMessages(this);
    if (isRunning() && QThread::currentThread() != this) {
        Terminate();
        Resume();
        if (IsGUIThread()) {
            // The worker may be waiting for a GUI step (a dialog, say) on its way out: keep
            // the bridge's requests running, and nothing else, until it has ended.
            while (!wait(QDeadlineTimer(10)))
                if (TThreadGUISyncHelper *h = g_helper.load())
                    QCoreApplication::sendPostedEvents(h);
        } else {
            wait();
        }
    }
}

void TGUISynchronizableThread::run()
{
    t_current = this;
    // Every automation call of this thread passes the gate before it is sent and after its
    // answer came back, so a paused worker never talks to the server.
    ole::setCallHook(&TGUISynchronizableThread::PassPauseGate, &TGUISynchronizableThread::PassPauseGate);
    try {
        Execute();
    } catch (const std::exception &e) {
        // A worker's own errors are its business; what escapes is only recorded.
        messages_p::writeLog(messages_p::Level::Error,
                             rtl::exceptionClassName(e) + QLatin1String(": ") + rtl::exceptionMessage(e));
    }
    ole::setCallHook({}, {});
    t_current = nullptr;
}

bool TGUISynchronizableThread::Synchronize(const TThreadMethod &AMethod)
{
    return Synchronize(TMethodRef<TThreadMethod>{this, AMethod});
}

bool TGUISynchronizableThread::Synchronize(const TMethodRef<TThreadMethod> &AMethod)
{
    return Helper()->Synchronize(AMethod, true);
}

void TGUISynchronizableThread::Terminate()
{
    FTerminated.store(true);
    TerminatedSet();
}

void TGUISynchronizableThread::TerminatedSet()
{
    Helper()->ClearMessages(this);
}

// ---------------------------------------------------------------------------------------
// Dialogs

int TGUISynchronizableThread::dialogFromThread(TMsgDlgType type, const QString &message, bool doAbort)
{
    static const auto show = [](TMsgDlgType t, const QString &m, bool abort) {
        switch (t) {
        case mtWarning: return ShowWarningMessage(m, abort);
        case mtError: return ShowErrorMessage(m, abort);
        default: return ShowInfoDialog(m, abort);
        }
    };
    if (IsGUIThread())
        return show(type, message, doAbort);

    // The answer travels in storage shared by the request and this call.
    auto answer = std::make_shared<int>(mrCancel);
    const bool ran = Helper()->Synchronize(
        TProcString([answer, type](const QString &m) { *answer = show(type, m, false); }), message, true);
    if (doAbort)
        AbortWithMessage(message);
    return ran ? *answer : int(mrCancel);
}

int TGUISynchronizableThread::dlgWarningFromThread(const QString &AMessage, bool ADoAbort)
{
    return dialogFromThread(mtWarning, AMessage, ADoAbort);
}

int TGUISynchronizableThread::dlgWarningFromThread(const QString &AFormat, const FormatArgs &AParams, bool ADoAbort)
{
    return dialogFromThread(mtWarning, Format(AFormat, AParams), ADoAbort);
}

int TGUISynchronizableThread::dlgErrorFromThread(const QString &AMessage, bool ADoAbort)
{
    return dialogFromThread(mtError, AMessage, ADoAbort);
}

int TGUISynchronizableThread::dlgErrorFromThread(const QString &AFormat, const FormatArgs &AParams, bool ADoAbort)
{
    return dialogFromThread(mtError, Format(AFormat, AParams), ADoAbort);
}

int TGUISynchronizableThread::dlgInfoFromThread(const QString &AMessage, bool ADoAbort)
{
    return dialogFromThread(mtInformation, AMessage, ADoAbort);
}

int TGUISynchronizableThread::dlgInfoFromThread(const QString &AFormat, const FormatArgs &AParams, bool ADoAbort)
{
    return dialogFromThread(mtInformation, Format(AFormat, AParams), ADoAbort);
}

// ---------------------------------------------------------------------------------------
// Pause gate

void TGUISynchronizableThread::Suspend()
{
    QMutexLocker locker(&FPauseLock);
    FSuspended = true;
}

void TGUISynchronizableThread::Resume()
{
    QMutexLocker locker(&FPauseLock);
    FSuspended = false;
    FResumed.wakeAll();
}

bool TGUISynchronizableThread::Suspended() const
{
    QMutexLocker locker(&FPauseLock);
    return FSuspended;
}

bool TGUISynchronizableThread::HeldAtGate() const
{
    QMutexLocker locker(&FPauseLock);
    return FHeldAtGate;
}

void TGUISynchronizableThread::PassPauseGate()
{
    TGUISynchronizableThread *self = t_current;
    if (!self)
        return;
    QMutexLocker locker(&self->FPauseLock);
    if (!self->FSuspended)
        return;
    self->FHeldAtGate = true;
    while (self->FSuspended)
        self->FResumed.wait(&self->FPauseLock);
    self->FHeldAtGate = false;
}

// ---------------------------------------------------------------------------------------
// Lifetime

void TGUISynchronizableThread::setFreeOnTerminate(bool on)
{
    if (on == FFreeOnTerminate)
        return;
    FFreeOnTerminate = on;
    // The object lives on the GUI thread, so the queued deleteLater runs there.
    if (on)
        connect(this, &QThread::finished, this, &QObject::deleteLater);
    else
        disconnect(this, &QThread::finished, this, &QObject::deleteLater);
}

bool TGUISynchronizableThread::WaitForWithEvents(QThread *thread, int timeoutMs)
{
    QPointer<QThread> watched(thread);
    QDeadlineTimer deadline(timeoutMs);
    while (watched && watched->isRunning()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (watched)
            watched->wait(QDeadlineTimer(qMin<qint64>(10, deadline.remainingTime())));
    }
    return true;
}
