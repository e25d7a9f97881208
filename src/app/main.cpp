// zandrel: start-up runs the modules' initialisations in a fixed order before the
// application object exists, and their finalisations in reverse at the end.

#include "engine/RunSharePoint.h"
#include "engine/officeThread.h"
#include "engine/statusform.h"
#include "foundation/core/AppCompiledDateTime.h"
#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/CrashHandler.h"
#include "foundation/core/DialogPresenter.h"
#include "foundation/core/DataFileLocator.h"
#include "foundation/core/Logging_C.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/core/ZqApplication.h"
#include "foundation/core/logging.h"
#include "foundation/gui/WidgetsDialogPresenter.h"
#include "platform/EndSignals.h"
#include "platform/Paths.h"
#include "platform/StaleTempFolders.h"
#include "platform/rtl/Exceptions.h"
#include "settings/FileRegistry.h"
#include "settings/settings.h"
#include "ui/main.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <utility>

extern const char zandrelBuildStamp[];

namespace {

QStringList parametersOf(int argc, char *argv[])
{
    QStringList parameters;
    for (int i = 1; i < argc; ++i)
        parameters << QString::fromLocal8Bit(argv[i]);
    return parameters;
}

// Rare events of the program's own life that the log must keep even at level None.
void logWhateverTheLevel(const QString &text)
{
    TLogger *logger = TLogger::GetLogger();
    logger->log(text, logger->IsLevelEnabled(llWarn) ? llWarn : llNone);
}

// A copy of this program that was killed left its private temporary folder, with library
// working copies in it, and nothing else would ever remove it: those of the user's ended
// processes go at the start, and the log says which. The folders are named by the program
// name of the application information (ProcessTempFolder).
void removeStaleTempFolders()
{
    const QList<platform::StaleTempFolder> stale = platform::removeStaleTempFolders(
        ExcludeTrailingPathDelimiter(TempFolder()), GetProgramName(), QFileInfo(platform::executablePath()).fileName());
    for (const platform::StaleTempFolder &f : stale) {
        if (f.removed)
            logWhateverTheLevel(Format(QStringLiteral("Removed the temporary folder %s that the ended process %d left"),
                                       {f.path, f.pid}));
        else
            logWhateverTheLevel(
                Format(QStringLiteral("Cannot remove the temporary folder %s that the ended process %d left: %s"),
                       {f.path, f.pid, f.errorString}));
    }
}

void startUp(const QStringList &parameters)
{
    // The data-folder names first: the logs live under them.
    InitDataFileLocator();
    InitZqApplication();
    InitLoggingModule();
    // Starts the logging system and applies "debug" and "loglevel="; a bad level name
    // raises and ends the start.
    InitLegacyLogging(parameters);
    // After the legacy layer, which sets its hooks to their defaults: the application
    // environment's hooks for the program name, the CSV log and the folder macros.
    InitStdRegistry();
    InitCrashReporterSettings();
    InitAppCompiledDateTime(zandrelBuildStamp);
    // The window's base finds the product's settings and search-line classes by name.
    registerSettingsClasses();
    // The settings recognise SharePoint addresses and sign in to a start folder that is one
    // through the run's SharePoint steps.
    runsharepoint::installRunSharePoint();
}

// A start that ends before its window handles the command line: standard error says why, and
// the report the command line names says it too, since a script reads that file beside the
// exit code.
int endEarly(const QStringList &parameters, int code, const QString &reason)
{
    std::fprintf(stderr, "%s\n", qPrintable(reason));
    TForm1::reportStartEnded(parameters, reason);
    return code;
}

// Without a display a window cannot open. An unattended run ("svc") needs none, so it runs on
// the offscreen platform; anything else says what is missing instead of aborting in Qt.
// Empty when a window can open, else what is missing.
QString chooseWindowPlatform(const QStringList &parameters)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QString();
    for (const QString &p : parameters) {
        if (!IsPathParameter(p) && p.size() == 4 && (p[0] == QLatin1Char('-') || p[0] == QLatin1Char('/'))
            && p.mid(1).compare(QLatin1String("svc"), Qt::CaseInsensitive) == 0) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            return QString();
        }
    }
    return QStringLiteral("zandrel: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set). "
                          "Start it from a desktop session, or add -svc for an unattended run.");
}

QString endedBeforeTheRunText(int signal)
{
    return QStringLiteral("Ended by %1 before the run started: nothing was changed")
        .arg(platform::EndSignals::signalName(signal));
}

// Tests name a moment of the start at which the program sends itself SIGTERM
// (ZANDREL_TEST_SIGNAL_AT=start: as soon as the handlers are there; window: just before the
// main window is made), since no timing from outside hits such a moment reliably.
void signalItselfAt(const char *moment)
{
    if (qgetenv("ZANDREL_TEST_SIGNAL_AT") == moment)
        ::raise(SIGTERM);
}

// In unattended mode the log is the only witness of an error that reaches the application's
// display. Every settings object sets the log level when it is made (a run's fresh copy sets
// None), so such an error is written whatever the level; silent aborts stay silent.
void logUnattendedError(const std::exception &e)
{
    if (dynamic_cast<const EAbort *>(&e))
        return;
    TLogger *logger = TLogger::GetLogger();
    logger->log(rtl::exceptionClassName(e) + QLatin1String(": ") + rtl::exceptionMessage(e),
                logger->IsLevelEnabled(llError) ? llError : llNone);
    WriteUnattendedLine(rtl::exceptionMessage(e));
}

// The install-folder lookup of the settings asks with the toolkit's folder dialog; in
// unattended mode nobody is there to answer, and the settings' own answer (none) stands.
void installFolderDialog()
{
    static const TBrowseForFolderFunc withoutWindow = BrowseForFolderHook;
    BrowseForFolderHook = [](const QString &title, const QString &startFolder) {
        if (DialogPresenter().isUnattended())
            return withoutWindow(title, startFolder);
        return QFileDialog::getExistingDirectory(nullptr, title, startFolder);
    };
}

// A question on screen is answered as closing it answers it (each one once: a box that cannot
// be closed stays, and nothing waits for it any more).
void closeQuestionsOnScreen()
{
    QList<QWidget *> closed;
    while (QWidget *modal = QApplication::activeModalWidget()) {
        if (closed.contains(modal))
            break;
        closed.append(modal);
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

// SIGTERM, SIGINT or SIGHUP (a scheduler, a service manager, "timeout", Ctrl+C, a terminal
// that closed) ends the program as a confirmed Cancel ends a run: the run stops where Cancel
// stops it, writes its report and lets go of its working copies and its server, and the
// program ends with the cancelled run's exit code. Whoever sent the signal is not there to
// answer a question: questions on screen are closed, later ones are answered as unattended
// ones are, and the window closes as closing it by hand does.
void endOnSignal(TForm1 &form, int signal)
{
    // Already ending (its run came to its end, or the start failed): the code it has stands.
    if (form.applicationTerminated()) {
        logWhateverTheLevel(platform::EndSignals::signalName(signal) + QStringLiteral(" while the program was ending"));
        return;
    }
    // Before the command line has started a run there is nothing to cancel: the start ends
    // there, and no parameter acts any more.
    const bool beforeTheRun = form.threadCount == 0 && !form.commandLineHandled();
    const QString text = beforeTheRun ? endedBeforeTheRunText(signal)
                                      : QStringLiteral("Ended by %1: the run is cancelled")
                                            .arg(platform::EndSignals::signalName(signal));
    logWhateverTheLevel(text);
    if (IsServiceMode())
        WriteUnattendedLine(text);
    static TLoggingDialogPresenter nobody;
    SetInteractiveDialogPresenter(&nobody);
    if (beforeTheRun) {
        closeQuestionsOnScreen();
        form.endStartUp(TRunEnd::Cancelled, text);
        return;
    }
    // A run still going ends as cancelled. A window with no run going has cancelled nothing:
    // it closes with the code closing it by hand gives, its last run's.
    if (form.threadCount > 0)
        form.raiseExitCode(TRunEnd::Cancelled);
    // The end of the last run ends the program, as "/Q" has it.
    form.exitOnCompletion = true;
    QApplication::setQuitOnLastWindowClosed(false);

    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *status = qobject_cast<TTstatusForm *>(w); status && status->thread())
            status->confirmCancel();
    closeQuestionsOnScreen();
    if (!IsServiceMode() && form.isVisible())
        form.close();
    if (form.threadCount == 0)
        QCoreApplication::exit(form.exitCode());
}


void shutDown()
{
    // Working copies a window opened, or a run could not remove, go before the folder that
    // holds them.
    runsharepoint::removeAllWorkingCopies();
    // Releases the instance lock, frees the application information and removes this
    // process's temporary folder when it is empty.
    FinalizeStdRegistry();
    FinalizeLegacyLogging();
    FinalizeLogging();
}

// The application object's life: the main form, its event loop, and the end. Returns the
// program's exit code.
int runApplication(int &argc, char *argv[], platform::EndSignals &endSignals, const QStringList &parameters)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zandrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zandrel"));
    InstallWidgetsPresenters();
    installFolderDialog();
    if (IsServiceMode())
        SetApplicationExceptionHandler(logUnattendedError);

    // The instance lock before the window, whose start-up warns about another running copy.
    // Taking it again later (as the application information's creation may) gives the same
    // answer: the lock is released and taken anew, never held twice.
    CreateInstanceMutexes(QStringLiteral("Zandrel"), platform::runtimePath());

    // From here on an end signal comes through the event loop. Events flow while the window is
    // made, before anything could act on a signal: the window acts on one that came meanwhile
    // as soon as it exists.
    TForm1 *window = nullptr;
    bool actedOnSignal = false;
    const auto actOnSignal = [&window, &actedOnSignal](int signal) {
        if (window && !std::exchange(actedOnSignal, true))
            endOnSignal(*window, signal);
    };
    QObject::connect(&endSignals, &platform::EndSignals::received, &app, actOnSignal);
    endSignals.watch();
    const auto unwatch = qScopeGuard([&endSignals] { endSignals.stopWatching(); });

    int result = 0;
    std::unique_ptr<TForm1> form;
    try {
        signalItselfAt("window");
        form.reset(createMainForm());
        // The window made the application information, which names the folders.
        removeStaleTempFolders();
        window = form.get();
        if (const int signal = platform::EndSignals::firstSignal())
            actOnSignal(signal);
        // A start-up that was told to end ("/UNINSTALL", a signal) never enters the event loop:
        // nothing would deliver the end that was asked for before the loop ran.
        if (!form->applicationTerminated()) {
            form->show();
            QApplication::exec();
        }
    } catch (const std::exception &e) {
        HandleApplicationException(e);
        // A start that failed is a run that could not start.
        result = 2;
        TForm1::reportStartEnded(parameters, rtl::exceptionMessage(e));
    }

    // A run may still be restoring or quitting the spreadsheet application after it told the
    // window it had ended ("/Q" ends the event loop right then). Its window must outlive it,
    // and the events it waits for must keep flowing meanwhile.
    if (!TOfficeThread::waitForRunThreads(30000))
        TLogger::GetLogger()->logWarning(QStringLiteral("A run did not end within 30 seconds of the program's end"));
    // However the window ended ("/Q", a signal, closed by hand), the program ends with the
    // code it kept: its last command-line run's, 0 for a window that ran none.
    if (form && result == 0)
        result = form->exitCode();
    window = nullptr;
    form.reset();
    return result;
}

} // namespace

// The end signals are caught before anything else of the program runs: the libraries' and the
// program's own initialisation take a noticeable moment before main(), and a signal then would
// end the program without a report. The executable's pre-initialisation runs before any
// constructor; main() takes the handlers over.
[[gnu::used, gnu::section(".preinit_array")]] static void (*const installEndSignalsEarly)(int, char **, char **) =
    [](int, char **, char **) { platform::EndSignals::installEarly(); };

int main(int argc, char *argv[])
{
    // One that came before the program can act on it waits until it can, and is never lost.
    platform::EndSignals endSignals;
    signalItselfAt("start");
    // Relative paths of the command line name files in this folder; start-up changes the
    // current folder later.
    TdefaultForm::recordStartFolder();
    const QStringList parameters = parametersOf(argc, argv);
    try {
        startUp(parameters);
    } catch (const std::exception &e) {
        return endEarly(parameters, 2, rtl::exceptionMessage(e));
    }
    if (!endSignals.isActive())
        TLogger::GetLogger()->logWarning(endSignals.errorString());

    int result = 2;
    if (const QString missing = chooseWindowPlatform(parameters); !missing.isEmpty()) {
        result = endEarly(parameters, 2, missing);
    } else if (const int signal = platform::EndSignals::firstSignal()) {
        logWhateverTheLevel(endedBeforeTheRunText(signal));
        result = endEarly(parameters, 3, endedBeforeTheRunText(signal));
    } else {
        try {
            result = runApplication(argc, argv, endSignals, parameters);
        } catch (const std::exception &e) {
            // Nothing of the window is left to show it: the log and standard error have it.
            TLogger::GetLogger()->logError(QStringLiteral("unhandled at program end"), &e);
            std::fprintf(stderr, "%s\n", qPrintable(rtl::exceptionMessage(e)));
            result = 1;
        }
    }
    shutDown();
    return result;
}
