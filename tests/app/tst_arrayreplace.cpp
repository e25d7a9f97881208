// A multi-cell array formula under a line that would make a constant of its text, run as a user
// runs it: the application refuses to type a constant over part of an array, so the workbook
// gets that error row naming the cell, the run ends with 1 and the file stays as it was. A
// match that was found is never reported as not found.

#include "tst_app_support.h"

namespace {

// Sheet1: A1:A3 numbers, B1:B3 "x", "y", "x", C1:C3 the array {=IF(B1:B3="x",A1:A3,0)}.
const char *MakeArray = "import sys, xlsxwriter\n"
                        "wb = xlsxwriter.Workbook(sys.argv[1])\n"
                        "ws = wb.add_worksheet()\n"
                        "for r, (n, k) in enumerate([(10, 'x'), (20, 'y'), (30, 'x')]):\n"
                        "    ws.write_number(r, 0, n)\n"
                        "    ws.write_string(r, 1, k)\n"
                        "ws.write_array_formula('C1:C3', '{=IF(B1:B3=\"x\",A1:A3,0)}')\n"
                        "wb.close()\n";

} // namespace

TEST_F(CommandLine, aLineThatWouldMakeAConstantOfAMultiCellArrayFailsTheWorkbook)
{
    QDir().mkpath(books);
    const QString book = books + QStringLiteral("/array.xlsx");
    ASSERT_NO_FATAL_FAILURE(runPython(MakeArray, {book}));
    const QByteArray original = testenv::readFile(book);

    const QString report = root + QStringLiteral("/report.xml");
    const QString job = writeJob(QStringLiteral("array.zdx"), books, {{QStringLiteral("=IF("), QStringLiteral("IF(")}});
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                           QStringLiteral("/G"), QStringLiteral("/Q")});
    ASSERT_TRUE(o.finished) << o.output.toStdString();
    EXPECT_EQ(o.exitCode, 1) << o.output.toStdString();
    const QMap<QString, QStringList> sections = reportSections(report);
    EXPECT_EQ(sections.value(QStringLiteral("Errors")), QStringList{book});
    EXPECT_TRUE(sections.value(QStringLiteral("NotFound")).isEmpty()) << sections.value(QStringLiteral("NotFound")).join(' ').toStdString();
    const QString errors = reportSections(report, QStringLiteral("message")).value(QStringLiteral("Errors")).join(QLatin1Char('\n'));
    EXPECT_TRUE(errors.contains(QStringLiteral("You can't change part of an array (Sheet1!C1)"))) << errors.toStdString();
    EXPECT_EQ(testenv::readFile(book), original) << "the workbook was written";
    EXPECT_FALSE(QFileInfo::exists(books + QStringLiteral("/array.bak")));
}
