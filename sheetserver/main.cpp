// sheetserver: the spreadsheet automation server. Started by a client with
// "--automation --class CLASS --socket PATH" (and "--keep-alive" for an instance that stays
// when its clients go, as one started by a user does; "--test-hooks FILE" for tests only, see
// model/TestHooks.h). Serves one call at a time; ends with its last client unless Visible was
// set or it keeps alive; Quit and SIGTERM close every workbook unsaved and end it (a Quit while
// other clients are connected leaves their workbooks and ends it once they have gone). The
// workbooks a client opened close unsaved when its connection ends.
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

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QString configFileName()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/zandrel/sheetserver.ini");
}

// Reads [Limits]; a key that is missing, not a number or not positive keeps its default.
void readLimits(ole::ServerLimits *server, ooxml::PackageLimits *package, std::uint64_t *serverMemory)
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
    read("MaxPartBytes", &package->maxEntryBytes);
    read("MaxWorkbookBytes", &package->maxPackageBytes);
    read("MaxWorkbookMemory", &package->maxWorkbookMemory);
    read("MaxServerMemory", serverMemory);
}

// The backstop on the server's address space: the one configured ([Limits] MaxServerMemory),
// else the machine's memory, and never less than the server needs to serve at all; a bound
// below that would leave every client turned away as busy, so it is raised, and the log says so.
std::uint64_t serverMemoryBound(std::uint64_t configured, const ole::ServerLimits &limits, const ooxml::PackageLimits &package)
{
    const std::uint64_t least =
        ooxml::leastServerMemory({limits.maxConnections, std::uint64_t(limits.maxBufferedBytes), package.maxWorkbookMemory});
    if (configured == 0)
        return std::max(ooxml::machineMemory(), least);
    if (configured < least) {
        std::fprintf(stderr, "sheetserver: MaxServerMemory=%llu is less than the server needs to serve; raised to %llu\n",
                     static_cast<unsigned long long>(configured), static_cast<unsigned long long>(least));
        return least;
    }
    return configured;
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

// Every workbook the server holds may be private, an encrypted one decrypted: its memory must
// never land in a core file, whatever the user's limits and the system's core pattern say (a
// pattern piping to a collector ignores the core limit). The hard limit goes too, so nothing
// started later raises it again.
void keepMemoryOutOfCoreFiles()
{
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

// A crash leaves a stack trace in the server's log (its standard error) in place of the core
// file: addresses and function names only, nothing of any workbook. Then the signal's own
// action ends the process.
void onCrash(int signal)
{
    const char *name = signal == SIGSEGV ? "SIGSEGV" : signal == SIGBUS ? "SIGBUS" : signal == SIGILL ? "SIGILL"
                     : signal == SIGFPE  ? "SIGFPE"  : "SIGABRT";
    const char lead[] = "sheetserver crashed: ";
    (void)!::write(STDERR_FILENO, lead, sizeof lead - 1);
    (void)!::write(STDERR_FILENO, name, std::strlen(name));
    (void)!::write(STDERR_FILENO, "\n", 1);
    void *frames[64];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

void reportCrashes()
{
    // backtrace() loads its unwinder the first time; done here, not inside a handler.
    void *frame;
    ::backtrace(&frame, 1);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        std::signal(signal, onCrash);
}

} // namespace

int main(int argc, char **argv)
{
    keepMemoryOutOfCoreFiles();
    reportCrashes();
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
            host.connection = &ole::AutomationServer::callingConnection;
            ole::ServerLimits limits;
            ooxml::PackageLimits packageLimits;
            std::uint64_t serverMemory = 0;
            readLimits(&limits, &packageLimits, &serverMemory);
            ooxml::limitServerMemory(serverMemoryBound(serverMemory, limits, packageLimits));
            server.setLimits(limits);
            server.setKeepsConnection(keepsConnection);
            ooxml::Package::setLimits(packageLimits);
            application = std::make_shared<sheet::Application>(std::move(host));
            server.setIdentity(QStringLiteral("sheetserver"), application->version());
            // Quit and SIGTERM alike: every workbook closes without saving.
            server.setShutdownHandler([&application] { application->closeAll(); });
            // A client that has gone (ended, killed) leaves no workbook behind: what it changed
            // and did not save is never handed to the next client that opens the file.
            server.setConnectionEndHandler([&application](quint64 connection) { application->connectionEnded(connection); });
            return application;
        },
        [] {
            if (const sheet::TestHooks *hooks = sheet::TestHooks::active())
                hooks->beforeServing();
        });
    application.reset();
    sheet::TestHooks::uninstall();
    return code;
}
