// Reports of the status window, compared byte for byte with the files in data/report.
// ZANDREL_UPDATE_GOLDEN=1 writes the files anew (then read every one of them before committing).

#include "tst_statusform_support.h"

#include "../support/TestEnv.h"
#include "engine/RunReport.h"
#include "foundation/core/CommonUtils.h"
#include "foundation/core/DialogPresenter.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QXmlStreamReader>

#include <functional>

namespace {

struct ReportCase
{
    const char *name;
    std::function<void(TTstatusForm &)> fill;
};

const QList<TResultChildRow> kTwoLines = {
    {QStringLiteral("Q1 & Q2"), 3, QStringLiteral("Q1 & Q2 - At least 3 change(s) made")},
    {QStringLiteral("<old>"), 1, QStringLiteral("<old> - At least 1 change(s) made")},
};

const ReportCase kCases[] = {
    // Nothing at all: the three sections that are always there, empty.
    {"empty", [](TTstatusForm &) {}},
    // A replace run with every kind of row and both optional pages.
    {"replace",
     [](TTstatusForm &f) {
         f.setJobType(false, true);
         f.addChangedFile(1, QStringLiteral("/data/R&D/plan.xlsx"), QStringLiteral("plan.xlsx - At least 4 change(s) made"),
                          4, QString());
         f.addChildRows(rlChanged, kTwoLines);
         // A count of 0 and a text equal to the file name: neither is written.
         f.addChangedFile(2, QStringLiteral("/data/same.xlsx"), QStringLiteral("/data/same.xlsx"), 0, QString());
         f.addChangedFile(3, QStringLiteral("/data/say \"hi\".xlsx"),
                          QStringLiteral("said \"hi\"\r\ntwice\tin a <cell>"), 2, QString());
         f.addNotChangedFile(4, QStringLiteral("/data/quiet.xlsm"), QString());
         f.addNotChangedFile(7, QStringLiteral("/data/Übersicht 東京.xlsx"), QString()); // written as UTF-8
         f.addErrorFile(5, QStringLiteral("/data/broken.xlsx"), QStringLiteral("Error opening file-800A03EC"), QString());
         f.addLinkReport(1, QStringLiteral("/data/R&D/plan.xlsx"), QStringLiteral("old.xlsx -> new.xlsx"), QString());
         f.addInfoFile(0, QString(), QStringLiteral("App: restarted, reinit commencing"), QString());
         // A SharePoint file: its address without the credentials.
         f.addNotChangedFile(6, QStringLiteral("https://ann:s3cret@sp.example.com/sites/a/b.xlsx"),
                             QStringLiteral("https://sp.example.com/sites/a/b.xlsx"));
     }},
    // A search run: the other captions, a link report but no information page.
    {"search",
     [](TTstatusForm &f) {
         f.setJobType(true, false);
         f.addChangedFile(1, QStringLiteral("/w/a.xlsx"), QStringLiteral("a.xlsx - At least 1 change(s) made"), 1,
                          QString());
         f.addChildRows(rlChanged, {{QStringLiteral("x"), 1, QStringLiteral("x - At least 1 occurrence(s) found")}});
         f.addNotChangedFile(2, QStringLiteral("/w/b.xlsx"), QString());
         f.addLinkReport(1, QStringLiteral("/w/a.xlsx"), QStringLiteral("link"), QString());
     }},
};

struct ReportFormat
{
    int number;
    const char *extension;
};
const ReportFormat kFormats[] = {{TTstatusForm::rfHTML, "htm"},
                           {TTstatusForm::rfCSV, "csv"},
                           {TTstatusForm::rfTAB, "tab"},
                           {TTstatusForm::rfXML, "xml"}};

QString goldenPath(const char *caseName, const char *extension)
{
    return testenv::dataPath(ZANDREL_TEST_DATA, QStringLiteral("report/%1.%2").arg(QLatin1String(caseName),
                                                                                 QLatin1String(extension)));
}

} // namespace

class StatusReportTest : public StatusFormTest
{
};

TEST_F(StatusReportTest, EveryFormatMatchesItsGoldenFile)
{
    const bool update = qEnvironmentVariableIntValue("ZANDREL_UPDATE_GOLDEN") == 1;
    const QString dir = testenv::makeTempDir();
    for (const ReportCase &c : kCases) {
        delete form.data();
        form = CreateForm<TTstatusForm>();
        c.fill(*form);
        for (const ReportFormat &f : kFormats) {
            SCOPED_TRACE(std::string(c.name) + "." + f.extension);
            const QString written = dir + QStringLiteral("/%1.%2").arg(QLatin1String(c.name), QLatin1String(f.extension));
            const QString text = form->formattedResult(f.number, written);
            const QByteArray bytes = testenv::readFile(written);
            if (update)
                testenv::writeFile(goldenPath(c.name, f.extension), bytes);
            EXPECT_EQ(bytes, testenv::readFile(goldenPath(c.name, f.extension)));
            // The text returned is the file's text.
            EXPECT_TRUE(bytes.endsWith(text.toUtf8()));
        }
    }
}

TEST_F(StatusReportTest, TheHtmlTablesHaveARealHeaderRowOverThreeCellRows)
{
    // As a browser reads it: every table's first row holds three header cells, and every
    // other row three data cells under them.
    for (const ReportCase &c : kCases) {
        SCOPED_TRACE(c.name);
        delete form.data();
        form = CreateForm<TTstatusForm>();
        c.fill(*form);
        const QString page = testenv::makeTempDir() + QStringLiteral("/report.htm");
        form->formattedResult(TTstatusForm::rfHTML, page);
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"py(
import sys
from html.parser import HTMLParser
class Rows(HTMLParser):
    def __init__(self):
        super().__init__(); self.rows = []
    def handle_starttag(self, tag, attrs):
        if tag == "table": self.rows.append("table")
        elif tag == "tr": self.rows.append("")
        elif tag in ("th", "td"): self.rows[-1] += tag[1]
rows = Rows(); rows.feed(open(sys.argv[1], encoding="utf-8").read())
print(" ".join(rows.rows))
)py"), page});
        ASSERT_TRUE(python.waitForFinished(30000));
        const QStringList rows = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
        ASSERT_EQ(rows.count(QStringLiteral("table")), c.name == std::string("empty") ? 3 : (c.name == std::string("replace") ? 5 : 4));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows.at(i) == QLatin1String("table"))
                EXPECT_EQ(rows.value(i + 1), QStringLiteral("hhh"));
            else if (rows.value(i - 1) != QLatin1String("table"))
                EXPECT_EQ(rows.at(i), QStringLiteral("ddd"));
        }
    }
}

TEST_F(StatusReportTest, CharactersXmlCannotCarryAreShownEscapedInEveryFormat)
{
    // A file name and an error text with control characters, as a folder and a broken line
    // file give them; the window's report and the run's /REPORT= file alike.
    const QString name = QStringLiteral("/data/odd\x01name.xlsx");
    const QString error = QStringLiteral("Cannot read line\x1f 3") + QChar(0xFFFE);
    const QList<TResultChildRow> terms = {
        {QStringLiteral("a\x02z"), 1, QStringLiteral("a\x02z - At least 1 change(s) made")}};
    TRunReport run;
    for (IRunOutput *out : {static_cast<IRunOutput *>(form.data()), static_cast<IRunOutput *>(&run)}) {
        out->setJobType(false, false);
        out->addChangedFile(1, name, QStringLiteral("odd\x01name.xlsx - At least 1 change(s) made"), 1, QString());
        out->addChildRows(rlChanged, terms);
        out->addErrorFile(2, name, error, QString());
    }
    for (const ReportFormat &f : kFormats) {
        SCOPED_TRACE(f.extension);
        const QString written = testenv::makeTempDir() + QStringLiteral("/r.") + QLatin1String(f.extension);
        for (const QString &text : {form->formattedResult(f.number, written), run.text(f.number)}) {
            for (QChar c : text)
                EXPECT_TRUE(c >= u' ' || c == u'\t' || c == u'\r' || c == u'\n') << int(c.unicode());
            EXPECT_FALSE(text.contains(QChar(0xFFFE)));
            EXPECT_TRUE(text.contains(QStringLiteral("odd\\u0001name.xlsx")));
            EXPECT_TRUE(text.contains(QStringLiteral("line\\u001F 3\\uFFFE")));
        }
        if (f.number != TTstatusForm::rfXML)
            continue;
        // Any XML reader reads it, and reads the escaped form (terms are written in XML only).
        QXmlStreamReader reader(testenv::readFile(written));
        QStringList names, messages, terms;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (reader.name() == QLatin1String("file")) {
                names << reader.attributes().value(QLatin1String("name")).toString();
                messages << reader.attributes().value(QLatin1String("message")).toString();
            } else if (reader.name() == QLatin1String("term")) {
                terms << reader.readElementText();
            }
        }
        ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        const QString shown = QStringLiteral("/data/odd\\u0001name.xlsx");
        EXPECT_EQ(names, QStringList({shown, shown}));
        EXPECT_EQ(messages.value(1), QStringLiteral("Cannot read line\\u001F 3\\uFFFE"));
        EXPECT_EQ(terms, QStringList({QStringLiteral("a\\u0002z")}));
    }
}

TEST_F(StatusReportTest, AnUnknownFormatIsRefused)
{
    try {
        form->formattedResult(5, QString());
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid format 5"));
    }
}

TEST_F(StatusReportTest, AReportThatCannotBeWrittenRaisesAndLeavesNoFile)
{
    // A folder stands where the report should go.
    const QString target = testenv::makeTempDir() + QStringLiteral("/report.xml");
    ASSERT_TRUE(QDir().mkpath(target));
    form->addNotChangedFile(1, QStringLiteral("/w/a.xlsx"), QString());
    EXPECT_THROW(form->formattedResult(TTstatusForm::rfXML, target), EFCreateError);
    EXPECT_TRUE(QFileInfo(target).isDir());
}

TEST_F(StatusReportTest, TheSaveButtonChoosesTheFormatByExtension)
{
    const QString dir = testenv::makeTempDir();
    form->addChangedFile(1, QStringLiteral("/w/a.xlsx"), QStringLiteral("a.xlsx - At least 1 change(s) made"), 1,
                         QString());
    struct Case
    {
        const char *typed;  // what the user types in the dialog
        const char *saved;  // the file written
        const char *starts; // how its text begins
    };
    const Case cases[] = {
        {"r.xml", "r.xml", "<Results>"},
        {"r.txt", "r.txt", "\xEF\xBB\xBF\"##Zandrel"},
        {"r.TAB", "r.TAB", "\xEF\xBB\xBF##Zandrel"},
        {"r.Html", "r.Html", "<!DOCTYPE HTML"},
        {"r", "r.htm", "<!DOCTYPE HTML"}, // the dialog's default extension
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        TScopedFakeDialogPresenter presenter;
        presenter.whileShown = [&](const TDialogRequest &) {
            form->SaveDialog->setDirectory(dir);
            form->SaveDialog->selectFile(dir + QLatin1Char('/') + QLatin1String(c.typed));
        };
        form->saveButtonClick();
        ASSERT_EQ(presenter.shown.size(), 1);
        EXPECT_EQ(presenter.shown[0].request.kind, TDialogRequest::Form);
        EXPECT_TRUE(testenv::readFile(dir + QLatin1Char('/') + QLatin1String(c.saved)).startsWith(c.starts));
    }
}
