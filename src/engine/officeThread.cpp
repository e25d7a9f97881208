// The run thread: construction, the thread body, the GUI steps that report to the status
// window, the dialogs, the consumer side of the shared file list and the program-end wait.

#include "engine/officeThread.h"

#include "engine/OfficeWatcherThread.h"
#include "engine/fileThread.h"
#include "engine/officeReplace.h"

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/LoadStrings.h"
#include "foundation/core/logging.h"
#include "platform/ole/Apartment.h"
#include "platform/process/Process.h"
#include "platform/rtl/DateTime.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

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

} // namespace

// ---------------------------------------------------------------------------------------
// TSimpleEvent

void TSimpleEvent::SetEvent()
{
    QMutexLocker locker(&FLock);
    FSet = true;
    FChanged.wakeAll();
}

void TSimpleEvent::ResetEvent()
{
    QMutexLocker locker(&FLock);
    FSet = false;
}

bool TSimpleEvent::IsSet() const
{
    QMutexLocker locker(&FLock);
    return FSet;
}

TSimpleEvent::TWaitResult TSimpleEvent::WaitFor(int timeoutMs)
{
    QMutexLocker locker(&FLock);
    QDeadlineTimer deadline(timeoutMs);
    while (!FSet)
        if (!FChanged.wait(&FLock, deadline))
            return FSet ? wrSignaled : wrTimeout;
    return wrSignaled;
}

// ---------------------------------------------------------------------------------------
// TSortedFileList

namespace {
// Case-blind order first; names that differ only in case are distinct files on this system,
// so they are ordered by their exact text and both kept.
int compareFileNames(const QString &a, const QString &b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c : a.compare(b, Qt::CaseSensitive);
}
} // namespace

bool TSortedFileList::Add(const QString &name)
{
    auto it = std::lower_bound(FItems.begin(), FItems.end(), name,
                               [](const QString &a, const QString &b) { return compareFileNames(a, b) < 0; });
    if (it != FItems.end() && compareFileNames(*it, name) == 0)
        return false;
    FItems.insert(it, name);
    FCount.store(FItems.size());
    return true;
}

void TSortedFileList::Delete(qsizetype index)
{
    FItems.removeAt(index);
    FCount.store(FItems.size());
}

void TSortedFileList::Clear()
{
    FItems.clear();
    FCount.store(0);
}

// ---------------------------------------------------------------------------------------
// Construction and destruction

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

void TOfficeThread::create(TSettingsBaseWithList *&lsettings, IStatusWindow *status, bool interactive_)
{
    logDebug(QStringLiteral("creating office thread. Not suspended"));
    logDebug(QStringLiteral("initializing thread variables"));
    setFreeOnTerminate(true);

    documentsProcessed = 0;
    NoOfficeApplication = false;
    statusForm = status;
    FStatusWindow = status;
    FStatusWindowObject = dynamic_cast<QObject *>(status);
    if (status) {
        statusShared = status->shared();
        status->setCheckOfficeApplication(msapp(), ProcessName());
        status->setThread(this);
    }

    settings = lsettings;
    lsettings = nullptr;
    if (status)
        status->setJobType(settings->justfind, settings->Backup);

    interactive = interactive_;
    queryReplace = CreateForm<TQueryReplace>(nullptr);

    logDebug(QStringLiteral("creating thread signaling objects"));
    logDebug(QStringLiteral("creating file thread"));
    if (g_filesThreadFactory)
        getFilesThread = g_filesThreadFactory(this);

    if (status)
        status->setCheckOfficeAutoKillSeconds(settings->AutoKillSeconds);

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

    if (settings->PreventOverlap)
        settings->checkForOverlap();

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
    if (FMainForm && FMainFormWidget)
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
    {
        QMutexLocker locker(&changeFileList);
        fileList.Clear();
    }
    delete queryReplace;
    queryReplace = nullptr;
    qDeleteAll(FDroppedLines);
    FDroppedLines.clear();
    if (settings) {
        settings->DestroySearchLines();
        delete settings;
        settings = nullptr;
    }
    QMutexLocker locker(&g_runsLock);
    g_runs.removeAll(this);
}

IOfficeThreadOwner *TOfficeThread::FindMainForm()
{
    if (!FMainFormSearched) {
        FMainFormSearched = true;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *owner = dynamic_cast<IOfficeThreadOwner *>(w)) {
                FMainForm = owner;
                FMainFormWidget = w;
                break;
            }
    }
    return FMainFormWidget ? FMainForm : nullptr;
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
    // Let the finished ones be deleted (their deferred deletes are queued events).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QList<qint64> pids;
    {
        QMutexLocker locker(&g_runsLock);
        for (TOfficeThread *t : g_runs)
            if (!t->isFinished() && t->FStartedServerPid.load() != 0)
                pids.append(t->FStartedServerPid.load());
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
        documentsChanged = 0;
        globalChanges = 0;
        totalFiles = 0;
        totalFolders = 0;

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
            try {
                runGuiStep(&TOfficeThread::synchShowStatusForm);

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
                    // Freed with the settings, on the thread they belong to.
                    FDroppedLines.append(dropped);
                }

                runGuiStep(&TOfficeThread::synchStartRun);
                setTaskProgressPercentage(0);
                logDebug(QStringLiteral("starting process"));

                runProcess();

                LogFmt(QStringLiteral("processed %d files and %d folders"), {totalFiles.load(), totalFolders.load()},
                       lvDebug);
                if (totalFiles.load() == 0) {
                    switch (settings->FileMode) {
                    case 0:
                        stStatus = QStringLiteral("No files matched your search path of ") + settings->getStartFolder() +
                                   settings->FileType;
                        if (settings->HasStartDate || settings->HasEndDate || settings->HasStartTime ||
                            settings->HasEndTime)
                            stStatus += QStringLiteral(" with configured date/time filtering.");
                        break;
                    case 1:
                        stStatus = QStringLiteral("No files matched the contents of your list file ") +
                                   settings->ListFileName;
                        break;
                    default:
                        stStatus = QStringLiteral("No files matched your list of files");
                        break;
                    }
                    runGuiStep(&TOfficeThread::addErrorFile);
                    fileChanges = 0;
                    runGuiStep(&TOfficeThread::addChangedFile);
                    runGuiStep(&TOfficeThread::addNotChangedFile);
                }
                setTaskProgressPercentage(100);

                const bool interrupted = statusShared->terminated.load();
                const std::initializer_list<FormatArg> counts{documentsChanged, totalFiles.load()};
                if (settings->justfind)
                    setStatus(interrupted
                                  ? TranslateFmt(5230,
                                                 QStringLiteral("Interrupted by user. %d documents contained the search "
                                                                "text (%d processed)"),
                                                 counts)
                                  : TranslateFmt(5220,
                                                 QStringLiteral("Complete. %d documents contained the search text (%d "
                                                                "processed)"),
                                                 counts));
                else
                    setStatus(interrupted ? TranslateFmt(5120,
                                                         QStringLiteral("Interrupted by user. %d documents changed (%d "
                                                                        "processed)"),
                                                         counts)
                                          : TranslateFmt(5110, QStringLiteral("Complete. %d documents changed (%d processed)"),
                                                         counts));

                if (!settings->reportFilename.isEmpty()) {
                    runGuiStep(&TOfficeThread::synchWriteReport);
                    if (FException) {
                        std::exception_ptr failure = FException;
                        FException = nullptr;
                        std::rethrow_exception(failure);
                    }
                }

                runGuiStep(&TOfficeThread::synchCompleteStatusForm);
                if (IStatusWindow *sf = statusForm.exchange(nullptr))
                    releaseStatusForm(sf); // never shown
            } catch (const std::exception &e) {
                LogException(lvError, QStringLiteral("error processing files"), e);
                HandleException();
                if (NoOfficeApplication)
                    if (IStatusWindow *sf = statusForm.exchange(nullptr))
                        releaseStatusForm(sf);
            }
            runGuiStep(&TOfficeThread::synchReduceThreadCount);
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
    try {
        disconnect(false);
    } catch (const std::exception &e) {
        LogException(lvError, QStringLiteral("error disconnecting"), e);
    }
    ActiveDocument = ole::Variant();
    FApplication = ole::Variant();
    QMutexLocker locker(&FConnectionLock);
    FConnection.reset();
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

bool TOfficeThread::runGuiStep(void (TOfficeThread::*step)())
{
    return Synchronize(method(this, step));
}

QString TOfficeThread::resultFileName() const
{
    // Rows never carry credentials: a SharePoint file is named by its plain address.
    return FSharePointUrlNoCredentials.isEmpty() ? currentFilename : FSharePointUrlNoCredentials;
}

void TOfficeThread::setStatus(const QString &s)
{
    stStatus = s;
    runGuiStep(&TOfficeThread::synchSetStatus);
}

void TOfficeThread::synchSetStatus()
{
    if (IStatusWindow *sf = statusForm.load())
        sf->setStatus(stStatus);
}

void TOfficeThread::setTaskProgressPercentage(int a)
{
    stInt = a;
    runGuiStep(&TOfficeThread::synchTaskProgress);
}

void TOfficeThread::synchTaskProgress()
{
    if (IStatusWindow *sf = statusForm.load())
        sf->setTaskProgressPercentage(stInt);
}

void TOfficeThread::addInfo(const QString &info)
{
    stStatus = currentFilename + QStringLiteral(": ") + info;
    runGuiStep(&TOfficeThread::synchAddInfo);
}

void TOfficeThread::synchAddInfo()
{
    if (IStatusWindow *sf = statusForm.load())
        sf->addInfoFile(0, currentFilename, stStatus, QString());
}

void TOfficeThread::addError(const QString &error)
{
    stStatus = currentFilename.isEmpty() ? QStringLiteral("App: ") + error : currentFilename + QStringLiteral(": ") + error;
    runGuiStep(&TOfficeThread::synchAddError);
}

void TOfficeThread::synchAddError()
{
    if (IStatusWindow *sf = statusForm.load())
        sf->addErrorFile(0, currentFilename, stStatus, QString());
}

void TOfficeThread::addChangedFile()
{
    if (IStatusWindow *sf = statusForm.load()) {
        sf->addChangedFile(documentsProcessed, resultFileName(), stStatus, fileChanges, FSharePointUrlNoCredentials);
        addLineRows(rlChanged);
    }
}

void TOfficeThread::addNotChangedFile()
{
    if (IStatusWindow *sf = statusForm.load())
        sf->addNotChangedFile(documentsProcessed, resultFileName(), FSharePointUrlNoCredentials);
}

void TOfficeThread::addErrorFile()
{
    if (IStatusWindow *sf = statusForm.load())
        sf->addErrorFile(documentsProcessed, resultFileName(), stStatus, FSharePointUrlNoCredentials);
}

void TOfficeThread::addLinkReport()
{
    if (IStatusWindow *sf = statusForm.load())
        sf->addLinkReport(documentsProcessed, resultFileName(), stStatus, FSharePointUrlNoCredentials);
}

void TOfficeThread::addLineRows(TResultListKind list)
{
    IStatusWindow *sf = statusForm.load();
    if (!sf)
        return;
    QList<TResultChildRow> rows;
    for (int i = 0; i < settings->lineCount(); ++i) {
        const TSearchLineBase *line = settings->line(i);
        if (!line || line->ChangesCount == 0)
            continue;
        const QString text =
            settings->justfind
                ? TranslateFmt(10030, QStringLiteral("%s - At least %d occurrence(s) found"),
                               {line->Search_Box, line->ChangesCount})
                : TranslateFmt(10040, QStringLiteral("%s - At least %d change(s) made"), {line->Search_Box, line->ChangesCount});
        rows.append({line->Search_Box, line->ChangesCount, text});
    }
    if (!revisionChange.isEmpty()) {
        rows.append({QString(), 0, revisionChange});
        revisionChange.clear();
    }
    if (!rows.isEmpty())
        sf->addChildRows(list, rows);
}

void TOfficeThread::synchChangesMade()
{
    if (IStatusWindow *sf = statusForm.load())
        sf->setChangesMade(stStatus);
}

void TOfficeThread::startProgressTimer()
{
    if (IStatusWindow *sf = statusForm.load())
        sf->setProgressTimerEnabled(true);
}

void TOfficeThread::stopProgressTimer()
{
    if (IStatusWindow *sf = statusForm.load())
        sf->setProgressTimerEnabled(false);
}

void TOfficeThread::stopTimeoutTimer()
{
    if (IStatusWindow *sf = statusForm.load())
        sf->setTimeoutTimerEnabled(false);
}

void TOfficeThread::startTimeoutTimer()
{
    if (IStatusWindow *sf = statusForm.load())
        sf->setTimeoutTimerEnabled(true);
}

void TOfficeThread::restartTimeoutTimer()
{
    if (IStatusWindow *sf = statusForm.load()) {
        sf->setTimeoutTimerEnabled(false);
        sf->setTimeoutTimerEnabled(true);
    }
}

void TOfficeThread::synchHideCheckOffice()
{
    if (IStatusWindow *sf = statusForm.load())
        sf->hideCheckOffice();
}

void TOfficeThread::synchShowStatusForm()
{
    if (IStatusWindow *sf = statusForm.load())
        sf->showStatusWindow();
}

void TOfficeThread::synchStartRun()
{
    if (IStatusWindow *sf = statusForm.load()) {
        statusShared->startTime = Now();
        sf->setProgressTimerEnabled(true);
    }
}

void TOfficeThread::synchWriteReport()
{
    if (IStatusWindow *sf = statusForm.load()) {
        try {
            sf->formattedResult(4, settings->reportFilename);
        } catch (...) {
            // Raised again on the run thread, whose guard reports it.
            FException = std::current_exception();
        }
    }
}

void TOfficeThread::synchCompleteStatusForm()
{
    IStatusWindow *sf = statusForm.load();
    if (!sf || !sf->statusWindowVisible())
        return; // released by the run thread
    QApplication::beep();
    sf->complete();
    // The window now belongs to the user, who may close it at any time.
    statusForm = nullptr;
}

void TOfficeThread::synchReduceThreadCount()
{
    if (IOfficeThreadOwner *owner = FindMainForm())
        owner->reduceThreadCount();
}

void TOfficeThread::synchSetCheckOfficeThread()
{
    if (IStatusWindow *sf = statusForm.load())
        sf->setCheckOfficeThread(this);
}

// ---------------------------------------------------------------------------------------
// Dialogs

int TOfficeThread::askFromThread(const QString &text, TMsgDlgType dlgType, TMsgDlgButtons buttons)
{
    stStatus = text;
    stDlgType = dlgType;
    stDlgButtons = buttons;
    stDlgResult = mrCancel;
    // A question that never reached the user counts as Cancel.
    if (!runGuiStep(&TOfficeThread::synchDialog))
        stDlgResult = mrCancel;
    return stDlgResult;
}

void TOfficeThread::synchDialog()
{
    withTimersPaused([this] { stDlgResult = MessageDlg(stStatus, stDlgType, stDlgButtons); });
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
    runGuiStep(&TOfficeThread::doHandleException);
    FException = nullptr;
}

void TOfficeThread::doHandleException()
{
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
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
    for (;;) {
        while (fileList.Count() == 0 && !noMoreFiles.load() && !isCancelled()) {
            logDebug(QStringLiteral("need more files. waiting..."));
            needMoreFiles.SetEvent();
            if (filesAvailable.WaitFor(1000) == TSimpleEvent::wrSignaled)
                filesAvailable.ResetEvent();
        }
        if (isCancelled())
            return false;
        // "No more files" is read before the list: a name queued just before the flag was
        // set is then still seen below.
        const bool done = noMoreFiles.load();
        {
            QMutexLocker locker(&changeFileList);
            if (fileList.Count() > 0) {
                currentFilename = fileList.Strings(0);
                fileList.Delete(0);
                return true;
            }
        }
        if (done)
            return false;
    }
}
