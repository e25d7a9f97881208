// Open + read every cell + change one cell + save, on a generated workbook of 5 sheets with
// 2000 cells each (text, numbers, formulas), written by an independent writer. Prints the
// median of each step and of the whole in milliseconds, and the ratio to the same workflow in
// openpyxl when the system python has it.

#include "sheetserver/ooxml/SpreadsheetDocument.h"
#include "sheetserver/ooxml/MemoryTuning.h"

#include <QDir>
#include "common/BenchWorkbook.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

namespace {

// Used both to generate the workbook and to run the openpyxl comparison.
const char *kPython = "/usr/bin/python3";

// Writes 5 sheets of 400 rows by 5 columns, giving 2000 cells per sheet and 10,000 in all. Column
// E holds a formula with its cached result. For row r = 10 that is =C11*D11 with cached value 15 *
// 3 = 45.
const char *kGenerate = R"(
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
for s in range(5):
    ws = wb.add_worksheet('Sheet%d' % (s + 1))
    for r in range(400):
        ws.write_string(r, 0, 'Item %d of sheet %d' % (r, s))
        ws.write_string(r, 1, 'Group %d' % (r % 17))
        ws.write_number(r, 2, r * 1.5)
        ws.write_number(r, 3, r % 7)
        ws.write_formula(r, 4, '=C%d*D%d' % (r + 1, r + 1), None, r * 1.5 * (r % 7))
wb.close()
)";

// Runs the same workflow five times in openpyxl and prints the median in milliseconds. The second
// argument is the file it saves to.
const char *kPeer = R"(
import sys, time, statistics, openpyxl
times = []
for i in range(5):
    t = time.perf_counter()
    wb = openpyxl.load_workbook(sys.argv[1])
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                c.value
    wb['Sheet3']['B200'] = 'changed'
    wb.save(sys.argv[2])
    times.append((time.perf_counter() - t) * 1000)
print(statistics.median(times))
)";

} // namespace

int main()
{
    // Measured in a process set up as sheetserver's is.
    ooxml::tuneAllocatorForWorkbooks();
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("generated.xlsx"));
    const QString output = dir.filePath(QStringLiteral("out.xlsx"));
    if (QProcess::execute(QString::fromUtf8(kPython), {QStringLiteral("-c"), QString::fromUtf8(kGenerate), input}) != 0) {
        std::cerr << "cannot generate the workbook (python3 with xlsxwriter is needed)\n";
        return 1;
    }

    // An odd count, so the median is the single element at sorted index 20.
    constexpr int kRuns = 41;
    std::vector<double> open, read, change, save, total;
    std::size_t cells = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        // A new document each run, always opened from the unchanged input, so no run sees an
        // earlier run's edit.
        ooxml::SpreadsheetDocument doc;
        if (!doc.open(input)) {
            std::cerr << "cannot open the workbook\n";
            return 1;
        }
        // The timestamps are cumulative from t.start(). Each step's time is the difference between
        // neighbouring stamps, and the last stamp is the whole run.
        const double t1 = double(t.nsecsElapsed()) / 1e6;
        // Reset each run, so the count printed is the last run's, 10,000 for the generated
        // workbook.
        cells = 0;
        for (int i = 0; i < doc.sheetCount(); ++i) {
            ooxml::Worksheet *ws = doc.worksheet(i);
            ws->forEachCell([&](ooxml::CellRef ref, pugi::xml_node c) {
                const ooxml::CellValue v = ws->value(c);
                (void)v;
                (void)ws->formula(ref, c);
                ++cells;
            });
        }
        const double t2 = double(t.nsecsElapsed()) / 1e6;
        // Sheet indexes start at 0, as the loop above shows, so this is the third sheet, the one
        // the openpyxl script edits as 'Sheet3'.
        if (!doc.worksheet(2)->setText(ooxml::CellRef{200, 2}, "changed")) {
            std::cerr << "cannot change a cell\n";
            return 1;
        }
        const double t3 = double(t.nsecsElapsed()) / 1e6;
        // Saved to a separate file so the input stays as generated for the next run.
        const ooxml::Result saved = doc.saveAs(output);
        const double t4 = double(t.nsecsElapsed()) / 1e6;
        if (!saved) {
            std::cerr << qPrintable(saved.message()) << "\n";
            return 1;
        }
        // Figures are kept only when every step succeeded; any failure has already returned 1.
        open.push_back(t1);
        read.push_back(t2 - t1);
        change.push_back(t3 - t2);
        save.push_back(t4 - t3);
        total.push_back(t4);
    }
    std::printf("ooxml: 5 sheets, %zu cells, %d runs (median ms)\n", cells, kRuns);
    std::printf("  open %.2f  read all cells %.2f  change one cell %.3f  save %.2f\n", bench::median(open), bench::median(read),
                bench::median(change), bench::median(save));
    std::printf("  open + read + change + save: %.2f ms\n", bench::median(total));

    QProcess peer;
    peer.start(QString::fromUtf8(kPython), {QStringLiteral("-c"), QString::fromUtf8(kPeer), input, dir.filePath(QStringLiteral("peer.xlsx"))});
    // Waits up to five minutes. A nonzero exit, for example when openpyxl is missing, just leaves
    // the comparison line out.
    if (peer.waitForFinished(300000) && peer.exitCode() == 0) {
        const double peerMs = peer.readAllStandardOutput().trimmed().toDouble();
        // The ratio is openpyxl's median over this program's median total, so 10x means openpyxl
        // took ten times as long.
        std::printf("  openpyxl, same workflow: %.1f ms (ratio %.1fx)\n", peerMs, peerMs / bench::median(total));
    }
    return 0;
}
