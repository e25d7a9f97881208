// Open + Replace one text on every worksheet + save, through the object model, on a generated
// workbook of 3 sheets with 2,000 text cells each (written by an independent writer), as the
// engine replaces a search line. Prints the median milliseconds of the whole, in this process
// and across processes through sheetserver; once for a text in a few cells of each sheet and
// once for a text in every cell.

#include "common/BenchWorkbook.h"
#include "platform/ole/Automation.h"
#include "sheetserver/model/Application.h"
#include "sheetserver/ooxml/MemoryTuning.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

constexpr int Sheets = 3, Runs = 41;

ole::DispatchPtr object(const ole::DispatchPtr &from, const char *name, const ole::VariantList &args = {})
{
    return from->get(QString::fromLatin1(name), args).toDispatch();
}

// One run: open, Replace on each worksheet's cells, save, close. False when nothing changed.
bool run(const ole::DispatchPtr &app, const QString &path, const QString &what, const QString &replacement)
{
    const ole::DispatchPtr book = object(app, "Workbooks")->call(QStringLiteral("Open"), {path}).toDispatch();
    const ole::DispatchPtr sheets = object(book, "Worksheets");
    for (int s = 1; s <= Sheets; ++s)
        object(object(sheets, "Item", {s}), "Cells")
            ->call(QStringLiteral("Replace"), {},
                   {{QStringLiteral("What"), what},
                    {QStringLiteral("Replacement"), replacement},
                    {QStringLiteral("LookAt"), 2},
                    {QStringLiteral("SearchOrder"), 1},
                    {QStringLiteral("MatchCase"), false},
                    {QStringLiteral("MatchByte"), false}});
    const bool changed = !book->get(QStringLiteral("Saved")).toBool();
    book->call(QStringLiteral("Save"));
    book->call(QStringLiteral("Close"), {false});
    return changed;
}

QString measure(const ole::DispatchPtr &app, const QString &input, const QString &work, const QString &what,
                const QString &replacement)
{
    std::vector<double> times;
    for (int i = 0; i < Runs; ++i) {
        QFile::remove(work);
        QFile::copy(input, work);
        QElapsedTimer t;
        t.start();
        if (!run(app, work, what, replacement)) {
            std::cerr << "nothing was replaced\n";
            std::exit(1);
        }
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return QStringLiteral("%1 ms").arg(bench::median(times), 0, 'f', 2);
}

// The engine's cost of a search line that matches nothing, many lines over one workbook: per
// line and sheet, Cells and a Find in values and one in formulas (as the engine asks before it
// replaces). Milliseconds per line, median over a few runs.
QString measureMisses(const ole::DispatchPtr &app, const QString &input, int lines)
{
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const ole::DispatchPtr book = object(app, "Workbooks")->call(QStringLiteral("Open"), {input}).toDispatch();
        const ole::DispatchPtr sheets = object(book, "Worksheets");
        QElapsedTimer t;
        t.start();
        for (int line = 0; line < lines; ++line) {
            const QString what = QStringLiteral("absent %1").arg(line);
            for (int s = 1; s <= Sheets; ++s) {
                const ole::DispatchPtr cells = object(object(sheets, "Item", {s}), "Cells");
                for (const int lookIn : {-4163, -4123}) {
                    const ole::Variant hit = cells->call(QStringLiteral("Find"), {},
                                                         {{QStringLiteral("What"), what},
                                                          {QStringLiteral("LookAt"), 2},
                                                          {QStringLiteral("LookIn"), lookIn},
                                                          {QStringLiteral("SearchOrder"), 1},
                                                          {QStringLiteral("SearchDirection"), 1},
                                                          {QStringLiteral("MatchCase"), false},
                                                          {QStringLiteral("MatchByte"), false}});
                    if (!hit.isEmptyNullOrNothing()) {
                        std::cerr << "a line that should match nothing matched\n";
                        std::exit(1);
                    }
                }
            }
        }
        times.push_back(double(t.nsecsElapsed()) / 1e6 / lines);
        book->call(QStringLiteral("Close"), {false});
    }
    return QStringLiteral("%1 ms per line").arg(bench::median(times), 0, 'f', 3);
}

void report(const char *where, const ole::DispatchPtr &app, const QString &input, const QString &work)
{
    // "row 42 " is in 10 cells of each sheet; "Text" in all of them.
    std::printf("  %s, a text in 10 cells per sheet:   %s\n", where,
                qPrintable(measure(app, input, work, QStringLiteral("row 42 "), QStringLiteral("line 42 "))));
    std::printf("  %s, a text in every cell:           %s\n", where,
                qPrintable(measure(app, input, work, QStringLiteral("Text"), QStringLiteral("Word"))));
}

void reportMisses(const char *where, const ole::DispatchPtr &app, const QString &mixed)
{
    std::printf("  %s, 500 lines matching nothing:   %s\n", where, qPrintable(measureMisses(app, mixed, 500)));
}

// The peak resident memory of this process, from the kernel's count (VmHWM), in megabytes.
double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("VmHWM:\\s*(\\d+) kB")).match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toDouble() / 1024 : 0;
}

int bigSheet(int cells)
{
    QTemporaryDir dir;
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral(ZANDREL_SOURCE_DIR "/tools/make-workbooks.py"), dir.path(), QStringLiteral("--big-sheet"),
                           QString::number(cells)}) != 0) {
        std::cerr << "cannot generate the workbook (python3 with xlsxwriter is needed)\n";
        return 1;
    }
    const QString path = dir.filePath(QStringLiteral("big.xlsx"));
    std::printf("sheetserver in process: one sheet of %d cells (%.1f MB), Find values + Find formulas + Replace + Save\n",
                cells, double(QFileInfo(path).size()) / 1e6);
    ole::registerInprocServer(QStringLiteral("BenchBig.InProc"),
                              [] { return ole::DispatchPtr(std::make_shared<sheet::Application>()); });
    const ole::DispatchPtr app = ole::createObject(QStringLiteral("BenchBig.InProc"));
    const double before = peakMegabytes();
    QElapsedTimer t;
    t.start();
    double mark = 0;
    const auto lap = [&](const char *step) {
        const double now = double(t.nsecsElapsed()) / 1e6;
        std::printf("  %-16s %8.0f ms, peak memory so far %4.0f MB\n", step, now - mark, peakMegabytes());
        mark = now;
    };
    const ole::DispatchPtr book = object(app, "Workbooks")->call(QStringLiteral("Open"), {path}).toDispatch();
    const ole::DispatchPtr cellsOfSheet = object(object(object(book, "Worksheets"), "Item", {1}), "Cells");
    lap("open");
    for (const int lookIn : {-4163, -4123}) {
        const ole::Variant hit = cellsOfSheet->call(QStringLiteral("Find"), {},
                                                    {{QStringLiteral("What"), QStringLiteral("colour")},
                                                     {QStringLiteral("LookAt"), 2},
                                                     {QStringLiteral("LookIn"), lookIn},
                                                     {QStringLiteral("MatchCase"), false}});
        if (hit.isEmptyNullOrNothing()) {
            std::cerr << "the word was not found\n";
            return 1;
        }
        lap(lookIn == -4163 ? "find in values" : "find in formulas");
    }
    cellsOfSheet->call(QStringLiteral("Replace"), {},
                       {{QStringLiteral("What"), QStringLiteral("colour")},
                        {QStringLiteral("Replacement"), QStringLiteral("color")},
                        {QStringLiteral("LookAt"), 2},
                        {QStringLiteral("MatchCase"), false}});
    lap("replace");
    book->call(QStringLiteral("Save"));
    lap("save");
    book->call(QStringLiteral("Close"), {false});
    lap("close");
    std::printf("  whole            %8.0f ms, peak memory %.0f MB (%.0f MB before the open)\n", mark, peakMegabytes(), before);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The in-process figures are the server's work in a process set up as sheetserver's is.
    ooxml::tuneAllocatorForWorkbooks();
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--big-sheet") == 0)
            return bigSheet(i + 1 < argc ? std::atoi(argv[i + 1]) : 1000000);

    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("generated.xlsx"));
    const QString work = dir.filePath(QStringLiteral("work.xlsx"));
    if (!bench::writeTextWorkbook(input)) {
        std::cerr << "cannot generate the workbook (python3 with xlsxwriter is needed)\n";
        return 1;
    }
    // The same with a column of formatted numbers and one of formulas per sheet, for the lines
    // that match nothing.
    const QString mixed = dir.filePath(QStringLiteral("mixed.xlsx"));
    if (!bench::writeTextWorkbook(mixed, QStringLiteral("    money = wb.add_format({'num_format': '#,##0.00 \\\"EUR\\\"'})\n"
                                                        "    for r in range(200):\n"
                                                        "        ws.write_number(r, 10, r * 1.25, money)\n"
                                                        "        ws.write_formula(r, 11, '=K%d*2' % (r + 1), None, r * 2.5)\n"))) {
        std::cerr << "cannot generate the workbook with numbers\n";
        return 1;
    }
    std::printf("sheetserver: %d sheets x 2000 text cells, open + Replace on every sheet + save, %d runs (median ms)\n",
                Sheets, Runs);

    const QString inproc = QStringLiteral("BenchFind.InProc");
    ole::registerInprocServer(inproc, [] { return ole::DispatchPtr(std::make_shared<sheet::Application>()); });
    report("in process", ole::createObject(inproc), input, work);
    reportMisses("in process", ole::createObject(inproc), mixed);

    const QString classes = dir.filePath(QStringLiteral("classes.ini"));
    QFile file(classes);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("[BenchFind.Server]\nclass=BenchFind.Server\nserver=" ZANDREL_BIN_DIR "/sheetserver\n");
        file.close();
        qputenv("ZANDREL_AUTOMATION_CLASSES", QFile::encodeName(classes));
        const ole::DispatchPtr remote = ole::createObject(QStringLiteral("BenchFind.Server"));
        report("across processes", remote, input, work);
        reportMisses("across processes", remote, mixed);
        remote->call(QStringLiteral("Quit"));
    }
    return 0;
}
