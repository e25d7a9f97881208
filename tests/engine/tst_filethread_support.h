/*
 * Two test doubles that the tests wire together: the run is handed to the window through
 * setThread, and thread() gives back that same pointer. The window keeps the text of each error
 * and info row and each status line in arrival order, plus the last timeout-timer setting, so a
 * test can check them after the code under test has called in. Every other call is ignored or
 * answered with a fixed value. The run answers its name queries with constant strings, and its
 * process and replace steps do nothing.
 */
#pragma once
// What the file-thread and unresponsive-dialog tests share: a status window that records what
// reaches it, and a run class that is never started (its list, events, counters and status
// link are what the file thread and the dialog use).

#include "engine/IStatusWindow.h"
#include "engine/officeThread.h"

#include <QString>
#include <QStringList>

namespace filetest {

class RecordingStatusWindow : public IStatusWindow
{
public:
    // Filled only by addErrorFile, addInfoFile and setStatus, one entry per call with duplicates
    // kept; nothing clears them, so a reused window still holds earlier entries.
    QStringList errors, infos, statuses;
    // Holds the value of the last setTimeoutTimerEnabled call and starts off.
    bool timeoutTimer = false;
    // Not owned: the window only stores what setThread passes and returns it from thread().
    TOfficeThread *FThread = nullptr;

    TOfficeThread *thread() const override { return FThread; }
    void setThread(TOfficeThread *t) override { FThread = t; }
    void setStatus(const QString &s) override { statuses.append(s); }
    void setTaskProgressPercentage(int) override {}
    void setChangesMade(const QString &) override {}
    void setJobType(bool, bool) override {}
    void addChangedFile(int, const QString &, const QString &, int, const QString &) override {}
    void addNotChangedFile(int, const QString &, const QString &) override {}
    void addErrorFile(int, const QString &, const QString &text, const QString &) override { errors.append(text); }
    void addInfoFile(int, const QString &, const QString &text, const QString &) override { infos.append(text); }
    void addLinkReport(int, const QString &, const QString &, const QString &) override {}
    void addChildRows(TResultListKind, const QList<TResultChildRow> &) override {}
    void setProgressTimerEnabled(bool) override {}
    bool progressTimerEnabled() const override { return false; }
    void setTimeoutTimerEnabled(bool enabled) override { timeoutTimer = enabled; }
    bool timeoutTimerEnabled() const override { return timeoutTimer; }
    void setCheckOfficeApplication(const QString &, const QString &) override {}
    void setCheckOfficeAutoKillSeconds(int) override {}
    void setCheckOfficeThread(TOfficeThread *) override {}
    void hideCheckOffice() override {}
    void showStatusWindow() override {}
    bool statusWindowVisible() const override { return false; }
    void complete() override {}
    void releaseStatusWindow() override {}
    QString formattedResult(int, const QString &) override { return {}; }
    // Gives back the file's own name unchanged, so callers carry on with the original path.
    QString backupFile(const QString &filename, const QString &) override { return filename; }
    void SPStartWork(QObject *, const QString &) override {}
    void SPProgressWork(QObject *, const QString &) override {}
    void SPFinishWork(QObject *) override {}
};

// A run class with nothing to do of its own.
class IdleRun : public TOfficeThread
{
public:
    QString ApplicationClassString(int) const override { return QStringLiteral("Excel.Application"); }
    QString websitefolder() const override { return QStringLiteral("zandrel"); }
    QString msapp() const override { return QStringLiteral("Microsoft Excel"); }
    QString ProcessName() const override { return QStringLiteral("sheetserver"); }

protected:
    // Returns 0 at once, so a run of this class does no work of its own.
    int runProcess() override { return 0; }
    void doReplacePart(const ole::Variant &, TSearchLineBase *, bool) override {}
};

} // namespace filetest
