/*
 * Checks the spreadsheet layer over the package: reading cell values, formulas, styles,
 * relationships and shared strings from fixture workbooks, changing them, saving, and checking the
 * result both in the raw XML and through openpyxl, which a Python helper runs on the saved file.
 * Most tests copy a fixture into a fresh temporary folder and open it through Opened. They change
 * cells inside a block, so the document is gone before the file is read again with entry() or the
 * ziptest helpers. editEntry patches markup below the document layer before a test opens the file.
 * The later tests load XmlPart directly to check large parts whose rows or entries stay as text
 * until a write needs them as elements.
 */
#include "ZipCompare.h"

#include "sheetserver/ooxml/SpreadsheetDocument.h"
#include "support/TestEnv.h"

#include <QFile>

#include <functional>
#include <set>

#include <gtest/gtest.h>

using namespace ooxml;

namespace {

// Path of a shared fixture; a test that saves works on a copyOf instead, so that the fixture stays
// as the baseline for diffs.
QString fixture(const char *name)
{
    return testenv::dataPath(ZANDREL_TEST_DATA, QString::fromUtf8(name));
}

// Each call makes its own temporary folder, so copies of the same fixture never collide. Owner
// read and write are set whatever mode the fixture had, so that a save can replace the file.
QString copyOf(const char *name)
{
    const QString to = testenv::makeTempDir() + QLatin1Char('/') + QString::fromUtf8(name);
    QFile::copy(fixture(name), to);
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    return to;
}

// Parses an A1 reference without $ signs; a bad reference gives an invalid CellRef rather than
// failing here.
CellRef at(const char *a1)
{
    return CellRef::parse(a1);
}

// Reads one entry's bytes straight from the zip, without the document layer. Open is tested
// through the Result's truth value; on a failed open or read the string stays empty, so a later
// find simply fails.
std::string entry(const QString &path, const char *name)
{
    Package p;
    std::string bytes;
    if (p.open(path))
        (void)p.read(name, bytes);
    return bytes;
}

// Changes one entry of a package in place, below the code under test's part layer: for
// markup no writer here produces.
void editEntry(const QString &path, const char *name, const std::function<void(std::string &)> &edit)
{
    Package p;
    ASSERT_TRUE(p.open(path).ok());
    std::string bytes;
    ASSERT_TRUE(p.read(name, bytes).ok());
    edit(bytes);
    // write only replaces the entry in memory; save puts it into the file.
    p.write(name, bytes);
    ASSERT_TRUE(p.save().ok());
}

// Opens the workbook in its constructor. A failed open is recorded with EXPECT, not ASSERT, so the
// test goes on and fails on its own checks too.
struct Opened
{
    SpreadsheetDocument doc;
    explicit Opened(const QString &path)
    {
        const Result r = doc.open(path);
        EXPECT_TRUE(r.ok()) << qPrintable(r.message());
    }
    // Sheets are taken by index from zero; in openpyxl.xlsx sheet 1 is the one named Locked.
    Worksheet &sheet(int i)
    {
        Worksheet *ws = doc.worksheet(i);
        EXPECT_NE(ws, nullptr);
        return *ws;
    }
};

} // namespace

TEST(Spreadsheet, ReadsCellsOfIndependentWriters)
{
    using T = CellValue::Type;
    // Each case names a cell, the type it must have, its shown value and its formula; rich marks
    // text made of formatted runs.
    struct Case
    {
        const char *file;
        int sheet;
        const char *cell;
        T type;
        const char *text; // text, error literal, or the number/boolean as text
        const char *formula;
        bool rich;
    } cases[] = {
        {"openpyxl.xlsx", 0, "A1", T::Text, "Alpha", "", false},
        {"openpyxl.xlsx", 0, "A2", T::Text, " lead space", "", false},
        {"openpyxl.xlsx", 0, "B2", T::Number, "3.5", "", false},
        {"openpyxl.xlsx", 0, "C1", T::Boolean, "1", "", false},
        {"openpyxl.xlsx", 0, "D1", T::Empty, "", "=B1*2", false},
        {"openpyxl.xlsx", 0, "Z9", T::Empty, "", "", false},
        {"xlsxwriter.xlsx", 0, "A1", T::Text, "plain bold tail", "", true},
        {"xlsxwriter.xlsx", 0, "G1", T::Text, "Alpha", "", false},
        {"xlsxwriter.xlsx", 0, "D1", T::Number, "140", "=SUM(B1:B3*C1:C3)", false},
        {"xlsxwriter.xlsx", 0, "E3", T::Number, "0", "=B1:B3*2", false},
        {"xlsxwriter.xlsx", 0, "F1", T::Text, "ab", "=\"a\"&\"b\"", false},
        {"xlsxwriter.xlsx", 0, "F2", T::Error, "#DIV/0!", "=1/0", false},
        {"xlsxwriter.xlsx", 0, "F3", T::Boolean, "0", "", false},
        {"shared.xlsx", 0, "A4", T::Text, "text 4", "", false},
        {"shared.xlsx", 0, "C1", T::Number, "3", "=B1*2+$B$1", false},
        {"shared.xlsx", 0, "C3", T::Number, "7", "=B3*2+$B$1", false},
    };
    // In openpyxl.xlsx D1 has a formula but no cached value, so its type is Empty. In shared.xlsx,
    // C3 shows the shared formula moved two rows down from its master C1: B1 becomes B3 and $B$1
    // stays.
    for (const Case &c : cases) {
        Opened o(fixture(c.file));
        Worksheet &ws = o.sheet(c.sheet);
        const CellValue v = ws.value(at(c.cell));
        const std::string where = std::string(c.file) + "!" + c.cell;
        EXPECT_EQ(v.type, c.type) << where;
        std::string shown = v.text;
        // QString::number prints 3.5 as 3.5 and 140 as 140, with no trailing zeros, which is how
        // the expected texts are written.
        if (v.type == T::Number)
            shown = QString::number(v.number).toStdString();
        if (v.type == T::Boolean)
            shown = v.boolean ? "1" : "0";
        EXPECT_EQ(shown, c.text) << where;
        EXPECT_EQ(ws.formula(at(c.cell)), c.formula) << where;
        EXPECT_EQ(v.rich, c.rich) << where;
    }
}

TEST(Spreadsheet, WorkbookSheetsNamesProtectionAndHiddenRowsAndColumns)
{
    Opened o(fixture("openpyxl.xlsx"));
    ASSERT_EQ(o.doc.sheetCount(), 2);
    EXPECT_EQ(o.doc.workbook().sheets()[1].name, "Locked");
    EXPECT_EQ(o.doc.workbook().sheets()[1].partName, "/xl/worksheets/sheet2.xml");
    EXPECT_EQ(o.doc.workbook().sheets()[0].relationshipId, "rId1"); // r: declared on the element itself
    const auto names = o.doc.workbook().definedNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].name, "Total");
    EXPECT_EQ(names[0].text, "Data!$B$1:$B$2");
    Worksheet &data = o.sheet(0);
    EXPECT_FALSE(data.isProtected());
    // The name lookup ignores case: 'locked' finds the sheet named Locked.
    EXPECT_TRUE(o.doc.worksheet("locked")->isProtected());
    EXPECT_TRUE(data.isRowHidden(5));
    EXPECT_FALSE(data.isRowHidden(6));
    // Columns count from 1, so 5 is E and 7 and 8 are G and H; F between them stays visible.
    for (int col : {5, 7, 8})
        EXPECT_TRUE(data.isColumnHidden(col)) << col;
    for (int col : {4, 6, 9})
        EXPECT_FALSE(data.isColumnHidden(col)) << col;
    // The used range takes in every cell present, including the hidden row 5 and the hidden column
    // E.
    EXPECT_EQ(data.usedRange().toString(), "A1:F6");
}

TEST(Spreadsheet, RoundTripThatChangesNothingKeepsEveryEntry)
{
    const QString path = copyOf("xlsxwriter.xlsx");
    const QByteArray before = testenv::readFile(path);
    Opened o(path);
    // Reads every cell's value and formula and parses the styles; none of this may mark the
    // document modified, so saveAs has nothing to rewrite.
    for (int i = 0; i < o.doc.sheetCount(); ++i)
        o.sheet(i).forEachCell([&](CellRef ref, pugi::xml_node) { (void)o.sheet(i).value(ref); (void)o.sheet(i).formula(ref); });
    (void)o.doc.styles();
    EXPECT_FALSE(o.doc.isModified());
    const QString other = path + QStringLiteral(".copy.xlsx");
    ASSERT_TRUE(o.doc.saveAs(other).ok());
    EXPECT_TRUE(ziptest::differingEntries(fixture("xlsxwriter.xlsx"), other).empty());
    // Compared with the copy taken before opening, the whole zip matches and not only each entry:
    // the directory and the order are kept too.
    EXPECT_EQ(testenv::readFile(other), before);
}

TEST(Spreadsheet, OneCellChangeRewritesOnlyWhatItMust)
{
    const QString path = copyOf("xlsxwriter.xlsx");
    // Start from a workbook that does not yet ask for recalculation on load.
    editEntry(path, "xl/workbook.xml", [](std::string &workbook) {
        // The 19 characters erased are the attribute with its leading space.
        const std::size_t flag = workbook.find(" fullCalcOnLoad=\"1\"");
        ASSERT_NE(flag, std::string::npos);
        workbook.erase(flag, 19);
    });
    // The diff baseline is taken after the edit, so the flag coming back shows as a change to
    // workbook.xml.
    const QString before = path + QStringLiteral(".before.xlsx");
    QFile::copy(path, before);
    {
        Opened o(path);
        Worksheet &ws = o.sheet(0);
        ASSERT_TRUE(ws.setText(at("B2"), "changed & <new>").ok());
        ASSERT_TRUE(o.doc.save().ok());
        // A cells-only run never parses the drawing or the chart.
        EXPECT_FALSE(o.doc.document().isParsed("/xl/drawings/drawing1.xml"));
        EXPECT_FALSE(o.doc.document().isParsed("/xl/charts/chart1.xml"));
    }
    std::set<std::string> changed;
    for (const auto &[name, why] : ziptest::differingEntries(before, path))
        changed.insert(name);
    // workbook.xml changes because formulas in the sheet read B2 (D1 sums over B1:B3 and the E1:E3
    // array uses B1:B3), so their cached results may be stale and the recalculation flag is set
    // again.
    EXPECT_EQ(changed, (std::set<std::string>{"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/workbook.xml"}));
    // Counts: B2 replaced a number, so one more reference and one more entry.
    const std::string sst = entry(path, "xl/sharedStrings.xml");
    EXPECT_NE(sst.find("count=\"3\" uniqueCount=\"3\""), std::string::npos) << sst.substr(0, 300);
    EXPECT_NE(entry(path, "xl/workbook.xml").find("fullCalcOnLoad=\"1\""), std::string::npos);
    // The extension list of the sheet (sparklines) survives.
    EXPECT_NE(entry(path, "xl/worksheets/sheet1.xml").find("<x14:sparklineGroups"), std::string::npos);
    // openpyxl reading the saved file shows that another reader accepts it. The escaped & and <
    // come back as typed, and F1 shows its formula, since openpyxl loads formulas rather than
    // cached values.
    const QString out = ziptest::runPythonReader(path, QStringLiteral(
        "import openpyxl\n"
        "ws = openpyxl.load_workbook(path)['Rich']\n"
        "print(ws['B2'].value, ws['A1'].value, ws['B1'].value, ws['B3'].value, ws['F1'].value, ws['G1'].value, sep='|')\n"));
    EXPECT_EQ(out, QStringLiteral("changed & <new>|plain bold tail|1|3|=\"a\"&\"b\"|Alpha"));
}

TEST(Spreadsheet, WritesEveryKindOfValueKeepingStyleAndOrder)
{
    const QString path = copyOf("openpyxl.xlsx");
    {
        Opened o(path);
        Worksheet &ws = o.sheet(0);
        ASSERT_TRUE(ws.setNumber(at("A1"), 1.25).ok());
        ASSERT_TRUE(ws.setBoolean(at("B1"), false).ok());
        // InlineString keeps the text in the cell itself rather than in the shared strings; the
        // leading and trailing spaces must survive.
        ASSERT_TRUE(ws.setText(at("C1"), " inline ", TextStorage::InlineString).ok());
        // The formula is given without = and read back with it.
        ASSERT_TRUE(ws.setFormula(at("D1"), "SUM(B1:B2)").ok());
        ASSERT_TRUE(ws.setText(at("B4"), "new row between").ok()); // row 4 did not exist
        ASSERT_TRUE(ws.setText(at("E3"), "tab\there").ok());
        // A cleared cell reads back as None in openpyxl.
        ASSERT_TRUE(ws.clearContents(at("A6")).ok());
        EXPECT_EQ(ws.value(at("C1")).text, " inline ");
        EXPECT_EQ(ws.formula(at("D1")), "=SUM(B1:B2)");
        // A newly written formula has no cached value, so its value is Empty until a spreadsheet
        // program calculates it.
        EXPECT_EQ(ws.value(at("D1")).type, CellValue::Type::Empty);
        // B4 and E3 lie inside the old A1:F6, so the dimension stays as it was.
        EXPECT_EQ(ws.dimension(), "A1:F6");
        ASSERT_TRUE(o.doc.save().ok());
    }
    // The workbook had no shared strings: the new part comes with its relationship and type.
    const QString out = ziptest::runPythonReader(path, QStringLiteral(
        "import openpyxl\n"
        "ws = openpyxl.load_workbook(path)['Data']\n"
        "print(repr([ws[c].value for c in ('A1','B1','C1','D1','B4','E3','A6','A2','F1')]))\n"
        "print(ws.row_dimensions[5].hidden, ws.column_dimensions['E'].hidden)\n"));
    // A2 and F1 were not touched and keep their values; row 5 and column E stay hidden through the
    // save.
    EXPECT_EQ(out, QStringLiteral("[1.25, False, ' inline ', '=SUM(B1:B2)', 'new row between', 'tab\\there', None, ' lead space', 'beside hidden']\n"
                                  "True True"));
    const std::string sheet = entry(path, "xl/worksheets/sheet1.xml");
    // The new row 4 is put between rows 3 and 5, keeping the rows in ascending order. Row 5
    // carries more attributes, so its search leaves off the closing quote and bracket.
    EXPECT_NE(sheet.find("<row r=\"3\">"), std::string::npos);
    EXPECT_LT(sheet.find("<row r=\"3\">"), sheet.find("<row r=\"4\">"));
    EXPECT_LT(sheet.find("<row r=\"4\">"), sheet.find("<row r=\"5\""));
}

TEST(Spreadsheet, SharedAndArrayFormulas)
{
    const QString path = copyOf("shared.xlsx");
    {
        Opened o(path);
        Worksheet &ws = o.sheet(0);
        // Changing the master keeps every dependent's formula as it showed.
        ASSERT_TRUE(ws.setFormula(at("C1"), "B1*3").ok());
        // C2 and C4 still show B2*2+$B$1 and B4*2+$B$1 although their master now says B1*3.
        EXPECT_EQ(ws.formula(at("C1")), "=B1*3");
        EXPECT_EQ(ws.formula(at("C2")), "=B2*2+$B$1");
        EXPECT_EQ(ws.formula(at("C4")), "=B4*2+$B$1");
        EXPECT_EQ(ws.value(at("C4")).number, 9); // the cached values of the others stay
        ASSERT_TRUE(o.doc.save().ok());
    }
    const QString out = ziptest::runPythonReader(path, QStringLiteral(
        "import openpyxl\n"
        "ws = openpyxl.load_workbook(path)['Shared']\n"
        "print(ws['C1'].value, ws['C2'].value, ws['C4'].value, ws['A1'].value, sep='|')\n"));
    EXPECT_EQ(out, QStringLiteral("=B1*3|=B2*2+$B$1|=B4*2+$B$1|text 1"));

    // In xlsxwriter.xlsx, E1:E3 holds one array formula and D1 a one-cell array.
    Opened o(copyOf("xlsxwriter.xlsx"));
    Worksheet &ws = o.sheet(0);
    // Any member cell of the array gives the whole block.
    EXPECT_EQ(ws.arrayRange(at("E2")).toString(), "E1:E3");
    // A single cell of a multi-cell array cannot be written alone, whether with a value or with a
    // plain formula, not even E1, which holds the array.
    EXPECT_EQ(ws.setNumber(at("E2"), 1).code(), Result::PartOfArray);
    EXPECT_EQ(ws.setFormula(at("E1"), "1").code(), Result::PartOfArray);
    EXPECT_TRUE(ws.setFormula(at("D1"), "SUM(B1:B3)").ok()); // a one-cell array is a cell
    // The array's new text goes into the cell that holds it, and the array stays over its cells.
    EXPECT_EQ(ws.arrayFormulaCell(at("E3")).toString(), "E1");
    // Only the cell that holds the array, E1, takes a new array text; E2 is refused.
    EXPECT_EQ(ws.setArrayFormula(at("E2"), "B1:B3*3").code(), Result::InvalidArgument);
    ASSERT_TRUE(ws.setArrayFormula(at("E1"), "B1:B3*3").ok());
    EXPECT_EQ(ws.formula(at("E3")), "=B1:B3*3");
    EXPECT_EQ(ws.arrayRange(at("E3")).toString(), "E1:E3");
    // The new text lands in E1's f element, still marked as an array, and the old cached v is
    // removed.
    EXPECT_STREQ(ws.cellNode(at("E1")).child("f").attribute("t").value(), "array");
    EXPECT_FALSE(ws.cellNode(at("E1")).child("v"));
    EXPECT_EQ(ws.setArrayFormula(at("D1"), "1").code(), Result::InvalidArgument); // a plain formula now
}

TEST(Spreadsheet, RefusesWhatACellCannotHold)
{
    Opened o(copyOf("xlsxwriter.xlsx"));
    Worksheet &ws = o.sheet(0);
    // Text of exactly MaxTextLength characters is allowed; one more is refused.
    const std::string longest(Worksheet::MaxTextLength, 'x');
    EXPECT_TRUE(ws.setText(at("A5"), longest).ok());
    EXPECT_EQ(ws.setText(at("A5"), longest + "x").code(), Result::InvalidArgument);
    // A character outside the basic plane counts twice, as the application counts it.
    EXPECT_EQ(ws.setText(at("A5"), longest.substr(1) + "\xF0\x9F\x98\x80").code(), Result::InvalidArgument);
    // The refused writes left the earlier text in place.
    EXPECT_EQ(ws.value(at("A5")).text, longest);
    // A formula is refused already at MaxFormulaLength characters.
    EXPECT_EQ(ws.setFormula(at("A6"), std::string(Worksheet::MaxFormulaLength, '1')).code(), Result::InvalidArgument);
    // 1.0 / 0.0 is infinity, which a cell cannot store as a number.
    EXPECT_EQ(ws.setNumber(at("A7"), 1.0 / 0.0).code(), Result::InvalidArgument);
}

TEST(Spreadsheet, UnknownMarkupSurvivesAChange)
{
    // Markup no writer here produces, put into the sheet by hand: a foreign namespace,
    // mc:AlternateContent, a comment and whitespace-only text.
    const QString path = copyOf("xlsxwriter.xlsx");
    const std::string extras =
        "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
        "<mc:Choice Requires=\"x14\"><x14:thing xmlns:x14=\"urn:x\" a=\"1\"/></mc:Choice></mc:AlternateContent>"
        "<!-- keep me -->";
    editEntry(path, "xl/worksheets/sheet1.xml", [&](std::string &sheet) {
        sheet.insert(sheet.find("<pageMargins"), extras);
        // Replaces the 11 characters '<worksheet ' to add a foreign namespace and an attribute in
        // it to the root element.
        sheet.replace(sheet.find("<worksheet "), 11, "<worksheet xmlns:foo=\"urn:foo\" foo:bar=\"baz\" ");
        const std::size_t g1 = sheet.find("<c r=\"G1\" t=\"s\"><v>1</v></c>");
        ASSERT_NE(g1, std::string::npos);
        // A cell holding a single space as inline text needs xml:space="preserve", or the space
        // would be read as ignorable whitespace.
        sheet.insert(g1, "<c r=\"F9\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> </t></is></c>");
    });
    {
        Opened o(path);
        ASSERT_TRUE(o.sheet(0).setNumber(at("B1"), 5).ok());
        ASSERT_TRUE(o.doc.save().ok());
    }
    const std::string sheet = entry(path, "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find(extras), std::string::npos);
    EXPECT_NE(sheet.find("foo:bar=\"baz\""), std::string::npos);
    EXPECT_NE(sheet.find("<t xml:space=\"preserve\"> </t>"), std::string::npos);
    // rfind with position 0 matches only at the start: the declaration, its newline and the root
    // must come first, spelled as the writer wrote them.
    EXPECT_EQ(sheet.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet ", 0), 0u);
}

TEST(Spreadsheet, FillsCloneTheFormatAndReuseIdenticalOnes)
{
    const QString path = copyOf("xlsxwriter.xlsx");
    {
        Opened o(path);
        Worksheet &ws = o.sheet(0);
        Styles *styles = o.doc.styles();
        ASSERT_NE(styles, nullptr);
        // withSolidFill appends a clone of C1's format at index cellFormatCount, so the new index
        // equals the count before.
        const int before = styles->cellFormatCount();
        const int styled = styles->withSolidFill(ws.styleIndex(at("C1")), 0x00FF00);
        EXPECT_EQ(styled, before);
        // Asking again with the same format and colour finds the clone instead of appending
        // another.
        EXPECT_EQ(styles->withSolidFill(ws.styleIndex(at("C1")), 0x00FF00), styled);
        ws.setStyleIndex(at("C1"), styled);
        // Format 0 with the same fill is a different entry, appended as before + 1.
        const int plain = styles->withSolidFill(0, 0x00FF00);
        EXPECT_EQ(plain, before + 1);
        ws.setStyleIndex(at("B1"), plain);
        EXPECT_EQ(styles->withoutFill(plain), 0); // identical to the default format
        ASSERT_TRUE(o.doc.save().ok());
    }
    const QString out = ziptest::runPythonReader(path, QStringLiteral(
        "import openpyxl\n"
        "ws = openpyxl.load_workbook(path)['Rich']\n"
        "for c in ('C1', 'B1'):\n"
        "    cell = ws[c]\n"
        "    print(cell.value, cell.font.b, cell.number_format, cell.fill.fill_type, cell.fill.fgColor.rgb)\n"));
    // C1 keeps bold and its 0.00 number format from the cloned format, B1 has format 0's plain
    // General, and both show the solid fill, with alpha FF in front of the colour.
    EXPECT_EQ(out, QStringLiteral("10 True 0.00 solid FF00FF00\n1 False General solid FF00FF00"));
}

TEST(Spreadsheet, HiddenColumnsSplitRangesAndProtectionComesBackExactly)
{
    const QString path = copyOf("openpyxl.xlsx");
    std::string protection;
    {
        Opened o(path);
        Worksheet &ws = o.sheet(0);
        ws.setColumnHidden(7, false); // G of G:H
        ws.setColumnHidden(2, true);  // B had no col element
        // Row 5, hidden before, becomes visible; row 8, which had no hidden attribute, becomes
        // hidden.
        ws.setRowHidden(5, false);
        ws.setRowHidden(8, true);
        EXPECT_FALSE(ws.isColumnHidden(7));
        EXPECT_TRUE(ws.isColumnHidden(8));
        Worksheet &locked = o.sheet(1);
        // elementText gives the element as markup, so the taken text can be compared with the
        // original.
        const std::string original = elementText(locked.sheetProtection());
        // takeProtection removes the element and returns its text, so the sheet is no longer
        // protected until restoreProtection puts the same text back.
        protection = locked.takeProtection();
        EXPECT_EQ(protection, original);
        EXPECT_FALSE(locked.isProtected());
        locked.restoreProtection(protection);
        EXPECT_EQ(elementText(locked.sheetProtection()), original);
        ASSERT_TRUE(o.doc.save().ok());
    }
    const std::string sheet2 = entry(path, "xl/worksheets/sheet2.xml");
    // The restored element goes back right after sheetData, ahead of pageMargins.
    EXPECT_LT(sheet2.find("</sheetData><sheetProtection"), sheet2.find("<pageMargins"));
    const QString out = ziptest::runPythonReader(path, QStringLiteral(
        "import openpyxl\n"
        "wb = openpyxl.load_workbook(path)\n"
        "ws = wb['Data']\n"
        "cols = {}\n"
        "for key, d in ws.column_dimensions.items():\n"
        "    for i in range(d.min, d.max + 1):\n"
        "        cols[openpyxl.utils.get_column_letter(i)] = d.hidden\n"
        "print(''.join(k for k in sorted(cols) if cols[k]), ws.row_dimensions[5].hidden, ws.row_dimensions[8].hidden,\n"
        "      wb['Locked'].protection.sheet, wb['Locked'].protection.password)\n"));
    // BEH means B newly hidden, E still hidden and H still hidden after G was split off the G:H
    // range; row 5 visible, row 8 hidden; the password attribute is unchanged.
    EXPECT_EQ(out, QStringLiteral("BEH False True True DAA7"));
}

TEST(Spreadsheet, PackageKinds)
{
    {
        Opened o(fixture("macro.xlsm"));
        EXPECT_EQ(o.doc.workbookContentType(), contenttype::WorkbookMacro);
    }
    // A binary workbook is a zip too; its workbook part tells.
    const QString path = copyOf("xlsxwriter.xlsx");
    // Swaps the main workbook content type for the binary one in [Content_Types].xml.
    editEntry(path, "[Content_Types].xml", [](std::string &types) {
        const std::string main(contenttype::Workbook);
        types.replace(types.find(main), main.size(), contenttype::BinaryWorkbook);
    });
    SpreadsheetDocument doc;
    const Result r = doc.open(path);
    // open refuses it with the same application text as other unsupported formats, naming the
    // file.
    EXPECT_EQ(r.code(), Result::UnsupportedFormat);
    EXPECT_EQ(r.applicationText(), QStringLiteral("This file format is not supported: xlsxwriter.xlsx"));
}

TEST(Spreadsheet, RecalculatesOnLoadOnlyWhenACachedResultMayBeStale)
{
    // openpyxl writes the workbook: Sheet holds A1 "a" and B1 "b" (and the formulas a case
    // adds); the workbook starts without the recalculation flag.
    struct Case
    {
        const char *what;
        const char *formulas; // python statements on the sheets ws and other
        std::function<Result(Worksheet &)> edit;
        bool flag;
    };
    // A changed text or number in a workbook without formulas leaves workbook.xml byte for byte. A
    // new formula, a formula reading the changed cell on this sheet or another, or a formula
    // replaced by text sets fullCalcOnLoad.
    const Case cases[] = {
        {"texts only, a text changed", "", [](Worksheet &ws) { return ws.setText(at("A1"), "c"); }, false},
        {"texts only, a number entered", "", [](Worksheet &ws) { return ws.setNumber(at("C1"), 2); }, false},
        {"texts only, a formula entered", "", [](Worksheet &ws) { return ws.setFormula(at("C1"), "A1&B1"); }, true},
        {"a formula reads the changed text", "ws['C1'] = '=A1&B1'", [](Worksheet &ws) { return ws.setText(at("A1"), "c"); }, true},
        {"a formula on another sheet", "other['A1'] = '=LEN(Sheet!B1)'", [](Worksheet &ws) { return ws.setText(at("B1"), "c"); }, true},
        {"a formula replaced by a text", "ws['C1'] = '=A1&B1'", [](Worksheet &ws) { return ws.setText(at("C1"), "c"); }, true},
    };
    for (const Case &c : cases) {
        const QString path = testenv::makeTempDir() + QStringLiteral("/calc.xlsx");
        // Empty output means the script ran without errors; %1 puts the case's formula statements
        // between the texts and the calculation settings.
        ASSERT_EQ(ziptest::runPythonReader(path, QStringLiteral("import openpyxl\n"
                                                                "from openpyxl.workbook.properties import CalcProperties\n"
                                                                "wb = openpyxl.Workbook()\n"
                                                                "ws = wb.active\nws.title = 'Sheet'\n"
                                                                "other = wb.create_sheet('Other')\n"
                                                                "ws['A1'] = 'a'\nws['B1'] = 'b'\n%1\n"
                                                                "wb.calculation = CalcProperties(fullCalcOnLoad=False)\n"
                                                                "wb.save(path)\n")
                                                     .arg(QString::fromUtf8(c.formulas))),
                  QString());
        const std::string before = entry(path, "xl/workbook.xml");
        // The script asks for fullCalcOnLoad false, so the flag must be absent before the edit.
        ASSERT_EQ(before.find("fullCalcOnLoad=\"1\""), std::string::npos) << before;
        {
            Opened o(path);
            ASSERT_TRUE(c.edit(o.sheet(0)).ok()) << c.what;
            ASSERT_TRUE(o.doc.save().ok()) << c.what;
        }
        const std::string after = entry(path, "xl/workbook.xml");
        if (c.flag)
            EXPECT_NE(after.find("fullCalcOnLoad=\"1\""), std::string::npos) << c.what;
        else
            EXPECT_EQ(after, before) << c.what; // calcPr as it was
    }
}

TEST(Spreadsheet, ChangedFormulaDropsTheCalculationChain)
{
    const QString path = copyOf("xlsxwriter.xlsx");
    {
        Opened o(path);
        Document &d = o.doc.document();
        // Adds a calculation chain naming F1, a formula cell, with an explicit content type, so
        // that a later save has a chain to drop.
        ASSERT_NE(d.createPart("/xl/calcChain.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml",
                               "<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><c r=\"F1\" i=\"1\"/></calcChain>"),
                  nullptr);
        const std::string id = d.relationships("/xl/workbook.xml")
                                   .add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain", "/xl/calcChain.xml");
        EXPECT_EQ(id, "rId5"); // one past the highest in use
        ASSERT_TRUE(o.doc.save().ok());
    }
    {
        Opened o(path);
        // The content type lookup ignores case in the part name: /XL/ finds the Override written
        // for /xl/.
        EXPECT_EQ(o.doc.document().contentTypes().contentType("/XL/calcChain.xml"),
                  "application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml");
        EXPECT_EQ(o.doc.document().contentTypes().contentType("/xl/worksheets/_rels/sheet1.xml.rels"),
                  contenttype::Relationships); // by its extension's Default
        // F1's formula replaced by text changes the formulas, so this save drops the chain part,
        // its content type Override and the workbook's relationship to it.
        ASSERT_TRUE(o.sheet(0).setText(at("F1"), "no formula now").ok());
        ASSERT_TRUE(o.doc.save().ok());
    }
    Opened o(path);
    EXPECT_FALSE(o.doc.document().hasPart("/xl/calcChain.xml"));
    EXPECT_EQ(o.doc.document().contentTypes().contentType("/xl/calcChain.xml"), "application/xml"); // the Default again
    // firstOfType compares the last segment of the type, here calcChain.
    EXPECT_FALSE(o.doc.document().relationships("/xl/workbook.xml").firstOfType("calcChain"));
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral("import openpyxl\nprint(openpyxl.load_workbook(path)['Rich']['F1'].value)\n")),
              QStringLiteral("no formula now"));
}

// Lookups answer as a walk of the elements in order would, after any adds and removes: the
// first element of an id or a type, the next one once it is removed.
TEST(Spreadsheet, RelationshipLookupsFollowAddsAndRemoves)
{
    const std::string base = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const auto element = [&](const char *id, const char *type, const char *target) {
        return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + base + type + "\" Target=\"" + target + "\"/>";
    };
    // Built by hand with two entries of id rId2, to show that lookups take the first one in
    // document order.
    XmlPart part;
    ASSERT_TRUE(part.create("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                + element("rId1", "worksheet", "worksheets/sheet1.xml") + element("rId2", "styles", "styles.xml")
                                + element("rId2", "theme", "theme/theme1.xml") + element("rId3", "worksheet", "worksheets/sheet2.xml")
                                + "</Relationships>",
                            QString(), "/xl/_rels/workbook.xml.rels")
                    .ok());
    // Targets resolve against /xl/workbook.xml, so worksheets/sheet1.xml becomes
    // /xl/worksheets/sheet1.xml.
    Relationships rels(part, "/xl/workbook.xml");
    // value_or gives an empty Relationship, so a failed lookup shows as an empty part name.
    const auto byId = [&](const char *id) { return rels.byId(id).value_or(Relationship()).part; };
    const auto firstOf = [&](const char *type) { return rels.firstOfType(type).value_or(Relationship()).part; };

    EXPECT_EQ(byId("rId2"), "/xl/styles.xml");
    EXPECT_EQ(firstOf("worksheet"), "/xl/worksheets/sheet1.xml");
    EXPECT_EQ(firstOf("sheet"), ""); // the whole last segment, not its end
    EXPECT_TRUE(rels.remove("rId1"));
    EXPECT_FALSE(rels.remove("rId1"));
    EXPECT_EQ(byId("rId1"), "");
    EXPECT_EQ(firstOf("worksheet"), "/xl/worksheets/sheet2.xml");
    // With rId1 gone, rId3 is the highest in use, so add gives rId4.
    EXPECT_EQ(rels.add(base + "worksheet", "/xl/worksheets/sheet9.xml"), "rId4");
    EXPECT_EQ(byId("rId4"), "/xl/worksheets/sheet9.xml");
    // The target is given relative and stored resolved against the source part.
    EXPECT_TRUE(rels.setTarget("rId4", "worksheets/sheet8.xml", false));
    EXPECT_EQ(byId("rId4"), "/xl/worksheets/sheet8.xml");
    EXPECT_TRUE(rels.remove("rId2")); // the first of two with that id: the other answers now
    EXPECT_EQ(byId("rId2"), "/xl/theme/theme1.xml");
    // The removed rId2 was the only styles relationship; the other rId2 has the theme type.
    EXPECT_EQ(firstOf("styles"), "");
    EXPECT_TRUE(rels.remove("rId3"));
    EXPECT_EQ(firstOf("worksheet"), "/xl/worksheets/sheet8.xml");
    // rId3 is gone and rId4 is now the highest, so the new styles relationship gets rId5.
    EXPECT_EQ(rels.add(base + "styles", "/xl/styles2.xml"), "rId5");
    EXPECT_EQ(firstOf("styles"), "/xl/styles2.xml");
    // After removing rId5, rId4 is the highest again, so the next add reuses rId5.
    EXPECT_TRUE(rels.remove("rId5"));
    EXPECT_EQ(rels.add(base + "styles", "/xl/styles3.xml"), "rId5"); // one past the highest in use
    EXPECT_EQ(firstOf("styles"), "/xl/styles3.xml");
    // Left: rId2 (theme), rId4 (sheet8) and rId5 (styles3).
    EXPECT_EQ(rels.all().size(), 3u);
}

TEST(Spreadsheet, MainNamespaceUnderAPrefix)
{
    // Some writers bind the main namespace to "x:"; names must go through the prefix.
    const QString path = copyOf("xlsxwriter.xlsx");
    editEntry(path, "xl/worksheets/sheet1.xml", [](std::string &sheet) {
        std::string prefixed;
        // Copies the text character by character. At each tag start other than a declaration it
        // copies a closing slash, reads the name up to a space, > or /, and adds x: unless the
        // name already has a prefix. Setting i to j - 1 resumes the copy at the name itself.
        for (std::size_t i = 0; i < sheet.size(); ++i) {
            prefixed += sheet[i];
            const bool tag = sheet[i] == '<' && i + 1 < sheet.size() && sheet[i + 1] != '?';
            if (!tag)
                continue;
            std::size_t j = i + 1;
            if (sheet[j] == '/')
                prefixed += sheet[j++];
            std::size_t k = j;
            while (k < sheet.size() && sheet[k] != ' ' && sheet[k] != '>' && sheet[k] != '/')
                ++k;
            if (sheet.substr(j, k - j).find(':') == std::string::npos)
                prefixed += "x:";
            i = j - 1;
        }
        // Then the default namespace declaration becomes the x prefix's, so every element stays in
        // the main namespace, only spelled with x:.
        const std::string ns = " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
        prefixed.replace(prefixed.find(ns), ns.size(), " xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"");
        sheet = prefixed;
    });
    {
        Opened o(path);
        Worksheet &ws = o.sheet(0);
        EXPECT_EQ(ws.value(at("A1")).text, "plain bold tail");
        EXPECT_EQ(ws.formula(at("E2")), "=B1:B3*2");
        ASSERT_TRUE(ws.setText(at("K5"), "prefixed", TextStorage::InlineString).ok());
        ASSERT_TRUE(o.doc.save().ok());
    }
    // The new row and cell are written with the x: prefix the part already uses.
    EXPECT_NE(entry(path, "xl/worksheets/sheet1.xml").find("<x:row r=\"5\"><x:c r=\"K5\" t=\"inlineStr\"><x:is><x:t>prefixed</x:t></x:is></x:c></x:row>"),
              std::string::npos);
    // B2 was not touched and still holds the number 2.
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral("import openpyxl\nws = openpyxl.load_workbook(path)['Rich']\nprint(ws['K5'].value, ws['B2'].value)\n")),
              QStringLiteral("prefixed 2"));
}

TEST(Spreadsheet, MalformedPartNamesPartAndOffset)
{
    const QString path = copyOf("xlsxwriter.xlsx");
    // The row is never closed, so parsing fails at the </sheetData> end tag.
    editEntry(path, "xl/worksheets/sheet1.xml",
              [](std::string &sheet) { sheet = "<worksheet><sheetData><row></sheetData></worksheet>"; });
    Opened o(path);
    Result error;
    // The document opened without error: the sheet part is parsed only when worksheet() asks for
    // it, and the failure comes back through the out parameter with a null sheet.
    EXPECT_EQ(o.doc.worksheet(0, &error), nullptr);
    EXPECT_EQ(error.code(), Result::MalformedPart);
    EXPECT_EQ(error.part(), QStringLiteral("/xl/worksheets/sheet1.xml"));
    // '<worksheet><sheetData><row>' is 27 bytes, so </sheetData> starts at 27 and offset 29 is the
    // first letter of its name.
    EXPECT_EQ(error.offset(), 29);
    EXPECT_TRUE(error.message().startsWith(path + QStringLiteral(": /xl/worksheets/sheet1.xml: offset 29: "))) << qPrintable(error.message());
}

// Two spellings the DOM does not keep: an empty element written as a start and an end tag
// ("<v></v>" comes back as "<v/>"), and character references ("&#xFF2D;" comes back as the
// character). Both mean the same to every reader.
bool hasSpellingTheDomDrops(const std::string &xml)
{
    // A character reference anywhere counts.
    if (xml.find("&#") != std::string::npos)
        return true;
    // A "></" whose nearest '<' before it opens a start tag, and whose tag is not self-closed, is
    // an empty element written with both tags, such as <v></v>.
    for (std::size_t at = xml.find("></"); at != std::string::npos; at = xml.find("></", at + 1)) {
        const std::size_t open = xml.rfind('<', at);
        if (open != std::string::npos && xml[open + 1] != '/' && xml[at - 1] != '/')
            return true;
    }
    return false;
}

TEST(Spreadsheet, ReserialisingAPartGivesItsBytesBack)
{
    // What a change leaves alone in a part comes out as it went in: every XML part of the
    // fixtures, parsed and written again untouched, is the same bytes.
    std::set<std::string> checked;
    for (const char *name : {"openpyxl.xlsx", "xlsxwriter.xlsx", "shared.xlsx", "macro.xlsm"}) {
        Package p;
        ASSERT_TRUE(p.open(fixture(name)).ok());
        for (const std::string &entryName : p.entryNames()) {
            std::string bytes;
            ASSERT_TRUE(p.read(entryName, bytes).ok());
            // Skips empty entries, entries that are not XML (media and binary parts) and parts
            // with a spelling the DOM drops.
            if (bytes.empty() || bytes[0] != '<' || hasSpellingTheDomDrops(bytes))
                continue;
            XmlPart part;
            ASSERT_TRUE(part.load(bytes, fixture(name), entryName).ok());
            EXPECT_EQ(part.serialize(), bytes) << name << ": " << entryName;
            checked.insert(std::string(name) + "!" + entryName);
        }
    }
    // The parts a cells-only run changes are among them.
    for (const char *part : {"xlsxwriter.xlsx!xl/worksheets/sheet1.xml", "xlsxwriter.xlsx!xl/sharedStrings.xml",
                             "xlsxwriter.xlsx!xl/workbook.xml", "xlsxwriter.xlsx!xl/styles.xml",
                             "xlsxwriter.xlsx![Content_Types].xml", "shared.xlsx!xl/worksheets/sheet1.xml",
                             "openpyxl.xlsx!xl/workbook.xml", "openpyxl.xlsx!xl/styles.xml"})
        EXPECT_TRUE(checked.count(part)) << part;
}

TEST(Spreadsheet, KeepsWorkingAcrossSaves)
{
    const QString path = copyOf("xlsxwriter.xlsx");
    const QString other = path + QStringLiteral(".other.xlsx");
    {
        Opened o(path);
        Worksheet &ws = o.sheet(0);
        // After a save the document stays open and usable. saveAs then writes the second change to
        // other and switches the document's file to it, so path keeps only the first change.
        ASSERT_TRUE(ws.setText(at("B1"), "first").ok());
        ASSERT_TRUE(o.doc.save().ok());
        EXPECT_FALSE(o.doc.isModified());
        ASSERT_TRUE(ws.setText(at("B2"), "second").ok());
        EXPECT_TRUE(o.doc.isModified());
        ASSERT_TRUE(o.doc.saveAs(other).ok());
        EXPECT_EQ(o.doc.fileName(), other);
    }
    Opened first(path);
    EXPECT_EQ(first.sheet(0).value(at("B1")).text, "first");
    // B2 in path still holds its original number 2.
    EXPECT_EQ(first.sheet(0).value(at("B2")).number, 2);
    Opened second(other);
    EXPECT_EQ(second.sheet(0).value(at("B1")).text, "first");
    EXPECT_EQ(second.sheet(0).value(at("B2")).text, "second");
    EXPECT_EQ(second.sheet(0).value(at("A1")).text, "plain bold tail");
}

TEST(Spreadsheet, PartInUtf16StaysUtf16)
{
    const std::u16string text = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>\u00E9t\u00E9</t></si></sst>";
    std::string bytes;
    // Each UTF-16 code unit is appended low byte first, giving little-endian bytes, with the
    // leading U+FEFF as the first two.
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    XmlPart part;
    ASSERT_TRUE(part.load(bytes, QStringLiteral("book.xlsx"), "/xl/sharedStrings.xml").ok());
    // The text comes back as UTF-8 whatever the part's encoding.
    EXPECT_EQ(SharedStrings(part).text(0), "\xC3\xA9t\xC3\xA9");
    // serialize gives the same UTF-16 bytes, declaration and CRLF included.
    EXPECT_EQ(part.serialize(), bytes);
}

TEST(Spreadsheet, CellLookupsInAnyOrderFindTheRightCells)
{
    // Cells without r stand one column after the previous cell; lookups resume where the last
    // one in the row stopped, so the order of lookups must not matter.
    XmlPart part;
    // Row 1 holds B1, a cell without r that is C1, E1, and a cell without r that is F1; row 2
    // holds A2 and C2.
    ASSERT_TRUE(part.load("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                          "<row r=\"1\"><c r=\"B1\"><v>2</v></c><c><v>3</v></c><c r=\"E1\"><v>5</v></c><c><v>6</v></c></row>"
                          "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"C2\"><v>3</v></c></row>"
                          "</sheetData></worksheet>",
                          QStringLiteral("book.xlsx"), "/xl/worksheets/sheet1.xml")
                    .ok());
    Worksheet ws(part, nullptr);
    const auto number = [&](const char *a1) {
        const CellValue v = ws.value(at(a1));
        return v.type == CellValue::Type::Number ? v.number : 0.0;
    };
    const struct
    {
        const char *cell;
        double value; // 0: no cell there
    } lookups[] = {{"A1", 0}, {"B1", 2}, {"C1", 3}, {"D1", 0}, {"E1", 5}, {"F1", 6}, {"G1", 0}, {"C1", 3},
                   {"F1", 6}, {"A2", 1}, {"B2", 0}, {"F1", 6}, {"E1", 5}, {"B1", 2}, {"C2", 3}, {"C2", 3}};
    // A1, D1 and G1 have no cell. C1 and F1 exist only by counting from the cell before them, and
    // the lookups go forward, backward and across rows.
    for (const auto &l : lookups)
        EXPECT_EQ(number(l.cell), l.value) << l.cell;
    // A cell written in a gap goes between its neighbours; the others stay where they were.
    ASSERT_TRUE(ws.setNumber(at("D1"), 4).ok());
    // F1 is still found after D1 went in between C1 and E1, counted one past E1.
    for (const auto &[cell, value] : {std::pair{"F1", 6.0}, {"C1", 3.0}, {"D1", 4.0}, {"E1", 5.0}, {"F1", 6.0}})
        EXPECT_EQ(number(cell), value) << cell;
}

TEST(Spreadsheet, HyperlinkDisplayFollowsOnlyItsAnchorsOldText)
{
    XmlPart part;
    // A4:B5 is a block link, C1 has two links, and D1 has a link with no display attribute.
    ASSERT_TRUE(part.load("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData/>"
                          "<hyperlinks><hyperlink ref=\"A4:B5\" display=\"old\"/><hyperlink ref=\"C1\" display=\"old\"/>"
                          "<hyperlink ref=\"C1\" display=\"own\"/><hyperlink ref=\"D1\"/></hyperlinks></worksheet>",
                          QStringLiteral("book.xlsx"), "/xl/worksheets/sheet1.xml")
                    .ok());
    Worksheet ws(part, nullptr);
    const auto displays = [&] {
        std::string all;
        for (pugi::xml_node h : part.root().child("hyperlinks").children("hyperlink"))
            all += std::string(h.attribute("display").as_string("-")) + " ";
        return all;
    };
    // A block's link belongs to its first cell; a link without display text is left alone.
    EXPECT_TRUE(ws.hasHyperlinkDisplay(at("A4")));
    // B5 lies inside the block but is not its first cell, so the block's link is not counted for
    // it.
    EXPECT_FALSE(ws.hasHyperlinkDisplay(at("B5")));
    EXPECT_FALSE(ws.hasHyperlinkDisplay(at("D1")));
    EXPECT_FALSE(ws.followHyperlinkDisplay(at("B5"), "old", "new"));
    // D1's link has no display attribute, so even an empty old text does not match it.
    EXPECT_FALSE(ws.followHyperlinkDisplay(at("D1"), "", "new"));
    // Nothing matched, so the part is not marked changed.
    EXPECT_FALSE(part.isChanged());
    // Of two links on one cell only the one that showed the old text follows.
    EXPECT_TRUE(ws.followHyperlinkDisplay(at("C1"), "old", "new"));
    EXPECT_TRUE(ws.followHyperlinkDisplay(at("A4"), "old", "block"));
    // A4's block link shows block, C1's first link new and its second own; '-' stands for D1's
    // missing display.
    EXPECT_EQ(displays(), "block new own - ");
    EXPECT_TRUE(part.isChanged());
}

TEST(Spreadsheet, SharedStringAddReusesOnlyPlainEqualEntries)
{
    XmlPart part;
    ASSERT_TRUE(part.load("<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"4\" uniqueCount=\"4\">"
                          "<si><t>a</t></si>"
                          "<si><t>x_x000D_y</t></si>"
                          "<si><r><t>bo</t></r><r><t>ld</t></r></si>"
                          "<si><t>kan</t><rPh sb=\"0\" eb=\"1\"><t>k</t></rPh></si>"
                          "</sst>",
                          QStringLiteral("book.xlsx"), "/xl/sharedStrings.xml")
                    .ok());
    // The table starts with four entries: a, an escaped CR, a rich entry and one with a phonetic
    // run.
    SharedStrings sst(part);
    // Three rounds: the first adds search the entries one by one, later ones go through an
    // index; both must give the same answers.
    int bold = -1, fresh = -1;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(sst.add("a"), 0);
        EXPECT_EQ(sst.add("x\ry"), 1); // the stored escape is the text it stands for
        const int b = sst.add("bold"); // a rich entry is never reused for plain text
        // Added entries start at 4, after the four loaded ones.
        EXPECT_GE(b, 4);
        EXPECT_EQ(sst.add("kan"), 3); // phonetic runs are not part of the text
        const int f = sst.add("x_x000D_y"); // text that looks like an escape is its own entry
        EXPECT_GE(f, 4);
        if (round == 0) {
            bold = b;
            fresh = f;
        }
        EXPECT_EQ(b, bold);
        EXPECT_EQ(f, fresh);
    }
    // Four loaded plus bold and the literal x_x000D_y make six.
    EXPECT_EQ(sst.size(), 6);
    EXPECT_EQ(sst.text(fresh), "x_x000D_y");
    // uniqueCount follows the added entries in the serialised part.
    EXPECT_NE(part.serialize().find("uniqueCount=\"6\""), std::string::npos);
}

TEST(Spreadsheet, QuotePrefixClonesTheFormatAndComesOffAgain)
{
    const QString path = copyOf("xlsxwriter.xlsx");
    // A centred format, to see that the prefix leaves alignment alone.
    editEntry(path, "xl/styles.xml", [](std::string &styles) {
        // Appends a centred format as index 2.
        const std::string centred = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
                                    "applyAlignment=\"1\"><alignment horizontal=\"center\"/></xf>";
        styles.insert(styles.find("</cellXfs>"), centred);
        // Raises the count: the 18 characters replaced are the start tag up to and including the
        // count value.
        styles.replace(styles.find("<cellXfs count=\"2\""), 18, "<cellXfs count=\"3\"");
    });
    int bold = 0;
    int centred = 0;
    {
        Opened o(path);
        Worksheet &ws = o.sheet(0);
        Styles *styles = o.doc.styles();
        ASSERT_NE(styles, nullptr);
        ASSERT_EQ(styles->cellFormatCount(), 3);
        // C1 uses format 1, and its quote-prefixed clone is appended as 3.
        bold = styles->withQuotePrefix(ws.styleIndex(at("C1")));
        EXPECT_EQ(bold, 3);
        // A format that already has the prefix comes back as it is.
        EXPECT_EQ(styles->withQuotePrefix(bold), bold);
        EXPECT_EQ(styles->withoutQuotePrefix(bold), 1); // the equal entry, not a new one
        // Format 0 has no prefix, so it is returned as it is.
        EXPECT_EQ(styles->withoutQuotePrefix(0), 0);
        // The centred format 2 gets its own clone, 4, and the count is now 5.
        centred = styles->withQuotePrefix(2);
        EXPECT_EQ(centred, 4);
        EXPECT_EQ(styles->cellFormatCount(), 5);
        ws.setStyleIndex(at("C1"), bold);
        ws.setStyleIndex(at("B1"), centred);
        ASSERT_TRUE(o.doc.save().ok());
    }
    {
        // Entries saved earlier are found again rather than appended twice.
        Opened o(path);
        Styles *styles = o.doc.styles();
        // The same lookups find 3 and 4 by their content, and the count stays 5.
        EXPECT_EQ(styles->withQuotePrefix(1), bold);
        EXPECT_EQ(styles->withQuotePrefix(2), centred);
        EXPECT_EQ(styles->withoutQuotePrefix(centred), 2);
        EXPECT_EQ(styles->cellFormatCount(), 5);
    }
    const QString out = ziptest::runPythonReader(path, QStringLiteral(
        "import openpyxl\n"
        "ws = openpyxl.load_workbook(path)['Rich']\n"
        "for c in ('C1', 'B1', 'B2'):\n"
        "    cell = ws[c]\n"
        "    print(cell.quotePrefix, cell.font.b, cell.number_format, cell.alignment.horizontal)\n"));
    // C1 keeps bold and 0.00 with the prefix, B1 keeps its centring with the prefix, and B2, not
    // touched, has no prefix.
    EXPECT_EQ(out, QStringLiteral("True True 0.00 None\nTrue False General center\nFalse False General None"));
}

namespace {

// A worksheet of `rows` rows, a megabyte and more: A an entry of the shared strings (r - 1), B
// a number (r * 10), C a formula of one shared group whose master is C1. Row 5 is hidden; row 7
// and its cells have no r.
std::string bigSheet(int rows)
{
    const std::string n = std::to_string(rows);
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                    "<dimension ref=\"A1:C" + n + "\"/><sheetData>\n";
    for (int r = 1; r <= rows; ++r) {
        const std::string s = std::to_string(r);
        // Row 7 has no r and no C cell, so the sheet has 3 * rows - 1 cells. Its A cell is shared
        // string 6 and its B cell 70, as r - 1 and r * 10 would give.
        if (r == 7) {
            x += "  <row><c t=\"s\"><v>6</v></c><c><v>70</v></c></row>\n";
            continue;
        }
        x += "  <row r=\"" + s + (r == 5 ? "\" hidden=\"1\">" : "\">");
        x += "<c r=\"A" + s + "\" t=\"s\"><v>" + std::to_string(r - 1) + "</v></c>";
        x += "<c r=\"B" + s + "\"><v>" + std::to_string(r * 10) + "</v></c>";
        // C1 is the master, with ref C1:Cn and si 0; every other C cell only points to group 0 and
        // caches r * 20.
        x += r == 1 ? "<c r=\"C1\"><f t=\"shared\" ref=\"C1:C" + n + "\" si=\"0\">B1*2</f><v>20</v></c>"
                    : "<c r=\"C" + s + "\"><f t=\"shared\" si=\"0\"/><v>" + std::to_string(r * 20) + "</v></c>";
        x += "</row>\n";
    }
    // pageMargins after sheetData checks that what follows the rows is kept too.
    return x + "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";
}

bool rowsKeptAsText(const XmlPart &part)
{
    // True when the first child of sheetData is a placeholder for a row still kept as text rather
    // than a parsed row element.
    return part.deferredRow(part.main().child(part.root(), "sheetData").first_child()) != nullptr;
}

} // namespace

// A table big enough that its entries stay as text, under either prefix: reads, reuse, changes
// in place and drops give what the parsed table gives, and what is not changed is written back
// byte for byte.
TEST(Spreadsheet, BigSharedStringTableKeepsItsEntriesAsText)
{
    // Runs once with the default namespace and once with the x: prefix bound to it.
    for (const std::string p : {"", "x:"}) {
        SCOPED_TRACE(p);
        const auto si = [&p](const std::string &inner) { return "<" + p + "si>" + inner + "</" + p + "si>"; };
        const auto t = [&p](const std::string &text) { return "<" + p + "t>" + text + "</" + p + "t>"; };
        // The first five entries are the special cases; the rest are plain "entry number i".
        const std::vector<std::string> special = {
            si("<" + p + "r>" + t("bo") + "</" + p + "r><" + p + "r>" + t("ld") + "</" + p + "r>"), // 0: rich
            si(t("fish &amp; chips")),                                                                 // 1
            si(t("x_x000D_y")),                                                                        // 2: an escaped CR
            si(t("kan") + "<" + p + "rPh sb=\"0\" eb=\"1\">" + t("k") + "</" + p + "rPh>"),            // 3: phonetic run
            si("<" + p + "t xml:space=\"preserve\"> spaced </" + p + "t>"),                            // 4
        };
        const int entries = 40000;
        std::string bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<" + p + "sst xmlns"
            + (p.empty() ? "" : ":x") + "=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"40000\" uniqueCount=\"40000\">";
        for (int i = 0; i < entries; ++i)
            bytes += i < int(special.size()) ? special[std::size_t(i)] : si(t("entry number " + std::to_string(i)));
        bytes += "</" + p + "sst>";
        // Entries stay as text only in a part larger than DeferRowsAbove.
        ASSERT_GT(bytes.size(), XmlPart::DeferRowsAbove);

        XmlPart part;
        ASSERT_TRUE(part.load(bytes, QStringLiteral("book.xlsx"), "/xl/sharedStrings.xml").ok());
        ASSERT_NE(part.deferredRow(part.root().first_child()), nullptr) << "entries parsed into the DOM";
        // Loading alone gives the input bytes back; comparing with == inside EXPECT_TRUE keeps
        // megabytes of text out of the failure output.
        EXPECT_TRUE(part.serialize() == bytes);
        SharedStrings sst(part);
        ASSERT_EQ(sst.size(), entries);
        const struct
        {
            int index;
            const char *text;
            bool rich;
        } reads[] = {{0, "bold", true}, {1, "fish & chips", false}, {2, "x\ry", false}, {3, "kan", false}, {4, " spaced ", false}, {39999, "entry number 39999", false}};
        // &amp; reads as &, _x000D_ as a CR, the phonetic run is left out of the text, and the
        // preserved spaces are kept.
        for (const auto &r : reads) {
            bool rich = false;
            EXPECT_EQ(sst.text(r.index, &rich), r.text) << r.index;
            EXPECT_EQ(rich, r.rich) << r.index;
            EXPECT_EQ(sst.isRich(r.index), r.rich) << r.index;
        }
        // Reuse goes through the scan once, then through the index.
        for (int round = 0; round < 2; ++round) {
            // Reuse finds plain entries by their text.
            EXPECT_EQ(sst.add("entry number 77"), 77);
            EXPECT_EQ(sst.add("fish & chips"), 1);
            EXPECT_EQ(sst.add("x\ry"), 2);
        }
        const int added = sst.add("bold"); // a rich entry is never reused for plain text
        EXPECT_EQ(added, entries);

        // The use counter reports one use for every entry before the in-place replacements.
        std::vector<int> uses(std::size_t(sst.size()), 1);
        sst.setUseCounter([&uses](std::vector<int> &counted) {
            counted = uses;
            return true;
        });
        // Entry 0 was rich; replacing it writes a plain si holding only the new text.
        ASSERT_TRUE(sst.replaceInPlace(0, "flat"));
        ASSERT_TRUE(sst.replaceInPlace(10, "a<b & c "));
        ASSERT_TRUE(sst.replaceInPlace(10, "twice")); // a rewritten entry rewritten again
        // The CR is written back as _x000D_, as the expected bytes show.
        ASSERT_TRUE(sst.replaceInPlace(11, "line\rbreak"));
        EXPECT_EQ(sst.text(0), "flat");
        EXPECT_EQ(sst.text(10), "twice");
        EXPECT_EQ(sst.text(11), "line\rbreak");
        EXPECT_EQ(sst.add("twice"), 10);
        EXPECT_EQ(sst.add("entry number 10"), entries + 1) << "the old text is gone from the index";

        std::string expected = bytes;
        const auto change = [&](const std::string &from, const std::string &to) {
            const std::size_t at = expected.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            expected.replace(at, from.size(), to);
        };
        change(special[0], si(t("flat")));
        change(si(t("entry number 10")), si(t("twice")));
        change(si(t("entry number 11")), si(t("line_x000D_break")));
        // uses grows to cover the two added entries, and entries 4 and 12 are marked unused.
        uses.resize(std::size_t(sst.size()), 1);
        uses[4] = 0;
        uses[12] = 0;
        // removeUnused gives each old index its new one, or -1 when dropped. 13 becomes 11 because
        // 4 and 12 both go before it.
        const std::vector<int> renumbered = sst.removeUnused(uses);
        ASSERT_EQ(renumbered.size(), std::size_t(entries + 2));
        EXPECT_EQ(renumbered[4], -1);
        EXPECT_EQ(renumbered[13], 11);
        change(special[4], "");
        change(si(t("entry number 12")), "");
        // Two added and two dropped: both counts are as they were.
        expected.insert(expected.rfind("</" + p + "sst>"), si(t("bold")) + si(t("entry number 10")));
        EXPECT_TRUE(part.serialize() == expected); // not printed: megabytes
        // Old index 10 becomes 9, since only entry 4 before it was dropped.
        EXPECT_EQ(sst.text(renumbered[10]), "twice");
    }
}

TEST(Spreadsheet, BigSheetKeepsItsRowsAsTextUntilAWriteNeedsOne)
{
    const int rows = 10000;
    const std::string bytes = bigSheet(rows);
    ASSERT_GT(bytes.size(), XmlPart::DeferRowsAbove);
    XmlPart part;
    ASSERT_TRUE(part.load(bytes, QStringLiteral("book.xlsx"), "/xl/worksheets/sheet1.xml").ok());
    ASSERT_TRUE(rowsKeptAsText(part));
    EXPECT_EQ(part.serialize(), bytes);
    Worksheet ws(part, nullptr);

    // Reads in any order, along a row and back, across rows without r.
    const struct
    {
        const char *cell;
        double number;
    } numbers[] = {{"B1", 10}, {"B9999", 99990}, {"B7", 70}, {"B5000", 50000}, {"B2", 20}, {"B5000", 50000}, {"C5000", 100000}};
    // B7 is read although row 7 has no r; B5000 is read twice and out of order.
    for (const auto &n : numbers)
        EXPECT_EQ(ws.value(at(n.cell)).number, n.number) << n.cell;
    // No cell in the big sheet is in column D.
    EXPECT_EQ(ws.value(at("D5000")).type, CellValue::Type::Empty);
    EXPECT_EQ(ws.formula(at("C9999")), "=B9999*2");
    // Row 7 has no C cell, so C7 has no formula.
    EXPECT_EQ(ws.formula(at("C7")), "");
    EXPECT_TRUE(ws.isRowHidden(5));
    EXPECT_FALSE(ws.isRowHidden(6));
    std::vector<int> hidden;
    int rowCount = 0;
    // With StartTags, each row comes as its start tag alone. A row delivered with its cells would
    // add a million, pushing the count far past rows.
    ws.forEachRow(
        [&](int row, pugi::xml_node r) {
            rowCount += r.first_child() ? 1000000 : 1; // start tags alone
            if (r.attribute("hidden"))
                hidden.push_back(row);
        },
        Worksheet::RowParts::StartTags);
    EXPECT_EQ(rowCount, rows);
    EXPECT_EQ(hidden, std::vector<int>{5});
    EXPECT_EQ(ws.usedRange().toString(), "A1:C" + std::to_string(rows));
    const std::vector<Worksheet::CellSummary> &cells = ws.cellSummaries();
    // 3 * rows - 1 because row 7 has no C cell.
    ASSERT_EQ(cells.size(), std::size_t(3 * rows - 1));
    // Index 0 is A1, index 18 is A7 (rows 1 to 6 give three cells each), and the last index is
    // C10000.
    for (const std::size_t i : {std::size_t(0), std::size_t(18), std::size_t(3 * rows - 2)}) {
        const Worksheet::CellSummary &c = cells[i];
        SCOPED_TRACE(c.ref.toString());
        EXPECT_EQ(c.sharedString, c.ref.column == 1 ? c.ref.row - 1 : -1);
        EXPECT_EQ(c.plainNumber, c.ref.column != 1); // a formula showing a number too
        EXPECT_EQ(c.formula, c.ref.column == 3);
    }
    EXPECT_TRUE(rowsKeptAsText(part)) << "reading parsed rows into the DOM";

    // A write parses its own row into the DOM; every other row is written back as it was read.
    ASSERT_TRUE(ws.setNumber(at("B5000"), 1.5).ok());
    ASSERT_TRUE(ws.setNumber(at("B7"), 7.5).ok());
    std::string expected = bytes;
    const auto change = [&](const std::string &from, const std::string &to) {
        const std::size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    // Only the two written cells differ in the text; B7 is matched by its own markup, which has no
    // r.
    change("<c r=\"B5000\"><v>50000</v></c>", "<c r=\"B5000\"><v>1.5</v></c>");
    change("<c><v>70</v></c>", "<c><v>7.5</v></c>");
    EXPECT_EQ(part.serialize(), expected);
    EXPECT_TRUE(rowsKeptAsText(part));

    // Writing the shared formula's master turns its dependents, wherever they are, into
    // formulas of their own.
    ASSERT_TRUE(ws.setNumber(at("C1"), 0).ok());
    EXPECT_EQ(ws.formula(at("C9999")), "=B9999*2");
    // C9999 now holds its own f with B9999*2 and keeps its cached 199980.
    EXPECT_NE(part.serialize().find("<c r=\"C9999\"><f>B9999*2</f><v>199980</v></c>"), std::string::npos);

    // Whoever takes the whole part gets every row as elements.
    XmlPart whole;
    ASSERT_TRUE(whole.load(bytes, QStringLiteral("book.xlsx"), "/xl/worksheets/sheet1.xml").ok());
    Worksheet wholeSheet(whole, nullptr);
    // main() gives the namespace-aware lookups used to walk sheetData and its rows.
    const XmlNames &n = wholeSheet.part().main();
    int rowElements = 0;
    for (pugi::xml_node r = n.child(n.child(whole.root(), "sheetData"), "row"); r; r = n.next(r, "row"))
        ++rowElements;
    // The part loaded by a second XmlPart is whole, with every row an element, and it still
    // serialises to the input bytes.
    EXPECT_EQ(rowElements, rows);
    EXPECT_EQ(whole.serialize(), bytes);
    EXPECT_EQ(wholeSheet.value(at("B9999")).number, 99990);
}

TEST(Spreadsheet, BigSheetThatCannotBeKeptAsTextIsReadWhole)
{
    const std::string bytes = bigSheet(10000);
    const auto variant = [&](const std::string &from, const std::string &to) {
        std::string x = bytes;
        x.replace(x.find(from), from.size(), to);
        return x;
    };
    const struct
    {
        const char *what;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"a comment among the rows", variant("<row r=\"9\">", "<!-- <row r=\"8\"> --><row r=\"9\">"), true},
        {"CDATA in a cell", variant("<v>90</v>", "<v><![CDATA[90]]></v>"), true},
        {"a row inside a cell", variant("<v>90</v>", "<v>90</v><extLst><row r=\"1\"/></extLst>"), true},
        {"our placeholder's name", variant("<v>90</v>", "<v>90</v><extLst><?zandrel-row 0?></extLst>"), true},
        {"a malformed row", variant("</row>\n  <row r=\"5000\">", "</rox>\n  <row r=\"5000\">"), false},
        {"an unclosed sheetData", variant("</sheetData>", ""), false},
    };
    // A commented-out row, CDATA, a row nested in a cell or a processing instruction named like
    // the placeholder makes the part load as one whole DOM; a broken row or an unclosed sheetData
    // makes the load fail.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        XmlPart part;
        const Result r = part.load(c.bytes, QStringLiteral("book.xlsx"), "/xl/worksheets/sheet1.xml");
        EXPECT_EQ(r.ok(), c.loads) << qPrintable(r.message());
        if (!c.loads) {
            EXPECT_EQ(r.code(), Result::MalformedPart);
            continue;
        }
        // Loaded whole, the part still gives its bytes back, and B9999 reads 99990.
        EXPECT_FALSE(rowsKeptAsText(part));
        EXPECT_EQ(part.serialize(), c.bytes);
        EXPECT_EQ(Worksheet(part, nullptr).value(at("B9999")).number, 99990);
    }
}
