// Defined names and sheet names: the formula tokens that decide what a rename rewrites, the
// Names collection as the application shows it, and renaming a name or a worksheet in the
// object model (in this process and across the real server), checked in the saved package
// with a reader that is not ours.

#include "SheetTest.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "sheetserver/model/Application.h"
#include "sheetserver/ooxml/FormulaGrammar.h"
#include "sheetserver/ooxml/FormulaTokens.h"

#include <QFile>
#include <QStringList>

#include <set>

using namespace ole;
using namespace sheettest;

namespace {

// ---- Formula tokens -------------------------------------------------------------------------

struct SheetRenameCase
{
    // One rename of sheet from to sheet to in formula.
    const char *formula;
    const char *from;
    const char *to;
    const char *expected; // null: the formula is left as it is
};

// The rows show the rewrite rules. Sheet names match regardless of case ("data" for Data). Quotes
// are added when the new name has a space or apostrophe, or looks like a cell, an R1C1 reference
// or a number, and are dropped when no longer needed. Apostrophes are doubled. A matching end of a
// 3-D span is renamed and the whole span is quoted. Text in strings, external-book references,
// longer names such as DataSet, and table column names are left alone. "Übersicht" needs no
// quotes, and "über sicht" matches "Über Sicht".
const SheetRenameCase kSheetRenames[] = {
    {"Data!A1+1", "Data", "Sales", "Sales!A1+1"},
    {"data!A1", "Data", "Q1 Data", "'Q1 Data'!A1"},
    {"'My Sheet'!B2*2", "My Sheet", "Mine", "Mine!B2*2"},
    {"'It''s'!A1", "It's", "Its", "Its!A1"},
    {"Data!A1", "Data", "It's", "'It''s'!A1"},
    {"SUM(Data:Other!A1)", "Other", "Last one", "SUM('Data:Last one'!A1)"},
    {"SUM(First:Data!A1)", "Data", "Mid", "SUM(First:Mid!A1)"},
    {"\"Data!A1\"&Data!B1", "Data", "X", "\"Data!A1\"&X!B1"},
    {"[1]Data!A1+Data!A1", "Data", "X", "[1]Data!A1+X!A1"},
    {"'[1]Data'!A1", "Data", "X", nullptr},
    {"['file:///home/me/b.xlsx']Data!A1+Data!A1", "Data", "X", "['file:///home/me/b.xlsx']Data!A1+X!A1"},
    {"SUM(['file:///home/me/It''s.xlsx']'Data'!A1:A2,Data!B1)", "Data", "X", "SUM(['file:///home/me/It''s.xlsx']'Data'!A1:A2,X!B1)"},
    {"DataSet!A1+Data2!A1", "Data", "X", nullptr},
    {"Table1[Data]+Data", "Data", "X", nullptr},
    {"Data!A1:Data!B2", "Data", "X", "X!A1:X!B2"},
    {"#REF!A1+Data!Rate", "Data", "A1", "#REF!A1+'A1'!Rate"},
    {"Data!A1", "Data", "R1C1", "'R1C1'!A1"},
    {"Data!A1", "Data", "2024", "'2024'!A1"},
    {"Data!A1", "Data", "Übersicht", "Übersicht!A1"},
    {"'Über Sicht'!A1", "über sicht", "B", "B!A1"},
};

// renameSheetInFormula returns an empty optional when nothing changes. *result is streamed only
// when EXPECT_FALSE fails, that is, only when result holds a value.
TEST(FormulaTokens, SheetRenameRewritesOnlyReferencesToTheSheet)
{
    for (const SheetRenameCase &c : kSheetRenames) {
        // value_or turns an unexpected empty result into a readable mismatch instead of an
        // exception.
        const auto result = ooxml::renameSheetInFormula(c.formula, c.from, c.to);
        if (c.expected)
            EXPECT_EQ(result.value_or("(unchanged)"), c.expected) << c.formula;
        else
            EXPECT_FALSE(result) << c.formula << " -> " << *result;
    }
}

// One rename of Rate to Price in formula.
struct NameRenameCase
{
    const char *formula;
    const char *expected; // null: unchanged
};

// Rate becomes Price; only unqualified uses and uses through the sheet Data or the workbook
// itself count.
const NameRenameCase kNameRenames[] = {
    {"Rate*2", "Price*2"},
    {"rate+RATE(1,2,3)", "Price+RATE(1,2,3)"},
    {"RatePlus+Rates+_Rate", nullptr},
    {"\"Rate\"&Rate", "\"Rate\"&Price"},
    {"Data!Rate+Other!Rate", "Data!Price+Other!Rate"},
    {"[1]!Rate+[1]Data!Rate", nullptr},
    {"[0]!Rate+[1]!Rate", "[0]!Price+[1]!Rate"},
    {"Rate[Col]+Tbl[Rate]+Tbl[[#This Row],[Rate]]", nullptr},
    {"SUM(Rate,Rate)", "SUM(Price,Price)"},
    {"1E+3+Rate", "1E+3+Price"},
};

TEST(FormulaTokens, NameRenameRewritesOnlyUsesOfTheName)
{
    // A use counts when it has no qualifier, an empty one or Data. The rows show [0]!Rate being
    // renamed while Other!Rate, [1]!Rate and [1]Data!Rate are not. Matching ignores case ("rate"
    // is renamed) but skips the function RATE(, longer names, table references, string text and
    // exponent forms such as 1E+3.
    const auto qualifies = [](std::optional<std::string_view> sheet) { return !sheet || sheet->empty() || *sheet == "Data"; };
    for (const NameRenameCase &c : kNameRenames) {
        const auto result = ooxml::renameDefinedNameInFormula(c.formula, "Rate", "Price", qualifies);
        if (c.expected)
            EXPECT_EQ(result.value_or("(unchanged)"), c.expected) << c.formula;
        else
            EXPECT_FALSE(result) << c.formula << " -> " << *result;
    }
}

// One rename of a column of the table Sales in formula.
struct ColumnRenameCase
{
    const char *formula;
    const char *from;
    const char *to;
    bool insideTable; // the formula is the table's own: references without a table name count
    const char *expected; // null: unchanged
};

// Columns of the table Sales; Other has columns of the same names.
const ColumnRenameCase kColumnRenames[] = {
    {"Sales[Name]", "Name", "Nom", false, "Sales[Nom]"},
    {"SUM(sales[Qty])+Other[Qty]", "qty", "Count", false, "SUM(sales[Count])+Other[Qty]"},
    {"Sales[[#This Row],[Qty]]*2", "Qty", "Count", false, "Sales[[#This Row],[Count]]*2"},
    {"SUM(Sales[[#Headers],[#Data],[Qty]:[Price]])", "Price", "Cost", false, "SUM(Sales[[#Headers],[#Data],[Qty]:[Cost]])"},
    {"[@Qty]*[@Price]", "Qty", "Count", true, "[@Count]*[@Price]"},
    {"[@Qty]", "Qty", "Unit Count", true, "[@[Unit Count]]"},
    {"[@Qty]+Sales[Qty]", "Qty", "Count", false, "[@Qty]+Sales[Count]"},
    {"[[#This Row],Qty]*2", "Qty", "Net, Qty", true, "[[#This Row],[Net, Qty]]*2"},
    {"SUBTOTAL(109,[Qty])", "Qty", "Qty\nkg", true, "SUBTOTAL(109,[Qty\nkg])"},
    {"Sales[#Totals]+Sales[[#Headers],[Qty]]", "Qty", "#", false, "Sales[#Totals]+Sales[[#Headers],['#]]"},
    {"Sales[Qty'[kg']]", "Qty[kg]", "It's #1", false, "Sales[It''s '#1]"},
    {"Sales['#Qty]", "#Qty", "Qty", false, "Sales[Qty]"},
    {"\"Sales[Qty]\"&Sales[Qty]", "Qty", "N", false, "\"Sales[Qty]\"&Sales[N]"},
    {"[1]!Sales[Qty]+Data!Sales[Qty]", "Qty", "N", false, "[1]!Sales[Qty]+Data!Sales[N]"},
    {"Sales[QtyMore]+Sales[Qty2]+SalesTotal[Qty]+Qty", "Qty", "N", false, nullptr},
    {"Sales[#All]+[#This Row]", "#All", "N", true, nullptr},
};

TEST(FormulaTokens, ColumnRenameRewritesOnlyReferencesToTheColumn)
{
    for (const ColumnRenameCase &c : kColumnRenames) {
        // With a table name, the reference counts when that name is Sales, compared with sameName
        // (so "sales" counts). Without one, it counts only for a formula inside the table.
        const auto refersToSales = [&](std::optional<std::string_view> table) {
            return table ? ooxml::sameName(*table, "Sales") : c.insideTable;
        };
        // The rows show the escaping: '#, '[, '] and '' for #, [, ] and an apostrophe ("Qty[kg]"
        // is written "Qty'[kg']"). A column name with a space or comma gets its own brackets after
        // "@" or "#This Row,". Special items such as [#All] are never renamed.
        const auto result = ooxml::renameTableColumnInFormula(c.formula, c.from, c.to, refersToSales);
        if (c.expected)
            EXPECT_EQ(result.value_or("(unchanged)"), c.expected) << c.formula;
        else
            EXPECT_FALSE(result) << c.formula << " -> " << *result;
    }
}

// checkFormulaSyntax tells a formula that parses as a whole from one that does not. Empty or blank
// text, an unterminated string or quoted sheet, a quoted sheet with no reference after it, and
// unbalanced parentheses, braces or brackets are all refused. "Col']x" is whole because '] stands
// for a literal bracket.
TEST(FormulaTokens, TellsWholeFormulasFromBrokenOnes)
{
    const struct
    {
        const char *formula;
        bool whole;
    } rows[] = {
        {"Data!$A$1", true},
        {"SUM('It''s'!A1:B2,{1,2})", true},
        {"Tbl[[#This Row],[Col']x]]", true},
        {"\"a\"\"b\"&[1]Data!A1", true},
        {"", false},
        {"  ", false},
        {"\"open", false},
        {"'My Sheet!A1", false},
        {"'My Sheet'", false},
        {"SUM(A1", false},
        {"A1)", false},
        {"{1,2", false},
        {"Tbl[[Col]", false},
        {"A1]", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ooxml::checkFormulaSyntax(row.formula).isValid(), row.whole) << row.formula;
}

// ---- The object model -----------------------------------------------------------------------

const QString ProgId = QStringLiteral("NamesTest.InProc");

// Everything a rename must follow, read from the saved package with python's own zip and XML
// readers: sheet names, defined names, cell formulas with text, validation and conditional
// formulas, chart references; and the value openpyxl gives the shared formula's dependent.
const QString DumpScript = QStringLiteral(R"(
import zipfile, xml.etree.ElementTree as ET, openpyxl
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
C = '{http://schemas.openxmlformats.org/drawingml/2006/chart}'
XM = '{http://schemas.microsoft.com/office/excel/2006/main}'
z = zipfile.ZipFile(path)
wb = ET.fromstring(z.read('xl/workbook.xml'))
print('sheets', [s.get('name') for s in wb.iter(M + 'sheet')])
for d in wb.iter(M + 'definedName'):
    print('name', d.get('name'), d.get('localSheetId'), d.text)
for n in sorted(z.namelist()):
    if n == 'docProps/app.xml':
        titles = ET.fromstring(z.read(n)).find('{http://schemas.openxmlformats.org/officeDocument/2006/extended-properties}TitlesOfParts')
        print('titles', '|'.join(e.text for e in titles.iter('{http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes}lpstr')))
    if n.startswith('xl/worksheets/sheet'):
        ws = ET.fromstring(z.read(n))
        for c in ws.iter(M + 'c'):
            f = c.find(M + 'f')
            if f is not None and f.text:
                print(n[14:20], c.get('r'), f.text)
        for tag in (M + 'formula', M + 'formula1', XM + 'f'):
            for e in ws.iter(tag):
                print(n[14:20], tag.split('}')[1], e.text)
    if n.startswith('xl/charts/chart'):
        for e in ET.fromstring(z.read(n)).iter(C + 'f'):
            print('chart', e.text)
    if n.startswith('xl/pivotCache/pivotCacheDefinition'):
        for e in ET.fromstring(z.read(n)).iter(M + 'worksheetSource'):
            print('pivot', e.get('sheet'))
book = openpyxl.load_workbook(path)
print('D2', book.worksheets[2]['D2'].value)
)");

// The script's output for the untouched fixture. Defined names show name, localSheetId (None for
// workbook level) and text. Entries follow sorted zip order, so docProps/app.xml titles come
// first, then charts, the pivot cache and the sheets. n[14:20] cuts "xl/worksheets/sheet1.xml"
// down to "sheet1". localSheetId 1 is the second sheet, My Sheet, as the titles line "'My
// Sheet'!Local" shows.
const char *const kOriginalDump = R"(sheets ['Data', 'My Sheet', 'Other']
name Local 1 'My Sheet'!$B$2
name _xlnm.Print_Area 0 Data!$A$1:$B$3
name Rate None Data!$A$1
name Rate 2 Other!$A$1
name RatePlus None Data!$A$2
name Twice None Rate*2
titles Data|My Sheet|Other|'My Sheet'!Local|Data!Print_Area|Rate|Other!Rate|RatePlus
chart Data!$A$1
chart Data!$A$1:$A$3
chart 'My Sheet'!$B$2:$B$3
chart 'My Sheet'!Local
pivot Data
sheet1 B1 Rate*2
sheet1 B2 RatePlus+RATE(10,-100,1000)
sheet1 B3 "Data!A1 Rate "&Rate
sheet2 C1 Local*2
sheet3 A1 Data!A1+'My Sheet'!B2
sheet3 D1 Data!A1*2
sheet3 F1 Rate
sheet3 A2 SUM(Data!A1:A3)
sheet3 A4 Data!A1:A2*2
sheet3 formula Data!Rate>5
sheet3 formula1 Data!$A$1:$A$3
sheet3 f 'My Sheet'!$B$2:$B$3
D2 =Data!A2*2)";

// The dump of the fixture with the replacements made, each an old and a new text.
QString expectedDump(const QList<QPair<QString, QString>> &changes)
{
    // Each pair replaces every occurrence, in list order, so a later pair sees text that earlier
    // pairs have already changed. This is why the sheet-rename test undoes one replacement
    // afterwards.
    QString dump = QString::fromUtf8(kOriginalDump);
    for (const auto &[from, to] : changes)
        dump.replace(from, to);
    return dump;
}

// Each test works on a fresh copy of names.xlsx, opened in a newly registered application, with
// the Names collection at hand.
class Names : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ole::registerInprocServer(ProgId, [] { return ole::DispatchPtr(std::make_shared<sheet::Application>()); });
        app = ole::createObject(ProgId);
        path = copyOf("names.xlsx");
        book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
        names = object(book, "Names");
    }
    void TearDown() override
    {
        app->call(QStringLiteral("Quit"));
        ole::registerInprocServer(ProgId, nullptr);
    }

    // index is either a 1-based position or a name as the collection shows it, such as
    // "Other!Rate".
    DispatchPtr name(const Variant &index) { return names->get(QStringLiteral("Item"), {index}).toDispatch(); }
    DispatchPtr sheet(const Variant &index) { return object(book, "Worksheets", {index}); }
    // Save writes over path, and the dump is read from that same file.
    QString saveAndDump()
    {
        book->call(QStringLiteral("Save"));
        return ziptest::runPythonReader(path, DumpScript);
    }
    // Entries of the saved file that differ from the untouched fixture.
    std::set<std::string> changedEntries()
    {
        std::set<std::string> changed;
        for (const auto &[entry, why] : ziptest::differingEntries(fixture("names.xlsx"), path))
            changed.insert(entry);
        return changed;
    }

    DispatchPtr app, book, names;
    QString path;
};

TEST_F(Names, ShowsNamesAsTheApplicationDoes)
{
    struct Row
    {
        const char *name, *refersTo;
        bool visible;
    };
    // The names in collection order. A sheet-level name is shown with its sheet, quoted when
    // needed, and _xlnm.Print_Area shows as Print_Area. RefersTo and Value both carry a leading
    // '='. The workbook's Rate and Other's Rate both exist.
    const Row rows[] = {
        {"'My Sheet'!Local", "='My Sheet'!$B$2", true}, {"Data!Print_Area", "=Data!$A$1:$B$3", true},
        {"Rate", "=Data!$A$1", true},                   {"Other!Rate", "=Other!$A$1", true},
        {"RatePlus", "=Data!$A$2", true},               {"Twice", "=Rate*2", true},
    };
    // ASSERT rather than EXPECT, so a wrong count stops the test before the loop indexes past the
    // end.
    ASSERT_EQ(names->get(QStringLiteral("Count")).toInt(), int(std::size(rows)));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const DispatchPtr n = name(i + 1);
        EXPECT_EQ(n->get(QStringLiteral("Name")).toString(), QString::fromUtf8(rows[i].name));
        EXPECT_EQ(n->get(QStringLiteral("RefersTo")).toString(), QString::fromUtf8(rows[i].refersTo));
        EXPECT_EQ(n->get(QStringLiteral("Value")).toString(), QString::fromUtf8(rows[i].refersTo));
        EXPECT_EQ(n->get(QStringLiteral("Index")).toInt(), i + 1);
        // By the name shown, in any case, it is the same name.
        EXPECT_EQ(name(QString::fromUtf8(rows[i].name).toUpper())->get(QStringLiteral("Index")).toInt(), i + 1);
    }
    // The Parent of a sheet-level name is its sheet; that of a workbook-level name is the
    // workbook.
    EXPECT_EQ(object(name(QStringLiteral("Other!Rate")), "Parent")->get(QStringLiteral("Name")).toString(), QStringLiteral("Other"));
    EXPECT_EQ(object(name(QStringLiteral("Rate")), "Parent")->get(QStringLiteral("Name")).toString(), QStringLiteral("names.xlsx"));
    // The default member of the collection is Item, of a name its value.
    EXPECT_EQ(names->get(QString(), {QStringLiteral("Twice")}).toDispatch()->get(QString()).toString(), QStringLiteral("=Rate*2"));

    // 0 and 7 are outside the six positions, "Nope" does not exist, and "Data!Rate" names a
    // sheet-level Rate on Data, which does not exist. All four raise the same code.
    for (const Variant &bad : {Variant(0), Variant(7), Variant(QStringLiteral("Nope")), Variant(QStringLiteral("Data!Rate"))})
        EXPECT_EQ(raised([&] { name(bad); }).code, HRESULT(0x8002000B)) << bad.toString().toStdString();
}

// Putting back each property's own value, a change of case only in a built-in's name, and the
// first sheet's existing name must leave Saved true and every zip entry unchanged.
TEST_F(Names, NothingChangedSavesTheSamePackage)
{
    for (int i = 1; i <= names->get(QStringLiteral("Count")).toInt(); ++i) {
        const DispatchPtr n = name(i);
        n->put(QStringLiteral("Name"), n->get(QStringLiteral("Name")));
        n->put(QStringLiteral("RefersTo"), n->get(QStringLiteral("RefersTo")));
        n->put(QStringLiteral("Visible"), n->get(QStringLiteral("Visible")));
    }
    // "print_area" differs from Print_Area only in case, and the name keeps its scope on Data.
    name(QStringLiteral("Data!Print_Area"))->put(QStringLiteral("Name"), QStringLiteral("print_area"));
    sheet(1)->put(QStringLiteral("Name"), QStringLiteral("Data"));
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
    book->call(QStringLiteral("Save"));
    EXPECT_TRUE(changedEntries().empty());
}

TEST_F(Names, RenamingANameFollowsItsUses)
{
    // Renaming clears Saved, and the dump below shows each place the rename reaches.
    name(QStringLiteral("Rate"))->put(QStringLiteral("Name"), QStringLiteral("Price"));
    EXPECT_FALSE(book->get(QStringLiteral("Saved")).toBool());
    // A sheet's own name, given with its sheet as the name shows it.
    name(QStringLiteral("'My Sheet'!Local"))->put(QStringLiteral("Name"), QStringLiteral("'MY SHEET'!Near"));
    // The stored name takes the sheet's own spelling, 'My Sheet', not the 'MY SHEET' it was given
    // as.
    EXPECT_EQ(name(1)->get(QStringLiteral("Name")).toString(), QStringLiteral("'My Sheet'!Near"));
    // Other's Rate hides the workbook's on Other: F1 keeps its name, the qualified Data!Rate
    // of Other's conditional format follows.
    EXPECT_EQ(saveAndDump(), expectedDump({{QStringLiteral("name Rate None"), QStringLiteral("name Price None")},
                                           {QStringLiteral("Twice None Rate*2"), QStringLiteral("Twice None Price*2")},
                                           {QStringLiteral("B1 Rate*2"), QStringLiteral("B1 Price*2")},
                                           {QStringLiteral("Rate \"&Rate"), QStringLiteral("Rate \"&Price")},
                                           {QStringLiteral("Data!Rate>5"), QStringLiteral("Data!Price>5")},
                                           {QStringLiteral("name Local"), QStringLiteral("name Near")},
                                           {QStringLiteral("C1 Local*2"), QStringLiteral("C1 Near*2")},
                                           {QStringLiteral("|'My Sheet'!Local|"), QStringLiteral("|'My Sheet'!Near|")},
                                           {QStringLiteral("|Rate|"), QStringLiteral("|Price|")},
                                           {QStringLiteral("chart 'My Sheet'!Local"), QStringLiteral("chart 'My Sheet'!Near")}}));
    // Six entries change: the workbook, all three sheets, the chart and the title list. The pivot
    // cache is not among them.
    EXPECT_EQ(changedEntries(), (std::set<std::string>{"xl/workbook.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
                                                       "xl/worksheets/sheet3.xml", "xl/charts/chart1.xml", "docProps/app.xml"}));
}

TEST_F(Names, ValueAndVisibilityAreWritten)
{
    const DispatchPtr n = name(QStringLiteral("Twice"));
    // A put to Value sets the same formula that RefersTo returns.
    n->put(QStringLiteral("Value"), QStringLiteral("=RatePlus*3"));
    n->put(QStringLiteral("Visible"), false);
    // Text without '=' is stored as a string constant. In the saved file it is quoted and its
    // inner quotes are doubled: say "hi" becomes "say ""hi""".
    name(QStringLiteral("RatePlus"))->put(QStringLiteral("RefersTo"), QStringLiteral("say \"hi\""));
    name(QStringLiteral("Rate"))->put(QStringLiteral("RefersTo"), 2.5);
    EXPECT_EQ(n->get(QStringLiteral("RefersTo")).toString(), QStringLiteral("=RatePlus*3"));
    // Each broken formula is refused. The saved dump still shows Twice as RatePlus*3, so the
    // refusals left the value from the put above.
    for (const char *broken : {"=", "=SUM(Data!A1", "='My Sheet!A1"}) {
        const Raised r = raised([&] { n->put(QStringLiteral("RefersTo"), QString::fromUtf8(broken)); });
        // The error names the name and the formula it would have held.
        EXPECT_TRUE(r.message.startsWith(QStringLiteral("There's a problem with this formula in Twice: ") + QString::fromUtf8(broken)))
            << r.message.toStdString();
    }
    // Visible false is saved as hidden True; the other two names stay not hidden (None).
    book->call(QStringLiteral("Save"));
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral(
                  "import openpyxl\nwb = openpyxl.load_workbook(path)\n"
                  "for key in ('Twice', 'RatePlus', 'Rate'):\n"
                  "    d = wb.defined_names.get(key)\n"
                  "    print(key, d.attr_text, d.hidden)\n")),
              QStringLiteral("Twice RatePlus*3 True\nRatePlus \"say \"\"hi\"\"\" None\nRate 2.5 None"));
}

TEST_F(Names, RefusesNamesTheApplicationRefuses)
{
    // The client drops the closing period of an error's description.
    const QString syntax = QStringLiteral("The syntax of this name isn't correct");
    // Each row is a name, a new name it may not take, and the message. The refused names are
    // empty, start with a digit, hold a space or hyphen, read as a cell address or R1C1 reference
    // (xfd1048576 is the last cell), are the single letter c, move a name to another scope, or
    // repeat an existing name in another case.
    const struct
    {
        const char *target, *newName;
        QString message;
    } rows[] = {
        {"Rate", "", syntax},
        {"Rate", "1st", syntax},
        {"Rate", "has space", syntax},
        {"Rate", "a-b", syntax},
        {"Rate", "B7", syntax},
        {"Rate", "xfd1048576", syntax},
        {"Rate", "R1C1", syntax},
        {"Rate", "c", syntax},
        {"Rate", "Other!Price", syntax}, // a workbook-level name cannot move to a sheet
        {"Other!Rate", "Data!Price", syntax},
        {"Rate", "ratePlus", QStringLiteral("The name that you entered already exists. Enter a unique name")},
        // A built-in keeps its name, and no other name takes a built-in's.
        {"Data!Print_Area", "Data!Print_Range", QStringLiteral("Print_Area is a built-in name and cannot be renamed")},
        {"Rate", "PRINT_TITLES", QStringLiteral("PRINT_TITLES is reserved for a built-in name")},
    };
    for (const auto &row : rows) {
        const Raised r = raised([&] { name(QString::fromUtf8(row.target))->put(QStringLiteral("Name"), QString::fromUtf8(row.newName)); });
        EXPECT_EQ(r.message, row.message) << row.newName;
        EXPECT_EQ(r.code, HRESULT(0x800A03EC)) << row.newName;
    }
    // 256 characters is one too many; the next loop accepts 255.
    EXPECT_EQ(raised([&] { name(QStringLiteral("Rate"))->put(QStringLiteral("Name"), QString(256, QLatin1Char('x'))); }).message, syntax);
    // What may stand as a name, at the edges of the rules.
    for (const QString &ok : {QString(255, QLatin1Char('y')), QStringLiteral("_x.y\\z"), QStringLiteral("XFE1"),
                              QStringLiteral("\\Rate"), QStringLiteral("Größe")}) {
        // name(3) is Rate, and it stays at position 3 after each rename, which the read-back
        // relies on.
        name(3)->put(QStringLiteral("Name"), ok);
        EXPECT_EQ(name(3)->get(QStringLiteral("Name")).toString(), ok);
    }
    // A sheet's name may share a workbook name's spelling: the scopes differ.
    name(QStringLiteral("'My Sheet'!Local"))->put(QStringLiteral("Name"), QStringLiteral("RatePlus"));
}

TEST_F(Names, RenamingASheetFollowsItsReferences)
{
    // The rename clears Saved and at once changes how names scoped to the sheet are shown.
    sheet(QStringLiteral("Data"))->put(QStringLiteral("Name"), QStringLiteral("Q1 Data"));
    EXPECT_FALSE(book->get(QStringLiteral("Saved")).toBool());
    EXPECT_EQ(name(2)->get(QStringLiteral("Name")).toString(), QStringLiteral("'Q1 Data'!Print_Area"));
    sheet(2)->put(QStringLiteral("Name"), QStringLiteral("Mine"));
    // Lookup by sheet name ignores case, and the renamed sheet keeps its position.
    EXPECT_EQ(sheet(QStringLiteral("mine"))->get(QStringLiteral("Index")).toInt(), 2);

    // Order matters: the sheet list and titles go first, then every 'My Sheet' becomes Mine, and
    // finally every "Data!" gets quotes. That last step also reaches B3's string literal, which is
    // undone below.
    QString expected = expectedDump({{QStringLiteral("['Data', 'My Sheet',"), QStringLiteral("['Q1 Data', 'Mine',")},
                                     {QStringLiteral("titles Data|My Sheet|"), QStringLiteral("titles Q1 Data|Mine|")},
                                     {QStringLiteral("'My Sheet'"), QStringLiteral("Mine")},
                                     {QStringLiteral("pivot Data"), QStringLiteral("pivot Q1 Data")},
                                     {QStringLiteral("Data!"), QStringLiteral("'Q1 Data'!")}});
    // The string that spells the sheet stays as it was.
    expected.replace(QStringLiteral("\"'Q1 Data'!A1 Rate \""), QStringLiteral("\"Data!A1 Rate \""));
    EXPECT_EQ(saveAndDump(), expected);
    // Data's own cells name no sheet, so its part is copied as it was.
    EXPECT_EQ(changedEntries(), (std::set<std::string>{"xl/workbook.xml", "xl/worksheets/sheet3.xml", "xl/charts/chart1.xml",
                                                       "xl/pivotCache/pivotCacheDefinition1.xml", "docProps/app.xml"}));
}

TEST_F(Names, RefusesSheetNamesTheApplicationRefuses)
{
    // The message for a malformed name. Each row below gets either it or the message for a
    // duplicate.
    const QString invalid = QStringLiteral(
        "You typed an invalid name for a sheet or chart. Make sure that:\n\n"
        "The name that you type does not exceed 31 characters.\n"
        "The name does not contain any of the following characters:  :  \\  /  ?  *  [  or  ]\n"
        "You did not leave the name blank");
    const QString taken = QStringLiteral("That name is already taken. Try a different one");
    const struct
    {
        QString newName, message;
    } rows[] = {
        {QString(), invalid},
        {QStringLiteral("a:b"), invalid},
        {QStringLiteral("a\\b"), invalid},
        {QStringLiteral("a/b"), invalid},
        {QStringLiteral("a?b"), invalid},
        {QStringLiteral("a*b"), invalid},
        {QStringLiteral("a[b"), invalid},
        {QStringLiteral("a]b"), invalid},
        {QStringLiteral("'ab"), invalid},
        {QStringLiteral("ab'"), invalid},
        {QString(32, QLatin1Char('s')), invalid},
        {QStringLiteral("HISTORY"), invalid},
        {QStringLiteral("other"), taken},
    };
    for (const auto &row : rows) {
        const Raised r = raised([&] { sheet(1)->put(QStringLiteral("Name"), row.newName); });
        EXPECT_EQ(r.message, row.message) << row.newName.toStdString();
        EXPECT_EQ(r.code, HRESULT(0x800A03EC)) << row.newName.toStdString();
    }
    // Refused renames leave the workbook unchanged.
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());

    // Longest allowed, an apostrophe inside, and a change of case only.
    for (const QString &ok : {QString(31, QLatin1Char('s')), QStringLiteral("It's"), QStringLiteral("IT'S")}) {
        sheet(1)->put(QStringLiteral("Name"), ok);
        EXPECT_EQ(sheet(1)->get(QStringLiteral("Name")).toString(), ok);
    }
    // Rate refers to the first sheet. Its reference now quotes the name and doubles the
    // apostrophe: IT'S becomes 'IT''S'.
    EXPECT_EQ(name(QStringLiteral("Rate"))->get(QStringLiteral("RefersTo")).toString(), QStringLiteral("='IT''S'!$A$1"));
}

// The print titles as stored, and the print setup as openpyxl reads it.
const QString PrintSetupScript = QStringLiteral(R"py(
import re, zipfile, openpyxl
text = zipfile.ZipFile(path).read('xl/workbook.xml').decode('utf-8')
print(re.search(r'<definedName name="_xlnm.Print_Titles"[^>]*>[^<]*</definedName>', text).group(0))
book = openpyxl.load_workbook(path)
print(book['Sheet1'].print_title_rows, book['Sheet2'].print_area)
)py");

// Opens builtins.xlsx in its own registration, checks that no built-in can be renamed or its name
// taken, then changes Print_Area's value and renames an ordinary name. Finally the file is read
// with an outside parser.
TEST(BuiltInNames, KeepTheirNamesAndTakeNewValues)
{
    ole::registerInprocServer(ProgId, [] { return ole::DispatchPtr(std::make_shared<sheet::Application>()); });
    const DispatchPtr app = ole::createObject(ProgId);
    const QString path = copyOf("builtins.xlsx");
    const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    const DispatchPtr names = object(book, "Names");
    const auto name = [&](const QString &index) { return names->get(QStringLiteral("Item"), {index}).toDispatch(); };
    // Each built-in as its Name shows it, and what a "Title" -> "Caption" line or any other
    // rename would make of it.
    const struct
    {
        // shown is the name as Name reports it; renamed is a new name it is refused.
        const char *shown, *renamed;
    } rows[] = {
        {"Sheet1!Print_Titles", "Sheet1!Print_Captions"}, {"Sheet1!_FilterDatabase", "Sheet1!Filter"},
        {"Sheet1!Criteria", "Crit"},                      {"Sheet1!Extract", "Sheet1!Extracted"},
        {"Sheet2!Print_Area", "Print_Range"},             {"Sheet2!Consolidate_Area", "Sheet2!Area"},
        {"Sheet2!Database", "Sheet2!Data_base"},          {"Sheet2!Sheet_Title", "Sheet2!Sheet_Caption"},
    };
    for (const auto &row : rows) {
        const QString shown = QString::fromUtf8(row.shown);
        const DispatchPtr n = name(shown);
        EXPECT_EQ(n->get(QStringLiteral("Name")).toString(), shown);
        const Raised r = raised([&] { n->put(QStringLiteral("Name"), QString::fromUtf8(row.renamed)); });
        EXPECT_EQ(r.code, HRESULT(0x800A03EC)) << row.shown;
        // The message uses the part after '!': "Sheet1!Print_Titles" gives "Print_Titles".
        EXPECT_EQ(r.message, shown.section(QLatin1Char('!'), -1) + QStringLiteral(" is a built-in name and cannot be renamed"));
        EXPECT_EQ(n->get(QStringLiteral("Name")).toString(), shown);
        // Nor does an ordinary name become one of them.
        const QString reserved = shown.section(QLatin1Char('!'), -1).toLower();
        const Raised taken = raised([&] { name(QStringLiteral("Title"))->put(QStringLiteral("Name"), reserved); });
        EXPECT_EQ(taken.code, HRESULT(0x800A03EC)) << row.shown;
        EXPECT_EQ(taken.message, reserved + QStringLiteral(" is reserved for a built-in name"));
    }
    // No refused rename has marked the workbook changed.
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
    // The value of a built-in is searched and changed as any other's.
    name(QStringLiteral("Sheet2!Print_Area"))->put(QStringLiteral("Value"), QStringLiteral("=Sheet2!$A$1:$D$9"));
    // Renaming Title must leave the print titles as stored, which the final check confirms.
    name(QStringLiteral("Title"))->put(QStringLiteral("Name"), QStringLiteral("Caption"));
    book->call(QStringLiteral("Save"));
    // Quit and unregistration happen before the file is read, so the dump sees the package as
    // saved.
    app->call(QStringLiteral("Quit"));
    ole::registerInprocServer(ProgId, nullptr);
    // Print_Titles keeps its stored name and range, and Sheet2's print area has the new value.
    EXPECT_EQ(ziptest::runPythonReader(path, PrintSetupScript),
              QStringLiteral("<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"0\">Sheet1!$1:$1</definedName>\n"
                             "$1:$1 ['$A$1:$D$9']"));
}

TEST(SheetRename, ProtectedStructureRefusesARename)
{
    ole::registerInprocServer(ProgId, [] { return ole::DispatchPtr(std::make_shared<sheet::Application>()); });
    const DispatchPtr app = ole::createObject(ProgId);
    // books.xlsx has its structure protected, so renaming a sheet fails until Unprotect, given
    // here with no password.
    const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {copyOf("books.xlsx")}).toDispatch();
    const DispatchPtr first = object(book, "Worksheets", {1});
    const Raised r = raised([&] { first->put(QStringLiteral("Name"), QStringLiteral("Renamed")); });
    // The refusal uses the generic message for setting Name, with the same code as the other
    // refusals.
    EXPECT_EQ(r.message, QStringLiteral("Unable to set the Name property of the Worksheet class"));
    EXPECT_EQ(r.code, HRESULT(0x800A03EC));
    book->call(QStringLiteral("Unprotect"));
    first->put(QStringLiteral("Name"), QStringLiteral("Renamed"));
    EXPECT_EQ(first->get(QStringLiteral("Name")).toString(), QStringLiteral("Renamed"));
    app->call(QStringLiteral("Quit"));
    ole::registerInprocServer(ProgId, nullptr);
}

// ---- Sheet renames reach drawings and controls ------------------------------------------

// A sheet in the application's form whose objects name Sheet2 and 'My Sheet': a text box and
// a chart's own shape showing a cell, a linked picture, a list box in both its forms (control
// properties and legacy drawing, <controls> wrapped as the application writes it) with an
// embedded control's linked cell beside it, data validation and conditional formats (plain
// and in the extension list), a formula, and a hyperlink to Sheet2, whose location the
// application leaves as it is.
const char *const WriteLinkedObjects = R"py(
import zipfile
M = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
RT = R + '/'
MC = 'http://schemas.openxmlformats.org/markup-compatibility/2006'
X14 = 'http://schemas.microsoft.com/office/spreadsheetml/2009/9/main'
XM = 'http://schemas.microsoft.com/office/excel/2006/main'
XDR = 'http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing'
A = 'http://schemas.openxmlformats.org/drawingml/2006/main'
CT = 'application/vnd.openxmlformats-officedocument.'
def sheet(name, rid):
    return '<sheet name="%s" sheetId="%s" r:id="%s"/>' % (name, rid[3:], rid)
def shape(n, link):
    return ('<xdr:twoCellAnchor><xdr:from><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>%d</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>'
            '<xdr:to><xdr:col>5</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>%d</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>'
            '<xdr:sp macro="" textlink="%s"><xdr:nvSpPr><xdr:cNvPr id="%d" name="TextBox %d"/><xdr:cNvSpPr txBox="1"/></xdr:nvSpPr>'
            '<xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1000" cy="1000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr>'
            '<xdr:txBody><a:bodyPr/><a:lstStyle/><a:p><a:fld id="{1C2B2B2B-0000-4000-8000-00000000000%d}" type="TxLink"><a:t>x</a:t></a:fld></a:p></xdr:txBody>'
            '</xdr:sp><xdr:clientData/></xdr:twoCellAnchor>' % (n * 3, n * 3 + 2, link, n + 1, n, n))
files = {
'[Content_Types].xml': '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
  '<Default Extension="xml" ContentType="application/xml"/>'
  '<Default Extension="vml" ContentType="' + CT + 'vmlDrawing"/>'
  '<Override PartName="/xl/workbook.xml" ContentType="' + CT + 'spreadsheetml.sheet.main+xml"/>'
  + ''.join('<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="' % i + CT + 'spreadsheetml.worksheet+xml"/>' for i in (1, 2, 3)) +
  '<Override PartName="/xl/drawings/drawing1.xml" ContentType="' + CT + 'drawing+xml"/>'
  '<Override PartName="/xl/drawings/drawing2.xml" ContentType="' + CT + 'drawingml.chartshapes+xml"/>'
  '<Override PartName="/xl/ctrlProps/ctrlProp1.xml" ContentType="application/vnd.ms-excel.controlproperties+xml"/>'
  '</Types>',
'_rels/.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId1" Type="' + RT + 'officeDocument" Target="xl/workbook.xml"/></Relationships>',
'xl/workbook.xml': '<workbook xmlns="' + M + '" xmlns:r="' + R + '"><sheets>' + sheet('Sheet1', 'rId1') + sheet('Sheet2', 'rId2')
  + sheet('My Sheet', 'rId3') + '</sheets></workbook>',
'xl/_rels/workbook.xml.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  + ''.join('<Relationship Id="rId%d" Type="' % i + RT + 'worksheet" Target="worksheets/sheet%d.xml"/>' % i for i in (1, 2, 3)) +
  '</Relationships>',
'xl/worksheets/sheet1.xml': '<worksheet xmlns="' + M + '" xmlns:r="' + R + '" xmlns:mc="' + MC + '" xmlns:x14="' + X14 + '" xmlns:xm="' + XM + '">'
  '<sheetData><row r="1"><c r="A1"><f>Sheet2!A1</f></c></row></sheetData>'
  '<conditionalFormatting sqref="B1"><cfRule type="expression" priority="1"><formula>\'My Sheet\'!$A$1&gt;0</formula></cfRule></conditionalFormatting>'
  '<dataValidations count="1"><dataValidation type="list" sqref="B2"><formula1>Sheet2!$A$1:$A$3</formula1></dataValidation></dataValidations>'
  '<hyperlinks><hyperlink ref="A5" location="Sheet2!A1" display="Sheet2!A1"/></hyperlinks>'
  '<drawing r:id="rId1"/><legacyDrawing r:id="rId2"/><mc:AlternateContent><mc:Choice Requires="x14"><controls>'
  '<mc:AlternateContent><mc:Choice Requires="x14"><control shapeId="1025" r:id="rId3" name="List Box 1">'
  '<controlPr defaultSize="0" autoLine="0" linkedCell="Sheet2!$C$1" listFillRange="\'My Sheet\'!$A$1:$A$3"><anchor><from><xdr:col xmlns:xdr="' + XDR + '">1</xdr:col></from></anchor></controlPr>'
  '</control></mc:Choice><mc:Fallback><control shapeId="1025" r:id="rId3" name="List Box 1"/></mc:Fallback></mc:AlternateContent></controls></mc:Choice></mc:AlternateContent>'
  '<extLst><ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}"><x14:conditionalFormattings><x14:conditionalFormatting>'
  '<x14:cfRule type="expression" priority="2" id="{00000000-0000-4000-8000-000000000001}"><xm:f>Sheet2!$A$2&lt;0</xm:f></x14:cfRule>'
  '<xm:sqref>B3</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext>'
  '<ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}"><x14:dataValidations count="1"><x14:dataValidation type="list">'
  '<x14:formula1><xm:f>\'My Sheet\'!$A$1:$A$3</xm:f></x14:formula1><xm:sqref>B4</xm:sqref></x14:dataValidation></x14:dataValidations></ext></extLst>'
  '</worksheet>',
'xl/worksheets/_rels/sheet1.xml.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId1" Type="' + RT + 'drawing" Target="../drawings/drawing1.xml"/>'
  '<Relationship Id="rId2" Type="' + RT + 'vmlDrawing" Target="../drawings/vmlDrawing1.vml"/>'
  '<Relationship Id="rId3" Type="http://schemas.microsoft.com/office/2006/relationships/ctrlProp" Target="../ctrlProps/ctrlProp1.xml"/>'
  '</Relationships>',
'xl/worksheets/sheet2.xml': '<worksheet xmlns="' + M + '"><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData></worksheet>',
'xl/worksheets/sheet3.xml': '<worksheet xmlns="' + M + '"><sheetData><row r="1"><c r="A1"><v>2</v></c></row></sheetData></worksheet>',
'xl/drawings/drawing1.xml': '<xdr:wsDr xmlns:xdr="' + XDR + '" xmlns:a="' + A + '">' + shape(0, 'Sheet2!$A$1') + shape(1, "'My Sheet'!$B$2")
  + shape(2, '$A$1') +
  '<xdr:twoCellAnchor><xdr:from><xdr:col>6</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>'
  '<xdr:to><xdr:col>8</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>4</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>'
  '<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="9" name="Picture 9"/><xdr:cNvPicPr><a:extLst><a:ext uri="{84589F7E-364E-4C9E-8A38-B11213B215E9}">'
  '<a14:cameraTool xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main" cellRange="Sheet2!$A$1:$B$2" spid="_x0000_s1026"/>'
  '</a:ext></a:extLst></xdr:cNvPicPr></xdr:nvPicPr><xdr:blipFill><a:blip/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>'
  '<xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>',
'xl/drawings/drawing2.xml': '<c:userShapes xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
  'xmlns:cdr="http://schemas.openxmlformats.org/drawingml/2006/chartDrawing" xmlns:a="' + A + '"><cdr:relSizeAnchor>'
  '<cdr:from><cdr:x>0.1</cdr:x><cdr:y>0.1</cdr:y></cdr:from><cdr:to><cdr:x>0.3</cdr:x><cdr:y>0.2</cdr:y></cdr:to>'
  '<cdr:sp macro="" textlink="Sheet2!$A$1"><cdr:nvSpPr><cdr:cNvPr id="2" name="TextBox 1"/><cdr:cNvSpPr txBox="1"/></cdr:nvSpPr>'
  '<cdr:spPr/></cdr:sp></cdr:relSizeAnchor></c:userShapes>',
'xl/drawings/vmlDrawing1.vml': "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\"\r\n xmlns:o=\"urn:schemas-microsoft-com:office:office\"\r\n"
  " xmlns:x=\"urn:schemas-microsoft-com:office:excel\">\r\n <o:shapelayout v:ext=\"edit\">\r\n  <o:idmap v:ext=\"edit\" data=\"1\"/>\r\n </o:shapelayout>"
  "<v:shape id=\"_x0000_s1025\" type=\"#_x0000_t201\" style='position:absolute;margin-left:200pt;margin-top:15pt;width:96pt;height:60pt'>\r\n"
  "  <x:ClientData ObjectType=\"List\">\r\n   <x:Anchor>\r\n    4, 0, 1, 0, 6, 0, 5, 0</x:Anchor>\r\n"
  "   <x:FmlaLink>Sheet2!$C$1</x:FmlaLink>\r\n   <x:FmlaRange>'My Sheet'!$A$1:$A$3</x:FmlaRange>\r\n"
  "   <x:FmlaTxbx>Sheet2!$D$1</x:FmlaTxbx>\r\n   <x:FmlaGroup>Sheet2!$E$1</x:FmlaGroup>\r\n   <x:FmlaMacro>[0]!Sheet2!Run</x:FmlaMacro>\r\n"
  "  </x:ClientData>\r\n </v:shape></xml>",
'xl/ctrlProps/ctrlProp1.xml': '<formControlPr xmlns="' + X14 + '" objectType="List" fmlaLink="Sheet2!$C$1" fmlaRange="\'My Sheet\'!$A$1:$A$3" '
  'fmlaTxbx="Sheet2!$D$1" fmlaGroup="Sheet2!$E$1" fmlaMacro="[0]!Sheet2!Run"/>',
}
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    for name, text in files.items():
        z.writestr(name, text)
)py";

// Every formula an object or a sheet part keeps, by entry and kind, and the hyperlinks'
// locations; read with python's zip and regular expressions, then opened by openpyxl.
const QString LinksScript = QStringLiteral(R"py(
import re, zipfile, openpyxl
z = zipfile.ZipFile(path)
for n in sorted(z.namelist()):
    t = z.read(n).decode('utf-8')
    for m in re.finditer(r'\b(textlink|cellRange|fmla\w+|linkedCell|listFillRange|location)="([^"]*)"', t):
        print(n, m.group(1), m.group(2))
    for m in re.finditer(r'<(x:Fmla\w+|xm:f|f|formula1|formula)>([^<]*)<', t):
        print(n, m.group(1), m.group(2).replace('&gt;', '>').replace('&lt;', '<'))
openpyxl.load_workbook(path)
)py");

TEST(SheetRename, LinksOfObjectsFollowTheSheet)
{
    ole::registerInprocServer(ProgId, [] { return ole::DispatchPtr(std::make_shared<sheet::Application>()); });
    // original is built by the script and never opened by the model. path is a copy that the
    // rename saves over.
    const QString dir = testenv::makeTempDir(QStringLiteral("renamelinks"));
    const QString original = dir + QStringLiteral("/original.xlsx");
    const QString path = dir + QStringLiteral("/links.xlsx");
    // The writer prints nothing, so an empty result shows the script ran without error.
    ASSERT_EQ(ziptest::runPythonReader(original, QString::fromLatin1(WriteLinkedObjects)), QString());
    ASSERT_TRUE(QFile::copy(original, path));
    // The copy is made readable and writable by its owner so Save can replace it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // before is the dump of the untouched package, from which the expectation is derived.
    const QString before = ziptest::runPythonReader(original, LinksScript);

    const DispatchPtr app = ole::createObject(ProgId);
    const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    // A new name that needs quotes, and one that no longer does.
    object(book, "Worksheets", {QStringLiteral("Sheet2")})->put(QStringLiteral("Name"), QStringLiteral("Second Sheet"));
    object(book, "Worksheets", {QStringLiteral("My Sheet")})->put(QStringLiteral("Name"), QStringLiteral("Mine"));
    book->call(QStringLiteral("Save"));
    app->call(QStringLiteral("Quit"));
    ole::registerInprocServer(ProgId, nullptr);

    // Each reference follows; a macro, a link without a sheet and a hyperlink stay.
    QStringList expected;
    // The expectation follows from before. Except for hyperlink location lines and macro lines,
    // each "Sheet2!" becomes "'Second Sheet'!" and each "'My Sheet'!" becomes "Mine!". A link with
    // no sheet, such as $A$1, has nothing to replace.
    for (QString line : before.split(QLatin1Char('\n'))) {
        if (!line.contains(QStringLiteral(" location ")) && !line.contains(QStringLiteral("Macro")))
            line.replace(QStringLiteral("Sheet2!"), QStringLiteral("'Second Sheet'!")).replace(QStringLiteral("'My Sheet'!"), QStringLiteral("Mine!"));
        expected << line;
    }
    EXPECT_EQ(ziptest::runPythonReader(path, LinksScript), expected.join(QLatin1Char('\n')));
    // Shows that the dump did read the legacy drawing's formulas, so the comparison is not passing
    // on an empty list.
    EXPECT_TRUE(before.contains(QStringLiteral("xl/drawings/vmlDrawing1.vml x:FmlaGroup Sheet2!$E$1"))) << before.toStdString();
}

// ---- Across the real server -----------------------------------------------------------------

TEST(NamesServer, RenamesThroughTheServerProcess)
{
    // A class file maps NamesTest.Application to the server binary. ScopedEnv points
    // ZANDREL_AUTOMATION_CLASSES at that file for the rest of this test.
    const QByteArray server = QByteArrayLiteral(ZANDREL_BIN_DIR "/sheetserver");
    const QString classes = testenv::writeFile(testenv::root() + QStringLiteral("/names-classes.ini"),
                                               "[NamesTest.Application]\nclass=NamesTest.Application.16\nserver=" + server + "\n");
    const testenv::ScopedEnv registry("ZANDREL_AUTOMATION_CLASSES", classes);
    const QString path = copyOf("names.xlsx");
    {
        const DispatchPtr app = createObject(QStringLiteral("NamesTest.Application"));
        const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
        const DispatchPtr names = object(book, "Names");
        names->get(QStringLiteral("Item"), {QStringLiteral("Rate")}).toDispatch()->put(QStringLiteral("Name"), QStringLiteral("Price"));
        object(book, "Worksheets", {QStringLiteral("My Sheet")})->put(QStringLiteral("Name"), QStringLiteral("It's"));
        // An invalid sheet name raises the same code across the process boundary as it does in
        // process.
        EXPECT_EQ(raised([&] { object(book, "Worksheets", {1})->put(QStringLiteral("Name"), QStringLiteral("a/b")); }).code,
                  HRESULT(0x800A03EC));
        // Close with true saves the two renames before Quit.
        book->call(QStringLiteral("Close"), {true});
        app->call(QStringLiteral("Quit"));
    }
    // Twice and Data's B1 now use Price, and Other's A1 refers to the renamed sheet with its
    // apostrophe doubled.
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral(
                  "import openpyxl\nwb = openpyxl.load_workbook(path)\n"
                  "print(wb.sheetnames, wb.defined_names.get('Twice').attr_text)\n"
                  "print(wb['Data']['B1'].value, wb['Other']['A1'].value)\n")),
              QStringLiteral("['Data', \"It's\", 'Other'] Price*2\n=Price*2 =Data!A1+'It''s'!B2"));
}

// ---- Table columns follow their header cells ------------------------------------------------

// Each table of sheet Data with its column names and whether they equal the header cells as
// openpyxl reads both; the tables' own formulas, every cell formula and the defined names as
// stored. Line breaks show as "\n".
const QString TablesScript = QStringLiteral(R"(
import zipfile, xml.etree.ElementTree as ET, openpyxl
from openpyxl.utils.cell import range_boundaries
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
def show(t): return t.replace('\n', '\\n')
z = zipfile.ZipFile(path)
data = openpyxl.load_workbook(path)['Data']
for t in sorted(data.tables.values(), key=lambda t: t.displayName):
    names = [c.name for c in t.tableColumns]
    left, top = range_boundaries(t.ref)[:2]
    headers = [data.cell(row=top, column=left + i).value for i in range(len(names))]
    print('table', t.displayName, show('|'.join(names)), 'headers ok' if headers == names else show('headers %r' % headers))
    for c in t.tableColumns:
        for kind, f in (('calc', c.calculatedColumnFormula), ('total', c.totalsRowFormula)):
            if f is not None:
                print(kind, t.displayName, show(f.attr_text))
for n in sorted(z.namelist()):
    if n.startswith('xl/worksheets/sheet'):
        for c in ET.fromstring(z.read(n)).iter(M + 'c'):
            f = c.find(M + 'f')
            if f is not None and f.text:
                print(n[14:20], c.get('r'), show(f.text))
for d in ET.fromstring(z.read('xl/workbook.xml')).iter(M + 'definedName'):
    print('name', d.get('name'), show(d.text))
)");

// A separate registration name, so this test does not share a factory with the Names fixture.
const QString TablesProgId = QStringLiteral("TablesTest.InProc");

// Every spelling the two fixtures give a reference to Sales' column from inside or outside the
// table, old -> new, for a column renamed from `from` to `to` (escaped: how a reference spells
// it; bare: how it stands after "[#This Row],", bracketed when it cannot stand bare).
QList<QPair<QString, QString>> columnReferences(const QString &from, const QString &escaped, const QString &bare)
{
    // Six spellings, each paired with its replacement. For example, from "Qty" to "Amount":
    // "Sales[Qty]" becomes "Sales[Amount]" and "(109,[Qty])" becomes "(109,[Amount])". The bare
    // form differs only when the name needs brackets: "[[#This Row],Qty]" becomes "[[#This
    // Row],[Qty\nkg]]".
    return {{QStringLiteral("Sales[%1]").arg(from), QStringLiteral("Sales[%1]").arg(escaped)},
            {QStringLiteral("[[#This Row],[%1]]").arg(from), QStringLiteral("[[#This Row],[%1]]").arg(escaped)},
            {QStringLiteral("[[#This Row],%1]").arg(from), QStringLiteral("[[#This Row],%1]").arg(bare)},
            {QStringLiteral("(109,[%1])").arg(from), QStringLiteral("(109,[%1])").arg(escaped)},
            {QStringLiteral("Sales[[%1]:").arg(from), QStringLiteral("Sales[[%1]:").arg(escaped)},
            {QStringLiteral(":[%1]]").arg(from), QStringLiteral(":[%1]]").arg(escaped)}};
}

// A description for failure messages, an edit applied to sheet Data, and the replacements it
// should cause.
struct HeaderEditCase
{
    const char *what;
    std::function<void(const DispatchPtr &data)> edit;
    QList<QPair<QString, QString>> changes; // in the dump of the fixture
};

TEST(TableHeaders, ColumnsAndTheirReferencesFollowEditedHeaders)
{
    const auto range = [](const DispatchPtr &data, const char *address) {
        return object(data, "Range", {QString::fromUtf8(address)});
    };
    // Calls Range.Replace with the search text, the replacement and LookAt 2, all as named
    // arguments.
    const auto replace = [&](const DispatchPtr &data, const char *address, const char *what, const char *with) {
        range(data, address)->call(QStringLiteral("Replace"), {},
                                  {{QStringLiteral("What"), QString::fromUtf8(what)},
                                   {QStringLiteral("Replacement"), QString::fromUtf8(with)},
                                   {QStringLiteral("LookAt"), 2}});
    };
    // Joins the table line's change with the reference changes, so a case can list both.
    const auto plus = [](QList<QPair<QString, QString>> a, const QList<QPair<QString, QString>> &b) { return a + b; };
    // The header holds brackets, a #, and apostrophes. The escaped spelling prefixes '[, '], '#
    // and doubles each apostrophe, so 'net' becomes ''net''.
    const QString oddPrice = QStringLiteral("Price [\u20ac] #1 'net'");
    const QString oddEscaped = QStringLiteral("Price '[\u20ac'] '#1 ''net''");
    // Editing a data cell changes nothing. "qty" clashes with Qty regardless of case, so the first
    // column becomes qty2. 2024 becomes the header text "2024". An emptied third header becomes
    // Column3. Total has no references in the dump, so its case lists only the table line.
    const HeaderEditCase cases[] = {
        {"a data cell: no column changes", [&](const DispatchPtr &d) { range(d, "A2")->put(QStringLiteral("Value"), QStringLiteral("Quince")); }, {}},
        {"Replace in the header row",
         [&](const DispatchPtr &d) { replace(d, "A1:D1", "Qty", "Amount"); },
         plus({{QStringLiteral("Sales Name|Qty|"), QStringLiteral("Sales Name|Amount|")}},
              columnReferences(QStringLiteral("Qty"), QStringLiteral("Amount"), QStringLiteral("Amount")))},
        {"Replace over the sheet renames both tables' columns",
         [&](const DispatchPtr &d) { replace(d, "A1", "Name", "Nom"); },
         plus({{QStringLiteral("Name|Qty"), QStringLiteral("Nom|Qty")}},
              columnReferences(QStringLiteral("Name"), QStringLiteral("Nom"), QStringLiteral("Nom")))},
        {"Value with a line break",
         [&](const DispatchPtr &d) { range(d, "B1")->put(QStringLiteral("Value"), QStringLiteral("Qty\nkg")); },
         plus({{QStringLiteral("Sales Name|Qty|"), QStringLiteral("Sales Name|Qty\\nkg|")}},
              columnReferences(QStringLiteral("Qty"), QStringLiteral("Qty\\nkg"), QStringLiteral("[Qty\\nkg]")))},
        {"Formula with characters references escape",
         [&](const DispatchPtr &d) { range(d, "C1")->put(QStringLiteral("Formula"), oddPrice); },
         plus({{QStringLiteral("|Qty|Price|"), QStringLiteral("|Qty|%1|").arg(oddPrice)}},
              columnReferences(QStringLiteral("Price"), oddEscaped, QLatin1Char('[') + oddEscaped + QLatin1Char(']')))},
        {"a name another column has becomes unique",
         [&](const DispatchPtr &d) { range(d, "A1")->put(QStringLiteral("Value"), QStringLiteral("qty")); },
         plus({{QStringLiteral("Sales Name|"), QStringLiteral("Sales qty2|")}},
              columnReferences(QStringLiteral("Name"), QStringLiteral("qty2"), QStringLiteral("qty2")))},
        {"a number is the header's text",
         [&](const DispatchPtr &d) { range(d, "D1")->put(QStringLiteral("Value"), 2024); },
         {{QStringLiteral("|Price|Total "), QStringLiteral("|Price|2024 ")}}},
        {"an emptied header is named after its position",
         [&](const DispatchPtr &d) { range(d, "C1")->put(QStringLiteral("Value"), Variant()); },
         plus({{QStringLiteral("|Qty|Price|"), QStringLiteral("|Qty|Column3|")}},
              columnReferences(QStringLiteral("Price"), QStringLiteral("Column3"), QStringLiteral("Column3")))},
    };

    // One application serves every case. Each case opens its own copy, so no edit carries over to
    // another.
    ole::registerInprocServer(TablesProgId, [] { return ole::DispatchPtr(std::make_shared<sheet::Application>()); });
    const DispatchPtr app = ole::createObject(TablesProgId);
    for (const char *writer : {"tables_openpyxl.xlsx", "tables_xlsxwriter.xlsx"}) {
        const QString original = ziptest::runPythonReader(fixture(writer), TablesScript);
        // Every case's expectation is a replacement in this text, so the fixture's Sales table
        // must first show its four columns matching their header cells.
        ASSERT_TRUE(original.contains(QStringLiteral("table Sales Name|Qty|Price|Total headers ok"))) << original.toStdString();
        for (const HeaderEditCase &c : cases) {
            const QString path = copyOf(writer);
            const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
            c.edit(object(book, "Worksheets", {QStringLiteral("Data")}));
            book->call(QStringLiteral("Save"));
            // Save has written the edit; Close does not save again.
            book->call(QStringLiteral("Close"), {false});
            QString expected = original;
            for (const auto &[from, to] : c.changes)
                expected.replace(from, to);
            // The writer and case are streamed into the message, so a failure names both.
            EXPECT_EQ(ziptest::runPythonReader(path, TablesScript), expected) << writer << ": " << c.what;
        }
    }
    // Quit and unregistration close the shared application once all writers and cases are done.
    app->call(QStringLiteral("Quit"));
    ole::registerInprocServer(TablesProgId, nullptr);
}

} // namespace
