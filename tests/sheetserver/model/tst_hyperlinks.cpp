// Worksheet.Hyperlinks and Hyperlink on workbooks from an independent writer (openpyxl) and on
// a hand-made one whose links share a relationship: what the members read, how written
// addresses are stored, what a save leaves alone. Saved packages are read back with openpyxl
// and Python's zipfile, never only with our own reader.

#include "SheetTest.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "platform/process/Process.h"
#include "sheetserver/model/Application.h"
#include "sheetserver/ooxml/SheetHyperlinks.h"

#include <QFile>

using namespace ole;
using namespace sheettest;

namespace {

const QString InProcId = QStringLiteral("HyperlinkTest.InProc");

// Fixture in which each test gets a new sheet::Application through the in-process registration and
// shares app, book and path with the helpers below; open or reopen must come before links, link,
// saved or saveAndClose, since they all use book.
class Hyperlinks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The id must be registered before createObject resolves it; each call of the factory
        // builds a new Application, so tests never share workbook state.
        ole::registerInprocServer(InProcId, [] { return DispatchPtr(std::make_shared<sheet::Application>()); });
        app = createObject(InProcId);
    }
    void TearDown() override
    {
        // Quit comes first, while the id is still registered; then the id is registered again with
        // a null factory.
        app->call(QStringLiteral("Quit"));
        ole::registerInprocServer(InProcId, nullptr);
    }

    // Tests work on a copy from copyOf, so the fixture itself stays as it was and can later be
    // compared with the saved copy by differingEntries.
    void open(const char *fixtureName) { reopen(copyOf(fixtureName)); }
    // Records the path so that saveAndClose and the Python readers look at the same file; the
    // earlier book, if any, is simply replaced and not closed here.
    void reopen(const QString &file)
    {
        path = file;
        book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    }
    // The Python readers below are only run after this, since they read the package from disk
    // rather than the open book.
    void saveAndClose()
    {
        book->call(QStringLiteral("Save"));
        book->call(QStringLiteral("Close"), {false});
    }
    // The collection is looked up anew on every call, so tests that keep an earlier one (early,
    // held) show that a collection obtained before a change still sees it.
    DispatchPtr links(const QString &sheetName)
    {
        return object(object(book, "Worksheets", {sheetName}), "Hyperlinks");
    }
    // Item is 1-based: on the Links sheet, indexes 1 to 5 are valid, while 0 and 6 raise.
    DispatchPtr link(const QString &sheetName, int index) { return object(links(sheetName), "Item", {index}); }
    // True after reads and after writes of the values already there; false once a write changes
    // something.
    bool saved() const { return book->get(QStringLiteral("Saved")).toBool(); }

    DispatchPtr app, book;
    QString path;
};

QString str(const DispatchPtr &o, const char *member)
{
    // The member name is taken as Latin-1, and the property value is turned into a string, so an
    // empty property reads as an empty QString.
    return o->get(QString::fromLatin1(member)).toString();
}

// The hyperlinks of a sheet as openpyxl reads them: "ref|target|location|tooltip" per cell (it
// gives each cell of a block its own copy).
QString openpyxlLinks(const QString &path, const QString &sheet)
{
    // The sheet name is put into the script by arg, while the file path reaches it separately as
    // the variable path; a missing target, location or tooltip prints as an empty field.
    return ziptest::runPythonReader(
        path, QStringLiteral("import openpyxl\nws = openpyxl.load_workbook(path)['%1']\n"
                             "for l in [c.hyperlink for r in ws.iter_rows() for c in r if c.hyperlink]:\n"
                             "    print('%s|%s|%s|%s' % (l.ref, l.target or '', l.location or '', l.tooltip or ''))\n")
                  .arg(sheet));
}

// The hyperlink elements of worksheet part sheetN.xml as zipfile and ElementTree read them, with
// their relationships resolved: "ref|target|location|tooltip" per element.
QString storedLinks(const QString &path, int sheet = 1)
{
    // The relationships part is read unconditionally, so the script fails on a sheet part with no
    // rels part; elements print in document order, which tests match against Item order, and an
    // element without r:id gets an empty target.
    return ziptest::runPythonReader(
        path, QStringLiteral("import zipfile, xml.etree.ElementTree as ET\n"
                             "z = zipfile.ZipFile(path)\n"
                             "main = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'\n"
                             "rid = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id'\n"
                             "rels = {r.get('Id'): r.get('Target') for r in ET.fromstring(z.read('xl/worksheets/_rels/sheet%1.xml.rels'))}\n"
                             "for h in ET.fromstring(z.read('xl/worksheets/sheet%1.xml')).iter(main + 'hyperlink'):\n"
                             "    print('%s|%s|%s|%s' % (h.get('ref'), rels[h.get(rid)] if h.get(rid) else '',\n"
                             "                           h.get('location') or '', h.get('tooltip') or ''))\n")
                  .arg(sheet));
}

// The relationships of a worksheet part as zipfile and ElementTree read them: "Id=Target" lines.
QString relationships(const QString &path, const char *relsEntry)
{
    // Every child of the rels root is printed in the order the part stores it, so the expected
    // strings also check the order and the ids.
    return ziptest::runPythonReader(
        path, QStringLiteral("import zipfile, xml.etree.ElementTree as ET\n"
                             "root = ET.fromstring(zipfile.ZipFile(path).read('%1'))\n"
                             "for r in root:\n    print(r.get('Id') + '=' + r.get('Target'))\n")
                  .arg(QLatin1String(relsEntry)));
}

const char *const LinksRels = "xl/worksheets/_rels/sheet1.xml.rels";

// The fixture has five links on Links and none on Other Sheet; every case only reads or writes
// back the value shown, so the book must stay saved.
TEST_F(Hyperlinks, ReadWhatAnotherWriterWrote)
{
    open("hyperlinks.xlsx");
    EXPECT_EQ(links(QStringLiteral("Links"))->get(QStringLiteral("Count")).toInt(), 5);
    EXPECT_EQ(links(QStringLiteral("Other Sheet"))->get(QStringLiteral("Count")).toInt(), 0);
    const struct
    {
        int index;
        // range is the absolute address of the link's cells, for example $A$4:$B$5 for the link
        // that covers a block.
        const char *address, *subAddress, *tip, *text, *range;
    } cases[] = {
        // A URL keeps its escapes.
        {1, "https://example.com/docs/page%20one.html", "", "Example tip", "Example site", "$A$1"},
        // A file path shows its spaces.
        {2, "C:\\My Files\\report.xlsx", "", "", "C:\\My Files\\report.xlsx", "$A$2"},
        // A place in this workbook has no address.
        {3, "", "'Other Sheet'!B2", "", "Go to other", "$A$3"},
        // A block of cells is one link.
        {4, "https://example.com/block", "", "", "Block", "$A$4:$B$5"},
        {5, "docs/notes one.txt", "", "", "docs/notes one.txt", "$A$6"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        // Hyperlinks(i) reaches Item through the default member.
        const DispatchPtr h = object(object(book, "Worksheets", {QStringLiteral("Links")}), "Hyperlinks", {c.index});
        // For links 2 and 5 the expected text equals the address, since no separate display text
        // is read for them.
        EXPECT_EQ(str(h, "Address"), QString::fromUtf8(c.address));
        EXPECT_EQ(str(h, "SubAddress"), QString::fromUtf8(c.subAddress));
        EXPECT_EQ(str(h, "ScreenTip"), QString::fromUtf8(c.tip));
        EXPECT_EQ(str(h, "TextToDisplay"), QString::fromUtf8(c.text));
        EXPECT_EQ(str(h, "Name"), QString::fromUtf8(c.text));
        // A link over a block reports the whole block, not its first cell.
        EXPECT_EQ(str(object(h, "Range"), "Address"), QString::fromUtf8(c.range));
        // Cell links report Type 0; links on shapes report 1, as ShapeLinksFollowTheCellLinks
        // shows.
        EXPECT_EQ(h->get(QStringLiteral("Type")), Variant(0));
        // Writing back what it shows keeps the target as the other writer stored it.
        h->put(QStringLiteral("Address"), QString::fromUtf8(c.address));
    }
    const DispatchPtr all = links(QStringLiteral("Links"));
    // A numeric string is accepted as an index, so "3" reaches the internal link.
    EXPECT_EQ(str(all->get(QStringLiteral("Item"), {QStringLiteral("3")}).toDispatch(), "SubAddress"), QStringLiteral("'Other Sheet'!B2"));
    // 0 and 6 lie just outside 1..5, and a link's display name is not accepted as a key; all three
    // raise 0x8002000B (DISP_E_BADINDEX).
    for (const Variant &bad : {Variant(0), Variant(6), Variant(QStringLiteral("Example site"))}) {
        const Raised r = raised([&] { all->get(QStringLiteral("Item"), {bad}); });
        EXPECT_EQ(r.code, HRESULT(0x8002000B)) << bad.toString().toStdString();
    }
    // The writes in the loop stored exactly what was read, so nothing counts as changed.
    EXPECT_TRUE(saved());
}

// Each case opens a new copy, so one case's save never feeds the next; the stored column is what
// storedLinks prints for that link's element.
TEST_F(Hyperlinks, AddressesAreStoredAsTheApplicationStoresThem)
{
    const struct
    {
        const char *name;
        int index;
        const char *address;
        const char *readBack; // Address afterwards
        const char *stored;   // what openpyxl reads: ref|target|location|tooltip
    } cases[] = {
        {"URL with a space", 1, "https://example.org/new page", "https://example.org/new%20page",
         "A1|https://example.org/new%20page||Example tip"},
        {"URL already escaped", 1, "https://example.org/a%20b?x=1", "https://example.org/a%20b?x=1",
         "A1|https://example.org/a%20b?x=1||Example tip"},
        {"drive path", 2, "C:\\My Files\\summary.xlsx", "C:\\My Files\\summary.xlsx", "A2|file:///C:\\My%20Files\\summary.xlsx||"},
        {"share path", 2, "\\\\server\\share\\a b.xlsx", "\\\\server\\share\\a b.xlsx", "A2|file:///\\\\server\\share\\a%20b.xlsx||"},
        {"unix path", 2, "/home/u/a b.xlsx", "/home/u/a b.xlsx", "A2|file:///home/u/a%20b.xlsx||"},
        {"relative path", 5, "docs/notes two.txt", "docs/notes two.txt", "A6|docs/notes%20two.txt||"},
        // An internal link becomes external and keeps its place.
        {"internal to external", 3, "https://example.org/", "https://example.org/", "A3|https://example.org/|'Other Sheet'!B2|"},
        // An external link without an address becomes internal.
        {"external to internal", 4, "", "", "A4:B5|||"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy of the fixture, so the case starts from the stored links.
        open("hyperlinks.xlsx");
        const DispatchPtr h = link(QStringLiteral("Links"), c.index);
        h->put(QStringLiteral("Address"), QString::fromUtf8(c.address));
        EXPECT_EQ(str(h, "Address"), QString::fromUtf8(c.readBack));
        // Any real change to Address clears Saved.
        EXPECT_FALSE(saved());
        saveAndClose();
        const QStringList lines = storedLinks(path).split(QLatin1Char('\n'));
        // Link 5 sits in A6 but is the fifth element, so line index - 1 is used; value returns an
        // empty string for a missing line, so a short output fails the comparison instead of
        // crashing.
        EXPECT_EQ(lines.value(c.index - 1), QString::fromUtf8(c.stored)) << lines.join(QLatin1Char('\n')).toStdString();
        // Reopened, the link reads as it did before the save.
        reopen(path);
        // The address is read again from the stored target, so escaping and unescaping must give
        // back the value read before the save.
        EXPECT_EQ(str(link(QStringLiteral("Links"), c.index), "Address"), QString::fromUtf8(c.readBack));
        // Closed with false after only reads, leaving the file as it was saved.
        book->call(QStringLiteral("Close"), {false});
    }
}

// The Inside sheet is part sheet4.xml; its only link points inside the book, so the test name says
// the sheet has no relationships until this external address is set.
TEST_F(Hyperlinks, SheetWithoutRelationshipsGetsThem)
{
    open("hyperlinks.xlsx");
    link(QStringLiteral("Inside"), 1)->put(QStringLiteral("Address"), QStringLiteral("https://example.org/out"));
    saveAndClose();
    // storedLinks reads sheet4.xml.rels unconditionally, so this also shows that the save created
    // that part; the location Links!A1 is kept beside the new target.
    EXPECT_EQ(storedLinks(path, 4), QStringLiteral("A1|https://example.org/out|Links!A1|"));
    EXPECT_EQ(openpyxlLinks(path, QStringLiteral("Inside")), QStringLiteral("A1|https://example.org/out|Links!A1|"));
}

TEST_F(Hyperlinks, SharedRelationshipIsSplitAndTheRestSurvives)
{
    // In shared.xlsx, links 1 and 2 point to one relationship, and link 3 is a file link.
    open("shared.xlsx");
    const QString sheet = QStringLiteral("Sheet1");
    // A collection got (and read) before the changes sees them.
    const DispatchPtr early = links(sheet);
    EXPECT_EQ(str(object(early, "Item", {2}), "Address"), QStringLiteral("http://shared.example.com/"));
    // Links 1 and 2 share one relationship: changing 2 must leave 1 alone.
    link(sheet, 2)->put(QStringLiteral("Address"), QStringLiteral("http://two.example.com/"));
    // Link 2 got a relationship of its own, so link 1 still reads the shared target.
    EXPECT_EQ(str(link(sheet, 1), "Address"), QStringLiteral("http://shared.example.com/"));
    EXPECT_EQ(str(link(sheet, 2), "Address"), QStringLiteral("http://two.example.com/"));
    // Now 1 owns it alone: its target is rewritten in place.
    link(sheet, 1)->put(QStringLiteral("Address"), QStringLiteral("http://one.example.com/"));
    // A file link that becomes internal leaves no relationship behind.
    EXPECT_EQ(str(link(sheet, 3), "Address"), QStringLiteral("C:\\Docs\\My Plan.xlsx"));
    // An empty address turns the link into an internal one, and its relationship is dropped.
    link(sheet, 3)->put(QStringLiteral("Address"), QString());
    // The place stored with the file link stays as the internal target.
    EXPECT_EQ(str(link(sheet, 3), "SubAddress"), QStringLiteral("Sheet1!C1"));
    EXPECT_EQ(str(object(early, "Item", {2}), "Address"), QStringLiteral("http://two.example.com/"));
    saveAndClose();

    // Only two relationships remain: rId1 rewritten in place for link 1 and rId3 added for link 2,
    // while link 3's relationship is gone.
    EXPECT_EQ(relationships(path, "xl/worksheets/_rels/sheet1.xml.rels"),
              QStringLiteral("rId1=http://one.example.com/\nrId3=http://two.example.com/"));
    // Link 1 keeps its tooltip through the rewrite of its target.
    EXPECT_EQ(openpyxlLinks(path, sheet),
              QStringLiteral("A1|http://one.example.com/||shared\nA2|http://two.example.com/||\nA3||Sheet1!C1|"));
    // Only the sheet and its relationships changed; the sheet kept its extension list.
    const auto differing = ziptest::differingEntries(fixture("shared.xlsx"), path);
    // differingEntries names the package entries whose contents differ between the fixture and the
    // saved copy; exactly the sheet and its rels may differ.
    EXPECT_EQ(differing.size(), 2u);
    EXPECT_TRUE(differing.count("xl/worksheets/sheet1.xml") && differing.count("xl/worksheets/_rels/sheet1.xml.rels"));
    // The marker bytes show that the extension list survived the rewrite of the sheet part.
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral("import zipfile\n"
                                                            "print(b'urn:example:keep' in zipfile.ZipFile(path).read('xl/worksheets/sheet1.xml'))\n")),
              QStringLiteral("True"));
}

TEST_F(Hyperlinks, WritingWhatIsThereChangesNothing)
{
    open("shared.xlsx");
    // Each member is written with the value it reads, including an empty SubAddress or ScreenTip.
    for (int i = 1; i <= 3; ++i) {
        const DispatchPtr h = link(QStringLiteral("Sheet1"), i);
        for (const char *member : {"Address", "SubAddress", "ScreenTip"})
            h->put(QString::fromLatin1(member), str(h, member));
    }
    // Writes equal to the current values do not clear Saved.
    EXPECT_TRUE(saved());
    saveAndClose();
    // The save after such writes leaves every entry of the package equal to the fixture's.
    EXPECT_TRUE(ziptest::differingEntries(fixture("shared.xlsx"), path).empty());
}

TEST_F(Hyperlinks, TipsPlacesAndDisplayedText)
{
    open("shared.xlsx");
    // Link 3 is the file link in A3.
    const DispatchPtr plan = link(QStringLiteral("Sheet1"), 3);
    plan->put(QStringLiteral("ScreenTip"), QStringLiteral("new tip"));
    plan->put(QStringLiteral("SubAddress"), QStringLiteral("Sheet1!D4"));
    // Setting the displayed text also sets the text of the cell, as openpyxlCells shows after the
    // save.
    plan->put(QStringLiteral("TextToDisplay"), QStringLiteral("new plan"));
    EXPECT_EQ(str(plan, "TextToDisplay"), QStringLiteral("new plan"));
    // An empty tip removes it.
    link(QStringLiteral("Sheet1"), 1)->put(QStringLiteral("ScreenTip"), QString());
    // Cleared by the writes above.
    EXPECT_FALSE(saved());
    saveAndClose();

    EXPECT_EQ(openpyxlLinks(path, QStringLiteral("Sheet1")).section(QLatin1Char('\n'), 2, 2),
              QStringLiteral("A3|file:///C:\\Docs\\My%20Plan.xlsx|Sheet1!D4|new tip"));
    // openpyxlCells reports the cell value in the form ref=repr(value).
    EXPECT_EQ(openpyxlCells(path, QStringLiteral("Sheet1"), {QStringLiteral("A3")}), QStringLiteral("A3='new plan'"));
    // The display attribute follows the cell; the first link has no tooltip attribute left.
    EXPECT_EQ(ziptest::runPythonReader(
                  path, QStringLiteral("import zipfile, xml.etree.ElementTree as ET\n"
                                       "ns = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'\n"
                                       "root = ET.fromstring(zipfile.ZipFile(path).read('xl/worksheets/sheet1.xml'))\n"
                                       "for h in root.iter(ns + 'hyperlink'):\n"
                                       "    print(h.get('ref'), h.get('tooltip'), h.get('display'))\n")),
              QStringLiteral("A1 None None\nA2 None None\nA3 new tip new plan"));
}

TEST_F(Hyperlinks, ShapeLinksFollowTheCellLinks)
{
    // On Pictures, link 1 is on a cell and links 2 and 3 are on pictures; Locked protects its
    // objects.
    open("linkshapes.xlsx");
    const QString sheet = QStringLiteral("Pictures");
    // Asserted because the cases below index links 2 and 3.
    ASSERT_EQ(links(sheet)->get(QStringLiteral("Count")).toInt(), 3);
    EXPECT_EQ(link(sheet, 1)->get(QStringLiteral("Type")), Variant(0));
    EXPECT_EQ(str(link(sheet, 1), "Address"), QStringLiteral("https://example.com/cell"));
    const DispatchPtr web = link(sheet, 2), inside = link(sheet, 3);
    const struct
    {
        DispatchPtr link;
        const char *address, *subAddress, *tip, *name;
    } cases[] = {{web, "https://example.com/pic%20one", "", "Picture tip", "Picture 1"}, {inside, "", "Pictures!A1", "", "Picture 2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Shape links report Type 1.
        EXPECT_EQ(c.link->get(QStringLiteral("Type")), Variant(1));
        EXPECT_EQ(str(c.link, "Address"), QString::fromUtf8(c.address));
        EXPECT_EQ(str(c.link, "SubAddress"), QString::fromUtf8(c.subAddress));
        EXPECT_EQ(str(c.link, "ScreenTip"), QString::fromUtf8(c.tip));
        EXPECT_EQ(str(c.link, "Name"), QString::fromUtf8(c.name));
        // A shape has no cells.
        EXPECT_EQ(raised([&] { c.link->get(QStringLiteral("Range")); }).message,
                  QStringLiteral("Unable to get the Range property of the Hyperlink class"));
        // A shape link has no cells or displayed text, so both properties raise with the messages
        // shown.
        EXPECT_EQ(raised([&] { c.link->get(QStringLiteral("TextToDisplay")); }).message,
                  QStringLiteral("Unable to get the TextToDisplay property of the Hyperlink class"));
    }
    web->put(QStringLiteral("Address"), QStringLiteral("https://example.org/new pic"));
    web->put(QStringLiteral("ScreenTip"), QStringLiteral("New tip"));
    // A shape link that only had a place in the book becomes external.
    inside->put(QStringLiteral("Address"), QStringLiteral("https://example.org/away"));
    EXPECT_EQ(str(inside, "Address"), QStringLiteral("https://example.org/away"));
    // A shape deleted while the collection is held takes its link with it.
    const DispatchPtr held = links(sheet);
    // Shape 2 is the one that held the internal link, so after the delete link 2 is the web link,
    // whose address now reads escaped because the new value had a space.
    object(object(object(book, "Worksheets", {sheet}), "Shapes"), "Item", {2})->call(QStringLiteral("Delete"));
    EXPECT_EQ(held->get(QStringLiteral("Count")).toInt(), 2);
    // The earlier write of the web address with a space is stored and read back with %20.
    EXPECT_EQ(str(object(held, "Item", {2}), "Address"), QStringLiteral("https://example.org/new%20pic"));
    // A sheet that protects its objects keeps its shapes' links.
    EXPECT_EQ(raised([&] { link(QStringLiteral("Locked"), 1)->put(QStringLiteral("Address"), QStringLiteral("x")); }).message,
              QStringLiteral("Unable to set the Address property of the Hyperlink class"));
    // The refused write on Locked leaves that sheet as it was; only the drawing changed.
    saveAndClose();

    // The drawing keeps rId1 for the web link, marked External, and the image relationship; the
    // deleted shape's link leaves no relationship, and only one hlinkClick with its new tip
    // remains.
    EXPECT_EQ(ziptest::runPythonReader(
                  path, QStringLiteral("import zipfile, xml.etree.ElementTree as ET\n"
                                       "z = zipfile.ZipFile(path)\n"
                                       "for r in ET.fromstring(z.read('xl/drawings/_rels/drawing1.xml.rels')):\n"
                                       "    print(r.get('Id'), r.get('Target'), r.get('TargetMode'))\n"
                                       "for h in ET.fromstring(z.read('xl/drawings/drawing1.xml')).iter('{http://schemas.openxmlformats.org/drawingml/2006/main}hlinkClick'):\n"
                                       "    print(h.get('tooltip'))\n")),
              QStringLiteral("rId1 https://example.org/new%20pic External\nrId2 ../media/image1.png None\nNew tip"));
    // The sheet itself was not touched.
    const auto differing = ziptest::differingEntries(fixture("linkshapes.xlsx"), path);
    // Shape links live in the drawing part, so only it and its rels differ from the fixture.
    EXPECT_EQ(differing.size(), 2u);
    EXPECT_TRUE(differing.count("xl/drawings/drawing1.xml") && differing.count("xl/drawings/_rels/drawing1.xml.rels"));
}

TEST_F(Hyperlinks, LockedAnchorRefusesAndHighlightFillsTheAnchor)
{
    open("hyperlinks.xlsx");
    // The first link on Locked belongs to a shape on a sheet that protects its objects.
    const DispatchPtr locked = link(QStringLiteral("Locked"), 1);
    for (const char *member : {"Address", "ScreenTip", "SubAddress", "TextToDisplay"}) {
        const Raised r = raised([&] { locked->put(QString::fromLatin1(member), QStringLiteral("x")); });
        EXPECT_EQ(r.message, QStringLiteral("Unable to set the %1 property of the Hyperlink class").arg(QLatin1String(member)));
        // Each member is refused with 0x800A03EC, the error that comes with these messages.
        EXPECT_EQ(r.code, HRESULT(0x800A03EC));
    }
    // The refused writes did not count as changes.
    EXPECT_TRUE(saved());

    // The run highlights a changed link through its range: the whole block gets the fill.
    object(link(QStringLiteral("Links"), 4), "Range")->put(QStringLiteral("HighlightColor"), 65535);
    // The highlight above made the only change, so this save writes the fill.
    saveAndClose();
    // Both corners of the A4:B5 block are filled, while A6, the next link's cell, has no fill;
    // 65535 is stored as FFFF00.
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral("import openpyxl\nws = openpyxl.load_workbook(path)['Links']\n"
                                                            "for ref in ('A4', 'B5', 'A6'):\n"
                                                            "    print(ref, ws[ref].fill.fgColor.rgb[-6:] if ws[ref].fill.fill_type else None)\n")),
              QStringLiteral("A4 FFFF00\nB5 FFFF00\nA6 None"));
}

// A sheet written by openpyxl whose rows hold the same cell in A and B: the link's display text
// equal to the cell's text, a display text of its own, no display text, no link, a number.
const char *const WriteDisplayBook = R"(
import openpyxl
from openpyxl.worksheet.hyperlink import Hyperlink
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Links'
rows = [('Plan 2024', 'Plan 2024'), ('Plan 2024', 'Open the plan'), ('Plan 2024', None), ('Plan 2024', False), (2024, '2024')]
for col in 'AB':
    for i, (value, display) in enumerate(rows, 1):
        c = ws['%s%d' % (col, i)]
        c.value = value
        if display is not False:
            c.hyperlink = Hyperlink(ref=c.coordinate, location='Links!D1', display=display)
wb.save(path)
)";

// In each row, the cell in column A is changed by Replace and the cell in column B by Value, both
// starting from the same cell and link.
TEST_F(Hyperlinks, DisplayTextFollowsTheCellItShowed)
{
    // A new file in a temporary directory, written by openpyxl rather than taken from a fixture.
    const QString file = testenv::makeTempDir(QStringLiteral("display")) + QStringLiteral("/display.xlsx");
    // An empty result means the script ran and printed nothing.
    ASSERT_EQ(ziptest::runPythonReader(file, QString::fromLatin1(WriteDisplayBook)), QString());
    reopen(file);
    const DispatchPtr sheet = object(book, "Worksheets", {QStringLiteral("Links")});
    // Column A through Replace, column B through Value.
    object(sheet, "Range", {QStringLiteral("A1:A5")})
        ->call(QStringLiteral("Replace"), {QStringLiteral("2024"), QStringLiteral("2025"), 2});
    // Rows 1 to 4 of column B get the same text that Replace gives column A.
    for (int row = 1; row <= 4; ++row)
        cell(book, 1, row, 2)->put(QStringLiteral("Value"), QStringLiteral("Plan 2025"));
    // Row 5 holds a number, so it is written as a number.
    cell(book, 1, 5, 2)->put(QStringLiteral("Value"), 2025);
    // The links in sheet order: A1 B1 A2 B2 A3 B3 A5 B5.
    for (int index : {1, 2, 5, 6})
        EXPECT_EQ(str(link(QStringLiteral("Links"), index), "TextToDisplay"), QStringLiteral("Plan 2025")) << index;
    // Link 8 is B5: the text of a link on a number follows the number.
    EXPECT_EQ(str(link(QStringLiteral("Links"), 8), "TextToDisplay"), QStringLiteral("2025"));
    saveAndClose();

    // Row 1's text followed its cell, row 2 kept its own, row 3 still has none, row 4 has no link,
    // and row 5 follows the number as text.
    const char *const expected[] = {"'Plan 2025' Plan 2025", "'Plan 2025' Open the plan", "'Plan 2025' None",
                                    "'Plan 2025' -", "2025 2025"};
    QStringList lines;
    for (const char *column : {"A", "B"})
        for (const char *e : expected)
            lines << QLatin1String(column) + QLatin1Char(' ') + QLatin1String(e);
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral("import openpyxl\nws = openpyxl.load_workbook(path)['Links']\n"
                                                            "for col in 'AB':\n"
                                                            "    for c in ws[col]:\n"
                                                            "        print(col, repr(c.value), c.hyperlink.display if c.hyperlink else '-')\n")),
              lines.join(QLatin1Char('\n')));
}

// Converts between the Address a user sees and the target stored in the package, without opening a
// workbook.
TEST(HyperlinkAddress, TargetsAndAddresses)
{
    const struct
    {
        const char *address;
        const char *target;
        // False where reading the target gives the escaped form rather than the address written.
        bool roundTrip; // the target reads back as the same address
    } cases[] = {
        {"http://example.com/a b", "http://example.com/a%20b", false},
        {"http://example.com/a%20b", "http://example.com/a%20b", true},
        {"mailto:x@example.com?subject=a <b>", "mailto:x@example.com?subject=a%20%3Cb%3E", false},
        {"C:\\a b\\100%.xlsx", "file:///C:\\a%20b\\100%25.xlsx", true},
        {"\\\\srv\\share\\x.xlsx", "file:///\\\\srv\\share\\x.xlsx", true},
        {"/home/u/caf\xC3\xA9 menu.xlsx", "file:///home/u/caf\xC3\xA9%20menu.xlsx", true},
        {"..\\up one\\x.xlsx", "..\\up%20one\\x.xlsx", true},
        // A path's "%" is literal, even where it looks like an escape.
        {"C:\\a%20b c.xlsx", "file:///C:\\a%2520b%20c.xlsx", true},
        {"", "", true},
    };
    // The target is always checked; the reverse only where it is expected to give back the
    // address.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(ooxml::targetFromAddress(c.address), c.target);
        if (c.roundTrip) {
            EXPECT_EQ(ooxml::addressFromTarget(c.target), c.address);
        }
    }
    // A target written by another program without escapes reads as it is.
    EXPECT_EQ(ooxml::addressFromTarget("C:\\My Files\\x.xlsx"), "C:\\My Files\\x.xlsx");
    // Sequences that are not valid escapes are left as they stand.
    EXPECT_EQ(ooxml::addressFromTarget("a%zz b%2.txt"), "a%zz b%2.txt");
    EXPECT_EQ(ooxml::addressFromTarget("file:///C:/Docs/a%20b.xlsx"), "C:/Docs/a b.xlsx");
}

// Across the real server process, as the run reaches it.
TEST(HyperlinksServer, ChangedAndSavedAcrossProcesses)
{
    // The real server binary, so the calls below cross a process boundary.
    const QByteArray server = QByteArrayLiteral(ZANDREL_BIN_DIR "/sheetserver");
    // Maps the class name to the server binary; ScopedEnv points ZANDREL_AUTOMATION_CLASSES at it
    // for this scope only.
    const QString classes = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/classes.ini"),
                                               "[HyperlinkTest.Application]\nclass=HyperlinkTest.Application.16\nserver=" + server + "\n");
    testenv::ScopedEnv registry("ZANDREL_AUTOMATION_CLASSES", classes);
    const QString path = copyOf("hyperlinks.xlsx");
    // Kept outside the block so that the exit can be awaited once every object is released.
    qint64 pid = 0;
    {
        const DispatchPtr app = createObject(QStringLiteral("HyperlinkTest.Application"));
        pid = serverProcessId(app);
        const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
        const DispatchPtr links = object(object(book, "Worksheets", {1}), "Hyperlinks");
        ASSERT_EQ(links->get(QStringLiteral("Count")).toInt(), 5);
        // An empty member name calls the default member, which is Item here.
        const DispatchPtr first = links->get(QString(), {1}).toDispatch();
        EXPECT_EQ(str(first, "Address"), QStringLiteral("https://example.com/docs/page%20one.html"));
        first->put(QStringLiteral("Address"), QStringLiteral("https://example.com/docs/page%20two.html"));
        first->put(QStringLiteral("ScreenTip"), QStringLiteral("Second tip"));
        const Raised bad = raised([&] { links->get(QStringLiteral("Item"), {9}); });
        // Indexes past Count fail with the same code across the process boundary as in process.
        EXPECT_EQ(bad.code, HRESULT(0x8002000B));
        book->call(QStringLiteral("Save"));
        app->call(QStringLiteral("Quit"));
    }
    // All references were released at the end of the block; the server must exit within 3000
    // before the file is read.
    EXPECT_TRUE(process::waitForExit(pid, 3000));
    // The first line is A1, with the new target and tooltip written by the server process.
    EXPECT_EQ(openpyxlLinks(path, QStringLiteral("Links")).section(QLatin1Char('\n'), 0, 0),
              QStringLiteral("A1|https://example.com/docs/page%20two.html||Second tip"));
}

} // namespace
