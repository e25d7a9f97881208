// A workbook whose sheet inflates far beyond its stored size, run as a user runs it (the real
// zandrel with -svc over the real server). A sheet formatted row by row down to its last row
// compresses better than 120:1, as such sheets do; the application opens it, and the run
// changes and saves it. The same sheet past the size one part may inflate to ([Limits]
// MaxPartBytes) is refused: the workbook's error row, and the file as it was.

#include "tst_app_support.h"

#include "ZipCompare.h"

namespace {

// Sheet "Ledger": A1 holds "The colour of the door"; rows 2 to ROWS are formatted one by one,
// sixty styled cells each. Written by xlsxwriter, the sheet part then rewritten and deflated
// by Python's zipfile.
const char *MakeLedger = "import sys, zipfile, xlsxwriter\n"
                         "path, rows = sys.argv[1], int(sys.argv[2])\n"
                         "wb = xlsxwriter.Workbook(path)\n"
                         "ws = wb.add_worksheet('Ledger')\n"
                         "ws.write_string(0, 0, 'The colour of the door', wb.add_format({'bg_color': '#FFF2CC'}))\n"
                         "wb.close()\n"
                         "with zipfile.ZipFile(path) as z:\n"
                         "    entries = [(i.filename, z.read(i.filename)) for i in z.infolist()]\n"
                         "with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as out:\n"
                         "    for name, data in entries:\n"
                         "        if name == 'xl/worksheets/sheet1.xml':\n"
                         "            head, tail = data.decode().split('</sheetData>')\n"
                         "            head = head.replace('<dimension ref=\"A1\"/>', '<dimension ref=\"A1:BH%d\"/>' % rows)\n"
                         "            row = '<row r=\"%d\" spans=\"1:60\" s=\"1\" customFormat=\"1\">' + '<c s=\"1\"/>' * 60 + '</row>'\n"
                         "            data = (head + ''.join(row % r for r in range(2, rows + 1)) + '</sheetData>' + tail).encode()\n"
                         "        out.writestr(name, data)\n";

// What openpyxl reads of the changed workbook: A1's text and the sheet's last row.
const char *ReadLedger = "import openpyxl\n"
                         "ws = openpyxl.load_workbook(path, read_only=True)['Ledger']\n"
                         "print(next(ws.iter_rows(max_row=1, max_col=1, values_only=True))[0], ws.max_row)\n";

} // namespace

TEST_F(CommandLine, aSheetThatCompressesFarIsChangedAndOnePastThePartLimitIsRefused)
{
    QDir().mkpath(books);
    const QString ledger = books + QStringLiteral("/ledger.xlsx");
    ASSERT_NO_FATAL_FAILURE(runPython(MakeLedger, {ledger, QStringLiteral("80000")}));
    const ziptest::StoredEntry sheet = ziptest::storedEntries(ledger).at("xl/worksheets/sheet1.xml");
    ASSERT_GT(sheet.size, 50ull << 20);
    ASSERT_GT(sheet.size, 120 * sheet.compressed.size());
    const QByteArray original = testenv::readFile(ledger);

    const QString report = root + QStringLiteral("/report.xml");
    const QString job = writeJob(QStringLiteral("colour.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}}, false);
    const QStringList arguments = {QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                                   QStringLiteral("/G"), QStringLiteral("/Q")};
    Outcome o = run(arguments);
    ASSERT_TRUE(o.finished) << o.output.toStdString();
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
    EXPECT_EQ(reportSections(report).value(QStringLiteral("Found")), QStringList{ledger});
    EXPECT_EQ(ziptest::runPythonReader(ledger, QString::fromLatin1(ReadLedger)), QStringLiteral("The color of the door 80000"));

    // Past the size one part may inflate to, as configured for the server.
    testenv::writeFile(ledger, original);
    testenv::writeFile(root + QStringLiteral("/config/zandrel/sheetserver.ini"), "[Limits]\nMaxPartBytes=33554432\n");
    o = run(arguments);
    ASSERT_TRUE(o.finished) << o.output.toStdString();
    EXPECT_EQ(o.exitCode, 1) << o.output.toStdString();
    const QMap<QString, QStringList> messages = reportSections(report, QStringLiteral("message"));
    const QString errors = messages.value(QStringLiteral("Errors")).join(QLatin1Char('\n'));
    EXPECT_TRUE(errors.contains(QStringLiteral("'ledger.xlsx' cannot be opened: the file is too large or damaged"))) << errors.toStdString();
    EXPECT_EQ(testenv::readFile(ledger), original) << "the workbook was written";
}
