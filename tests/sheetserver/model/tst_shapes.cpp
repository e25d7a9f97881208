// Shapes of a worksheet's drawing: listing, types and positions, text read and written the way
// the engine does it (255-character pieces), group members, table cells, AddPicture and
// Delete; saved drawings are read back with python, and a workbook nothing changed is saved
// byte for byte.

#include "SheetTest.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "platform/process/Process.h"
#include "sheetserver/model/Application.h"
#include "sheetserver/ooxml/Drawing.h"
#include "sheetserver/ooxml/DrawingText.h"
#include "sheetserver/ooxml/SheetGeometry.h"

#include <QFile>

using namespace ole;
using namespace sheettest;

namespace {

// Exercises the workbook model's Shapes objects through the automation calls a client would make,
// plus the drawing helpers underneath them on their own. The ShapesBook fixture opens a fresh copy
// of shapes.xlsx in an in-process sheet::Application for each test, and its helpers walk
// Worksheets, Shapes, Item, TextFrame and Characters. After a save, the python helper runs a
// reader over the copied package to check the stored XML. The tests without the fixture load small
// XML snippets straight into ooxml::drawingtext, ooxml::Drawing, ooxml::imageFormat and
// ooxml::SheetGeometry. The last test starts the separate server process and runs the same calls
// across process boundaries.
const QString InProcId = QStringLiteral("SheetShapes.InProc");

// Fixture shared by every TEST_F below; app and book live from SetUp to TearDown, and path is the
// per-test copy that Save writes to and the python readers open.
class ShapesBook : public ::testing::Test
{
protected:
    // The factory must be registered before createObject asks for InProcId, and the workbook is
    // opened from a copy so saving never alters the fixture that other tests compare against.
    void SetUp() override
    {
        registerInprocServer(InProcId, [] { return DispatchPtr(std::make_shared<sheet::Application>()); });
        app = createObject(InProcId);
        path = copyOf("shapes.xlsx");
        book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    }
    // Quit runs while the factory is still registered; unregistering afterwards with nullptr keeps
    // one test's server from leaking into the next.
    void TearDown() override
    {
        app->call(QStringLiteral("Quit"));
        registerInprocServer(InProcId, nullptr);
    }

    // Resolves the sheet by name on every call, so each test gets a fresh Shapes collection unless
    // it holds one itself.
    DispatchPtr shapes(const char *sheet = "Shapes") { return object(object(book, "Worksheets", {QString::fromLatin1(sheet)}), "Shapes"); }
    // The index may be a 1-based position or a shape name; Item accepts both.
    DispatchPtr shape(const Variant &index, const char *sheet = "Shapes") { return object(shapes(sheet), "Item", {index}); }
    // With no args, Characters spans the whole text; {start, length} and {start} select 1-based
    // ranges, as the text tests show.
    static DispatchPtr characters(const DispatchPtr &s, const VariantList &args = {})
    {
        return object(object(s, "TextFrame"), "Characters", args);
    }
    // Reads the whole text through Characters, which the long-text test shows is capped at 255
    // characters.
    static QString text(const DispatchPtr &s) { return characters(s)->get(QStringLiteral("Text")).toString(); }
    bool saved() { return book->get(QStringLiteral("Saved")).toBool(); }
    void save() { book->call(QStringLiteral("Save")); }

    // Python over the saved package: z is the open zip, x(name) parses a part.
    QString python(const QString &code)
    {
        // The prelude defines z, x, target (which resolves a relationship Target against the
        // folder of its source part, or strips the leading slash of an absolute one) and the
        // namespace prefixes A and X. The appended code therefore runs at top level and can use
        // them all.
        return ziptest::runPythonReader(path, QStringLiteral("import zipfile, xml.etree.ElementTree as ET\n"
                                                             "z = zipfile.ZipFile(path)\n"
                                                             "def x(n): return ET.fromstring(z.read(n))\n"
                                                             "import posixpath\n"
                                                             "def target(folder, t): return t[1:] if t.startswith('/') else posixpath.normpath(folder + t)\n"
                                                             "A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'\n"
                                                             "X = '{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}'\n")
                                           + code);
    }
    // The paragraphs of the text box called name in a saved drawing: "text|b" per run.
    QString savedRuns(const char *drawing, const QString &name)
    {
        // Prints one line per paragraph, with runs separated by "/"; trimmed() drops the final
        // newline so results compare against the same notation as kEdits, for example
        // "Hello!|1\nNew|1".
        return python(QStringLiteral("for sp in x('%1').iter(X + 'sp'):\n"
                                     "    if sp.find('.//' + X + 'cNvPr').get('name') != '%2': continue\n"
                                     "    for p in sp.iter(A + 'p'):\n"
                                     "        print('/'.join((r.find(A + 't').text or '') + '|' + (r.find(A + 'rPr').get('b') or '')"
                                     " for r in p.findall(A + 'r')))\n")
                          .arg(QString::fromLatin1(drawing), name))
            .trimmed();
    }

    // app is the Application dispatch, and book is the workbook opened from path.
    DispatchPtr app, book;
    QString path;
};

// ---- listing, types, positions ----

struct ShapeCase
{
    // Shape name as passed to Item and as expected back from Name.
    const char *name;
    // Expected value of the Type property.
    int type;
    // Expected position and size in points; a width of 0 tells the test to skip the Width and
    // Height checks.
    double left, top, width, height;
};

// Column A is 20 characters wide (108.75 pt), the others 48 pt; row 1 is 30 pt, the others 15.
const ShapeCase kShapes[] = {
    {"Picture 1", 13, 116.25, 153.75, 3, 1.5},     // two-cell anchor with offsets into B10
    {"Chart 2", 3, 204.75, 150, 0, 0},             // only its left and top are checked
    {"TextBox 3", 17, 108.75, 30, 144, 90},        // B2:E8
    {"Plain Rectangle", 1, 444.75, 0, 96, 45},     // I1:K3
    {"Group 1", 6, 0, 150, 150, 25},               // absolute anchor
    {"Table 1", 19, 444.75, 315, 144, 45},         // I21:L24
};

// Seven shapes are counted while kShapes holds six; the seventh is TextBox 4, used by the
// long-text test. Expected positions follow from the column and row sizes given above kShapes. For
// example, Plain Rectangle in I1 has left 108.75 + 7 × 48 = 444.75, and Table 1 in row 21 has top
// 30 + 19 × 15 = 315.
TEST_F(ShapesBook, ShapesHaveTheirTypesAndPositionsInPoints)
{
    EXPECT_EQ(shapes()->get(QStringLiteral("Count")).toInt(), 7);
    for (const ShapeCase &c : kShapes) {
        // Names the failing shape in any message from the checks below.
        SCOPED_TRACE(c.name);
        const DispatchPtr s = shape(QString::fromLatin1(c.name));
        EXPECT_EQ(s->get(QStringLiteral("Name")).toString(), QString::fromLatin1(c.name));
        EXPECT_EQ(s->get(QStringLiteral("Type")).toInt(), c.type);
        EXPECT_NEAR(s->get(QStringLiteral("Left")).toDouble(), c.left, 0.01);
        EXPECT_NEAR(s->get(QStringLiteral("Top")).toDouble(), c.top, 0.01);
        // Chart 2 has zero width in the table, so only its anchor corner is checked.
        if (c.width > 0) {
            EXPECT_NEAR(s->get(QStringLiteral("Width")).toDouble(), c.width, 0.01);
            EXPECT_NEAR(s->get(QStringLiteral("Height")).toDouble(), c.height, 0.01);
        }
    }
    // By position and as the default member, in drawing order.
    EXPECT_EQ(shape(3)->get(QStringLiteral("Name")).toString(), QStringLiteral("TextBox 3"));
    // An empty property name calls the default member, which behaves as Item here.
    EXPECT_EQ(shapes()->get(QString(), {1}).toDispatch()->get(QStringLiteral("Name")).toString(), QStringLiteral("Picture 1"));
    // A sheet with no drawing still has a Shapes collection, counting zero.
    EXPECT_EQ(shapes("Empty")->get(QStringLiteral("Count")).toInt(), 0);
}

// Positions start at 1 and stop at Count (7), so both 8 and 0 are out of range; an unknown name
// fails with a different message.
TEST_F(ShapesBook, ItemOutsideTheCollectionRaises)
{
    // raised runs the call and captures the message and HRESULT it fails with.
    const Raised byNumber = raised([&] { shape(8); });
    EXPECT_EQ(byNumber.message, QStringLiteral("The index into the specified collection is out of bounds"));
    EXPECT_EQ(byNumber.code, HRESULT(0x80070057));
    EXPECT_EQ(raised([&] { shape(QStringLiteral("No Such Shape")); }).message,
              QStringLiteral("The item with the specified name wasn't found"));
    // Position 0 fails with the same code as a position past the end.
    EXPECT_EQ(raised([&] { shape(0); }).code, HRESULT(0x80070057));
}

// Covers a plain member and a member of a nested group. Both positions come from mapping child
// coordinates through the enclosing groups, and the group keeps its own anchor on the sheet.
TEST_F(ShapesBook, GroupMembersArePlacedThroughTheirGroups)
{
    // Group 1 has two direct members: a shape and a nested group that holds Deep Box.
    const DispatchPtr items = object(shape(QStringLiteral("Group 1")), "GroupItems");
    ASSERT_EQ(items->get(QStringLiteral("Count")).toInt(), 2);
    const DispatchPtr member = object(items, "Item", {1});
    // The nested group's own GroupItems is looked up by name to reach the second level.
    const DispatchPtr deep = object(object(object(items, "Item", {2}), "GroupItems"), "Item", {QStringLiteral("Deep Box")});
    // The group's child space is twice its size on the sheet.
    const struct
    {
        DispatchPtr shape;
        double left, top, width, height;
        const char *text;
    } cases[] = {{member, 0, 150, 50, 25, "member text"}, {deep, 100, 150, 50, 25, "deep text"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(c.shape->get(QStringLiteral("Left")).toDouble(), c.left, 0.01);
        EXPECT_NEAR(c.shape->get(QStringLiteral("Top")).toDouble(), c.top, 0.01);
        EXPECT_NEAR(c.shape->get(QStringLiteral("Width")).toDouble(), c.width, 0.01);
        EXPECT_NEAR(c.shape->get(QStringLiteral("Height")).toDouble(), c.height, 0.01);
        EXPECT_EQ(text(c.shape), QString::fromLatin1(c.text));
    }
    // The second member is itself a group (type 6), like Group 1.
    EXPECT_EQ(object(items, "Item", {2})->get(QStringLiteral("Type")).toInt(), 6);

    // Gives the deep box new text before its group loses a member, so the held deep object must
    // survive a change to the tree around it.
    characters(deep)->put(QStringLiteral("Text"), QStringLiteral("deeper text"));
    member->call(QStringLiteral("Delete"));
    // Deleting a member takes it out of its group's GroupItems at once.
    EXPECT_EQ(items->get(QStringLiteral("Count")).toInt(), 1);
    EXPECT_EQ(text(deep), QStringLiteral("deeper text")); // found again by its id after its group changed
    save();
    // Only strings that contain "text" are kept, so this proves the deleted member's text is gone
    // from the saved drawing and the deep box's new text is stored.
    EXPECT_EQ(python(QStringLiteral("print([t.text for t in x('xl/drawings/drawing1.xml').iter(A + 't') if 'text' in (t.text or '')])")).trimmed(),
              QStringLiteral("['deeper text']"));
}

// Shape objects keep finding their shape as the drawing changes under them: another shape's
// new text (which gives it a text body) leaves every shape where it was, and a deleted shape
// moves the ones after it, which are found again by their ids.
TEST_F(ShapesBook, HeldShapesFollowChangesOfTheDrawing)
{
    // The collection and both shapes are held across all the edits below instead of being looked
    // up again.
    const DispatchPtr list = shapes();
    const DispatchPtr box = object(list, "Item", {3});
    const DispatchPtr plain = object(list, "Item", {QStringLiteral("Plain Rectangle")});
    // The rectangle has no text body yet, so this write adds one to it.
    characters(plain)->put(QStringLiteral("Text"), QStringLiteral("now with text"));
    EXPECT_EQ(text(box), QStringLiteral("Hello\nWorld"));
    // Giving another shape a text body does not shift positions: index 3 is still TextBox 3.
    EXPECT_EQ(object(list, "Item", {3})->get(QStringLiteral("Name")).toString(), QStringLiteral("TextBox 3"));

    // Deletes Picture 1, the first shape, so every later shape moves up one position.
    object(list, "Item", {1})->call(QStringLiteral("Delete"));
    EXPECT_EQ(list->get(QStringLiteral("Count")).toInt(), 6);
    EXPECT_EQ(text(box), QStringLiteral("Hello\nWorld"));
    EXPECT_EQ(text(plain), QStringLiteral("now with text"));
    // TextBox 3 has moved from position 3 to position 2 in drawing order.
    EXPECT_EQ(object(list, "Item", {2})->get(QStringLiteral("Name")).toString(), QStringLiteral("TextBox 3"));
    // Writing through the held object reaches the shape at its new position, as the fresh lookup
    // on the next line confirms.
    characters(box)->put(QStringLiteral("Text"), QStringLiteral("moved"));
    EXPECT_EQ(text(object(list, "Item", {2})), QStringLiteral("moved"));
}

// ---- text ----

TEST_F(ShapesBook, CharactersReportParagraphsJoinedByLineFeeds)
{
    // TextBox 3 holds two paragraphs, "Hello" and "World", and the paragraph break counts as one
    // character.
    const DispatchPtr box = shape(QStringLiteral("TextBox 3"));
    EXPECT_EQ(text(box), QStringLiteral("Hello\nWorld"));
    // Start is 1-based: H is 1, the line feed is 6 and W is 7, so {7, 5} is "World".
    EXPECT_EQ(characters(box, {7, 5})->get(QStringLiteral("Text")).toString(), QStringLiteral("World"));
    // With only a start, the range runs to the end: from position 4 it gives "lo", the line feed
    // and "World".
    EXPECT_EQ(characters(box, {4})->get(QStringLiteral("Text")).toString(), QStringLiteral("lo\nWorld"));
    // 5 + 1 + 5 = 11 characters, counting the line feed.
    EXPECT_EQ(characters(box)->get(QStringLiteral("Count")).toInt(), 11);
    // TextRange on the frame gives the same whole text as Characters.
    EXPECT_EQ(object(object(box, "TextFrame"), "TextRange")->get(QStringLiteral("Text")).toString(), QStringLiteral("Hello\nWorld"));
    // A shape without text reads as empty; a picture has no text frame.
    EXPECT_EQ(text(shape(QStringLiteral("Plain Rectangle"))), QString());
    // The test only requires that asking a picture for its TextFrame fails, whatever the message.
    EXPECT_NE(raised([&] { object(shape(QStringLiteral("Picture 1")), "TextFrame"); }).message, QStringLiteral("no error"));
}

// The engine's reading loop: Characters.Text gives at most 255 characters, the rest comes in
// pieces from start n + 1; its writing: the first 255 characters, then Insert of each next
// piece at the end.
TEST_F(ShapesBook, LongTextIsReadAndWrittenIn255CharacterPieces)
{
    // TextBox 4 holds 300 'x' followed by "end", 303 characters in all.
    const DispatchPtr box = shape(QStringLiteral("TextBox 4"));
    QString read = text(box);
    EXPECT_EQ(read.size(), 255);
    EXPECT_EQ(characters(box)->get(QStringLiteral("Count")).toInt(), 303);
    // n starts at -1 so the loop runs at least once. The first pass reads from 256 and appends 48
    // characters, reaching 303. The second pass reads from 304, adds nothing and leaves n equal to
    // the size, which ends the loop.
    for (qsizetype n = -1; n != read.size();) {
        n = read.size();
        read += characters(box, {int(n + 1), 255})->get(QStringLiteral("Text")).toString();
    }
    EXPECT_EQ(read, QString(300, QLatin1Char('x')) + QStringLiteral("end"));

    // The new text is 250 + 18 + 400 = 668 characters, and its line feed must turn into a
    // paragraph break.
    QString changed = QString(250, QLatin1Char('y')) + QStringLiteral("\nsecond paragraph ") + QString(400, QLatin1Char('z'));
    // Setting Text replaces the whole text with the first 255 characters.
    characters(box)->put(QStringLiteral("Text"), changed.left(255));
    // Each Insert starts one past the current end: 256 with 255 characters, then 511 with the last
    // 158. The next p, 765, ends the loop.
    for (qsizetype p = 255; p < changed.size(); p += 255)
        characters(box, {int(p + 1)})->call(QStringLiteral("Insert"), {changed.mid(p, 255)});
    save();
    // Rebuilds the stored text of TextBox 4, joining paragraphs with line feeds and printing it
    // through repr so a line feed shows as \n.
    const QString saved = python(QStringLiteral(
        "for sp in x('xl/drawings/drawing1.xml').iter(X + 'sp'):\n"
        "    if sp.find('.//' + X + 'cNvPr').get('name') == 'TextBox 4':\n"
        "        print(repr('\\n'.join(''.join(t.text or '' for t in p.iter(A + 't')) for p in sp.iter(A + 'p'))))\n"));
    // Applies the same escaping to the expected string to match repr: the line feed is written as
    // the two characters backslash and n, inside single quotes.
    EXPECT_EQ(saved.trimmed(), QStringLiteral("'") + QString(changed).replace(QLatin1Char('\n'), QStringLiteral("\\n")) + QStringLiteral("'"));
}

TEST_F(ShapesBook, WrittenTextKeepsTheFormatOfItsRun)
{
    const DispatchPtr box = shape(QStringLiteral("TextBox 3"));
    // Replaces "World" (positions 7 to 11) with "Earth" inside the bold run.
    characters(box, {7, 5})->put(QStringLiteral("Text"), QStringLiteral("Earth"));
    // Inserting with length 0 at position 6 puts the text before the line feed, so "!" extends the
    // first paragraph and "New" becomes a new paragraph.
    characters(box, {6, 0})->call(QStringLiteral("Insert"), {QStringLiteral("!\nNew")});
    // Any text change must clear Saved, or a later Save might write nothing.
    EXPECT_FALSE(saved());
    EXPECT_EQ(text(box), QStringLiteral("Hello!\nNew\nEarth"));
    save();
    // Every run, including the new "New" paragraph, keeps the bold format of the run it was
    // written into.
    EXPECT_EQ(savedRuns("xl/drawings/drawing1.xml", QStringLiteral("TextBox 3")), QStringLiteral("Hello!|1\nNew|1\nEarth|1"));
    // The sheet cell A1 still reads back through openpyxl, so the cells were not disturbed.
    EXPECT_EQ(openpyxlCells(path, QStringLiteral("Shapes"), {QStringLiteral("A1")}).trimmed(), QStringLiteral("A1='cells'"));
    // Only the drawing was written again; every other entry was copied as it was.
    std::vector<std::string> changed;
    // Compares each zip entry with the untouched fixture; only the entry names are collected.
    for (const auto &[name, why] : ziptest::differingEntries(fixture("shapes.xlsx"), path))
        changed.push_back(name);
    EXPECT_EQ(changed, std::vector<std::string>{"xl/drawings/drawing1.xml"});
}

TEST_F(ShapesBook, TextWrittenToAShapeWithoutTextGetsATextBody)
{
    // The rectangle has no text body, so this write must create one, and the line feed splits the
    // text into two paragraphs.
    characters(shape(QStringLiteral("Plain Rectangle")))->put(QStringLiteral("Text"), QStringLiteral("first\nsecond"));
    EXPECT_EQ(text(shape(QStringLiteral("Plain Rectangle"))), QStringLiteral("first\nsecond"));
    save();
    // Prints the rectangle's child element names, to show where the new txBody sits, and the text
    // of each paragraph.
    EXPECT_EQ(python(QStringLiteral("for sp in x('xl/drawings/drawing1.xml').iter(X + 'sp'):\n"
                                    "    if sp.find('.//' + X + 'cNvPr').get('name') == 'Plain Rectangle':\n"
                                    "        print([c.tag.split('}')[1] for c in sp], [''.join(t.text for t in p.iter(A + 't')) for p in sp.iter(A + 'p')])\n"))
                  .trimmed(),
              QStringLiteral("['nvSpPr', 'spPr', 'txBody'] ['first', 'second']"));
}

TEST_F(ShapesBook, WritingTheSameTextLeavesTheWorkbookSaved)
{
    const DispatchPtr box = shape(QStringLiteral("TextBox 3"));
    // Each write below stores the value that is already there; none of them may mark the workbook
    // as changed.
    characters(box)->put(QStringLiteral("Text"), QStringLiteral("Hello\nWorld"));
    // A partial range written with its current content must count as no change too.
    characters(box, {1, 5})->put(QStringLiteral("Text"), QStringLiteral("Hello"));
    // Setting Name to the same name is covered as well.
    shape(QStringLiteral("Plain Rectangle"))->put(QStringLiteral("Name"), QStringLiteral("Plain Rectangle"));
    EXPECT_TRUE(saved());
}

// Each row: the paragraphs of a text body (runs as text|bold, separated by "/"), an edit, and
// the text and runs afterwards.
struct TextEdit
{
    // Label shown by SCOPED_TRACE.
    const char *name;
    // Starting paragraphs in the notation: "\n" between paragraphs, "/" between runs, and "|1" for
    // a bold run.
    const char *body;
    // 0-based start and length passed straight to drawingtext::replace; a paragraph break counts
    // as one character.
    int start, length;
    // Text written over the range.
    const char *replacement;
    // Expected plain text afterwards.
    const char *text;
    // Expected runs afterwards, with "<br>" for a line break element.
    const char *runs;
};

// Positions count every character of the joined text. In "ab\ncd", the line feed sits at 2, so {2,
// 1, ""} removes it, and {0, 5} covers all five characters.
const TextEdit kEdits[] = {
    {"inside a run", "ab|1/cd|", 1, 1, "X", "aXcd", "aX|1/cd|"},
    {"at a paragraph end continues the run before", "ab|1\ncd|", 2, 0, "X", "abX\ncd", "abX|1\ncd|"},
    {"across runs takes the first run's format", "ab|1/cd|", 1, 2, "XY", "aXYd", "aXY|1/d|"},
    {"at the start of the second run", "ab|1/cd|", 2, 0, "X", "abXcd", "ab|1/Xcd|"},
    {"appended after the last run", "ab|1/cd|", 4, 0, "X", "abcdX", "ab|1/cdX|"},
    {"line feed splits a paragraph", "abcd|1", 2, 0, "\n", "ab\ncd", "ab|1\ncd|1"},
    {"removed line feed joins paragraphs", "ab|1\ncd|", 2, 1, "", "abcd", "ab|1/cd|"},
    {"everything replaced", "ab|1\ncd|", 0, 5, "new", "new", "new|1"},
    {"vertical tab is a line break", "ab|", 1, 0, "\v", "a\vb", "a|/<br>/b|"},
    {"carriage returns end paragraphs, control characters are escaped", "ab|", 1, 0, "1\r\n2\r3\x01", "a1\n2\n3\x01" "b", "a1|\n2|\n3_x0001_b|"},
};

// Builds a text body from the table's notation.
std::string bodyXml(const char *notation)
{
    // The xdr and a prefixes are declared on the root, so runsOf can find elements by their
    // prefixed names.
    std::string xml = "<xdr:txBody xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:bodyPr/><a:lstStyle/>";
    for (const QString &p : QString::fromLatin1(notation).split(QLatin1Char('\n'))) {
        // Every paragraph starts with pPr so runsOf can check that edits keep paragraph
        // properties.
        xml += "<a:p><a:pPr algn=\"ctr\"/>";
        for (const QString &run : p.split(QLatin1Char('/'))) {
            const QStringList parts = run.split(QLatin1Char('|'));
            // parts.value(1) is empty when a run has no "|", so such a run gets no b attribute.
            xml += "<a:r><a:rPr lang=\"en-US\"" + std::string(parts.value(1) == QLatin1String("1") ? " b=\"1\"" : "") + "/><a:t>"
                + parts.value(0).toStdString() + "</a:t></a:r>";
        }
        // The endParaRPr at the end of each paragraph is not a run, so runsOf skips it.
        xml += "<a:endParaRPr lang=\"en-US\"/></a:p>";
    }
    return xml + "</xdr:txBody>";
}

// The runs of a body in the table's notation; every paragraph must keep its pPr.
std::string runsOf(pugi::xml_node body)
{
    std::string out;
    // Paragraphs are joined with "\n", matching the input notation.
    for (pugi::xml_node p = body.child("a:p"); p; p = p.next_sibling("a:p")) {
        if (!out.empty())
            out += "\n";
        EXPECT_TRUE(p.child("a:pPr")) << "paragraph properties lost";
        std::string runs;
        // Walks every child in order, so breaks keep their place between runs.
        for (pugi::xml_node r = p.first_child(); r; r = r.next_sibling()) {
            // A break is written as "<br>" and then skipped by the next check, because it is not a
            // run.
            if (std::string_view(r.name()) == "a:br")
                runs += std::string(runs.empty() ? "" : "/") + "<br>";
            if (std::string_view(r.name()) != "a:r")
                continue;
            // An absent b attribute gives an empty value, so a plain run prints as "text|".
            runs += std::string(runs.empty() ? "" : "/") + r.child("a:t").text().get() + "|" + r.child("a:rPr").attribute("b").value();
        }
        out += runs;
    }
    return out;
}

// Each row builds a fresh document, so edits from one row cannot leak into the next.
TEST(DrawingText, EditsKeepRunsParagraphsAndBreaks)
{
    for (const TextEdit &c : kEdits) {
        SCOPED_TRACE(c.name);
        pugi::xml_document doc;
        const std::string xml = bodyXml(c.body);
        ASSERT_TRUE(doc.load_string(xml.c_str()));
        const pugi::xml_node body = doc.document_element();
        ooxml::drawingtext::replace(body, c.start, c.length, QString::fromLatin1(c.replacement));
        EXPECT_EQ(ooxml::drawingtext::text(body), QString::fromLatin1(c.text));
        EXPECT_EQ(runsOf(body), std::string(c.runs));
    }
}

TEST(DrawingText, UntouchedParagraphsStayExactly)
{
    pugi::xml_document doc;
    // The first paragraph holds a field followed by a run, and the field's text counts toward the
    // total.
    const std::string xml = "<a:txBody xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:bodyPr/>"
                            "<a:p><a:fld id=\"{1}\" type=\"slidenum\"><a:t>7</a:t></a:fld><a:r><a:t>x</a:t></a:r></a:p>"
                            "<a:p><a:r><a:t>edit me</a:t></a:r></a:p></a:txBody>";
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    const pugi::xml_node body = doc.document_element();
    EXPECT_EQ(ooxml::drawingtext::text(body), QStringLiteral("7x\nedit me"));
    // Index 3 is the 'e' that starts "edit" in "7x\nedit me", so 4 characters are replaced and the
    // first paragraph is left alone.
    ooxml::drawingtext::replace(body, 3, 4, QStringLiteral("done"));
    EXPECT_EQ(ooxml::drawingtext::text(body), QStringLiteral("7x\ndone me"));
    // The field and its attributes survive the edit of the other paragraph.
    EXPECT_EQ(std::string(body.child("a:p").child("a:fld").attribute("type").value()), "slidenum");
}

// ---- the drawing part on its own ----

TEST(Drawing, WrappedAnchorsAndMembersAreFoundAndRemovedWithTheirRelationships)
{
    // A group with members P (id 8, rId1) and Q (id 9, rId2) sits in a oneCellAnchor wrapped in
    // mc:AlternateContent. An absolute anchor holds picture R (id 3), which also uses rId1.
    const std::string xml =
        "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
        "<mc:AlternateContent><mc:Choice Requires=\"a14\"><xdr:oneCellAnchor><xdr:from><xdr:col>2</xdr:col><xdr:colOff>0</xdr:colOff>"
        "<xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"12700\" cy=\"25400\"/>"
        "<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id=\"7\" name=\"G\"/></xdr:nvGrpSpPr>"
        "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"8\" name=\"P\"/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"rId1\"/></xdr:blipFill></xdr:pic>"
        "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"9\" name=\"Q\"/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"rId2\"/></xdr:blipFill></xdr:pic>"
        "</xdr:grpSp><xdr:clientData/></xdr:oneCellAnchor></mc:Choice><mc:Fallback/></mc:AlternateContent>"
        "<xdr:absoluteAnchor><xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"1\" cy=\"1\"/>"
        "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"3\" name=\"R\"/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"rId1\"/></xdr:blipFill></xdr:pic>"
        "<xdr:clientData/></xdr:absoluteAnchor></xdr:wsDr>";
    const std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"../media/a.png\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"../media/b.png\"/>"
        "</Relationships>";
    ooxml::XmlPart part, relsPart;
    ASSERT_TRUE(part.create(xml, QStringLiteral("t.xlsx"), "/xl/drawings/drawing1.xml"));
    ASSERT_TRUE(relsPart.create(rels, QStringLiteral("t.xlsx"), "/xl/drawings/_rels/drawing1.xml.rels"));
    // The relationships belong to the drawing part's path, so image targets resolve against
    // /xl/drawings/.
    ooxml::Relationships relationships(relsPart, "/xl/drawings/drawing1.xml");
    ooxml::Drawing drawing(part, relationships);

    // Only the two top-level objects are listed: the wrapped group and R. The members stay under
    // the group.
    const std::vector<pugi::xml_node> objects = drawing.objects();
    ASSERT_EQ(objects.size(), 2u);
    // The anchor is found through the wrapper and its Choice.
    EXPECT_EQ(ooxml::Drawing::kind(objects[0]), ooxml::Drawing::Kind::Group);
    EXPECT_EQ(ooxml::Drawing::anchorType(ooxml::Drawing::anchorOf(objects[0])), ooxml::Drawing::AnchorType::OneCell);
    // The largest cNvPr id anywhere in the part is 9, members included, so the next id is 10.
    EXPECT_EQ(drawing.nextId(), 10u);
    const std::vector<pugi::xml_node> members = ooxml::Drawing::groupMembers(objects[0]);
    ASSERT_EQ(members.size(), 2u);

    // rId1 is still used by R, rId2 by nothing once Q is gone.
    EXPECT_TRUE(drawing.removeObject(members[0]).empty());
    EXPECT_EQ(drawing.removeObject(members[1]), std::vector<std::string>{"/xl/media/b.png"});
    EXPECT_TRUE(relationships.byId("rId1"));
    EXPECT_FALSE(relationships.byId("rId2"));
    // A wrapped anchor goes with its wrapper.
    drawing.removeObject(objects[0]);
    EXPECT_FALSE(part.root().child("mc:AlternateContent"));
    EXPECT_EQ(drawing.objects().size(), 1u);
}

TEST(Drawing, ImageFormatsAreToldByTheirBytes)
{
    using namespace std::string_literals;
    // Each case pairs leading bytes with the extension and pixel size imageFormat should report;
    // bytes of no known format give an empty extension and zero size.
    const struct
    {
        const char *name;
        std::string bytes;
        const char *extension;
        int width, height;
    } cases[] = {
        {"png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\x02\0\0\0\x03"s, "png", 258, 3},
        {"gif", "GIF89a\x05\0\x07\0"s, "gif", 5, 7},
        {"jpeg after an APP0 segment", "\xFF\xD8\xFF\xE0\0\x04xx\xFF\xC0\0\x0B\x08\0\x10\0\x20\x01"s, "jpeg", 32, 16},
        {"text", "hello, world, not a picture"s, "", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ooxml::ImageFormat f = ooxml::imageFormat(c.bytes);
        EXPECT_EQ(f.extension, c.extension);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
    }
}

TEST(SheetGeometry, HiddenAndWideColumnsAndTallRowsPlaceMarkers)
{
    ooxml::XmlPart sheet;
    // Two columns are hidden, one is widened, one row is tall and one row is hidden; every other
    // size comes from the defaults.
    ASSERT_TRUE(sheet.create("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                             "<sheetFormatPr defaultRowHeight=\"20\"/><cols><col min=\"2\" max=\"3\" width=\"9.140625\" hidden=\"1\"/>"
                             "<col min=\"4\" max=\"4\" width=\"20.7109375\"/></cols><sheetData><row r=\"2\" ht=\"40\"/>"
                             "<row r=\"3\" hidden=\"1\"/></sheetData></worksheet>",
                             QStringLiteral("t.xlsx"), "/xl/worksheets/sheet1.xml"));
    const ooxml::SheetGeometry g(sheet);
    // A 48, B and C hidden, D 20 characters (145 pixels); rows 20, 40, hidden, 20.
    const struct
    {
        int column, row;
        double x, y;
    } cases[] = {{0, 0, 0, 0}, {1, 1, 48, 20}, {3, 2, 48, 60}, {4, 3, 156.75, 60}, {5, 4, 204.75, 80}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_DOUBLE_EQ(g.columnLeft(c.column), c.x);
        EXPECT_DOUBLE_EQ(g.rowTop(c.row), c.y);
    }
    // x = 60 falls in column D (index 3, starting at 48), 12 pt in. y = 70 falls in row 4 (index
    // 3, starting at 60), 10 pt in.
    const ooxml::AnchorMarker m = g.markerAt(60, 70);
    EXPECT_EQ(m.column, 3);
    // Offsets are stored in EMU, so points are multiplied by EmuPerPoint.
    EXPECT_EQ(m.columnOffset, 12 * ooxml::EmuPerPoint);
    EXPECT_EQ(m.row, 3);
    EXPECT_EQ(m.rowOffset, 10 * ooxml::EmuPerPoint);
}

TEST_F(ShapesBook, TextOfAWrappedShapeChangesInBothItsForms)
{
    // The only shape on the Wrapped sheet is a text box whose drawing (drawing3) stores it in two
    // forms.
    const DispatchPtr box = shape(1, "Wrapped");
    EXPECT_EQ(box->get(QStringLiteral("Type")).toInt(), 17);
    EXPECT_EQ(text(box), QStringLiteral("wrapped text"));
    // Replacing "wrapped" (positions 1 to 7) must change the text in both stored forms, as the two
    // equal strings in the saved check show.
    characters(box, {1, 7})->put(QStringLiteral("Text"), QStringLiteral("changed"));
    save();
    EXPECT_EQ(python(QStringLiteral("print([t.text for t in x('xl/drawings/drawing3.xml').iter(A + 't')])")).trimmed(),
              QStringLiteral("['changed text', 'changed text']"));
}

// ---- tables ----

TEST_F(ShapesBook, TableCellsAreReadAndWrittenThroughTheirShapes)
{
    // The Table object comes from the graphic frame shape and has 2 rows and 2 columns.
    const DispatchPtr table = object(shape(QStringLiteral("Table 1")), "Table");
    EXPECT_EQ(object(table, "Rows")->get(QStringLiteral("Count")).toInt(), 2);
    EXPECT_EQ(object(table, "Columns")->get(QStringLiteral("Count")).toInt(), 2);
    // Cell takes a 1-based row and column, and each cell's text goes through its own Shape and
    // TextFrame.
    const auto range = [&](int r, int c) { return object(object(object(object(table, "Cell", {r, c}), "Shape"), "TextFrame"), "TextRange"); };
    EXPECT_EQ(range(2, 1)->get(QStringLiteral("Text")).toString(), QStringLiteral("r2c1"));
    range(1, 2)->put(QStringLiteral("Text"), QStringLiteral("changed"));
    // Row 3 is past the two rows, so the lookup must fail.
    EXPECT_NE(raised([&] { object(table, "Cell", {3, 1}); }).message, QStringLiteral("no error"));
    save();
    // Lists cell texts in document order, row by row, so "changed" second means row 1, column 2.
    EXPECT_EQ(python(QStringLiteral("print([t.text for t in x('xl/drawings/drawing1.xml').iter(A + 'tc') for t in t.iter(A + 't')])")).trimmed(),
              QStringLiteral("['r1c1', 'changed', 'r2c1', 'r2c2']"));
}

// ---- pictures, delete, protection ----

TEST_F(ShapesBook, AddPictureMakesTheDrawingOfASheetThatHasNone)
{
    // The sheet named Empty has no drawing yet. On it, Left 48 and Top 15 fall on column B and row
    // 2 (0-based 1 and 1), and the 96 × 30 size ends at column D, row 4.
    const NamedArguments named = {{QStringLiteral("LinkToFile"), false}, {QStringLiteral("SaveWithDocument"), true},
                                  {QStringLiteral("Left"), 48.0},        {QStringLiteral("Top"), 15.0},
                                  {QStringLiteral("Width"), 96.0},       {QStringLiteral("Height"), 30.0}};
    // The file path goes as the only positional argument, with the rest as named arguments.
    const DispatchPtr picture = shapes("Empty")->call(QStringLiteral("AddPicture"), {fixture("shape_picture.png")}, named).toDispatch();
    // The sheet's shapes are numbered on their own, so the first picture is Picture 1.
    EXPECT_EQ(picture->get(QStringLiteral("Name")).toString(), QStringLiteral("Picture 1"));
    EXPECT_EQ(picture->get(QStringLiteral("Type")).toInt(), 13);
    EXPECT_NEAR(picture->get(QStringLiteral("Left")).toDouble(), 48, 0.01);
    EXPECT_NEAR(picture->get(QStringLiteral("Height")).toDouble(), 30, 0.01);
    EXPECT_EQ(shapes("Empty")->get(QStringLiteral("Count")).toInt(), 1);
    save();

    // The sheet reaches a new drawing, which reaches the image; both have content types.
    const QString out = python(QStringLiteral(
        "R = '{http://schemas.openxmlformats.org/package/2006/relationships}'\n"
        "sheet = x('xl/worksheets/sheet2.xml')\n"
        "rid = sheet.find('{http://schemas.openxmlformats.org/spreadsheetml/2006/main}drawing').get('{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id')\n"
        "rel = [r for r in x('xl/worksheets/_rels/sheet2.xml.rels') if r.get('Id') == rid][0]\n"
        "drawing = target('xl/worksheets/', rel.get('Target'))\n"
        "d = x(drawing)\n"
        "anchor = d[0]\n"
        "print(anchor.tag.split('}')[1], anchor.get('editAs'), [e.text for e in anchor.find(X + 'from')], [e.text for e in anchor.find(X + 'to')])\n"
        "embed = d.find('.//' + A + 'blip').get('{http://schemas.openxmlformats.org/officeDocument/2006/relationships}embed')\n"
        "name = drawing.split('/')[-1]\n"
        "img = [r for r in x('xl/drawings/_rels/' + name + '.rels') if r.get('Id') == embed][0]\n"
        "image = target('xl/drawings/', img.get('Target'))\n"
        "print(image, z.read(image)[:4] == b'\\x89PNG')\n"
        "ct = x('[Content_Types].xml')\n"
        "print(sorted(c.get('ContentType') for c in ct if c.get('PartName') == '/' + drawing or c.get('Extension') == 'png'))\n"
        "import openpyxl\nopenpyxl.load_workbook(path)\nprint('opens')\n"));
    // The from marker is column 1, row 1 and the to marker column 3, row 3, each with zero
    // offsets, as the sizes above give.
    EXPECT_EQ(out.trimmed(), QStringLiteral("twoCellAnchor oneCell ['1', '0', '1', '0'] ['3', '0', '3', '0']\n"
                                            "xl/media/image2.png True\n"
                                            "['application/vnd.openxmlformats-officedocument.drawing+xml', 'image/png']\n"
                                            "opens"));

    // After a save the same drawing takes the next picture.
    shapes("Empty")->call(QStringLiteral("AddPicture"), {fixture("shape_picture.png"), false, true, 0, 0, -1, -1});
    save();
    // The second picture goes into the drawing made for the first and takes the next id and
    // number.
    EXPECT_EQ(python(QStringLiteral("print([(p.find('.//' + X + 'cNvPr').get('id'), p.find('.//' + X + 'cNvPr').get('name'))"
                                    " for p in x('xl/drawings/drawing4.xml').iter(X + 'pic')])"))
                  .trimmed(),
              QStringLiteral("[('2', 'Picture 1'), ('3', 'Picture 2')]"));
}

// The engine's picture replacement: a new picture where each shape was, given the old name,
// and the old shape deleted, last to first. Parts nothing uses any more go with them.
TEST_F(ShapesBook, ReplacingEveryShapeByAPictureRemovesWhatTheOldOnesUsed)
{
    const DispatchPtr list = shapes();
    // replaceEveryShapeByPicture comes from SheetTest; the checks below show that each shape is
    // replaced by a picture that keeps its name and size.
    replaceEveryShapeByPicture(list);
    // Replacing keeps the count at 7.
    EXPECT_EQ(list->get(QStringLiteral("Count")).toInt(), 7);
    EXPECT_EQ(shape(QStringLiteral("TextBox 3"))->get(QStringLiteral("Type")).toInt(), 13);
    // The picture takes the box's place and its 144-point width.
    EXPECT_NEAR(shape(QStringLiteral("TextBox 3"))->get(QStringLiteral("Width")).toDouble(), 144, 0.01);
    save();
    // Checks that the chart part, the old image and the chart content type are gone, and lists
    // what the drawing now links to.
    const QString out = python(QStringLiteral(
        "names = z.namelist()\n"
        "print('xl/charts/chart1.xml' in names, 'xl/media/image1.png' in names, len([n for n in names if n.startswith('xl/media/')]))\n"
        "print(sorted(target('xl/drawings/', r.get('Target')) for r in x('xl/drawings/_rels/drawing1.xml.rels')))\n"
        "print(any('chart' in c.get('PartName', '') for c in x('[Content_Types].xml')))\n"
        "import openpyxl\nopenpyxl.load_workbook(path)\nprint('opens')\n"));
    // Seven pictures use seven new media parts, image2 to image8.
    EXPECT_EQ(out.trimmed(), QStringLiteral("False False 7\n"
                                            "['xl/media/image2.png', 'xl/media/image3.png', 'xl/media/image4.png', "
                                            "'xl/media/image5.png', 'xl/media/image6.png', 'xl/media/image7.png', "
                                            "'xl/media/image8.png']\n"
                                            "False\nopens"));
}

TEST_F(ShapesBook, ProtectedDrawingObjectsRefuseEdits)
{
    // The Locked sheet is protected; its first shape locks with the sheet.
    const DispatchPtr box = shape(1, "Locked");
    EXPECT_EQ(text(box), QStringLiteral("locked text"));
    // Each edit goes through a different path: whole text, Insert, Name, Delete, and AddPicture on
    // the protected sheet.
    const std::function<void()> edits[] = {
        [&] { characters(box)->put(QStringLiteral("Text"), QStringLiteral("new")); },
        [&] { characters(box)->call(QStringLiteral("Insert"), {QStringLiteral("new")}); },
        [&] { box->put(QStringLiteral("Name"), QStringLiteral("new")); },
        [&] { box->call(QStringLiteral("Delete")); },
        [&] { shapes("Locked")->call(QStringLiteral("AddPicture"), {fixture("shape_picture.png"), false, true, 0, 0, 10, 10}); },
    };
    for (const auto &edit : edits) {
        const Raised r = raised(edit);
        // Every refusal must carry this same HRESULT; the message is shown if one differs.
        EXPECT_EQ(r.code, HRESULT(0x800A03EC)) << r.message.toStdString();
    }
    // Neither the text nor the Saved flag may change after the refused edits.
    EXPECT_EQ(text(box), QStringLiteral("locked text"));
    EXPECT_TRUE(saved());

    // A shape that does not lock with the sheet stays editable.
    const DispatchPtr free = shape(QStringLiteral("Free Box"), "Locked");
    characters(free)->put(QStringLiteral("Text"), QStringLiteral("still free"));
    EXPECT_EQ(text(free), QStringLiteral("still free"));
}

TEST_F(ShapesBook, ReadingEverythingThenSavingLeavesThePackageAsItWas)
{
    const QString original = fixture("shapes.xlsx");
    // Reads every property of all seven shapes, and the text of each text box (type 17), without
    // writing anything.
    for (int i = 1; i <= 7; ++i) {
        const DispatchPtr s = shape(i);
        for (const char *p : {"Name", "Type", "Left", "Top", "Width", "Height"})
            s->get(QString::fromLatin1(p));
        if (s->get(QStringLiteral("Type")).toInt() == 17)
            text(s);
    }
    EXPECT_TRUE(saved());
    save();
    // With nothing changed, every entry of the saved package must match the fixture.
    EXPECT_TRUE(ziptest::differingEntries(original, path).empty());
}

// ---- across the real server ----

TEST(ShapesServer, NamedArgumentsAndTextCrossTheWire)
{
    // Maps the class name to the real sheetserver binary; ZANDREL_BIN_DIR comes from the build.
    const QString file = testenv::writeFile(testenv::root() + QStringLiteral("/sheetshapes-classes.ini"),
                                            "[SheetShapes.Application]\nclass=SheetShapes.Application.16\nserver=" ZANDREL_BIN_DIR
                                            "/sheetserver\n");
    // The environment variable must be set before createObject so the class lookup finds the file
    // just written.
    qputenv("ZANDREL_AUTOMATION_CLASSES", file.toUtf8());
    DispatchPtr app = createObject(QStringLiteral("SheetShapes.Application"));
    // The process id is taken now, while the connection is open, so the process can be waited for
    // after Quit.
    const qint64 pid = serverProcessId(app);
    const QString path = copyOf("shapes.xlsx");
    {
        const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
        const DispatchPtr list = object(object(book, "Worksheets", {QStringLiteral("Shapes")}), "Shapes");
        const DispatchPtr box = object(list, "Item", {3});
        const DispatchPtr chars = object(object(box, "TextFrame"), "Characters");
        EXPECT_EQ(chars->get(QStringLiteral("Text")).toString(), QStringLiteral("Hello\nWorld"));
        chars->put(QStringLiteral("Text"), QStringLiteral("Bye"));
        // Named arguments of mixed types, ints here rather than the doubles used in process, must
        // survive the transport.
        const NamedArguments named = {{QStringLiteral("LinkToFile"), false}, {QStringLiteral("SaveWithDocument"), true},
                                      {QStringLiteral("Left"), 0},           {QStringLiteral("Top"), 30},
                                      {QStringLiteral("Width"), -1},         {QStringLiteral("Height"), -1}};
        const DispatchPtr picture = list->call(QStringLiteral("AddPicture"), {fixture("shape_picture.png")}, named).toDispatch();
        EXPECT_NEAR(picture->get(QStringLiteral("Width")).toDouble(), 6, 0.01); // 8 pixels at 96 dpi
        EXPECT_NEAR(picture->get(QStringLiteral("Top")).toDouble(), 30, 0.01);
        book->call(QStringLiteral("Save"));
    }
    app->call(QStringLiteral("Quit"));
    app.reset();
    // Waits up to 3000 ms for the server to exit after Quit, then terminates it so a stuck server
    // cannot outlive the test.
    if (!process::waitForExit(pid, 3000))
        process::terminate(pid);
    // Reads the drawing as raw text: ">Bye<" finds the new text inside an element, and two pic
    // elements mean Picture 1 plus the added picture.
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral(
                  "import zipfile\nz = zipfile.ZipFile(path)\nd = z.read('xl/drawings/drawing1.xml').decode()\n"
                  "print('>Bye<' in d, d.count('<xdr:pic>'))\n")).trimmed(),
              QStringLiteral("True 2"));
}

} // namespace
