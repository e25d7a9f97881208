// Runs over workbooks with a part of unusual size, from the engine through the server as the
// program drives it: a drawing of 2,500 shapes with text (3.5 MB) under lines that look in
// shapes, and a styles part of 45,000 formats (21 MB) under lines that look in cells. Each
// once with one line and once with five (alpha ... echo; the first highlights what it
// replaces). Both workbooks are made by make-scale-workbooks.py beside this file.
//
// Prints the median milliseconds per workbook of each, over RUNS fresh copies (default 5):
//   bench_scale [RUNS] [shapes|styles]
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
#include <cstring>
#include <vector>

using namespace bench;

namespace {

// One run over `copies` fresh copies of `workbook`, after the sample workbook (which pays for
// starting the server): the milliseconds of each copy.
std::vector<double> runOver(const QString &folder, const QString &sample, const QString &workbook, int copies, int lines, int ranges,
                            int *changed)
{
    auto *settings = create<TSettings>();
    settings->DisableAddins = false;
    settings->RestartDocCount = 0;
    settings->Backup = false;
    const char *words[] = {"alpha", "bravo", "charlie", "delta", "echo"};
    for (int l = 0; l < lines; ++l) {
        auto *line = create<TSearchLine>();
        line->Search_Box = QLatin1String(words[l]);
        line->Replace_Box = QString::fromLatin1(words[l]).toUpper();
        line->Ranges = ranges;
        line->Highlight = l == 0 ? 1 : 0;
        settings->addLine(line);
    }
    return runCopies(settings, folder, sample, workbook, copies, changed);
}

void measure(const char *what, const QString &root, const QString &sample, const QString &workbook, int copies, int ranges)
{
    for (const int lines : {1, 5}) {
        int changed = 0;
        const std::vector<double> times = runOver(root + QStringLiteral("/books"), sample, workbook, copies, lines, ranges, &changed);
        std::printf("  %s, %d line%s: median %.0f ms per workbook (%d runs; %d workbooks changed, the sample counted)\n", what, lines, lines > 1 ? "s" : "",
                    bench::median(times), int(times.size()), changed);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int copies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const char *only = argc > 2 ? argv[2] : "";

    QTemporaryDir root;
    const QString server = qEnvironmentVariable("ZANDREL_BENCH_SERVER", QStringLiteral(ZANDREL_BIN_DIR "/sheetserver"));
    const QString sample = bench::prepareRun(root.path(), server);
    if (sample.isEmpty())
        return 1;
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral(ZANDREL_SOURCE_DIR "/bench/scale/make-scale-workbooks.py"), root.path()}) != 0) {
        std::fprintf(stderr, "cannot generate the workbooks (python3 is needed)\n");
        return 1;
    }
    bench::prepareEngine();

    std::printf("replace runs through sheetserver, median per workbook\n");
    if (std::strcmp(only, "styles") != 0)
        measure("2,500 shapes, lines looking in shapes", root.path(), sample, root.filePath(QStringLiteral("shapes.xlsx")), copies,
                lookInShapes);
    if (std::strcmp(only, "shapes") != 0)
        measure("45,000 styles, lines looking in cells", root.path(), sample, root.filePath(QStringLiteral("styles.xlsx")), copies,
                lookInCells);
    return 0;
}
