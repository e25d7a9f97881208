#pragma once
// A run's connection to the spreadsheet application: finding a running instance or starting
// one, configuring it for unattended work and putting its settings back, the add-ins it
// switches off, restarts, ending the server process, and the drop of the connection that the
// unresponsive-application dialog does from the GUI thread.
//
// Owned by the run thread and used on it, except clearOfficePointer (GUI thread, while the run
// thread is paused) and the process ids (any thread). What it needs of the run (its settings,
// questions to a person, error rows, the watchdog, the run class's own configuration) it asks
// of its host.

#include "foundation/core/DialogPresenter.h"
#include "platform/ole/Dispatch.h"
#include "platform/ole/Variant.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

#include <atomic>
#include <memory>

class TOfficeBase;
namespace ole {
struct ClassEntry;
}

// One add-in that the run switched off.
class TAddIn
{
public:
    // Switches add-in i (1-based) of the application's AddIns off and keeps i.
    TAddIn(const ole::Variant &officeApplication, int i);
    // Switches it on again.
    void restore(const ole::Variant &officeApplication);

    int i = 0;
};

// What the connection asks of the run it belongs to (the run thread implements it).
class IAppConnectionHost
{
public:
    // The run's settings (AppVersion, ExeLocation, KeepVisible, AllowAlerts, DisableAddins,
    // RestartDocCount).
    virtual TOfficeBase *connectionSettings() const = 0;
    // The ProgID for an application version, the application's display name, its process name.
    virtual QString connectionProgId(int appVersion) const = 0;
    virtual QString connectionAppName() const = 0;
    virtual QString connectionProcessName() const = 0;
    // A question to a person (Cancel when it never reached anybody) and an error row.
    virtual int connectionAsk(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons) = 0;
    virtual void connectionError(const QString &text) = 0;
    // The row that says the application is started again after it was dropped: filed under
    // the workbook the run was at when the connection went.
    virtual void connectionRestarted(const QString &text) = 0;
    // The watchdog of the status window on or off; the connection was made or dropped.
    virtual void connectionWatchdog(bool on) = 0;
    virtual void connectionMade() = 0;
    virtual void connectionDropped() = 0;
    // The run class's configuration of a new connection and its restoring before a disconnect
    // (both after the common steps here).
    virtual void connectionConfigure() = 0;
    virtual void connectionBeforeDisconnect() = 0;
    // The run was cancelled: no further connection attempt is made.
    virtual bool connectionCancelled() = 0;

protected:
    ~IAppConnectionHost() = default;
};

class AppConnection
{
public:
    explicit AppConnection(IAppConnectionHost &host) : FHost(host) {}

    // True when a running instance of progId (the ProgID of the AppVersion setting appVersion)
    // was found and put into Application.
    static bool getActiveApplication(int appVersion, const QString &progId, ole::Variant &Application);
    // Starts a new instance; false (after telling the person what to do) when it cannot.
    bool getInActiveApplication();
    // Connects (running or new instance), recognises and configures the application; raises
    // when none can be had.
    void connectApplication();
    // The application, reconnecting first when the connection has been dropped.
    ole::Variant officeApplication();
    // The common configuration of a new connection; each step's old value is kept.
    void configureApp();
    // Puts back what configureApp changed, switches the add-ins on again, quits the
    // application when this run started it (or forceQuit) and forgets it. False when the
    // application did not answer that Quit.
    bool disconnect(bool forceQuit);
    // Every RestartDocCount-th document the application is started afresh.
    void checkRestartCount(int documentsProcessed);
    // A fresh application where that disturbs nobody: the run puts back what it changed and
    // quits the server when it started it (another run working in it keeps it until it lets
    // go), else lets go, and connects again: to a new server unless the one it let go stays
    // in use. A server this run started that has failed (RestartBroken) and does not answer
    // Quit is ended by force.
    enum RestartReason { RestartScheduled, RestartBroken };
    void restartApplication(RestartReason reason);
    // GUI thread, while the run thread is paused: drops the connection without any call; the
    // next officeApplication reconnects.
    void clearOfficePointer();
    void disableAddIns();
    void restoreAddIns();
    // Forgets the application without any call (the run has ended).
    void reset();

    // Whether path is the registered server of a class: the same file once links are
    // resolved.
    static bool isRegisteredServer(const QString &path, const ole::ClassEntry &entry);

    // Ends the servers of that executable that this program started (one per attempt, ten
    // attempts 100 ms apart); no other process is ever ended.
    static void killApplication(const QString &processName);
    // A server process this program started (and may therefore end).
    static void rememberStartedServer(qint64 pid);

    // The server process of the current connection, and of the one this run started (0 when
    // none or in-process).
    qint64 serverProcessId() const { return FServerPid.load(); }
    qint64 startedServerPid() const { return FStartedServerPid.load(); }

    // ---- The connection's state, as the run uses it (run thread).
    ole::Variant FApplication;
    bool weCreatedApplication = false;
    QString FOfficeApplicationVersion;
    bool FIsPowerPoint = false, FIsExcel = false, FIsWord = false;
    // No application could be had: nothing is restored.
    std::atomic<bool> NoOfficeApplication{false};
    // Names of the add-ins switched off, each with its TAddIn; null until the first.
    std::unique_ptr<QList<QPair<QString, TAddIn>>> disabledAddIns;
    ole::Variant oldAutomationSecurity, oldApplicationSecurity, oldEnableAutoRecover;
    bool oldEnableEvents = false;

private:
    // No application can be had: NoOfficeApplication, and raises with the reason (its row is
    // already added).
    [[noreturn]] void giveUp(const QString &reason);
    void rememberConnection();
    // Whether there is an application to restore (reconnecting to one that a restart dropped).
    bool restoreTarget();

    IAppConnectionHost &FHost;
    // The connection as the GUI thread may drop it (clearOfficePointer).
    mutable QMutex FConnectionLock;
    ole::DispatchPtr FConnection;
    std::atomic<bool> FConnectionDropped{false};
    std::atomic<qint64> FServerPid{0};
    std::atomic<qint64> FStartedServerPid{0};
    // The last start's server was started but never answered (it ended first, or was ended
    // after the wait): why, as its start reported it, naming its log (empty otherwise). Such a
    // server is installed, so this is what the run reports in place of "not installed".
    QString FServerStartFailure;
    // Unattended only: why the run could not have an application; set once a connection failed
    // for good, after which no connection is tried again in this run.
    QString FGaveUpReason;
};
