#pragma once
// User messages of CommonUtils: information, warning and error dialogs, the plain message
// box, delayed (pushed) messages, the version caption and unattended ("svc") mode.
// All of it runs on the GUI thread; workers use the dialog functions of
// TGUISynchronizableThread, which bring the call here through the GUI bridge.
// Every dialog goes through DialogPresenter() (foundation/core/DialogPresenter.h), which also
// tells unattended mode (IsServiceMode).

#include "foundation/core/DialogPresenter.h"
#include "platform/rtl/Format.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>

// A message as the object's handler sees it: number, two parameters and a result.
struct TMessage
{
    quint32 Msg = 0;
    quintptr WParam = 0;
    qintptr LParam = 0;
    qintptr Result = 0;
};

constexpr quint32 WM_TIMER = 0x0113;
constexpr quint32 WM_USER = 0x0400;

// An object that receives messages in a virtual WndProc on the thread it lives on (the GUI
// thread for every instance of the program). Messages are posted from any thread as Qt
// events; timers arrive as WM_TIMER with the timer's id in WParam. No native window is
// involved.
class TWindowedObject : public QObject
{
    Q_OBJECT
public:
    TWindowedObject();
    ~TWindowedObject() override;

    // Queues a message for WndProc; callable from any thread, returns at once.
    void PostMessage(quint32 msg, quintptr wParam = 0, qintptr lParam = 0);

protected:
    // The default handler answers 0 and does nothing else.
    virtual void WndProc(TMessage &message);

    // Starts a repeating timer; returns its id (never 0), or 0 when it could not be set.
    int SetTimer(int intervalMs);
    void KillTimer(int timerId);

    bool event(QEvent *e) override;
    void timerEvent(QTimerEvent *e) override;

private:
    void dispatch(TMessage &message);
};

// A message queued by PushMessage.
struct TPushedMessage
{
    QString Msg;
    QDateTime ShowAfter; // not shown before this moment (local time)
};

// Shows the queued messages when due, one per timer tick, never two at once.
class TPushedMessageProcessor : public TWindowedObject
{
    Q_OBJECT
public:
    TPushedMessageProcessor();
    ~TPushedMessageProcessor() override;

    // Called by PushMessage (under the queue's lock) when the queue has just become
    // non-empty.
    void startTicking();

protected:
    void WndProc(TMessage &message) override;

private:
    void tick();

    bool FShowingMessage = false;
    int FTimerID = 0;
};

// "<executable file name> - v<file version> : <platform>", computed once.
QString GetVersionCaption();

void ShowInfoMessage(const QString &message);
int ShowInfoDialog(const QString &message, bool ADoAbort);
int ShowWarningMessage(const QString &message, bool ADoAbort);
int ShowWarningMessageFmt(const QString &format, const FormatArgs &args, bool ADoAbort);
int ShowErrorMessage(const QString &message, bool ADoAbort);

// Raise the silent abort (EAbort), with the message after the standard text.
[[noreturn]] void AbortWithMessage(const QString &message);
[[noreturn]] void AbortOperation();

// Queues a message to be shown once delayMs have passed (GUI thread).
void PushMessage(const QString &message, int delayMs);

// The plain message box with the caller's msgbox:: flags; returns the pressed button
// (msgbox::ID...), 0 in unattended mode.
int AppMessageBox(const QString &text, unsigned flags);
void ShowAppMessageBox(const QString &text);

// The application's display of an exception that reached the event loop: silent aborts are
// dropped, anything else is logged and shown as an error. The user interface may install
// its own display; null restores this one.
using TApplicationExceptionHandler = void (*)(const std::exception &e);
void HandleApplicationException(const std::exception &e);
TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler);
