#pragma once
// A dialog that blocks the program's other windows like a modal one while its caller goes on
// working on the GUI thread: StartModal disables the other windows, shows the dialog and
// returns at once; FinishModal enables them again and gives the dialog's result.
//
//     TfrmFakeModalProgressDialog dlg(mainWindow);
//     dlg.StartModal(mrOk);
//     while (work) { ...; dlg.ProgressWork(text); QCoreApplication::processEvents(); }
//     if (dlg.FinishModal() == mrCancel) ...
//
// The dialog reacts only while the GUI thread handles events, so the caller's work must let
// the event loop run now and then (processEvents). A helper that lives in the GUI thread's
// event loop watches the dialog during a cycle: a result (a button, Escape, the close box)
// goes through CloseQuery, and a request to quit the application gives the result Cancel.
// FinishModal keeps the event loop running in a local loop until the helper has seen the
// cycle's result.

#include "foundation/core/DialogPresenter.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class TModalHelper;

class TfrmFakeModalForm : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmFakeModalForm(QWidget *AOwner = nullptr);
    // Ends a cycle that is still running (the other windows are enabled again).
    ~TfrmFakeModalForm() override;

    // Always raises EInvalidOperation "Call StartModal instead.".
    virtual int ShowModal();
    // Enters the modal state and returns at once. Raises EInvalidOperation when the dialog is
    // visible, disabled, already modal or a window inside a multi-document area; then nothing
    // changes. When showing fails, the other windows are enabled again before the error
    // passes on.
    virtual void StartModal(int AModalResultWhenDone);
    // Leaves the modal state: the dialog's result, or AModalResultWhenDone when it has none.
    virtual int FinishModal();

    int ModalResult() const { return FModalResult; }
    // Setting a result during a cycle asks the helper to close the dialog.
    void SetModalResult(int AValue);
    bool InModalState() const { return FModal; }

protected:
    // Asked before a cycle ends on a result of the dialog's own; false keeps it open (the
    // result is cleared again).
    virtual bool CloseQuery() { return true; }

    // A button, Escape or the close box gives the dialog a result instead of hiding it.
    void done(int r) override;
    // The close box gives Cancel; the dialog goes only when the application is quitting.
    void closeEvent(QCloseEvent *e) override;

private:
    friend class TModalHelper;
    void restoring();

    TModalHelper *FHelpThread = nullptr; // the helper of the current cycle
    int FModalResultWhenDone = mrNone;
    int FModalResult = mrNone;
    bool FModal = false;
    QList<QPointer<QWidget>> WindowList;   // the windows StartModal disabled
    QPointer<QWidget> LSaveFocusState;     // the focus widget before StartModal
    bool SaveCursor = false;               // StartModal put the default cursor over an override
    QPointer<QWidget> ActiveWindow;        // the window active before StartModal
};

// Lives in the GUI thread's event loop for one cycle; see the header comment.
class TModalHelper : public QObject
{
    Q_OBJECT
public:
    explicit TModalHelper(TfrmFakeModalForm *AForm);
    ~TModalHelper() override;

    void start();
    // Asks the helper to stop whatever the dialog's result.
    void stop();
    bool Finished() const { return FFinished; }
    bool Started() const { return FStarted; }
    bool ApplicationQuitting() const { return FQuitting; }

    // Runs one step soon, from the event loop.
    void schedule();
    // The application is leaving: the cycle ends with Cancel.
    void applicationQuitting();

Q_SIGNALS:
    void finished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void step();
    void finish();

    TfrmFakeModalForm *FForm;
    bool FStarted = false;
    bool FFinished = false;
    bool FScheduled = false;
    bool FQuitting = false;
};
