/*
 * Routes posted messages and timer ticks of TWindowedObject through one dispatch that hands any
 * escaping exception to the application's exception display. It also shows information, warning
 * and error dialogs and plain message boxes through DialogPresenter, and raises the silent abort.
 * An interactive dialog takes its caption from the application title, which carries the version
 * caption only while the dialog is open; unattended mode leaves the title alone. Delayed messages
 * go into one mutex-guarded queue shared by PushMessage and a single TPushedMessageProcessor. That
 * processor is created at the first push and freed when the application object goes, and its
 * one-second timer shows at most one due message per tick and stops once the queue is empty.
 */
#include "foundation/core/CommonUtilsMessages.h"

#include "foundation/core/CommonUtils.h"
#include "foundation/core/DialogPresenter_p.h"
#include "foundation/core/Logging_C.h"
#include "foundation/core/logging.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <QTimerEvent>

// ---------------------------------------------------------------------------------------
// TWindowedObject

namespace {

// The id comes from Qt's registry of custom event types, so it cannot collide with Qt's own types
// or with other registered ones.
const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Carries a copy of the message inside a posted Qt event; event() unwraps it on the receiver's
// thread.
class TMessageEvent : public QEvent
{
public:
    explicit TMessageEvent(const TMessage &m) : QEvent(kMessageEvent), message(m) {}
    TMessage message;
};

} // namespace

TWindowedObject::TWindowedObject() = default;
TWindowedObject::~TWindowedObject() = default;

// Qt takes ownership of the posted event and deletes it after delivery, so this new has no
// matching delete.
void TWindowedObject::PostMessage(quint32 msg, quintptr wParam, qintptr lParam)
{
    TMessage m;
    m.Msg = msg;
    m.WParam = wParam;
    m.LParam = lParam;
    QCoreApplication::postEvent(this, new TMessageEvent(m));
}

void TWindowedObject::WndProc(TMessage &message)
{
    message.Result = 0;
}

int TWindowedObject::SetTimer(int intervalMs)
{
    return startTimer(intervalMs);
}

void TWindowedObject::KillTimer(int timerId)
{
    killTimer(timerId);
}

// Posted messages are consumed here, and returning true ends their processing; every other event,
// timer events included, goes to QObject, which calls timerEvent.
bool TWindowedObject::event(QEvent *e)
{
    if (e->type() == kMessageEvent) {
        dispatch(static_cast<TMessageEvent *>(e)->message);
        return true;
    }
    return QObject::event(e);
}

// Every Qt timer of this object becomes a WM_TIMER message, so a subclass tells its timers apart
// only by the id in WParam.
void TWindowedObject::timerEvent(QTimerEvent *e)
{
    TMessage m;
    m.Msg = WM_TIMER;
    m.WParam = static_cast<quintptr>(e->timerId());
    dispatch(m);
}

// Nothing may leave a handler into the event loop: the application's display takes it.
void TWindowedObject::dispatch(TMessage &message)
{
    try {
        WndProc(message);
    } catch (const std::exception &e) {
        HandleApplicationException(e);
    } catch (...) {
        // A non-standard exception carries no message to show, so it is only logged.
        messages_p::writeLog(messages_p::Level::Error, QStringLiteral("Unknown exception in a message handler"));
    }
}

using messages_p::Level;
using messages_p::writeLog;

// ---------------------------------------------------------------------------------------
// Version caption and dialogs

namespace {

QString applicationTitle()
{
    return ApplicationTitle();
}

// The application title carries the version caption while a dialog is on screen, and the
// standard dialog takes its caption from the title.
int presentWithVersionTitle(TDialogPresenter &presenter, TDialogRequest request)
{
    // Example: with the title "Editor", the caption becomes "Editor" plus a space and the version
    // caption, and the title returns to "Editor" afterwards.
    const QString remembered = applicationTitle();
    SetApplicationTitle(remembered + QLatin1Char(' ') + GetVersionCaption());
    request.caption = applicationTitle();
    // Restoring in a destructor puts the title back even when present() throws.
    struct Restore
    {
        QString title;
        ~Restore() { SetApplicationTitle(title); }
    } restore{remembered};
    return presenter.present(request);
}

// Every message dialog offers only OK. With doAbort set, the dialog is shown first and EAbort is
// thrown afterwards, so the result is returned only when doAbort is false.
int showDialog(TMsgDlgType type, const QString &message, bool doAbort)
{
    TDialogRequest request;
    request.kind = TDialogRequest::MessageDialog;
    request.type = type;
    request.buttons = mbOK;
    request.text = message;
    TDialogPresenter &presenter = DialogPresenter();
    // In unattended mode the title is not changed and no caption is set on the request here.
    const int result = presenter.isUnattended() ? presenter.present(request) : presentWithVersionTitle(presenter, request);
    if (doAbort)
        AbortWithMessage(message);
    return result;
}

// Unlike the dialogs, the message box gets the version caption directly in its request and never
// changes the application title.
int presentMessageBox(const QString &text, unsigned flags)
{
    TDialogRequest request;
    request.kind = TDialogRequest::MessageBox;
    request.text = text;
    request.flags = flags;
    request.caption = applicationTitle() + QLatin1Char(' ') + GetVersionCaption();
    return DialogPresenter().present(request);
}

} // namespace

QString GetVersionCaption()
{
    // Built once on the first call, which is thread-safe under C++11 rules, and reused unchanged
    // afterwards.
    static const QString caption = Format(QStringLiteral("%s - v%s : %s"),
                                          {QFileInfo(GetLongModuleFileName()).fileName(),
                                           GetFileVersionText(GetLongModuleFileName(), true), GetPlatformText()});
    return caption;
}

void ShowInfoMessage(const QString &message)
{
    presentMessageBox(message, msgbox::MB_OK);
}

int ShowInfoDialog(const QString &message, bool ADoAbort)
{
    return showDialog(mtInformation, message, ADoAbort);
}

int ShowWarningMessage(const QString &message, bool ADoAbort)
{
    return showDialog(mtWarning, message, ADoAbort);
}

int ShowWarningMessageFmt(const QString &format, const FormatArgs &args, bool ADoAbort)
{
    return ShowWarningMessage(Format(format, args), ADoAbort);
}

int ShowErrorMessage(const QString &message, bool ADoAbort)
{
    return showDialog(mtError, message, ADoAbort);
}

static const char kOperationAborted[] = "Operation aborted";

void AbortWithMessage(const QString &message)
{
    // Example: the message "disk full" gives the EAbort text "Operation aborted disk full".
    throw EAbort(QLatin1String(kOperationAborted) + QLatin1Char(' ') + message);
}

void AbortOperation()
{
    throw EAbort(QLatin1String(kOperationAborted));
}

int AppMessageBox(const QString &text, unsigned flags)
{
    return presentMessageBox(text, flags);
}

void ShowAppMessageBox(const QString &text)
{
    AppMessageBox(text, msgbox::MB_OK);
}

// ---------------------------------------------------------------------------------------
// The application's exception display

namespace {

void defaultExceptionDisplay(const std::exception &e)
{
    // dynamic_cast also matches classes derived from EAbort, so every silent abort is dropped
    // without a log line or a dialog.
    if (dynamic_cast<const EAbort *>(&e))
        return;
    const QString message = rtl::exceptionMessage(e);
    writeLog(Level::Error, rtl::exceptionClassName(e) + QLatin1String(": ") + message);
    ShowErrorMessage(message, false);
}

// Null selects the default display; HandleApplicationException reads this at each call.
TApplicationExceptionHandler g_exceptionHandler = nullptr;

} // namespace

void HandleApplicationException(const std::exception &e)
{
    // A display that throws a standard exception gets only a log line, so that case does not reach
    // the event loop.
    try {
        (g_exceptionHandler ? g_exceptionHandler : defaultExceptionDisplay)(e);
    } catch (const std::exception &inner) {
        writeLog(Level::Error, rtl::exceptionMessage(inner));
    }
}

// Returns the handler it replaces, so a caller can put it back; passing null restores the default
// display.
TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler)
{
    TApplicationExceptionHandler previous = g_exceptionHandler;
    g_exceptionHandler = handler;
    return previous;
}

// ---------------------------------------------------------------------------------------
// Delayed messages

namespace {

// Every read and write of messages and processor in this file happens under lock; processor is
// null until the first push and again after freeProcessor.
struct PushedQueue
{
    QMutex lock;
    QList<TPushedMessage> messages;
    TPushedMessageProcessor *processor = nullptr;
};

PushedQueue &pushedQueue()
{
    // Built on first use, so it exists before any push regardless of the order of static
    // initialisation.
    static PushedQueue q;
    return q;
}

// Runs as a Qt post routine when the application object is destroyed; pending messages are
// discarded along with the processor.
void freeProcessor()
{
    PushedQueue &q = pushedQueue();
    QMutexLocker locker(&q.lock);
    delete q.processor;
    q.processor = nullptr;
    q.messages.clear();
}

// Made on the GUI thread at the first push (the timer belongs to that thread), freed when
// the application object goes.
TPushedMessageProcessor *processor(PushedQueue &q)
{
    // The post routine is registered at the moment of creation, so each created processor has a
    // deletion scheduled.
    if (!q.processor) {
        q.processor = new TPushedMessageProcessor;
        qAddPostRoutine(freeProcessor);
    }
    return q.processor;
}

} // namespace

TPushedMessageProcessor::TPushedMessageProcessor() = default;

TPushedMessageProcessor::~TPushedMessageProcessor()
{
    // An id of 0 means no timer runs, since startTimer returns 0 only when it could not set one.
    if (FTimerID != 0)
        KillTimer(FTimerID);
}

void TPushedMessageProcessor::startTicking()
{
    // Pushes while the timer is already running keep it, so its one-second rhythm is not reset.
    if (FTimerID != 0)
        return;
    // A message appears at the first tick after its moment. Example: pushed with delayMs 2500 onto
    // an idle queue, it falls due at 2.5 s and is shown at the tick near 3 s.
    FTimerID = SetTimer(1000);
    if (FTimerID == 0)
        writeLog(Level::Error, QStringLiteral("Cannot create timer: "));
}

void TPushedMessageProcessor::WndProc(TMessage &message)
{
    // Anything else goes to the default handler, including a queued tick that carries an id other
    // than the current one.
    if (message.Msg == WM_TIMER && static_cast<int>(message.WParam) == FTimerID && FTimerID != 0)
        tick();
    else
        TWindowedObject::WndProc(message);
}

void TPushedMessageProcessor::tick()
{
    // A tick that arrives while a message is still being shown returns at once, so two messages
    // are never shown together.
    if (FShowingMessage)
        return;
    try {
        QString text;
        {
            PushedQueue &q = pushedQueue();
            QMutexLocker locker(&q.lock);
            // The queue is scanned in push order and the first entry whose moment has passed is
            // taken, so an earlier message with a longer delay does not hold back a later one that
            // is already due.
            const QDateTime now = QDateTime::currentDateTime();
            for (qsizetype i = 0; i < q.messages.size(); ++i) {
                if (q.messages.at(i).ShowAfter < now) {
                    // The count is taken before removal. Example: with three queued and the first
                    // due, the header reads "Showing delayed message 1 of 3:".
                    text = Format(QStringLiteral("Showing delayed message %d of %d:\r\n"),
                                  {int(i + 1), int(q.messages.size())})
                           + q.messages.at(i).Msg;
                    q.messages.removeAt(i);
                    break;
                }
            }
            // The timer stops as soon as the queue is empty, even though the message just taken
            // has yet to be shown. The next push restarts it because the size goes back to 1.
            if (q.messages.isEmpty()) {
                KillTimer(FTimerID);
                FTimerID = 0;
            }
        }
        // The dialog is shown after the lock is released, so pushes are not blocked while it is
        // open; a null text means nothing was due.
        if (!text.isNull()) {
            FShowingMessage = true;
            // The guard clears the flag when the scope ends, also when ShowInfoMessage throws.
            struct Clear
            {
                bool &flag;
                ~Clear() { flag = false; }
            } clear{FShowingMessage};
            ShowInfoMessage(text);
        }
    } catch (const std::exception &e) {
        writeLog(Level::Error, QStringLiteral("Error processing pushed messages: ") + rtl::exceptionMessage(e));
    }
}

void PushMessage(const QString &message, int delayMs)
{
    PushedQueue &q = pushedQueue();
    QMutexLocker locker(&q.lock);
    q.messages.append({message, QDateTime::currentDateTime().addMSecs(delayMs)});
    // Only the push that makes the queue non-empty starts the timer; later pushes rely on the
    // timer that is already running.
    if (q.messages.size() == 1)
        processor(q)->startTicking();
}
