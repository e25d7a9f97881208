// What a hostile code project costs the server: a small .xlsm whose vbaProject.bin is padded
// with directory entries that no storage reaches. Each workbook is opened in a fresh server and
// its components counted (what a run looking in code modules asks first); printed are the
// medians of that call's time and of the server's peak (VmHWM), and what it answered:
//  - good:     the tests' project as it is;
//  - in-size:  padded to just under the project's size bound, so refused at its entry bound
//              after the file has been inflated (the most a refused project costs);
//  - 3M:       3 million unreached entries, about 384 MB inflated from a couple of MB,
//              refused at the size bound before anything is inflated.
// Arguments: [runs] (default 3).

#include "common/BenchWorkbook.h"
#include "platform/ole/Automation.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

namespace {

ole::DispatchPtr object(const ole::DispatchPtr &from, const char *name, const ole::VariantList &args = {})
{
    return from->get(QString::fromLatin1(name), args).toDispatch();
}

struct Figures
{
    std::vector<double> peakMb, ms;
    QString outcome;
};

void runOnce(const QString &path, Figures &f)
{
    const ole::DispatchPtr app = ole::createObject(QStringLiteral("Bench.Server"));
    const qint64 pid = ole::serverProcessId(app);
    const ole::DispatchPtr book = object(app, "Workbooks")->call(QStringLiteral("Open"), {path}).toDispatch();
    QElapsedTimer t;
    t.start();
    try {
        f.outcome = QStringLiteral("%1 components").arg(object(object(book, "VBProject"), "VBComponents")->get(QStringLiteral("Count")).toInt());
    } catch (const std::exception &e) {
        f.outcome = QString::fromUtf8(e.what()).left(160);
    }
    f.ms.push_back(double(t.nsecsElapsed()) / 1e6);
    f.peakMb.push_back(double(bench::statusKb(pid, "VmHWM:")) / 1024);
    book->call(QStringLiteral("Close"), {false});
    app->call(QStringLiteral("Quit"));
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir dir;
    if (!bench::registerServer(dir.path(), ZANDREL_BIN_DIR "/sheetserver"))
        return 1;
    std::printf("sheetserver: open + VBProject.VBComponents.Count of code projects padded with unreached entries, "
                "%d runs each in a fresh server (medians of the Count call)\n",
                runs);
    // 32 entries a 4096-byte sector: 520,000 of them make about 63.5 MiB, under the 64 MiB bound.
    const struct
    {
        const char *name;
        int unreached;
    } kinds[] = {{"good", 0}, {"in-size", 520000}, {"3M", 3000000}};
    for (const auto &kind : kinds) {
        const QString path = dir.filePath(QStringLiteral("%1.xlsm").arg(QLatin1String(kind.name)));
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral(ZANDREL_SOURCE_DIR "/tests/sheetserver/model/data/vbaproject.py"), QStringLiteral("xlsm"), path,
                               QStringLiteral("--version"), QStringLiteral("4"), QStringLiteral("--unreached"), QString::number(kind.unreached)})
            != 0) {
            std::fprintf(stderr, "cannot write the workbooks (python3 with xlsxwriter is needed)\n");
            return 1;
        }
        Figures f;
        for (int i = 0; i < runs; ++i)
            runOnce(path, f);
        std::printf("  %-8s %8.0f KB file: VmHWM %7.1f MB, %8.1f ms, %s\n", kind.name, double(QFileInfo(path).size()) / 1024,
                    bench::median(f.peakMb), bench::median(f.ms), qPrintable(f.outcome));
        QFile::remove(path);
    }
    return 0;
}
