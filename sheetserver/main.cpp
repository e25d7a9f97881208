// sheetserver: the spreadsheet automation server. Started by a client with
// "--automation --class CLASS --socket PATH" (and "--keep-alive" for an instance that stays
// when its clients go, as one started by a user does; "--test-hooks FILE" for tests only, see
// model/TestHooks.h). Serves one call at a time; ends with its last client unless Visible was
// set or it keeps alive; Quit and SIGTERM close every workbook unsaved and end it.

#include "platform/ole/AutomationServer.h"
#include "sheetserver/ooxml/MemoryTuning.h"
#include "sheetserver/model/Application.h"
#include "sheetserver/model/TestHooks.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    ooxml::tuneAllocatorForWorkbooks();
    // Needed by nothing but Qt's own path helpers; no event loop runs.
    QCoreApplication qtApp(argc, argv);

    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype hooksAt = arguments.indexOf(QStringLiteral("--test-hooks"));
    if (hooksAt >= 0) {
        QString error;
        if (hooksAt + 1 >= arguments.size() || !sheet::TestHooks::install(arguments[hooksAt + 1], &error)) {
            std::fprintf(stderr, "sheetserver: %s\n", qPrintable(error.isEmpty() ? QStringLiteral("--test-hooks needs a file") : error));
            return 2;
        }
    }

    std::shared_ptr<sheet::Application> application;
    const int code = ole::runAutomationServer(
        argc, argv, QStringLiteral("sheetserver"), QStringLiteral("16.0"),
        [&application](ole::AutomationServer &server, const ole::ServerOptions &options) -> ole::DispatchPtr {
            sheet::ApplicationHost host;
            const bool keepAlive = options.keepAlive;
            host.visibleChanged = [&server, keepAlive](bool visible) { server.setKeepAlive(keepAlive || visible); };
            host.quit = [&server] { server.requestExit(); };
            application = std::make_shared<sheet::Application>(std::move(host));
            server.setIdentity(QStringLiteral("sheetserver"), application->version());
            // Quit and SIGTERM alike: every workbook closes without saving.
            server.setShutdownHandler([&application] { application->closeAll(); });
            return application;
        });
    application.reset();
    sheet::TestHooks::uninstall();
    return code;
}
