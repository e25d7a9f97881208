// The formula grammar: every form a writer stores reads, and what a replacement breaks does not.
// The strongest check is the last: every formula stored in the test workbooks, and every
// formula openpyxl and LibreOffice write, must read, since refusing a real formula would stop
// a run on a good workbook.

#include "ZipCompare.h"

#include "sheetserver/ooxml/FormulaGrammar.h"
#include "sheetserver/ooxml/FormulaTokens.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

using ooxml::checkFormulaSyntax;

namespace {

TEST(FormulaGrammar, ReadsEveryFormAWriterStores)
{
    const char *const forms[] = {
        // operators and operands in order
        "1+2*3-4/5^6&\"a\"", "-A1%", "--A1%%", "+-1", "A1=B1", "A1<>B1", "A1<=B1", "A1>=B1", "A1<B1", "A1>B1",
        " A1 + B1 ", "A1\n+B1", "(((1)))",
        // numbers, strings, booleans, error values
        "1.5E+3+.5+1e-2+1.", "\"say \"\"hi\"\"\"", "\"\"", "TRUE", "FALSE()", "#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
        "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA", "#SPILL!", "#CALC!", "#n/a",
        // functions: empty arguments, unknown names, prefixes, a call of a call
        "SUM(A1:A3)", "IF(A1,,)", "F()", "F(,)", "NOW()", "SUM()+COUNT()+COUNTA()+PRODUCT()+SUMSQ()", "CONCATENATE()", "MyUnknownFunction(1)", "_xlfn.CONCAT(A1,B1)",
        "_xlfn._xlws.SORT(A1:A3)", "_xludf.MYFUNC(1)", "__xludf.DUMMYFUNCTION(\"x\")", "_xlfn.LAMBDA(_xlpm.x,_xlpm.x+1)(2)",
        "_xlfn.LET(_xlpm.x,1,_xlpm.x+1)", "LOG10(100)", "F.DIST.RT(1,2,3)", "SUM( A1 , B1 )", "[1]!MacroFn(1)",
        // array constants
        "{1,2;3,4}", "{1,-2,\"x\",TRUE,#N/A}", "{1,,2}",
        // A1 references, whole rows and columns, ranges, unions, intersections
        "$A$1+A$1+$A1", "XFD1048576", "A:A", "$B:$C", "1:1", "$2:$3", "A1:B2:C3", "(A1,B1)", "SUM((A1,B1))",
        "A1:B5 B2:C3", "INDEX(A:A,1) B:B", "INDEX(A:A,1):A3", "A1 (B1)", "(A1~B1~C1)",
        // a name intersected with a group or with what a function that is no built-in one gives
        "SUM(Data (Jan))", "SUM(Data (Jan,Feb))", "SUM(MyUdf(A1:C5) B2:C2)", "SU M(A1:A3)", "_xlfn.XLOOKUP(1,A:A,B:B) C:C",
        "Sheet1!$A$1:$B$2,Sheet1!$D$1:$E$2",
        // sheets, 3-D and other workbooks as files store them
        "Sheet1!A1", "'My Sheet'!A1", "'It''s'!A1", "Sheet1!A1:Sheet1!B2", "Sheet1:Sheet3!A1", "'Sheet 1:Sheet 3'!A1",
        "Data:'My Sheet'!A1", "Sheet1!1:1", "Sheet1!$A:$A", "Sheet1!#REF!", "#REF!A1", "[1]Sheet1!$A$1", "[1]!Rate",
        "[0]!Rate", "'[Book.xlsx]Sheet 1'!A1", "'C:\\dir\\[Book.xlsx]Sheet1'!A1", "[Book.xlsx]Sheet1!A1",
        // other workbooks as LibreOffice stores them
        "['file:///home/me/source.xlsx']Sheet1!A1", "SUM(['file:///home/me/It''s [old].xlsx']'My Sheet'!$A$1:$B$2)",
        "['file:///C:/data/b.xlsx']Sheet1:Sheet3!A1", "['file:///home/me/b.xlsx']Sheet1!#REF!",
        "Book.xlsx!Rate", "'\xC3\x9C" "bersicht'!A1",
        // spill, implicit intersection
        "A1#", "Sheet1!A1#", "@A1:A10", "@Table1[Col]", "_xlfn.SINGLE(A1:A10)", "_xlfn.ANCHORARRAY(A1)",
        // defined names
        "Rate*2", "Sheet1!Rate", "Name.With.Dots", "\\Back", "Quest?ion", "_Under", "\xC3\x84nderung+1",
        // structured references
        "Table1[Column]", "Table1[Col with space]", "Table1[[#This Row],[Column]]", "Table1[[#This Row],Column]",
        "Table1[[#Headers],[#Data],[Col1]:[Col2]]", "Table1[[#Data],[#Totals]]", "Table1[#Totals]", "Table1[#All]",
        "Table1[#Data]", "Table1[#Headers]", "Table1[#This Row]", "Table1[#totals]", "Table1[[#THIS ROW],[Col]]",
        "Table1[@Column]", "Table1[@[Col with space]]", "Table1[@[Col1]:[Col2]]", "Table1[@]", "[@Col]",
        "[[#This Row],[Col]]", "[#Totals]", "Table1[]", "Table1[Col']x]", "Table1[Price '[EUR']]", "Table1['#Col]",
        "Table1[No'#]", "Table1[It''s]", "Table1[ [#This Row] , [Col] ]", "SUM(Table1[[Col1]:[Col2]])",
        "[1]!Table1[Col]", "Tabelle1[[#This Row],[Total]]/Tabelle1[[#Totals],[Total]]",
    };
    for (const char *formula : forms) {
        const ooxml::FormulaSyntax s = checkFormulaSyntax(formula);
        EXPECT_TRUE(s.isValid()) << formula << "\n  at " << s.offset() << ": " << s.errorString();
    }
}

TEST(FormulaGrammar, RefusesWhatAReplacementBreaks)
{
    const struct
    {
        const char *formula;
        std::size_t offset;
        const char *reason; // a part of the reason given
    } rows[] = {
        // an item specifier changed ("Total" -> "Summe")
        {"Tabelle1[[#This Row],[Summe]]/Tabelle1[[#Summes],[Summe]]", 40, "\"#Summes\" is no item of a table reference"},
        {"Table1[#Summes]", 7, "\"#Summes\" is no item"},
        {"Table1[[#Alle],[Col]]", 8, "\"#Alle\" is no item"},
        {"Table1[[Col1]:[#Totals]]", 15, "\":\" in a table reference joins two columns"},
        {"Table1[[Col]x]", 12, "joined by \",\" or \":\""},
        // a function's name split from its parenthesis
        {"SU SUM(A1:A3)", 3, "\"SUM\" is none"},
        {"SUM (A1:A3)", 3, "a function's name must be followed directly by its \"(\""},
        {"LOG10 (5)", 6, "\"(\" is none"},
        // an operator doubled, or without its operand
        {"A1**2", 3, "\"*\" cannot stand here"},
        {"A1*/2", 3, "\"/\" cannot stand here"},
        {"A1=<B1", 3, "\"<\" cannot stand here"},
        {"A1+", 3, "the formula ends where a value or reference must follow"},
        {"=A1", 0, "\"=\" cannot stand here"},
        {"A1;B1", 2, "\";\" cannot stand here"},
        // strings, names in apostrophes, brackets and parentheses that never close
        {"\"open", 0, "a string opened with '\"' is never closed"},
        {"\"a\"\"", 0, "never closed"},
        {"'My Sheet!A1", 0, "a sheet's name opened with \"'\" is never closed"},
        {"'My Sheet'", 0, "followed by \"!\""},
        {"''!A1", 0, "is empty"},
        {"SUM(A1", 3, "\"(\" is never closed"},
        {"(A1", 0, "\"(\" is never closed"},
        {"A1)", 2, "\")\" closes no parenthesis"},
        {"{1,2", 0, "\"{\" is never closed"},
        {"Tbl[[Col]", 3, "\"[\" is never closed"},
        {"['file:///home/me/b.xlsx'Sheet1!A1", 0, "\"[\" is never closed"},
        {"['file:///home/me/b.xlsx']A1", 0, "must be followed by a sheet's name and \"!\""},
        {"A1]", 2, "\"]\" cannot stand here"},
        // a sheet prefix broken
        {"Sheet 1!A1", 6, "must stand in apostrophes"},
        {"Sheet1!", 7, "a reference must follow \"!\""},
        {"Sheet1! A1", 7, "a reference must follow \"!\""},
        {"Sheet1!5", 7, "a reference must follow \"!\""},
        // constants and references spelt wrong
        {"#Foo!", 0, "\"#Foo!\" is no error value"},
        {"1A", 0, "\"1A\" is neither a number nor a name"},
        {"1.5.2", 0, "is neither a number nor a name"},
        {"A$B", 0, "\"$\" marks absolute references only"},
        {"{A1}", 1, "an array holds constants only"},
        {"1 2", 0, "\"1\" is none"},
        {"A1:5", 2, "\":\" joins references only"},
        {"", 0, "the formula is empty"},
        {" \n", 0, "the formula is empty"},
    };
    for (const auto &row : rows) {
        const ooxml::FormulaSyntax s = checkFormulaSyntax(row.formula);
        EXPECT_FALSE(s.isValid()) << row.formula;
        EXPECT_EQ(s.offset(), row.offset) << row.formula << ": " << s.errorString();
        EXPECT_NE(s.errorString().find(row.reason), std::string::npos) << row.formula << ": " << s.errorString();
    }
}

// The formula reads when reason is nullptr; else it is refused at offset for a reason that
// holds reason's text.
void expectReading(const std::string &formula, std::size_t offset, const char *reason, const ooxml::TableColumnCheck &columns = {})
{
    const ooxml::FormulaSyntax s = checkFormulaSyntax(formula, columns);
    const std::string shown = formula.substr(0, 60);
    if (!reason) {
        EXPECT_TRUE(s.isValid()) << shown << "\n  at " << s.offset() << ": " << s.errorString();
        return;
    }
    EXPECT_FALSE(s.isValid()) << shown;
    EXPECT_EQ(s.offset(), offset) << shown << ": " << s.errorString();
    EXPECT_NE(s.errorString().find(reason), std::string::npos) << shown << ": " << s.errorString();
}

// What a replacement pushes past the application's limits is refused, with where and why; a
// formula just inside each limit still reads.
TEST(FormulaGrammar, RefusesWhatPassesTheApplicationsLimits)
{
    const auto repeated = [](const std::string &s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    const auto nested = [&](int calls) { return repeated("ABS(", calls) + "1" + std::string(std::size_t(calls), ')'); };
    const auto arguments = [&](const char *function, int count) {
        return std::string(function) + "(A1" + repeated(",A1", count - 1) + ")";
    };
    const std::string longPath = "file:///home/me/" + std::string(240, 'x') + ".xlsx"; // 261 characters
    const std::string path255 = longPath.substr(0, 255);
    const std::string umlauts255 = repeated("\xC3\xA4", 255); // 510 bytes, 255 characters
    const struct
    {
        std::string formula;
        std::size_t offset;
        const char *reason; // a part of the reason given; nullptr: valid
    } rows[] = {
        // text literals: 255 characters, a doubled quote counting once
        {"HYPERLINK(\"" + longPath + "\",\"Source\")", 10, "a string in a formula holds at most 255 characters, and this one 261"},
        {"IF(A1=\"" + longPath + "\",1,0)", 6, "at most 255 characters"},
        {"{1,\"" + longPath + "\"}", 3, "at most 255 characters"},
        {"HYPERLINK(\"" + path255 + "\")", 0, nullptr},
        {"\"" + umlauts255 + "\"", 0, nullptr},
        {"\"" + umlauts255 + "x\"", 0, "this one 256"},
        {"\"" + repeated("\"\"", 255) + "\"", 0, nullptr},
        // calls inside calls, and arguments
        {nested(64), 0, nullptr},
        {nested(65), 256, "more than 64 functions are nested inside one another"},
        {arguments("SUM", 255), 0, nullptr},
        {arguments("SUM", 256), 3, "a function takes at most 255 arguments, and \"SUM\" is given 256"},
        {arguments("MyUdf", 256), 5, "at most 255 arguments"},
        // a built-in function's arguments
        {"ROUND(A1)", 0, "\"ROUND\" takes 2 arguments, and is given 1"},
        {"ROUND(A1,)", 0, nullptr},
        {"IF(A1,1,2,3)", 0, "\"IF\" takes from 1 to 3 arguments, and is given 4"},
        {"1+NOW(1)", 2, "\"NOW\" takes 0 arguments, and is given 1"},
        {"now()+pi()", 0, nullptr},
        {"HYPERLINK()", 0, "takes from 1 to 2 arguments, and is given 0"},
        {"_xlfn.CONCAT()", 0, "\"_xlfn.CONCAT\" takes from 1 to 255 arguments"},
        {"_xlfn._xlws.SORT(A1:A3,1,1,FALSE,1)", 0, "\"_xlfn._xlws.SORT\" takes from 1 to 4 arguments"},
        {"CONCAT()", 0, nullptr},            // no built-in function without its prefix
        {"_xlfn.ROUND(A1)", 0, nullptr},     // nor one of the first with it
        {"_xlfn.LAMBDA(1)", 0, nullptr},     // a later one left unchecked
        {"[1]!ROUND(A1)", 0, nullptr},       // another workbook's
        {"MyUdf(1,2,3,4,5,6,7,8)", 0, nullptr},
        // items of a structured reference that cannot go together
        {"Table1[[#All],[#Data]]", 7, "the items of this table reference cannot go together"},
        {"Table1[[#This Row],[#Totals]]", 7, "cannot go together"},
        {"Table1[[#Headers],[#Totals]]", 7, "cannot go together"},
        {"SUM([[#Totals],[#This Row],[Col]])", 5, "cannot go together"},
        {"Table1[[#Headers],[#Data],[Col]]", 0, nullptr},
        {"Table1[[#Data],[#Totals],[Col1]:[Col2]]", 0, nullptr},
        {"Table1[[#This Row],[Col]]", 0, nullptr},
        // the formula's length: 8,192 characters with its "="
        {std::string(8189, '1') + "+1", 0, nullptr},
        {std::string(8190, '1') + "+1", 0, "the formula is longer than 8192 characters"},
    };
    for (const auto &row : rows)
        expectReading(row.formula, row.offset, row.reason);
}

// The columns a structured reference names are checked where the caller knows the tables:
// a missing one is refused, one of an unknown table or another workbook is the application's
// to decide.
TEST(FormulaGrammar, RefusesAColumnTheTableDoesNotHave)
{
    const ooxml::TableColumnCheck salesColumns = [](std::optional<std::string_view> table, std::string_view column) {
        if (table && !ooxml::sameName(*table, "Sales"))
            return true;
        for (const char *c : {"Qty", "Price [EUR]", "It's"})
            if (ooxml::sameName(c, column))
                return true;
        return false;
    };
    const struct
    {
        const char *formula;
        std::size_t offset;
        const char *reason; // nullptr: valid
    } rows[] = {
        {"SUM(Sales[Qty])*sales[[#This Row],[price '[EUR']]]", 0, nullptr},
        {"[@Qty]+[@[It''s]]+Sales[[#Headers],[Qty]:[It''s]]+Sales[#Totals]+Sales[]", 0, nullptr},
        {"Other[Anything]+[1]!Sales[Menge]", 0, nullptr},
        {"SUM(Sales[Menge])", 10, "the table \"Sales\" has no column \"Menge\""},
        {"Sales[[#This Row],[Qty]:[Menge]]", 25, "has no column \"Menge\""},
        {"[@Menge]", 2, "the table the formula is in has no column \"Menge\""},
    };
    for (const auto &row : rows)
        expectReading(row.formula, row.offset, row.reason, salesColumns);
    // Without the tables, no column is checked.
    EXPECT_TRUE(checkFormulaSyntax("SUM(Sales[Menge])").isValid());
}

// The column a structured reference names is the text between its brackets, spaces included
// and "'" escapes undone: a header typed with a space at an end keeps it in every reference.
TEST(FormulaGrammar, AColumnIsAskedForWithItsSpaces)
{
    const struct
    {
        const char *formula;
        const char *column;
    } rows[] = {
        {"COUNTIF(Member_Data[Gender ],\"m\")", "Gender "},
        {"Member_Data[[#This Row],[Gender ]]", "Gender "},
        {"Member_Data[@[Gender ]]", "Gender "},
        {"Member_Data[[ Name]]", " Name"},
        {"Member_Data[@[ Name]]+[@[ Name]]", " Name"},
        {"SUM(Table1[Purchase\n price])", "Purchase\n price"},
        {"Table1[[It''s ]:[It''s ]]", "It's "},
    };
    for (const auto &row : rows) {
        std::vector<std::string> asked;
        const ooxml::TableColumnCheck record = [&](std::optional<std::string_view>, std::string_view column) {
            asked.emplace_back(column);
            return true;
        };
        EXPECT_TRUE(checkFormulaSyntax(row.formula, record).isValid()) << row.formula;
        ASSERT_FALSE(asked.empty()) << row.formula;
        for (const std::string &column : asked)
            EXPECT_EQ(column, row.column) << row.formula;
    }
}

// What a change brings in, compared with the text it changed: a problem the original already
// had (a call another program wrote, a column since gone, a long literal, deep nesting, a form
// not read) stays out of it as long as the change adds no other of its kind.
TEST(FormulaGrammar, AChangeBringsInOnlyWhatTheOriginalDidNotHave)
{
    const ooxml::TableColumnCheck salesColumns = [](std::optional<std::string_view> table, std::string_view column) {
        return (table && !ooxml::sameName(*table, "Sales")) || ooxml::sameName(column, "Qty");
    };
    const std::string literal300 = '"' + std::string(290, 'x') + " alpha end\"";
    const std::string literal250 = '"' + std::string(240, 'x') + " alpha end\"";
    const auto deep = [](const std::string &sheet) {
        std::string f;
        for (int i = 0; i < 66; ++i)
            f += "ABS(";
        return f + sheet + "!A1" + std::string(66, ')');
    };
    const struct
    {
        std::string original, changed;
        const char *brought; // part of the first problem brought in; nullptr: none
    } rows[] = {
        // the problem stays as it was
        {"FLOOR(Data!A1,1,2)", "FLOOR(Input!A1,1,2)", nullptr},
        {"averageif(A2:B2)&\"alpha\"", "averageif(A2:B2)&\"omega\"", nullptr},
        {"SUM(Sales[Menge])+Data!A1", "SUM(Sales[Menge])+Input!A1", nullptr},
        {literal300 + "&Data!A1", literal300 + "&Input!A1", nullptr},
        {literal300, "\"omega" + literal300.substr(1), nullptr},
        {deep("Data"), deep("Input"), nullptr},
        {"Sales[[#This Row],[#Totals]]+Data!A1", "Sales[[#This Row],[#Totals]]+Input!A1", nullptr},
        {"SUM (Data!A1)", "SUM (Input!A1)", nullptr},
        // the change brings in a problem of its own
        {"FLOOR(A1,1,2)+ROUND(A1,0)", "FLOOR(A1,1,2)+ROUND(A1)", "\"ROUND\" takes 2 arguments, and is given 1"},
        {"FLOOR(A1,1,2)+alpha", "FLOOR(A1,1,2)+FLOOR(B1,1,2)", "\"FLOOR\" takes 2 arguments, and is given 3"},
        {literal300 + "&" + literal250, literal300 + "&" + literal300, "at most 255 characters, and this one 300"},
        {"SUM(Sales[Menge])+Sales[[#Totals],[Qty]]", "SUM(Sales[Menge])+Sales[[#Summes],[Qty]]", "\"#Summes\" is no item"},
        {"SUM(Sales[Menge])", "SUM(Sales[Menge])+SUM(Sales[Preis])", "the table \"Sales\" has no column \"Preis\""},
        {"FLOOR(A1,1,2)+SUM(A1)", "FLOOR(A1,1,2)+SUM(A1", "\"(\" is never closed"},
    };
    for (const auto &row : rows) {
        const ooxml::FormulaSyntax original = checkFormulaSyntax(row.original, salesColumns);
        const ooxml::FormulaSyntax changed = checkFormulaSyntax(row.changed, salesColumns);
        ASSERT_FALSE(row.brought && changed.isValid()) << row.changed;
        const ooxml::FormulaSyntax brought = changed.broughtInSince(original);
        const std::string shown = row.changed.substr(0, 60);
        if (!row.brought) {
            EXPECT_FALSE(original.isValid()) << row.original.substr(0, 60);
            EXPECT_TRUE(brought.isValid()) << shown << ": " << brought.errorString();
        } else {
            EXPECT_NE(brought.errorString().find(row.brought), std::string::npos) << shown << ": " << brought.errorString();
        }
    }
}

// A hostile text nests without end: refused, and the reading never runs out of stack.
TEST(FormulaGrammar, DeepNestingIsRefusedNotFollowed)
{
    const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
    EXPECT_FALSE(checkFormulaSyntax(deep).isValid());
    const std::string calls = [] {
        std::string f;
        for (int i = 0; i < 50; ++i)
            f += "IF(A1,";
        return f + "1" + std::string(50, ')');
    }();
    EXPECT_TRUE(checkFormulaSyntax(calls).isValid());
}

// What renaming a sheet, a defined name or a table's column writes into formulas reads too,
// whatever the new name holds.
TEST(FormulaGrammar, RenamesWriteFormulasThatRead)
{
    const auto every = [](std::optional<std::string_view>) { return true; };
    for (const char *name : {"My Sheet", "It's", "2024", "A1", "R1C1", "Data-1", "\xC3\x9C" "bersicht", "TRUE"}) {
        const auto renamed = ooxml::renameSheetInFormula("SUM(Data!A1:B2)+Data:Other!C3+'Data'!D4", "Data", name);
        ASSERT_TRUE(renamed) << name;
        EXPECT_TRUE(checkFormulaSyntax(*renamed).isValid()) << *renamed;
    }
    for (const char *name : {"Col with space", "Price [EUR]", "No#", "It's", "#Totals", "a,b:c"}) {
        const auto renamed = ooxml::renameTableColumnInFormula(
            "Sales[[#This Row],[Qty]]*SUM(Sales[Qty])+[@Qty]+Sales[[#Headers],[Qty]:[Price]]+[[#This Row],Qty]", "Qty", name, every);
        ASSERT_TRUE(renamed) << name;
        EXPECT_TRUE(checkFormulaSyntax(*renamed).isValid()) << *renamed;
    }
    const auto name = ooxml::renameDefinedNameInFormula("Rate*2+Sheet1!Rate+[0]!Rate", "Rate", "New.Rate_2", every);
    ASSERT_TRUE(name);
    EXPECT_TRUE(checkFormulaSyntax(*name).isValid()) << *name;
}

// ---- Formulas other programs wrote ------------------------------------------------------------

const QString Python = QStringLiteral("/usr/bin/python3");

QString dataScript(const char *name)
{
    return QStringLiteral(ZANDREL_TEST_DATA "/") + QString::fromLatin1(name);
}

bool runPython(const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess p;
    p.start(Python, arguments);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        ADD_FAILURE() << arguments.join(QLatin1Char(' ')).toStdString() << ": " << p.readAllStandardError().toStdString();
        return false;
    }
    if (output)
        *output = p.readAllStandardOutput();
    return true;
}

// LibreOffice writes the workbooks anew in its own spelling: the copies land in outDir.
bool rewriteWithLibreOffice(const QString &soffice, const QStringList &books, const QString &outDir)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(soffice, QStringList{QStringLiteral("-env:UserInstallation=") +
                                     QUrl::fromLocalFile(testenv::makeTempDir(QStringLiteral("profile"))).toString(),
                                 QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                                 QStringLiteral("xlsx"), QStringLiteral("--outdir"), outDir} +
                         books);
    // The first start with a new profile takes a while; a hung converter must not hang the test.
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "soffice did not finish";
        return false;
    }
    return p.exitCode() == 0;
}

TEST(FormulaGrammar, RefusesNoFormulaAWriterStored)
{
    // The committed workbooks of every test folder, and workbooks openpyxl writes now.
    const QString tests = QDir::cleanPath(QStringLiteral(ZANDREL_TEST_DATA "/../../.."));
    const QString made = testenv::makeTempDir(QStringLiteral("written"));
    ASSERT_TRUE(runPython({dataScript("make_formula_book.py"), made + QStringLiteral("/forms.xlsx")}));
    ASSERT_TRUE(runPython({tests + QStringLiteral("/sheetserver/model/data/make_totals_book.py"), made + QStringLiteral("/totals.xlsx")}));
    QStringList places = {tests, made};
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (!soffice.isEmpty()) {
        const QString rewritten = testenv::makeTempDir(QStringLiteral("libreoffice"));
        ASSERT_TRUE(rewriteWithLibreOffice(soffice, {made + QStringLiteral("/forms.xlsx"), made + QStringLiteral("/totals.xlsx")},
                                           rewritten));
        ASSERT_TRUE(QFileInfo::exists(rewritten + QStringLiteral("/forms.xlsx")));
        places << rewritten;
    }

    QByteArray listed;
    ASSERT_TRUE(runPython(QStringList{dataScript("list_formulas.py")} + places, &listed));
    int count = 0;
    QMap<QString, int> kinds;
    const QRegularExpression functionNameCall(QStringLiteral("^(_xlfn\\.|_xlws\\.)*[A-Za-z][A-Za-z0-9.]*\\(Data!\\$?B\\$?2\\)$"));
    for (const QByteArray &line : listed.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        const std::string formula = entry.value(QStringLiteral("formula")).toString().toStdString();
        ++count;
        ++kinds[entry.value(QStringLiteral("kind")).toString()];
        const ooxml::FormulaSyntax s = checkFormulaSyntax(formula);
        // The list of every function's name, each called with one argument: each name must
        // read, and the only refusal is a built-in function's count of arguments.
        if (functionNameCall.match(QString::fromStdString(formula)).hasMatch() && !s.isValid()) {
            EXPECT_EQ(s.offset(), 0u) << formula << ": " << s.errorString();
            EXPECT_NE(s.errorString().find(" arguments, and is given 1"), std::string::npos) << formula << ": " << s.errorString();
            continue;
        }
        EXPECT_TRUE(s.isValid()) << entry.value(QStringLiteral("file")).toString().toStdString() << " "
                                 << entry.value(QStringLiteral("part")).toString().toStdString() << " ("
                                 << entry.value(QStringLiteral("kind")).toString().toStdString() << "): " << formula
                                 << "\n  at " << s.offset() << ": " << s.errorString();
    }
    // The walk reached every kind of place a formula is stored in.
    EXPECT_GT(count, 400);
    for (const char *kind : {"cell", "defined name", "calculated column", "totals row", "validation", "conditional format",
                             "chart", "extension"})
        EXPECT_GT(kinds.value(QString::fromLatin1(kind)), 0) << kind;
}

} // namespace
