// Embedded charts and their titles through Worksheet.ChartObjects, in this process and across
// the real server: titles of every kind read as the application shows them, written as rich
// text, refused on a sheet that protects its objects, and saves checked with python.

#include "PageBook.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "platform/process/Process.h"
#include "sheetserver/ooxml/ChartPart.h"

#include <set>

using namespace ole;
using namespace sheettest;

namespace {

// The titles of the saved charts: per chart part whether the title is linked and its
// paragraphs with their runs and the runs' properties, read with python's own zip and XML.
const QString SavedTitles = QStringLiteral(
    "import zipfile, xml.etree.ElementTree as ET\n"
    "c = '{http://schemas.openxmlformats.org/drawingml/2006/chart}'\n"
    "a = '{http://schemas.openxmlformats.org/drawingml/2006/main}'\n"
    "z = zipfile.ZipFile(path)\n"
    "for n in PARTS:\n"
    "    tx = ET.fromstring(z.read('xl/charts/chart%d.xml' % n)).find(c + 'chart/' + c + 'title/' + c + 'tx')\n"
    "    paras = [[(r.findtext(a + 't'), sorted((r.find(a + 'rPr').attrib if r.find(a + 'rPr') is not None else {}).items()))\n"
    "              for r in p.findall(a + 'r')] for p in tx.iter(a + 'p')]\n"
    "    print(n, tx.find(c + 'strRef') is not None, paras)\n");

// Builds on PageBook opened on charts.xlsx; each helper below walks the member path afresh from
// the named sheet, so every call goes through the object model again instead of reusing a held
// object.
class Charts : public PageBook
{
protected:
    Charts() : PageBook("charts.xlsx") {}

    DispatchPtr chartObjects(const char *name) { return object(sheet(name), "ChartObjects"); }
    // index is passed as Item's argument, so it may be a 1-based position or a chart name.
    DispatchPtr chart(const char *sheet, const Variant &index) { return object(object(chartObjects(sheet), "Item", {index}), "Chart"); }
    DispatchPtr title(const char *sheet, const Variant &index) { return object(chart(sheet, index), "ChartTitle"); }
    // Substitutes the caller's Python list text, such as "[1, 2, 5, 7]", for PARTS, so the script
    // prints one line per chart part number: the number, whether the title is linked, and its
    // paragraphs.
    QString savedTitles(const char *parts) { return ziptest::runPythonReader(path, QString(SavedTitles).replace(QStringLiteral("PARTS"), QString::fromLatin1(parts))); }

};

// Title forms the fixture's writers do not make, on chart parts written by hand: the text read,
// and after a write, read again from the saved XML.
TEST(ChartPart, TitleForms)
{
    // One hand-written c:chart body and the title text it must read as.
    struct Case
    {
        const char *chart; // the content of c:chart
        const char *text;  // as read; empty: no title shown
    } cases[] = {
        // DrawingML bound on each paragraph only, the chart namespace the default one.
        {"<title><tx><rich><a:bodyPr xmlns:a='A'/><a:p xmlns:a='A'><a:r><a:t>Old</a:t></a:r><a:br/>"
         "<a:fld id='1' type='x'><a:t>field</a:t></a:fld></a:p></rich></tx></title>",
         "Old\vfield"},
        {"<title><tx><v>Literal</v></tx></title>", "Literal"},
        {"<title/><plotArea><lineChart><ser><tx><v>Only</v></tx></ser></lineChart></plotArea>", "Only"},
        {"<title/><plotArea><lineChart><ser/></lineChart><barChart><ser/></barChart></plotArea>", "Chart Title"},
        {"<title><tx><rich><a:bodyPr xmlns:a='A'/></rich></tx></title><autoTitleDeleted/>", ""},
        {"<title><tx><v>x</v></tx></title><autoTitleDeleted val='true'/>", ""},
        {"<autoTitleDeleted val='0'/>", ""},
        // Without a title element, a chart whose only series has a name shows that name.
        {"<autoTitleDeleted val='0'/><plotArea><barChart><ser><tx><v>Named</v></tx></ser></barChart></plotArea>", "Named"},
        {"<plotArea><barChart><ser/></barChart></plotArea>", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chart);
        // The chart namespace is the document's default; each 'A' becomes the DrawingML main
        // namespace, so the a: prefix is bound only where a case declares it, as on each paragraph
        // in the first case.
        const std::string xml = QString::fromLatin1("<chartSpace xmlns='http://schemas.openxmlformats.org/drawingml/2006/chart'>"
                                                    "<chart>%1</chart></chartSpace>")
                                    .arg(QString::fromLatin1(c.chart))
                                    .replace(QStringLiteral("'A'"), QStringLiteral("'http://schemas.openxmlformats.org/drawingml/2006/main'"))
                                    .toStdString();
        ooxml::XmlPart part;
        ASSERT_TRUE(bool(part.create(xml, QStringLiteral("test"), "/xl/charts/chart1.xml")));
        ooxml::ChartPart chart(part);
        // An empty expected text means no title is shown, so hasTitle must be false exactly for
        // those cases.
        EXPECT_EQ(chart.hasTitle(), *c.text != '\0');
        EXPECT_EQ(chart.titleText(), QString::fromUtf8(c.text));
        // Replacing characters 0 to 3 succeeds only where a title exists; for example "Literal"
        // becomes "New" + "eral" and "Chart Title" becomes "Newrt Title".
        EXPECT_EQ(chart.replaceTitleText(0, 3, QStringLiteral("New")), chart.hasTitle());
        // Cases with no title are not written, so there is no saved XML to check.
        if (!chart.hasTitle())
            continue;
        ooxml::XmlPart saved;
        // Serializes and parses into a fresh part, so the checks read the written XML rather than
        // the state kept in memory.
        ASSERT_TRUE(bool(saved.load(part.serialize(), QStringLiteral("test"), "/xl/charts/chart1.xml")));
        EXPECT_EQ(ooxml::ChartPart(saved).titleText(), QStringLiteral("New") + QString::fromUtf8(c.text).mid(3));
        // Whatever form the title had (literal, automatic from a series, or rich), the written one
        // is rich text.
        EXPECT_EQ(ooxml::ChartPart(saved).titleSource(), ooxml::ChartPart::TitleSource::Rich);
        // root is chartSpace, its first child is chart, whose first child must be the title: a
        // title written where none existed goes before plotArea.
        EXPECT_STREQ(saved.root().first_child().first_child().name(), "title");
    }
}

TEST_F(Charts, ReadsTitlesAsTheApplicationShowsThem)
{
    struct Case
    {
        const char *name;
        bool hasTitle;
        const char *text;
    } cases[] = {
        {"Chart 2", true, "Sales & more"},            // rich text
        {"Chart 3", true, "Linked title"},            // the cached text of the linked cell
        {"Chart 4", false, ""},                       // no title element, two series
        {"Chart 5", false, ""},                       // automatic title deleted
        {"Chart 6", true, "Series B"},                // automatic: the only series' name
        {"Chart 7", true, "Chart Title"},             // automatic with two series
        {"Chart 8", true, "Big idea\nsecond line"},   // runs and paragraphs
    };
    // The picture in the same drawing is no chart object.
    ASSERT_EQ(chartObjects("Charts")->get(QStringLiteral("Count")).toInt(), int(std::size(cases)));
    // Items are reached by 1-based position i + 1, in the order the cases list them.
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const DispatchPtr item = object(chartObjects("Charts"), "Item", {i + 1});
        EXPECT_EQ(item->get(QStringLiteral("Name")).toString(), QString::fromLatin1(c.name));
        const DispatchPtr ch = object(item, "Chart");
        EXPECT_EQ(ch->get(QStringLiteral("HasTitle")).toBool(), c.hasTitle);
        if (c.hasTitle)
            EXPECT_EQ(object(object(ch, "ChartTitle"), "Characters")->get(QStringLiteral("Text")).toString(), QString::fromUtf8(c.text));
        else
            EXPECT_EQ(raised([&] { object(ch, "ChartTitle"); }).code, HRESULT(0x800A03EC));
    }

    // By name without regard to case, through the default member, and ranges of characters.
    EXPECT_EQ(object(chartObjects("Charts"), "", {QStringLiteral("chart 8")})->get(QStringLiteral("Index")).toInt(), 7);
    // "Big idea\nsecond line": start 5 is the 'i' of "idea" and length 4 ends before the line
    // break.
    EXPECT_EQ(object(title("Charts", 7), "Characters", {5, 4})->get(QStringLiteral("Text")).toString(), QStringLiteral("idea"));
    // With no length, the range runs to the end: position 10 follows the nine characters of "Big
    // idea\n", giving "second line".
    EXPECT_EQ(object(title("Charts", 7), "Characters", {10})->get(QStringLiteral("Text")).toString(), QStringLiteral("second line"));

    // Given a name, ChartObjects returns that item; "Chart 3" is second because "Chart 2" is the
    // first chart.
    EXPECT_EQ(object(sheet("Charts"), "ChartObjects", {QStringLiteral("Chart 3")})->get(QStringLiteral("Index")).toInt(), 2);
    // 0 and 8 lie outside the seven charts, and "Picture 1" names the picture, not a chart; each
    // kind is refused, with the message naming the class whose member failed.
    for (const Variant &bad : {Variant(0), Variant(8), Variant(QStringLiteral("Picture 1"))}) {
        EXPECT_EQ(raised([&] { object(chartObjects("Charts"), "Item", {bad}); }).message,
                  QStringLiteral("Unable to get the Item property of the ChartObjects class"));
        EXPECT_EQ(raised([&] { object(sheet("Charts"), "ChartObjects", {bad}); }).message,
                  QStringLiteral("Unable to get the ChartObjects property of the Worksheet class"));
    }
    EXPECT_EQ(chartObjects("Empty")->get(QStringLiteral("Count")).toInt(), 0);
    // Reading titles alone never marks the workbook changed.
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
}

TEST_F(Charts, WritesTitlesAsRichTextKeepingTheirLook)
{
    title("Charts", 1)->put(QStringLiteral("Text"), QStringLiteral("Sales & less"));
    EXPECT_FALSE(book->get(QStringLiteral("Saved")).toBool());
    // Index 2 is the linked title; writing its text through Characters drops the link, so part 2
    // saves as unlinked.
    object(title("Charts", 2), "Characters")->put(QStringLiteral("Text"), QStringLiteral("Unlinked"));
    // A line break in Caption becomes a second paragraph in the saved title.
    title("Charts", 5)->put(QStringLiteral("Caption"), QStringLiteral("Own title\nin two lines"));
    // Replacing only "idea" keeps the runs around it: "Big " stays bold at size 1400 and "plan"
    // takes the italic run's look.
    object(title("Charts", 7), "Characters", {5, 4})->put(QStringLiteral("Text"), QStringLiteral("plan"));
    EXPECT_EQ(title("Charts", 2)->get(QStringLiteral("Text")).toString(), QStringLiteral("Unlinked"));
    EXPECT_EQ(title("Charts", 5)->get(QStringLiteral("Text")).toString(), QStringLiteral("Own title\nin two lines"));
    EXPECT_EQ(title("Charts", 7)->get(QStringLiteral("Text")).toString(), QStringLiteral("Big plan\nsecond line"));
    saveAndClose();

    // The fixture's language attribute stays on every run written; the script sorts attributes, so
    // their order is fixed.
    const QString lang = QStringLiteral("('lang', 'en-US')");
    EXPECT_EQ(savedTitles("[1, 2, 5, 7]"),
              QStringLiteral("1 False [[('Sales & less', [%1])]]\n"
                             "2 False [[('Unlinked', [])]]\n"
                             "5 False [[('Own title', [])], [('in two lines', [])]]\n"
                             "7 False [[('Big ', [('b', '1'), %1, ('sz', '1400')]), ('plan', [('i', '1'), %1])], "
                             "[('second line', [%1])]]")
                  .arg(lang));
    // Only the changed charts were written again.
    std::set<std::string> changed;
    // Only the entry names are collected; the reason each entry differs is ignored.
    for (const auto &[entry, why] : ziptest::differingEntries(fixture("charts.xlsx"), path))
        changed.insert(entry);
    EXPECT_EQ(changed, (std::set<std::string>{"xl/charts/chart1.xml", "xl/charts/chart2.xml", "xl/charts/chart5.xml",
                                              "xl/charts/chart7.xml"}));
}

TEST_F(Charts, AWholeNewTitleTakesTheFirstRunsLook)
{
    // A text replacing the whole title becomes one run with the first run's properties: the italic
    // of "idea" and the second paragraph are gone.
    title("Charts", 7)->put(QStringLiteral("Text"), QStringLiteral("Small idea"));
    saveAndClose();
    EXPECT_EQ(savedTitles("[7]"), QStringLiteral("7 False [[('Small idea', [('b', '1'), ('lang', 'en-US'), ('sz', '1400')])]]"));
}

TEST_F(Charts, SameTextOrLockedChartsChangeNothing)
{
    const DispatchPtr locked = title("Locked", 1);
    EXPECT_EQ(locked->get(QStringLiteral("Text")).toString(), QStringLiteral("Protected"));
    // The Locked sheet protects its objects, so its first chart's title refuses a new text with
    // the Text member's error.
    const Raised r = raised([&] { locked->put(QStringLiteral("Text"), QStringLiteral("Changed")); });
    EXPECT_EQ(r.message, QStringLiteral("Unable to set the Text property of the ChartTitle class"));
    EXPECT_EQ(r.code, HRESULT(0x800A03EC));
    EXPECT_EQ(raised([&] { object(locked, "Characters")->put(QStringLiteral("Text"), QStringLiteral("x")); }).message,
              QStringLiteral("Unable to set the Text property of the Characters class"));

    // Writing a title's present text succeeds even on a locked chart and changes nothing; the same
    // holds for the linked title, whose link stays, so Saved stays true and the saved file matches
    // the fixture in every entry.
    locked->put(QStringLiteral("Text"), QStringLiteral("Protected"));
    title("Charts", 2)->put(QStringLiteral("Text"), QStringLiteral("Linked title")); // the link stays
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
    saveAndClose();
    EXPECT_TRUE(ziptest::differingEntries(fixture("charts.xlsx"), path).empty());
}

TEST_F(Charts, AChartNotLockedWithItsSheetStaysEditable)
{
    // This chart on the protected sheet is not locked itself, so its title can still be written.
    title("Locked", 2)->put(QStringLiteral("Text"), QStringLiteral("Free to change"));
    EXPECT_EQ(title("Locked", 2)->get(QStringLiteral("Text")).toString(), QStringLiteral("Free to change"));
    EXPECT_FALSE(book->get(QStringLiteral("Saved")).toBool());
}

// The engine's walk across the real server: chart titles and a header changed and saved.
TEST(ChartServer, TitlesAndHeadersAcrossTheWire)
{
    // The class file maps the test's ProgID to the sheetserver built beside the tests; the
    // environment variable below makes createObject read it.
    const QString file = testenv::writeFile(testenv::root() + QStringLiteral("/sheetcharts-classes.ini"),
                                            "[SheetCharts.Application]\nclass=SheetCharts.Application.16\nserver=" ZANDREL_BIN_DIR
                                            "/sheetserver\n");
    qputenv("ZANDREL_AUTOMATION_CLASSES", file.toUtf8());
    DispatchPtr app = createObject(QStringLiteral("SheetCharts.Application"));
    // Kept so the test can wait for the server to exit after Quit, and end it otherwise.
    const qint64 pid = serverProcessId(app);
    const QString path = copyOf("charts.xlsx");
    {
        const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
        const DispatchPtr sheet = object(book, "Worksheets", {1});
        const DispatchPtr charts = object(sheet, "ChartObjects");
        QStringList seen;
        // Count is read again on each pass, through the server.
        for (int i = 1; i <= charts->get(QStringLiteral("Count")).toInt(); ++i) {
            const DispatchPtr ch = object(object(charts, "Item", {i}), "Chart");
            if (!ch->get(QStringLiteral("HasTitle")).toBool())
                continue;
            const DispatchPtr characters = object(object(ch, "ChartTitle"), "Characters");
            QString text = characters->get(QStringLiteral("Text")).toString();
            seen << text;
            // contains is case-sensitive: "Linked title" stays, and only "Chart Title" becomes
            // "Chart Heading", which is why only part 6 is checked below.
            if (text.contains(QStringLiteral("Title")))
                characters->put(QStringLiteral("Text"), text.replace(QStringLiteral("Title"), QStringLiteral("Heading")));
        }
        EXPECT_EQ(seen.join(QLatin1Char('|')), QStringLiteral("Sales & more|Linked title|Series B|Chart Title|Big idea\nsecond line"));
        // "&&" is the header's escape for a literal ampersand; openpyxl must read back the same
        // text.
        object(sheet, "PageSetup")->put(QStringLiteral("RightFooter"), QStringLiteral("&P && more"));
        book->call(QStringLiteral("Save"));
        // The inner scope releases the book and sheet objects before Quit.
        book->call(QStringLiteral("Close"), {false});
    }
    app->call(QStringLiteral("Quit"));
    // Dropping the last reference lets the server go; if it is still running after 3000 ms it is
    // terminated.
    app.reset();
    if (!process::waitForExit(pid, 3000))
        process::terminate(pid);

    // One Python run prints chart part 6's title line and then the right footer, as saved by the
    // server.
    EXPECT_EQ(ziptest::runPythonReader(path, QString(SavedTitles).replace(QStringLiteral("PARTS"), QStringLiteral("[6]"))
                                                 + QStringLiteral("import openpyxl\n"
                                                                  "print(openpyxl.load_workbook(path)['Charts'].oddFooter.right.text)\n")),
              QStringLiteral("6 False [[('Chart Heading', [])]]\n&P && more"));
}

} // namespace
