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
    void SetUp() override
    {
        const QString path = testenv::makeTempDir(QStringLiteral("searchtexts")) + QStringLiteral("/numbers.xlsx");
        ASSERT_EQ(ziptest::runPythonReader(path, QString::fromLatin1(WriteBook)), QString());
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

} // namespace
