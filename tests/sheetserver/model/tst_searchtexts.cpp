// The texts searches keep between calls: a number is passed over only where its format cannot
// show the What, and a kept text goes when its cell is written or its formula rewritten.

#include "SheetTest.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "sheetserver/model/Application.h"

using namespace ole;
using namespace sheettest;

namespace {

constexpr int Values = -4163, Formulas = -4123, Part = 2;

// Numbers whose formats show letters and signs of their own, and a formula on another sheet.
const char *const WriteBook = R"(
import xlsxwriter
book = xlsxwriter.Workbook(path)
sheet = book.add_worksheet('Sheet1')
data = book.add_worksheet('Data')
data.write_number(0, 0, 12.5)
sheet.write_number(0, 0, 12.5)
sheet.write_number(1, 0, 3, book.add_format({'num_format': '0 "kg"'}))
sheet.write_number(2, 0, 44927, book.add_format({'num_format': 'd mmm yyyy'}))
sheet.write_number(3, 0, 1e20)
sheet.write_number(4, 0, 1234, book.add_format({'num_format': '[$USD-409] #,##0'}))
sheet.write_number(5, 0, 7, book.add_format({'num_format': '0.0\\m'}))
sheet.write_formula(6, 0, '=Data!A1*2', None, 25)
book.close()
)";

class SearchTexts : public ::testing::Test
{
protected:
    void SetUp() override { open(WriteBook); }
    // Writes the workbook with python and opens it.
    void open(const char *writer)
    {
        const QString path = testenv::makeTempDir(QStringLiteral("searchtexts")) + QStringLiteral("/book.xlsx");
        ASSERT_EQ(ziptest::runPythonReader(path, QString::fromLatin1(writer)), QString());
        const QString progId = QStringLiteral("SearchTextsTest.Application");
        registerInprocServer(progId, [] { return DispatchPtr(std::make_shared<sheet::Application>()); });
        app = createObject(progId);
        book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
        cells = object(object(book, "Worksheets", {1}), "Cells");
    }
    void TearDown() override
    {
        if (book)
            book->call(QStringLiteral("Close"), {false});
    }

    QString find(const char *what, int lookIn)
    {
        const DispatchPtr found = cells->call(QStringLiteral("Find"), {QString::fromUtf8(what)},
                                              {{QStringLiteral("LookIn"), lookIn}, {QStringLiteral("LookAt"), Part}})
                                      .toDispatch();
        return found ? found->get(QStringLiteral("Address")).toString() : QString();
    }

    DispatchPtr app, book, cells;
};

TEST_F(SearchTexts, NumbersAreFoundByWhatTheirFormatsShow)
{
    const struct
    {
        const char *what;
        int lookIn;
        const char *found;
    } cases[] = {
        {"kg", Values, "$A$2"},        // quoted literal
        {"jan", Values, "$A$3"},       // month name of a date format
        {"e+2", Values, "$A$4"},       // General's exponent, case folded
        {"usd", Values, "$A$5"},       // currency of a locale tag
        {"0m", Values, "$A$6"},        // escaped literal
        {"12.5", Formulas, "$A$1"},    // constant as held
        {"data!", Formulas, "$A$7"},   // formula text
        {"25", Values, "$A$7"},        // a formula's value
        {"zz", Values, ""},
        {"kg", Formulas, ""},          // a constant is held without its format
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Twice: built, then kept.
        EXPECT_EQ(find(c.what, c.lookIn), QString::fromUtf8(c.found));
        EXPECT_EQ(find(c.what, c.lookIn), QString::fromUtf8(c.found));
    }
}

TEST_F(SearchTexts, AKeptTextGoesWithAWriteToItsCellOrARenamedSheet)
{
    EXPECT_EQ(find("12.5", Values), QStringLiteral("$A$1"));
    EXPECT_EQ(find("kg", Values), QStringLiteral("$A$2"));
    cell(book, 1, 1, 1)->put(QStringLiteral("Value"), 99);
    EXPECT_EQ(find("12.5", Values), QString());
    EXPECT_EQ(find("99", Values), QStringLiteral("$A$1"));
    EXPECT_EQ(find("kg", Values), QStringLiteral("$A$2"));

    // Renaming a sheet rewrites the formulas that name it without writing their cells.
    EXPECT_EQ(find("prices!", Formulas), QString());
    object(book, "Worksheets", {2})->put(QStringLiteral("Name"), QStringLiteral("Prices"));
    EXPECT_EQ(find("prices!", Formulas), QStringLiteral("$A$7"));
    EXPECT_EQ(find("data!", Formulas), QString());
}

// Shared entries shown by several cells: "alpha one" in A1:A3 and, through a format with a text
// section, in B1; "alpha two" in B2 alone (formatted too), and a long entry in C1:C2.
const char *const WriteSharedBook = R"(
import xlsxwriter
book = xlsxwriter.Workbook(path)
sheet = book.add_worksheet('Sheet1')
note = book.add_format({'num_format': '"note: "@'})
for row in range(3):
    sheet.write_string(row, 0, 'alpha one')
sheet.write_string(0, 1, 'alpha one', note)
sheet.write_string(1, 1, 'alpha two', note)
for row in range(2):
    sheet.write_string(row, 2, 'x' * 32600 + ' omega')
book.close()
)";

class SharedSearchTexts : public SearchTexts
{
protected:
    void SetUp() override { open(WriteSharedBook); }
    void replace(const QString &what, const QString &replacement)
    {
        cells->call(QStringLiteral("Replace"), {what, replacement}, {{QStringLiteral("LookAt"), Part}});
    }
    QString value(int row, int column) { return cell(book, 1, row, column)->get(QStringLiteral("Value")).toString(); }
};

// What a line found in an entry is kept for every cell that shows it, and goes when the entry
// is written: here in place, each being the only cell that shows its entry.
TEST_F(SharedSearchTexts, WhatALineFoundInAnEntryGoesWithAWriteToIt)
{
    EXPECT_EQ(find("note: alpha one", Values), QStringLiteral("$B$1"));
    EXPECT_EQ(find("alpha two", Values), QStringLiteral("$B$2"));
    EXPECT_EQ(find("alpha two", Formulas), QStringLiteral("$B$2"));
    cell(book, 1, 2, 2)->put(QStringLiteral("Value"), QStringLiteral("gamma"));
    EXPECT_EQ(find("alpha two", Values), QString());
    EXPECT_EQ(find("alpha two", Formulas), QString());
    EXPECT_EQ(find("note: gamma", Values), QStringLiteral("$B$2"));

    // Every cell that shows the entry gets the one new text.
    replace(QStringLiteral("one"), QStringLiteral("uno"));
    for (const auto &[row, column] : {std::pair{1, 1}, {2, 1}, {3, 1}, {1, 2}})
        EXPECT_EQ(value(row, column), QStringLiteral("alpha uno")) << row << "," << column;
    EXPECT_EQ(find("alpha one", Values), QString());
    EXPECT_EQ(find("note: alpha uno", Values), QStringLiteral("$B$1"));
}

// A new text longer than a cell holds is refused, as the application refuses it, before any
// cell changed; it used to be passed over in silence.
TEST_F(SharedSearchTexts, ANewTextLongerThanACellHoldsRefusesTheReplace)
{
    const Raised r = raised([&] { replace(QStringLiteral("omega"), QString(200, QLatin1Char('o'))); });
    EXPECT_EQ(r.code, HRESULT(0x800A03EC));
    EXPECT_TRUE(r.message.contains(QStringLiteral("Sheet1!C1")) && r.message.contains(QStringLiteral("32767"))) << qPrintable(r.message);
    EXPECT_TRUE(value(1, 3).endsWith(QStringLiteral(" omega")));
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
}

} // namespace
