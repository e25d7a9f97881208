/*
 * Holds what the run-thread tests share: a private server copy and a class registry written once
 * per process, a recording wrapper that logs each member call, a status window fake that turns
 * each call into one text line, a capture of the messages given to the application's exception
 * handler, and helpers that start a run and keep events flowing until its thread object has gone.
 * The registry only takes effect while a RunTestClasses object holds the environment variable. The
 * recorded ProgIDs are served in-process and wrap objects made from AppProgId or OldAppProgId, so
 * they work only while that registry is in force. Every recorded call and every status call ends
 * up as one line that tests compare as text.
 */
#include "officethread_support.h"

#include "support/TestEnv.h"

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/gui/GUISynchronizableThread.h"
#include "platform/ole/Automation.h"
#include "platform/process/Process.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace officethreadtest {

const QString AppProgId = QStringLiteral("RunTest.Application");
const QString OldAppProgId = QStringLiteral("RunTest.Old");
const QString RecordedProgId = QStringLiteral("RunTest.Recorded");
const QString RecordedOldProgId = QStringLiteral("RunTest.RecordedOld");
const QString HangProgId = QStringLiteral("RunTest.Hang");
const QString BusyProgId = QStringLiteral("RunTest.Busy");
const QString ExeOnlyProgId = QStringLiteral("RunTest.ExeOnly");
const QString ExeStartsProgId = QStringLiteral("RunTest.ExeStarts");

QString exeStartsServer()
{
    return testenv::root() + QStringLiteral("/bin/runtest-exe-starts");
}

QString serverPath()
{
    return testenv::root() + QStringLiteral("/bin/") + serverName();
}

// With pid 4242 this gives "runtest-server-4242", the name that ProcessName reports and that
// serverPath places under the test root.
QString serverName()
{
    // Unique to this test process: ending "the application" by name must never reach the
    // servers of tests running beside it.
    return QStringLiteral("runtest-server-%1").arg(QCoreApplication::applicationPid());
}

namespace {

// Objects, empty, null, error and array values become fixed placeholders, so a log line stays the
// same from one run to the next; every other type uses its own text form.
QString variantText(const ole::Variant &v)
{
    switch (v.type()) {
    case ole::Variant::Type::Dispatch: return QStringLiteral("<object>");
    case ole::Variant::Type::Empty: return QStringLiteral("<empty>");
    case ole::Variant::Type::Null: return QStringLiteral("<null>");
    case ole::Variant::Type::Error: return QStringLiteral("<error>");
    case ole::Variant::Type::Array: return QStringLiteral("<array>");
    default: return v.toString();
    }
}

// Passes every call to the real object and logs it; objects that come back are wrapped too.
class Recorder : public ole::Dispatch
{
public:
    explicit Recorder(ole::DispatchPtr inner) : m_inner(std::move(inner)) {}

    // The line is built before the inner call, but it is recorded only after the call returns, so
    // a call that throws is never logged. With one argument "x" and value v, a put of Name gives
    // "put Name(x)=v".
    ole::Variant invoke(const ole::Invocation &inv) override
    {
        QStringList args;
        for (const ole::Variant &a : inv.args)
            args.append(variantText(a));
        QString line = (inv.kind == ole::InvokeKind::Get   ? QStringLiteral("get ")
                        : inv.kind == ole::InvokeKind::Put ? QStringLiteral("put ")
                                                           : QStringLiteral("call ")) +
                       inv.name + QLatin1Char('(') + args.join(QLatin1Char(',')) + QLatin1Char(')');
        if (inv.kind == ole::InvokeKind::Put)
            line += QLatin1Char('=') + variantText(inv.value);
        const ole::Variant result = m_inner->invoke(inv);
        // Only gets without arguments show their result, so indexed gets such as "get Item(1)"
        // carry no result.
        if (inv.kind == ole::InvokeKind::Get && inv.args.isEmpty())
            line += QStringLiteral("->") + variantText(result);
        recordedCalls().add(line);
        // Objects that come back are wrapped as well, so calls on sub-objects are logged too; a
        // Dispatch variant holding no object is returned as it is.
        if (result.type() == ole::Variant::Type::Dispatch && result.toDispatch())
            return ole::Variant(ole::DispatchPtr(std::make_shared<Recorder>(result.toDispatch())));
        return result;
    }

private:
    ole::DispatchPtr m_inner;
};

} // namespace

void CallLog::add(const QString &line)
{
    // Lines are added on the run thread while the test thread reads them, so every access holds
    // the lock.
    QMutexLocker locker(&m_lock);
    m_lines.append(line);
}

QStringList CallLog::lines() const
{
    QMutexLocker locker(&m_lock);
    // Returns a copy taken under the lock, so the caller can go through it without holding the
    // lock.
    return m_lines;
}

void CallLog::clear()
{
    QMutexLocker locker(&m_lock);
    m_lines.clear();
}

CallLog &recordedCalls()
{
    // A single log for the whole process, created at first use and never reset except by clear.
    static CallLog log;
    return log;
}

namespace {

// The registry file, written with everything it names at the first call.
QString classesFile()
{
    // The lambda runs once per process, and later calls return the same path. Files removed after
    // that first call are not written again.
    static const QString file = [] {
        const QString server = serverPath();
        QDir().mkpath(QFileInfo(server).absolutePath());
        // QFile::copy does not overwrite an existing file, so a server copy that is already in
        // place is kept.
        QFile::copy(QStringLiteral(ZANDREL_BIN_DIR "/sheetserver"), server);
        QFile::setPermissions(server, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray s = server.toUtf8();
        const QString root = testenv::root();
        const QString oldHooks = testenv::writeFile(root + QStringLiteral("/runtest-old.ini"), "[server]\nversion=12.0\n");
        const QString hangHooks = testenv::writeFile(root + QStringLiteral("/runtest-hang.ini"),
                                                     "[rule hang]\nmember=Workbooks\naction=hang\n");
        const QString busyHooks = testenv::writeFile(root + QStringLiteral("/runtest-busy.ini"),
                                                     "[rule busy]\nmember=Version\naction=reject\n");
        // The first start creates a "$0.once" marker and exits with 1. The next start removes the
        // marker and execs the real server, so starts fail and serve in turn.
        const QString exeStarts = testenv::writeFile(
            exeStartsServer(), "#!/bin/sh\n"
                               "if [ -e \"$0.once\" ]; then rm -f \"$0.once\"; exec '" + s + "' \"$@\"; fi\n"
                               "touch \"$0.once\"\nexit 1\n");
        QFile::setPermissions(exeStarts, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Each test ProgID gets its own section. ExeOnly uses AppProgId's class but points at a
        // server path that does not exist.
        const QString classes = testenv::writeFile(
            root + QStringLiteral("/runtest-classes.ini"),
            "[RunTest.Application]\nclass=RunTest.Application.16\nserver=" + s + "\n\n"
            "[RunTest.Old]\nclass=RunTest.Old\nserver=" + s + "\nargs=--test-hooks " + oldHooks.toUtf8() + "\n\n"
            "[RunTest.KeepAlive]\nclass=RunTest.Application.16\nserver=" + s + "\nargs=--keep-alive\n\n"
            "[RunTest.Hang]\nclass=RunTest.Hang\nserver=" + s + "\nargs=--test-hooks " + hangHooks.toUtf8() + "\n\n"
            "[RunTest.Busy]\nclass=RunTest.Busy\nserver=" + s + "\nargs=--test-hooks " + busyHooks.toUtf8() + "\n\n"
            "[RunTest.ExeOnly]\nclass=RunTest.Application.16\nserver=/nonexistent/" + serverName().toUtf8() + "\n\n"
            "[RunTest.ExeStarts]\nclass=RunTest.ExeStarts\nserver=" + exeStarts.toUtf8() + "\n");
        // These ProgIDs are in-process factories. They create the real object through the
        // registry, so they need RunTestClasses in force when they are called.
        ole::registerInprocServer(RecordedProgId, [] {
            return ole::DispatchPtr(std::make_shared<Recorder>(ole::createObject(AppProgId)));
        });
        ole::registerInprocServer(RecordedOldProgId, [] {
            return ole::DispatchPtr(std::make_shared<Recorder>(ole::createObject(OldAppProgId)));
        });
        return classes;
    }();
    return file;
}

} // namespace

// The environment variable points at the test registry for this object's lifetime; ScopedEnv puts
// back the previous value when it is destroyed.
RunTestClasses::RunTestClasses() : m_registry("ZANDREL_AUTOMATION_CLASSES", classesFile()) {}

qint64 startUserServer(const QString &progId)
{
    // The keep-alive entry shares the class of the plain one, so it becomes its running object.
    const ole::DispatchPtr app = ole::createObject(progId);
    // The returned object is released when this function returns, so the server outlives it only
    // for an entry that keeps it alive.
    return ole::serverProcessId(app);
}

bool ended(qint64 pid, int ms)
{
    // When the process has not ended within ms, it is terminated and given one more second. The
    // result is false either way.
    if (process::waitForExit(pid, ms))
        return true;
    process::terminate(pid);
    process::waitForExit(pid, 1000);
    return false;
}

// ---------------------------------------------------------------------------------------

void FakeStatusWindow::setThread(TOfficeThread *thread)
{
    m_thread = thread;
    log(thread ? QStringLiteral("thread set") : QStringLiteral("thread cleared"));
}

void FakeStatusWindow::setJobType(bool justFind, bool backupMode)
{
    log(QStringLiteral("jobType %1 %2").arg(justFind).arg(backupMode));
}

void FakeStatusWindow::addChangedFile(int n, const QString &file, const QString &text, int count, const QString &display)
{
    // addChangedFile(1, "a.xlsx", "t", 3, "d") logs "changed 1|a.xlsx|t|3|d".
    log(QStringLiteral("changed %1|%2|%3|%4|%5").arg(n).arg(file, text).arg(count).arg(display));
}

void FakeStatusWindow::addNotChangedFile(int n, const QString &file, const QString &display)
{
    log(QStringLiteral("notChanged %1|%2|%3").arg(n).arg(file, display));
}

void FakeStatusWindow::addErrorFile(int n, const QString &file, const QString &text, const QString &display)
{
    log(QStringLiteral("error %1|%2|%3|%4").arg(n).arg(file, text, display));
}

void FakeStatusWindow::addInfoFile(int n, const QString &file, const QString &text, const QString &display)
{
    log(QStringLiteral("info %1|%2|%3|%4").arg(n).arg(file, text, display));
}

void FakeStatusWindow::addLinkReport(int n, const QString &file, const QString &text, const QString &display)
{
    log(QStringLiteral("link %1|%2|%3|%4").arg(n).arg(file, text, display));
}

void FakeStatusWindow::addChildRows(TResultListKind list, const QList<TResultChildRow> &rows)
{
    // One line per row, with the list kind written as its integer value.
    for (const TResultChildRow &r : rows)
        log(QStringLiteral("child %1|%2|%3|%4").arg(int(list)).arg(r.term).arg(r.count).arg(r.text));
}

void FakeStatusWindow::setProgressTimerEnabled(bool enabled)
{
    m_progress = enabled;
    log(QStringLiteral("progressTimer %1").arg(enabled));
}

void FakeStatusWindow::setTimeoutTimerEnabled(bool enabled)
{
    m_timeout = enabled;
    log(QStringLiteral("timeoutTimer %1").arg(enabled));
}

void FakeStatusWindow::setCheckOfficeApplication(const QString &msapp, const QString &processName)
{
    log(QStringLiteral("checkOffice app %1|%2").arg(msapp, processName));
}

void FakeStatusWindow::setCheckOfficeAutoKillSeconds(int seconds)
{
    log(QStringLiteral("checkOffice seconds %1").arg(seconds));
}

void FakeStatusWindow::setCheckOfficeThread(TOfficeThread *thread)
{
    log(QStringLiteral("checkOffice thread"));
}

void FakeStatusWindow::showStatusWindow()
{
    m_visible = true;
    log(QStringLiteral("show"));
}

void FakeStatusWindow::complete()
{
    // Clearing the thread here means a later cancelRun only sets the terminated flag.
    m_thread = nullptr;
    log(QStringLiteral("complete"));
}

QString FakeStatusWindow::formattedResult(int format, const QString &filename)
{
    log(QStringLiteral("report %1|%2").arg(format).arg(filename));
    return QString();
}

void FakeStatusWindow::cancelRun()
{
    TOfficeThread *t = m_thread;
    // The shared flag is set even when no thread is attached, as the window does.
    shared()->terminated = true;
    if (!t)
        return;
    t->Terminate();
    t->TerminateFilesThread();
    // Detaching the status form stops the thread from reporting to this window after the cancel.
    t->statusForm = nullptr;
    m_thread = nullptr;
    log(QStringLiteral("cancelled"));
    // Resume comes last, so the thread goes on only after its stop flags are set and it has been
    // detached.
    t->Resume();
}

QStringList FakeStatusWindow::callsStartingWith(const QString &prefix) const
{
    QStringList out;
    for (const QString &c : calls)
        if (c.startsWith(prefix))
            out.append(c);
    return out;
}

// ---------------------------------------------------------------------------------------

namespace {
// The handler is a captureless lambda passed as a function pointer, so it cannot reach the object
// and must write to these process-wide globals.
QMutex g_shownLock;
QStringList g_shown;
} // namespace

ShownExceptions::ShownExceptions()
    : m_previous(SetApplicationExceptionHandler([](const std::exception &e) {
          QMutexLocker locker(&g_shownLock);
          g_shown.append(QString::fromUtf8(e.what()));
      }))
{
    // Clearing happens after the handler is installed, so messages from before this scope never
    // appear.
    clear();
}

ShownExceptions::~ShownExceptions()
{
    SetApplicationExceptionHandler(m_previous);
}

QStringList ShownExceptions::messages() const
{
    QMutexLocker locker(&g_shownLock);
    return g_shown;
}

void ShownExceptions::clear()
{
    QMutexLocker locker(&g_shownLock);
    g_shown.clear();
}

// ---------------------------------------------------------------------------------------

TSettingsBaseWithList *newSettings()
{
    // The settings classes are registered before any create call on them.
    registerSettingsClasses();
    auto *settings = create<TSettings>();
    settings->setStartFolder(QStringLiteral("/data/books"));
    settings->FileType = QStringLiteral("*.xlsx");
    settings->DisableAddins = false;
    settings->RestartDocCount = 0;
    auto *line = create<TSearchLine>();
    line->Search_Box = QStringLiteral("alpha");
    line->Replace_Box = QStringLiteral("beta");
    settings->addLine(line);
    return settings;
}

void startRun(TestRun *run, TSettingsBaseWithList *settings, FakeStatusWindow &status, bool interactive)
{
    TGUISynchronizableThread::Helper();
    run->create(settings, &status, interactive);
}

bool waitUntil(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the clock, so a condition that already holds returns true
    // even with ms of 0. A wait can run past ms by about one 20 ms round.
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents does not carry out deferred deletes, so they are sent here explicitly;
        // this is what lets a QPointer to a self-deleting thread object become null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

bool waitGone(const QPointer<TestRun> &run, int ms)
{
    return waitUntil([&run] { return run.isNull(); }, ms);
}

bool runToEnd(TestRun *run, TSettingsBaseWithList *settings, FakeStatusWindow &status, bool interactive, int ms)
{
    // The guard is taken before the start, because the run frees itself and the raw pointer may
    // dangle once startRun has returned.
    QPointer<TestRun> alive(run);
    startRun(run, settings, status, interactive);
    return waitGone(alive, ms);
}

} // namespace officethreadtest
