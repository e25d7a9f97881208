// Search lines in comma- and tab-separated files and in workbooks.

#include "ui/searchLineFiles.h"

#include "foundation/core/DialogPresenter.h"
#include "platform/ole/Apartment.h"
#include "platform/rtl/Exceptions.h"
#include "settings/SearchLine.h"
#include "support/SheetServer.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace {

using Lines = std::vector<std::unique_ptr<TSearchLine>>;

// Reads a file with a fresh comma/tab reader and collects each line in the order it is delivered,
// plus the status texts if a list is given. An exception propagates and discards the collected
// lines, so tests that need the lines read before an error call importSearchLines directly.
Lines import(const QString &fileName, QStringList *statusTexts = nullptr)
{
    Lines lines;
    TCsvLineReader reader;
    importSearchLines(
        fileName, TLineFileCaptions(), reader, [&lines](std::unique_ptr<TSearchLine> line) {
            // Ownership of each line moves into the vector.
            lines.push_back(std::move(line));
        },
        [statusTexts](const QString &text) {
            // A null list means the status texts are dropped.
            if (statusTexts)
                statusTexts->append(text);
        });
    return lines;
}

void exportLines(const Lines &lines, const QString &fileName)
{
    // A view of raw pointers: the caller keeps owning the lines, and export's status texts are
    // ignored.
    std::vector<const TSearchLineBase *> view;
    for (const auto &line : lines)
        view.push_back(line.get());
    exportSearchLines(view, fileName, TLineFileCaptions(), [](const QString &) {});
}

std::unique_ptr<TSearchLine> line(const QString &find, const QString &replace)
{
    // Every line gets the same options, so round-trip tests vary only the texts and check the
    // options with expectOptionsOfLine.
    return std::unique_ptr<TSearchLine>(
        TSearchLine::create2(find, replace, 2, 5, true, false, true, 1, 0x00FF00, true, false));
}

// The options every line of line() has.
void expectOptionsOfLine(const TSearchLine &l)
{
    EXPECT_EQ(l.SearchType, 2);
    EXPECT_EQ(l.Ranges, 5);
    EXPECT_TRUE(l.Match_Case && l.MatchByte && l.Prompt);
    EXPECT_FALSE(l.Whole_Word || l.SkipIfIdentical);
    EXPECT_EQ(l.Highlight, 1);
    EXPECT_EQ(l.ReplaceHighlightColor, 0x00FF00);
}

// Splits the text at CRLF and feeds one piece at a time. While a quoted field is still open,
// incomplete is set and that piece yields no fields yet, so "\"one\r\ntwo\",3" yields its fields
// only after the second piece. Each buffered field is then unquoted by retrieveCSV or retrieveTab,
// depending on the delimiter.
QStringList fieldsOf(const QString &text, QChar delimiter = QLatin1Char(','))
{
    TCsvLineReader reader;
    QStringList buffer;
    QStringList fields;
    bool incomplete = false;
    for (const QString &l : text.split(QStringLiteral("\r\n"))) {
        reader.parseCSVintoBuffer2(l, QStringLiteral("\r\n"), delimiter, incomplete, buffer);
        if (incomplete)
            continue;
        for (const QString &f : buffer) {
            // The notLast result is not used.
            bool notLast = false;
            fields.append(delimiter == QLatin1Char(',') ? retrieveCSV(f, notLast) : retrieveTab(f, notLast));
        }
    }
    return fields;
}

// Texts that a line file must give back unchanged.
const QStringList awkwardTexts = {
    QStringLiteral("plain"),
    QStringLiteral("a,b"),
    QStringLiteral("ends with a comma,"),
    QStringLiteral("say \"hi\""),
    QStringLiteral("\"leading quote"),
    QStringLiteral("trailing quote\""),
    QStringLiteral("'apostrophes'"),
    QStringLiteral("two\r\nlines"),
    QStringLiteral("back\\slash\\"),
    QStringLiteral("=SUM(A1:A2)"),
    QStringLiteral("1/2"),
    QStringLiteral("tab\there"),
    QStringLiteral("Größe ½ — 東京"),
};

} // namespace

TEST(SearchLineFiles, TextFilesGiveBackEveryLineUnchanged)
{
    // Both text formats must pass the same round trip.
    for (const char *suffix : {".csv", ".tab"}) {
        SCOPED_TRACE(suffix);
        Lines lines;
        for (const QString &text : awkwardTexts)
            lines.push_back(line(text, QStringLiteral("r:") + text));
        // A new temporary folder for each format, so the two files never meet.
        const QString file = testenv::makeTempDir() + QStringLiteral("/lines") + QLatin1String(suffix);
        exportLines(lines, file);
        // The file must begin with the three bytes EF BB BF, the UTF-8 byte order mark.
        EXPECT_TRUE(testenv::readFile(file).startsWith("\xEF\xBB\xBF")) << "written as UTF-8 with a mark";

        // The count, both texts (commas, quotes, line breaks, tabs and non-ASCII included) and
        // every option must survive the round trip.
        const Lines back = import(file);
        ASSERT_EQ(back.size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(back[i]->Search_Box, lines[i]->Search_Box);
            EXPECT_EQ(back[i]->Replace_Box, lines[i]->Replace_Box);
            expectOptionsOfLine(*back[i]);
        }
    }
}

TEST(SearchLineFiles, CommaSeparatedFieldsAreSplitAsWritten)
{
    struct Case {
        QString text;
        QStringList fields;
    };
    // A doubled quote inside quotes gives one quote. A backslash before the closing quote stays a
    // literal backslash. An empty field between two commas is a null string. A quote inside an
    // unquoted field is kept as text.
    const Case cases[] = {
        {QStringLiteral("\"a\"\"b\",c"), {QStringLiteral("a\"b"), QStringLiteral("c")}},
        {QStringLiteral("'abc',x"), {QStringLiteral("'abc"), QStringLiteral("x")}},
        {QStringLiteral("\"one\r\ntwo\",3"), {QStringLiteral("one\r\ntwo"), QStringLiteral("3")}},
        {QStringLiteral("\"ends\\\",next"), {QStringLiteral("ends\\"), QStringLiteral("next")}},
        {QStringLiteral("\"ends\\\""), {QStringLiteral("ends\\")}},
        {QStringLiteral("a,,b"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("x\"y,z"), {QStringLiteral("x\"y"), QStringLiteral("z")}},
        // A comma that ends a quoted field is the field's own.
        {QStringLiteral("\"ends,\",\"x,\""), {QStringLiteral("ends,"), QStringLiteral("x,")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fieldsOf(c.text), c.fields) << c.text.toStdString();
}

TEST(SearchLineFiles, HeadingsDefaultsAndInvalidNumbers)
{
    // In a.tab, the exact heading is skipped, "only find" becomes a line with defaults, and the
    // line with an empty find text is dropped, which leaves 1. b.tab's lower-case heading counts
    // as a line.
    const QString dir = testenv::makeTempDir();
    // An exact heading is skipped; one that differs in case is a line; a line with only its
    // find text takes a new line's defaults; an empty find text adds nothing.
    testenv::writeFile(dir + QStringLiteral("/a.tab"), "Find what\tReplace with\tSearch type\n"
                                                       "only find\n"
                                                       "\tno find\t1\n");
    testenv::writeFile(dir + QStringLiteral("/b.tab"), "find what\treplace with\n");
    const Lines a = import(dir + QStringLiteral("/a.tab"));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0]->Search_Box, QStringLiteral("only find"));
    // The defaults a line takes when only its find text is given.
    EXPECT_EQ(a[0]->SearchType, 0);
    EXPECT_EQ(a[0]->Ranges, 1);
    EXPECT_FALSE(a[0]->Match_Case || a[0]->Whole_Word || a[0]->MatchByte || a[0]->Prompt);
    EXPECT_TRUE(a[0]->SkipIfIdentical);
    EXPECT_EQ(a[0]->Highlight, 0);
    EXPECT_EQ(a[0]->ReplaceHighlightColor, -4142);
    EXPECT_EQ(import(dir + QStringLiteral("/b.tab")).size(), 1u);

    // An invalid integer asks: OK takes 0 and goes on, Cancel ends the import with the lines
    // read so far kept.
    const QString bad = testenv::writeFile(dir + QStringLiteral("/bad.csv"), "\"x\",\"\",\"zwei\"\n\"y\",\"\",\"1\"\n");
    {
        TScopedFakeDialogPresenter presenter;
        presenter.answers = {mrOk};
        const Lines lines = import(bad);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0]->SearchType, 0);
        ASSERT_EQ(presenter.shown.size(), 1u);
        EXPECT_EQ(presenter.shown[0].request.text, QStringLiteral("\"zwei\" is not a valid integer value on line 1"));
    }
    {
        TScopedFakeDialogPresenter presenter;
        // With Cancel, EConvertError is thrown. The failing line is the first one, so nothing has
        // yet reached the callback and lines stays empty.
        presenter.answers = {mrCancel};
        Lines lines;
        TCsvLineReader reader;
        EXPECT_THROW(importSearchLines(
                         bad, TLineFileCaptions(), reader,
                         [&lines](std::unique_ptr<TSearchLine> l) { lines.push_back(std::move(l)); },
                         [](const QString &) {}),
                     EConvertError);
        EXPECT_TRUE(lines.empty());
    }
}

// A quote that is never closed would take every line after it into one field: the import
// ends with an error that names the line where the field opened, and keeps what came before.
TEST(SearchLineFiles, AQuoteNeverClosedIsAnErrorNamingItsLine)
{
    struct Case
    {
        const char *name;
        const char *suffix;
        const char *text;
        const char *says;     // in the message
        const char *before;   // the find texts imported before it
    };
    const Case cases[] = {
        {"comma, apostrophe", ".csv", "Find what,Replace with\r\na,b\r\nx,'y\r\nc,d\r\ne,f\r\n",
         "Line 3: the field that begins with the quote ' is never closed, so lines 3 to 5 of", "a"},
        {"comma, double quote", ".csv", "a,b\nb,c\n\"x,y\nc,d\n", "Line 3: the field that begins with the quote \" "
         "is never closed, so lines 3 to 4 of", "a b"},
        {"tab, apostrophe", ".tab", "a\tb\r\nb\tc\r\nx\t'y\r\nc\td\r\n", "Line 3: the field that begins with the quote ' "
         "is never closed, so lines 3 to 4 of", "a b"},
        {"tab, double quote", ".tab", "a\tb\nx\t\"y\n", "Line 2: the field that begins with the quote \" "
         "is never closed, so lines 2 to 2 of", "a"},
        // The record began a line earlier, with a field that did close.
        {"a new field opened after one that spanned lines", ".csv", "a,b\n\"one\ntwo\",'open\nc,d\n",
         "Line 3: the field that begins with the quote ' is never closed, so lines 2 to 4 of", "a"},
        // A field that opened on line 2 and runs on over the lines after it.
        {"a field that goes on to the end", ".csv", "a,b\nx,\"y\nz\n\nw\n",
         "Line 2: the field that begins with the quote \" is never closed, so lines 2 to 5 of", "a"},
    };
    const QString dir = testenv::makeTempDir();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = testenv::writeFile(dir + QStringLiteral("/lines") + QLatin1String(c.suffix), c.text);
        Lines lines;
        QStringList status;
        TCsvLineReader reader;
        try {
            importSearchLines(
                file, TLineFileCaptions(), reader,
                [&lines](std::unique_ptr<TSearchLine> l) { lines.push_back(std::move(l)); },
                [&status](const QString &text) { status.append(text); });
            // ADD_FAILURE does not stop the case, so the checks of the kept lines below still run.
            ADD_FAILURE() << "imported without an error";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Import Errors:\r\n\r\n"))) << e.Message().toStdString();
            // The message names the quote, the line range and the file path in quotes.
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.says) + QStringLiteral(" \"") + file +
                                             QStringLiteral("\" were not imported")))
                << e.Message().toStdString();
        }
        QStringList finds;
        for (const auto &l : lines)
            finds.append(l->Search_Box);
        EXPECT_EQ(finds.join(QLatin1Char(' ')), QLatin1String(c.before));
        // No status text may report "Done." after the error.
        EXPECT_TRUE(status.filter(QStringLiteral("Done.")).isEmpty()) << status.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(SearchLineFiles, BooleansAndIntegers)
{
    EXPECT_EQ(BooltoStr(true), QStringLiteral("true"));
    // Case and surrounding spaces do not matter, and both 1 and -1 count as true.
    for (const char *yes : {"TRUE", " yes ", "1", "-1", "True"})
        EXPECT_TRUE(StrtoBool(QString::fromUtf8(yes), false)) << yes;
    for (const char *no : {"false", "No", "0"})
        EXPECT_FALSE(StrtoBool(QString::fromUtf8(no), true)) << no;
    // An unknown text returns the default passed as the second argument.
    EXPECT_TRUE(StrtoBool(QStringLiteral("maybe"), true));
    // A blank text gives the default, and spaces around a number are trimmed.
    EXPECT_EQ(MyStrToInt(QStringLiteral("  "), 0), 0);
    EXPECT_EQ(MyStrToInt(QStringLiteral(" -4142 "), 0), -4142);
}

class SearchLineWorkbooks : public ::testing::Test
{
protected:
    // The sheet server is installed once for the whole suite; each test gets its own apartment,
    // made before the test and ended after it.
    static void SetUpTestSuite() { sheettest::installSheetServer(); }
    ole::Apartment apartment;
};

// Texts that look like a formula or a number, such as =SUM(A1:A2) or 1/2, must come back from the
// workbook as the same text.
TEST_F(SearchLineWorkbooks, ExportThenImportKeepsTextsAsText)
{
    Lines lines;
    for (const QString &text : awkwardTexts)
        lines.push_back(line(text, text + QStringLiteral("!")));
    const QString file = testenv::makeTempDir() + QStringLiteral("/lines.xlsx");
    exportLines(lines, file);

    QStringList status;
    const Lines back = import(file, &status);
    ASSERT_EQ(back.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(back[i]->Search_Box, lines[i]->Search_Box);
        EXPECT_EQ(back[i]->Replace_Box, lines[i]->Replace_Box);
        expectOptionsOfLine(*back[i]);
    }
    // The last status text reports how many rows were imported.
    EXPECT_EQ(status.last(),
              QStringLiteral("Done. Imported rows: %1 (until we found the first blank \"Find What\" cell)").arg(back.size()));
}

TEST_F(SearchLineWorkbooks, ImportStopsAtTheFirstBlankRowAndReportsBadRows)
{
    // A workbook written by an independent writer: a row without find text but with other
    // values is skipped, highlight 1 without a colour takes yellow, a row with a text in
    // the search-type column fails alone, the first blank row ends the import.
    const QString file = testenv::makeTempDir() + QStringLiteral("/in.xlsx");
    // Row 1 is the heading and row 2 gives a. Row 3, with no find text, is skipped, and row 4
    // fails on its search type. Row 5 gives e, and the empty row 6 ends the import, so row 7 is
    // never read: the result is 2 lines and one error, for row 4.
    const QString script = QStringLiteral(
        "import openpyxl, sys\n"
        "wb = openpyxl.Workbook(); ws = wb.active\n"
        "ws.append(['Find what', 'Replace with'])\n"
        "ws.append(['a', 'b', 0, 1, True, False, False, False, 1, True, None])\n"
        "ws.append([None, 'x', 1, 1])\n"
        "ws.append(['c', 'd', 'not a number', 1])\n"
        "ws.append(['e', 'f', 1, 2, 'yes', 'no', 0, 0, 0, 0, 255])\n"
        "ws.append([])\n"
        "ws.append(['after the blank row'])\n"
        "wb.save(sys.argv[1])\n");
    // execute returns the script's exit code; 0 means the workbook was written.
    ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file}), 0);

    // The fake presenter records the error message, so the test can check that exactly one was
    // shown.
    TScopedFakeDialogPresenter presenter;
    const Lines lines = import(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->Search_Box, QStringLiteral("a"));
    EXPECT_EQ(lines[0]->Highlight, 1);
    EXPECT_EQ(lines[0]->ReplaceHighlightColor, 65535);
    EXPECT_TRUE(lines[0]->Match_Case);
    EXPECT_EQ(lines[1]->Search_Box, QStringLiteral("e"));
    EXPECT_EQ(lines[1]->Ranges, 2);
    // "yes" and "no" in cells follow the same rules as StrtoBool.
    EXPECT_TRUE(lines[1]->Match_Case);
    EXPECT_FALSE(lines[1]->Whole_Word);
    EXPECT_EQ(lines[1]->ReplaceHighlightColor, 65535) << "the colour is read only with highlight 1";
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_TRUE(presenter.shown[0].request.text.startsWith(QStringLiteral("Import Errors:\r\n\r\nRow:4 Error:")))
        << presenter.shown[0].request.text.toStdString();
}

TEST_F(SearchLineWorkbooks, NoSpreadsheetApplication)
{
    // For this scope, the variable points at an ini file whose automation class names a server
    // that does not exist, so starting the application for the import has to fail.
    testenv::ScopedEnv classes("ZANDREL_AUTOMATION_CLASSES",
                               testenv::writeFile(testenv::root() + QStringLiteral("/broken.ini"),
                                                  "[Excel.Application]\nclass=Broken\nserver=/nonexistent/server\n"));
    try {
        import(testenv::makeTempDir() + QStringLiteral("/x.xlsx"));
        // FAIL ends the test if the import raised no error.
        FAIL() << "no error";
    } catch (const Exception &e) {
        // The whole message must match exactly.
        EXPECT_EQ(e.Message(), QStringLiteral("Microsoft Excel is not available to import this file"));
    }
}
