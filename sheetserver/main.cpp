// sheetserver: the spreadsheet automation server. Started by a client with
// "--automation --class CLASS --socket PATH" (and "--keep-alive" for an instance that stays
// when its clients go, as one started by a user does; "--test-hooks FILE" for tests only, see
// model/TestHooks.h). Serves one call at a time; ends with its last client unless Visible was
// set or it keeps alive; Quit and SIGTERM close every workbook unsaved and end it (a Quit while
// other clients are connected leaves their workbooks and ends it once they have gone).
//
// What peers and workbooks may cost the server is configured in
// $XDG_CONFIG_HOME/zandrel/sheetserver.ini, section [Limits] (see readLimits); the defaults
// suit every workbook of ordinary size.

#include "platform/ole/AutomationServer.h"
#include "sheetserver/ooxml/MemoryTuning.h"
#include "sheetserver/model/Application.h"
#include "sheetserver/model/TestHooks.h"
#include "sheetserver/model/Workbook.h"
#include "sheetserver/model/WorkbookChild.h"

#include "sheetserver/ooxml/Package.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include <cstdio>

namespace {

QString configFileName()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/zandrel/sheetserver.ini");
}

// Reads [Limits]; a key that is missing, not a number or not positive keeps its default.
void readLimits(ole::ServerLimits *server, ooxml::PackageLimits *package)
{
    QSettings ini(configFileName(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Limits"));
    const auto read = [&ini](const char *key, auto *value) {
        bool ok = false;
        const double number = ini.value(QLatin1String(key)).toDouble(&ok);
        if (ok && number > 0)
            *value = std::remove_pointer_t<decltype(value)>(number);
    };
    read("MaxFrameBytes", &server->frame.maxFrameBytes);
    server->frame.maxFrameBytes = std::min(server->frame.maxFrameBytes, ole::wire::MaxFrameSize);
    read("MaxFrameItems", &server->frame.maxItems);
    read("MaxConnections", &server->maxConnections);
    read("MaxBufferedBytes", &server->maxBufferedBytes);
    read("HelloTimeoutMs", &server->helloTimeoutMs);
    read("IdleTimeoutMs", &server->idleTimeoutMs);
    read("MinInflateRatio", &package->minInflateRatio);
    read("MaxPartBytes", &package->maxEntryBytes);
    read("MaxWorkbookBytes", &package->maxPackageBytes);
    read("MaxWorkbookMemory", &package->maxWorkbookMemory);
}

// A client that holds a workbook still open, or anything inside one, keeps its connection
// however long it is silent: closing it would leave that workbook open with nobody to close it.
bool keepsConnection(const ole::Dispatch &object)
{
    if (const auto *book = dynamic_cast<const sheet::Workbook *>(&object))
        return book->session()->isOpen();
    if (const auto *child = dynamic_cast<const sheet::WorkbookChild *>(&object))
        return child->session()->isOpen();
    return false;
}

} // namespace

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
            host.quit = [&server] { return server.requestQuit(); };
            ole::ServerLimits limits;
            ooxml::PackageLimits packageLimits;
            readLimits(&limits, &packageLimits);
            server.setLimits(limits);
            server.setKeepsConnection(keepsConnection);
            ooxml::Package::setLimits(packageLimits);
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
