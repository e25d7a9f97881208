// The run thread: construction, the thread body, the GUI steps that report to the status
// window, the dialogs, the consumer side of the shared file list and the program-end wait.

#include "engine/officeThread.h"

#include "engine/OfficeWatcherThread.h"
#include "engine/fileThread.h"

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/LoadStrings.h"
#include "foundation/core/logging.h"
#include "platform/ole/Apartment.h"
#include "platform/process/Process.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>

namespace {

TOfficeThread::TFilesThreadFactory g_filesThreadFactory = &TGetFilesThread::make;

// Run threads alive, for the program-end wait.
QMutex g_runsLock;
QList<TOfficeThread *> g_runs;

void logDebug(const QString &text)
{
    LogMsg(text, lvDebug);
}

// What the call hook raises for a call that callUnlessCancelled keeps from going out.
class ECallRefused : public EAbort
{
public:
    ECallRefused() : EAbort(QStringLiteral("not sent: the run is cancelled")) {}
};

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    // Never 0, which stands for "no call yet".
    return clock.elapsed() + 1;
}

} // namespace

// ---------------------------------------------------------------------------------------
// IOfficeThreadOwner

namespace {
// Owners alive, in the order they were made (GUI thread only).
QList<const IOfficeThreadOwner *> g_owners;
} // namespace

IOfficeThreadOwner::IOfficeThreadOwner()
{
    g_owners.append(this);
}

IOfficeThreadOwner::~IOfficeThreadOwner()
{
    g_owners.removeAll(this);
}

IOfficeThreadOwner *IOfficeThreadOwner::first()
{
    return g_owners.isEmpty() ? nullptr : const_cast<IOfficeThreadOwner *>(g_owners.first());
}

bool IOfficeThreadOwner::isAlive(const IOfficeThreadOwner *owner)
{
    return owner && g_owners.contains(owner);
}

// ---------------------------------------------------------------------------------------
// Construction and destruction

TGUISynchronizableThread *TGetFilesThread::make(TOfficeThread *parent)
{
    return new TGetFilesThread(parent->settings, parent->fileQueue(), parent->statusForm, parent->documentsProcessed);
}

int TOfficeThread::autoKillSeconds(int setting, bool unattended)
{
    // Nobody answers the unresponsive-application dialog of an unattended run: "wait for a
    // person" (0) would wait for ever, so a frozen server is ended after a minute instead.
    return setting == 0 && unattended ? 60 : setting;
}

TOfficeThread::TFilesThreadFactory TOfficeThread::setFilesThreadFactory(TFilesThreadFactory factory)
{
    TFilesThreadFactory old = g_filesThreadFactory;
    g_filesThreadFactory = factory;
    return old;
}

TOfficeThread::TOfficeThread()
    : statusShared(std::make_shared<TStatusShared>())
{
}

void TOfficeThread::setJob(RunJob job)
{
    FJob = std::move(job);
    settings = FJob.settings();
}

void TOfficeThread::create(TSettingsBaseWithList *&lsettings, IStatusWindow *status, bool interactive_)
{
    TSettingsBaseWithList *taken = lsettings;
    lsettings = nullptr;
    create(RunJob(taken), status, interactive_);
}

void TOfficeThread::create(RunJob job, IStatusWindow *status, bool interactive_)
{
    logDebug(QStringLiteral("creating office thread. Not suspended"));
    logDebug(QStringLiteral("initializing thread variables"));
    setFreeOnTerminate(true);

    documentsProcessed = 0;
    FAppConnection.NoOfficeApplication = false;
    statusForm = status;
    FStatusWindow = status;
    FStatusWindowObject = dynamic_cast<QObject *>(status);
    if (status) {
        statusShared = status->shared();
        status->setCheckOfficeApplication(msapp(), ProcessName());
        status->setThread(this);
    }

    setJob(std::move(job));
    if (status)
        status->setJobType(settings->justfind, settings->Backup);

    interactive = interactive_;

    logDebug(QStringLiteral("creating thread signaling objects"));
    logDebug(QStringLiteral("creating file thread"));
    if (g_filesThreadFactory)
        getFilesThread = g_filesThreadFactory(this);

    if (status)
        status->setCheckOfficeAutoKillSeconds(autoKillSeconds(settings->AutoKillSeconds, IsServiceMode()));

    if (settings->LongestFirst) {
        logDebug(QStringLiteral("sorting search lines"));
        QList<TSearchLineBase *> lines;
        for (int i = 0; i < settings->lineCount(); ++i)
            lines.append(settings->line(i));
        std::stable_sort(lines.begin(), lines.end(), [](const TSearchLineBase *a, const TSearchLineBase *b) {
            return a->Search_Box.size() > b->Search_Box.size();
        });
        settings->SearchLines->Clear();
        for (TSearchLineBase *line : lines)
            settings->addLine(line);
    }

    if (settings->PreventOverlap) {
        settings->checkForOverlap();
        FJob.adoptListedLines(); // the overlap copies
    }

    // Folders are "/"-separated here; one trailing separator marks the folder.
    QString folder = settings->getStartFolder();
    if (folder.startsWith(QLatin1Char('"')))
        folder.remove(0, 1);
    if (folder.endsWith(QLatin1Char('"')))
        folder.chop(1);
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('/');
    settings->setStartFolder(folder);

    if (IOfficeThreadOwner *owner = FindMainForm())
        owner->increaseThreadCount();
    logDebug(QStringLiteral("finished creating office thread"));
    {
        QMutexLocker locker(&g_runsLock);
        g_runs.append(this);
    }
    start();
}

// Runs on the GUI thread once the thread has finished (it frees itself): lets go of the main
// window and the status window, ends and frees the file thread, frees the list and the settings.
TOfficeThread::~TOfficeThread()
{
    if (FMainForm && IOfficeThreadOwner::isAlive(FMainForm))
        FMainForm->officeThreadDestroyed(this);
    if (IStatusWindow *sf = statusForm.load(); sf && sf->thread() == this) {
        sf->setThread(nullptr);
        statusForm = nullptr;
    }
    if (FStatusWindowObject)
        FStatusWindow->setCheckOfficeThread(nullptr);
    if (getFilesThread) {
        if (getFilesThread->isRunning()) {
            getFilesThread->Terminate();
            getFilesThread->Resume();
            // It may be waiting for a GUI step of its own: keep the bridge going meanwhile.
            while (!getFilesThread->wait(QDeadlineTimer(10)))
                QCoreApplication::sendPostedEvents(Helper());
        }
        delete getFilesThread;
        getFilesThread = nullptr;
    }
    FFileQueue.clear();
    settings = nullptr;
    FJob = RunJob();
    QMutexLocker locker(&g_runsLock);
    g_runs.removeAll(this);
}

IOfficeThreadOwner *TOfficeThread::FindMainForm()
{
    if (!FMainFormSearched) {
        FMainFormSearched = true;
        FMainForm = IOfficeThreadOwner::first();
    }
    return IOfficeThreadOwner::isAlive(FMainForm) ? FMainForm : nullptr;
}

void TOfficeThread::TerminateFilesThread()
{
    if (getFilesThread)
        getFilesThread->Terminate();
}

bool TOfficeThread::isCancelled()
{
    if (IsGUIThread())
        QCoreApplication::processEvents();
    return statusForm.load() == nullptr || statusShared->terminated.load() || Terminated();
}

// ---------------------------------------------------------------------------------------
// Program end

int TOfficeThread::runThreadCount()
{
    QMutexLocker locker(&g_runsLock);
    return int(g_runs.size());
}

bool TOfficeThread::waitForRunThreads(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QPointer<TOfficeThread> next;
        {
            QMutexLocker locker(&g_runsLock);
            for (TOfficeThread *t : g_runs)
                if (!t->isFinished()) {
                    next = t;
                    break;
                }
        }
        if (!next)
            break;
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || !TGUISynchronizableThread::WaitForWithEvents(next.data(), int(left)))
            break;
    }
    // Let the finished ones be deleted: a thread's end reaches this thread as a queued call of
    // deleteLater, which then queues the delete itself.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QList<qint64> pids;
    {
        QMutexLocker locker(&g_runsLock);
        for (TOfficeThread *t : g_runs)
            if (!t->isFinished() && t->FAppConnection.startedServerPid() != 0)
                pids.append(t->FAppConnection.startedServerPid());
        if (pids.isEmpty() && std::all_of(g_runs.begin(), g_runs.end(), [](TOfficeThread *t) { return t->isFinished(); }))
            return true;
    }
    for (qint64 pid : pids) {
        LogFmt(QStringLiteral("run thread still busy at program end: ending server %d"), {pid}, lvWarning);
        process::close(pid);
        if (!process::waitForExit(pid, 1000))
            process::terminate(pid);
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// The thread body

void TOfficeThread::Execute()
{
    logDebug(QStringLiteral("office thread is starting execution"));
    FException = nullptr;
    {
        ole::Apartment apartment;
        ole::setCallHook([this] { beforeRemoteCall(); }, &TGUISynchronizableThread::PassPauseGate);
        documentsChanged = 0;
        globalChanges = 0;
        FChangesCounted = false;

        logDebug(QStringLiteral("starting file search thread"));
        if (getFilesThread)
            getFilesThread->start();
        try {
            FWatcher = std::make_unique<TOfficeWatcherThread>(settings->ThisApplicationID());
            FWatcher->start();
        } catch (const std::exception &e) {
            LogException(lvError, QStringLiteral("cannot start the office watcher"), e);
        }

        try {
            // Why the run did not get to its end, when it did not.
            QString abortReason;
            // The status of a cancelled run.
            QString cancelledStatus;
            try {
                toOutput([](IStatusWindow &w) { w.showStatusWindow(); });

                logDebug(QStringLiteral("cleaning up search lines"));
                QList<TSearchLineBase *> kept;
                QList<TSearchLineBase *> dropped;
                for (int i = 0; i < settings->lineCount(); ++i) {
                    TSearchLineBase *line = settings->line(i);
                    if (line && line->Search_Box.isEmpty() && line->CheckEmpty())
                        dropped.append(line);
                    else
                        kept.append(line);
                }
                if (!dropped.isEmpty()) {
                    settings->SearchLines->Clear();
                    for (TSearchLineBase *line : kept)
                        settings->addLine(line);
                    // The job still owns them and frees them with the rest.
                }

                toOutput([this](IStatusWindow &w) {
                    statusShared->startTime = Now();
                    w.setProgressTimerEnabled(true);
                });
                setTaskProgressPercentage(0);
                logDebug(QStringLiteral("starting process"));

                runProcess();

                LogFmt(QStringLiteral("processed %d files and %d folders"), {FFileQueue.totalFiles(), FFileQueue.totalFolders()},
                       lvDebug);
                // A library that could not be reached has its error row; "no files matched"
                // would file that failure as a result.
                if (FFileQueue.totalFiles() == 0 && !FFileQueue.sourceFailed() && !statusShared->terminated.load()) {
                    QString none;
                    switch (settings->FileMode) {
                    case 0:
                        none = QStringLiteral("No files matched your search path of ") + settings->getStartFolder() +
                                   settings->FileType;
                        if (settings->HasStartDate || settings->HasEndDate || settings->HasStartTime ||
                            settings->HasEndTime)
                            none += QStringLiteral(" with configured date/time filtering.");
                        break;
                    case 1:
                        none = QStringLiteral("No files matched the contents of your list file ") +
                                   settings->ListFileName;
                        break;
                    default:
                        none = QStringLiteral("No files matched your list of files");
                        break;
                    }
                    // A run that reached no file has failed: the text stands in the errors only,
                    // never as a changed or unchanged file.
                    addErrorFile(none);
                }
                setTaskProgressPercentage(100);

                // A cancelled run's end is said after this guard, also when it failed.
                if (!statusShared->terminated.load()) {
                    const std::initializer_list<FormatArg> counts{documentsChanged, FFileQueue.totalFiles()};
                    setStatus(settings->justfind
                                  ? TranslateFmt(5220,
                                                 QStringLiteral("Complete. %d documents contained the search text (%d "
                                                                "processed)"),
                                                 counts)
                                  : TranslateFmt(5110, QStringLiteral("Complete. %d documents changed (%d processed)"),
                                                 counts));
                }
            } catch (const std::exception &e) {
                LogException(lvError, QStringLiteral("error processing files"), e);
                HandleException();
                abortReason = rtl::exceptionMessage(e);
                if (abortReason.isEmpty())
                    abortReason = QStringLiteral("The run was aborted");
            }

            if (statusShared->terminated.load()) {
                // The window a cancel let go of still gets the run's end, counted as the disk
                // has it: the report that follows says it.
                cancelledStatus = interruptedStatus();
                const QString changes = FChangesCounted ? changesText() : QString();
                toResultWindow([status = cancelledStatus, changes](IStatusWindow &w) {
                    if (!changes.isEmpty())
                        w.setChangesMade(changes);
                    w.setStatus(status);
                });
            }
            // The report is written however the run ended: a script reads it beside the exit
            // code. One that cannot be written fails the run as a whole.
            QString reportFailure;
            try {
                writeCommandLineReport();
            } catch (const std::exception &e) {
                LogException(lvError, QStringLiteral("cannot write the report"), e);
                HandleException();
                reportFailure = rtl::exceptionMessage(e);
            }
            TRunEnd end = TRunEnd::classify(abortReason, FFileQueue.totalFiles(), documentsProcessed.load(),
                                            statusShared->failures, cancelledStatus);
            if (!reportFailure.isEmpty())
                end = {TRunEnd::NotStarted, reportFailure};
            if (abortReason.isEmpty() && reportFailure.isEmpty()) {
                completeStatusForm();
                if (IStatusWindow *sf = statusForm.exchange(nullptr))
                    releaseStatusForm(sf); // never shown
            } else if (FAppConnection.NoOfficeApplication) {
                if (IStatusWindow *sf = statusForm.exchange(nullptr))
                    releaseStatusForm(sf);
            }
            if (end.code != TRunEnd::Completed)
                LogFmt(QStringLiteral("run ended with outcome %d: %s"), {int(end.code), end.reason}, lvWarning);
            reduceThreadCount(end);
        } catch (...) {
            finishRun();
            throw;
        }
        finishRun();
    }
    logDebug(QStringLiteral("office thread finished execution"));
}

// The end of every run, also after a failure: the watcher goes, the application is
// restored (and quit when this run started it).
void TOfficeThread::finishRun()
{
    if (FWatcher) {
        FWatcher->Terminate();
        FWatcher->wait();
        FWatcher.reset();
    }
    // The file thread ends with its run, not when the run object is freed: at program end that
    // free may never come, and a file thread still searching then outlives main().
    if (getFilesThread) {
        getFilesThread->Terminate();
        getFilesThread->Resume();
        getFilesThread->wait();
    }
    try {
        disconnect(false);
    } catch (const std::exception &e) {
        LogException(lvError, QStringLiteral("error disconnecting"), e);
    }
    ActiveDocument = ole::Variant();
    FAppConnection.reset();
}

void TOfficeThread::releaseStatusForm(IStatusWindow *sf)
{
    // Not waited for: the window goes on the GUI thread when the bridge gets to it. The
    // request carries no thread, so ending this thread does not drop it.
    QPointer<QObject> alive(dynamic_cast<QObject *>(sf));
    const bool isObject = alive != nullptr;
    Helper()->Synchronize(
        TProcString([sf, alive, isObject](const QString &) {
            if (!isObject || alive)
                sf->releaseStatusWindow();
        }),
        QString(), false);
}

// ---------------------------------------------------------------------------------------
// GUI steps

bool TOfficeThread::toOutput(std::function<void(IStatusWindow &)> step)
{
    return Synchronize(TThreadMethod([this, step = std::move(step)] {
        if (IStatusWindow *sf = statusForm.load())
            step(*sf);
    }));
}

void TOfficeThread::postToOutput(std::function<void(IStatusWindow &)> step)
{
    // A request posted from the GUI thread itself would wait for the next event loop turn;
    // there the step simply runs at once.
    if (IsGUIThread()) {
        toOutput(std::move(step));
        return;
    }
    Helper()->Synchronize(TMethodRef<TThreadMethod>{this,
                                                    [this, step = std::move(step)] {
                                                        if (IStatusWindow *sf = statusForm.load())
                                                            step(*sf);
                                                    }},
                          false);
}

QString TOfficeThread::resultFileName() const
{
    // Rows never carry credentials: a SharePoint file is named by its plain address.
    return FSharePointUrlNoCredentials.isEmpty() ? currentFilename : FSharePointUrlNoCredentials;
}

void TOfficeThread::setStatus(const QString &s)
{
    postToOutput([s](IStatusWindow &w) { w.setStatus(s); });
}

void TOfficeThread::setTaskProgressPercentage(int a)
{
    postToOutput([a](IStatusWindow &w) { w.setTaskProgressPercentage(a); });
}

void TOfficeThread::addInfo(const QString &info)
{
    const QString file = currentFilename;
    const QString text = file + QStringLiteral(": ") + info;
    toOutput([file, text](IStatusWindow &w) { w.addInfoFile(0, file, text, QString()); });
}

void TOfficeThread::addError(const QString &error)
{
    const QString file = currentFilename;
    const QString text = file.isEmpty() ? QStringLiteral("App: ") + error : file + QStringLiteral(": ") + error;
    statusShared->failures.add(text);
    toOutput([file, text](IStatusWindow &w) { w.addErrorFile(0, file, text, QString()); });
}

void TOfficeThread::addChangedFile(const QString &text)
{
    const int n = documentsProcessed;
    const QString file = resultFileName();
    const QString display = FSharePointUrlNoCredentials;
    const int changes = fileChanges;
    const QList<TResultChildRow> rows = takeLineRows();
    // The file is changed on disk: a cancel confirmed while it was being saved must not
    // leave it out of the results.
    toResultWindow([=, this](IStatusWindow &w) {
        FFileListed = FFileListedChanged = true;
        w.addChangedFile(n, file, text, changes, display);
        if (!rows.isEmpty())
            w.addChildRows(rlChanged, rows);
    });
}

void TOfficeThread::toResultWindow(const std::function<void(IStatusWindow &)> &step)
{
    const auto deliver = [this, step] {
        IStatusWindow *w = statusForm.load();
        if (!w && statusShared->terminated.load() && FStatusWindowObject)
            w = FStatusWindow;
        if (w)
            step(*w);
    };
    // A request still queued when the cancel is confirmed is dropped with the run's others;
    // the one sent after it is not.
    for (int attempt = 0; attempt < 2; ++attempt)
        if (Synchronize(TThreadMethod(deliver)))
            return;
}

void TOfficeThread::addNotChangedFile()
{
    const int n = documentsProcessed;
    const QString file = resultFileName();
    const QString display = FSharePointUrlNoCredentials;
    toOutput([=, this](IStatusWindow &w) {
        FFileListed = true;
        w.addNotChangedFile(n, file, display);
    });
}

void TOfficeThread::addErrorFile(const QString &text)
{
    statusShared->failures.add(text);
    const int n = documentsProcessed;
    const QString file = resultFileName();
    const QString display = FSharePointUrlNoCredentials;
    toOutput([=, this](IStatusWindow &w) {
        FFileListed = true;
        w.addErrorFile(n, file, text, display);
    });
}

void TOfficeThread::addLinkReport(const QString &text)
{
    const int n = documentsProcessed;
    const QString file = resultFileName();
    const QString display = FSharePointUrlNoCredentials;
    toOutput([=](IStatusWindow &w) { w.addLinkReport(n, file, text, display); });
}

void TOfficeThread::addLineRows(TResultListKind list)
{
    if (!statusForm.load())
        return;
    const QList<TResultChildRow> rows = takeLineRows();
    if (!rows.isEmpty())
        toOutput([list, rows](IStatusWindow &w) { w.addChildRows(list, rows); });
}

QList<TResultChildRow> TOfficeThread::takeLineRows()
{
    QList<TResultChildRow> rows;
    for (int i = 0; i < settings->lineCount(); ++i) {
        const TSearchLineBase *line = settings->line(i);
        const int changes = line ? FJob.state(line).changes : 0;
        if (changes == 0)
            continue;
        const QString text =
            settings->justfind
                ? TranslateFmt(10030, QStringLiteral("%s - At least %d occurrence(s) found"),
                               {line->Search_Box, changes})
                : TranslateFmt(10040, QStringLiteral("%s - At least %d change(s) made"), {line->Search_Box, changes});
        rows.append({line->Search_Box, changes, text});
    }
    if (!revisionChange.isEmpty()) {
        rows.append({QString(), 0, revisionChange});
        revisionChange.clear();
    }
    return rows;
}

void TOfficeThread::startProgressTimer()
{
    toOutput([](IStatusWindow &w) { w.setProgressTimerEnabled(true); });
}

void TOfficeThread::stopProgressTimer()
{
    toOutput([](IStatusWindow &w) { w.setProgressTimerEnabled(false); });
}

void TOfficeThread::stopTimeoutTimer()
{
    postToOutput([](IStatusWindow &w) { w.setTimeoutTimerEnabled(false); });
}

void TOfficeThread::startTimeoutTimer()
{
    postToOutput([](IStatusWindow &w) { w.setTimeoutTimerEnabled(true); });
}

void TOfficeThread::restartTimeoutTimer()
{
    postToOutput([](IStatusWindow &w) {
        w.setTimeoutTimerEnabled(false);
        w.setTimeoutTimerEnabled(true);
    });
}

void TOfficeThread::hideCheckOfficeIfShown()
{
    if (statusForm.load() && statusShared->messageShown.load())
        toOutput([](IStatusWindow &w) { w.hideCheckOffice(); });
}

void TOfficeThread::completeStatusForm()
{
    Synchronize(TThreadMethod([this] {
        IStatusWindow *sf = statusForm.load();
        if (!sf || !sf->statusWindowVisible())
            return; // released by the run thread
        sf->complete();
        // The window now belongs to the user, who may close it at any time.
        statusForm = nullptr;
    }));
}

void TOfficeThread::reduceThreadCount(const TRunEnd &end)
{
    Synchronize(TThreadMethod([this, end] {
        if (IOfficeThreadOwner *owner = FindMainForm()) {
            owner->runEnded(end);
            owner->reduceThreadCount();
        }
    }));
}

QString TOfficeThread::interruptedStatus() const
{
    // The files processed are those the run took up and did not leave untouched for the
    // cancel (countFileEnd): the rows of the lists are about them.
    const std::initializer_list<FormatArg> counts{documentsChanged, documentsProcessed.load()};
    return settings->justfind
               ? TranslateFmt(5230, QStringLiteral("Interrupted by user. %d documents contained the search text (%d processed)"),
                              counts)
               : TranslateFmt(5120, QStringLiteral("Interrupted by user. %d documents changed (%d processed)"), counts);
}

void TOfficeThread::writeCommandLineReport()
{
    if (settings->reportFilename.isEmpty())
        return;
    const QString report = settings->reportFilename;
    std::exception_ptr failure;
    // Also after a cancel: the window keeps every row the run gave it.
    toResultWindow([report, &failure](IStatusWindow &w) {
        try {
            w.formattedResult(4, report);
        } catch (...) {
            // Raised again on the run thread, whose guard reports it.
            failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
}

TRunEnd TRunEnd::classify(const QString &abortReason, int filesQueued, int filesTaken, const RunFailures &failures,
                          const QString &cancelledStatus)
{
    // Whatever it reached, a cancelled run did not do all it was asked: a script must not
    // take it for a completed one, nor for one that failed only on some files.
    if (!cancelledStatus.isEmpty())
        return {Cancelled, cancelledStatus};
    const QStringList rows = failures.first();
    const QString more = failures.count() > rows.size()
                             ? Format(QStringLiteral(" (and %d more error rows)"), {failures.count() - int(rows.size())})
                             : QString();
    const QString listed = rows.join(QStringLiteral("; ")) + more;
    // A run that failed before it took up any file, or found none to take up (the start folder or
    // library could not be read, sign-in failed, nothing matched), did nothing a script asked
    // for.
    if (filesTaken == 0 && (!abortReason.isEmpty() || filesQueued == 0))
        return {NotStarted, abortReason.isEmpty() ? listed : abortReason};
    if (!abortReason.isEmpty())
        return {FilesFailed, abortReason};
    if (failures.count() > 0)
        return {FilesFailed, listed};
    return {};
}

// ---------------------------------------------------------------------------------------
// The application connection

bool TOfficeThread::getActiveApplication(TOfficeBase *settings_, ole::Variant &Application) const
{
    return AppConnection::getActiveApplication(settings_->AppVersion, ApplicationClassString(settings_->AppVersion), Application);
}

ole::Variant TOfficeThread::officeApplication()
{
    hideCheckOfficeIfShown();
    return FAppConnection.officeApplication();
}

TOfficeBase *TOfficeThread::connectionSettings() const
{
    return settings;
}

void TOfficeThread::connectionWatchdog(bool on)
{
    if (on)
        startTimeoutTimer();
    else
        stopTimeoutTimer();
}

void TOfficeThread::clearOfficePointer()
{
    const qint64 sent = FLastCallSentMs.load();
    FEndedAfterSeconds = sent > 0 ? int((monotonicMs() - sent) / 1000) : 0;
    {
        QMutexLocker locker(&FRowFileLock);
        FDroppedIn = FFileInHand;
    }
    FAppConnection.clearOfficePointer();
}

QString TOfficeThread::takeApplicationEndedReason(const QString &failure)
{
    const int seconds = FEndedAfterSeconds.load();
    if (seconds < 0)
        return QString();
    return TranslateFmt(61020, QStringLiteral("%s stopped answering and was ended after %d seconds (%s)"),
                        {msapp(), seconds, failure});
}

QString TOfficeThread::failedCallMessage(const std::exception &e)
{
    const QString message = rtl::exceptionMessage(e);
    const QString ended = takeApplicationEndedReason(message);
    return ended.isEmpty() ? message : ended;
}

void TOfficeThread::setFileInHand(const TRowFile &file)
{
    QMutexLocker locker(&FRowFileLock);
    FFileInHand = file;
}

void TOfficeThread::connectionRestarted(const QString &text)
{
    std::optional<TRowFile> droppedIn;
    bool inHand = true;
    {
        QMutexLocker locker(&FRowFileLock);
        droppedIn = std::exchange(FDroppedIn, std::nullopt);
        inHand = !droppedIn || (droppedIn->number != 0 && *droppedIn == FFileInHand);
    }
    // Dropped under the workbook still in hand, or restarted for a reason of its own (a
    // failed start after a restart): a row of the current workbook.
    if (inHand) {
        addErrorFile(text);
        return;
    }
    // The watchdog ended the application under an earlier workbook, or between two: the row
    // is that workbook's (or no workbook's), not the one that happens to reconnect.
    statusShared->failures.add(text);
    toOutput([file = *droppedIn, text](IStatusWindow &w) { w.addErrorFile(file.number, file.file, text, file.display); });
}

void TOfficeThread::beforeRemoteCall()
{
    PassPauseGate();
    // Checked after the gate: a Cancel is confirmed while the worker is held there.
    if (FRefuseCallsWhenCancelled && Terminated())
        throw ECallRefused();
    FLastCallSentMs = monotonicMs();
}

bool TOfficeThread::callUnlessCancelled(const std::function<void()> &call)
{
    FRefuseCallsWhenCancelled = true;
    const auto reset = qScopeGuard([this] { FRefuseCallsWhenCancelled = false; });
    try {
        call();
    } catch (const ECallRefused &) {
        return false;
    }
    return true;
}

void TOfficeThread::connectionMade()
{
    toOutput([this](IStatusWindow &w) { w.setCheckOfficeThread(this); });
}

// ---------------------------------------------------------------------------------------
// Dialogs

int TOfficeThread::askFromThread(const QString &text, TMsgDlgType dlgType, TMsgDlgButtons buttons)
{
    // After a confirmed cancel nobody is asked anything more.
    if (Terminated())
        return mrCancel;
    // A question that never reached the user counts as Cancel.
    int result = mrCancel;
    if (!Synchronize(TThreadMethod(
            [&] { withTimersPaused([&] { result = MessageDlg(text, dlgType, buttons); }); })))
        return mrCancel;
    return result;
}

void TOfficeThread::withTimersPaused(const std::function<void()> &dialog)
{
    // A person answering is no stalled application, and the time spent asking is no work.
    IStatusWindow *sf = statusForm.load();
    const bool timeoutWasOn = sf && sf->timeoutTimerEnabled();
    if (sf) {
        sf->setTimeoutTimerEnabled(false);
        sf->setProgressTimerEnabled(false);
    }
    struct Restore
    {
        TOfficeThread *self;
        bool timeoutWasOn;
        ~Restore()
        {
            if (IStatusWindow *sf = self->statusForm.load()) {
                sf->setTimeoutTimerEnabled(timeoutWasOn);
                sf->setProgressTimerEnabled(true);
            }
        }
    } restore{this, timeoutWasOn};
    dialog();
}

void TOfficeThread::HandleException()
{
    FException = std::current_exception();
    if (!FException)
        return;
    try {
        std::rethrow_exception(FException);
    } catch (const EAbort &) {
        FException = nullptr;
        return; // silent
    } catch (...) {
    }
    Synchronize(TThreadMethod([this] { doHandleException(); }));
    FException = nullptr;
}

void TOfficeThread::doHandleException()
{
    releaseMouseGrab();
    if (!FException)
        return;
    try {
        std::rethrow_exception(FException);
    } catch (const std::exception &e) {
        HandleApplicationException(e);
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------
// The shared file list, consumer side

bool TOfficeThread::takeNextFile()
{
    // Done with the last workbook: what happens until the next one starts is no workbook's.
    setFileInHand({});
    return FFileQueue.take(currentFilename, [this] { return isCancelled(); });
}
