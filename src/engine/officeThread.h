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

#include "engine/IStatusWindow.h"
#include "foundation/core/DialogPresenter.h"
#include "foundation/gui/GUISynchronizableThread.h"
#include "platform/ole/Dispatch.h"
#include "platform/ole/Variant.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWaitCondition>
#include <QWidget>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class TEasySharePoint;
class TOfficeThread;
class TQueryReplace;
class TSearchLineBase;
class TSettingsBaseWithList;
class TOfficeBase;

// A manual-reset event, created non-signalled.
class TSimpleEvent
{
public:
    enum TWaitResult { wrSignaled, wrTimeout };

    void SetEvent();
    void ResetEvent();
    bool IsSet() const;
    TWaitResult WaitFor(int timeoutMs);

private:
    mutable QMutex FLock;
    QWaitCondition FChanged;
    bool FSet = false;
};

// The shared list of files still to process: sorted, duplicates ignored. Read and changed
// only under the run thread's changeFileList; Count() may be read without it, for the wait
// decisions only. Names are sorted without regard to case; names that differ only in case
// are different files here and both stay.
class TSortedFileList
{
public:
    // Inserts in order; false (and nothing added) when the name is queued already.
    bool Add(const QString &name);
    qsizetype Count() const { return FCount.load(); }
    QString Strings(qsizetype index) const { return FItems.at(index); }
    void Delete(qsizetype index);
    void Clear();

private:
    QStringList FItems;
    std::atomic<qsizetype> FCount{0};
};

// The main window as a run thread sees it. The main window implements it; FindMainForm takes
// the first top-level widget that does.
class IOfficeThreadOwner
{
public:
    virtual void increaseThreadCount() = 0;
    virtual void reduceThreadCount() = 0;
    // The run thread is being destroyed: forget it when it is the one kept (FOfficeThread).
    virtual void officeThreadDestroyed(TOfficeThread *thread) = 0;

protected:
    ~IOfficeThreadOwner() = default;
};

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

class TOfficeThread : public TGUISynchronizableThread
{
    Q_OBJECT
public:
    // Makes the run's file thread, suspended, with this thread as its parent. The file thread
    // module's maker is the default; tests that feed fileList themselves install their own
    // (or one returning null: then they also set noMoreFiles).
    using TFilesThreadFactory = TGUISynchronizableThread *(*)(TOfficeThread *parent);
    static TFilesThreadFactory setFilesThreadFactory(TFilesThreadFactory factory);

    // Plain construction only; a run starts with create(). The class functions below may be
    // asked of an object that never runs.
    TOfficeThread();
    // Destroy: on the GUI thread after the run has finished.
    ~TOfficeThread() override;

    // Construction of the run on the GUI thread: takes over lsettings (and clears the caller's
    // pointer), attaches the status window, makes the file thread and starts running.
    void create(TSettingsBaseWithList *&lsettings, IStatusWindow *status, bool interactive);

    // Program end: keeps events flowing until every run thread has finished, at most
    // timeoutMs; then ends, by process id, the servers that unfinished runs started. True when
    // every run had finished.
    static bool waitForRunThreads(int timeoutMs = 30000);
    // Run threads alive now.
    static int runThreadCount();

    // The main window (first top-level widget implementing IOfficeThreadOwner); found once.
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
    // Ends every process of that executable (one per attempt, ten attempts 100 ms apart).
    // A pid that this program's run started or connected to is ended first.
    static void killApplication(const QString &processName);

    // ---- Reporting; run thread. Each runs one GUI step and waits for it.
    void setStatus(const QString &s);
    void setTaskProgressPercentage(int a);
    void addInfo(const QString &info);
    void addError(const QString &error);
    // GUI steps that read stStatus (and the current file); run them through Synchronize.
    void addChangedFile();
    void addNotChangedFile();
    void addErrorFile();
    void addLinkReport();
    void synchChangesMade();
    void startProgressTimer();
    void stopProgressTimer();
    void stopTimeoutTimer();
    void startTimeoutTimer();
    void restartTimeoutTimer();
    void synchHideCheckOffice();
    // GUI thread: child rows of the search lines with changes (and revisionChange) under the
    // last top-level row of that list.
    void addLineRows(TResultListKind list);
    // Run thread: runs a GUI step through Synchronize; false when it did not run.
    bool runGuiStep(void (TOfficeThread::*step)());

    // ---- Dialogs.
    // Run thread: a message dialog on the GUI thread; its result (Cancel when it never ran,
    // 0 in unattended mode).
    int askFromThread(const QString &text, TMsgDlgType dlgType, TMsgDlgButtons buttons);
    void synchDialog();
    // Inside a catch block on the run thread: shows the exception unless it is a silent abort.
    void HandleException();

    // ---- The shared file list, consumer side. Waits for the next name and makes it
    // currentFilename; false when the list is done or the run is cancelled.
    bool takeNextFile();

    // ---- Application connection.
    bool getInActiveApplication();
    // Connects (running or new instance), recognises and configures the application; raises
    // when none can be had.
    void connectApplication();
    // The application, reconnecting first when the connection has been dropped. Every use of
    // the application goes through it.
    ole::Variant officeApplication();
    virtual void configureApp();
    virtual void disconnect(bool forceQuit);
    virtual void beforeDisconnect();
    void checkRestartCount();
    // GUI thread, while this thread is paused: drops the connection without any call; the
    // next officeApplication reconnects.
    void clearOfficePointer();
    void disableAddIns();
    void restoreAddIns();
    QString OfficeApplicationVersion() const { return FOfficeApplicationVersion; }
    // The server process of the current connection (0 when none or in-process).
    qint64 serverProcessId() const { return FServerPid.load(); }

    // ---- Replacement primitives; run thread.
    bool tryReplace(QString &value, TSearchLineBase *searchLine);
    bool tryHyperlinkReplace(QString &hyperlink, TSearchLineBase *searchLine);
    bool madeChange(QString &value, TSearchLineBase *searchLine);
    void changeMade(TSearchLineBase *searchLine, int increment = 1);
    void startNewFile(const QString &filename);
    void prepareReplaceQuery(); // GUI step
    void doReplace(const ole::Variant &range, TSearchLineBase *searchLine);
    void reduce(QString &remainder, TSearchLineBase *searchLine);
    static int nearestPaletteIndex(int color, int count);
    // The prompt for one occurrence (GUI thread): the answer, with the replacement possibly
    // edited. The prompt dialog answers unless another prompt is installed (tests).
    using TReplacePrompt = std::function<int(const QString &prelim, const QString &found, const QString &postlim,
                                             QString &replace, int lastResponse, const QString &extra,
                                             const QString &filename)>;
    static TReplacePrompt setReplacePrompt(TReplacePrompt prompt);
    int showReplaceQuery(const QString &prelim, const QString &found, const QString &postlim, QString &replace,
                         int lastResponse, const QString &extra, const QString &filename);

    // ---- Workbook-level look-in handlers; run thread. Each writes only in a replace run.
    // The file in status texts: its SharePoint address when it came from there, else its name.
    QString currentFileOrUrl() const;
    // The text of every code module of the workbook's project.
    void replaceInCodeModules(const ole::Variant &workbook, TSearchLineBase *searchLine);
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

    // ---- Fields, in the order the run uses them. Unless noted they belong to the run thread.
    int stDlgResult = 0;
    TMsgDlgType stDlgType = mtInformation;
    TMsgDlgButtons stDlgButtons;
    std::exception_ptr FException;
    ole::Variant FApplication;
    int stInt = 0;
    QString revisionChange;
    // Names of the add-ins switched off, each with its TAddIn; null until the first.
    std::unique_ptr<QList<QPair<QString, TAddIn>>> disabledAddIns;
    ole::Variant oldAutomationSecurity, oldApplicationSecurity, oldEnableAutoRecover;
    bool oldEnableEvents = false;
    bool CurrentFileIsReadOnly = false;
    quint32 LastFileAttr = 0;
    std::atomic<bool> NoOfficeApplication{false};
    bool FIsPowerPoint = false, FIsExcel = false, FIsWord = false;
    QString FOfficeApplicationVersion;
    // The main window, found once (GUI thread).
    QPointer<QWidget> FMainFormWidget;
    IOfficeThreadOwner *FMainForm = nullptr;
    // The file thread, owned; its type is TGetFilesThread.
    TGUISynchronizableThread *getFilesThread = nullptr;
    QMutex changeFileList;
    TSimpleEvent filesAvailable, needMoreFiles;
    // Set by the file thread once it has queued its last name, before it sets filesAvailable.
    std::atomic<bool> noMoreFiles{false};
    int documentsChanged = 0;
    QString currentFilename;
    int fileChanges = 0;
    TSearchLineBase *stSearchLine = nullptr;
    TQueryReplace *queryReplace = nullptr;
    bool weCreatedApplication = false;
    bool interactive = true;
    ole::Variant ActiveDocument;
    TEasySharePoint *FSharePoint = nullptr;
    QString FSharePointUrlNoCredentials, FSharePointUrlWithCredentials, FSharePointUNC, FSharePointUser,
        FSharePointPass, FSharePointWork;
    QString stStatus;
    TSortedFileList fileList;
    QString stValue, stOldValue;
    // Written by the file thread only.
    std::atomic<int> totalFiles{0};
    std::atomic<int> totalFolders{0};
    // The run's status window while attached; cleared (on the GUI thread) when it detaches.
    std::atomic<IStatusWindow *> statusForm{nullptr};
    // The values shared with the status window; kept after it detaches.
    std::shared_ptr<TStatusShared> statusShared;
    int globalChanges = 0;
    // The run's own copy, owned.
    TSettingsBaseWithList *settings = nullptr;
    // Read by the file thread for its status text.
    std::atomic<int> documentsProcessed{0};

protected:
    void Execute() override;
    // Processes every file; returns the number processed.
    virtual int runProcess() = 0;
    // Find and replace one search line inside one application range.
    virtual void doReplacePart(const ole::Variant &range, TSearchLineBase *searchLine, bool recordChanges) = 0;

private:
    void doHandleException();
    void synchSetStatus();
    void synchTaskProgress();
    void synchAddInfo();
    void synchAddError();
    void synchShowStatusForm();
    void synchStartRun();
    void synchWriteReport();
    void synchCompleteStatusForm();
    void synchReduceThreadCount();
    void synchSetCheckOfficeThread();
    void addResultRow(void (IStatusWindow::*add)(int, const QString &, const QString &, const QString &));
    QString resultFileName() const;
    void rememberConnection();
    // Runs a dialog on the GUI thread with the status window's timers off, then puts them back.
    void withTimersPaused(const std::function<void()> &dialog);
    void finishRun();
    void releaseStatusForm(IStatusWindow *sf);
    bool restoreTarget();

    // The connection as the GUI thread may drop it (clearOfficePointer).
    mutable QMutex FConnectionLock;
    ole::DispatchPtr FConnection;
    std::atomic<bool> FConnectionDropped{false};
    std::atomic<qint64> FServerPid{0};
    std::atomic<qint64> FStartedServerPid{0};
    bool FMainFormSearched = false;
    // The run's window for as long as it exists, attached or not, so that its unresponsive-
    // application dialog never keeps a pointer to a thread that has gone.
    QPointer<QObject> FStatusWindowObject;
    IStatusWindow *FStatusWindow = nullptr;
    // Search lines the run dropped (no find text); freed on destruction.
    QList<TSearchLineBase *> FDroppedLines;
    // The security-notice watcher of the running run.
    std::unique_ptr<TGUISynchronizableThread> FWatcher;
};

// Late-bound helpers of the look-in handlers.
namespace engineole {
// A text property's value; Null and Empty read as no text.
QString textOf(const ole::Variant &value);
ole::Variant call(const ole::Variant &object, const QString &name, const ole::VariantList &args = {},
                  const ole::NamedArguments &named = {});
} // namespace engineole
