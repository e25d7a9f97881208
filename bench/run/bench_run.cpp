// A replace run from the engine over generated workbooks (3 sheets x 2,000 text cells, 5 plain
// lines, each found on every sheet), through the server as the program drives it. Prints the
// median and total milliseconds per workbook, measured between the result rows of consecutive
// workbooks. Arguments: [workbooks] (default 1000).

#include "common/BenchWorkbook.h"
#include "engine/RunOutput.h"
#include "engine/thread.h"
#include "foundation/gui/GUISynchronizableThread.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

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
QStringList g_files;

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

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int workbooks = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;

    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/books");
    QDir().mkpath(folder);
    const QString sample = root.path() + QStringLiteral("/sample.xlsx");
    if (!bench::writeTextWorkbook(sample, QStringLiteral("    for i, word in enumerate(['alpha', 'bravo', 'charlie', 'delta', 'echo']):\n"
                                               "        ws.write_string(200 + i, 0, 'the word %s once' % word)\n"))) {
        std::fprintf(stderr, "cannot generate the workbook (python3-xlsxwriter)\n");
        return 1;
    }
    // The server built beside this benchmark answers the spreadsheet ProgID.
    const QByteArray entry = "class=Excel.Application.16\nserver=" ZANDREL_BIN_DIR "/sheetserver\n";
    QFile classes(root.path() + QStringLiteral("/classes.ini"));
    if (!classes.open(QIODevice::WriteOnly) ||
        classes.write("[Excel.Application]\n" + entry + "\n[Excel.Application.16]\n" + entry) < 0)
        return 1;
    classes.close();
    qputenv("ZANDREL_AUTOMATION_CLASSES", classes.fileName().toUtf8());

    registerSettingsClasses();
    auto *settings = create<TSettings>();
    settings->DisableAddins = false;
    settings->RestartDocCount = 0;
    settings->Backup = false;
    for (const char *word : {"alpha", "bravo", "charlie", "delta", "echo"}) {
        auto *line = create<TSearchLine>();
        line->Search_Box = QLatin1String(word);
        line->Replace_Box = QString::fromLatin1(word).toUpper();
        line->Ranges = lookInCells;
        settings->addLine(line);
    }

    // The files are queued here rather than found by the file thread, so that only the
    // processing is timed.
    TOfficeThread::setFilesThreadFactory(
        [](TOfficeThread *parent) -> TGUISynchronizableThread * { return new QueueingThread(parent); });
    auto *run = new TEmailThread;
    for (int i = 0; i < workbooks; ++i) {
        const QString path = folder + QStringLiteral("/book%1.xlsx").arg(i, 5, 10, QLatin1Char('0'));
        QFile::copy(sample, path);
        g_files.append(path);
    }

    TimingStatusWindow status;
    QPointer<TEmailThread> alive(run);
    TSettingsBaseWithList *handed = settings;
    TGUISynchronizableThread::Helper();
    status.row(); // the start
    QObject::connect(run, &QObject::destroyed, &app, &QCoreApplication::quit);
    run->create(handed, &status, false);
    if (alive)
        app.exec();

    std::vector<double> perBook;
    for (size_t i = 1; i < status.stamps.size(); ++i)
        perBook.push_back(status.stamps[i] - status.stamps[i - 1]);
    // The first workbook also pays for starting the server.
    const double first = perBook.empty() ? 0 : perBook.front();
    const double median = bench::median({perBook.begin() + (perBook.empty() ? 0 : 1), perBook.end()});
    const double total = status.stamps.empty() ? 0 : status.stamps.back() - status.stamps.front();
    std::printf("replace run: %d workbooks (%d changed), 3 sheets x 2,000 text cells, 5 plain lines\n", workbooks,
                status.changed);
    std::printf("  median %.2f ms per workbook; first (with server start) %.2f ms; total %.0f ms (%.2f ms per workbook)\n",
                median, first, total, workbooks > 0 ? total / workbooks : 0.0);
    return status.changed == workbooks ? 0 : 1;
}
