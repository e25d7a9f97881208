#pragma once
// The processing thread of one run: the run's own copy of the settings, the connection to
// the spreadsheet application, the shared list of files that the file thread fills, the
// prompt dialog and the counters of the run. It reports to its status window only through
// GUI steps. Abstract: the spreadsheet class supplies the application's names and the
// per-file work.
//
// Life: made on the GUI thread (constructor, then create(), which starts it), runs Execute,
// and frees itself: the object is deleted on the GUI thread after it has finished, so the
// destructor (Destroy) runs there.

#include "engine/AppConnection.h"
#include "engine/officeThreadCalls.h"
#include "engine/RunOutput.h"
#include "engine/RunFileQueue.h"
#include "engine/RunJob.h"
#include "foundation/core/DialogPresenter.h"
#include "foundation/gui/GUISynchronizableThread.h"
#include "platform/FileTimes.h"
#include "platform/ole/Dispatch.h"
#include "platform/ole/Variant.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class TEasySharePoint;
class TOfficeThread;
class TSearchLineBase;
class TSettingsBaseWithList;
class TOfficeBase;

// How a run ended, as whoever started it unattended sees it: the program's exit code and, for
// anything but a clean run, the reason in a line.
struct TRunEnd
{
    enum Code {
        Completed = 0,   // every file reached, no error row
        FilesFailed = 1, // completed, but at least one file was not opened, saved, reached or was refused
        NotStarted = 2,  // could not start, or reached no file at all
        Cancelled = 3,   // stopped before its end: Cancel confirmed, its window closed, or ended by a signal
    };
    Code code = Completed;
    QString reason;

    // The end of a run from what it recorded: whether it ran to its end (else why not), the
    // files queued and taken up, and its failure rows. A cancelled run is Cancelled whatever
    // else happened, cancelledStatus being its reason.
    static TRunEnd classify(const QString &abortReason, int filesQueued, int filesTaken, const RunFailures &failures,
                            const QString &cancelledStatus = QString());
};

// The main window as a run thread sees it. The main window implements it; every object that
// does registers itself for its lifetime, and FindMainForm takes the first one alive.
class IOfficeThreadOwner
{
public:
    virtual void increaseThreadCount() = 0;
    virtual void reduceThreadCount() = 0;
    // The run thread is being destroyed: forget it when it is the one kept (FOfficeThread).
    virtual void officeThreadDestroyed(TOfficeThread *thread) = 0;
    // A run has ended so (just before it reduces the count).
    virtual void runEnded(const TRunEnd &) {}

    // GUI thread: the first owner alive, or null; whether an owner is still alive.
    static IOfficeThreadOwner *first();
    static bool isAlive(const IOfficeThreadOwner *owner);

    IOfficeThreadOwner(const IOfficeThreadOwner &) = delete;
    IOfficeThreadOwner &operator=(const IOfficeThreadOwner &) = delete;

protected:
    IOfficeThreadOwner();
    ~IOfficeThreadOwner();
};

class TOfficeThread : public TGUISynchronizableThread, protected IAppConnectionHost
{
    Q_OBJECT
public:
    // Makes the run's file thread, suspended, with this thread as its parent. The file thread
    // module's maker is the default; tests that feed fileQueue() themselves install their own
    // (or one returning null: then they also close the queue).
    using TFilesThreadFactory = TGUISynchronizableThread *(*)(TOfficeThread *parent);
    static TFilesThreadFactory setFilesThreadFactory(TFilesThreadFactory factory);

    // Plain construction only; a run starts with create(). The class functions below may be
    // asked of an object that never runs.
    TOfficeThread();
    // Destroy: on the GUI thread after the run has finished.
    ~TOfficeThread() override;

    // Construction of the run on the GUI thread: takes over the job, attaches the status
    // window, makes the file thread and starts running.
    void create(RunJob job, IStatusWindow *status, bool interactive);
    // The same for settings with their lines (the caller's pointer is cleared).
    void create(TSettingsBaseWithList *&lsettings, IStatusWindow *status, bool interactive);

    // The seconds after which the unresponsive-application dialog ends a frozen server by
    // itself: the setting, except that 0 (wait for a person) is 60 in an unattended run.
    static int autoKillSeconds(int setting, bool unattended);

    // Program end: keeps events flowing until every run thread has finished, at most
    // timeoutMs; then ends, by process id, the servers that unfinished runs started. True when
    // every run had finished.
    static bool waitForRunThreads(int timeoutMs = 30000);
    // Run threads alive now.
    static int runThreadCount();

    // The main window (the first IOfficeThreadOwner); found once, null once it has gone.
    IOfficeThreadOwner *FindMainForm();
    // Asks the file thread to stop.
    void TerminateFilesThread();
    // True when the run is to stop (status window detached or terminated, or this thread
    // told to stop). On the GUI thread it first lets pending events run.
    bool isCancelled();

    // ---- Class functions of the run class. They must not use the object's state.
    virtual QString ApplicationClassString(int appVersion) const = 0;
    virtual QString websitefolder() const = 0;
    virtual QString msapp() const = 0;
    virtual QString ProcessName() const = 0;
    // True when a running instance was found and put into Application. Also used by the main
    // window to watch for a running application.
    bool getActiveApplication(TOfficeBase *settings, ole::Variant &Application) const;
    // Ends the servers of that executable that this program started (AppConnection).
    static void killApplication(const QString &processName) { AppConnection::killApplication(processName); }

    // ---- Reporting; run thread. Each posts one GUI step to the attached output and waits
    // for it; without an output attached nothing happens.
    void setStatus(const QString &s);
    void setTaskProgressPercentage(int a);
    void addInfo(const QString &info);
    void addError(const QString &error);
    // Result rows of the current file, numbered and named as the run names it. A changed file
    // gets the child rows of the lines that changed something under it.
    void addChangedFile(const QString &text);
    void addNotChangedFile();
    void addErrorFile(const QString &text);
    void addLinkReport(const QString &text);
    // Child rows of the search lines with changes (and revisionChange) under the last
    // top-level row of that list.
    void addLineRows(TResultListKind list);
    // Makes the one remote call of call unless a Cancel is confirmed by the time it would go
    // out (after any pause at its gate); false when it was not sent. For the call that writes
    // a file: after a confirmed Cancel it does not start.
    bool callUnlessCancelled(const std::function<void()> &call);
    // Why the application was ended under the current workbook, for the rows of its calls
    // that failed; empty when it was not. Every failing call of that workbook after the end
    // failed because of it, so the reason stays until the next workbook starts.
    QString takeApplicationEndedReason(const QString &failure);
    // The text of a failed call for its row: the ended reason around its message when the
    // application was ended under the current workbook, else the message alone.
    QString failedCallMessage(const std::exception &e);
    // The status window's timers.
    void startProgressTimer();
    void stopProgressTimer();
    void stopTimeoutTimer();
    void startTimeoutTimer();
    void restartTimeoutTimer();
    // One step with the attached output on the GUI thread, waited for; false when it did not
    // run. The output is looked up inside the step: a window that has let the run go meanwhile
    // gets nothing.
    bool toOutput(std::function<void(IStatusWindow &)> step);
    // The same for progress the worker need not wait for (texts, the counter, the watchdog's
    // switching): the step keeps its place among the waited ones, as the bridge serves them
    // in order. One still queued when the run is cancelled goes with the run's other
    // requests, which costs nothing that matters: the cancel writes its own status.
    void postToOutput(std::function<void(IStatusWindow &)> step);

    // ---- Dialogs.
    // Run thread: a message dialog on the GUI thread; its result (Cancel when it never ran,
    // 0 in unattended mode).
    int askFromThread(const QString &text, TMsgDlgType dlgType, TMsgDlgButtons buttons);
    // Inside a catch block on the run thread: shows the exception unless it is a silent abort.
    void HandleException();

    // ---- The files of the run. The file thread fills the queue; takeNextFile waits for the
    // next name and makes it currentFilename; false when the queue is done or the run is
    // cancelled.
    RunFileQueue &fileQueue() { return FFileQueue; }
    bool takeNextFile();

    // ---- Application connection: the run's AppConnection does the work.
    AppConnection &connection() { return FAppConnection; }
    bool getInActiveApplication() { return FAppConnection.getInActiveApplication(); }
    // Connects (running or new instance), recognises and configures the application; raises
    // when none can be had.
    void connectApplication() { FAppConnection.connectApplication(); }
    // The application, reconnecting first when the connection has been dropped. Every use of
    // the application goes through it.
    ole::Variant officeApplication();
    // The configuration of a new connection: the common steps, then the run class's own.
    virtual void configureApp() { FAppConnection.configureApp(); }
    virtual void disconnect(bool forceQuit) { FAppConnection.disconnect(forceQuit); }
    // The run class puts back what its configureApp changed.
    virtual void beforeDisconnect() {}
    void checkRestartCount() { FAppConnection.checkRestartCount(documentsProcessed.load()); }
    // GUI thread, while this thread is paused (the unresponsive-application dialog ends the
    // server): drops the connection without any call; the next officeApplication reconnects.
    // The workbook whose call fails because of it gets the reason in its error row.
    void clearOfficePointer();
    void disableAddIns() { FAppConnection.disableAddIns(); }
    void restoreAddIns() { FAppConnection.restoreAddIns(); }
    QString OfficeApplicationVersion() const { return FAppConnection.FOfficeApplicationVersion; }
    // The server process of the current connection (0 when none or in-process).
    qint64 serverProcessId() const { return FAppConnection.serverProcessId(); }

    // ---- Replacement primitives; run thread.
    // Applies one line to one text, asking first when the line prompts: true when value was
    // changed. Nothing is counted: a change counts once the workbook has taken it.
    bool replacementFor(QString &value, TSearchLineBase *searchLine);
    // replacementFor, counted at once (a text that is only searched).
    bool tryReplace(QString &value, TSearchLineBase *searchLine);
    // A line whose replacement failed on a text: an error row of the workbook naming the line
    // and the reason, once per line and workbook.
    void replacementFailed(TSearchLineBase *searchLine, const QString &reason);
    // replacementFor for a link address, also trying it with spaces and "%20" exchanged.
    bool hyperlinkReplacementFor(QString &hyperlink, TSearchLineBase *searchLine);
    // hyperlinkReplacementFor, counted at once.
    bool tryHyperlinkReplace(QString &hyperlink, TSearchLineBase *searchLine);

    // Puts a changed text into the workbook; raises when the workbook refuses it.
    using TTextWrite = std::function<void(const QString &text)>;
    // The error row of a refused write, from the workbook's reason: it names the part and the
    // item, so that the person can find what was left as it was.
    using TRefusalRow = std::function<QString(const QString &reason)>;
    enum class TTextOutcome {
        Unchanged, // the line does not change the text (or the prompt kept it)
        Counted,   // changed and counted: written (replace run) or found (search run)
        Refused,   // the workbook refused the write: its error row is out, nothing counted
    };
    // Replace, then write, then count. A search run counts the find and writes nothing; a
    // replace run counts the change only once write has returned. A refused write adds the row
    // refusal gives (asked while text still holds the refused replacement) and leaves text as
    // it was; without refusal the write's exception goes on to the caller, uncounted too.
    TTextOutcome replaceThenWrite(QString &text, TSearchLineBase *searchLine, const TTextWrite &write,
                                  const TRefusalRow &refusal);
    // A write of text in more than one call (a code module's delete and insert, a long shape
    // text's pieces) into workbook. When one call is refused after another went through, read
    // tells what the item holds now; anything but old gets old back the same way, and the
    // workbook's Saved as it was, and the refusal is raised. When that fails too the item is
    // half-written: EHalfWritten.
    void writeOrPutBack(const ole::Variant &workbook, const TTextWrite &write, const std::function<QString()> &read,
                        const QString &old, const QString &text);
    // replaceThenWrite for a data source or link, with its link-report row: "old => new" for a
    // change counted, "old (no change)" for a text the line leaves alone. True when a replace
    // run's write went through.
    bool madeChange(QString &value, TSearchLineBase *searchLine, const TTextWrite &write, const TRefusalRow &refusal);
    void changeMade(TSearchLineBase *searchLine, int increment = 1);
    void startNewFile(const QString &filename);
    // The end of the current file for the counters: its changes count only when it stands in
    // the changed list, since only then are they on disk (or, in a search run, listed); a file
    // the cancel left before it got any row is as the run found it and is not even counted as
    // processed.
    void countFileEnd();
    // The question about one occurrence of a prompting line in the current file: what was
    // found, what it would become, the line's last answer, and the line itself in the words of
    // the window's language.
    TReplaceQuestion replaceQuestion(TSearchLineBase *searchLine, const QString &found, const QString &replacement);
    // Run thread: asks the output about one occurrence (the windows paused meanwhile) and
    // returns the answer; Cancel when the question never reached anybody.
    int prepareReplaceQuery(TReplaceQuestion &question);
    void doReplace(const ole::Variant &range, TSearchLineBase *searchLine);
    void reduce(QString &remainder, TSearchLineBase *searchLine);
    static int nearestPaletteIndex(int color, int count);
    // The prompt for one occurrence (GUI thread): the answer, with the replacement possibly
    // edited. The output answers unless another prompt is installed (tests).
    using TReplacePrompt = std::function<int(const QString &prelim, const QString &found, const QString &postlim,
                                             QString &replace, int lastResponse, const QString &extra,
                                             const QString &filename)>;
    static TReplacePrompt setReplacePrompt(TReplacePrompt prompt);
    int showReplaceQuery(TReplaceQuestion &question);

    // ---- Workbook-level look-in handlers; run thread. Each writes only in a replace run.
    // The file in status texts: its SharePoint address when it came from there, else its name.
    QString currentFileOrUrl() const;
    // The text of every code module of the workbook's project. A module left half-written (its
    // change refused, its old code not taken back) raises EHalfWritten.
    void replaceInCodeModules(const ole::Variant &workbook, TSearchLineBase *searchLine);
    // Types the unprotect password into the code editor's password window for a locked project.
    void unlockCodeProject(const ole::Variant &project);
    // The workbook's links of one type (2 OLE, 1 workbooks), last to first; a link that cannot
    // be read or changed raises.
    void replaceInLinkSources(const ole::Variant &workbook, int linkType, TSearchLineBase *searchLine);
    // Built-in or custom document properties; a find text with a field prefix names the one
    // property to look at. Failures are ignored.
    void replaceInDocumentProperties(const ole::Variant &workbook, bool builtIn, TSearchLineBase *searchLine);
    // Adds the settings' increment to the custom property named by ISOName and says so in
    // revisionChange (also when there is no such property). Failures are ignored.
    void bumpRevisionProperty(const ole::Variant &workbook);
    // The text of every cell of a table shape.
    void handleTable(const ole::Variant &table, TSearchLineBase *searchLine);

    // ---- Fields other parts of the program read.
    // The run's status window while attached; cleared (on the GUI thread) when it detaches.
    std::atomic<IStatusWindow *> statusForm{nullptr};
    // The values shared with the status window; kept after it detaches.
    std::shared_ptr<TStatusShared> statusShared;
    // The run's own copy of the settings, owned by its job.
    TSettingsBaseWithList *settings = nullptr;
    // Read by the file thread for its status text.
    std::atomic<int> documentsProcessed{0};

protected:
    // ---- The run's state, in the order the run uses it; run thread unless noted.
    std::exception_ptr FException;
    QString revisionChange;
    bool CurrentFileIsReadOnly = false;
    quint32 LastFileAttr = 0;
    // The file thread, owned; its type is TGetFilesThread.
    TGUISynchronizableThread *getFilesThread = nullptr;
    int documentsChanged = 0;
    QString currentFilename;
    int fileChanges = 0;
    bool interactive = true;
    ole::Variant ActiveDocument;
    TEasySharePoint *FSharePoint = nullptr;
    QString FSharePointUrlNoCredentials, FSharePointUrlWithCredentials, FSharePointUNC, FSharePointUser,
        FSharePointPass, FSharePointWork;
    // The working copy's last-write time as downloaded: a copy saved since is uploaded.
    std::int64_t FSharePointCopyWritten = 0;
    int globalChanges = 0;
    // The counter has been shown at least once this run.
    bool FChangesCounted = false;
    // What the current file has in the lists so far: set by the steps that put its rows there
    // (on the GUI thread, while the run thread waits for them), so a row the window no longer
    // takes after a cancel does not count; cleared by startNewFile.
    bool FFileListed = false;
    bool FFileListedChanged = false;

    // ---- SharePoint documents of the run (officeThread_sharepoint.cpp); run thread.
    // The run's client, made before the file loop and freed after it (also on failure).
    void createSharePointClient();
    void freeSharePointClient();
    // For a SharePoint address in currentFilename: fetches the document into its working copy
    // and makes that currentFilename. False when the file is to be skipped (its row is out).
    bool SharePointCheckCurrentFileName();
    // After the workbook is closed: a working copy saved by a replace run goes back to the
    // library (checked out and in where the library asks for it), its times as they were
    // kept; then the working copy is removed. Nothing for a local file.
    void uploadCurrentFile(const platform::FileTimes &times);

    // The run's job; settings is its settings. For runs that are never started (tests).
    RunJob &job() { return FJob; }
    void setJob(RunJob job);

    // IAppConnectionHost.
    TOfficeBase *connectionSettings() const override;
    QString connectionProgId(int appVersion) const override { return ApplicationClassString(appVersion); }
    QString connectionAppName() const override { return msapp(); }
    QString connectionProcessName() const override { return ProcessName(); }
    int connectionAsk(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons) override
    {
        return askFromThread(text, type, buttons);
    }
    void connectionError(const QString &text) override { addErrorFile(text); }
    void connectionRestarted(const QString &text) override;
    void connectionWatchdog(bool on) override;
    void connectionMade() override;
    void connectionDropped() override { ActiveDocument = ole::Variant(); }
    void connectionConfigure() override { configureApp(); }
    void connectionBeforeDisconnect() override { beforeDisconnect(); }
    bool connectionCancelled() override { return Terminated(); }

    void Execute() override;
    // Processes every file; returns the number processed.
    virtual int runProcess() = 0;
    // Find and replace one search line inside one application range.
    virtual void doReplacePart(const ole::Variant &range, TSearchLineBase *searchLine, bool recordChanges) = 0;

private:
    // The run thread's hook before each remote call: the pause gate, then the cancel check of
    // callUnlessCancelled, then the time the call went out.
    void beforeRemoteCall();
    // The child rows of addLineRows, taken (revisionChange is cleared).
    QList<TResultChildRow> takeLineRows();
    // A step with the attached window, or with the window a confirmed Cancel let go of while
    // it still exists: for a file that is changed on disk after the cancel, whose row must
    // be there whatever the window was told before.
    void toResultWindow(const std::function<void(IStatusWindow &)> &step);
    void doHandleException();
    void hideCheckOfficeIfShown();
    void completeStatusForm();
    void reduceThreadCount(const TRunEnd &end);
    // The changes counter's text for globalChanges.
    QString changesText() const;
    // The status of a cancelled run: the files changed of those processed.
    QString interruptedStatus() const;
    // The report file that the command line named, whatever became of the run. Raises when
    // it cannot be written.
    void writeCommandLineReport();
    QString resultFileName() const;
    // Runs a dialog on the GUI thread with the status window's timers off, then puts them back.
    void withTimersPaused(const std::function<void()> &dialog);
    void finishRun();
    void releaseStatusForm(IStatusWindow *sf);

    RunJob FJob;
    RunFileQueue FFileQueue;
    AppConnection FAppConnection{*this};
    // The main window, found once (GUI thread); null when it has gone.
    IOfficeThreadOwner *FMainForm = nullptr;
    bool FMainFormSearched = false;
    // The run's window for as long as it exists, attached or not, so that its unresponsive-
    // application dialog never keeps a pointer to a thread that has gone.
    QPointer<QObject> FStatusWindowObject;
    IStatusWindow *FStatusWindow = nullptr;
    // The security-notice watcher of the running run.
    std::unique_ptr<TGUISynchronizableThread> FWatcher;
    // Set while callUnlessCancelled runs its call (run thread).
    bool FRefuseCallsWhenCancelled = false;
    // When the last remote call went out (monotonic ms; run thread writes, the GUI thread
    // reads), and how long the application had not answered when it was ended (-1: it
    // was not ended).
    std::atomic<qint64> FLastCallSentMs{0};
    std::atomic<int> FEndedAfterSeconds{-1};

    // Which workbook a row belongs to: its number in the run and its names (number 0: none).
    struct TRowFile
    {
        int number = 0;
        QString file;
        QString display;
        bool operator==(const TRowFile &) const = default;
    };
    // The workbook the run thread works on (from startNewFile until it takes the next file),
    // and the one it worked on when the watchdog dropped the connection, whose row the
    // restart then is: the GUI thread reads the one and writes the other.
    void setFileInHand(const TRowFile &file);
    mutable QMutex FRowFileLock;
    TRowFile FFileInHand;
    std::optional<TRowFile> FDroppedIn;
};

// Late-bound helpers of the look-in handlers.
namespace engineole {
// A text property's value; Null and Empty read as no text.
QString textOf(const ole::Variant &value);
// The object's Name for a row about it; fallback when it has none or cannot give it.
QString nameOr(const ole::Variant &object, const QString &fallback);
ole::Variant call(const ole::Variant &object, const QString &name, const ole::VariantList &args = {},
                  const ole::NamedArguments &named = {});
} // namespace engineole
