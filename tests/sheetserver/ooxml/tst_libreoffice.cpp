// A workbook the server changed, read back by another spreadsheet program: LibreOffice converts
// it to CSV, and the changed texts must be there. Skipped where soffice is not installed.

#include "ZipCompare.h"

#include "sheetserver/ooxml/SpreadsheetDocument.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace ooxml;

TEST(LibreOffice, ReadsAWorkbookTheServerChanged)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "soffice is not installed";

    // The fixture carries rich text, formulas, an array formula, a chart and sparklines.
    const QString path = testenv::makeTempDir() + QStringLiteral("/changed.xlsx");
    ASSERT_TRUE(QFile::copy(testenv::dataPath(ZANDREL_TEST_DATA, QStringLiteral("xlsxwriter.xlsx")), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    {
        SpreadsheetDocument doc;
        ASSERT_TRUE(doc.open(path).ok());
        Worksheet *ws = doc.worksheet(0);
        ASSERT_NE(ws, nullptr);
        ASSERT_TRUE(ws->setText(CellRef::parse("A1"), "changed rich cell").ok());
        ASSERT_TRUE(ws->setText(CellRef::parse("G1"), "\xC3\xA9t\xC3\xA9 & <more>").ok());
        // Text that looks like a formula, kept as text by the quote prefix.
        ASSERT_TRUE(ws->setText(CellRef::parse("A5"), "=1+2").ok());
        Styles *styles = doc.styles();
        ASSERT_NE(styles, nullptr);
        ws->setStyleIndex(CellRef::parse("A5"), styles->withQuotePrefix(ws->styleIndex(CellRef::parse("A5"))));
        ws->setStyleIndex(CellRef::parse("G1"), styles->withSolidFill(ws->styleIndex(CellRef::parse("G1")), 0xFFFF00));
        ASSERT_TRUE(doc.save().ok());
    }

    const QString csv = ziptest::convertToCsv(soffice, path);
    ASSERT_FALSE(csv.startsWith(QStringLiteral("ERROR:"))) << qPrintable(csv);
    const QStringList lines = csv.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 5) << qPrintable(csv);
    // Row 1: the changed texts around the untouched values, as displayed (C1 has two decimals).
    const QStringList first = lines[0].trimmed().split(QLatin1Char(','));
    EXPECT_EQ(first.mid(0, 7).join(QLatin1Char('|')).toStdString(),
              "changed rich cell|1|10.00|140|2|ab|\xC3\xA9t\xC3\xA9 & <more>");
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("=1+2,"))) << qPrintable(lines[4]);
}
