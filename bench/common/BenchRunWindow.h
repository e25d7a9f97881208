#pragma once
// What the run benchmarks share: a status window that only notes when each workbook's result
// row arrives, and a file thread that queues a given list at once, so that only the processing
// is timed.

#include "engine/RunOutput.h"
#include "engine/officeThread.h"
#include "foundation/gui/GUISynchronizableThread.h"

#include "common/BenchWorkbook.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <vector>

namespace bench {

// Records when each workbook's result row arrives; everything else is ignored.
class TimingStatusWindow : public IStatusWindow
{
public:
    TimingStatusWindow() { clock.start(); }
    TOfficeThread *thread() const override { return m_thread; }
    void setThread(TOfficeThread *t) override { m_thread = t; }
    void setStatus(const QString &) override {}
    void setTaskProgressPercentage(int) override {}
    void setChangesMade(const QString &) override {}
    void setJobType(bool, bool) override {}
    void addChangedFile(int, const QString &, const QString &, int, const QString &) override { row(); ++changed; }
    void addNotChangedFile(int, const QString &, const QString &) override { row(); }
    void addErrorFile(int, const QString &, const QString &text, const QString &) override
    {
        row();
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
    void addInfoFile(int, const QString &, const QString &, const QString &) override {}
    void addLinkReport(int, const QString &, const QString &, const QString &) override {}
    void addChildRows(TResultListKind, const QList<TResultChildRow> &) override {}
    void setProgressTimerEnabled(bool) override {}
    bool progressTimerEnabled() const override { return false; }
    void setTimeoutTimerEnabled(bool) override {}
    bool timeoutTimerEnabled() const override { return false; }
    void setCheckOfficeApplication(const QString &, const QString &) override {}
    void setCheckOfficeAutoKillSeconds(int) override {}
    void setCheckOfficeThread(TOfficeThread *) override {}
    void hideCheckOffice() override {}
    void showStatusWindow() override {}
    bool statusWindowVisible() const override { return false; }
    void complete() override {}
    void releaseStatusWindow() override {}
    QString formattedResult(int, const QString &) override { return {}; }
    void SPStartWork(QObject *, const QString &) override {}
    void SPProgressWork(QObject *, const QString &) override {}
    void SPFinishWork(QObject *) override {}

    void row() { stamps.push_back(double(clock.nsecsElapsed()) / 1e6); }

    QElapsedTimer clock;
    std::vector<double> stamps;
    int changed = 0;

private:
    TOfficeThread *m_thread = nullptr;
};

// The files of the run, queued by its file thread at once.
inline QStringList g_files;

class QueueingThread : public TGUISynchronizableThread
{
public:
    explicit QueueingThread(TOfficeThread *parent) : m_parent(parent) {}

protected:
    void Execute() override
    {
        for (const QString &name : std::as_const(g_files))
            m_parent->fileQueue().push(name);
        m_parent->fileQueue().close();
    }

private:
    TOfficeThread *m_parent;
};

// The sample workbook of the run benchmarks (five words, each on every sheet) in root, and the
// given server registered for the spreadsheet ProgID. The sample's path; empty on failure
// (said on standard error).
inline QString prepareRun(const QString &root, const QString &server)
{
    const QString sample = root + QStringLiteral("/sample.xlsx");
    if (!writeTextWorkbook(sample, QStringLiteral("    for i, word in enumerate(['alpha', 'bravo', 'charlie', 'delta', 'echo']):\n"
                                                  "        ws.write_string(200 + i, 0, 'the word %s once' % word)\n"))) {
        std::fprintf(stderr, "cannot generate the workbook (python3-xlsxwriter)\n");
        return QString();
    }
    const QByteArray entry = "class=Excel.Application.16\nserver=" + server.toUtf8() + "\n";
    QFile classes(root + QStringLiteral("/classes.ini"));
    if (!classes.open(QIODevice::WriteOnly) ||
        classes.write("[Excel.Application]\n" + entry + "\n[Excel.Application.16]\n" + entry) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(classes.fileName()));
        return QString();
    }
    classes.close();
    qputenv("ZANDREL_AUTOMATION_CLASSES", classes.fileName().toUtf8());
    return sample;
}

} // namespace bench
