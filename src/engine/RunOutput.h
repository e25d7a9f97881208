#pragma once
// Where a run's results go. IRunOutput is what a run produces: result rows, progress texts and
// the questions it asks a person (prompts). The status window implements it (IStatusWindow adds
// what only a window has: timers, the unresponsive-application dialog, showing and ending),
// the report writer implements it (TRunReport), and tests implement it with a recorder.
//
// Threads: every method runs on the GUI thread. Workers reach the output only through GUI
// steps (lambdas posted to the GUI bridge that capture their values) and look the output up
// inside the step, because the window may have detached itself meanwhile. The few values a
// worker touches directly live in TStatusShared, which both sides hold, so a worker never
// reaches into a window that has gone.

#include "engine/RunBackups.h"
#include "foundation/core/Logging_C.h"
#include "platform/rtl/DateTime.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QObject;
class TOfficeThread;

// The error rows of a run that stand for a failure (a file not opened, not saved, not reached or
// refused, a folder or library that could not be read), as the workers add them. Notes that
// share the error list (a suggestion, files skipped up to a restart file) are not recorded.
// The run's outcome, and so an unattended program's exit code, rests on them. Thread-safe.
class RunFailures
{
public:
    void add(const QString &row);
    int count() const;
    // The first rows recorded (at most a few: they explain, the report lists them all).
    QStringList first() const;

private:
    static constexpr qsizetype Kept = 5;
    mutable QMutex FLock;
    int FCount = 0;
    QStringList FFirst;
};

// Plain values shared between the run thread and its status window.
struct TStatusShared
{
    // The run is to stop: Cancel confirmed, the window closed, or Cancel answered in a prompt.
    std::atomic<bool> terminated{false};
    // The worker is opening a workbook (the progress text says so).
    std::atomic<bool> openingDoc{true};
    // The unresponsive-application dialog is shown.
    std::atomic<bool> messageShown{false};
    // Work counter: the worker counts it up, the watchdog compares it between ticks.
    std::atomic<qint32> scans{0};
    // Start of the run (set on the GUI thread, read by the progress timer).
    std::atomic<TDateTime> startTime{0.0};
    // The run's backups: made by the run thread, restored or removed from the window, also
    // after the window has let the run go.
    RunBackups backups;
    // The failures among the run's error rows.
    RunFailures failures;
};

// The five result lists.
enum TResultListKind { rlChanged, rlNotChanged, rlLinks, rlErrors, rlInfos };

// One child row under the last top-level row of a list (a search line with changes).
struct TResultChildRow
{
    QString term;  // the line's find text; empty for the revision row
    int count = 0; // the line's change count
    QString text;  // the row's message
};

// The prompt for one occurrence of a prompting search line.
struct TReplaceQuestion
{
    QString prelim, found, postlim; // the occurrence with its context
    QString replacement;            // proposed; the answer may come back edited
    int lastResponse = 0;           // the line's previous answer (TReplaceAnswers)
    QString extra;                  // the line: its find text and its replacement, each under its heading
    QString filename;               // the file being processed
    // The workbook itself is what the person looks at: the program's windows step aside.
    bool showDocument = false;
};

class IRunOutput
{
public:
    virtual ~IRunOutput() = default;

    // Progress.
    virtual void setStatus(const QString &s) = 0;
    virtual void setTaskProgressPercentage(int percent) = 0;
    virtual void setChangesMade(const QString &text) = 0; // the changes counter's text
    virtual void setJobType(bool justFind, bool backupMode) = 0;

    // Result rows; an empty display name shows the file name.
    virtual void addChangedFile(int filenumber, const QString &filename, const QString &errortext, int count,
                                const QString &filedisplayname) = 0;
    virtual void addNotChangedFile(int filenumber, const QString &filename, const QString &filedisplayname) = 0;
    virtual void addErrorFile(int filenumber, const QString &filename, const QString &errortext,
                              const QString &filedisplayname) = 0;
    virtual void addInfoFile(int filenumber, const QString &filename, const QString &infotext,
                             const QString &filedisplayname) = 0;
    virtual void addLinkReport(int fileNumber, const QString &filename, const QString &errortext,
                               const QString &filedisplayname) = 0;
    // Child rows under the list's last top-level row.
    virtual void addChildRows(TResultListKind list, const QList<TResultChildRow> &rows) = 0;

    // Prompts. The answer to an occurrence (TReplaceAnswers), question.replacement possibly
    // edited. An output that cannot ask anybody answers Skip: nothing is replaced on a
    // person's behalf.
    virtual int askReplace(TReplaceQuestion &question);
};

// The run's status window as the run thread (and the file thread) see it. TTstatusForm
// implements it.
class IStatusWindow : public IRunOutput
{
public:
    // The values shared with the worker; never null, the same object for the window's life.
    const std::shared_ptr<TStatusShared> &shared() const { return FShared; }

    // The run thread while it is attached, else null (GUI thread only).
    virtual TOfficeThread *thread() const = 0;
    virtual void setThread(TOfficeThread *thread) = 0;

    // Timers: the one-second progress text and the 10-second watchdog. Enabling the watchdog
    // after disabling it restarts its interval.
    virtual void setProgressTimerEnabled(bool enabled) = 0;
    virtual bool progressTimerEnabled() const = 0;
    virtual void setTimeoutTimerEnabled(bool enabled) = 0;
    virtual bool timeoutTimerEnabled() const = 0;

    // The unresponsive-application dialog; each does nothing when the window has none.
    virtual void setCheckOfficeApplication(const QString &msapp, const QString &processName) = 0;
    virtual void setCheckOfficeAutoKillSeconds(int seconds) = 0;
    virtual void setCheckOfficeThread(TOfficeThread *thread) = 0;
    virtual void hideCheckOffice() = 0;

    // Showing and ending.
    virtual void showStatusWindow() = 0;
    virtual bool statusWindowVisible() const = 0;
    // The run has ended: detach the thread, stop the timers, show the results.
    virtual void complete() = 0;
    // Frees a window that was never shown (may be called from a request that nobody waits for).
    virtual void releaseStatusWindow() = 0;

    // The report text in a format (1 HTML, 2 CSV, 3 TAB, 4 XML); with a file name it is also
    // written there. Raises on an unknown format or a file that cannot be written.
    virtual QString formattedResult(int format, const QString &filename) = 0;

    // Work events of the workers' SharePoint clients.
    virtual void SPStartWork(QObject *Sender, const QString &AMessage) = 0;
    virtual void SPProgressWork(QObject *Sender, const QString &AMessage) = 0;
    virtual void SPFinishWork(QObject *Sender) = 0;

private:
    std::shared_ptr<TStatusShared> FShared = std::make_shared<TStatusShared>();
};

// RemoveUrlCredentials (foundation/core/Logging_C.h) gives the form of every address that
// rows, reports, the clipboard and log lines hold.

// Lets go of a mouse grab of the program's windows, so that an error shown from a run can be
// answered (GUI thread).
void releaseMouseGrab();
