// Open + Replace one text on every worksheet + save, through the object model, on a generated
// workbook of 3 sheets with 2,000 text cells each (written by an independent writer), as the
// engine replaces a search line. Prints the median milliseconds of the whole, in this process
// and across processes through sheetserver; once for a text in a few cells of each sheet and
// once for a text in every cell.

#include "common/BenchWorkbook.h"
#include "platform/ole/Automation.h"
#include "sheetserver/model/Application.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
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

void report(const char *where, const ole::DispatchPtr &app, const QString &input, const QString &work)
{
    // "row 42 " is in 10 cells of each sheet; "Text" in all of them.
    std::printf("  %s, a text in 10 cells per sheet:   %s\n", where,
                qPrintable(measure(app, input, work, QStringLiteral("row 42 "), QStringLiteral("line 42 "))));
    std::printf("  %s, a text in every cell:           %s\n", where,
                qPrintable(measure(app, input, work, QStringLiteral("Text"), QStringLiteral("Word"))));
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("generated.xlsx"));
    const QString work = dir.filePath(QStringLiteral("work.xlsx"));
    if (!bench::writeTextWorkbook(input)) {
        std::cerr << "cannot generate the workbook (python3 with xlsxwriter is needed)\n";
        return 1;
    }
    std::printf("sheetserver: %d sheets x 2000 text cells, open + Replace on every sheet + save, %d runs (median ms)\n",
                Sheets, Runs);

    const QString inproc = QStringLiteral("BenchFind.InProc");
    ole::registerInprocServer(inproc, [] { return ole::DispatchPtr(std::make_shared<sheet::Application>()); });
    report("in process", ole::createObject(inproc), input, work);

    const QString classes = dir.filePath(QStringLiteral("classes.ini"));
    QFile file(classes);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("[BenchFind.Server]\nclass=BenchFind.Server\nserver=" ZANDREL_BIN_DIR "/sheetserver\n");
        file.close();
        qputenv("ZANDREL_AUTOMATION_CLASSES", QFile::encodeName(classes));
        const ole::DispatchPtr remote = ole::createObject(QStringLiteral("BenchFind.Server"));
        report("across processes", remote, input, work);
        remote->call(QStringLiteral("Quit"));
    }
    return 0;
}
