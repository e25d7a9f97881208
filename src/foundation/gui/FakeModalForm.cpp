#include "foundation/gui/FakeModalForm.h"

#include "platform/rtl/Exceptions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QEvent>
#include <QEventLoop>
#include <QMdiSubWindow>

// --- TModalHelper ----------------------------------------------------------------------------

TModalHelper::TModalHelper(TfrmFakeModalForm *AForm)
    : QObject(AForm)
    , FForm(AForm)
{
}

TModalHelper::~TModalHelper()
{
    stop();
}

void TModalHelper::start()
{
    FStarted = true;
    FFinished = false;
    // A request to quit reaches the application object as a Quit event (session end,
    // QCoreApplication::quit); aboutToQuit covers an exit without one.
    qApp->installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TModalHelper::applicationQuitting, Qt::UniqueConnection);
    if (FForm->FModalResult != mrNone)
        schedule();
}

void TModalHelper::stop()
{
    if (FStarted && !FFinished)
        finish();
}

void TModalHelper::finish()
{
    FFinished = true;
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
        disconnect(app, nullptr, this, nullptr);
    }
    Q_EMIT finished();
}

void TModalHelper::schedule()
{
    if (!FStarted || FFinished || FScheduled)
        return;
    FScheduled = true;
    QMetaObject::invokeMethod(this, &TModalHelper::step, Qt::QueuedConnection);
}

void TModalHelper::step()
{
    FScheduled = false;
    if (!FStarted || FFinished || FForm->FModalResult == mrNone)
        return;
    // The dialog's own result: it may still refuse to close.
    if (!FForm->CloseQuery()) {
        FForm->FModalResult = mrNone;
        return;
    }
    finish();
}

void TModalHelper::applicationQuitting()
{
    if (!FStarted || FFinished)
        return;
    FQuitting = true;
    FForm->FModalResult = mrCancel;
    finish();
}

bool TModalHelper::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
        applicationQuitting();
    return false;
}

// --- TfrmFakeModalForm -----------------------------------------------------------------------

TfrmFakeModalForm::TfrmFakeModalForm(QWidget *AOwner)
    : QDialog(AOwner)
{
    setObjectName(QStringLiteral("frmFakeModalForm"));
    QFont f = font();
    f.setFamily(QStringLiteral("Tahoma"));
    setFont(f);
    resize(331, 202);
    FHelpThread = new TModalHelper(this);
}

TfrmFakeModalForm::~TfrmFakeModalForm()
{
    if (FHelpThread)
        FHelpThread->stop();
    // Destroyed in the middle of a cycle: the other windows must not stay disabled.
    if (FModal) {
        hide();
        restoring();
    }
}

int TfrmFakeModalForm::ShowModal()
{
    throw EInvalidOperation(QStringLiteral("Call StartModal instead."));
}

void TfrmFakeModalForm::SetModalResult(int AValue)
{
    FModalResult = AValue;
    if (FModal && AValue != mrNone && FHelpThread)
        FHelpThread->schedule();
}

void TfrmFakeModalForm::done(int r)
{
    if (!FModal) {
        QDialog::done(r);
        return;
    }
    SetModalResult(r == QDialog::Accepted ? int(mrOk) : r == QDialog::Rejected ? int(mrCancel) : r);
}

void TfrmFakeModalForm::closeEvent(QCloseEvent *e)
{
    if (!FModal) {
        QDialog::closeEvent(e);
        return;
    }
    SetModalResult(mrCancel);
    if (FHelpThread && FHelpThread->ApplicationQuitting())
        e->accept();
    else
        e->ignore();
}

void TfrmFakeModalForm::StartModal(int AModalResultWhenDone)
{
    FModalResultWhenDone = AModalResultWhenDone;
    QDrag::cancel();
    if (isVisible() || !isEnabled() || FModal || qobject_cast<QMdiSubWindow *>(parentWidget()))
        throw EInvalidOperation(QStringLiteral("Cannot make a visible window modal"));

    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();

    ActiveWindow = QApplication::activeWindow();
    FModal = true;
    LSaveFocusState = QApplication::focusWidget();
    // The default cursor while the dialog is up, also over a busy cursor of the caller.
    SaveCursor = QApplication::overrideCursor() != nullptr;
    if (SaveCursor)
        QApplication::setOverrideCursor(Qt::ArrowCursor);

    WindowList.clear();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isWindow() || !w->isVisible() || !w->isEnabled())
            continue;
        w->setEnabled(false);
        WindowList.append(w);
    }
    // Disabling a window disables the windows it owns, this dialog among them; a window may
    // be enabled while its owner is not.
    setEnabled(true);

    try {
        show();
        raise();
        activateWindow();
        FModalResult = mrNone;
        QCoreApplication::processEvents();
        if (!FHelpThread || FHelpThread->Finished()) {
            delete FHelpThread;
            FHelpThread = new TModalHelper(this);
        }
        FHelpThread->start();
    } catch (...) {
        hide();
        restoring();
        throw;
    }
}

int TfrmFakeModalForm::FinishModal()
{
    if (FModalResult == mrNone)
        SetModalResult(FModalResultWhenDone);
    if (!FModal)
        return FModalResult; // no cycle to end

    // The helper's last step runs from the event loop; keep it running until then. A loop
    // that cannot run because the application is leaving ends the cycle with Cancel.
    if (FHelpThread && FHelpThread->Started() && !FHelpThread->Finished()) {
        QEventLoop loop;
        connect(FHelpThread, &TModalHelper::finished, &loop, &QEventLoop::quit);
        while (!FHelpThread->Finished()) {
            if (loop.exec() < 0)
                FHelpThread->applicationQuitting();
        }
    }

    const int result = FModalResult;
    if (QApplication::activeWindow() != this)
        ActiveWindow = nullptr;
    try {
        hide();
    } catch (...) {
        restoring();
        throw;
    }
    restoring();
    return result;
}

void TfrmFakeModalForm::restoring()
{
    if (SaveCursor) {
        QApplication::restoreOverrideCursor();
        SaveCursor = false;
    }
    for (const QPointer<QWidget> &w : std::as_const(WindowList))
        if (w)
            w->setEnabled(true);
    WindowList.clear();

    QWidget *target = ActiveWindow;
    if (!target || !target->isVisible()) {
        // The window that was active has gone: another window of the program, one that does
        // not stay on top if there is one.
        target = nullptr;
        QWidget *topmost = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w == this || !w->isWindow() || !w->isVisible() || !w->isEnabled())
                continue;
            if (w->windowFlags() & Qt::WindowStaysOnTopHint) {
                if (!topmost)
                    topmost = w;
                continue;
            }
            target = w;
            break;
        }
        if (!target)
            target = topmost;
    }
    if (target)
        target->activateWindow();
    if (LSaveFocusState)
        LSaveFocusState->setFocus();
    FModal = false;
}
