// Runs side by side on one server, as a user who starts a second run does: each workbook costs
// the server at most its own memory account, so valid workbooks of several runs are all
// changed however much they need together, and a workbook that inflates far beyond its file
// ends with its own size row while the run beside it is unharmed. The accounts are made small
// through the server's [Limits], so that workbooks of a few megabytes show it.

#include "tst_app_support.h"

#include "ZipCompare.h"

#include <zip.h>

namespace {

class SharedRuns : public CommandLine
{
protected:
    void setLimits(const QByteArray &lines)
    {
        QDir().mkpath(root + QStringLiteral("/config/zandrel"));
        testenv::writeFile(root + QStringLiteral("/config/zandrel/sheetserver.ini"), "[Limits]\n" + lines);
    }

    // Starts one run per folder, the first alone until it has started the server, then the
    // others, and waits for all; the outcome of each, in order. While they run, the peak of the
    // server they share is sampled (it ends with its last run).
    std::vector<Outcome> runTogether(const QStringList &folders)
    {
        std::vector<std::unique_ptr<QProcess>> processes;
        for (qsizetype i = 0; i < folders.size(); ++i) {
            const QString job = writeJob(QStringLiteral("job%1.zdx").arg(i), folders[i],
                                         {{QStringLiteral("colour"), QStringLiteral("color")}}, false);
            processes.push_back(start({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report(i),
                                       QStringLiteral("/G"), QStringLiteral("/Q")}));
            if (i == 0) {
                EXPECT_TRUE(waitFor([&] { return serverPid() != 0; }, 30000));
            }
        }
        std::vector<Outcome> outcomes;
        for (const auto &p : processes) {
            Outcome o;
            QElapsedTimer t;
            t.start();
            while (!(o.finished = p->waitForFinished(50)) && t.elapsed() < 120000) {
                if (const qint64 pid = serverPid())
                    serverPeakMiB = std::max(serverPeakMiB, statusMiB(pid, "VmHWM"));
            }
            if (!o.finished)
                p->kill();
            p->waitForFinished(5000);
            o.exitCode = p->exitCode();
            o.output = QString::fromUtf8(p->readAllStandardOutput() + p->readAllStandardError());
            outcomes.push_back(o);
        }
        return outcomes;
    }

    // A line of /proc/PID/status in MiB ("VmHWM" the peak); 0 when it cannot be read.
    static double statusMiB(qint64 pid, const char *key)
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(QByteArray(key) + ':'))
                return line.mid(qsizetype(std::strlen(key)) + 1).trimmed().split(' ').first().toDouble() / 1024;
        return 0;
    }

    double serverPeakMiB = 0; // the highest of the servers the runs used

    QString bookOf(int run, int i) const { return root + QStringLiteral("/books%1/r%1-book%2.xlsx").arg(run).arg(i); }
    QString report(qsizetype i) const { return root + QStringLiteral("/report%1.xml").arg(i); }
    QString errorRows(qsizetype i) const
    {
        return reportSections(report(i), QStringLiteral("message")).value(QStringLiteral("Errors")).join(QLatin1Char('\n'));
    }
};

// A workbook whose only sheet holds `cells` styled empty cells, 16,384 a row, after A1's
// "The colour of the door": its sheet part inflates about a thousand times, and every cell
// is one more entry in what a search builds.
QString cellsBomb(const QString &folder, int cells)
{
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/cells.xlsx");
    std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>The colour of the door</t></is></c></row>";
    for (int row = 2; cells > 0; ++row, cells -= 16384) {
        sheet += "<row r=\"" + std::to_string(row) + "\">";
        for (int c = 0; c < std::min(cells, 16384); ++c)
            sheet += "<c s=\"0\"/>";
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    const QByteArray workbook = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                "<sheets><sheet name=\"Ledger\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray types = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                             "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                             "</Types>";
    const QByteArray rels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
                            "</Relationships>";
    const QByteArray bookRels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                                "</Relationships>";
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    const std::vector<std::pair<const char *, QByteArray>> entries = {
        {"[Content_Types].xml", types},
        {"_rels/.rels", rels},
        {"xl/workbook.xml", workbook},
        {"xl/_rels/workbook.xml.rels", bookRels},
        {"xl/worksheets/sheet1.xml", QByteArray::fromStdString(sheet)},
    };
    for (const auto &[name, bytes] : entries) {
        zip_source_t *source = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        zip_file_add(z, name, source, ZIP_FL_OVERWRITE);
    }
    EXPECT_EQ(zip_close(z), 0);
    return path;
}

// Three runs at once on one server, two valid workbooks each: every workbook fits the account
// alone, all six together need several accounts. Each run changes both of its workbooks.
TEST_F(SharedRuns, validWorkbooksOfRunsSideBySideAreAllChanged)
{
    setLimits("MaxWorkbookMemory=" + QByteArray::number(96 << 20) + "\n");
    QStringList folders;
    for (int r = 0; r < 3; ++r) {
        folders << root + QStringLiteral("/books%1").arg(r);
        QProcess p;
        p.start(python, {workbookTool(), folders.back(), QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--rows"),
                         QStringLiteral("20000")});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        // A server holds one workbook of a name at a time, as the application does.
        for (int i = 1; i <= 2; ++i)
            QFile::rename(folders.back() + QStringLiteral("/book%1.xlsx").arg(i, 4, 10, QLatin1Char('0')), bookOf(r, i));
    }
    const std::vector<Outcome> outcomes = runTogether(folders);
    for (int r = 0; r < 3; ++r) {
        ASSERT_TRUE(outcomes[std::size_t(r)].finished) << outcomes[std::size_t(r)].output.toStdString();
        EXPECT_EQ(outcomes[std::size_t(r)].exitCode, 0) << errorRows(r).toStdString();
        EXPECT_EQ(reportSections(report(r)).value(QStringLiteral("Found")).size(), 2) << errorRows(r).toStdString();
        for (int i = 1; i <= 2; ++i) {
            const QString path = bookOf(r, i);
            EXPECT_TRUE(cells(path).contains(QStringLiteral("Notes!B2=The color of the door"))) << path.toStdString();
        }
    }
    // (The run that started the server may end it before the others end: they go on in one
    // started again, so more than one server may be seen.)
}

// A workbook of a million cells in a 12 KB file, beside a run over valid workbooks: its run ends
// with its size row, having cost the server about its account and no more; the other run
// changes its workbooks.
TEST_F(SharedRuns, aBombBesideAValidRunEndsWithItsSizeRowAndCostsItsAccount)
{
    constexpr int account = 16 << 20;
    setLimits("MaxWorkbookMemory=" + QByteArray::number(account) + "\n");
    const QString bombs = root + QStringLiteral("/bombs");
    const QString bomb = cellsBomb(bombs, 1200000);
    const QByteArray original = testenv::readFile(bomb);
    makeBooks(2);

    const std::vector<Outcome> outcomes = runTogether({bombs, books});
    ASSERT_TRUE(outcomes[0].finished && outcomes[1].finished);
    EXPECT_EQ(outcomes[0].exitCode, 1) << outcomes[0].output.toStdString();
    const QString rows = errorRows(0);
    EXPECT_TRUE(rows.contains(QStringLiteral("cells.xlsx")) && rows.contains(QStringLiteral("the file is too large or damaged")))
        << rows.toStdString();
    EXPECT_EQ(testenv::readFile(bomb), original);
    EXPECT_EQ(outcomes[1].exitCode, 0) << errorRows(1).toStdString();
    EXPECT_EQ(reportSections(report(1)).value(QStringLiteral("Found")), QStringList({book(1), book(2)}));
    // The sheet's text fits the account; what a search builds from a million cells (their
    // summaries, an entry each for their texts) would be several accounts more. (An idle
    // server holds about one account's worth.)
    EXPECT_GT(serverPeakMiB, 0);
    EXPECT_LT(serverPeakMiB, 4.0 * account / (1 << 20));
}

} // namespace
