// What an encrypted workbook costs the server next to the same workbook plain: peak memory and
// time of open + change one cell + save + close, each run in a fresh server. The workbooks are
// generated (the text workbook of the other benchmarks with an incompressible picture part that
// brings the package to the size measured) and encrypted in the agile form by the tests'
// independent writer. Prints medians over the runs: the server's VmHWM, the peak of its
// resident memory plus the memory files it holds (sampled; those pages are not resident in
// the process, so VmHWM leaves them out), and the milliseconds of open and save.
// Arguments: [runs] (default 3) [package sizes in MB] (default 50 200).

#include "common/BenchWorkbook.h"
#include "platform/ole/Automation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <thread>
#include <vector>

namespace {

const QString Password = QStringLiteral("bench password");

ole::DispatchPtr object(const ole::DispatchPtr &from, const char *name, const ole::VariantList &args = {})
{
    return from->get(QString::fromLatin1(name), args).toDispatch();
}

// The generated workbook with a stored part of random bytes that brings it to `megabytes`.
bool writeWorkbook(const QString &path, int megabytes)
{
    if (!bench::writeTextWorkbook(path))
        return false;
    const QString script = QStringLiteral("import os, sys, zipfile\n"
                                          "size = int(sys.argv[2]) * 1000000 - os.path.getsize(sys.argv[1])\n"
                                          "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
                                          "    z.writestr(zipfile.ZipInfo('xl/media/image1.bin'), os.urandom(max(size, 0)),\n"
                                          "               compress_type=zipfile.ZIP_STORED)\n");
    return QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path, QString::number(megabytes)}) == 0;
}

bool encrypt(const QString &plain, const QString &out)
{
    return QProcess::execute(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral(ZANDREL_SOURCE_DIR "/tests/sheetserver/ooxml/data/encrypted_package.py"),
                              QStringLiteral("agile"), plain, out, Password})
        == 0;
}

// The bytes of the memory files the process holds open, each counted once however many
// descriptors it has.
qint64 memoryFileBytes(qint64 pid)
{
    std::map<ino_t, qint64> files;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = folder + QLatin1Char('/') + fd;
        struct stat st;
        if (QFile::symLinkTarget(path).contains(QLatin1String("/memfd:")) && ::stat(QFile::encodeName(path).constData(), &st) == 0)
            files[st.st_ino] = st.st_size;
    }
    qint64 total = 0;
    for (const auto &[inode, size] : files)
        total += size;
    return total;
}

struct Figures
{
    std::vector<double> peakMb, withFilesMb, openMs, saveMs;
};

void runOnce(const QString &input, const QString &work, bool encrypted, Figures &f)
{
    QFile::remove(work);
    QFile::copy(input, work);
    const ole::DispatchPtr app = ole::createObject(QStringLiteral("Bench.Server"));
    const qint64 pid = ole::serverProcessId(app);
    std::atomic<bool> done{false};
    qint64 sampledPeak = 0;
    std::thread sampler([&] {
        while (!done) {
            sampledPeak = std::max(sampledPeak, bench::statusKb(pid, "VmRSS:") * 1024 + memoryFileBytes(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    QElapsedTimer t;
    t.start();
    ole::VariantList args{work};
    if (encrypted)
        args = {work, ole::Variant(), ole::Variant(), ole::Variant(), Password};
    const ole::DispatchPtr book = object(app, "Workbooks")->call(QStringLiteral("Open"), args).toDispatch();
    f.openMs.push_back(double(t.nsecsElapsed()) / 1e6);
    object(object(object(book, "Worksheets"), "Item", {2}), "Cells", {100, 5})->put(QStringLiteral("Value"), QStringLiteral("changed"));
    t.restart();
    book->call(QStringLiteral("Save"));
    f.saveMs.push_back(double(t.nsecsElapsed()) / 1e6);
    book->call(QStringLiteral("Close"), {false});
    done = true;
    sampler.join();
    f.peakMb.push_back(double(bench::statusKb(pid, "VmHWM:")) / 1024);
    f.withFilesMb.push_back(double(sampledPeak) / (1 << 20));
    app->call(QStringLiteral("Quit"));
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {50, 200};

    QTemporaryDir dir;
    if (!bench::registerServer(dir.path(), ZANDREL_BIN_DIR "/sheetserver"))
        return 1;

    std::printf("sheetserver: open + change one cell + save + close, plain and agile-encrypted, %d runs each in a fresh "
                "server (medians)\n",
                runs);
    for (const int megabytes : sizes) {
        const QString plain = dir.filePath(QStringLiteral("plain%1.xlsx").arg(megabytes));
        const QString sealed = dir.filePath(QStringLiteral("agile%1.xlsx").arg(megabytes));
        if (!writeWorkbook(plain, megabytes) || !encrypt(plain, sealed)) {
            std::cerr << "cannot generate the workbooks (python3 with xlsxwriter, cryptography and msoffcrypto is needed)\n";
            return 1;
        }
        for (const bool encrypted : {false, true}) {
            Figures f;
            for (int i = 0; i < runs; ++i)
                runOnce(encrypted ? sealed : plain, dir.filePath(QStringLiteral("work.xlsx")), encrypted, f);
            std::printf("  %3d MB %-6s VmHWM %7.1f MB, resident + memory files %7.1f MB, open %8.1f ms, save %8.1f ms\n",
                        megabytes, encrypted ? "agile" : "plain", bench::median(f.peakMb), bench::median(f.withFilesMb),
                        bench::median(f.openMs), bench::median(f.saveMs));
        }
        QFile::remove(plain);
        QFile::remove(sealed);
    }
    return 0;
}
