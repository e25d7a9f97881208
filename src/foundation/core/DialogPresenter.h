#pragma once
// Every dialog the program shows to its user goes through one presenter object, so that
//  - unattended runs never wait for a person: in that mode the presenter only logs and
//    answers 0 (no button);
//  - tests can see what would have been shown and give programmed answers without any
//    modal window (TFakeDialogPresenter).
// Presenters are used on the GUI thread only; workers reach them through the GUI bridge.
//
// This layer needs no widgets: until the user interface installs its presenter
// (InstallWidgetsPresenters, foundation/gui/WidgetsDialogPresenter.h), requests are
// only logged, as in unattended mode.

#include <QFlags>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QDialog;


// Kinds of the standard message dialog.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of the standard message dialog (a set: combine with |).
enum TMsgDlgBtn {
    mbYes = 0x1,
    mbNo = 0x2,
    mbOK = 0x4,
    mbCancel = 0x8,
    mbAbort = 0x10,
    mbRetry = 0x20,
    mbIgnore = 0x40,
    mbAll = 0x80,
    mbNoToAll = 0x100,
    mbYesToAll = 0x200,
    mbHelp = 0x400,
    mbClose = 0x800,
};
Q_DECLARE_FLAGS(TMsgDlgButtons, TMsgDlgBtn)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgDlgButtons)

// Results of the standard message dialog and of modal forms; 0 is "no button".
enum TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14,
};

// Flags of the plain message box: one button set, optionally one icon and a default button.
namespace msgbox {
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_BUTTONMASK = 0xF,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_DEFMASK = 0xF00,
};
// Results of the plain message box (the pressed button).
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };
} // namespace msgbox

// What a presenter is asked to show.
struct TDialogRequest
{
    enum Kind {
        MessageDialog, // the standard message dialog: type, buttons, help context
        MessageBox,    // the plain message box: flags
        Form,          // a modal form of the caller (prompts and the like)
    };
    Kind kind = MessageDialog;
    QString caption;
    QString text;
    TMsgDlgType type = mtInformation;
    TMsgDlgButtons buttons = mbOK;
    int helpContext = 0;
    unsigned flags = 0;         // MessageBox
    QDialog *form = nullptr;    // Form; text then describes it for the log
};

class TDialogPresenter
{
public:
    virtual ~TDialogPresenter();

    // Shows the request modally and returns the pressed button: a TModalResult for a
    // message dialog or a form, an msgbox::ID... value for a message box.
    virtual int present(const TDialogRequest &request) = 0;

    // True for the presenter of unattended runs (nothing is ever shown).
    virtual bool isUnattended() const { return false; }
};

// Unattended mode: writes each request to the default log and answers 0. The level follows
// the dialog's kind (error, warning, otherwise information). In unattended mode the text
// also goes to standard error (WriteUnattendedLine), where whoever started the run sees it.
class TLoggingDialogPresenter : public TDialogPresenter
{
public:
    int present(const TDialogRequest &request) override;
    bool isUnattended() const override { return true; }
};

// For tests: records every request instead of showing it and answers from a programmed
// list (first in, first out); with the list empty it answers defaultAnswer. An optional
// callback runs while the "dialog is on screen" (on the GUI thread), so a test can look at
// the program's state at that moment.
class TFakeDialogPresenter : public TDialogPresenter
{
public:
    struct Shown
    {
        TDialogRequest request;
        QString applicationTitle; // the application title while it was on screen
    };

    int present(const TDialogRequest &request) override;

    QList<Shown> shown;
    QList<int> answers;
    int defaultAnswer = mrOk;
    std::function<void(const TDialogRequest &)> whileShown;
};

// The standard message dialog, captioned with the application title: returns the pressed
// button (TModalResult), 0 in unattended mode.
int MessageDlg(const QString &msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);

// Shows a modal form of the caller through the presenter; in unattended mode the
// description is logged instead and the answer is 0 (mrNone). The caption is the form's
// window title. A template so that this layer needs no widgets: the caller knows the form.
int PresentFormRequest(QDialog *form, const QString &caption, const QString &description);
template <class Form> int PresentForm(Form &form, const QString &description)
{
    return PresentFormRequest(&form, form.windowTitle(), description);
}

// The presenter for this moment: the logging one in unattended mode (IsServiceMode),
// otherwise the interactive one.
TDialogPresenter &DialogPresenter();

// Replaces the interactive presenter (tests install a fake); null restores the user
// interface's own one (SetUserInterfaceDialogPresenter). Returns the previous one. The caller
// keeps ownership.
TDialogPresenter *SetInteractiveDialogPresenter(TDialogPresenter *presenter);

// The presenter of the user interface, installed once at start-up; without one, requests are
// only logged. The caller keeps ownership.
void SetUserInterfaceDialogPresenter(TDialogPresenter *presenter);

// Writes a message of an unattended run to standard error as one line (line breaks become
// spaces).
void WriteUnattendedLine(const QString &text);

// The application title that dialogs are captioned with (the main window puts its document
// into it). It is kept apart from Qt's display name, which Qt would add to every window title
// a second time: once a title is set, Qt has none to add. Until then, the display name of the
// GUI application, the application name without one.
QString ApplicationTitle();
void SetApplicationTitle(const QString &title);

// True when a command-line parameter that is not a path (IsPathParameter) begins with "-" or
// "/" followed by "svc" in any case. Read anew at every call.
bool IsServiceMode();
// The same rule over a given parameter list (the program's parameters without its name).
bool IsServiceModeIn(const QStringList &params);

// Where the parameters of IsServiceMode come from; tests replace it. Null restores the
// process's own command line.
using TCommandLineParamsHook = QStringList (*)();
TCommandLineParamsHook SetCommandLineParamsHook(TCommandLineParamsHook hook);

// Installs a fake as the interactive presenter for the lifetime of this object.
class TScopedFakeDialogPresenter : public TFakeDialogPresenter
{
public:
    TScopedFakeDialogPresenter() : m_previous(SetInteractiveDialogPresenter(this)) {}
    ~TScopedFakeDialogPresenter() override { SetInteractiveDialogPresenter(m_previous); }

private:
    TDialogPresenter *m_previous;
};
