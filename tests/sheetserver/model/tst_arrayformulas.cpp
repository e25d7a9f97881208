// Array formulas changed by Replace: a changed formula stays an array formula over the same
// cells (its f keeps t and ref, the cell its cm: a dynamic array), a multi-cell array changes
// once, in the cell that holds it, and a Replace over part of a multi-cell array is refused
// with the application's message, before any cell changed. The workbook is written by
// xlsxwriter when the test runs: a one-cell array, a one-cell dynamic array, a three-cell
// array and a three-cell dynamic array, each with a function of its own.

#include "SheetTest.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "sheetserver/model/Application.h"

#include <QFile>

#include <map>

namespace {

using namespace sheettest;
using ole::DispatchPtr;

const QString ProgId = QStringLiteral("ArrayFormulas.InProc");

const char *const WriteArrays = R"(
import xlsxwriter
book = xlsxwriter.Workbook(path)
s = book.add_worksheet('Arrays')
for r in range(3):
    s.write_number(r, 1, r + 1)
    s.write_number(r, 2, r + 4)
s.write_array_formula('A1:A1', '{=SUM(B1:B3*C1:C3)}', None, 32)
s.write_dynamic_array_formula('E1:E1', '=MAX(B1:B3*C1:C3)', None, 18)
s.write_array_formula('F1:F3', '{=ABS(B1:B3*C1:C3)}')
s.write_dynamic_array_formula('H1:H3', '=SQRT(B1:B3*C1:C3)')
book.close()
)";

// The formula cells as stored, a line each: "F1 array F1:F3 cm=- ABS(B1:B3*C1:C3) v=4", with
// "-" for what a cell does not have.
const char *const DumpCells = R"(
import zipfile, xml.etree.ElementTree as ET
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
root = ET.fromstring(zipfile.ZipFile(path).read('xl/worksheets/sheet1.xml'))
for c in root.iter(M + 'c'):
    if c.get('r')[0] not in 'AEFH':
        continue
    f, v = c.find(M + 'f'), c.find(M + 'v')
    print(c.get('r'), f.get('t', '-') if f is not None else '-', f.get('ref', '-') if f is not None else '-',
          'cm=' + c.get('cm', '-'), f.text if f is not None else '-', 'v=' + (v.text if v is not None else '-'))
)";

std::map<QString, QString> dumpCells(const QString &path)
{
    std::map<QString, QString> cells;
    for (const QString &line : ziptest::runPythonReader(path, QString::fromLatin1(DumpCells)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        cells[line.section(QLatin1Char(' '), 0, 0)] = line;
    return cells;
}

class ArrayFormulas : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ole::registerInprocServer(ProgId, [] { return DispatchPtr(std::make_shared<sheet::Application>()); });
        app = ole::createObject(ProgId);
        const QString dir = testenv::makeTempDir(QStringLiteral("arrays"));
        original = dir + QStringLiteral("/original.xlsx");
        path = dir + QStringLiteral("/arrays.xlsx");
        ASSERT_EQ(ziptest::runPythonReader(original, QString::fromLatin1(WriteArrays)), QString());
    }
    void TearDown() override
    {
        app->call(QStringLiteral("Quit"));
        ole::registerInprocServer(ProgId, nullptr);
    }

    // A fresh copy of the workbook, open.
    void open()
    {
        if (book)
            book->call(QStringLiteral("Close"), {false});
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(original, path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    }
    DispatchPtr sheet() { return object(book, "Worksheets", {1}); }
    // The sheet's Cells (the whole sheet, as the engine replaces), or the range at address.
    DispatchPtr range(const char *address)
    {
        return *address ? object(sheet(), "Range", {QString::fromLatin1(address)}) : object(sheet(), "Cells");
    }
    static ole::NamedArguments replaceArguments(const char *what, const char *replacement)
    {
        return {{QStringLiteral("What"), QString::fromLatin1(what)},
                {QStringLiteral("Replacement"), QString::fromLatin1(replacement)},
                {QStringLiteral("LookAt"), 2}};
    }

    DispatchPtr app, book;
    QString original, path;
};

const char *const PartOfArray = "You can't change part of an array";

struct ArrayReplace
{
    const char *name;
    const char *range; // "": the sheet's Cells
    const char *what, *replacement;
    const char *error; // the start of the error raised; nullptr: none
    std::map<QString, QString> changed; // the cells' lines that differ from the workbook as written
};

TEST_F(ArrayFormulas, ReplaceKeepsArraysAndRefusesPartOfOne)
{
    const std::map<QString, QString> written = dumpCells(original);
    ASSERT_EQ(written.at(QStringLiteral("A1")), QStringLiteral("A1 array A1 cm=- SUM(B1:B3*C1:C3) v=32"));
    ASSERT_EQ(written.at(QStringLiteral("E1")), QStringLiteral("E1 array E1 cm=1 MAX(B1:B3*C1:C3) v=18"));
    ASSERT_EQ(written.at(QStringLiteral("F2")), QStringLiteral("F2 - - cm=- - v=0"));
    const ArrayReplace rows[] = {
        {"a one-cell array", "", "SUM(", "AVERAGE(", nullptr,
         {{"A1", "A1 array A1 cm=- AVERAGE(B1:B3*C1:C3) v=-"}}},
        {"a one-cell dynamic array", "", "MAX(", "MIN(", nullptr,
         {{"E1", "E1 array E1 cm=1 MIN(B1:B3*C1:C3) v=-"}}},
        // The cells after the first show the formula as well: they change with it, once.
        {"a multi-cell array, over the sheet", "", "ABS(", "INT(", nullptr,
         {{"F1", "F1 array F1:F3 cm=- INT(B1:B3*C1:C3) v=-"}}},
        {"a multi-cell dynamic array, over a range around it", "G1:I4", "SQRT(", "INT(", nullptr,
         {{"H1", "H1 array H1:H3 cm=1 INT(B1:B3*C1:C3) v=-"}}},
        {"a multi-cell array, over itself", "F1:F3", "B1:B3", "B2:B4", nullptr,
         {{"F1", "F1 array F1:F3 cm=- ABS(B2:B4*C1:C3) v=-"}}},
        {"an array the range leaves out entirely is not cut", "A1:E3", "B1:B3", "B2:B4", nullptr,
         {{"A1", "A1 array A1 cm=- SUM(B2:B4*C1:C3) v=-"}, {"E1", "E1 array E1 cm=1 MAX(B2:B4*C1:C3) v=-"}}},
        {"part of an array, without the cell that holds it", "F2:F5", "ABS(", "INT(", PartOfArray, {}},
        {"part of an array, with the cell that holds it; the one-cell array stays too", "A1:H2", "B1:B3", "B2:B4", PartOfArray, {}},
        {"part of an array the replacement leaves alone", "A1:F2", "SUM(", "AVERAGE(", nullptr,
         {{"A1", "A1 array A1 cm=- AVERAGE(B1:B3*C1:C3) v=-"}}},
        // Only a formula fills every cell of an array: a constant is typed over a part of it.
        {"a multi-cell array made a constant", "", "=ABS(", "ABS(", PartOfArray, {}},
        {"a multi-cell dynamic array made a constant, over itself", "H1:H3", "=SQRT(", "SQRT(", PartOfArray, {}},
        {"a one-cell array made a constant", "", "=SUM(", "SUM(", nullptr,
         {{"A1", "A1 - - cm=- - v=0"}}},
        {"an array's new text the application would refuse", "", "ABS(", "ROUND(",
         "There's a problem with this formula in Arrays!F1: =ROUND(B1:B3*C1:C3) (", {}},
    };
    for (const ArrayReplace &row : rows) {
        SCOPED_TRACE(row.name);
        open();
        const Raised r = raised([&] { range(row.range)->call(QStringLiteral("Replace"), {}, replaceArguments(row.what, row.replacement)); });
        if (row.error) {
            EXPECT_TRUE(r.message.startsWith(QString::fromUtf8(row.error))) << r.message.toStdString();
            EXPECT_EQ(r.code, HRESULT(0x800A03EC));
        } else {
            EXPECT_EQ(r.message, QStringLiteral("no error"));
        }
        EXPECT_EQ(book->get(QStringLiteral("Saved")).toBool(), row.changed.empty());
        book->call(QStringLiteral("Save"));
        std::map<QString, QString> expected = written;
        for (const auto &[cell, line] : row.changed)
            expected[cell] = line;
        EXPECT_EQ(dumpCells(path), expected);
    }
}

// Every cell of a multi-cell array shows its formula: found in each, and read from each after
// the change. The dynamic array's cell metadata and the workbook's metadata part stay.
TEST_F(ArrayFormulas, EveryCellOfAChangedArrayShowsTheNewFormula)
{
    open();
    const DispatchPtr cells = range("");
    const auto find = [&](const char *what, const char *after) {
        const ole::Variant found = cells->call(QStringLiteral("Find"), {},
                                               {{QStringLiteral("What"), QString::fromLatin1(what)},
                                                {QStringLiteral("After"), range(after)},
                                                {QStringLiteral("LookIn"), -4123},
                                                {QStringLiteral("LookAt"), 2}});
        return found.isEmptyNullOrNothing() ? QStringLiteral("nothing") : found.toDispatch()->get(QStringLiteral("Address")).toString();
    };
    EXPECT_EQ(find("SQRT(", "H1"), QStringLiteral("$H$2"));
    cells->call(QStringLiteral("Replace"), {}, replaceArguments("SQRT(", "INT("));
    for (const char *cell : {"H1", "H2", "H3"})
        EXPECT_EQ(range(cell)->get(QStringLiteral("Formula")).toString(), QStringLiteral("=INT(B1:B3*C1:C3)")) << cell;
    EXPECT_EQ(find("SQRT(", "H1"), QStringLiteral("nothing"));
    EXPECT_EQ(find("INT(", "H2"), QStringLiteral("$H$3"));
    book->call(QStringLiteral("Save"));
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral("import zipfile\nprint('xl/metadata.xml' in zipfile.ZipFile(path).namelist())\n")),
              QStringLiteral("True"));
}

// With ReplaceFormat, each cell of a changed array gets the fill: each shows a new result.
TEST_F(ArrayFormulas, ReplaceFormatFillsTheWholeArray)
{
    open();
    object(object(app, "ReplaceFormat"), "Interior")->put(QStringLiteral("Color"), 0x00FFFF); // yellow
    ole::NamedArguments arguments = replaceArguments("ABS(", "INT(");
    arguments.append({QStringLiteral("ReplaceFormat"), true});
    range("")->call(QStringLiteral("Replace"), {}, arguments);
    book->call(QStringLiteral("Save"));
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral("import openpyxl\nws = openpyxl.load_workbook(path)['Arrays']\n"
                                                            "print([ws[c].fill.fill_type for c in ('F1', 'F2', 'F3', 'H1')])\n")),
              QStringLiteral("['solid', 'solid', 'solid', None]"));
}

} // namespace
