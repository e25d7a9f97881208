#include "engine/AppConnection.h"

#include "engine/officeThreadCalls.h"

#include "foundation/core/ComUtils.h"
#include "foundation/core/LoadStrings.h"
#include "foundation/core/Logging_C.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/core/logging.h"
#include "platform/ole/Automation.h"
#include "platform/ole/ClassRegistry.h"
#include "platform/ole/RunningObjects.h"
#include "platform/process/Process.h"
#include "settings/settings.h"

#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QThread>

namespace {

// Servers that runs of this program started, so that ending "the application" ends ours
// before anybody else's.
QMutex g_startedLock;
QList<qint64> g_startedPids;

using engineole::ignoringFailure;
using engineole::member;
using engineole::objectOf;
using engineole::setMember;

// The automation layer says why a server could not be started (which program, the system's
// reason) beside the fixed text that the rows keep. Nobody could tell a misconfigured server
// path from a missing application without it, so it is logged whatever the level, and an
// unattended run says it on standard error. A server that was started but never answered
// (returned in startFailure) is the row's and the run's own reason, which standard error gets
// with them: it is not said there a second time.
void reportStartFailureCause(const std::exception &e, QString *startFailure)
{
    const auto *error = dynamic_cast<const Exception *>(&e);
    if (!error || !error->InnerException())
        return;
    const QString cause = error->InnerException()->Message();
    TLogger *logger = TLogger::GetLogger();
    logger->log(cause, logger->IsLevelEnabled(llError) ? llError : llNone);
    if (dynamic_cast<const ole::ServerStartedWithoutAnswer *>(error->InnerException().get()))
        *startFailure = cause;
    else if (IsServiceMode())
        WriteUnattendedLine(cause);
}

} // namespace

// ---------------------------------------------------------------------------------------
// TAddIn

TAddIn::TAddIn(const ole::Variant &officeApplication, int i_)
    : i(i_)
{
    const ole::Variant addIn = objectOf(member(officeApplication, QStringLiteral("AddIns")))->call(QStringLiteral("Item"), {i});
    setMember(addIn, QStringLiteral("Installed"), false);
}

void TAddIn::restore(const ole::Variant &officeApplication)
{
    const ole::Variant addIn = objectOf(member(officeApplication, QStringLiteral("AddIns")))->call(QStringLiteral("Item"), {i});
    setMember(addIn, QStringLiteral("Installed"), true);
}

// ---------------------------------------------------------------------------------------
// Finding and starting

bool AppConnection::getActiveApplication(int appVersion, const QString &progId, ole::Variant &Application)
{
    LogFmt(QStringLiteral("getActiveApplication: %d - %s"), {appVersion, progId}, lvDebug);
    try {
        Application = ole::Variant(GetActiveObjectByProgID(progId, 2));
        if (Application.isEmptyNullOrNothing()) {
            Application = ole::Variant();
            LogMsg(QStringLiteral("  not found"), lvDebug);
            return false;
        }
        LogMsg(QStringLiteral("  found"), lvDebug);
        return true;
    } catch (const std::exception &e) {
        LogException(lvError, QStringLiteral("error getting active application"), e);
        return false;
    }
}

bool AppConnection::getInActiveApplication()
{
    const TOfficeBase *settings = FHost.connectionSettings();
    const QString progId = FHost.connectionProgId(settings->AppVersion);
    const QString msapp = FHost.connectionAppName();
    LogFmt(QStringLiteral("getInActiveApplication: %d - %s"), {settings->AppVersion, progId}, lvDebug);
    weCreatedApplication = true;
    FServerStartFailure.clear();
    try {
        const ole::DispatchPtr app = ole::createObject(progId);
        FApplication = ole::Variant(app);
        if (const qint64 pid = ole::serverProcessId(app)) {
            FStartedServerPid = pid;
            rememberStartedServer(pid);
        }
        LogMsg(QStringLiteral("  we created it"), lvDebug);
        return true;
    } catch (const std::exception &e) {
        LogException(lvError, QStringLiteral("cannot create active application "), e);
        reportStartFailureCause(e, &FServerStartFailure);
        // Nobody is asked for anything once the run has been cancelled.
        if (FHost.connectionCancelled())
            return false;
        const QString message = rtl::exceptionMessage(e).toLower();
        if (message.contains(QLatin1String("operation failed")))
            FHost.connectionAsk(QStringLiteral("Please switch to ") + msapp +
                              QStringLiteral(" using Alt+Tab and clear the dialog that is displayed"),
                          mtConfirmation, mbOK);
        else if (message.contains(QLatin1String("invalid class string")))
            FHost.connectionAsk(QStringLiteral("Windows error starting ") + msapp + QStringLiteral(".\r\nIf you are sure ") +
                              msapp + QStringLiteral(" (") + progId +
                              QStringLiteral(") is installed, please log off/on again, or restart your computer"),
                          mtConfirmation, mbOK);
        return false;
    }
}

void AppConnection::connectApplication()
{
    // A cancelled run starts no application and asks nobody to start one.
    if (FHost.connectionCancelled())
        throw EAbort(QStringLiteral("Operation aborted"));
    TOfficeBase *settings = FHost.connectionSettings();
    const QString progId = FHost.connectionProgId(settings->AppVersion);
    const QString msapp = FHost.connectionAppName();
    const QString program = GetProgramName();
    if (!FGaveUpReason.isEmpty())
        throw Exception(FGaveUpReason);
    weCreatedApplication = false;
    if (!getActiveApplication(settings->AppVersion, progId, FApplication) && !getInActiveApplication()) {
        // Cancelled while the start was tried (a restart's, typically): the run ends without
        // another row, another start or a question.
        if (FHost.connectionCancelled())
            throw EAbort(QStringLiteral("Operation aborted"));
        if (!FServerStartFailure.isEmpty())
            FHost.connectionError(FServerStartFailure);
        else
            FHost.connectionError(msapp +
                         QStringLiteral(" is either not installed, it's installation needs to be repaired, or its bitness ") +
                         QStringLiteral("(x32) is different to that of ") + program + QStringLiteral(" (x64)") +
                         QStringLiteral(" when it must be identical (solve by reinstalling ") + program + QStringLiteral(")"));
        if (!settings->ExeLocation.isEmpty() && QFileInfo(settings->ExeLocation).isFile()) {
            // A settings file names the path, so it may come from anywhere: only the program
            // the class registry starts for the ProgID is ever started from it, whatever else
            // carries its name.
            const std::optional<ole::ClassEntry> entry = ole::findClass(progId);
            if (!entry || !isRegisteredServer(settings->ExeLocation, *entry)) {
                const QString refused = QStringLiteral("The EXE location ") + settings->ExeLocation +
                                        QStringLiteral(" is not the registered ") + FHost.connectionProcessName() +
                                        QStringLiteral(" and was not started");
                LogMsg(refused, lvError);
                FHost.connectionError(refused);
                giveUp(refused);
            }
            // Started as the class registry starts it (with its arguments), never through a
            // shell: the server by itself only says how it is to be started.
            ole::ClassEntry started = *entry;
            started.server = QFileInfo(entry->server).canonicalFilePath();
            const QString socket = ole::newSocketPath(entry->className);
            const qint64 startedPid = ole::startServerProcess(started, socket);
            QThread::msleep(1000);
            if (!getActiveApplication(settings->AppVersion, progId, FApplication)) {
                // The run gives up on the server it just started: it is not left behind.
                if (startedPid != 0 && process::isAlive(startedPid))
                    ole::endServerThatNeverAnswered(startedPid, socket);
                throw Exception(QStringLiteral("Could not restart ") + progId + QStringLiteral(" based on the path ") +
                                settings->ExeLocation);
            }
            // The server found is the one just started (not another run's that came up
            // meanwhile): it is this run's own, which a restart may end.
            const qint64 pid = ole::serverProcessId(FApplication.toDispatch());
            if (startedPid != 0 && pid == startedPid) {
                FStartedServerPid = pid;
                rememberStartedServer(pid);
            }
        } else {
            // Unattended, nobody can start it by hand or click Ok: the run gives up at once, with
            // the reason already in its row, and no question reaches standard error or the log.
            const bool startedByHand =
                !IsServiceMode() &&
                FHost.connectionAsk(QStringLiteral("Unable to start ") + msapp + QStringLiteral(" automatically. Please start ") +
                                        msapp + QStringLiteral(" manually, then click Ok to continue, or Cancel to abort"),
                                    mtConfirmation, TMsgDlgButtons(mbOK) | mbCancel) != mrCancel;
            if (!startedByHand || !getActiveApplication(settings->AppVersion, progId, FApplication)) {
                // It is installed, and its row already says why it could not be had.
                if (!FServerStartFailure.isEmpty())
                    giveUp(FServerStartFailure);
                const QString notInstalled =
                    msapp +
                    QStringLiteral(" is not installed\r\nPlease install (or reinstall) it. Also check Task "
                                   "Manager (Ctrl+Alt+Del) and kill it if running\r\n") +
                    QStringLiteral("Set the EXE location path so that ") + program +
                    QStringLiteral(" can find and start it automatically");
                FHost.connectionError(notInstalled);
                giveUp(notInstalled);
            }
        }
    }
    rememberConnection();
    // Cancelled while the start went on (a restart's, typically): the run ends here, and the
    // run's end quits the server it started; nothing more is asked of it.
    if (FHost.connectionCancelled())
        throw EAbort(QStringLiteral("Operation aborted"));

    FHost.connectionMade();
    LogMsg(QStringLiteral("connected to application ") + progId, lvInfo);
    FIsPowerPoint = progId.startsWith(QLatin1String("PowerPoint.Application"));
    FIsExcel = progId.startsWith(QLatin1String("Excel.Application"));
    FIsWord = progId.startsWith(QLatin1String("Word.Application"));

    try {
        FOfficeApplicationVersion = member(FApplication, QStringLiteral("Version")).toString();
    } catch (const EOleSysError &e) {
        if (e.Message() == QLatin1String("Call was rejected by callee")) {
            FHost.connectionAsk(QStringLiteral("The active instance of ") + progId +
                              QStringLiteral(" is in interactive mode. Close all dialogs and active editing and try again."),
                          mtWarning, mbOK);
            throw EAbort(QStringLiteral("Operation aborted"));
        }
        // Any other failure keeps the version text of the last connection.
    }
    LogMsg(QStringLiteral("FOfficeApplicationVersion = ") + FOfficeApplicationVersion, lvInfo);
    FHost.connectionConfigure();
    FHost.connectionWatchdog(true);
}

void AppConnection::giveUp(const QString &reason)
{
    NoOfficeApplication = true;
    // Unattended, every later file would start a server again and wait for it as long, with
    // the same outcome and nobody to mend it in between: the rest of the run is told the same
    // reason at once instead.
    if (IsServiceMode())
        FGaveUpReason = reason;
    throw Exception(reason);
}

bool AppConnection::isRegisteredServer(const QString &path, const ole::ClassEntry &entry)
{
    // Links resolved on both sides: a link to the server is the server, a copy or a script of
    // the same name is not.
    const QString registered = QFileInfo(entry.server).canonicalFilePath();
    return !registered.isEmpty() && QFileInfo(path).canonicalFilePath() == registered;
}

void AppConnection::rememberConnection()
{
    const ole::DispatchPtr app = FApplication.toDispatch();
    QMutexLocker locker(&FConnectionLock);
    FConnection = app;
    FConnectionDropped = false;
    FServerPid = app ? ole::serverProcessId(app) : 0;
}

ole::Variant AppConnection::officeApplication()
{
    if (FConnectionDropped.exchange(false)) {
        // Dropped by a restart while the run thread was paused; the old proxies fail anyway.
        FApplication = ole::Variant::null();
        FHost.connectionDropped();
    }
    if (FApplication.isEmptyNullOrNothing()) {
        FHost.connectionWatchdog(false);
        // Nothing is started again, so nothing is said to be.
        if (!FGaveUpReason.isEmpty())
            throw Exception(FGaveUpReason);
        FHost.connectionRestarted(
            TranslateFmt(10440, QStringLiteral("%s restarted, reinit commencing"), {FHost.connectionAppName()}));
        connectApplication();
    }
    return FApplication;
}

void AppConnection::clearOfficePointer()
{
    QMutexLocker locker(&FConnectionLock);
    if (FConnection)
        ole::dropConnection(FConnection);
    FConnectionDropped = true;
}

// ---------------------------------------------------------------------------------------
// Configuring and restoring

namespace {
bool versionCondition(const QString &version)
{
    return version != QLatin1String("10.0") && version != QLatin1String("12.0");
}
} // namespace

void AppConnection::configureApp()
{
    const TOfficeBase *settings = FHost.connectionSettings();
    const ole::Variant app = FApplication;
    const bool vc = versionCondition(FOfficeApplicationVersion);
    const bool keepVisible = settings->KeepVisible;
    ignoringFailure("configure Visible", [&] {
        if (!FIsPowerPoint)
            setMember(app, QStringLiteral("Visible"), keepVisible);
    });
    ignoringFailure("configure Activate", [&] {
        if (keepVisible)
            objectOf(app)->call(QStringLiteral("Activate"));
    });
    ignoringFailure("configure DisplayAlerts", [&] { setMember(app, QStringLiteral("DisplayAlerts"), settings->AllowAlerts); });
    ignoringFailure("configure ScreenUpdating", [&] {
        if (vc)
            setMember(app, QStringLiteral("ScreenUpdating"), keepVisible);
    });
    ignoringFailure("configure EnableAutoRecover", [&] {
        if (vc) {
            oldEnableAutoRecover = member(app, QStringLiteral("EnableAutoRecover"));
            setMember(app, QStringLiteral("EnableAutoRecover"), false);
        }
    });
    ignoringFailure("configure AutomationSecurity", [&] {
        oldAutomationSecurity = member(app, QStringLiteral("AutomationSecurity"));
        setMember(app, QStringLiteral("AutomationSecurity"), 3);
    });
    ignoringFailure("configure ApplicationSecurity", [&] {
        if (vc) {
            oldApplicationSecurity = member(app, QStringLiteral("ApplicationSecurity"));
            setMember(app, QStringLiteral("ApplicationSecurity"), 3);
        }
    });
    ignoringFailure("configure AskToUpdateLinks", [&] { setMember(app, QStringLiteral("AskToUpdateLinks"), false); });
    ignoringFailure("disable add-ins", [&] {
        if (settings->DisableAddins)
            disableAddIns();
    });
    ignoringFailure("configure EnableEvents", [&] {
        if (vc) {
            oldEnableEvents = member(app, QStringLiteral("EnableEvents")).toBool();
            setMember(app, QStringLiteral("EnableEvents"), false);
        }
    });
}

// Whether there is an application to restore: one that is connected, or one whose connection
// was dropped by a restart (reconnected first). A run that never connected starts nothing here.
bool AppConnection::restoreTarget()
{
    if (FApplication.isEmptyNullOrNothing() && !FConnectionDropped.load())
        return false;
    try {
        officeApplication();
        return true;
    } catch (const std::exception &e) {
        LogException(lvError, QStringLiteral("cannot reconnect to restore the application"), e);
        return false;
    }
}

bool AppConnection::disconnect(bool forceQuit)
{
    const TOfficeBase *settings = FHost.connectionSettings();
    FHost.connectionWatchdog(false);
    if (restoreTarget()) {
        const bool vc = versionCondition(FOfficeApplicationVersion);
        const bool restore = !NoOfficeApplication;
        ignoringFailure("restore DisplayAlerts", [&] {
            if (restore)
                setMember(officeApplication(), QStringLiteral("DisplayAlerts"), true);
        });
        ignoringFailure("restore ScreenUpdating", [&] {
            if (restore && vc)
                setMember(officeApplication(), QStringLiteral("ScreenUpdating"), true);
        });
        ignoringFailure("restore EnableAutoRecover", [&] {
            if (restore && vc)
                setMember(officeApplication(), QStringLiteral("EnableAutoRecover"), oldEnableAutoRecover);
        });
        ignoringFailure("restore AutomationSecurity", [&] {
            if (restore)
                setMember(officeApplication(), QStringLiteral("AutomationSecurity"), oldAutomationSecurity);
        });
        ignoringFailure("restore ApplicationSecurity", [&] {
            if (restore && vc)
                setMember(officeApplication(), QStringLiteral("ApplicationSecurity"), oldApplicationSecurity);
        });
        ignoringFailure("restore add-ins", [&] {
            if (settings->DisableAddins)
                restoreAddIns();
        });
        ignoringFailure("restore EnableEvents", [&] {
            if (restore && vc)
                setMember(officeApplication(), QStringLiteral("EnableEvents"), oldEnableEvents);
        });
    }
    FHost.connectionBeforeDisconnect();
    bool answered = true;
    // Safe with other runs in the same server: it ends only once they have gone, and their
    // workbooks stay open until then.
    if (forceQuit || (!FApplication.isEmptyNullOrNothing() && weCreatedApplication)) {
        try {
            objectOf(FApplication)->call(QStringLiteral("Quit"));
        } catch (const std::exception &e) {
            LogException(lvDebug, QStringLiteral("quit failed"), e);
            answered = false;
        }
    }
    FApplication = ole::Variant::null();
    FHost.connectionDropped();
    QMutexLocker locker(&FConnectionLock);
    FConnection.reset();
    FConnectionDropped = false;
    return answered;
}

void AppConnection::reset()
{
    FApplication = ole::Variant();
    QMutexLocker locker(&FConnectionLock);
    FConnection.reset();
}

void AppConnection::disableAddIns()
{
    const ole::Variant app = FApplication;
    const ole::DispatchPtr addIns = objectOf(member(app, QStringLiteral("AddIns")));
    const int count = addIns->get(QStringLiteral("Count")).toInt();
    for (int i = 1; i <= count; ++i) {
        const ole::Variant addIn = addIns->call(QStringLiteral("Item"), {i});
        if (!member(addIn, QStringLiteral("Installed")).toBool())
            continue;
        if (!disabledAddIns)
            disabledAddIns = std::make_unique<QList<QPair<QString, TAddIn>>>();
        const QString name = member(addIn, QStringLiteral("Name")).toString();
        disabledAddIns->append({name, TAddIn(app, i)});
    }
}

void AppConnection::restoreAddIns()
{
    if (!disabledAddIns)
        return;
    std::unique_ptr<QList<QPair<QString, TAddIn>>> list = std::move(disabledAddIns);
    for (qsizetype k = list->size() - 1; k >= 0; --k) {
        // One add-in that cannot be switched on again does not keep the others off.
        ignoringFailure("restore add-in", [&] { (*list)[k].second.restore(officeApplication()); });
    }
}

// ---------------------------------------------------------------------------------------
// Restarts

void AppConnection::checkRestartCount(int documentsProcessed)
{
    const int every = FHost.connectionSettings()->RestartDocCount;
    if (every > 0 && (documentsProcessed + 1) % every == 0)
        restartApplication(RestartScheduled);
}

void AppConnection::restartApplication(RestartReason reason)
{
    // A server this run started is quit, and this run then gets a fresh one. The server ends at
    // once when nobody else uses it; while another run that found it running still works in
    // it, it stays for that run alone, with its open workbooks, until that run lets go.
    // A server found running is only let go (a person may have started it): this run
    // connects to it again unless it ended meanwhile.
    // A failed server that this run started and that does not even answer Quit serves nobody
    // any more: it is ended by force.
    const qint64 started = FStartedServerPid.load();
    const qint64 current = FServerPid.load();
    const bool answered = disconnect(false);
    if (reason == RestartBroken && !answered && started != 0 && started == current && process::isAlive(started)) {
        process::close(started);
        if (!process::waitForExit(started, 1000))
            process::terminate(started);
    }
    if (started != 0 && !process::isAlive(started))
        FStartedServerPid = 0;
    connectApplication();
}

void AppConnection::rememberStartedServer(qint64 pid)
{
    QMutexLocker locker(&g_startedLock);
    g_startedPids.append(pid);
}

void AppConnection::killApplication(const QString &processName)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        qint64 pid = 0;
        {
            // Only servers this program started: another program's server, or one the user
            // started, is never ended from here.
            QMutexLocker locker(&g_startedLock);
            for (qsizetype k = 0; k < g_startedPids.size();) {
                const qint64 candidate = g_startedPids.at(k);
                if (!process::isAlive(candidate)) {
                    g_startedPids.removeAt(k);
                    continue;
                }
                const QString exe = process::executablePath(candidate);
                const bool matches = processName.contains(QLatin1Char('/'))
                                         ? exe.compare(processName, Qt::CaseInsensitive) == 0
                                         : QFileInfo(exe).fileName().compare(processName, Qt::CaseInsensitive) == 0;
                if (matches) {
                    pid = candidate;
                    break;
                }
                ++k;
            }
        }
        if (pid == 0)
            break; // none left: nothing to wait for
        process::close(pid);
        if (!process::waitForExit(pid, 0))
            process::terminate(pid);
        // Its exit, not a fixed pause, decides when the next one is looked for.
        process::waitForExit(pid, 1000);
    }
}
