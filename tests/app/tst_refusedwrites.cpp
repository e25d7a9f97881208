// A change counts only once the workbook took it, run as a user runs it: the real zandrel with
// -svc and the real server, one small workbook per case. A write the server refuses (a date
// property given text that is no date, a character a link or a caption cannot store, a code
// module the server will not change) is an error row naming the item and the reason; a workbook
// that took nothing is not listed as changed, not saved and not backed up, and one that took
// part of it is changed and counted for that part alone.

#include "tst_app_support.h"

#include <QRegularExpression>

namespace {

// A workbook whose creation and last-save dates fall in 2023 (read as text, "2023" matches;
// "FY23" written back is no date) and whose title is "Budget 2023" (a text that takes it).
const char *const DatedBook = R"(
import sys, datetime, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
wb.set_properties({'title': sys.argv[2], 'created': datetime.datetime(2023, 1, 2, 3, 4, 5)})
wb.add_worksheet('Data').write('A1', 'Plan')
wb.close()
)";

// A hyperlink whose address and screen tip both hold 2023.
const char *const LinkBook = R"(
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
wb.add_worksheet('Data').write_url('A1', 'https://example.com/2023/plan', string='Plan', tip='Plan of 2023')
wb.close()
)";

// A form button (a legacy drawing's caption) reading "Plan 2023".
const char *const ButtonBook = R"(
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
wb.add_worksheet('Data').insert_button('B2', {'caption': 'Plan 2023'})
wb.close()
)";

// A text box whose text (300 characters) takes a write and an insertion.
const char *const LongTextBook = R"(
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
wb.add_worksheet('Data').insert_textbox('B2', 'Plan 2023 ' + 'x' * 290)
wb.close()
)";

// The server refuses the code modules' writes of two workbooks: in one the deletion of the old
// lines, in the other every insertion (so that the old code cannot go back in either); and every
// insertion into a long shape text.
const char *const Hooks = "[rule delete]\nmember=DeleteLines\nfile=deleting.xlsm\naction=fail\nhr=0x8007000E\n"
                          "description=Not enough memory for the code project\n"
                          "[rule insert]\nmember=InsertLines\nfile=inserting.xlsm\naction=fail\nhr=0x8007000E\n"
                          "description=Not enough memory for the code project\n"
                          "[rule pieces]\nmember=Insert\nfile=long.xlsx\naction=fail\nhr=0x800A03EC\n"
                          "description=Unable to insert the text\n";

class RefusedWrites : public CommandLine
{
protected:
    void SetUp() override
    {
        CommandLine::SetUp();
        const QString hooks = testenv::writeFile(root + QStringLiteral("/hooks.ini"), Hooks);
        const QByteArray entry = "class=Excel.Application.16\nserver=" ZANDREL_BIN_DIR "/sheetserver\nargs=--test-hooks \""
                                 + hooks.toUtf8() + "\"\n";
        env.insert(QStringLiteral("ZANDREL_AUTOMATION_CLASSES"),
                   testenv::writeFile(root + QStringLiteral("/classes.ini"),
                                      "[Excel.Application]\n" + entry + "\n[Excel.Application.16]\n" + entry));
    }
};

// The report's rows of one section, "message" by file name.
QStringList messagesOf(const QString &report, const QString &section)
{
    return reportSections(report, QStringLiteral("message")).value(section);
}

} // namespace

TEST_F(RefusedWrites, aChangeCountsOnlyWhenTheWorkbookTookIt)
{
    const QString fffe = QString(QChar(0xFFFE));
    const QString script = QStringLiteral(ZANDREL_SOURCE_DIR "/tests/sheetserver/model/data/vbaproject.py");
    const struct Case
    {
        const char *name;
        const char *file;
        // How the workbook is made: python code with its path and an argument, or the code
        // project script's "xlsm" command when code is null.
        const char *code;
        const char *argument;
        JobLine line;
        // What the error rows say, in their order, as regular expressions.
        QStringList errors;
        // Changes the workbook took (0: not changed, not saved, no backup).
        int taken;
        // Listed as not changed (a workbook whose processing failed is listed with its error).
        bool listedUnchanged = true;
    } cases[] = {
        {"date properties", "dated.xlsx", DatedBook, "Budget", {QStringLiteral("2023"), QStringLiteral("FY23"), 0, 0x20},
         {QStringLiteral("^Document property \"Creation date\": .*[Tt]ype mismatch"),
          QStringLiteral("^Document property \"Last save time\": .*[Tt]ype mismatch")},
         0},
        {"hyperlink", "linked.xlsx", LinkBook, "", {QStringLiteral("2023"), QStringLiteral("FY") + fffe + QStringLiteral("23"), 0, 0x2},
         {QStringLiteral("^Hyperlink \"https://example.com/2023/plan\" at Data!A1: ."),
          QStringLiteral("^Hyperlink \"https://example.com/2023/plan\" at Data!A1: .")},
         0},
        {"button caption", "button.xlsx", ButtonBook, "", {QStringLiteral("2023"), QStringLiteral("FY") + fffe + QStringLiteral("23"), 0, 0x4},
         {QStringLiteral("^Shape \"Button 1\": .")},
         0},
        {"code modules, deletion refused", "deleting.xlsm", nullptr, "", {QStringLiteral("Acme Ltd"), QStringLiteral("Zenith"), 0, 0x400},
         {QStringLiteral("^Code module \"Module1\": Not enough memory for the code project$"),
          QStringLiteral("^Code module \"Class1\": Not enough memory for the code project$")},
         0},
        // The first module's old code cannot go back in: the workbook holds that module empty,
        // so it is closed unsaved, and its row says so.
        {"code modules, insertion refused", "inserting.xlsm", nullptr, "", {QStringLiteral("Acme Ltd"), QStringLiteral("Zenith"), 0, 0x400},
         {QStringLiteral("Code module \"Module1\": its change was refused \\(Not enough memory for the code project\\) and "
                         "its text could not be put back .*the workbook is not saved")},
         0, false},
        // The text box's second piece is refused, and so is putting its old text back.
        {"long shape text, insertion refused", "long.xlsx", LongTextBook, "", {QStringLiteral("2023"), QStringLiteral("FY23"), 0, 0x4},
         {QStringLiteral("Shape \"TextBox 1\": its change was refused \\(Unable to insert the text\\) and its text could not be "
                         "put back .*the workbook is not saved")},
         0, false},
        {"title taken, dates refused", "titled.xlsx", DatedBook, "Budget 2023", {QStringLiteral("2023"), QStringLiteral("FY23"), 0, 0x20},
         {QStringLiteral("^Document property \"Creation date\": "), QStringLiteral("^Document property \"Last save time\": ")},
         1},
    };
    // Each case on its own: a failed assertion ends its case, not the others.
    const auto check = [&](const Case &c) {
        const QString folder = root + QLatin1Char('/') + QString::fromLatin1(c.file).section(QLatin1Char('.'), 0, 0);
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.file);
        if (c.code)
            runPython(c.code, {path, QString::fromLatin1(c.argument)});
        else
            runPython("import runpy, sys\nsys.argv = sys.argv[1:]\nrunpy.run_path(sys.argv[0], run_name='__main__')\n",
                      {script, QStringLiteral("xlsm"), path});
        const QByteArray before = testenv::readFile(path);
        ASSERT_FALSE(before.isEmpty());

        const QString job = writeJob(folder + QStringLiteral(".zdx"), folder, {c.line}, true, [&](TSettings *s) {
            s->FileType = QStringLiteral("*.") + QFileInfo(path).suffix();
        });
        const QString report = folder + QStringLiteral(".xml");
        // The run's closing status, as its log has it (the log of every case of this test).
        const QString complete = QStringLiteral("Complete. %1 documents changed (1 processed)").arg(c.taken > 0 ? 1 : 0);
        const qsizetype completedBefore = logs().count(complete);
        const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                               QStringLiteral("/G"), QStringLiteral("/Q")});
        ASSERT_TRUE(o.finished) << o.output.toStdString();
        EXPECT_EQ(o.exitCode, 1) << o.output.toStdString();
        EXPECT_EQ(logs().count(complete), completedBefore + 1) << complete.toStdString();

        const QStringList errors = messagesOf(report, QStringLiteral("Errors"));
        ASSERT_EQ(errors.size(), c.errors.size()) << errors.join(QLatin1Char('\n')).toStdString();
        for (qsizetype i = 0; i < errors.size(); ++i)
            EXPECT_TRUE(QRegularExpression(c.errors[i]).match(errors[i]).hasMatch())
                << errors[i].toStdString() << "\n  does not match " << c.errors[i].toStdString();

        const QStringList changed = messagesOf(report, QStringLiteral("Found"));
        EXPECT_EQ(reportSections(report).value(QStringLiteral("NotFound")).size(), c.taken == 0 && c.listedUnchanged ? 1 : 0);
        const QStringList besides = QDir(folder).entryList(QDir::Files);
        if (c.taken == 0) {
            EXPECT_TRUE(changed.isEmpty()) << changed.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(testenv::readFile(path), before) << "a workbook that took nothing is not saved";
            EXPECT_EQ(besides.join(QLatin1Char(' ')).toStdString(), c.file) << "no backup is left beside it";
            EXPECT_FALSE(o.output.contains(QStringLiteral("change(s) made"))) << o.output.toStdString();
        } else {
            ASSERT_EQ(changed.size(), 1) << o.output.toStdString();
            EXPECT_TRUE(changed.first().endsWith(QStringLiteral(" - At least %1 change(s) made").arg(c.taken)))
                << changed.first().toStdString();
            EXPECT_NE(testenv::readFile(path), before);
            EXPECT_EQ(besides.size(), 2) << besides.join(QLatin1Char(' ')).toStdString();
            QStringList backups = besides.filter(QStringLiteral(".bak"));
            ASSERT_EQ(backups.size(), 1);
            EXPECT_EQ(testenv::readFile(folder + QLatin1Char('/') + backups.first()), before);
            // The title took its change; the dates are the dates they were.
            QProcess read;
            read.start(python, {QStringLiteral("-c"),
                                QStringLiteral("import sys, openpyxl\np = openpyxl.load_workbook(sys.argv[1]).properties\n"
                                               "print(p.title, p.created.year)"),
                                path});
            ASSERT_TRUE(read.waitForFinished(60000));
            EXPECT_EQ(QString::fromUtf8(read.readAllStandardOutput()).trimmed(), QStringLiteral("Budget FY23 2023"));
        }
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}
