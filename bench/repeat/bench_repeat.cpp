// Runs over a workbook whose one shared string of 1 MiB is shown by 12,000 cells, from the
// engine through the server as the program drives it, with one line that looks in cells: a
// search alone for a word the string does not hold, and a replace of one it holds (every cell
// matches; the new text is longer than a cell holds, so the workbook is refused). Once with
// the cells as they stand, once with every other cell showing the string through a format of
// its own ("note: "@). The workbooks are made by make-repeat-workbook.py beside this file.
//
// Prints the median milliseconds per workbook of each, over RUNS fresh copies (default 3):
//   bench_repeat [RUNS]
// ZANDREL_BENCH_SERVER names another sheetserver to drive (an older build, to compare).

#include "common/BenchRunWindow.h"
#include "engine/thread.h"
#include "foundation/gui/GUISynchronizableThread.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace bench;

namespace {

// One run over `copies` fresh copies of `workbook`, after the sample workbook (which pays for
// starting the server): the milliseconds of each copy.
std::vector<double> runOver(const QString &folder, const QString &sample, const QString &workbook, int copies, bool justFind)
{
    auto *settings = create<TSettings>();
    settings->DisableAddins = false;
    settings->RestartDocCount = 0;
    settings->Backup = false;
    settings->justfind = justFind;
    auto *line = create<TSearchLine>();
    // The search looks for a word made of the entry's letters that it does not hold, so each
    // cell needs a look; the replace changes "alpha", which leaves the entry too long for a cell.
    line->Search_Box = justFind ? QStringLiteral("tempor") : QStringLiteral("alpha");
    line->Replace_Box = QStringLiteral("ALPHA");
    line->Ranges = lookInCells;
    settings->addLine(line);
    return runCopies(settings, folder, sample, workbook, copies);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int copies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    QTemporaryDir root;
    const QString server = qEnvironmentVariable("ZANDREL_BENCH_SERVER", QStringLiteral(ZANDREL_BIN_DIR "/sheetserver"));
    const QString sample = bench::prepareRun(root.path(), server);
    if (sample.isEmpty())
        return 1;
    const QString script = QStringLiteral(ZANDREL_SOURCE_DIR "/bench/repeat/make-repeat-workbook.py");
    const QString plain = root.filePath(QStringLiteral("plain.xlsx")), formatted = root.filePath(QStringLiteral("formatted.xlsx"));
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {script, plain}) != 0
        || QProcess::execute(QStringLiteral("/usr/bin/python3"), {script, formatted, QStringLiteral("--format"), QStringLiteral("\"note: \"@")}) != 0) {
        std::fprintf(stderr, "cannot generate the workbooks (python3 is needed)\n");
        return 1;
    }
    bench::prepareEngine();

    std::printf("one 1 MiB shared string in 12,000 cells, one line looking in cells, median per workbook\n");
    const struct
    {
        const char *what;
        const QString &workbook;
        bool justFind;
    } scenarios[] = {{"plain cells, search", plain, true},
                     {"plain cells, replace", plain, false},
                     {"formatted cells, search", formatted, true},
                     {"formatted cells, replace", formatted, false}};
    for (const auto &s : scenarios) {
        const std::vector<double> times = runOver(root.path() + QStringLiteral("/books"), sample, s.workbook, copies, s.justFind);
        std::printf("  %s: median %.0f ms per workbook (%d runs)\n", s.what, bench::median(times), int(times.size()));
        std::fflush(stdout);
    }
    return 0;
}
