// The same replace run from the engine, with backups on: over generated workbooks in a local
// folder, and over the same workbooks in a library of the system's WebDAV server of the tests
// (lighttpd on loopback, Digest sign-in), where each workbook is fetched, backed up on the
// library, processed and put back. Each is run three times over fresh copies of the workbooks;
// prints the medians of the three runs' whole time and of their milliseconds per workbook, and
// the ratio. Arguments: [workbooks] (default 200).

#include "common/BenchRunWindow.h"
#include "common/BenchWorkbook.h"
#include "engine/RunOutput.h"
#include "engine/thread.h"
#include "foundation/gui/GUISynchronizableThread.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"
#include "sharepoint/SharePointUri.h"
#include "support/sharepoint/WebDavServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

namespace {

using namespace bench;

struct RunTimes
{
    double total = 0;   // milliseconds from the run's start to its last row
    double perBook = 0; // median milliseconds per workbook
    int changed = 0;
};

// One replace run over the files; the median milliseconds per workbook (the first, which
// also starts the server, left out) and the count of changed workbooks.
RunTimes runOnce(QApplication &app, const QStringList &files)
{
    auto *settings = create<TSettings>();
    settings->DisableAddins = false;
    settings->RestartDocCount = 0;
    settings->Backup = true;
    for (const char *word : {"alpha", "bravo", "charlie", "delta", "echo"}) {
        auto *line = create<TSearchLine>();
        line->Search_Box = QLatin1String(word);
        line->Replace_Box = QString::fromLatin1(word).toUpper();
        line->Ranges = lookInCells;
        settings->addLine(line);
    }
    g_files = files;
    auto *run = new TEmailThread;
    TimingStatusWindow status;
    QPointer<TEmailThread> alive(run);
    TSettingsBaseWithList *handed = settings;
    status.row(); // the start
    QObject::connect(run, &QObject::destroyed, &app, &QCoreApplication::quit);
    run->create(handed, &status, false);
    if (alive)
        app.exec();
    std::vector<double> perBook;
    for (size_t i = 1; i < status.stamps.size(); ++i)
        perBook.push_back(status.stamps[i] - status.stamps[i - 1]);
    RunTimes times;
    times.total = status.stamps.empty() ? 0 : status.stamps.back() - status.stamps.front();
    times.perBook = bench::median({perBook.begin() + (perBook.empty() ? 0 : 1), perBook.end()});
    times.changed = status.changed;
    return times;
}

// Fresh copies of the sample under each name, and no backups from a run before.
void placeBooks(const QString &folder, const QString &sample, const QStringList &names)
{
    QDir().mkpath(folder);
    for (const QString &name : names) {
        QFile::remove(folder + QLatin1Char('/') + name);
        QFile::remove(folder + QLatin1Char('/') + QString(name).replace(QStringLiteral(".xlsx"), QStringLiteral(".bak")));
        QFile::copy(sample, folder + QLatin1Char('/') + name);
    }
}

// Three runs over fresh copies; the medians of their times.
RunTimes medianOfThree(QApplication &app, const std::function<void()> &place, const QStringList &files)
{
    std::vector<double> totals, perBook;
    int changed = 0;
    for (int i = 0; i < 3; ++i) {
        place();
        const RunTimes t = runOnce(app, files);
        totals.push_back(t.total);
        perBook.push_back(t.perBook);
        changed = std::min(i == 0 ? t.changed : changed, t.changed);
    }
    return {bench::median(totals), bench::median(perBook), changed};
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int workbooks = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;

    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/books");
    QDir().mkpath(folder);
    const QString sample = bench::prepareRun(root.path(), QStringLiteral(ZANDREL_BIN_DIR "/sheetserver"));
    if (sample.isEmpty())
        return 1;
    bench::prepareEngine();

    testsupport::WebDavServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "WebDAV server: %s\n", qPrintable(error));
        return 1;
    }
    // The library's name needs encoding, as most libraries' names do.
    const QString library = QStringLiteral("Shared Documents/Bench Lib");
    QStringList names, local, remote;
    QString base = server.baseUrl();
    // The server's password holds "@:/#": in an address it stands encoded.
    base.replace(QStringLiteral("://"), QStringLiteral("://") + sharepoint::encodeCredential(server.userName()) + u':'
                                            + sharepoint::encodeCredential(server.password()) + u'@');
    for (int i = 0; i < workbooks; ++i) {
        const QString name = QStringLiteral("book %1.xlsx").arg(i, 5, 10, QLatin1Char('0'));
        names.append(name);
        local.append(folder + QLatin1Char('/') + name);
        remote.append(base + QLatin1Char('/') + library + QLatin1Char('/') + name);
    }

    const RunTimes onDisk = medianOfThree(app, [&] { placeBooks(folder, sample, names); }, local);
    const RunTimes onLibrary = medianOfThree(
        app, [&] { placeBooks(server.documentRoot() + QLatin1Char('/') + library, sample, names); }, remote);
    std::printf("replace run with backups: %d workbooks, 3 sheets x 2,000 text cells, 5 plain lines; medians of 3 runs\n",
                workbooks);
    std::printf("  local files:             run %.0f ms, median %.2f ms per workbook (%d changed)\n", onDisk.total,
                onDisk.perBook, onDisk.changed);
    std::printf("  WebDAV library (loopback): run %.0f ms, median %.2f ms per workbook (%d changed)\n", onLibrary.total,
                onLibrary.perBook, onLibrary.changed);
    std::printf("  ratio library / local: run %.2f, per workbook %.2f\n", onDisk.total > 0 ? onLibrary.total / onDisk.total : 0.0,
                onDisk.perBook > 0 ? onLibrary.perBook / onDisk.perBook : 0.0);
    return onDisk.changed == workbooks && onLibrary.changed == workbooks ? 0 : 1;
}
