// zandrel: start-up runs the modules' initialisations in a fixed order before the
// application object exists, and their finalisations in reverse at the end.

#include "engine/RunSharePoint.h"
#include "engine/officeThread.h"
#include "foundation/core/AppCompiledDateTime.h"
#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/CrashHandler.h"
#include "foundation/core/DataFileLocator.h"
#include "foundation/core/Logging_C.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/core/ZqApplication.h"
#include "foundation/core/logging.h"
#include "foundation/gui/WidgetsDialogPresenter.h"
#include "platform/Paths.h"
#include "platform/rtl/Exceptions.h"
#include "settings/FileRegistry.h"
#include "settings/settings.h"
#include "ui/main.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

#include <cstdio>
#include <memory>

extern const char zandrelBuildStamp[];

namespace {

QStringList parametersOf(int argc, char *argv[])
{
    QStringList parameters;
    for (int i = 1; i < argc; ++i)
        parameters << QString::fromLocal8Bit(argv[i]);
    return parameters;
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

// Without a display a window cannot open. An unattended run ("svc") needs none, so it runs on
// the offscreen platform; anything else says what is missing instead of aborting in Qt.
bool chooseWindowPlatform(const QStringList &parameters)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    for (const QString &p : parameters) {
        if (!IsPathParameter(p) && p.size() == 4 && (p[0] == QLatin1Char('-') || p[0] == QLatin1Char('/'))
            && p.mid(1).compare(QLatin1String("svc"), Qt::CaseInsensitive) == 0) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            return true;
        }
    }
    std::fprintf(stderr, "zandrel: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                         "Start it from a desktop session, or add -svc for an unattended run.\n");
    return false;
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

void shutDown()
{
    // Releases the instance lock, frees the application information and removes this
    // process's temporary folder when it is empty.
    FinalizeStdRegistry();
    FinalizeLegacyLogging();
    FinalizeLogging();
}

// The application object's life: the main form, its event loop, and the end. Returns the
// program's exit code.
int runApplication(int &argc, char *argv[])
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

    int result = 0;
    std::unique_ptr<TForm1> form;
    try {
        form.reset(createMainForm());
        // A start-up that was told to end ("/UNINSTALL") never enters the event loop: nothing
        // would deliver the end that was asked for before the loop ran.
        if (form->applicationTerminated()) {
            result = form->exitCode();
        } else {
            form->show();
            result = QApplication::exec();
        }
    } catch (const std::exception &e) {
        HandleApplicationException(e);
        // Unattended, a start that failed is a run that could not start.
        result = IsServiceMode() ? 2 : 1;
    }

    // A run may still be restoring or quitting the spreadsheet application after it told the
    // window it had ended ("/Q" ends the event loop right then). Its window must outlive it,
    // and the events it waits for must keep flowing meanwhile.
    if (!TOfficeThread::waitForRunThreads(30000))
        TLogger::GetLogger()->logWarning(QStringLiteral("A run did not end within 30 seconds of the program's end"));
    form.reset();
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    // Relative paths of the command line name files in this folder; start-up changes the
    // current folder later.
    TdefaultForm::recordStartFolder();
    const QStringList parameters = parametersOf(argc, argv);
    try {
        startUp(parameters);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", qPrintable(rtl::exceptionMessage(e)));
        return IsServiceModeIn(parameters) ? 2 : 1;
    }

    int result = 2;
    if (chooseWindowPlatform(parameters)) {
        try {
            result = runApplication(argc, argv);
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
