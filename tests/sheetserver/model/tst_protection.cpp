// Protection of worksheets and workbooks, hidden rows and columns, the last cell, and the fill
// that Replace and a hyperlink highlight give cells, in this process.

#include "SheetTest.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "sheetserver/ooxml/SpreadsheetDocument.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

using namespace ole;
using namespace sheettest;

namespace {

// Each test runs on the workbook that SearchBook opens, and reads protection and hidden state
// through sheet flags and Range properties, using the error code 0x800A03EC and WrongPassword as
// the expected refusals. After a save, results are checked in two ways: protectionElements reads
// the protection elements back with the package reader, and python's openpyxl reads cell values,
// dimensions and fills. Book, path and sheet come from SearchBook, and reopening is done by
// assigning to book. The last test also converts the saved file with an office suite found on PATH
// and is skipped when none is installed.
const QString WrongPassword = QStringLiteral(
    "The password you supplied is not correct. Verify that the CAPS LOCK key is off and make sure to use the correct "
    "capitalization");

// The protection elements of a saved workbook, as text: the workbook's, then each sheet's.
QStringList protectionElements(const QString &path)
{
    // A failed open is reported but does not stop the test, so the element list that follows can
    // be empty or short.
    ooxml::SpreadsheetDocument doc;
    EXPECT_TRUE(bool(doc.open(path)));
    // Entry 0 is the workbook's element and entry i + 1 the element of sheet i; an absent element
    // gives an empty string.
    QStringList elements{QString::fromStdString(ooxml::elementText(doc.workbook().workbookProtection()))};
    for (int i = 0; i < doc.sheetCount(); ++i)
        elements << QString::fromStdString(ooxml::elementText(doc.worksheet(i)->sheetProtection()));
    return elements;
}

class Protection : public SearchBook
{
protected:
    // The member is read on the named sheet and converted to bool, so one helper serves every
    // Protect* flag.
    bool flag(const char *sheetName, const char *member) { return sheet(sheetName)->get(QString::fromLatin1(member)).toBool(); }
};

TEST_F(Protection, UnprotectAndProtectPutTheSameElementBack)
{
    const QStringList before = protectionElements(path);
    // Entry 3 is the third sheet's element, the one that holds a password in the fixture; every
    // later check on it depends on this.
    ASSERT_TRUE(before[3].contains(QStringLiteral("password=\"CF75\"")));
    EXPECT_TRUE(flag("Locked", "ProtectContents"));
    EXPECT_TRUE(flag("Locked", "ProtectDrawingObjects"));
    EXPECT_TRUE(flag("Locked", "ProtectScenarios"));
    EXPECT_FALSE(flag("Find", "ProtectContents"));

    const DispatchPtr locked = sheet("Locked");
    const DispatchPtr lockedCell = object(locked, "Range", {QStringLiteral("A1")});
    // A locked cell of a protected sheet refuses a new value with 0x800A03EC.
    EXPECT_EQ(raised([&] { lockedCell->put(QStringLiteral("Value"), QStringLiteral("x")); }).code, HRESULT(0x800A03EC));
    // The password is case sensitive, so "PW" fails where "pw" succeeds, and leaving the password
    // out fails as well.
    for (const Variant &wrong : {Variant(QStringLiteral("PW")), Variant()}) {
        const Raised r = raised([&] { locked->call(QStringLiteral("Unprotect"), {wrong}); });
        EXPECT_EQ(r.message, WrongPassword);
    }
    locked->call(QStringLiteral("Unprotect"), {QStringLiteral("pw")});
    EXPECT_FALSE(flag("Locked", "ProtectContents"));
    lockedCell->put(QStringLiteral("Value"), QStringLiteral("changed"));
    // A sheet without a password is lifted by any password; protecting it with one again
    // leaves it without, as it was.
    sheet("NoPassword")->call(QStringLiteral("Unprotect"), {QStringLiteral("anything")});
    EXPECT_FALSE(flag("NoPassword", "ProtectContents"));

    book->call(QStringLiteral("Save"));
    const QStringList lifted = protectionElements(path);
    // Lifting protection removes the element, so after the save both sheets read empty.
    EXPECT_EQ(lifted[3], QString());
    EXPECT_EQ(lifted[4], QString());

    locked->call(QStringLiteral("Protect"), {}, {{QStringLiteral("Password"), QStringLiteral("pw")}});
    sheet("NoPassword")->call(QStringLiteral("Protect"), {}, {{QStringLiteral("Password"), QStringLiteral("secret")}});
    book->call(QStringLiteral("Save"));
    // Protecting again with the original password must give the same elements as the fixture,
    // including the workbook's element at entry 0, and the password given to NoPassword must not
    // show up in its element.
    EXPECT_EQ(protectionElements(path), before);
}

TEST_F(Protection, NewProtectionTakesItsPasswordAndOptions)
{
    const DispatchPtr find = sheet("Find");
    // The password is passed by position and the options by name; an option left out keeps its
    // default, which is why ProtectScenarios reads true.
    find->call(QStringLiteral("Protect"), {QStringLiteral("abc")},
               {{QStringLiteral("DrawingObjects"), false}, {QStringLiteral("AllowFormattingRows"), true}});
    EXPECT_TRUE(flag("Find", "ProtectContents"));
    EXPECT_FALSE(flag("Find", "ProtectDrawingObjects"));
    EXPECT_TRUE(flag("Find", "ProtectScenarios"));
    // Rows may be hidden (allowed), columns not.
    object(find, "Rows", {1})->put(QStringLiteral("Hidden"), true);
    // AllowFormattingRows lets the row be hidden, but with no such option for columns the same
    // change raises.
    EXPECT_EQ(raised([&] { object(find, "Columns", {1})->put(QStringLiteral("Hidden"), true); }).code, HRESULT(0x800A03EC));
    EXPECT_EQ(raised([&] { find->call(QStringLiteral("Unprotect"), {QStringLiteral("ABC")}); }).message, WrongPassword);
    find->call(QStringLiteral("Unprotect"), {QStringLiteral("abc")});
    EXPECT_FALSE(flag("Find", "ProtectContents"));

    // The workbook: a new protection, then the same element back after Unprotect and Protect.
    EXPECT_FALSE(book->get(QStringLiteral("ProtectStructure")).toBool());
    // Structure protection is on by default and the Windows option switches on window protection
    // as well.
    book->call(QStringLiteral("Protect"), {QStringLiteral("wb")}, {{QStringLiteral("Windows"), true}});
    EXPECT_TRUE(book->get(QStringLiteral("ProtectStructure")).toBool());
    EXPECT_TRUE(book->get(QStringLiteral("ProtectWindows")).toBool());
    book->call(QStringLiteral("Save"));
    const QString element = protectionElements(path)[0];
    // A newly created workbook protection records its hash algorithm as SHA-512.
    EXPECT_TRUE(element.contains(QStringLiteral("workbookAlgorithmName=\"SHA-512\""))) << element.toStdString();
    EXPECT_EQ(raised([&] { book->call(QStringLiteral("Unprotect"), {QStringLiteral("no")}); }).message, WrongPassword);
    book->call(QStringLiteral("Unprotect"), {QStringLiteral("wb")});
    EXPECT_FALSE(book->get(QStringLiteral("ProtectStructure")).toBool());
    // This second Protect leaves the Windows option out, yet the saved element has to match the
    // one saved first.
    book->call(QStringLiteral("Protect"), {QStringLiteral("wb")});
    book->call(QStringLiteral("Save"));
    EXPECT_EQ(protectionElements(path)[0], element);
}

TEST_F(Protection, HiddenRowsColumnsAndTheLastCell)
{
    const DispatchPtr find = sheet("Find");
    const auto hidden = [&](const char *what, int k) { return object(find, what, {k})->get(QStringLiteral("Hidden")); };
    EXPECT_EQ(hidden("Rows", 5), Variant(true));
    EXPECT_EQ(hidden("Rows", 4), Variant(false));
    EXPECT_EQ(hidden("Columns", 4), Variant(true));
    // The SpecialCells call with 11 is the one the test treats as the last cell; for this sheet it
    // is H7.
    EXPECT_EQ(object(object(find, "Cells"), "SpecialCells", {11})->get(QStringLiteral("Address")).toString(), QStringLiteral("$H$7"));

    // The changes reverse the fixture's hidden row 5 and column D and hide row 9 and column B, so
    // the saved file must show only the new pair.
    object(find, "Rows", {5})->put(QStringLiteral("Hidden"), false);
    object(find, "Columns", {4})->put(QStringLiteral("Hidden"), false);
    object(find, "Rows", {9})->put(QStringLiteral("Hidden"), true);
    object(find, "Columns", {2})->put(QStringLiteral("Hidden"), true);
    EXPECT_FALSE(book->get(QStringLiteral("Saved")).toBool());
    book->call(QStringLiteral("Save"));
    // openpyxl looks at rows 1 to 11 and columns A to E; only row 9 and column B may be hidden.
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral(
                  "import openpyxl\nws = openpyxl.load_workbook(path)['Find']\n"
                  "print([r for r in range(1, 12) if ws.row_dimensions[r].hidden],"
                  " [c for c in 'ABCDE' if ws.column_dimensions[c].hidden])\n")),
              QStringLiteral("[9] ['B']"));
    // These reads come from the open workbook, not the file, and must agree with what was saved.
    EXPECT_EQ(hidden("Rows", 9), Variant(true));
    EXPECT_EQ(hidden("Columns", 4), Variant(false));
    // Several rows read Null when they do not agree.
    EXPECT_EQ(object(object(find, "Range", {QStringLiteral("A8:A9")}), "Rows")->get(QStringLiteral("Hidden")), Variant::null());
    // Cells that are not whole rows or columns have no Hidden.
    EXPECT_EQ(raised([&] { object(find, "Range", {QStringLiteral("A1")})->put(QStringLiteral("Hidden"), true); }).code,
              HRESULT(0x800A03EC));

    // An empty sheet's last cell is A1.
    const DispatchPtr added = workbooks(app)->call(QStringLiteral("Add")).toDispatch();
    // A new workbook's empty first sheet reports A1 as its last cell.
    EXPECT_EQ(object(object(object(added, "Worksheets", {1}), "Cells"), "SpecialCells", {11})->get(QStringLiteral("Address")).toString(),
              QStringLiteral("$A$1"));
}

TEST_F(Protection, RowsAndColumnsHiddenByHeightWidthAndDefault)
{
    // Both lambdas look the sheet up again on every call, so they keep working after book is
    // replaced by the reopened workbook below.
    const auto hidden = [&](const char *what, int k) { return object(sheet("Hidden"), what, {k})->get(QStringLiteral("Hidden")).toBool(); };
    const auto show = [&](const char *what, int k) { object(sheet("Hidden"), what, {k})->put(QStringLiteral("Hidden"), false); };
    EXPECT_FALSE(hidden("Rows", 1));
    EXPECT_TRUE(hidden("Rows", 2));
    EXPECT_TRUE(hidden("Rows", 4)); // not listed: hidden by default
    EXPECT_TRUE(hidden("Columns", 3));
    EXPECT_FALSE(hidden("Columns", 5));
    EXPECT_TRUE(hidden("Columns", 6)); // width 0
    // Showing a row that is hidden only by the sheet's default, or a column whose width is 0, has
    // to give it its own visible entry; the python check below reads those values.
    show("Rows", 4);
    show("Columns", 3);
    show("Columns", 6);
    book->call(QStringLiteral("Save"));
    book->call(QStringLiteral("Close"));
    // Reopening from the saved file checks that the shown row and columns stay visible, while row
    // 5, which is still covered by the default, and columns B and D stay hidden.
    book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    EXPECT_FALSE(hidden("Rows", 4));
    EXPECT_TRUE(hidden("Rows", 5));
    EXPECT_TRUE(hidden("Columns", 2));
    EXPECT_FALSE(hidden("Columns", 3));
    EXPECT_TRUE(hidden("Columns", 4));
    EXPECT_FALSE(hidden("Columns", 6));
    // Row 4 is saved with height 15.0 and column F with width 9.140625, so both count as visible
    // to other readers.
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral("import openpyxl\nws = openpyxl.load_workbook(path)['Hidden']\n"
                                                            "print(ws.row_dimensions[4].height, ws.column_dimensions['F'].width)")),
              QStringLiteral("15.0 9.140625"));
}

TEST_F(Protection, ReplaceFormatFillsChangedCellsKeepingTheirFormat)
{
    const DispatchPtr find = sheet("Find");
    const DispatchPtr cells = object(find, "Cells");
    const DispatchPtr interior = object(object(app, "ReplaceFormat"), "Interior");
    // LookAt 1 is a whole-cell match; each call replaces in every cell of the Find sheet, and
    // format chooses whether the ReplaceFormat fill is applied.
    const auto replace = [&](const char *what, const char *with, bool format) {
        cells->call(QStringLiteral("Replace"), {},
                    {{QStringLiteral("What"), QString::fromLatin1(what)}, {QStringLiteral("Replacement"), QString::fromLatin1(with)},
                     {QStringLiteral("LookAt"), 1}, {QStringLiteral("ReplaceFormat"), format}});
    };
    // 0x00FFFF read as BBGGRR has blue 00, green FF and red FF, which openpyxl shows in ARGB as
    // FFFFFF00.
    interior->put(QStringLiteral("Color"), 0x00FFFF); // yellow, as 0x00BBGGRR
    EXPECT_EQ(interior->get(QStringLiteral("ColorIndex")).toInt(), 6);
    // B3 keeps its bold font and "#,##0.00" format and only gains the fill.
    replace("1234.5", "4321.5", true);  // bold, "#,##0.00"
    replace("Apple", "Pear", true);
    interior->put(QStringLiteral("ColorIndex"), 3); // red
    replace("0.5", "0.25", true);       // "0%"
    // This matches B1, which the previous Replace changed to "Pear", because the match ignores
    // case.
    replace("pear", "plum", false);     // ReplaceFormat False: Pear keeps its yellow
    // No fill takes the yellow away again; Clear makes ReplaceFormat give nothing.
    interior->put(QStringLiteral("ColorIndex"), -4142);
    replace("a*b", "ab", true);
    object(app, "ReplaceFormat")->call(QStringLiteral("Clear"));
    EXPECT_EQ(interior->get(QStringLiteral("ColorIndex")).toInt(), -4142);
    replace("oops", "fine", true);
    // A hyperlink's highlight is the cell fill.
    object(find, "Range", {QStringLiteral("A7")})->put(QStringLiteral("HighlightColor"), 0xFF0000); // blue
    book->call(QStringLiteral("Save"));

    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral(
                  "import openpyxl\nws = openpyxl.load_workbook(path)['Find']\n"
                  "for ref in ['B3', 'B1', 'A3', 'C1', 'H1', 'A7']:\n"
                  "    c = ws[ref]\n"
                  "    print(ref, c.value, c.number_format, c.font.b, c.fill.fill_type, c.fill.fgColor.rgb if c.fill.fill_type else '-')\n")),
              QStringLiteral("B3 4321.5 #,##0.00 True solid FFFFFF00\n"
                             "B1 plum General False solid FFFFFF00\n"
                             "A3 0.25 0% False solid FFFF0000\n"
                             "C1 ab General False None -\n"
                             "H1 fine General False None -\n"
                             "A7 straße General False solid FF0000FF"));

    // Another spreadsheet program opens it with the same fills, formats and fonts: it writes
    // what it read back out, and that copy is read as above.
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
        GTEST_SKIP() << "no office suite to open the workbook with";
    const QString folder = testenv::makeTempDir();
    QProcess convert;
    // A separate profile in the temporary folder keeps the conversion away from any user profile.
    // The converter keeps the input's base name, which is why its output is read as
    // out/search.xlsx.
    convert.start(office, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(folder + QStringLiteral("/profile")).toString(),
                           QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                           QStringLiteral("xlsx"), QStringLiteral("--outdir"), folder + QStringLiteral("/out"), path});
    // A hung converter must not hang the test.
    if (!convert.waitForFinished(180000)) {
        convert.kill();
        // After kill, waiting again reaps the process before the test fails.
        convert.waitForFinished();
        FAIL() << "the office suite did not finish";
    }
    EXPECT_EQ(ziptest::runPythonReader(folder + QStringLiteral("/out/search.xlsx"), QStringLiteral(
                  "import openpyxl\nws = openpyxl.load_workbook(path)['Find']\n"
                  "for ref in ['B3', 'A3']:\n"
                  "    c = ws[ref]\n"
                  "    print(ref, c.value, c.number_format, c.font.b, c.fill.fill_type, c.fill.fgColor.rgb)\n")),
              QStringLiteral("B3 4321.5 #,##0.00 True solid FFFFFF00\n"
                             "A3 0.25 0% False solid FFFF0000"));
}

} // namespace
