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

    registerInprocServer(ProgId, [] { return DispatchPtr(std::make_shared<sheet::Application>()); });
    const DispatchPtr app = createObject(ProgId);
    const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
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
    book->call(QStringLiteral("Close"), {false});
    app->call(QStringLiteral("Quit"));
    registerInprocServer(ProgId, nullptr);

    EXPECT_EQ(ziptest::runPythonReader(path, QString::fromLatin1(Inspect)),
              QStringLiteral("parts with it: []\nPublic note 1999 of sheet 2 | 3 | kept 2"));
    EXPECT_LE(QFileInfo(path).size(), before * 105 / 100) << before;
}

} // namespace
