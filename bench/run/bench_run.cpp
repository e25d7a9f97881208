// A replace run from the engine over generated workbooks (3 sheets x 2,000 text cells, 5 plain
// lines, each found on every sheet), through the server as the program drives it. Prints the
// median and total milliseconds per workbook, measured between the result rows of consecutive
// workbooks. Arguments: [workbooks] (default 1000).

#include "common/BenchRunWindow.h"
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

using namespace bench;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int workbooks = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;

    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/books");
    QDir().mkpath(folder);
    const QString sample = bench::prepareRun(root.path(), QStringLiteral(ZANDREL_BIN_DIR "/sheetserver"));
    if (sample.isEmpty())
        return 1;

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
