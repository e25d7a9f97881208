// Open + read every cell + change one cell + save, through the object model, on a generated
// workbook of 3 sheets with 2,000 text cells each (written by an independent writer). Prints
// the median milliseconds of the whole and of each step: in this process (each cell read by
// its own Cells(r, c).Value call, then each sheet by one Range.Value call) and across processes
// through sheetserver (each sheet read by one Range.Value call, as a client that cares about
// round trips does). Save includes the flush to disk, so a busy disk shows there.

#include "common/BenchWorkbook.h"
#include "platform/ole/Automation.h"
#include "sheetserver/model/Application.h"
#include "sheetserver/ooxml/MemoryTuning.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

namespace {

constexpr int Sheets = 3, Rows = 200, Columns = 10, Runs = 41;

ole::DispatchPtr object(const ole::DispatchPtr &from, const char *name, const ole::VariantList &args = {})
{
    return from->get(QString::fromLatin1(name), args).toDispatch();
}

struct Steps
{
    std::vector<double> open, read, change, save, close;
};

// One run: open, read, change, save, close. Returns the cells read.
int run(const ole::DispatchPtr &app, const QString &path, bool perCell, Steps &steps)
{
    QElapsedTimer t;
    t.start();
    const ole::DispatchPtr book = object(app, "Workbooks")->call(QStringLiteral("Open"), {path}).toDispatch();
    const ole::DispatchPtr sheets = object(book, "Worksheets");
    int cells = 0;
    steps.open.push_back(double(t.nsecsElapsed()) / 1e6);
    for (int s = 1; s <= Sheets; ++s) {
        const ole::DispatchPtr sheet = object(sheets, "Item", {s});
        if (perCell) {
            for (int r = 1; r <= Rows; ++r)
                for (int c = 1; c <= Columns; ++c)
                    cells += !object(sheet, "Cells", {r, c})->get(QStringLiteral("Value")).toString().isEmpty();
        } else {
            const ole::Variant values = object(sheet, "Range", {QStringLiteral("A1:J200")})->get(QStringLiteral("Value"));
            for (const ole::Variant &v : values.arrayValue().elements)
                cells += !v.toString().isEmpty();
        }
    }
    double mark = double(t.nsecsElapsed()) / 1e6;
    const auto lap = [&](std::vector<double> &step) {
        const double now = double(t.nsecsElapsed()) / 1e6;
        step.push_back(now - mark);
        mark = now;
    };
    steps.read.push_back(mark - steps.open.back());
    object(object(sheets, "Item", {2}), "Cells", {100, 5})->put(QStringLiteral("Value"), QStringLiteral("changed"));
    lap(steps.change);
    book->call(QStringLiteral("Save"));
    lap(steps.save);
    book->call(QStringLiteral("Close"), {false});
    lap(steps.close);
    return cells;
}

QString measure(const ole::DispatchPtr &app, const QString &input, const QString &work, bool perCell)
{
    std::vector<double> times;
    Steps steps;
    for (int i = 0; i < Runs; ++i) {
        QFile::remove(work);
        QFile::copy(input, work);
        QElapsedTimer t;
        t.start();
        const int cells = run(app, work, perCell, steps);
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        if (cells != Sheets * Rows * Columns) {
            std::cerr << "read " << cells << " cells\n";
            std::exit(1);
        }
    }
    return QStringLiteral("%1 ms (open %2, read %3, change %4, save %5, close %6)")
        .arg(bench::median(times), 0, 'f', 2)
        .arg(bench::median(steps.open), 0, 'f', 2)
        .arg(bench::median(steps.read), 0, 'f', 2)
        .arg(bench::median(steps.change), 0, 'f', 2)
        .arg(bench::median(steps.save), 0, 'f', 2)
        .arg(bench::median(steps.close), 0, 'f', 2);
}

} // namespace

int main()
{
    // The in-process figure is the server's work in a process set up as sheetserver's is.
    ooxml::tuneAllocatorForWorkbooks();
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("generated.xlsx"));
    const QString work = dir.filePath(QStringLiteral("work.xlsx"));
    if (!bench::writeTextWorkbook(input)) {
        std::cerr << "cannot generate the workbook (python3 with xlsxwriter is needed)\n";
        return 1;
    }
    std::printf("sheetserver: %d sheets x %d text cells, open + read every cell + change one + save, %d runs (median ms)\n",
                Sheets, Rows * Columns, Runs);

    const QString inproc = QStringLiteral("Bench.InProc");
    ole::registerInprocServer(inproc, [] { return ole::DispatchPtr(std::make_shared<sheet::Application>()); });
    const ole::DispatchPtr local = ole::createObject(inproc);
    std::printf("  in process, one call per cell:            %s\n", qPrintable(measure(local, input, work, true)));
    std::printf("  in process, one Range.Value per sheet:    %s\n", qPrintable(measure(local, input, work, false)));

    const QString classes = dir.filePath(QStringLiteral("classes.ini"));
    QFile file(classes);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("[Bench.Server]\nclass=Bench.Server\nserver=" ZANDREL_BIN_DIR "/sheetserver\n");
        file.close();
        qputenv("ZANDREL_AUTOMATION_CLASSES", QFile::encodeName(classes));
        const ole::DispatchPtr remote = ole::createObject(QStringLiteral("Bench.Server"));
        std::printf("  across processes, one Range.Value per sheet: %s\n", qPrintable(measure(remote, input, work, false)));
        remote->call(QStringLiteral("Quit"));
    }
    return 0;
}
