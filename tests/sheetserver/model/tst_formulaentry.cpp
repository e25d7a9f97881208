// Formulas the object model stores from text it was given: a Replace, a Value or Formula put, a
// defined name's new value. One the application would refuse is never stored: the member
// raises an error that names the cell (or the name) and the formula, and nothing changes.
// The workbook is written by openpyxl when the test runs: a table with a totals row, and
// formulas that name the totals row's keyword (Tabelle1[[#Totals],[Total]]).

#include "SheetTest.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "sheetserver/model/Application.h"
#include "sheetserver/ooxml/FormulaGrammar.h"

#include <QProcess>

namespace {

using namespace sheettest;
using ole::DispatchPtr;

const QString ProgId = QStringLiteral("FormulaEntry.InProc");
const char *const Share = "=Tabelle1[[#This Row],[Total]]/Tabelle1[[#Totals],[Total]]";

const QString TotalsScript = QStringLiteral(ZANDREL_TEST_DATA "/make_totals_book.py");

QString python(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{TotalsScript} + arguments);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString totalsBook()
{
    const QString path = testenv::makeTempDir(QStringLiteral("totals")) + QStringLiteral("/totals.xlsx");
    python({path});
    return path;
}

ole::NamedArguments replaceArguments(const char *what, const char *replacement)
{
    return {{QStringLiteral("What"), QString::fromUtf8(what)},
            {QStringLiteral("Replacement"), QString::fromUtf8(replacement)},
            {QStringLiteral("LookAt"), 2}};
}

class TotalsBook : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ole::registerInprocServer(ProgId, [] { return ole::DispatchPtr(std::make_shared<sheet::Application>()); });
        app = ole::createObject(ProgId);
        path = totalsBook();
        book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    }
    void TearDown() override
    {
        app->call(QStringLiteral("Quit"));
        ole::registerInprocServer(ProgId, nullptr);
    }

    DispatchPtr sheet(const char *name) { return object(book, "Worksheets", {QString::fromLatin1(name)}); }
    DispatchPtr range(const char *sheetName, const char *address)
    {
        return object(sheet(sheetName), "Range", {QString::fromLatin1(address)});
    }
    QString formula(const char *sheetName, const char *address)
    {
        return range(sheetName, address)->get(QStringLiteral("Formula")).toString();
    }

    DispatchPtr app, book;
    QString path;
};

// "Total" -> "Summe" would turn the totals row's keyword into "#Summes": the Replace raises
// naming the first such cell, and leaves every cell as it was, the header it would have
// renamed included.
TEST_F(TotalsBook, AReplaceThatWouldBreakAFormulaRaisesAndChangesNothing)
{
    const Raised r = raised([&] {
        object(sheet("Tabelle1"), "Cells")->call(QStringLiteral("Replace"), {}, replaceArguments("Total", "Summe"));
    });
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("There's a problem with this formula in Tabelle1!E2: "
                                                    "=Tabelle1[[#This Row],[Summe]]/Tabelle1[[#Summes],[Summe]] ("))) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(QStringLiteral("\"#Summes\" is no item of a table reference"))) << r.message.toStdString();
    EXPECT_EQ(r.code, HRESULT(0x800A03EC));
    EXPECT_EQ(range("Tabelle1", "D1")->get(QStringLiteral("Value")).toString(), QStringLiteral("Total"));
    EXPECT_EQ(range("Tabelle1", "A5")->get(QStringLiteral("Value")).toString(), QStringLiteral("Total"));
    for (const char *cell : {"E2", "E3", "E4"})
        EXPECT_EQ(formula("Tabelle1", cell), QString::fromLatin1(Share)) << cell;
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
}

// "Quantity" -> "Menge" keeps every formula whole: the header, the table's column, its own
// formulas and every structured reference follow, and each stored formula still reads.
TEST_F(TotalsBook, AReplaceThatKeepsFormulasWholeRenamesTheColumnEverywhere)
{
    object(sheet("Tabelle1"), "Cells")->call(QStringLiteral("Replace"), {}, replaceArguments("Quantity", "Menge"));
    object(sheet("Report"), "Cells")->call(QStringLiteral("Replace"), {}, replaceArguments("Quantity", "Menge"));
    book->call(QStringLiteral("Save"));
    const QString dump = python({QStringLiteral("read"), path});
    EXPECT_FALSE(dump.contains(QStringLiteral("Quantity"))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("column Menge"))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("Tabelle1[[#This Row],[Menge]]*Tabelle1[[#This Row],[Price]]"))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("SUM(Tabelle1[Menge])"))) << dump.toStdString();
    for (const QString &line : dump.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("column ")))
            continue;
        EXPECT_TRUE(ooxml::checkFormulaSyntax(line.toStdString()).isValid()) << line.toStdString();
    }
    EXPECT_EQ(openpyxlCells(path, QStringLiteral("Tabelle1"), {QStringLiteral("B1")}), QStringLiteral("B1='Menge'"));
}

// A typed formula, a hyperlink's text entered into its cell and a defined name's value pass the
// same check; what stays text (after an apostrophe, in a cell formatted as text) is no formula.
TEST_F(TotalsBook, EnteredFormulasAndNamesAreCheckedAlike)
{
    const DispatchPtr names = object(book, "Names");
    const struct
    {
        const char *what;
        std::function<void()> enter;
        const char *error; // the start of the error; nullptr: entered
    } rows[] = {
        {"a whole formula", [&] { range("Report", "B1")->put(QStringLiteral("Value"), QStringLiteral("=SUM(A1:A2)*2")); }, nullptr},
        {"a function's name apart from its parenthesis", [&] { range("Report", "B2")->put(QStringLiteral("Value"), QStringLiteral("=SUM (A1:A2)")); },
         "There's a problem with this formula in Report!B2: =SUM (A1:A2) ("},
        {"an operator doubled", [&] { range("Report", "B3")->put(QStringLiteral("Formula"), QStringLiteral("=A1**2")); },
         "There's a problem with this formula in Report!B3: =A1**2 ("},
        {"after an apostrophe", [&] { range("Report", "B4")->put(QStringLiteral("Value"), QStringLiteral("'=SU M(")); }, nullptr},
        {"a keyword changed in a name", [&] {
             object(names, "Item", {QStringLiteral("GrandTotal")})->put(QStringLiteral("RefersTo"), QStringLiteral("=Tabelle1[[#Summes],[Total]]"));
         }, "There's a problem with this formula in GrandTotal: =Tabelle1[[#Summes],[Total]] ("},
        {"a column the table does not have", [&] {
             range("Report", "B5")->put(QStringLiteral("Formula"), QStringLiteral("=SUM(Tabelle1[Nothing])"));
         }, "There's a problem with this formula in Report!B5: =SUM(Tabelle1[Nothing]) (the table \"Tabelle1\" has no column \"Nothing\")"},
        {"a column in a name", [&] {
             object(names, "Item", {QStringLiteral("GrandTotal")})->put(QStringLiteral("RefersTo"), QStringLiteral("=Tabelle1[[#Totals],[Nothing]]"));
         }, "There's a problem with this formula in GrandTotal: =Tabelle1[[#Totals],[Nothing]] ("},
        {"a whole name", [&] {
             object(names, "Item", {QStringLiteral("GrandTotal")})->put(QStringLiteral("RefersTo"), QStringLiteral("=Tabelle1[[#Totals],[Price]]"));
         }, nullptr},
    };
    for (const auto &row : rows) {
        const Raised r = raised(row.enter);
        if (row.error)
            EXPECT_TRUE(r.message.startsWith(QString::fromUtf8(row.error))) << row.what << ": " << r.message.toStdString();
        else
            EXPECT_EQ(r.message, QStringLiteral("no error")) << row.what;
    }
    EXPECT_EQ(formula("Report", "B1"), QStringLiteral("=SUM(A1:A2)*2"));
    EXPECT_EQ(formula("Report", "B2"), QString());
    EXPECT_EQ(formula("Report", "B3"), QString());
    EXPECT_EQ(range("Report", "B4")->get(QStringLiteral("Value")).toString(), QStringLiteral("=SU M("));
    EXPECT_EQ(object(names, "Item", {QStringLiteral("GrandTotal")})->get(QStringLiteral("RefersTo")).toString(),
              QStringLiteral("=Tabelle1[[#Totals],[Price]]"));
}

// A Replace that pushes a formula past what the application takes (a string, a function's
// arguments, a column, the formula's length) raises naming the cell, and changes no cell:
// the long formula is no more skipped in silence while the others are changed.
TEST_F(TotalsBook, AReplacePastTheApplicationsLimitsRaisesAndChangesNothing)
{
    const QString longFormula = QLatin1Char('=') + QStringLiteral("A1+").repeated(2700) + QStringLiteral("A1"); // 8,103 characters
    const QString path = QStringLiteral("file:///data/") + QStringLiteral("x").repeated(230) + QStringLiteral(".xlsx"); // 248
    const struct
    {
        QString formula; // put into Report!C1
        const char *what, *replacement;
        const char *reason; // part of the error
    } rows[] = {
        {QStringLiteral("=HYPERLINK(\"%1\",\"Source\")").arg(path), "/data/", "/data/archive/", "this one 256"},
        {QStringLiteral("=ROUND(A1,0)"), ",0)", ")", "\"ROUND\" takes 2 arguments, and is given 1"},
        {QStringLiteral("=SUM(Tabelle1[Price])"), "[Price]", "[Preis]", "the table \"Tabelle1\" has no column \"Preis\""},
        {longFormula, "A1", "AB1", "the formula is longer than 8192 characters"},
    };
    for (const auto &row : rows) {
        const QString &before = row.formula;
        range("Report", "C1")->put(QStringLiteral("Formula"), before);
        range("Report", "D1")->put(QStringLiteral("Value"), QString::fromUtf8(row.what));
        book->put(QStringLiteral("Saved"), true);
        const Raised r = raised([&] {
            object(sheet("Report"), "Cells")->call(QStringLiteral("Replace"), {}, replaceArguments(row.what, row.replacement));
        });
        EXPECT_TRUE(r.message.startsWith(QStringLiteral("There's a problem with this formula in Report!C1: =")))
            << row.reason << ": " << r.message.left(200).toStdString();
        EXPECT_TRUE(r.message.contains(QString::fromUtf8(row.reason))) << r.message.right(200).toStdString();
        EXPECT_EQ(formula("Report", "C1"), before) << row.reason;
        EXPECT_EQ(range("Report", "D1")->get(QStringLiteral("Value")).toString(), QString::fromUtf8(row.what)) << row.reason;
        EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool()) << row.reason;
    }
}

// The column a formula names may be one a header gets from the same line: on a sheet the line
// reaches before the table's, the formula is stored, and the header follows when the line
// reaches it.
TEST_F(TotalsBook, AColumnTheLineGivesAHeaderCountsBeforeTheHeaderChanges)
{
    object(sheet("Report"), "Cells")->call(QStringLiteral("Replace"), {}, replaceArguments("Quantity", "Menge"));
    EXPECT_EQ(formula("Report", "A1"), QStringLiteral("=SUM(Tabelle1[Menge])"));
    EXPECT_EQ(range("Tabelle1", "B1")->get(QStringLiteral("Value")).toString(), QStringLiteral("Quantity"));
    object(sheet("Tabelle1"), "Cells")->call(QStringLiteral("Replace"), {}, replaceArguments("Quantity", "Menge"));
    EXPECT_EQ(range("Tabelle1", "B1")->get(QStringLiteral("Value")).toString(), QStringLiteral("Menge"));
    EXPECT_EQ(formula("Report", "A1"), QStringLiteral("=SUM(Tabelle1[Menge])"));
    EXPECT_EQ(formula("Tabelle1", "B5"), QStringLiteral("=SUBTOTAL(109,Tabelle1[Menge])"));
}

// A table whose headers were typed as people type them: "Gender " with a space at its end,
// " Name" with one at its start, "Purchase<line break> price" (stored "Purchase_x000a_ price"),
// and "Qty", named in another letter case. Report holds formulas that name each, Data!D2 and a
// word of their own; Data!E1 is a header holding U+D800, U+FFFE and a line break, stored as
// escapes in the table part and the shared strings. The name Floor holds a call as LibreOffice
// writes it, with an argument more than the application takes.
const char *const HeadersBook = R"py(
import openpyxl, re, zipfile
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.table import Table
wb = openpyxl.Workbook()
wb.defined_names.append(DefinedName('Floor', attr_text='FLOOR(Data!$D$2,1,2)'))
data = wb.active
data.title = 'Data'
data.append(['Gender ', ' Name', 'Purchase\n price', 'Qty', 'Head ESCAPES end'])
data.append(['m', 'Ann', 3, 4, 'x'])
data.append(['f', 'Bob', 5, 6, 'y'])
data.add_table(Table(displayName='T', ref='A1:E3'))
wb.create_sheet('Input')
report = wb.create_sheet('Report')
for row in ['=COUNTIF(T[Gender ],"alpha1")+Data!D2',
            '=T[[#This Row],[Gender ]]&"alpha2"&Data!D2',
            '=COUNTA(T[[ Name]])&"alpha3"&Data!D2',
            '=SUM(T[Purchase\n price])&"alpha4"&Data!D2',
            '=SUM(t[qty])+SUM(T[[#Data],[QTY]])&"alpha5"&Data!D2']:
    report.append([row])
wb.save(path + '.tmp')
with zipfile.ZipFile(path + '.tmp') as src, zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as out:
    for name in src.namelist():
        data = src.read(name).decode('utf-8')
        if name.startswith('xl/tables/'):
            data = data.replace('&#10;', '_x000a_').replace('\n price', '_x000a_ price')
        data = data.replace('ESCAPES', '_xD800_x_xFFFE_y_x000a_z')
        out.writestr(name, data)
)py";

class TableHeadersBook : public InProcApplication
{
protected:
    TableHeadersBook() : InProcApplication(QStringLiteral("FormulaEntry.Headers")) {}
    void SetUp() override
    {
        InProcApplication::SetUp();
        path = testenv::makeTempDir(QStringLiteral("headers")) + QStringLiteral("/headers.xlsx");
        ASSERT_EQ(ziptest::runPythonReader(path, QString::fromLatin1(HeadersBook)), QString());
        book = open(path);
    }
    DispatchPtr sheet(const char *name) { return object(book, "Worksheets", {QString::fromLatin1(name)}); }
    QString formula(const char *address)
    {
        return object(sheet("Report"), "Range", {QString::fromLatin1(address)})->get(QStringLiteral("Formula")).toString();
    }
    void replace(const char *sheetName, const QString &what, const QString &replacement)
    {
        object(sheet(sheetName), "Cells")->call(QStringLiteral("Replace"), {},
                                                {{QStringLiteral("What"), what}, {QStringLiteral("Replacement"), replacement},
                                                 {QStringLiteral("LookAt"), 2}});
    }

    DispatchPtr book;
    QString path;
};

// A formula that names such a column is changed like any other: another word of it, then the
// sheet it refers to. Each is stored as changed.
TEST_F(TableHeadersBook, FormulasNamingColumnsAsTheirHeadersReadAreChanged)
{
    const struct
    {
        const char *cell;
        const char *what; // the column's trait
    } rows[] = {
        {"A1", "a space at its end"}, {"A2", "a space at its end, this row"}, {"A3", "a space at its start"},
        {"A4", "a line break stored as an escape"}, {"A5", "another letter case"},
    };
    int n = 0;
    for (const auto &row : rows) {
        const QString token = QStringLiteral("alpha%1").arg(++n);
        const QString before = formula(row.cell);
        ASSERT_TRUE(before.contains(token)) << row.what;
        const Raised r = raised([&] { replace("Report", token, QStringLiteral("omega")); });
        EXPECT_EQ(r.message, QStringLiteral("no error")) << row.what;
        EXPECT_EQ(formula(row.cell), QString(before).replace(token, QStringLiteral("omega"))) << row.what;
    }
    const Raised r = raised([&] { replace("Report", QStringLiteral("Data!"), QStringLiteral("Input!")); });
    EXPECT_EQ(r.message, QStringLiteral("no error"));
    for (const auto &row : rows)
        EXPECT_TRUE(formula(row.cell).endsWith(QStringLiteral("Input!D2"))) << row.what << ": " << formula(row.cell).toStdString();
}

// A run changes a name by giving it its changed text: the call the name already held is no
// reason to refuse it, a call the new text breaks is.
TEST_F(TableHeadersBook, ANameKeepsTheProblemItAlreadyHad)
{
    const DispatchPtr name = object(object(book, "Names"), "Item", {QStringLiteral("Floor")});
    const Raised kept = raised([&] { name->put(QStringLiteral("Value"), QStringLiteral("=FLOOR(Input!$D$2,1,2)")); });
    EXPECT_EQ(kept.message, QStringLiteral("no error"));
    const Raised broken = raised([&] { name->put(QStringLiteral("Value"), QStringLiteral("=FLOOR(Input!$D$2,1,2)+ROUND(1)")); });
    EXPECT_TRUE(broken.message.startsWith(QStringLiteral("There's a problem with this formula in Floor: =FLOOR(Input!$D$2,1,2)+ROUND(1) "
                                                         "(\"ROUND\" takes 2 arguments, and is given 1)")))
        << broken.message.toStdString();
    EXPECT_EQ(name->get(QStringLiteral("Value")).toString(), QStringLiteral("=FLOOR(Input!$D$2,1,2)"));
}

// A header whose text holds characters XML cannot hold and a line break, changed by a
// replacement: the table's column follows it, escaped as the application writes it, and the
// saved package is well-formed and opens.
TEST_F(TableHeadersBook, ARenamedColumnIsWrittenWithTheApplicationsEscapes)
{
    const QString escapes = QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xFFFE) + QStringLiteral("y\nz");
    const DispatchPtr header = object(sheet("Data"), "Range", {QStringLiteral("E1")});
    ASSERT_EQ(header->get(QStringLiteral("Value")).toString(), QStringLiteral("Head ") + escapes + QStringLiteral(" end"));
    replace("Data", QStringLiteral("Head"), QStringLiteral("Kopf"));
    const Raised saved = raised([&] { book->call(QStringLiteral("Save")); });
    ASSERT_EQ(saved.message, QStringLiteral("no error"));
    const QString check = ziptest::runPythonReader(path, QStringLiteral(R"py(
import re, zipfile, xml.etree.ElementTree as ET, openpyxl
z = zipfile.ZipFile(path)
for n in z.namelist():
    if n.endswith('.xml') or n.endswith('.rels'):
        ET.fromstring(z.read(n))
for n in z.namelist():
    if n.startswith('xl/tables/'):
        print(' | '.join(re.findall(r'<tableColumn [^>]*name="([^"]*)"', z.read(n).decode())))
openpyxl.load_workbook(path)
print('opens')
)py"));
    EXPECT_EQ(check, QStringLiteral("Gender  |  Name | Purchase_x000a_ price | Qty | Kopf _xD800_x_xFFFE_y_x000a_z end\nopens"));
}

} // namespace
