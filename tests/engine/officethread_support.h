#pragma once
// What the run-thread tests share: a run class of their own (the run thread is abstract), a
// status window and a main window that record what reaches them, a private copy of the
// server executable (so that ending "the application" by name never touches another test's
// server), the class registry that points the test ProgIDs at it, and a recording wrapper
// that logs every member call with its arguments on its way to the real server.

#include "engine/RunOutput.h"
#include "engine/officeThread.h"
#include "platform/ole/Dispatch.h"
#include "support/TestEnv.h"

#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace officethreadtest {

// ProgIDs of the test registry: a started server; one reporting version "12.0"; the
// recorded variants of both (in-process wrappers around a started server).
extern const QString AppProgId;
extern const QString OldAppProgId;
extern const QString RecordedProgId;
extern const QString RecordedOldProgId;
extern const QString HangProgId; // every "Workbooks" get hangs
extern const QString BusyProgId; // "Version" is rejected, as by an application busy with a person
extern const QString ExeOnlyProgId; // its server cannot be started; the class of AppProgId
// Its registered server (exeStartsServer) fails the start that creates the class and serves
// at the next start (until it fails once more): what starting it from the EXE location needs.
extern const QString ExeStartsProgId;
QString exeStartsServer();
// The private server copy.
QString serverPath();
// File name of the private server copy (the run class's ProcessName), unique to this process.
QString serverName();
// For its lifetime the test registry is the class registry in force; the registry, the hooks
// files and the server copy are written once per binary. A test holds one for its whole run and
// leaves the registry as it found it.
class RunTestClasses
{
public:
    RunTestClasses();

private:
    testenv::ScopedEnv m_registry;
};
// Starts a server that stays when its clients go, as one the user started; returns its pid.
qint64 startUserServer(const QString &progId);
// Waits for the process to end (then kills it); true when it ended by itself.
bool ended(qint64 pid, int ms = 3000);

// Member calls seen by the recording wrapper, "get Name()->result", "get Name(args)",
// "put Name(args)=value" or "call Name(args)", shared across threads.
struct CallLog
{
    void add(const QString &line);
    QStringList lines() const;
    void clear();

private:
    mutable QMutex m_lock;
    QStringList m_lines;
};
CallLog &recordedCalls();

// Everything a status window is asked, in order, one text per call.
class FakeStatusWindow : public IStatusWindow
{
public:
    TOfficeThread *thread() const override { return m_thread; }
    void setThread(TOfficeThread *thread) override;
    void setStatus(const QString &s) override { log(QStringLiteral("status ") + s); }
    void setTaskProgressPercentage(int percent) override { log(QStringLiteral("progress %1").arg(percent)); }
    void setChangesMade(const QString &text) override { log(QStringLiteral("changes ") + text); }
    void setJobType(bool justFind, bool backupMode) override;
    void addChangedFile(int n, const QString &file, const QString &text, int count, const QString &display) override;
    void addNotChangedFile(int n, const QString &file, const QString &display) override;
    void addErrorFile(int n, const QString &file, const QString &text, const QString &display) override;
    void addInfoFile(int n, const QString &file, const QString &text, const QString &display) override;
    void addLinkReport(int n, const QString &file, const QString &text, const QString &display) override;
    void addChildRows(TResultListKind list, const QList<TResultChildRow> &rows) override;
    void setProgressTimerEnabled(bool enabled) override;
    bool progressTimerEnabled() const override { return m_progress; }
    void setTimeoutTimerEnabled(bool enabled) override;
    bool timeoutTimerEnabled() const override { return m_timeout; }
    void setCheckOfficeApplication(const QString &msapp, const QString &processName) override;
    void setCheckOfficeAutoKillSeconds(int seconds) override;
    void setCheckOfficeThread(TOfficeThread *thread) override;
    void hideCheckOffice() override { log(QStringLiteral("hideCheckOffice")); }
    void showStatusWindow() override;
    bool statusWindowVisible() const override { return m_visible; }
    void complete() override;
    void releaseStatusWindow() override { log(QStringLiteral("release")); }
    QString formattedResult(int format, const QString &filename) override;
    void SPStartWork(QObject *, const QString &) override {}
    void SPProgressWork(QObject *, const QString &) override {}
    void SPFinishWork(QObject *) override {}

    // The Cancel button answered Yes, as the window does it.
    void cancelRun();

    QStringList calls;
    // Lines starting with prefix.
    QStringList callsStartingWith(const QString &prefix) const;

private:
    void log(const QString &text) { calls.append(text); }
    TOfficeThread *m_thread = nullptr;
    bool m_progress = false;
    bool m_timeout = false;
    bool m_visible = false;
};

class FakeMainWindow : public QWidget, public IOfficeThreadOwner
{
public:
    void increaseThreadCount() override { calls.append(QStringLiteral("increase")); }
    void reduceThreadCount() override { calls.append(QStringLiteral("reduce")); }
    void officeThreadDestroyed(TOfficeThread *) override { calls.append(QStringLiteral("destroyed")); }
    void runEnded(const TRunEnd &end) override { ends.append(end); }
    QStringList calls;
    QList<TRunEnd> ends; // how each run ended, in order
};

// What a test run learns on its thread, kept after the thread object has gone.
struct RunObservations
{
    QStringList notes;
    qint64 firstPid = 0;
    QList<qint64> pids;
};

// The tests' run class: the server of the test registry, and a body given by the test.
class TestRun : public TOfficeThread
{
public:
    explicit TestRun(QString progId = AppProgId) : m_progId(std::move(progId)) {}

    QString ApplicationClassString(int) const override { return m_progId; }
    QString websitefolder() const override { return QStringLiteral("sheettest"); }
    QString msapp() const override { return QStringLiteral("Sheet Test"); }
    QString ProcessName() const override { return serverName(); }

    // The run's state the tests look at.
    using TOfficeThread::job;
    using TOfficeThread::setJob;
    using TOfficeThread::ActiveDocument;
    using TOfficeThread::currentFilename;
    using TOfficeThread::fileChanges;
    using TOfficeThread::getFilesThread;

    std::function<int(TestRun &)> body;
    // The application-side replace of one line in one range.
    std::function<void(TSearchLineBase *, bool recordChanges)> replacePart;
    std::shared_ptr<RunObservations> seen = std::make_shared<RunObservations>();
    // The pid of the server now connected.
    qint64 pid() const { return serverProcessId(); }

protected:
    int runProcess() override { return body ? body(*this) : 0; }
    void doReplacePart(const ole::Variant &, TSearchLineBase *line, bool recordChanges) override
    {
        if (replacePart)
            replacePart(line, recordChanges);
    }

private:
    QString m_progId;
};

// What the application's exception display is given during one scope, by message.
class ShownExceptions
{
public:
    ShownExceptions();
    ~ShownExceptions();
    ShownExceptions(const ShownExceptions &) = delete;
    ShownExceptions &operator=(const ShownExceptions &) = delete;
    QStringList messages() const;
    void clear();

private:
    void (*m_previous)(const std::exception &);
};

// A settings object for a run: one plain search line, start folder and file types given.
TSettingsBaseWithList *newSettings();

// Starts the run and keeps events flowing until its thread object has gone (it frees
// itself); false when that took longer than ms.
bool runToEnd(TestRun *run, TSettingsBaseWithList *settings, FakeStatusWindow &status, bool interactive = true,
              int ms = 30000);
// The same in two halves, for a test that acts while the run is going on.
void startRun(TestRun *run, TSettingsBaseWithList *settings, FakeStatusWindow &status, bool interactive = true);
bool waitGone(const QPointer<TestRun> &run, int ms = 30000);
// Keeps events flowing until the condition holds or ms have passed.
bool waitUntil(const std::function<bool()> &condition, int ms = 10000);

} // namespace officethreadtest
