// Upload and download of 200 workbooks of about 100 KB through one SharePoint client against
// the local WebDAV server (lighttpd on loopback, Digest sign-in), as a run moves its files.
// Prints the median milliseconds per file, the throughput per MB, and the TCP connections:
// those the client made and those the server saw (distinct client ports in its access log).
// Arguments: [workbooks] (default 200).

#include "common/BenchWorkbook.h"
#include "foundation/gui/GUISynchronizableThread.h"
#include "sharepoint/DavTransport.h"
#include "sharepoint/SharePoint.h"
#include "support/TestEnv.h"
#include "support/sharepoint/WebDavServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

// A workbook of about 100 KB: the generated text workbook with more rows of its own text.
QByteArray sampleWorkbook(const QString &folder)
{
    // The sample is written into the work folder; writeTextWorkbook gets these Python lines as
    // extra script, which add 410 rows (200 to 609) of ten text cells each, using the sheet number
    // s from the script around them.
    const QString path = folder + QStringLiteral("/sample.xlsx");
    const QString moreRows = QStringLiteral("    for r in range(200, 610):\n"
                                            "        for c in range(10):\n"
                                            "            ws.write_string(r, c, 'More text %d in row %d of sheet %d' % (c, r, s))\n");
    if (bench::writeTextWorkbook(path, moreRows))
        return testenv::readFile(path);
    // If the workbook cannot be generated, 102,400 bytes of 'x' are used instead, so the transfer
    // sizes stay about the same even though the content is no workbook.
    return QByteArray(100 * 1024, 'x');
}

// One direction's results: each file's milliseconds, the whole loop's wall time, and the payload
// bytes moved.
struct Timing
{
    std::vector<double> ms;
    double totalMs = 0;
    qint64 bytes = 0;
};

void print(const char *what, const Timing &t, int files)
{
    // Megabytes here are binary (1,048,576 bytes); for example, 20 MB moved in 4,000 ms prints
    // 200.0 ms per MB and 5.0 MB/s.
    const double mb = double(t.bytes) / (1024.0 * 1024.0);
    std::printf("%-9s %d files, %.1f MB: median %.2f ms per file, total %.0f ms, %.1f ms per MB, %.1f MB/s\n", what,
                files, mb, bench::median(t.ms), t.totalMs, t.totalMs / mb, mb / (t.totalMs / 1000.0));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    // Points the test environment's helpers at this run's temporary root, which QTemporaryDir
    // removes when main returns.
    qputenv("ZANDREL_TEST_ROOT", root.path().toLocal8Bit());
    TGUISynchronizableThread::Helper();
    // Without an argument 200 files are moved; a non-numeric argument gives 0 from atoi.
    const int files = argc > 1 ? std::atoi(argv[1]) : 200;

    testsupport::WebDavServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "cannot start the WebDAV server: %s\n", qPrintable(error));
        return 1;
    }
    const QString work = testenv::makeTempDir(QStringLiteral("bench"));
    const QByteArray content = sampleWorkbook(work);
    // The lib collection is made directly in the server's document root, so every upload goes into
    // a folder that already exists.
    QDir().mkpath(server.documentRoot() + QStringLiteral("/lib"));
    std::printf("workbook of %lld bytes\n", static_cast<long long>(content.size()));
    // All upload sources are written before any timer starts, so local disk writes stay out of the
    // measured loops.
    for (int i = 0; i < files; ++i)
        testenv::writeFile(work + QStringLiteral("/up%1.xlsx").arg(i), content);

    // A single client serves both loops, so connectionsMade covers every upload and download it
    // performed.
    TSharePoint sp(false, false);
    const QString user = server.userName(), password = server.password();
    // Targets are UNC-style paths with backslashes under the server's base, one book per index,
    // and downloads read back the same names.
    auto unc = [&](int i) { return server.baseUnc() + QStringLiteral("\\lib\\book%1.xlsx").arg(i); };

    Timing up, down;
    QElapsedTimer total, one;
    total.start();
    for (int i = 0; i < files; ++i) {
        one.start();
        if (!sp.Upload(work + QStringLiteral("/up%1.xlsx").arg(i), unc(i), user, password, false, true, ebIgnore)) {
            std::fprintf(stderr, "upload failed: %s\n", qPrintable(sp.GetErrors()));
            return 1;
        }
        // nsecsElapsed over 1e6 keeps sub-millisecond precision in each file's time.
        up.ms.push_back(one.nsecsElapsed() / 1e6);
        // Only the workbook payload is counted; request headers and the Digest exchange are not in
        // the byte total.
        up.bytes += content.size();
    }
    up.totalMs = total.nsecsElapsed() / 1e6;
    // The total timer is restarted, so the download total excludes the uploads.
    total.start();
    for (int i = 0; i < files; ++i) {
        one.start();
        if (!sp.Download(unc(i), work + QStringLiteral("/down%1.xlsx").arg(i), user, password, false, true, true,
                         ebIgnore)) {
            std::fprintf(stderr, "download failed: %s\n", qPrintable(sp.GetErrors()));
            return 1;
        }
        down.ms.push_back(one.nsecsElapsed() / 1e6);
        down.bytes += content.size();
    }
    down.totalMs = total.nsecsElapsed() / 1e6;
    // Read after both loops, so it is the client's count for all 2 × files transfers together.
    const long clientConnections = sp.connectionsMade();

    // The server is stopped before its access log is read.
    server.stop();
    QSet<QString> ports;
    int requests = 0;
    for (const QString &line : server.accessLog()) {
        // The first space-separated field of each line is taken as the client port; each distinct
        // one counts as one connection the server saw, and each line as one request.
        ports.insert(line.section(u' ', 0, 0));
        ++requests;
    }
    print("upload", up, files);
    print("download", down, files);
    std::printf("connections: %ld made by the client, %lld seen by the server for %d requests\n", clientConnections,
                static_cast<long long>(ports.size()), requests);
    return 0;
}
