/*
 * Sends every dialog request to one presenter, chosen at call time. The logging presenter is used
 * whenever the command line asks for service mode. Otherwise the interactive presenter a test
 * installed is used, then the user interface's presenter, and the logging one again when neither
 * is set. MessageDlg and PresentFormRequest fill a TDialogRequest and hand it to
 * DialogPresenter(). The presenter pointers, the parameter hook and the title are plain globals
 * that this code never owns or deletes.
 */
#include "foundation/core/DialogPresenter.h"

#include "foundation/core/DialogPresenter_p.h"
#include "foundation/core/Logging_C.h"
#include "foundation/core/logging.h"
#include "foundation/core/PersonWait.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVariant>

#include <cstdio>


TDialogPresenter::~TDialogPresenter() = default;

// ---------------------------------------------------------------------------------------
// Logging of this layer

namespace messages_p {

void writeLog(Level level, const QString &text)
{
    // Indexed by the order of Level (Info, Warn, Error), so a new Level value needs a matching
    // entry here.
    static constexpr TLogLevel levels[] = {llInfo, llWarn, llError};
    try {
        TLogger::GetLogger()->log(text, levels[int(level)]);
    } catch (...) {
        // The logger raises only while it cannot start at all; a message is not worth more.
    }
}

} // namespace messages_p

using messages_p::Level;
using messages_p::writeLog;

// ---------------------------------------------------------------------------------------
// Unattended mode

namespace {

// Drops the program name. QCoreApplication::arguments reads the application object, so this needs
// one to exist.
QStringList processParams()
{
    return QCoreApplication::arguments().mid(1);
}

TCommandLineParamsHook g_paramsHook = nullptr;

} // namespace

// Returns the previous hook so a test can put it back when it is done.
TCommandLineParamsHook SetCommandLineParamsHook(TCommandLineParamsHook hook)
{
    TCommandLineParamsHook previous = g_paramsHook;
    g_paramsHook = hook;
    return previous;
}

// Parameters accepted by IsPathParameter are skipped even when they begin with "/svc". "-SVC" and
// "/svcStart" match. "svc" has no switch sign and "--svc" has "-svc" after its first character, so
// neither matches.
bool IsServiceModeIn(const QStringList &params)
{
    for (const QString &p : params) {
        if (IsPathParameter(p))
            continue;
        if ((p.startsWith(QLatin1Char('-')) || p.startsWith(QLatin1Char('/')))
            && QStringView(p).mid(1).startsWith(QLatin1String("svc"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool IsServiceMode()
{
    // Evaluated on every call, so changing the hook switches the mode for the next dialog at once.
    return IsServiceModeIn(g_paramsHook ? g_paramsHook() : processParams());
}


// Form requests are always logged as information. For a message box only the icon bits count:
// MB_ICONERROR | MB_YESNO is 0x14, masked to 0x10, which is Error. MB_ICONQUESTION stays Info. The
// answer is 0 whatever buttons were asked for, which is mrNone and matches no msgbox ID.
int TLoggingDialogPresenter::present(const TDialogRequest &request)
{
    using messages_p::Level;
    Level level = Level::Info;
    if (request.kind == TDialogRequest::MessageDialog) {
        if (request.type == mtError)
            level = Level::Error;
        else if (request.type == mtWarning)
            level = Level::Warn;
    } else if (request.kind == TDialogRequest::MessageBox) {
        const unsigned icon = request.flags & msgbox::MB_ICONMASK;
        if (icon == msgbox::MB_ICONERROR)
            level = Level::Error;
        else if (icon == msgbox::MB_ICONWARNING)
            level = Level::Warn;
    }
    messages_p::writeLog(level, request.text);
    // Every request is logged. Standard error gets it only in service mode, so a normal run
    // without a user interface presenter writes to the log alone.
    if (IsServiceMode())
        WriteUnattendedLine(request.text);
    return 0;
}

// The TPersonWait stays alive for the whole call, including whileShown. The recorded title is the
// one current at this moment. Answers are used up in order, and then defaultAnswer repeats.
int TFakeDialogPresenter::present(const TDialogRequest &request)
{
    // The programmed person is being asked while the dialog "is on screen".
    const TPersonWait asking;
    shown.append({request, ApplicationTitle()});
    if (whileShown)
        whileShown(request);
    return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
}

namespace {
TDialogPresenter *g_interactive = nullptr;
TDialogPresenter *g_userInterface = nullptr;
} // namespace

// Service mode wins even over a fake a test has installed. The logging instance is created on
// first use and kept for the process.
TDialogPresenter &DialogPresenter()
{
    static TLoggingDialogPresenter logging;
    if (IsServiceMode())
        return logging;
    if (g_interactive)
        return *g_interactive;
    return g_userInterface ? *g_userInterface : logging;
}

// Credentials are removed before the line breaks. "\r\n" is replaced first so that it gives one
// space, not two: "a\r\nb\nc" becomes "a b c". The explicit flush makes the line appear at once.
void WriteUnattendedLine(const QString &text)
{
    // Whoever watches the terminal sees no password of a library address either.
    QString line = RemoveUrlCredentials(text);
    line.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// Overwrites the pointer without returning the old one; the caller must keep the object alive
// while it is installed.
void SetUserInterfaceDialogPresenter(TDialogPresenter *presenter)
{
    g_userInterface = presenter;
}

// QGuiApplication keeps its display name as a property of the application object, so this
// layer reads and writes it without linking the GUI module.
namespace {
QString g_applicationTitle; // GUI thread only
bool g_applicationTitleSet = false;
} // namespace

// Once a title is set, the stored value wins, even if it is empty. Before that, the display name
// property is used. With no application object or no valid property, the application name is used.
QString ApplicationTitle()
{
    if (g_applicationTitleSet)
        return g_applicationTitle;
    QCoreApplication *app = QCoreApplication::instance();
    const QVariant title = app ? app->property("applicationDisplayName") : QVariant();
    return title.isValid() ? title.toString() : QCoreApplication::applicationName();
}

// The property is cleared after the title is stored, so later reads come from the stored value.
void SetApplicationTitle(const QString &title)
{
    g_applicationTitle = title;
    g_applicationTitleSet = true;
    // Qt appends its display name to each window title that does not end with it; an empty
    // one ends every title.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->setProperty("applicationDisplayName", QString());
}

// The caption is always the current application title.
int MessageDlg(const QString &msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext)
{
    TDialogRequest request;
    request.kind = TDialogRequest::MessageDialog;
    request.caption = ApplicationTitle();
    request.text = msg;
    request.type = type;
    request.buttons = buttons;
    request.helpContext = helpContext;
    return DialogPresenter().present(request);
}

int PresentFormRequest(QDialog *form, const QString &caption, const QString &description)
{
    TDialogRequest request;
    request.kind = TDialogRequest::Form;
    request.caption = caption;
    request.text = description;
    request.form = form;
    return DialogPresenter().present(request);
}

// Null makes DialogPresenter fall back to the user interface presenter, because it tests this
// pointer first.
TDialogPresenter *SetInteractiveDialogPresenter(TDialogPresenter *presenter)
{
    TDialogPresenter *previous = g_interactive;
    g_interactive = presenter;
    return previous;
}
