// Open + Replace one text on every worksheet + save, through the object model, on a generated
// workbook of 3 sheets with 2,000 text cells each (written by an independent writer), as the
// engine replaces a search line. Prints the median milliseconds of the whole, in this process
// and across processes through sheetserver; once for a text in a few cells of each sheet and
// once for a text in every cell.
//
// Also a workbook of many sheets that all name one worksheet part (1,000 and 10,000 of them),
// driven as the engine drives a workbook: each sheet fetched by its position, a Find and a
// Replace on each, then Save. `--shared-part N` measures N sheets alone.
//
// `--formulas`: the same workbook with 2,000 formula cells more on each sheet, and a Replace
// that changes every one of them, so that each new formula is read with the formula grammar.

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

// A workbook of `sheets` sheets whose relationships all lead to one worksheet part holding one
// text cell, written with python's zipfile (about 106 KiB at 10,000 sheets).
bool writeSharedPartWorkbook(const QString &path, int sheets)
{
    const QString script = QStringLiteral(
        "import sys, zipfile\n"
        "n = int(sys.argv[2])\n"
        "head = '<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\\n'\n"
        "main = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'\n"
        "pkg = 'http://schemas.openxmlformats.org/package/2006/'\n"
        "rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'\n"
        "ct = 'application/vnd.openxmlformats-officedocument.spreadsheetml.'\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('[Content_Types].xml', head + '<Types xmlns=\"' + pkg + 'content-types\">'\n"
        "        '<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>'\n"
        "        '<Default Extension=\"xml\" ContentType=\"application/xml\"/>'\n"
        "        '<Override PartName=\"/xl/workbook.xml\" ContentType=\"' + ct + 'sheet.main+xml\"/>'\n"
        "        '<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"' + ct + 'worksheet+xml\"/></Types>')\n"
        "    z.writestr('_rels/.rels', head + '<Relationships xmlns=\"' + pkg + 'relationships\"><Relationship Id=\"rId1\" '\n"
        "        'Type=\"' + rel + '/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>')\n"
        "    z.writestr('xl/workbook.xml', head + '<workbook xmlns=\"' + main + '\" xmlns:r=\"' + rel + '\"><sheets>'\n"
        "        + ''.join('<sheet name=\"S%d\" sheetId=\"%d\" r:id=\"rId%d\"/>' % (i, i, i) for i in range(1, n + 1))\n"
        "        + '</sheets></workbook>')\n"
        "    z.writestr('xl/_rels/workbook.xml.rels', head + '<Relationships xmlns=\"' + pkg + 'relationships\">'\n"
        "        + ''.join('<Relationship Id=\"rId%d\" Type=\"' % i + rel + '/worksheet\" Target=\"worksheets/sheet1.xml\"/>'\n"
        "                  for i in range(1, n + 1)) + '</Relationships>')\n"
        "    z.writestr('xl/worksheets/sheet1.xml', head + '<worksheet xmlns=\"' + main + '\"><sheetData><row r=\"1\">'\n"
        "        '<c r=\"A1\" t=\"inlineStr\"><is><t>needle</t></is></c></row></sheetData></worksheet>')\n");
    return QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path, QString::number(sheets)}) == 0;
}

// Open, then per sheet (by position, as the engine fetches them) a Find in values and a
// Replace, then Save and Close. Median milliseconds over a few runs.
double measureSharedPart(const ole::DispatchPtr &app, const QString &input, const QString &work, int sheets, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QFile::remove(work);
        QFile::copy(input, work);
        QElapsedTimer t;
        t.start();
        const ole::DispatchPtr book = object(app, "Workbooks")->call(QStringLiteral("Open"), {work}).toDispatch();
        const ole::DispatchPtr all = object(book, "Worksheets");
        const int count = all->get(QStringLiteral("Count")).toInt();
        int found = 0;
        for (int s = 1; s <= count; ++s) {
            const ole::DispatchPtr cells = object(object(all, "Item", {s}), "Cells");
            // The one part changes under the first Replace; later sheets find its new text.
            found += !cells->call(QStringLiteral("Find"), {}, {{QStringLiteral("What"), QStringLiteral("n")}, {QStringLiteral("LookAt"), 2}})
                          .isEmptyNullOrNothing();
            cells->call(QStringLiteral("Replace"), {},
                        {{QStringLiteral("What"), QStringLiteral("needle")},
                         {QStringLiteral("Replacement"), QStringLiteral("pin")},
                         {QStringLiteral("LookAt"), 2}});
        }
        book->call(QStringLiteral("Save"));
        book->call(QStringLiteral("Close"), {false});
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        if (count != sheets || found != sheets) {
            std::cerr << "expected " << sheets << " sheets with a match, found " << found << " of " << count << "\n";
            std::exit(1);
        }
    }
    return bench::median(times);
}

int sharedPart(const std::vector<int> &sizes)
{
    QTemporaryDir dir;
    ole::registerInprocServer(QStringLiteral("BenchShared.InProc"),
                              [] { return ole::DispatchPtr(std::make_shared<sheet::Application>()); });
    const ole::DispatchPtr app = ole::createObject(QStringLiteral("BenchShared.InProc"));
    std::printf("sheetserver in process: sheets sharing one worksheet part, open + Find + Replace per sheet + save (median ms)\n");
    for (const int sheets : sizes) {
        const QString input = dir.filePath(QStringLiteral("shared%1.xlsx").arg(sheets));
        if (!writeSharedPartWorkbook(input, sheets)) {
            std::cerr << "cannot generate the workbook (python3 is needed)\n";
            return 1;
        }
        const int runs = sheets > 5000 ? 5 : 11;
        std::printf("  %6d sheets, %d runs:   %.1f ms\n", sheets, runs,
                    measureSharedPart(app, input, dir.filePath(QStringLiteral("work.xlsx")), sheets, runs));
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

// Open + Replace in the 6,000 formulas of three sheets + save, in process.
int formulas(const QString &input, const QString &work)
{
    if (!bench::writeTextWorkbook(input, QStringLiteral("    for r in range(200):\n"
                                                       "        for c in range(10, 20):\n"
                                                       "            ws.write_formula(r, c, '=IF(SUM($A%d:B%d)>0,Sheet2!C%d*2,\"none\")&\"x\"' % (r + 1, r + 1, r + 1))\n"))) {
        std::cerr << "cannot generate the workbook (python3 with xlsxwriter is needed)\n";
        return 1;
    }
    const QString inproc = QStringLiteral("BenchFind.Formulas");
    ole::registerInprocServer(inproc, [] { return ole::DispatchPtr(std::make_shared<sheet::Application>()); });
    std::printf("sheetserver in process: %d sheets x 2000 formulas changed by one Replace each, open + Replace + save, %d runs: %s\n",
                Sheets, Runs, qPrintable(measure(ole::createObject(inproc), input, work, QStringLiteral("none"), QStringLiteral("nix"))));
    return 0;
}

int main(int argc, char **argv)
{
    // The in-process figures are the server's work in a process set up as sheetserver's is.
    ooxml::tuneAllocatorForWorkbooks();
    QTemporaryDir dir;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--formulas") == 0)
            return formulas(dir.filePath(QStringLiteral("formulas.xlsx")), dir.filePath(QStringLiteral("work.xlsx")));
        else if (std::strcmp(argv[i], "--big-sheet") == 0)
            return bigSheet(i + 1 < argc ? std::atoi(argv[i + 1]) : 1000000);
        else if (std::strcmp(argv[i], "--shared-part") == 0)
            return sharedPart({i + 1 < argc ? std::atoi(argv[i + 1]) : 1000});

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
    return sharedPart({1000, 10000});
}
