// What a replace leaves of the texts it replaced: nothing. Shared-string entries that no cell
// uses any more are dropped when the workbook is saved, the other cells keep their texts, and
// the file does not grow with every run.

#include "SheetTest.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "sheetserver/model/Application.h"

#include <QFileInfo>

using namespace ole;
using namespace sheettest;

namespace {

const QString ProgId = QStringLiteral("SharedStringsTest.Application");

// A workbook open in an object model of this process; close() closes it and ends the model.
struct OpenBook
{
    DispatchPtr app, book;
    explicit OpenBook(const QString &path)
    {
        registerInprocServer(ProgId, [] { return DispatchPtr(std::make_shared<sheet::Application>()); });
        app = createObject(ProgId);
        book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    }
    void close()
    {
        book->call(QStringLiteral("Close"), {false});
        app->call(QStringLiteral("Quit"));
        registerInprocServer(ProgId, nullptr);
    }
};

// 3 sheets of 2,000 rows: a text with "Secret" in column A, a number in B, and in C a text
// without it that cells share.
const char *const WriteBook = R"(
import xlsxwriter
book = xlsxwriter.Workbook(path)
for s in range(3):
    sheet = book.add_worksheet('Sheet%d' % (s + 1))
    for r in range(2000):
        sheet.write_string(r, 0, 'Secret note %d of sheet %d' % (r, s))
        sheet.write_number(r, 1, r * 1.5)
        sheet.write_string(r, 2, 'kept %d' % (r % 7))
book.close()
)";

const char *const Inspect = R"(
import zipfile, openpyxl
with zipfile.ZipFile(path) as z:
    print('parts with it:', [n for n in z.namelist() if b'Secret' in z.read(n)])
wb = openpyxl.load_workbook(path)
print(wb['Sheet3']['A2000'].value, '|', wb['Sheet1']['B3'].value, '|', wb['Sheet2']['C10'].value)
)";

TEST(SharedStrings, AReplacedTextLeavesNoTraceInTheSavedWorkbook)
{
    const QString path = testenv::makeTempDir(QStringLiteral("sst")) + QStringLiteral("/secret.xlsx");
    ASSERT_EQ(ziptest::runPythonReader(path, QString::fromLatin1(WriteBook)), QString());
    const qint64 before = QFileInfo(path).size();

    OpenBook open(path);
    const DispatchPtr &book = open.book;
    for (int s = 1; s <= 3; ++s) {
        const DispatchPtr cells = object(object(book, "Worksheets", {s}), "Cells");
        cells->call(QStringLiteral("Replace"), {}, {{QStringLiteral("What"), QStringLiteral("Secret")},
                                                    {QStringLiteral("Replacement"), QStringLiteral("Public")},
                                                    {QStringLiteral("LookAt"), 2}});
    }
    book->call(QStringLiteral("Save"));
    // The open workbook reads its renumbered entries right after the save.
    EXPECT_EQ(cell(book, 2, 5, 1)->get(QStringLiteral("Value")).toString(), QStringLiteral("Public note 4 of sheet 1"));
    EXPECT_EQ(cell(book, 2, 5, 3)->get(QStringLiteral("Value")).toString(), QStringLiteral("kept 4"));
    open.close();

    EXPECT_EQ(ziptest::runPythonReader(path, QString::fromLatin1(Inspect)),
              QStringLiteral("parts with it: []\nPublic note 1999 of sheet 2 | 3 | kept 2"));
    EXPECT_LE(QFileInfo(path).size(), before * 105 / 100) << before;
}

// One sheet of 12,000 rows, over a megabyte of cells: in A a text of its own with "Secret", in B
// a number, in C a text with "Secret" that many cells share (so a replace writes those cells),
// and a hidden row whose only text is "hidden".
const char *const WriteBigBook = R"(
import xlsxwriter
book = xlsxwriter.Workbook(path)
sheet = book.add_worksheet('Big')
for r in range(12000):
    sheet.write_string(r, 0, 'Secret note %d' % r)
    sheet.write_number(r, 1, r * 1.5)
    sheet.write_string(r, 2, 'Secret group %d' % (r % 5))
sheet.write_string(11000, 3, 'hidden')
sheet.set_row(11000, None, None, {'hidden': True})
book.close()
)";

const char *const InspectBig = R"(
import zipfile, openpyxl
with zipfile.ZipFile(path) as z:
    print('big:', len(z.read('xl/worksheets/sheet1.xml')) > 1 << 20,
          'parts with it:', [n for n in z.namelist() if b'Secret' in z.read(n)])
ws = openpyxl.load_workbook(path)['Big']
print(ws['A12000'].value, '|', ws['B3'].value, '|', ws['C11999'].value, '|', ws.row_dimensions[11001].hidden)
)";

TEST(SharedStrings, ReplaceOverABigSheetChangesWhatItMustAndSavesTheRest)
{
    const QString path = testenv::makeTempDir(QStringLiteral("sst")) + QStringLiteral("/big.xlsx");
    ASSERT_EQ(ziptest::runPythonReader(path, QString::fromLatin1(WriteBigBook)), QString());

    OpenBook open(path);
    const DispatchPtr cells = object(object(open.book, "Worksheets", {1}), "Cells");
    const auto find = [&](const QString &what, int lookIn) {
        const Variant hit = cells->call(QStringLiteral("Find"), {},
                                        {{QStringLiteral("What"), what}, {QStringLiteral("LookIn"), lookIn}, {QStringLiteral("LookAt"), 2}});
        return hit.isEmptyNullOrNothing() ? QString() : hit.toDispatch()->get(QStringLiteral("Address")).toString();
    };
    EXPECT_EQ(find(QStringLiteral("hidden"), -4163), QString()); // values skip hidden rows
    EXPECT_EQ(find(QStringLiteral("hidden"), -4123), QStringLiteral("$D$11001"));
    EXPECT_EQ(find(QStringLiteral("note 11998"), -4163), QStringLiteral("$A$11999"));
    cells->call(QStringLiteral("Replace"), {}, {{QStringLiteral("What"), QStringLiteral("Secret")},
                                                {QStringLiteral("Replacement"), QStringLiteral("Public")},
                                                {QStringLiteral("LookAt"), 2}});
    EXPECT_EQ(find(QStringLiteral("Secret"), -4123), QString());
    open.book->call(QStringLiteral("Save"));
    EXPECT_EQ(cell(open.book, 1, 11999, 3)->get(QStringLiteral("Value")).toString(), QStringLiteral("Public group 3"));
    open.close();

    EXPECT_EQ(ziptest::runPythonReader(path, QString::fromLatin1(InspectBig)),
              QStringLiteral("big: True parts with it: []\nPublic note 11999 | 3 | Public group 3 | True"));
}

} // namespace
