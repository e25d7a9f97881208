// zandrel: start-up runs the modules' initialisations in a fixed order before the
// application object exists, and their finalisations in reverse at the end.

#include "foundation/AppCompiledDateTime.h"
#include "foundation/CrashHandler.h"
#include "foundation/DataFileLocator.h"
#include "foundation/Logging_C.h"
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
    InitCrashReporterSettings();
    InitAppCompiledDateTime(zandrelBuildStamp);
}

void shutDown()
{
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
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Zandrel"));
    }
    shutDown();
    return result;
}
