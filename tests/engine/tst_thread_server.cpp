// Protection and hidden rows and columns of the spreadsheet run on the real server, on
// workbooks written by openpyxl: what the run lifts it puts back exactly, and the saved file
// says so to an independent reader.

#include "tst_thread_support.h"

#include "officethread_support.h"

#include <QDir>

using namespace threadtest;

namespace {

// The first sheet has data in rows 1 to 5. It hides rows 4, 6 and 7, so two hidden rows lie past
// the data, and it hides column C. The second sheet is protected with password "pw" and two
// permissions turned off. A second script argument adds workbook structure protection with that
// argument as the password.
const char *const MakeBook = R"(
import sys
from openpyxl import Workbook
wb = Workbook()
ws = wb.active
ws.title = "Open"
for r in range(1, 6):
    ws.cell(r, 1, "a%d" % r)
    ws.cell(r, 2, "b")
for r in (4, 6, 7):
    ws.row_dimensions[r].hidden = True
ws.column_dimensions["C"].hidden = True
locked = wb.create_sheet("Locked")
locked["A1"] = "x"
locked.protection.sheet = True
locked.protection.password = "pw"
locked.protection.formatCells = False
locked.protection.insertRows = False
if len(sys.argv) > 2:
    from openpyxl.workbook.protection import WorkbookProtection
    wb.security = WorkbookProtection(workbookPassword=sys.argv[2], lockStructure=True)
wb.save(sys.argv[1])
)";

// The <sheetProtection> element of a worksheet part, as written in the file.
const char *const ProtectionElement = R"(
import re, sys, zipfile
xml = zipfile.ZipFile(sys.argv[1]).read("xl/worksheets/sheet%s.xml" % sys.argv[2]).decode()
m = re.search(r"<sheetProtection[^>]*/>", xml)
print(m.group(0) if m else "none", end="")
)";

// Hidden rows and columns of the first sheet, as openpyxl reads them.
const char *const HiddenLines = R"(
import sys
from openpyxl import load_workbook
ws = load_workbook(sys.argv[1]).worksheets[0]
rows = sorted(r for r, d in ws.row_dimensions.items() if d.hidden)
cols = sorted(c for c, d in ws.column_dimensions.items() if d.hidden)
print(" ".join(str(r) for r in rows) + " | " + " ".join(cols), end="")
)";

class EmailThreadServer : public ::testing::Test
{
protected:
    // Each test starts from a new workbook, a new server and that workbook open as the run's
    // document.
    void SetUp() override
    {
        path = testenv::makeTempDir() + QStringLiteral("/book.xlsx");
        python(QLatin1String(MakeBook), {path});
        // If the Python script failed, stop here rather than ask the server to open a path that
        // does not exist.
        ASSERT_TRUE(QFile::exists(path));
        run.connect();
        run.open(path);
    }

    // The server's Worksheets collection counts from 1, so sheet(2) is the protected sheet
    // "Locked".
    ole::Variant sheet(int i) { return run.ActiveDocument.toDispatch()->get(QStringLiteral("Worksheets"), {i}); }
    void save() { run.ActiveDocument.toDispatch()->call(QStringLiteral("Save")); }

    // registry is declared before run, so it is built first and destroyed after the run has
    // released its server.
    ClassRegistry registry;
    TestedRun run;
    QString path;
};

TEST_F(EmailThreadServer, ASheetUnprotectedWithItsPasswordGetsItsOwnProtectionBack)
{
    // The protection element is read from the file as written, before the server has touched it.
    // Its password attribute must be present.
    const QString before = python(QLatin1String(ProtectionElement), {path, QStringLiteral("2")});
    ASSERT_TRUE(before.contains(QLatin1String("password=")));

    run.settings->UnprotectPassword = QStringLiteral("pw");
    run.recordSheetProtection();
    // The states are one per sheet in order. The unprotected first sheet is "0" and the sheet
    // unprotected with the right password is "1".
    EXPECT_EQ(run.sheetStates, QStringList({QStringLiteral("0"), QStringLiteral("1")}));
    EXPECT_FALSE(run.sheetIsProtected(sheet(2)));

    run.reprotectSheets();
    EXPECT_TRUE(run.sheetIsProtected(sheet(2)));
    save();
    // After saving, the element must match the original text exactly, password hash and
    // permissions included, as an independent zip and XML read sees it.
    EXPECT_EQ(python(QLatin1String(ProtectionElement), {path, QStringLiteral("2")}), before);
}

TEST_F(EmailThreadServer, AWrongUnprotectPasswordLeavesTheSheetProtectedAndReportsIt)
{
    officethreadtest::FakeStatusWindow status;
    run.statusForm = &status;
    run.settings->UnprotectPassword = QStringLiteral("wrong");
    run.recordSheetProtection();
    // The status window is a local of the test body, so the run's pointer to it is cleared before
    // it goes out of scope.
    run.statusForm = nullptr;
    // A wrong password records state "2" for that sheet and leaves it protected.
    EXPECT_EQ(run.sheetStates, QStringList({QStringLiteral("0"), QStringLiteral("2")}));
    EXPECT_TRUE(run.sheetIsProtected(sheet(2)));
    const QStringList errors = status.callsStartingWith(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1);
    // The one error report names the file, " worksheet:", the sheet name and a hyphen before the
    // server's reason.
    EXPECT_TRUE(errors.at(0).contains(path + QStringLiteral(" worksheet:Locked-"))) << errors.at(0).toStdString();
}

TEST_F(EmailThreadServer, HiddenRowsAndColumnsAreShownThenHiddenAgain)
{
    const QString before = python(QLatin1String(HiddenLines), {path});
    ASSERT_EQ(before, QStringLiteral("4 6 7 | C"));

    run.unHideRowsColumns();
    const ole::DispatchPtr first = sheet(1).toDispatch();
    // Rows 6 and 7 lie below the last used row 5, yet they are shown as well.
    for (int row : {4, 6, 7})
        EXPECT_FALSE(first->get(QStringLiteral("Rows"), {row}).toDispatch()->get(QStringLiteral("Hidden")).toBool())
            << row;
    EXPECT_FALSE(first->get(QStringLiteral("Columns"), {3}).toDispatch()->get(QStringLiteral("Hidden")).toBool());

    run.reHideRowsColumns();
    save();
    // Once rows and columns are hidden again and the book saved, openpyxl must read the same
    // hidden rows and column as before.
    EXPECT_EQ(python(QLatin1String(HiddenLines), {path}), before);
}

TEST(EmailThreadServerBook, AWorkbookProtectedWithTheOpenPasswordIsUnprotectedWithIt)
{
    ClassRegistry registry;
    const QString path = testenv::makeTempDir() + QStringLiteral("/protected.xlsx");
    python(QLatin1String(MakeBook), {path, QStringLiteral("open")});
    // Each password gets its own run and server: first the workbook's own password, then an empty
    // one.
    for (const char *password : {"open", ""}) {
        TestedRun run;
        run.connect();
        run.open(path);
        const ole::DispatchPtr book = run.ActiveDocument.toDispatch();
        ASSERT_TRUE(book->get(QStringLiteral("ProtectStructure")).toBool());
        run.settings->Password = QLatin1String(password);
        bool raised = false;
        try {
            run.unprotectWorkbook();
        } catch (const Exception &) {
            raised = true;
        }
        // !*password is true only for the empty string. So the empty password must raise and leave
        // ProtectStructure on, while "open" must succeed and turn it off.
        EXPECT_EQ(raised, !*password) << password;
        EXPECT_EQ(book->get(QStringLiteral("ProtectStructure")).toBool(), !*password) << password;
        // Close is given false so the book is not saved, and the next pass opens the protected
        // file again.
        book->call(QStringLiteral("Close"), {false});
    }
}

} // namespace
