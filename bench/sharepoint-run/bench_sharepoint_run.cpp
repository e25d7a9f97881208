// The same replace run from the engine twice: over generated workbooks in a local folder, and
// over the same workbooks in a library of the fake SharePoint server of the tests (loopback,
// in this process), where each workbook is fetched, processed and put back. Prints the median
// milliseconds per workbook of each and their ratio. Arguments: [workbooks] (default 200).

#include "common/BenchRunWindow.h"
#include "common/BenchWorkbook.h"
#include "engine/RunOutput.h"
#include "engine/thread.h"
#include "foundation/gui/GUISynchronizableThread.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"
#include "support/sharepoint/FakeSharePointServer.h"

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

using namespace bench;

// One replace run over the files; the median milliseconds per workbook (the first, which
// also starts the server, left out) and the count of changed workbooks.
std::pair<double, int> runOnce(QApplication &app, const QStringList &files)
{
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
    return {bench::median({perBook.begin() + (perBook.empty() ? 0 : 1), perBook.end()}), status.changed};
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
    registerSettingsClasses();
    TOfficeThread::setFilesThreadFactory(
        [](TOfficeThread *parent) -> TGUISynchronizableThread * { return new QueueingThread(parent); });
    TGUISynchronizableThread::Helper();

    QFile sampleFile(sample);
    if (!sampleFile.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = sampleFile.readAll();
    testsupport::FakeSharePointServer server(QStringLiteral("bench"), QStringLiteral("bench-pw"));
    if (!server.startServer())
        return 1;
    QStringList local, remote;
    for (int i = 0; i < workbooks; ++i) {
        const QString name = QStringLiteral("book%1.xlsx").arg(i, 5, 10, QLatin1Char('0'));
        QFile::copy(sample, folder + QLatin1Char('/') + name);
        local.append(folder + QLatin1Char('/') + name);
        server.putFile(QStringLiteral("/sites/b/Lib/") + name, bytes);
        remote.append(QString(server.baseUrl()).replace(QStringLiteral("://"), QStringLiteral("://bench:bench-pw@"))
                      + QStringLiteral("/sites/b/Lib/") + name);
    }

    const auto [localMedian, localChanged] = runOnce(app, local);
    const auto [remoteMedian, remoteChanged] = runOnce(app, remote);
    std::printf("replace run: %d workbooks, 3 sheets x 2,000 text cells, 5 plain lines\n", workbooks);
    std::printf("  local files:               median %.2f ms per workbook (%d changed)\n", localMedian, localChanged);
    std::printf("  fake SharePoint (loopback): median %.2f ms per workbook (%d changed)\n", remoteMedian, remoteChanged);
    std::printf("  ratio SharePoint / local: %.2f\n", localMedian > 0 ? remoteMedian / localMedian : 0.0);
    return localChanged == workbooks && remoteChanged == workbooks ? 0 : 1;
}
