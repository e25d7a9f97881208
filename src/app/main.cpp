// zandrel: start-up runs the modules' initialisations in a fixed order before the
// application object exists, and their finalisations in reverse at the end.

#include "foundation/AppCompiledDateTime.h"
#include "foundation/CrashHandler.h"
#include "foundation/DataFileLocator.h"
#include "foundation/Logging_C.h"
#include "foundation/StdRegistry.h"
#include "foundation/ZqApplication.h"
#include "foundation/logging.h"
#include "platform/rtl/Exceptions.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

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

void shutDown()
{
    FinalizeStdRegistry();
    FinalizeLegacyLogging();
    FinalizeLogging();
}

} // namespace

int main(int argc, char *argv[])
{
    try {
        startUp(parametersOf(argc, argv));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", qPrintable(rtl::exceptionMessage(e)));
        return 1;
    }

    int result = 0;
    if (!chooseWindowPlatform(parametersOf(argc, argv))) {
        shutDown();
        return 2;
    }
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Zandrel"));
    }
    shutDown();
    return result;
}
