// Replacements in formulas, run as a user runs them: the real zandrel with -svc and the real
// server over a workbook whose table has a totals row (written by openpyxl). A line that would
// break a structured reference ("Total" -> "Summe" makes "#Summes" of "#Totals") fails that
// workbook and leaves it as it was; a line that keeps every formula whole changes the table in
// step, and LibreOffice computes the same values from the changed workbook.

#include "tst_app_support.h"

#include "ZipCompare.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

namespace {

const QString TotalsScript = QStringLiteral(ZANDREL_SOURCE_DIR "/tests/sheetserver/model/data/make_totals_book.py");

TEST_F(CommandLine, aLineThatWouldBreakAFormulaFailsTheWorkbookAndOneThatKeepsThemWholeChangesItInStep)
{
    const QString totals = books + QStringLiteral("/totals.xlsx");
    QDir().mkpath(books);
    QProcess make;
    make.start(python, {TotalsScript, totals});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    const QByteArray original = testenv::readFile(totals);
    const QString report = root + QStringLiteral("/report.xml");
    const auto unattended = [&](const QString &job) {
        return QStringList{QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                           QStringLiteral("/G"), QStringLiteral("/Q")};
    };

    const QString breaking = writeJob(QStringLiteral("summe.zdx"), books, {{QStringLiteral("Total"), QStringLiteral("Summe")}});
    Outcome o = run(unattended(breaking));
    ASSERT_TRUE(o.finished) << o.output.toStdString();
    EXPECT_EQ(o.exitCode, 1) << o.output.toStdString();
    EXPECT_EQ(testenv::readFile(totals), original) << "the workbook was written";
    EXPECT_FALSE(QFileInfo::exists(books + QStringLiteral("/totals.bak")));
    const QMap<QString, QStringList> messages = reportSections(report, QStringLiteral("message"));
    const QString errors = messages.value(QStringLiteral("Errors")).join(QLatin1Char('\n'));
    EXPECT_TRUE(errors.contains(QStringLiteral("There's a problem with this formula in Tabelle1!E2: "
                                               "=Tabelle1[[#This Row],[Summe]]/Tabelle1[[#Summes],[Summe]]")))
        << errors.toStdString();
    EXPECT_TRUE(messages.value(QStringLiteral("Found")).isEmpty());

    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    const QString before = soffice.isEmpty() ? QString() : ziptest::convertToCsv(soffice, totals);
    const QString keeping = writeJob(QStringLiteral("menge.zdx"), books, {{QStringLiteral("Quantity"), QStringLiteral("Menge")}});
    o = run(unattended(keeping));
    ASSERT_TRUE(o.finished) << o.output.toStdString();
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
    EXPECT_TRUE(cells(totals).contains(QStringLiteral("Tabelle1!B1=Menge")));
    QProcess read;
    read.start(python, {TotalsScript, QStringLiteral("read"), totals});
    ASSERT_TRUE(read.waitForFinished(60000));
    const QString formulas = QString::fromUtf8(read.readAllStandardOutput());
    EXPECT_FALSE(formulas.contains(QStringLiteral("Quantity"))) << formulas.toStdString();
    for (const char *expected : {"column Menge", "Tabelle1[[#This Row],[Menge]]*Tabelle1[[#This Row],[Price]]",
                                 "SUBTOTAL(109,Tabelle1[Menge])"})
        EXPECT_GE(formulas.count(QString::fromLatin1(expected)), 1) << expected << "\n" << formulas.toStdString();
    if (soffice.isEmpty())
        GTEST_SKIP() << "soffice is not installed: the values computed are not compared";
    ASSERT_FALSE(before.startsWith(QStringLiteral("ERROR:"))) << before.toStdString();
    ASSERT_TRUE(before.startsWith(QStringLiteral("Item,Quantity,Price,Total,Share"))) << before.toStdString();
    EXPECT_EQ(ziptest::convertToCsv(soffice, totals), QString(before).replace(QStringLiteral("Quantity"), QStringLiteral("Menge")));
}

// Moving linked files, the program's main use: one line lengthens a folder's path. In a
// HYPERLINK's text that pushes the string past 255 characters, which the application refuses:
// that workbook gets the error row and stays as it was. In another workbook's reference as
// LibreOffice writes it (['file:///…']Sheet1!A1) the path has no such limit: that workbook is
// changed and saved, and opens.
TEST_F(CommandLine, aPathPushedPastTheStringLimitFailsItsWorkbookAndALibreOfficeLinkIsMoved)
{
    QDir().mkpath(books);
    const QString link = books + QStringLiteral("/link.xlsx");
    const QString external = books + QStringLiteral("/external.xlsx");
    QProcess make;
    make.start(python, {QStringLiteral("-c"), QStringLiteral(
                            "import sys, openpyxl\n"
                            "wb = openpyxl.Workbook()\n"
                            "wb.active['A1'] = '=HYPERLINK(\"file:///srv/data/report.xlsx\",\"Report\")'\n"
                            "wb.save(sys.argv[1])\n"
                            "wb = openpyxl.Workbook()\n"
                            "wb.active['A1'] = \"=['file:///srv/data/source.xlsx']Sheet1!A1\"\n"
                            "wb.active['A2'] = \"=SUM(['file:///srv/data/source.xlsx']'My Sheet'!$B$1:$B$3)\"\n"
                            "wb.save(sys.argv[2])\n"),
                        link, external});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    const QByteArray linkBefore = testenv::readFile(link);

    const QString archive = QStringLiteral("/srv/archive/") + QStringLiteral("2024-projects-and-reports/").repeated(10);
    const QString report = root + QStringLiteral("/report.xml");
    const QString job = writeJob(QStringLiteral("move.zdx"), books, {{QStringLiteral("/srv/data/"), archive}}, false);
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                           QStringLiteral("/G"), QStringLiteral("/Q")});
    ASSERT_TRUE(o.finished) << o.output.toStdString();
    EXPECT_EQ(o.exitCode, 1) << o.output.toStdString();

    const QMap<QString, QStringList> names = reportSections(report);
    const QString failed = names.value(QStringLiteral("Errors")).join(QLatin1Char('\n'));
    EXPECT_TRUE(failed.contains(QStringLiteral("link.xlsx"))) << failed.toStdString();
    EXPECT_FALSE(failed.contains(QStringLiteral("external.xlsx"))) << failed.toStdString();
    const QString errors = reportSections(report, QStringLiteral("message")).value(QStringLiteral("Errors")).join(QLatin1Char('\n'));
    EXPECT_TRUE(errors.contains(QStringLiteral("There's a problem with this formula in Sheet!A1: =HYPERLINK(\"file:///srv/archive/")))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("at most 255 characters"))) << errors.toStdString();
    EXPECT_EQ(testenv::readFile(link), linkBefore) << "the refused workbook was written";

    // Every workbook in the folder opens in openpyxl (and in LibreOffice where it is installed).
    const QStringList moved = cells(external);
    EXPECT_TRUE(moved.contains(QStringLiteral("Sheet!A1==['file://") + archive + QStringLiteral("source.xlsx']Sheet1!A1")))
        << moved.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(moved.contains(QStringLiteral("Sheet!A2==SUM(['file://") + archive + QStringLiteral("source.xlsx']'My Sheet'!$B$1:$B$3)")))
        << moved.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(cells(link).isEmpty());
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "soffice is not installed: the workbooks are opened by openpyxl only";
    for (const QString &book : {link, external})
        EXPECT_FALSE(ziptest::convertToCsv(soffice, book).startsWith(QStringLiteral("ERROR:"))) << book.toStdString();
}

// Workbooks that already hold a formula the application would not take as typed (a call with an
// argument more, as LibreOffice writes FLOOR; a column since gone; a literal over 255
// characters). A line that leaves that problem as it is changes the workbook; one that brings
// in a problem of its own fails the workbook with its row and leaves it as it was.
TEST_F(CommandLine, aProblemTheFormulaAlreadyHadRefusesNothingAndOneTheLineBringsInDoes)
{
    QDir().mkpath(books);
    const QString long300 = QStringLiteral("x").repeated(290);
    const struct
    {
        const char *book;
        QString formula; // in Sheet!A1
        QString changed; // what it becomes; empty: refused
        const char *reason; // part of the refused workbook's row
    } rows[] = {
        {"floor", QStringLiteral("=FLOOR(Data!A1,1,2)"), QStringLiteral("=FLOOR(Input!A1,1,2)"), nullptr},
        {"averageif", QStringLiteral("=averageif(A2:B2)&\"alpha\""), QStringLiteral("=averageif(A2:B2)&\"omega\""), nullptr},
        {"column", QStringLiteral("=SUM(T[Menge])+Data!A1"), QStringLiteral("=SUM(T[Menge])+Input!A1"), nullptr},
        {"literal", QStringLiteral("=\"%1 alpha\"&Data!A1").arg(long300), QStringLiteral("=\"%1 omega\"&Input!A1").arg(long300), nullptr},
        {"round", QStringLiteral("=FLOOR(Data!A1,1,2)+ROUND(A1,0)"), {}, "\"ROUND\" takes 2 arguments, and is given 1"},
        // the second literal holds 255 characters: "beta" -> "gamma" makes 256
        {"pushed", QStringLiteral("=\"%1\"&\"%2beta\"").arg(long300, QStringLiteral("y").repeated(251)), {}, "this one 256"},
        {"totals", QStringLiteral("=SUM(T[Menge])+T[[#Totals],[Qty]]"), {}, "\"#Summes\" is no item of a table reference"},
    };
    QString script = QStringLiteral("import sys, openpyxl\nfrom openpyxl.worksheet.table import Table\n");
    for (const auto &row : rows)
        script += QStringLiteral("wb = openpyxl.Workbook()\nwb.active.title = 'Sheet'\nwb.active['A1'] = %1\n"
                                 "data = wb.create_sheet('Data')\ndata.append(['Qty'])\ndata.append([1])\n"
                                 "data.add_table(Table(displayName='T', ref='A1:A2'))\nwb.create_sheet('Input')\n"
                                 "wb.save(sys.argv[1] + '/%2.xlsx')\n")
                      .arg(QString::fromLatin1(QJsonDocument(QJsonArray{row.formula}).toJson(QJsonDocument::Compact)).mid(1).chopped(1),
                           QString::fromLatin1(row.book));
    QProcess make;
    make.start(python, {QStringLiteral("-c"), script, books});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    QMap<QString, QByteArray> before;
    for (const auto &row : rows)
        before[QString::fromLatin1(row.book)] = testenv::readFile(books + QStringLiteral("/%1.xlsx").arg(QString::fromLatin1(row.book)));

    const QString report = root + QStringLiteral("/report.xml");
    const QString job = writeJob(QStringLiteral("problems.zdx"), books,
                                 {{QStringLiteral("Data!"), QStringLiteral("Input!")},
                                  {QStringLiteral("alpha"), QStringLiteral("omega")},
                                  {QStringLiteral(",0)"), QStringLiteral(")")},
                                  {QStringLiteral("beta"), QStringLiteral("gamma")},
                                  {QStringLiteral("#Totals"), QStringLiteral("#Summes")}},
                                 false);
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                           QStringLiteral("/G"), QStringLiteral("/Q")});
    ASSERT_TRUE(o.finished) << o.output.toStdString();
    EXPECT_EQ(o.exitCode, 1) << o.output.toStdString();
    const QStringList failed = reportSections(report).value(QStringLiteral("Errors"));
    const QStringList messages = reportSections(report, QStringLiteral("message")).value(QStringLiteral("Errors"));
    for (const auto &row : rows) {
        const QString name = QString::fromLatin1(row.book);
        const QString file = books + QStringLiteral("/%1.xlsx").arg(name);
        qsizetype at = -1;
        for (qsizetype i = 0; i < failed.size(); ++i)
            if (failed[i].endsWith(QStringLiteral("/%1.xlsx").arg(name)))
                at = i;
        if (row.reason) {
            ASSERT_GE(at, 0) << name.toStdString() << ": no error row";
            EXPECT_TRUE(messages.value(at).contains(QStringLiteral("There's a problem with this formula in Sheet!A1: =")))
                << messages.value(at).toStdString();
            EXPECT_TRUE(messages.value(at).contains(QString::fromUtf8(row.reason))) << messages.value(at).toStdString();
            EXPECT_EQ(testenv::readFile(file), before[name]) << name.toStdString() << " was written";
        } else {
            EXPECT_LT(at, 0) << name.toStdString() << ": " << messages.value(at).toStdString();
            EXPECT_TRUE(cells(file).contains(QStringLiteral("Sheet!A1=") + row.changed)) << name.toStdString();
        }
    }
}

} // namespace
