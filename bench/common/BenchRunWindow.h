#pragma once
// What the run benchmarks share: a status window that only notes when each workbook's result
// row arrives, and a file thread that queues a given list at once, so that only the processing
// is timed.

#include "engine/RunOutput.h"
#include "engine/officeThread.h"
#include "engine/thread.h"
#include "foundation/gui/GUISynchronizableThread.h"
#include "settings/settings.h"

#include "common/BenchWorkbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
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

// What a run in the benchmark's process needs before the first: the settings classes, and a
// file thread that queues g_files.
inline void prepareEngine()
{
    registerSettingsClasses();
    TOfficeThread::setFilesThreadFactory([](TOfficeThread *parent) -> TGUISynchronizableThread * { return new QueueingThread(parent); });
    TGUISynchronizableThread::Helper();
}

// One run of `settings` (handed to the run) over `copies` fresh copies of `workbook` in
// `folder`, after the sample workbook (which pays for starting the server): the milliseconds of
// each copy. *changed, when given, counts the workbooks changed (the sample among them).
inline std::vector<double> runCopies(TSettings *settings, const QString &folder, const QString &sample, const QString &workbook,
                                     int copies, int *changed = nullptr)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    g_files.clear();
    g_files.append(folder + QStringLiteral("/0-sample.xlsx"));
    QFile::copy(sample, g_files.back());
    for (int i = 0; i < copies; ++i) {
        g_files.append(folder + QStringLiteral("/book%1.xlsx").arg(i));
        QFile::copy(workbook, g_files.back());
    }

    auto *run = new TEmailThread;
    TimingStatusWindow status;
    QPointer<TEmailThread> alive(run);
    TSettingsBaseWithList *handed = settings;
    status.row();
    QObject::connect(run, &QObject::destroyed, qApp, &QCoreApplication::quit);
    run->create(handed, &status, false);
    if (alive)
        qApp->exec();
    std::vector<double> times;
    for (std::size_t i = 2; i < status.stamps.size(); ++i)
        times.push_back(status.stamps[i] - status.stamps[i - 1]);
    if (changed)
        *changed = status.changed;
    if (int(times.size()) != copies)
        std::fprintf(stderr, "warning: %d of %d workbooks reported\n", int(times.size()), copies);
    return times;
}

} // namespace bench
