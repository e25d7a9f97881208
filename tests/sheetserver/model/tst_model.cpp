// The object model in this process, reached through the automation layer's in-process server:
// workbooks from independent writers, cell entry, saving, errors and application state.

#include "SheetTest.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "sheetserver/model/Application.h"
#include "sheetserver/ooxml/CompoundFile.h"

#include <QDir>
#include <QFile>

#include <cstdio>

using namespace ole;
using namespace sheettest;

namespace {

// Registered name under which SetUp installs the in-process application; every createObject call
// in this file, including the two in the add-in test, goes through it.
const QString ProgId = QStringLiteral("SheetModel.InProc");

// Each test gets a new application and its Workbooks collection. Registration in SetUp is paired
// with unregistration in TearDown, so no factory registered by one test is seen by the next.
class Model : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda builds a new sheet::Application each time it is called, so what one test does
        // to its application does not carry over to another.
        registerInprocServer(ProgId, [] { return DispatchPtr(std::make_shared<sheet::Application>()); });
        app = createObject(ProgId);
        // books is the collection that every Open, Add, Count and Item call in the tests goes
        // through.
        books = workbooks(app);
    }
    void TearDown() override
    {
        // Quit comes before the factory is cleared so that the application is shut down while its
        // class is still registered; registering nullptr then clears the name for the next SetUp.
        app->call(QStringLiteral("Quit"));
        registerInprocServer(ProgId, nullptr);
    }

    // The optional named arguments carry Password, ReadOnly and the like. The result is converted
    // to a DispatchPtr, so tests can compare workbooks directly with EXPECT_EQ, as in the tests of
    // opening a file twice and of the active workbook.
    DispatchPtr open(const QString &path, const NamedArguments &named = {})
    {
        return books->call(QStringLiteral("Open"), {path}, named).toDispatch();
    }

    DispatchPtr app, books;
};

// Reads a package written by openpyxl cell by cell, then one written by xlsxwriter, and checks the
// workbook's naming properties against the path it was opened from.
TEST_F(Model, ReadsWorkbooksOfIndependentWriters)
{
    const QString path = copyOf("openpyxl.xlsx", true);
    const DispatchPtr book = open(path);
    EXPECT_EQ(books->get(QStringLiteral("Count")).toInt(), 1);
    EXPECT_EQ(book->get(QStringLiteral("Name")).toString(), QStringLiteral("openpyxl.xlsx"));
    EXPECT_EQ(book->get(QStringLiteral("FullName")).toString(), path);
    EXPECT_EQ(book->get(QStringLiteral("Path")).toString(), QFileInfo(path).absolutePath());
    // A workbook that was only opened counts as saved; only later edits clear this flag.
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());

    // Each row is a cell given by 1-based sheet, row and column, with the Value, Formula and Text
    // expected for it. Numbers come back as doubles (42 becomes 42.0, with Formula "42"), a
    // boolean shows TRUE in both Formula and Text, a leading space is kept, the formula cell D1
    // reads with an empty Value and Text, and I9, a cell never written, is empty in all three. The
    // last row reads the second sheet.
    struct Case
    {
        int sheet, row, column;
        Variant value;
        const char *formula;
        const char *text;
    } cases[] = {
        {1, 1, 1, QStringLiteral("Alpha"), "Alpha", "Alpha"},
        {1, 2, 1, QStringLiteral(" lead space"), " lead space", " lead space"},
        {1, 1, 2, 42.0, "42", "42"},
        {1, 2, 2, 3.5, "3.5", "3.5"},
        {1, 1, 3, true, "TRUE", "TRUE"},
        {1, 1, 4, Variant(), "=B1*2", ""},
        {1, 9, 9, Variant(), "", ""},
        {2, 1, 1, QStringLiteral("locked"), "locked", "locked"},
    };
    for (const Case &c : cases) {
        const DispatchPtr range = cell(book, c.sheet, c.row, c.column);
        // SCOPED_TRACE labels each failure with the cell's own Address, so a mismatch names the
        // row that failed.
        SCOPED_TRACE(range->get(QStringLiteral("Address")).toString().toStdString());
        EXPECT_EQ(range->get(QStringLiteral("Value")), c.value);
        EXPECT_EQ(range->get(QStringLiteral("Formula")).toString(), QString::fromUtf8(c.formula));
        EXPECT_EQ(range->get(QStringLiteral("Text")).toString(), QString::fromUtf8(c.text));
        EXPECT_EQ(range->get(QStringLiteral("Row")).toInt(), c.row);
        EXPECT_EQ(range->get(QStringLiteral("Column")).toInt(), c.column);
    }

    // The second Open happens inside this expression. The expected Value is the cell's whole text
    // as one string.
    const DispatchPtr rich = cell(open(copyOf("xlsxwriter.xlsx", true)), 1, 1, 1);
    EXPECT_EQ(rich->get(QStringLiteral("Value")).toString(), QStringLiteral("plain bold tail"));
    // ActiveSheet is read after the second Open, so F2 comes from the xlsxwriter workbook and not
    // from the first one.
    const DispatchPtr divZero = object(object(app, "ActiveSheet"), "Range", {QStringLiteral("F2")});
    // An error cell's Value is an error variant carrying this code, while its Text gives the
    // error's display form.
    EXPECT_EQ(divZero->get(QStringLiteral("Value")), Variant::error(HRESULT(0x800A07D7)));
    EXPECT_EQ(divZero->get(QStringLiteral("Text")).toString(), QStringLiteral("#DIV/0!"));
}

// Checks how a put to Value is interpreted: as a number, a boolean, a formula or text, depending
// on what is typed.
TEST_F(Model, ValuesAreEnteredAsTyped)
{
    // Add gives a new empty workbook, so A1 starts blank.
    const DispatchPtr book = books->call(QStringLiteral("Add")).toDispatch();
    // entered is put into Value; value and formula are what Value and Formula then return. Numeric
    // text is trimmed and parsed (" -1.5e3 " gives -1500.0 and Formula "-1500"). A leading
    // apostrophe keeps the rest as text, even "=A1". "=1+2" becomes a formula with an empty Value.
    // "true" becomes a boolean. "1,000" and "1.2.3" stay text. A non-string variant keeps its
    // type, with the int 7 read back as 7.0, and an empty variant clears the cell.
    struct Case
    {
        Variant entered;
        Variant value;
        const char *formula;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain"), "plain"},
        {QStringLiteral("42"), 42.0, "42"},
        {QStringLiteral(" -1.5e3 "), -1500.0, "-1500"},
        {QStringLiteral("'42"), QStringLiteral("42"), "42"},
        {QStringLiteral("'=A1"), QStringLiteral("=A1"), "=A1"},
        {QStringLiteral("=1+2"), Variant(), "=1+2"},
        {QStringLiteral("true"), true, "TRUE"},
        {QStringLiteral("1,000"), QStringLiteral("1,000"), "1,000"},
        {QStringLiteral("1.2.3"), QStringLiteral("1.2.3"), "1.2.3"},
        {7, 7.0, "7"},
        {false, false, "FALSE"},
        {Variant(), Variant(), ""},
    };
    // One cell takes every entry in turn. Each put replaces the previous content, so a row's
    // expectation does not depend on the rows before it.
    const DispatchPtr a1 = cell(book, 1, 1, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.formula);
        a1->put(QStringLiteral("Value"), c.entered);
        EXPECT_EQ(a1->get(QStringLiteral("Value")), c.value);
        EXPECT_EQ(a1->get(QStringLiteral("Formula")).toString(), QString::fromUtf8(c.formula));
    }
    // Formula put enters the same way.
    a1->put(QStringLiteral("Formula"), QStringLiteral("=SUM(B1:B2)"));
    EXPECT_EQ(a1->get(QStringLiteral("Formula")).toString(), QStringLiteral("=SUM(B1:B2)"));

    // An unclosed parenthesis, an unterminated string and a trailing operator are each refused
    // with the same code. The second check shows that a refused put leaves the formula that was
    // entered just before in place.
    for (const char *bad : {"=SUM(1", "=\"open", "=1+"}) {
        const Raised r = raised([&] { a1->put(QStringLiteral("Value"), QString::fromUtf8(bad)); });
        EXPECT_EQ(r.code, HRESULT(0x800A03EC)) << bad;
        EXPECT_EQ(a1->get(QStringLiteral("Formula")).toString(), QStringLiteral("=SUM(B1:B2)")) << bad;
    }
}

// Covers address parsing and normalisation, cell counts, indexing relative to a range, and writing
// a 2-D array into a block.
TEST_F(Model, RangesAddressAndCountTheirCells)
{
    const DispatchPtr sheet = object(books->call(QStringLiteral("Add")).toDispatch(), "ActiveSheet");
    // Mixed absolute markers and a lower-case column are accepted. Address normalises them, to
    // absolute form by default and to relative form when given (false, false).
    const DispatchPtr block = sheet->get(QStringLiteral("Range"), {QStringLiteral("$B$2:c4")}).toDispatch();
    EXPECT_EQ(block->get(QStringLiteral("Address")).toString(), QStringLiteral("$B$2:$C$4"));
    EXPECT_EQ(block->get(QStringLiteral("Address"), {false, false}).toString(), QStringLiteral("B2:C4"));
    // B2:C4 is 2 columns by 3 rows, so Count is 6.
    EXPECT_EQ(block->get(QStringLiteral("Count")).toInt(), 6);
    // Cells of a range count from its top left.
    EXPECT_EQ(object(block, "Cells", {2, 2})->get(QStringLiteral("Address")).toString(), QStringLiteral("$C$3"));
    // A single Item index walks the block row by row: in B2:C4, 1 is B2, 2 is C2 and 3 is B3.
    EXPECT_EQ(object(block, "Item", {3})->get(QStringLiteral("Address")).toString(), QStringLiteral("$B$3"));
    // Two corners given in either order give the enclosing block: D5 and A1 make A1:D5.
    const DispatchPtr corner = sheet->get(QStringLiteral("Range"), {QStringLiteral("D5"), QStringLiteral("A1")}).toDispatch();
    EXPECT_EQ(corner->get(QStringLiteral("Address")).toString(), QStringLiteral("$A$1:$D$5"));
    // A sheet's Cells covers 1048576 rows by 16384 columns, which is 17179869184 cells. That is
    // beyond int, so the count is read with toInt64.
    EXPECT_EQ(object(sheet, "Cells")->get(QStringLiteral("Count")).toInt64(), std::int64_t(1048576) * 16384);

    // A one-row, two-column array is written into the three-row block. Indices are 1-based, the
    // integer 2 reads back as 2.0, and cell (3,2), outside the array's single row, reads empty.
    block->put(QStringLiteral("Value"), Variant::array2D(1, 2, {QStringLiteral("x"), 2}));
    const Variant values = block->get(QStringLiteral("Value"));
    EXPECT_EQ(values.at(1, 1), Variant(QStringLiteral("x")));
    EXPECT_EQ(values.at(1, 2), Variant(2.0));
    EXPECT_EQ(values.at(3, 2), Variant());
}

// For four fixtures from different writers, opening the file, reading a cell and then saving with
// SaveAs and again with Save must reproduce every zip entry of the untouched fixture.
TEST_F(Model, SavingWithoutChangesKeepsEveryEntry)
{
    for (const char *name : {"openpyxl.xlsx", "xlsxwriter.xlsx", "shared.xlsx", "macro.xlsm"}) {
        SCOPED_TRACE(name);
        const QString path = copyOf(name, true);
        // The SaveAs target is a second file beside the opened one, so the first comparison checks
        // the copy and the second checks the original path.
        const QString copy = QFileInfo(path).absolutePath() + QStringLiteral("/copy-") + QString::fromUtf8(name);
        const DispatchPtr book = open(path);
        // The read happens before saving, so these comparisons also cover a workbook whose cells
        // were accessed.
        cell(book, 1, 1, 1)->get(QStringLiteral("Value"));
        book->call(QStringLiteral("SaveAs"), {copy});
        // differingEntries lists the entries that differ between two packages. An empty list means
        // every entry matches.
        EXPECT_TRUE(ziptest::differingEntries(fixture(name, true), copy).empty());
        book->call(QStringLiteral("Save"));
        book->call(QStringLiteral("Close"), {true});
        EXPECT_TRUE(ziptest::differingEntries(fixture(name, true), path).empty());
    }
}

// Changes B2 in packages from two writers and checks that only the listed zip entries differ
// afterwards and that openpyxl reads the cells back as expected.
TEST_F(Model, ChangingACellRewritesOnlyWhatItMust)
{
    struct Case
    {
        const char *file, *sheet;
        std::set<std::string> changed;
        const char *cells;
    } cases[] = {
        // Inline strings only: the changed sheet, and a new strings part with its registration.
        {"openpyxl.xlsx", "Data",
         {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/_rels/workbook.xml.rels", "[Content_Types].xml"},
         "A1='Alpha'\nA2=' lead space'\nB1=42\nB2='changed'\nC1=True\nD1='=B1*2'"},
        // The sheet and the strings it now uses (the workbook already asks for recalculation).
        {"xlsxwriter.xlsx", "Rich", {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"},
         "A1='plain bold tail'\nB1=1\nB2='changed'\nB3=3\nC1=10\nF1='=\"a\"&\"b\"'\nG1='Alpha'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = copyOf(c.file, true);
        const DispatchPtr book = open(path);
        // cell(book, 1, 2, 2) is B2 on the first sheet, which is why each case's cell listing
        // contains B2='changed'.
        cell(book, 1, 2, 2)->put(QStringLiteral("Value"), QStringLiteral("changed"));
        EXPECT_FALSE(book->get(QStringLiteral("Saved")).toBool());
        book->call(QStringLiteral("Save"));
        EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
        // Save has already written the change, so Close is told not to save again.
        book->call(QStringLiteral("Close"), {false});

        // Only entry names are collected; the reason each entry differs, in why, is not compared.
        std::set<std::string> changed;
        for (const auto &[entry, why] : ziptest::differingEntries(fixture(c.file, true), path))
            changed.insert(entry);
        EXPECT_EQ(changed, c.changed);
        // The cell names are cut from the expected listing at the first '=' of each line:
        // "D1='=B1*2'" gives D1. This keeps the cells asked for in step with the text expected
        // back.
        QStringList cells;
        for (const QString &line : QString::fromUtf8(c.cells).split(QLatin1Char('\n')))
            cells.append(line.section(QLatin1Char('='), 0, 0));
        // openpyxlCells reads the saved file with openpyxl, a reader outside this code, so the
        // check does not rely on the model reading its own output.
        EXPECT_EQ(openpyxlCells(path, QString::fromUtf8(c.sheet), cells), QString::fromUtf8(c.cells));
    }
}

// A cell's new text goes into its shared string, which no other cell uses: the sheet stays as
// it was, and so do the comment, picture, chart and code-module parts; the sheet keeps its
// validation, conditional formats and links to them.
TEST_F(Model, CellChangeKeepsEverythingElseOfTheWorkbook)
{
    const QString path = copyOf("parts.xlsm");
    const DispatchPtr book = open(path);
    // cell(book, 1, 2, 1) is A2 on the first sheet. The script below reads it back as "changed".
    cell(book, 1, 2, 1)->put(QStringLiteral("Value"), QStringLiteral("changed"));
    book->call(QStringLiteral("Save"));
    book->call(QStringLiteral("Close"), {false});

    std::set<std::string> changed;
    for (const auto &[entry, why] : ziptest::differingEntries(fixture("parts.xlsm"), path))
        changed.insert(entry);
    EXPECT_EQ(changed, (std::set<std::string>{"xl/sharedStrings.xml"}));

    // The script prints, in order: A2's value, the text of A1's comment, the number of data
    // validations, the number of conditional formats, whether the defined name Numbers exists, and
    // whether the sheet XML still holds its drawing, legacy drawing, validation and
    // conditional-format elements. keep_vba loads the macro-enabled package with its code parts.
    const QString out = ziptest::runPythonReader(path, QStringLiteral(
        "import openpyxl, zipfile\n"
        "wb = openpyxl.load_workbook(path, keep_vba=True)\n"
        "ws = wb['Parts']\n"
        "sheet = zipfile.ZipFile(path).read('xl/worksheets/sheet1.xml').decode()\n"
        "print(ws['A2'].value, ws['A1'].comment.text, len(ws.data_validations.dataValidation),\n"
        "      len(ws.conditional_formatting), 'Numbers' in wb.defined_names,\n"
        "      all(t in sheet for t in ('<drawing ', '<legacyDrawing ', '<dataValidations', '<conditionalFormatting')))\n"));
    // The six printed fields in the same order: the new text, the comment, one validation, one
    // conditional format, the name present, and all four elements still there.
    EXPECT_EQ(out.trimmed(), QStringLiteral("changed a note 1 1 True True"));
}

// A workbook created with Add has a generated name and no path until SaveAs gives it a file that
// openpyxl can read.
TEST_F(Model, NewWorkbookSavesAsAPackageOthersRead)
{
    const DispatchPtr book = books->call(QStringLiteral("Add")).toDispatch();
    EXPECT_EQ(book->get(QStringLiteral("Name")).toString(), QStringLiteral("Book1"));
    EXPECT_EQ(book->get(QStringLiteral("FullName")).toString(), QStringLiteral("Book1"));
    // Path is empty for a workbook that has never been saved, while FullName equals Name.
    EXPECT_EQ(book->get(QStringLiteral("Path")).toString(), QString());
    const DispatchPtr sheet = object(app, "ActiveSheet");
    EXPECT_EQ(sheet->get(QStringLiteral("Name")).toString(), QStringLiteral("Sheet1"));
    object(sheet, "Cells", {1, 1})->put(QStringLiteral("Value"), QStringLiteral("Find what"));
    object(sheet, "Cells", {2, 3})->put(QStringLiteral("Value"), 4);
    object(sheet, "Cells", {2, 5})->put(QStringLiteral("Value"), true);
    const QString target = testenv::makeTempDir() + QStringLiteral("/lines.xlsx");
    book->call(QStringLiteral("SaveAs"), {target});
    // After SaveAs, FullName becomes the target and Name becomes the target's file name.
    EXPECT_EQ(book->get(QStringLiteral("FullName")).toString(), target);
    EXPECT_EQ(book->get(QStringLiteral("Name")).toString(), QStringLiteral("lines.xlsx"));
    EXPECT_EQ(openpyxlCells(target, QStringLiteral("Sheet1"), {QStringLiteral("A1"), QStringLiteral("C2"), QStringLiteral("E2")}),
              QStringLiteral("A1='Find what'\nC2=4\nE2=True"));
    // The next Add is named Book2 even though Book1 now goes by lines.xlsx, so generated numbers
    // are not reused.
    EXPECT_EQ(books->call(QStringLiteral("Add")).toDispatch()->get(QStringLiteral("Name")).toString(), QStringLiteral("Book2"));
}

// Reads protection flags and sheet lookup from books.xlsx, then checks that UpdateLinks marks the
// book changed and is written only when its value differs from the file's.
TEST_F(Model, WorkbookSettingsAndSheets)
{
    const QString path = copyOf("books.xlsx");
    const DispatchPtr book = open(path);
    EXPECT_TRUE(book->get(QStringLiteral("ProtectStructure")).toBool());
    EXPECT_FALSE(book->get(QStringLiteral("ProtectWindows")).toBool());
    const DispatchPtr sheets = object(book, "Worksheets");
    // Worksheets has two items, yet the sheet found as "second sheet" has Index 3, so Index is not
    // a position within Worksheets. Item also matches the name regardless of case: "second sheet"
    // finds "Second Sheet".
    EXPECT_EQ(sheets->get(QStringLiteral("Count")).toInt(), 2);
    const DispatchPtr second = object(sheets, "Item", {QStringLiteral("second sheet")});
    EXPECT_EQ(second->get(QStringLiteral("Index")).toInt(), 3);
    // The active sheet after Open is the one the file marks, not the first worksheet.
    EXPECT_EQ(object(app, "ActiveSheet")->get(QStringLiteral("Name")).toString(), QStringLiteral("Second Sheet"));
    object(sheets, "Item", {1})->call(QStringLiteral("Activate"));
    EXPECT_EQ(object(app, "ActiveSheet")->get(QStringLiteral("Name")).toString(), QStringLiteral("First"));
    // Item(3) is out of range for two worksheets, even though one of them reports Index 3.
    EXPECT_EQ(raised([&] { sheets->get(QStringLiteral("Item"), {3}); }).message, QStringLiteral("Invalid index"));

    // UpdateLinks goes back to the value the file had: the package stays as it was.
    EXPECT_EQ(book->get(QStringLiteral("UpdateLinks")).toInt(), 1);
    book->put(QStringLiteral("UpdateLinks"), 2);
    // Any put of a different value clears Saved; putting back 1 and saving must still leave the
    // package identical.
    EXPECT_FALSE(book->get(QStringLiteral("Saved")).toBool());
    book->put(QStringLiteral("UpdateLinks"), 1);
    book->call(QStringLiteral("Save"));
    EXPECT_TRUE(ziptest::differingEntries(fixture("books.xlsx"), path).empty());
    book->put(QStringLiteral("UpdateLinks"), 2);
    // Close with SaveChanges named true writes the value 2, which the reopened book reports.
    book->call(QStringLiteral("Close"), {}, {{QStringLiteral("SaveChanges"), true}});
    EXPECT_EQ(object(open(path), "Worksheets")->get(QStringLiteral("Count")).toInt(), 2);
    // The first book is closed by now, so Item(1) is the reopened one.
    EXPECT_EQ(object(books, "Item", {1})->get(QStringLiteral("UpdateLinks")).toInt(), 2);
}

// Each failed Open raises the same code with the application's message text, and none of them
// leaves a workbook in the collection.
TEST_F(Model, OpenFailuresUseTheApplicationsWording)
{
    const QString folder = testenv::makeTempDir();
    const QString csv = testenv::writeFile(folder + QStringLiteral("/lines.csv"), "a,b\n1,2\n");
    // A 16-byte file with an .xlsx name whose content is not a readable package. It gives "Unable
    // to read file" rather than the unsupported-format message.
    const QString broken = testenv::writeFile(folder + QStringLiteral("/broken.xlsx"), QByteArray("PK\x03\x04 not really", 16));
    const QString missing = folder + QStringLiteral("/missing.xlsx");
    // "legacy.xls" and "lines.csv" are refused by format, while the encrypted fixture is refused
    // for a wrong or absent password.
    const QString encrypted = fixture("encrypted.xlsx", true);
    struct Case
    {
        QString file;
        Variant password;
        QString message;
    } cases[] = {
        {missing, Variant::missing(),
         QStringLiteral("Sorry, we couldn't find %1. Is it possible it was moved, renamed or deleted?").arg(missing)},
        {folder, Variant::missing(), QStringLiteral("Cannot access the file '%1'").arg(folder)},
        {fixture("legacy.xls", true), Variant::missing(), QStringLiteral("This file format is not supported: legacy.xls")},
        {csv, Variant::missing(), QStringLiteral("This file format is not supported: lines.csv")},
        {broken, Variant::missing(), QStringLiteral("Unable to read file")},
        {encrypted, QStringLiteral("quamt"), QStringLiteral("The password you supplied is not correct")},
        {encrypted, Variant::missing(),
         QStringLiteral("'encrypted.xlsx' is protected with a password and cannot be opened without it")},
    };
    for (const Case &c : cases) {
        // Password is passed in every case. Variant::missing() passes it as an omitted argument,
        // which is what separates the last case's message from the wrong-password one.
        const Raised r = raised([&] { books->call(QStringLiteral("Open"), {c.file}, {{QStringLiteral("Password"), c.password}}); });
        EXPECT_EQ(r.message, c.message);
        // Every failure carries the same code; only the message tells them apart.
        EXPECT_EQ(r.code, HRESULT(0x800A03EC)) << qPrintable(c.message);
    }
    EXPECT_EQ(books->get(QStringLiteral("Count")).toInt(), 0);
}

// Checks that an unknown encryption version is refused, and that an encrypted workbook opens with
// its password, saves to a file that is still encrypted, and reopens with the new value.
TEST_F(Model, AnEncryptedWorkbookOpensWithItsPasswordAndSavesEncrypted)
{
    const QString path = copyOf("encrypted.xlsx", true);
    const QByteArray original = testenv::readFile(path);
    // The fixture's container with its EncryptionInfo of a version nobody writes.
    ooxml::CompoundFile container;
    ASSERT_TRUE(container.read(original));
    QByteArray info = container.stream(QStringLiteral("EncryptionInfo"));
    // Setting the first byte of EncryptionInfo to 9 makes the reported version 9.4, and Open
    // refuses the container whatever password is supplied.
    info[0] = 9;
    container.setStream(QStringLiteral("EncryptionInfo"), info);
    const QString odd = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/odd.xlsx"), container.write());
    const Raised r = raised([&] { open(odd, {{QStringLiteral("Password"), QStringLiteral("not the test password")}}); });
    EXPECT_EQ(r.message, QStringLiteral("'odd.xlsx' cannot be decrypted: the package is encrypted in a form not read here (version 9.4)"));
    EXPECT_EQ(r.code, HRESULT(0x800A03EC));

    // The unmodified fixture opens with its password and shows its plain value in A1.
    const DispatchPtr book = open(path, {{QStringLiteral("Password"), QStringLiteral("not the test password")}});
    const DispatchPtr a1 = cell(book, 1, 1, 1);
    EXPECT_EQ(a1->get(QStringLiteral("Value")).toString(), QStringLiteral("Alpha"));
    a1->put(QStringLiteral("Value"), QStringLiteral("Omega"));
    book->call(QStringLiteral("Save"));
    book->call(QStringLiteral("Close"));
    const QByteArray saved = testenv::readFile(path);
    // The saved file must differ from the original, start with the same fixed eight-byte signature
    // checked here, and not contain the new text in plain form.
    EXPECT_NE(saved, original);
    EXPECT_TRUE(saved.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")));
    EXPECT_FALSE(saved.contains("Omega"));
    // Reopening with the same password reads back the value that was saved, which shows the
    // encrypted save round-trips.
    EXPECT_EQ(cell(open(path, {{QStringLiteral("Password"), QStringLiteral("not the test password")}}), 1, 1, 1)
                  ->get(QStringLiteral("Value")).toString(),
              QStringLiteral("Omega"));
}

TEST_F(Model, OpeningAnOpenFileAgain)
{
    const QString path = copyOf("openpyxl.xlsx", true);
    const DispatchPtr first = open(path);
    // Opening a path that is already open returns the same workbook object and adds nothing to the
    // collection.
    EXPECT_EQ(open(path), first);
    EXPECT_EQ(books->get(QStringLiteral("Count")).toInt(), 1);
    // copyOf makes another copy with the same file name. A workbook with that Name is already
    // open, so Open refuses it.
    const QString sameName = copyOf("openpyxl.xlsx", true);
    EXPECT_EQ(raised([&] { open(sameName); }).message,
              QStringLiteral("A document with the name 'openpyxl.xlsx' is already open. You cannot open two documents "
                             "with the same name, even if the documents are in different folders"));
}

// Checks ReadOnly refusal, how ActiveWorkbook follows opens and closes, disconnected ranges, and
// the empty state after the last Close.
TEST_F(Model, ReadOnlyClosedAndActiveWorkbooks)
{
    const DispatchPtr readOnly = open(copyOf("openpyxl.xlsx", true), {{QStringLiteral("ReadOnly"), true}});
    EXPECT_TRUE(readOnly->get(QStringLiteral("ReadOnly")).toBool());
    EXPECT_EQ(raised([&] { readOnly->call(QStringLiteral("Save")); }).message,
              QStringLiteral("Cannot save as that name. Document was opened as read-only"));
    const DispatchPtr other = open(copyOf("shared.xlsx", true));
    // The workbook opened last is the active one.
    EXPECT_EQ(app->get(QStringLiteral("ActiveWorkbook")).toDispatch(), other);
    // This range is taken before its workbook closes, so it can later be used on a closed
    // workbook.
    const DispatchPtr range = cell(other, 1, 1, 1);
    other->call(QStringLiteral("Close"), {false});
    // Closing the active workbook makes the remaining one active.
    EXPECT_EQ(app->get(QStringLiteral("ActiveWorkbook")).toDispatch(), readOnly);
    EXPECT_EQ(books->get(QStringLiteral("Count")).toInt(), 1);
    // A range of a closed workbook raises this message instead of returning stale data.
    EXPECT_EQ(raised([&] { range->get(QStringLiteral("Value")); }).message,
              QStringLiteral("The object invoked has disconnected from its clients"));
    // Item by name ignores case: "OPENPYXL.xlsx" finds the read-only book.
    EXPECT_EQ(object(books, "Item", {QStringLiteral("OPENPYXL.xlsx")}), readOnly);
    readOnly->call(QStringLiteral("Close"));
    // With no workbook open, both ActiveWorkbook and ActiveSheet are Nothing.
    EXPECT_TRUE(app->get(QStringLiteral("ActiveWorkbook")).isNothing());
    EXPECT_TRUE(app->get(QStringLiteral("ActiveSheet")).isNothing());
}

TEST_F(Model, SaveAsChangesTheFormatWithTheExtension)
{
    const DispatchPtr book = open(copyOf("macro.xlsm", true));
    const QString target = testenv::makeTempDir() + QStringLiteral("/plain.xlsx");
    // FileName is passed as a named argument with an empty positional list. The .xlsx extension
    // selects the plain format even though the source was .xlsm.
    book->call(QStringLiteral("SaveAs"), {}, {{QStringLiteral("FileName"), target}});
    // openpyxl reads the cell from the .xlsx target, so the converted package is readable by
    // another program.
    EXPECT_EQ(openpyxlCells(target, QStringLiteral("Sheet"), {QStringLiteral("A1")}), QStringLiteral("A1='no macros here'"));
    std::string types;
    EXPECT_TRUE(ziptest::storedEntries(target).count("[Content_Types].xml"));
    // An .xls extension is refused, and the message names only the file, not its folder.
    EXPECT_EQ(raised([&] { book->call(QStringLiteral("SaveAs"), {target + QStringLiteral(".xls")}); }).message,
              QStringLiteral("This file format is not supported: plain.xlsx.xls"));
}

// Save replaces the file that Open read and nothing else: whatever took the workbook's place
// since (a link to another file, another file, the file rewritten by another program) stays
// byte for byte as it is, and Save fails naming the workbook.
TEST_F(Model, SaveReplacesOnlyTheFileThatWasOpened)
{
    // What happens to the workbook's path between Open and Save.
    enum Swap { Nothing, LinkToOther, OtherFileMovedIn, WrittenInPlace };
    struct Case
    {
        const char *name;
        bool openedThroughLink;
        Swap swap;
        bool changed; // a cell was changed, so the save has something to write
        // Whether Save is expected to succeed. Every case that swaps the file expects it to fail.
        bool saves;
    } cases[] = {
        {"nothing happened", false, Nothing, true, true},
        {"opened through a link", true, Nothing, true, true},
        {"a link to another file put in its place", false, LinkToOther, true, false},
        {"the same with nothing to write", false, LinkToOther, false, false},
        {"the link it was opened through now names another file", true, LinkToOther, true, false},
        {"another file moved in its place", false, OtherFileMovedIn, true, false},
        {"rewritten by another program", false, WrittenInPlace, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = testenv::makeTempDir();
        // A file in its own temporary folder. Its unchanged content afterwards shows that no Save
        // wrote through a link to it.
        const QString other = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/passwd"), "root:x:0:0\n");
        const QString real = copyOf("openpyxl.xlsx", true);
        const QString path = dir + QStringLiteral("/book.xlsx");
        // path is either a link to the copy or the copy itself moved in, so dir holds exactly one
        // entry before Save.
        if (c.openedThroughLink)
            ASSERT_TRUE(QFile::link(real, path));
        else
            ASSERT_TRUE(QFile::rename(real, path));
        const DispatchPtr book = open(path);
        if (c.changed)
            cell(book, 1, 1, 1)->put(QStringLiteral("Value"), QStringLiteral("changed"));
        else
            book->put(QStringLiteral("Saved"), false);
        switch (c.swap) {
        case Nothing:
            break;
        case LinkToOther:
            // The old link or file is removed and replaced by a link to other.
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QFile::link(other, path));
            break;
        case OtherFileMovedIn:
            // std::rename replaces the existing path, where QFile::rename would not overwrite it.
            // The file is created inside dir and moved over path, so dir again holds one entry.
            ASSERT_EQ(std::rename(QFile::encodeName(testenv::writeFile(dir + QStringLiteral("/new.xlsx"), "another")).constData(),
                                  QFile::encodeName(path).constData()),
                      0);
            break;
        case WrittenInPlace: {
            QFile file(path);
            // Appending changes the same file in place, without a new directory entry.
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write("appended");
            break;
        }
        }
        // The bytes at path just before Save, used to show that a failed Save changes nothing.
        const QByteArray before = testenv::readFile(path);
        // On success, raised reports the message "no error", which the success branch checks.
        const Raised r = raised([&] { book->call(QStringLiteral("Save")); });
        book->call(QStringLiteral("Close"), {false});
        EXPECT_EQ(testenv::readFile(other), QByteArray("root:x:0:0\n"));
        // path is a link exactly when it was opened as one or was replaced by one, so Save never
        // turns a link into a regular file.
        EXPECT_EQ(QFileInfo(path).isSymLink(), c.openedThroughLink || c.swap == LinkToOther);
        if (c.saves) {
            EXPECT_EQ(r.message, QStringLiteral("no error"));
            EXPECT_EQ(openpyxlCells(path, QStringLiteral("Data"), {QStringLiteral("A1")}), QStringLiteral("A1='changed'"));
        } else {
            EXPECT_TRUE(r.message.startsWith(QStringLiteral("The workbook could not be saved: ") + path)) << qPrintable(r.message);
            EXPECT_TRUE(r.message.contains(QStringLiteral("replaced or changed since it was opened"))) << qPrintable(r.message);
            EXPECT_EQ(testenv::readFile(path), before);
            // Still one entry in dir: a failed Save leaves no extra file behind.
            EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
        }
    }
}

// Each application-level setting starts at its expected value and keeps whatever value is put into
// it.
TEST_F(Model, ApplicationStateKeepsWhatItIsGiven)
{
    // member is read by name through get and put. initial is its value on a new application, and
    // changed is the value put and then read back.
    struct Case
    {
        const char *member;
        Variant initial, changed;
    } cases[] = {
        {"DisplayAlerts", true, false},     {"ScreenUpdating", true, false},   {"EnableEvents", true, false},
        {"EnableAutoRecover", true, false}, {"AutomationSecurity", 1, 3},      {"ApplicationSecurity", 1, 3},
        {"AskToUpdateLinks", true, false},  {"Calculation", -4105, -4135},     {"CalculateBeforeSave", true, false},
        {"Visible", false, true},
    };
    for (const Case &c : cases) {
        const QString member = QString::fromLatin1(c.member);
        EXPECT_EQ(app->get(member), c.initial) << c.member;
        app->put(member, c.changed);
        EXPECT_EQ(app->get(member), c.changed) << c.member;
    }
    const DispatchPtr checking = object(app, "ErrorCheckingOptions");
    EXPECT_TRUE(checking->get(QStringLiteral("BackgroundChecking")).toBool());
    checking->put(QStringLiteral("BackgroundChecking"), false);
    // A second ErrorCheckingOptions object sees the change, so the setting belongs to the
    // application and not to the object first returned.
    EXPECT_FALSE(object(app, "ErrorCheckingOptions")->get(QStringLiteral("BackgroundChecking")).toBool());
    EXPECT_EQ(app->get(QStringLiteral("Version")).toString(), QStringLiteral("16.0"));
    // An out-of-range value for Calculation is refused with this code.
    EXPECT_EQ(raised([&] { app->put(QStringLiteral("Calculation"), 5); }).code, HRESULT(0x800A03EC));
}

TEST_F(Model, AddInsAreKeptPerUser)
{
    // addInsFileName gives the per-user file that the add-in list is read from. Its folder is
    // created first so writeFile can succeed.
    const QString file = sheet::addInsFileName();
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Two sections are written. The second has no Name key, yet the check below expects
    // "other.xlam", the file name taken from FullName.
    testenv::writeFile(file, "[AddIn1]\nName=tools.xlam\nFullName=/opt/addins/tools.xlam\nInstalled=1\n\n"
                             "[AddIn2]\nFullName=/opt/addins/other.xlam\nInstalled=0\n");
    // A separate instance from app, so the list comes from the file and not from state held by
    // app.
    const DispatchPtr addIns = object(createObject(ProgId), "AddIns");
    EXPECT_EQ(addIns->get(QStringLiteral("Count")).toInt(), 2);
    const DispatchPtr tools = object(addIns, "Item", {1});
    EXPECT_EQ(tools->get(QStringLiteral("Name")).toString(), QStringLiteral("tools.xlam"));
    EXPECT_EQ(tools->get(QStringLiteral("FullName")).toString(), QStringLiteral("/opt/addins/tools.xlam"));
    EXPECT_EQ(object(addIns, "Item", {2})->get(QStringLiteral("Name")).toString(), QStringLiteral("other.xlam"));
    EXPECT_TRUE(tools->get(QStringLiteral("Installed")).toBool());
    // Changing Installed on one instance must be visible to a new instance, so it is written to
    // the per-user file.
    tools->put(QStringLiteral("Installed"), false);
    // Another instance sees the change.
    const DispatchPtr again = object(object(createObject(ProgId), "AddIns"), "Item", {QStringLiteral("TOOLS.XLAM")});
    EXPECT_FALSE(again->get(QStringLiteral("Installed")).toBool());
    // Installed is put back and the file removed, so later tests see no add-ins from this one.
    again->put(QStringLiteral("Installed"), true);
    QFile::remove(file);
}

} // namespace
