// Notes (cell comments) and form controls among a worksheet's shapes: workbooks written by
// xlsxwriter and openpyxl, and a small package in the form the application itself writes
// (controls in both drawings, control elements and properties, a thread beside a note, a
// caption with an unclosed br), and form controls whose control elements are wrapped in
// markup-compatibility elements as the application writes them since its 2010 format (written
// by data/make_controls.py). Listed with their types, names, places and texts; changed and
// deleted through the object model; read back by python; parts nothing touched stay as they
// were, and nothing of a deleted control is left (data/check_package.py).

#include "SheetTest.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "sheetserver/model/Application.h"
#include "sheetserver/ooxml/CommentsPart.h"
#include "sheetserver/ooxml/SheetGeometry.h"
#include "sheetserver/ooxml/VmlDrawing.h"

#include <QFile>
#include <QStandardPaths>

using namespace ole;
using namespace sheettest;

namespace {

// Name under which SetUp registers the Application factory and createObject looks it up. TearDown
// unregisters it, so no test keeps another test's factory.
const QString InProcId = QStringLiteral("SheetNotes.InProc");

// Two notes (one with an author), a button with a caption, one with the default caption, and a
// text box of the drawing.
const char *const WriteXlsxwriter = R"(
import xlsxwriter
book = xlsxwriter.Workbook(path)
s = book.add_worksheet('Notes')
s.write('A1', 'cell')
s.write_comment('B2', 'Secret note\nsecond line', {'author': 'Ann'})
s.write_comment('D5', 'Other & <note>')
s.insert_button('F2', {'caption': 'Press Secret', 'macro': 'Foo'})
s.insert_button('F8', {})
s.insert_textbox('H2', 'Secret box')
book.close()
)";

const char *const WriteOpenpyxl = R"(
import openpyxl
from openpyxl.comments import Comment
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Op'
ws['A1'] = 'x'
ws['A1'].comment = Comment('Secret by openpyxl', 'Bob')
ws['C3'].comment = Comment('x' * 300 + ' Secret end', 'Carl')
wb.save(path)
)";

// A button whose caption's writer put a line end between its words, only to lay the markup out.
const char *const WriteLayoutCaption = R"(
import xlsxwriter, zipfile
book = xlsxwriter.Workbook(path)
s = book.add_worksheet('Form')
s.insert_button('B2', {'caption': 'Username Change', 'macro': 'Foo'})
book.close()
with zipfile.ZipFile(path) as z:
    entries = [(i, z.read(i.filename)) for i in z.infolist()]
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    for info, data in entries:
        if info.filename.startswith('xl/drawings/vmlDrawing'):
            data = data.replace(b'>Username Change<', b'>Username\r\n   Change<')
        z.writestr(info, data)
)";

// The application's form: a check box written in both drawings (the drawing's copy names the
// legacy shape through compatExt) with a two-line caption, a list box, the control elements
// with their properties, and a note whose thread is kept beside it.
const char *const WriteApplicationForm = R"(
import zipfile
M = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
RT = R + '/'
MC = 'http://schemas.openxmlformats.org/markup-compatibility/2006'
files = {
'[Content_Types].xml': '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
  '<Default Extension="xml" ContentType="application/xml"/>'
  '<Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/>'
  '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
  '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
  '<Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>'
  '<Override PartName="/xl/comments1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"/>'
  '<Override PartName="/xl/threadedComments/threadedComment1.xml" ContentType="application/vnd.ms-excel.threadedcomments+xml"/>'
  '<Override PartName="/xl/ctrlProps/ctrlProp1.xml" ContentType="application/vnd.ms-excel.controlproperties+xml"/>'
  '<Override PartName="/xl/ctrlProps/ctrlProp2.xml" ContentType="application/vnd.ms-excel.controlproperties+xml"/>'
  '</Types>',
'_rels/.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId1" Type="' + RT + 'officeDocument" Target="xl/workbook.xml"/></Relationships>',
'xl/workbook.xml': '<workbook xmlns="' + M + '" xmlns:r="' + R + '"><sheets><sheet name="Form" sheetId="1" r:id="rId1"/></sheets></workbook>',
'xl/_rels/workbook.xml.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId1" Type="' + RT + 'worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
'xl/worksheets/sheet1.xml': '<worksheet xmlns="' + M + '" xmlns:r="' + R + '" xmlns:mc="' + MC + '" mc:Ignorable="x14ac" '
  'xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row></sheetData>'
  '<drawing r:id="rId1"/><legacyDrawing r:id="rId2"/><controls>'
  '<mc:AlternateContent><mc:Choice Requires="x14"><control shapeId="1025" r:id="rId5" name="Check Box 1"><controlPr defaultSize="0" autoFill="0" autoLine="0" autoPict="0">'
  '<anchor moveWithCells="1"><from><xdr:col xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing">1</xdr:col></from></anchor></controlPr></control></mc:Choice>'
  '<mc:Fallback><control shapeId="1025" r:id="rId5" name="Check Box 1"/></mc:Fallback></mc:AlternateContent>'
  '<mc:AlternateContent><mc:Choice Requires="x14"><control shapeId="1026" r:id="rId6" name="Fruit List"/></mc:Choice>'
  '<mc:Fallback><control shapeId="1026" r:id="rId6" name="Fruit List"/></mc:Fallback></mc:AlternateContent>'
  '</controls></worksheet>',
'xl/worksheets/_rels/sheet1.xml.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId1" Type="' + RT + 'drawing" Target="../drawings/drawing1.xml"/>'
  '<Relationship Id="rId2" Type="' + RT + 'vmlDrawing" Target="../drawings/vmlDrawing1.vml"/>'
  '<Relationship Id="rId3" Type="' + RT + 'comments" Target="../comments1.xml"/>'
  '<Relationship Id="rId4" Type="http://schemas.microsoft.com/office/2017/10/relationships/threadedComment" Target="../threadedComments/threadedComment1.xml"/>'
  '<Relationship Id="rId5" Type="http://schemas.microsoft.com/office/2006/relationships/ctrlProp" Target="../ctrlProps/ctrlProp1.xml"/>'
  '<Relationship Id="rId6" Type="http://schemas.microsoft.com/office/2006/relationships/ctrlProp" Target="../ctrlProps/ctrlProp2.xml"/>'
  '</Relationships>',
'xl/drawings/drawing1.xml': '<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
  'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:mc="' + MC + '">'
  '<mc:AlternateContent><mc:Choice xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main" Requires="a14">'
  '<xdr:twoCellAnchor editAs="oneCell"><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>'
  '<xdr:to><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>3</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>'
  '<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="1025" name="Check Box 1" hidden="1"><a:extLst>'
  '<a:ext uri="{63B3BB69-23CF-44E3-9099-C40C66FF867C}"><a14:compatExt spid="_x0000_s1025"/></a:ext></a:extLst></xdr:cNvPr><xdr:cNvSpPr/></xdr:nvSpPr>'
  '<xdr:spPr/><xdr:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US"/><a:t>Secret one</a:t></a:r></a:p>'
  '<a:p><a:r><a:rPr lang="en-US"/><a:t>line two</a:t></a:r></a:p></xdr:txBody></xdr:sp><xdr:clientData/></xdr:twoCellAnchor>'
  '</mc:Choice><mc:Fallback/></mc:AlternateContent></xdr:wsDr>',
'xl/drawings/vmlDrawing1.vml': "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\"\r\n xmlns:o=\"urn:schemas-microsoft-com:office:office\"\r\n"
  " xmlns:x=\"urn:schemas-microsoft-com:office:excel\">\r\n <o:shapelayout v:ext=\"edit\">\r\n  <o:idmap v:ext=\"edit\" data=\"1\"/>\r\n </o:shapelayout>"
  "<v:shape id=\"_x0000_s1025\" type=\"#_x0000_t201\" style='position:absolute;margin-left:48pt;margin-top:15pt;width:96pt;height:30pt'>\r\n"
  "  <v:textbox style='mso-direction-alt:auto' o:singleclick='f'>\r\n   <div style='text-align:left'><font face=\"Segoe UI\" size=\"160\" color=\"auto\">Secret one<br>\r\nline two</font></div>\r\n  </v:textbox>\r\n"
  "  <x:ClientData ObjectType=\"Checkbox\">\r\n   <x:Anchor>\r\n    1, 0, 1, 0, 3, 0, 3, 0</x:Anchor>\r\n   <x:Checked>1</x:Checked>\r\n  </x:ClientData>\r\n </v:shape>"
  "<v:shape id=\"_x0000_s1026\" type=\"#_x0000_t201\" style='position:absolute;margin-left:200pt;margin-top:15pt;width:96pt;height:60pt'>\r\n"
  "  <x:ClientData ObjectType=\"List\">\r\n   <x:Anchor>\r\n    4, 0, 1, 0, 6, 0, 5, 0</x:Anchor>\r\n  </x:ClientData>\r\n </v:shape>"
  "<v:shape id=\"_x0000_s1027\" type=\"#_x0000_t202\" style='position:absolute;margin-left:59pt;visibility:hidden'>\r\n"
  "  <v:textbox style='mso-direction-alt:auto'><div style='text-align:left'></div></v:textbox>\r\n"
  "  <x:ClientData ObjectType=\"Note\"><x:Anchor>1, 15, 5, 2, 3, 15, 8, 16</x:Anchor><x:Row>6</x:Row><x:Column>0</x:Column></x:ClientData>\r\n </v:shape></xml>",
'xl/comments1.xml': '<comments xmlns="' + M + '" xmlns:mc="' + MC + '" mc:Ignorable="xr" xmlns:xr="http://schemas.microsoft.com/office/spreadsheetml/2014/revision">'
  '<authors><author>tc={5D1E3D3B-0000-4000-8000-000000000001}</author></authors><commentList>'
  '<comment ref="A7" authorId="0" shapeId="0" xr:uid="{5D1E3D3B-0000-4000-8000-000000000002}"><text><t>[Threaded comment] Secret thread</t></text></comment>'
  '</commentList></comments>',
'xl/threadedComments/threadedComment1.xml': '<ThreadedComments xmlns="http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments">'
  '<threadedComment ref="A7" dT="2024-01-01T00:00:00.00" personId="{5D1E3D3B-0000-4000-8000-000000000003}" id="{5D1E3D3B-0000-4000-8000-000000000002}"><text>Secret thread</text></threadedComment>'
  '</ThreadedComments>',
'xl/ctrlProps/ctrlProp1.xml': '<formControlPr xmlns="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" objectType="CheckBox" checked="Checked" lockText="1"/>',
'xl/ctrlProps/ctrlProp2.xml': '<formControlPr xmlns="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" objectType="List"/>',
}
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    for name, text in files.items():
        z.writestr(name, text)
)";

// Each test gets a new Application and opens one workbook into book. path is the working copy that
// the object model edits and saves. original is the untouched package that changedEntries and
// entry compare against.
class NotesBook : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory must be registered before createObject, which resolves the id through it.
        // The lambda builds a new Application on each call.
        registerInprocServer(InProcId, [] { return DispatchPtr(std::make_shared<sheet::Application>()); });
        app = createObject(InProcId);
    }
    void TearDown() override
    {
        // Quit goes to the application before its factory is removed. Passing nullptr unregisters
        // the id.
        app->call(QStringLiteral("Quit"));
        registerInprocServer(InProcId, nullptr);
    }

    // Writes a workbook with python, keeps a copy of it as written and opens it.
    void open(const char *name, const char *writer)
    {
        const QString dir = testenv::makeTempDir(QStringLiteral("notes"));
        path = dir + QLatin1Char('/') + QLatin1String(name);
        original = dir + QStringLiteral("/original-") + QLatin1String(name);
        // The python writer gets original as its path and must print nothing. ASSERT_EQ in a
        // helper returns from open alone, so on failure openCopy is skipped and the test goes on
        // without this workbook.
        ASSERT_EQ(ziptest::runPythonReader(original, QString::fromLatin1(writer)), QString());
        openCopy();
    }
    // Opens a copy of a committed workbook, for writers that cannot run here.
    void openFixture(const char *name)
    {
        // original points straight at the committed file, so only the copy at path is ever opened,
        // edited or saved.
        original = fixture(name);
        path = testenv::makeTempDir(QStringLiteral("notes")) + QLatin1Char('/') + QLatin1String(name);
        openCopy();
    }
    void openCopy()
    {
        // Tests that loop over forms call open again. The previous workbook is closed unsaved
        // first, so only one book is open at a time.
        if (book) // a test that opens one workbook after another
            book->call(QStringLiteral("Close"), {false});
        QFile::copy(original, path);
        // Owner read and write are set on the copy, so Save can rewrite it even when the source
        // file was read-only.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    }

    // Every test works on the first worksheet. Indices are 1-based.
    DispatchPtr shapes() { return object(object(book, "Worksheets", {1}), "Shapes"); }
    // index may be a 1-based position or a shape's name; both forms are used below.
    DispatchPtr shape(const Variant &index) { return object(shapes(), "Item", {index}); }
    // With no args the range is the whole text. Otherwise args are a 1-based start and,
    // optionally, a length, as in {1, 6} for the first six characters.
    static DispatchPtr characters(const DispatchPtr &s, const VariantList &args = {})
    {
        return object(object(s, "TextFrame"), "Characters", args);
    }
    static QString text(const DispatchPtr &s) { return characters(s)->get(QStringLiteral("Text")).toString(); }
    void save() { book->call(QStringLiteral("Save")); }
    // Opens the workbook as saved.
    void reopen()
    {
        book->call(QStringLiteral("Close"), {false});
        book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    }
    // The entries whose stored bytes changed since the workbook was written.
    std::vector<std::string> changedEntries()
    {
        std::vector<std::string> names;
        for (const auto &[name, why] : ziptest::differingEntries(original, path))
            names.push_back(name);
        return names;
    }
    // Trimmed, so the last print's line end does not appear in expected strings.
    QString python(const QString &code) { return ziptest::runPythonReader(path, code).trimmed(); }
    // One entry of a package as text.
    static QString entry(const QString &package, const char *name)
    {
        // name is pasted inside a python single-quoted literal, so it must not hold a quote or
        // backslash. The entry is decoded as UTF-8 and written to stdout unchanged.
        return ziptest::runPythonReader(package, QStringLiteral("import zipfile, sys\nsys.stdout.write(zipfile.ZipFile(path).read('%1').decode())")
                                                     .arg(QLatin1String(name)));
    }

    DispatchPtr app, book;
    QString path, original;
};

// One expected row of expectListed, in the order the shape collection lists its items.
struct Listed
{
    const char *name;
    int type;
    // Only values of 0 or more are compared, because reading FormControlType raises on shapes that
    // are not controls.
    int formControlType; // -1: not a form control
    // NotCompared means only HasTextFrame is checked; any other non-null text is compared with the
    // Characters text.
    const char *text; // null: it has no text frame
    double left, top, width, height;
};
// Matched by pointer, not by content, so rows must use this constant; another empty literal would
// be compared as a text.
const char *const NotCompared = "";

void expectListed(const DispatchPtr &list, const std::vector<Listed> &expected)
{
    // The count is asserted first, so a length mismatch stops the loop before it asks for items
    // that do not exist.
    ASSERT_EQ(list->get(QStringLiteral("Count")).toInt(), int(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Listed &c = expected[i];
        SCOPED_TRACE(c.name);
        const DispatchPtr s = object(list, "Item", {int(i + 1)});
        EXPECT_EQ(s->get(QStringLiteral("Name")).toString(), QString::fromUtf8(c.name));
        EXPECT_EQ(s->get(QStringLiteral("Type")).toInt(), c.type);
        if (c.formControlType >= 0) {
            EXPECT_EQ(s->get(QStringLiteral("FormControlType")).toInt(), c.formControlType);
        }
        // The pointer test comes before the text test, because NotCompared is non-null and would
        // otherwise be compared as an empty text.
        if (c.text == NotCompared) {
            EXPECT_TRUE(s->get(QStringLiteral("HasTextFrame")).toBool());
        } else if (c.text) {
            EXPECT_EQ(object(object(s, "TextFrame"), "Characters")->get(QStringLiteral("Text")).toString(), QString::fromUtf8(c.text));
        } else {
            // A shape with no text frame must raise this code rather than return an empty frame.
            EXPECT_EQ(raised([&] { object(s, "TextFrame"); }).code, HRESULT(0x800A03EC));
        }
        // Positions are points. The 0.01 tolerance absorbs pixel-to-point fractions such as 15 px
        // becoming 11.25 pt.
        EXPECT_NEAR(s->get(QStringLiteral("Left")).toDouble(), c.left, 0.01);
        EXPECT_NEAR(s->get(QStringLiteral("Top")).toDouble(), c.top, 0.01);
        EXPECT_NEAR(s->get(QStringLiteral("Width")).toDouble(), c.width, 0.01);
        EXPECT_NEAR(s->get(QStringLiteral("Height")).toDouble(), c.height, 0.01);
        // Found by name as well.
        EXPECT_EQ(object(list, "Item", {QString::fromUtf8(c.name)})->get(QStringLiteral("Type")).toInt(), c.type);
    }
}

// Worked places: the button at F2 sits at column 5 × 48 = 240 and row 1 × 15 = 15. The note on B2
// starts one column right, at 96 + 15 px (11.25) = 107.25, and 10 px (7.5) down from the row
// above. The names share one counter across the legacy drawing, while the text box counts on its
// own.
TEST_F(NotesBook, XlsxwriterNotesAndButtonsAreListedBeforeTheDrawingsShapes)
{
    open("xlsxwriter.xlsx", WriteXlsxwriter);
    // Columns of 48 pt, rows of 15; anchor offsets are pixels (0.75 pt).
    expectListed(shapes(), {
                               {"Button 1", 8, 0, "Press Secret", 240, 15, 48, 15},
                               {"Button 2", 8, 0, "Button 2", 240, 105, 48, 15},
                               {"Comment 3", 4, -1, "Secret note\nsecond line", 107.25, 7.5, 96, 55.5},
                               {"Comment 4", 4, -1, "Other & <note>", 203.25, 52.5, 96, 55.5},
                               {"TextBox 1", 17, -1, "Secret box", 336, 15, 144, 90},
                           });
    // Shape 3 is a note, and a note has no FormControlType to read.
    EXPECT_EQ(raised([&] { shape(3)->get(QStringLiteral("FormControlType")); }).code, HRESULT(0x800A03EC));
    // Reading changes nothing.
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
    // Saving an untouched workbook must leave every stored entry byte-identical to what the writer
    // produced.
    save();
    EXPECT_TRUE(changedEntries().empty());
}

TEST_F(NotesBook, ChangedNoteAndCaptionRewriteOnlyTheirTexts)
{
    open("xlsxwriter.xlsx", WriteXlsxwriter);
    // Characters 1 to 6 of "Secret note…" are "Secret"; only those are replaced, so the rest of
    // the note and its line feed stay.
    characters(shape(QStringLiteral("Comment 3")), {1, 6})->put(QStringLiteral("Text"), QStringLiteral("Public"));
    characters(shape(QStringLiteral("Button 1")))->put(QStringLiteral("Text"), QStringLiteral("Press Public"));
    // An edit through Characters must clear Saved.
    EXPECT_FALSE(book->get(QStringLiteral("Saved")).toBool());
    EXPECT_EQ(text(shape(QStringLiteral("Comment 3"))), QStringLiteral("Public note\nsecond line"));
    save();

    // Only the comments part and the legacy drawing may change. The sheet, the drawing and the
    // text box's part stay as written.
    EXPECT_EQ(changedEntries(), (std::vector<std::string>{"xl/comments1.xml", "xl/drawings/vmlDrawing1.vml"}));
    // The legacy drawing differs by the caption alone.
    EXPECT_EQ(entry(path, "xl/drawings/vmlDrawing1.vml"),
              entry(original, "xl/drawings/vmlDrawing1.vml").replace(QStringLiteral(">Press Secret<"), QStringLiteral(">Press Public<")));
    // openpyxl must still read the edited note's line feed and author. The other note keeps no
    // author, so it prints None.
    EXPECT_EQ(python(QStringLiteral("import openpyxl\nws = openpyxl.load_workbook(path)['Notes']\n"
                                    "for c in ('B2', 'D5'): print(repr(ws[c].comment.text), ws[c].comment.author)\n")),
              QStringLiteral("'Public note\\nsecond line' Ann\n'Other & <note>' None"));
    // The note's run kept its font.
    EXPECT_TRUE(entry(path, "xl/comments1.xml").contains(QStringLiteral("<r><rPr><sz val=\"8\"/><color indexed=\"81\"/><rFont val=\"Tahoma\"/>"
                                                                        "<family val=\"2\"/></rPr><t xml:space=\"preserve\">Public note")));
}

TEST_F(NotesBook, DeletedNoteAndButtonLeaveTheOthers)
{
    open("xlsxwriter.xlsx", WriteXlsxwriter);
    // A note and a button are deleted from different ends of the list, so the remaining items must
    // renumber in between.
    shape(QStringLiteral("Comment 4"))->call(QStringLiteral("Delete"));
    shape(QStringLiteral("Button 1"))->call(QStringLiteral("Delete"));
    // Five shapes less the two deleted leaves three, and Button 2 moves up to the first place.
    EXPECT_EQ(shapes()->get(QStringLiteral("Count")).toInt(), 3);
    EXPECT_EQ(shape(1)->get(QStringLiteral("Name")).toString(), QStringLiteral("Button 2"));
    save();
    // The deleted button and note were the legacy shapes numbered 1025 and 1028, so only 1026 and
    // 1027 may remain in the VML. D5's comment must be gone from the comments part too.
    EXPECT_EQ(python(QStringLiteral("import openpyxl, zipfile\nws = openpyxl.load_workbook(path)['Notes']\n"
                                    "print(ws['B2'].comment.text.split()[0], ws['D5'].comment)\n"
                                    "v = zipfile.ZipFile(path).read('xl/drawings/vmlDrawing1.vml').decode()\n"
                                    "print([i for i in ('_x0000_s1025', '_x0000_s1026', '_x0000_s1027', '_x0000_s1028') if i in v])\n")),
              QStringLiteral("Secret None\n['_x0000_s1026', '_x0000_s1027']"));
}

// The engine's picture replacement, last to first: each shape gets a picture in its place and
// under its name, notes and buttons too.
TEST_F(NotesBook, EveryNoteAndControlCanBeReplacedByAPicture)
{
    open("xlsxwriter.xlsx", WriteXlsxwriter);
    const DispatchPtr list = shapes();
    // The returned names follow the listing order even though the replacement itself works from
    // last to first.
    EXPECT_EQ(replaceEveryShapeByPicture(list), (QStringList{QStringLiteral("Button 1"), QStringLiteral("Button 2"), QStringLiteral("Comment 3"),
                                  QStringLiteral("Comment 4"), QStringLiteral("TextBox 1")}));
    // The count is unchanged: each shape is swapped for a picture, not just removed.
    ASSERT_EQ(list->get(QStringLiteral("Count")).toInt(), 5);
    const DispatchPtr note = shape(QStringLiteral("Comment 3"));
    // 13 is msoPicture, as the wrapped-controls test below notes. The picture keeps the note's
    // left and height.
    EXPECT_EQ(note->get(QStringLiteral("Type")).toInt(), 13);
    EXPECT_NEAR(note->get(QStringLiteral("Left")).toDouble(), 107.25, 0.01);
    EXPECT_NEAR(note->get(QStringLiteral("Height")).toDouble(), 55.5, 0.01);
    save();
    // After replacement, B2 has no comment and the legacy drawing holds no shapes at all.
    EXPECT_EQ(python(QStringLiteral("import openpyxl, zipfile\nws = openpyxl.load_workbook(path)['Notes']\n"
                                    "print(ws['B2'].comment, '<v:shape ' in zipfile.ZipFile(path).read('xl/drawings/vmlDrawing1.vml').decode())\n")),
              QStringLiteral("None False"));
}

// LibreOffice Calc numbers no shape of its legacy drawing (each is "shape_0", without o:spid)
// and keeps the notes' texts in the comments part only: every note is still a shape of its own,
// found by its name, and its text changes in the comments part.
TEST_F(NotesBook, LibreOfficeNotesWithoutShapeNumbersAreShapesOfTheirOwn)
{
    // Only the first three names and texts are pinned. The text boxes only need to appear
    // somewhere in the list.
    openFixture("libreoffice_notes.xlsx");
    const DispatchPtr list = shapes();
    QStringList names, texts;
    for (int i = 1; i <= list->get(QStringLiteral("Count")).toInt(); ++i) {
        const DispatchPtr s = shape(i);
        names << s->get(QStringLiteral("Name")).toString();
        texts << text(s);
    }
    EXPECT_EQ(names.mid(0, 3), (QStringList{QStringLiteral("Comment 1"), QStringLiteral("Comment 2"), QStringLiteral("Button 3")}));
    EXPECT_EQ(texts.mid(0, 3), (QStringList{QStringLiteral("A colour note"), QStringLiteral("Second colour note"),
                                             QStringLiteral("colour button")}));
    EXPECT_TRUE(names.contains(QStringLiteral("TextBox 1")) && names.contains(QStringLiteral("TextBox 2"))) << qPrintable(names.join(u','));

    // Characters 3 to 8 of "A colour note" are "colour", so the note becomes "A color note".
    characters(shape(QStringLiteral("Comment 1")), {3, 6})->put(QStringLiteral("Text"), QStringLiteral("color"));
    characters(shape(QStringLiteral("Comment 2")))->put(QStringLiteral("Text"), QStringLiteral("Second color note"));
    characters(shape(QStringLiteral("Button 3")))->put(QStringLiteral("Text"), QStringLiteral("color button"));
    save();
    // Both notes are read back from the comments part by openpyxl, and the caption is read from
    // the legacy drawing.
    EXPECT_EQ(python(QStringLiteral("import openpyxl\nws = openpyxl.load_workbook(path).active\n"
                                    "print(ws['A1'].comment.text, '|', ws['C5'].comment.text)\n")),
              QStringLiteral("A color note | Second color note"));
    EXPECT_TRUE(entry(path, "xl/drawings/vmlDrawing1.vml").contains(QStringLiteral(">color button<")));
}

// The engine's way with a long note: 255 characters, then the rest in pieces.
TEST_F(NotesBook, OpenpyxlNotesAreReadAndWrittenInPieces)
{
    open("openpyxl.xlsx", WriteOpenpyxl);
    // No anchor: the places come from the shapes' style (144 by 79 pixels).
    expectListed(shapes(), {
                               {"Comment 2", 4, -1, "Secret by openpyxl", 59.25, 1.5, 108, 59.25},
                               {"Comment 3", 4, -1, NotCompared, 59.25, 1.5, 108, 59.25},
                           });
    // The second note is 300 x's plus " Secret end", 311 characters, but a whole-text read returns
    // only the first 255.
    const DispatchPtr note = shape(2);
    QString read = text(note);
    ASSERT_EQ(read.size(), 255);
    // n starts at -1 so the first pass always runs. Each pass reads up to 255 characters from
    // position n+1 and stops when a read adds nothing. Trace: 255, then characters 256 onward add
    // 56 to reach 311, then characters 312 onward add none.
    for (qsizetype n = -1; n != read.size();) {
        n = read.size();
        read += characters(note, {int(n + 1), 255})->get(QStringLiteral("Text")).toString();
    }
    ASSERT_EQ(read, QString(300, QLatin1Char('x')) + QStringLiteral(" Secret end"));
    // QString::replace changes read itself, so read and changed hold the same 311-character text.
    // "Public" has the length of "Secret", so the length stays.
    const QString changed = read.replace(QStringLiteral("Secret"), QStringLiteral("Public"));
    // The text is written back the same way it was read: the first 255 characters set as the whole
    // text, then each further piece of up to 255 inserted at its 1-based place. Here there is one
    // piece of 56 at 256.
    characters(note)->put(QStringLiteral("Text"), changed.left(255));
    for (qsizetype p = 255; p < changed.size(); p += 255)
        characters(note, {int(p + 1)})->call(QStringLiteral("Insert"), {changed.mid(p, 255)});
    save();
    // Only the note's part may change, here at the path openpyxl writes it.
    EXPECT_EQ(changedEntries(), std::vector<std::string>{"xl/comments/comment1.xml"});
    // The last 12 characters, the author and the length of 311 must survive. The first note stays
    // as it was.
    EXPECT_EQ(python(QStringLiteral("import openpyxl\nws = openpyxl.load_workbook(path)['Op']\n"
                                    "print(ws['C3'].comment.text[-12:], ws['C3'].comment.author, len(ws['C3'].comment.text), ws['A1'].comment.text)\n")),
              QStringLiteral("x Public end Carl 311 Secret by openpyxl"));
}

// The engine reads the caption, replaces in it and writes it back: it stays one line.
TEST_F(NotesBook, ALineEndOfTheLayoutInACaptionIsNoBreak)
{
    open("caption.xlsx", WriteLayoutCaption);
    // Confirms the writer really put the layout line end into the caption before the object model
    // reads it.
    ASSERT_TRUE(entry(path, "xl/drawings/vmlDrawing1.vml").contains(QStringLiteral(">Username\r\n   Change<")));
    EXPECT_EQ(text(shape(1)), QStringLiteral("Username Change"));
    // "Username Change" with "name" replaced gives "UserNom Change". The write must come out as
    // one line, not two.
    characters(shape(1))->put(QStringLiteral("Text"), text(shape(1)).replace(QStringLiteral("name"), QStringLiteral("Nom")));
    save();
    reopen();
    // The change must survive a save and a fresh open, both as read and as stored.
    EXPECT_EQ(text(shape(1)), QStringLiteral("UserNom Change"));
    EXPECT_TRUE(entry(path, "xl/drawings/vmlDrawing1.vml").contains(QStringLiteral(">UserNom Change<")));
}

TEST_F(NotesBook, ControlsInBothDrawingsAreListedOnceAndChangedInBoth)
{
    open("form.xlsx", WriteApplicationForm);
    // Worked places: the list box anchor runs from column 4 to 6 and row 1 to 5, giving 192, 15,
    // 96 wide and 60 high. The note anchor "1, 15, 5, 2, …" gives 48 + 11.25 = 59.25 left and 75 +
    // 1.5 = 76.5 top. The check box, held in both drawings, is listed once and last.
    expectListed(shapes(), {
                               {"Fruit List", 8, 6, nullptr, 192, 15, 96, 60},
                               {"Comment 3", 4, -1, "[Threaded comment] Secret thread", 59.25, 76.5, 96, 55.5},
                               {"Check Box 1", 8, 1, "Secret one\nline two", 48, 15, 96, 30},
                           });
    // The engine's writes: the text, a line feed kept as a line break.
    characters(shape(3))->put(QStringLiteral("Text"), QStringLiteral("Public one\nline two"));
    // The note is a thread's fallback text. Only its comments entry may change.
    characters(shape(2))->put(QStringLiteral("Text"), QStringLiteral("[Threaded comment] Public thread"));
    save();
    // The threaded comment part must not be in this list; the check box's text changes in both
    // drawings.
    EXPECT_EQ(changedEntries(), (std::vector<std::string>{"xl/comments1.xml", "xl/drawings/drawing1.xml", "xl/drawings/vmlDrawing1.vml"}));
    const QString vml = entry(original, "xl/drawings/vmlDrawing1.vml");
    // The edit writes the break as "<br/>" and drops the old layout line end. Every other byte of
    // the legacy drawing stays as written.
    EXPECT_EQ(entry(path, "xl/drawings/vmlDrawing1.vml"),
              QString(vml).replace(QStringLiteral("Secret one<br>\r\nline two"), QStringLiteral("Public one<br/>line two")));
    // The drawing's copy of the check box must carry the new first line as well.
    EXPECT_TRUE(entry(path, "xl/drawings/drawing1.xml").contains(QStringLiteral("<a:t>Public one</a:t>")));
    // The thread itself is left as it was.
    EXPECT_TRUE(entry(path, "xl/threadedComments/threadedComment1.xml").contains(QStringLiteral("<text>Secret thread</text>")));
}

TEST_F(NotesBook, DeletedControlsAndNoteTakeTheirElementsAndPartsAlong)
{
    open("form.xlsx", WriteApplicationForm);
    // Each deletion goes by name, so the order of removal does not depend on how items renumber.
    shape(QStringLiteral("Fruit List"))->call(QStringLiteral("Delete"));
    shape(QStringLiteral("Check Box 1"))->call(QStringLiteral("Delete"));
    shape(QStringLiteral("Comment 3"))->call(QStringLiteral("Delete"));
    EXPECT_EQ(shapes()->get(QStringLiteral("Count")).toInt(), 0);
    save();
    // Deleting must drop both control property parts, the <controls> element and its
    // relationships, and the drawing's compatExt shape. It must also drop the thread and its
    // comment for A7, and every VML shape.
    EXPECT_EQ(python(QStringLiteral(
                  "import zipfile\nz = zipfile.ZipFile(path)\n"
                  "print(sorted(n for n in z.namelist() if 'ctrlProp' in n))\n"
                  "s = z.read('xl/worksheets/sheet1.xml').decode()\n"
                  "print('<controls>' in s, 'ctrlProp' in z.read('xl/worksheets/_rels/sheet1.xml.rels').decode())\n"
                  "print('compatExt' in z.read('xl/drawings/drawing1.xml').decode(), 'ref=\"A7\"' in z.read('xl/threadedComments/threadedComment1.xml').decode(),"
                  " 'ref=\"A7\"' in z.read('xl/comments1.xml').decode(), 'v:shape' in z.read('xl/drawings/vmlDrawing1.vml').decode())\n")),
              QStringLiteral("[]\nFalse False\nFalse False False False"));
}

TEST_F(NotesBook, ProtectedSheetRefusesNoteAndControlEdits)
{
    open("xlsxwriter.xlsx", WriteXlsxwriter);
    // Protecting the first sheet with a password must make both kinds of shape read-only through
    // the object model.
    object(book, "Worksheets", {1})->call(QStringLiteral("Protect"), {QStringLiteral("pw")});
    for (const char *name : {"Comment 3", "Button 1"}) {
        SCOPED_TRACE(name);
        const DispatchPtr s = shape(QString::fromLatin1(name));
        // Both the text write and the delete must raise, for a note and for a button alike.
        EXPECT_EQ(raised([&] { characters(s)->put(QStringLiteral("Text"), QStringLiteral("new")); }).code, HRESULT(0x800A03EC));
        EXPECT_EQ(raised([&] { s->call(QStringLiteral("Delete")); }).code, HRESULT(0x800A03EC));
    }
    // The refused edit left the note's text as it was.
    EXPECT_EQ(text(shape(QStringLiteral("Comment 3"))), QStringLiteral("Secret note\nsecond line"));
}

// A caption lives in the legacy drawing, which has no escape for what XML cannot hold: a
// replacement holding such a character is refused with the caption named, and neither drawing
// changes (a text box of the drawing would take it as an escape).
TEST_F(NotesBook, ACaptionRefusesACharacterItsDrawingCannotCarry)
{
    openFixture("controls.xlsx");
    // Two noncharacters, a lone surrogate and a control character. None of them can be written in
    // the legacy drawing.
    const struct
    {
        char16_t unit;
        const char *name;
    } kRefused[] = {{0xFFFE, "U+FFFE"}, {0xFFFF, "U+FFFF"}, {0xD800, "U+D800"}, {0x0001, "U+0001"}};
    for (const auto &c : kRefused) {
        SCOPED_TRACE(c.name);
        const Raised r = raised([&] {
            // Start 7 with length 0 inserts before "report", after the six characters of "Start ".
            // The inserted text ends in the refused unit.
            characters(shape(QStringLiteral("Start Button")), {7, 0})->call(QStringLiteral("Insert"), {QStringLiteral("new") + QChar(c.unit)});
        });
        EXPECT_EQ(r.code, HRESULT(0x800A03EC));
        // The message must name both the caption's owner and the offending code point as written
        // in the row.
        EXPECT_TRUE(r.message.contains(QStringLiteral("The caption of 'Start Button'")) && r.message.contains(QLatin1String(c.name)))
            << qPrintable(r.message);
    }
    EXPECT_EQ(text(shape(QStringLiteral("Start Button"))), QStringLiteral("Start report"));
    // After all four refusals, nothing may be marked changed or stored changed.
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
    save();
    EXPECT_EQ(changedEntries(), std::vector<std::string>{});
}

// ---- form controls wrapped in markup-compatibility elements ----

// How data/make_controls.py wraps the control elements (its --wrap), and whether it leaves
// the drawing out, so that each control is in the legacy drawing only.
struct ControlForm
{
    // Label for SCOPED_TRACE only.
    const char *name;
    // Passed as the writer's --wrap argument.
    const char *wrap;
    // Adds --legacy-only, so the writer leaves the drawing out.
    bool legacyOnly;
};

// Seven forms: four with the drawing, covering every wrap, and three legacy-only forms without the
// shared "together" wrap.
const ControlForm kControlForms[] = {
    {"the application's form: <controls> and each control in a choice", "wrapped", false},
    {"both levels with a fallback", "fallback", false},
    {"all controls in one choice with one fallback", "together", false},
    {"<controls> and its controls plain", "direct", false},
    {"legacy drawing only, wrapped", "wrapped", true},
    {"legacy drawing only, with fallbacks", "fallback", true},
    {"legacy drawing only, plain", "direct", true},
};

// The writer of the form as python code for NotesBook::open.
QByteArray controlsWriter(const ControlForm &form)
{
    // Sets argv as if the script were run from the command line and runs it as __main__, so its
    // main block writes the package at path. The fixture path goes inside a python literal.
    return QStringLiteral("import runpy\nsys.argv = ['make_controls.py', path, '--wrap', '%1'%2]\n"
                          "runpy.run_path('%3', run_name='__main__')\n")
        .arg(QLatin1String(form.wrap), form.legacyOnly ? QStringLiteral(", '--legacy-only'") : QString(), fixture("make_controls.py"))
        .toUtf8();
}

// What does not hold together in a package, one finding a line (none when all does), and the
// lines of python code after that (run with the checker's check and zipfile's z at hand).
QString packageFindings(const QString &package, const QString &more = {})
{
    // check(path) is run first and each finding printed on its own line. more is appended after it
    // and can use check and z. When the package holds together, the output is only what more
    // prints.
    return ziptest::runPythonReader(package, QStringLiteral("import runpy, zipfile\ncheck = runpy.run_path('%1')['check']\n"
                                                            "z = zipfile.ZipFile(path)\nfor f in check(path): print(f)\n")
                                                     .arg(fixture("check_package.py"))
                                                 + more);
}

// Names in the collection's 1-based order, for comparing whole lists after a reopen.
QStringList shapeNames(const DispatchPtr &list)
{
    QStringList names;
    for (int i = 1; i <= list->get(QStringLiteral("Count")).toInt(); ++i)
        names << object(list, "Item", {i})->get(QStringLiteral("Name")).toString();
    return names;
}

// The button was renamed; the application would have called it "Button 1".
const QStringList kControlNames = {QStringLiteral("Start Button"), QStringLiteral("Check Box 2"), QStringLiteral("Group Box 3"),
                                   QStringLiteral("Option Button 4"), QStringLiteral("Option Button 5")};

TEST_F(NotesBook, WrappedControlsAreListedUnderTheirOwnNames)
{
    // open runs again for each form; openCopy closes the previous form's workbook first.
    for (const ControlForm &form : kControlForms) {
        SCOPED_TRACE(form.name);
        open("controls.xlsx", controlsWriter(form).constData());
        // Places from the anchors: columns of 48 pt, rows of 15, offsets in pixels.
        expectListed(shapes(), {
                                   {"Start Button", 8, 0, "Start report", 48, 15, 96, 30},
                                   {"Check Box 2", 8, 1, "Include totals", 48, 60, 96, 15},
                                   {"Group Box 3", 8, 4, "Region", 192, 15, 144, 90},
                                   {"Option Button 4", 8, 7, "North", 199.5, 30, 88.5, 15},
                                   {"Option Button 5", 8, 7, "South", 199.5, 60, 88.5, 15},
                               });
        // Lookup by the application's default button name must fail, because the control is found
        // only under the name it was given.
        EXPECT_NE(raised([&] { shape(QStringLiteral("Button 1")); }).message, QStringLiteral("no error"));
    }
}

// The engine's "^g" line: every control becomes a picture under its name, and nothing of the
// controls is left: no element, wrapper, relationship, part or content type; the package holds
// together and opens again, here and in openpyxl.
TEST_F(NotesBook, WrappedControlsReplacedByPicturesLeaveNothingBehind)
{
    for (const ControlForm &form : kControlForms) {
        SCOPED_TRACE(form.name);
        open("controls.xlsx", controlsWriter(form).constData());
        // Every form gives the same names in the same order.
        EXPECT_EQ(replaceEveryShapeByPicture(shapes()), kControlNames);
        save();
        // One python for all the checks (each start of it costs).
        EXPECT_EQ(packageFindings(path, QStringLiteral(
                                            "import openpyxl\n"
                                            "for n in z.namelist():\n"
                                            "    if 'ctrlProp' in n: print('part left:', n)\n"
                                            "for n in ('xl/worksheets/sheet1.xml', 'xl/worksheets/_rels/sheet1.xml.rels', '[Content_Types].xml'):\n"
                                            "    for w in ('<control', 'ctrlProp', 'AlternateContent', 'controlproperties'):\n"
                                            "        if w in z.read(n).decode(): print(n, 'keeps', w)\n"
                                            "if '<v:shape ' in z.read('xl/drawings/vmlDrawing1.vml').decode(): print('legacy shapes left')\n"
                                            "print(openpyxl.load_workbook(path)['Form']['A1'].value)\n")),
                  QStringLiteral("Report form"));
        reopen();
        // Each picture was added last, so they stand in the reverse order.
        QStringList reversed = kControlNames;
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(shapeNames(shapes()), reversed);
        // The picture keeps the control's name after a save and a reopen.
        EXPECT_EQ(shape(QStringLiteral("Start Button"))->get(QStringLiteral("Type")).toInt(), 13); // msoPicture
    }
}

// One control deleted: both copies of its element, its wrapper where it wrapped it alone, its
// relationship, part and content type go; the other controls keep theirs, and their wrappers.
TEST_F(NotesBook, ADeletedWrappedControlTakesOnlyItsOwnAlong)
{
    for (const ControlForm &form : kControlForms) {
        // Only forms that keep the drawing are checked here.
        if (form.legacyOnly)
            continue;
        SCOPED_TRACE(form.name);
        open("controls.xlsx", controlsWriter(form).constData());
        // Option Button 4 is the control with shapeId 1028 and property part ctrlProp4.
        shape(QStringLiteral("Option Button 4"))->call(QStringLiteral("Delete"));
        save();
        // n[-13:] keeps just the file name. ctrlProp4 must be gone as a part, from the sheet's
        // relationships and from the content types.
        EXPECT_EQ(packageFindings(path, QStringLiteral(
                                            "print(sorted(n[-13:] for n in z.namelist() if 'ctrlProp' in n))\n"
                                            "print([n for n in ('xl/worksheets/_rels/sheet1.xml.rels', '[Content_Types].xml') if 'ctrlProp4' in z.read(n).decode()])\n")),
                  QStringLiteral("['ctrlProp1.xml', 'ctrlProp2.xml', 'ctrlProp3.xml', 'ctrlProp5.xml']\n[]"));
        const QString sheet = entry(path, "xl/worksheets/sheet1.xml");
        const QString before = entry(original, "xl/worksheets/sheet1.xml");
        EXPECT_FALSE(sheet.contains(QLatin1String("shapeId=\"1028\""))) << sheet.toStdString();
        // Where each control has a wrapper of its own, that wrapper goes; a wrapper shared with
        // the others stays, and so do the wrapped <controls> and the others' elements.
        const std::string_view wrap = form.wrap;
        // The wrapped and fallback forms give each control its own AlternateContent, so exactly
        // one goes. Shared or absent wrappers leave the count as it was.
        const qsizetype ownWrapper = wrap == "wrapped" || wrap == "fallback" ? 1 : 0;
        // The expected controlPr count drops by one except in the plain form, where it must stay
        // the same.
        const qsizetype ownProperties = wrap == "direct" ? 0 : 1;
        const auto count = [](const QString &text, const char *what) { return text.count(QLatin1String(what)); };
        EXPECT_EQ(count(sheet, "<mc:AlternateContent"), count(before, "<mc:AlternateContent") - ownWrapper) << sheet.toStdString();
        EXPECT_EQ(count(sheet, "<controlPr"), count(before, "<controlPr") - ownProperties);
        // <controls> stays, because four controls still live in it.
        EXPECT_EQ(count(sheet, "<controls>"), count(before, "<controls>"));
        // Option Button 5, the neighbour with shapeId 1029, must keep every occurrence it had.
        EXPECT_EQ(count(sheet, "shapeId=\"1029\""), count(before, "shapeId=\"1029\""));
        reopen();
        // After a reopen the list is the original one less the deleted option button.
        EXPECT_EQ(shapeNames(shapes()), (QStringList{QStringLiteral("Start Button"), QStringLiteral("Check Box 2"),
                                                     QStringLiteral("Group Box 3"), QStringLiteral("Option Button 5")}));
    }
}

// Another spreadsheet program reads the workbook whose controls became pictures.
TEST_F(NotesBook, LibreOfficeOpensAWorkbookWhoseWrappedControlsBecamePictures)
{
    // soffice is looked up on PATH, and the test is skipped where it is not installed.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "soffice is not installed";
    // The application's form (a conversion takes many seconds).
    open("controls.xlsx", controlsWriter(kControlForms[0]).constData());
    replaceEveryShapeByPicture(shapes());
    save();
    const QString csv = ziptest::convertToCsv(soffice, path);
    // A1 must open as the first CSV cell, which shows the package was readable after the controls
    // became pictures.
    EXPECT_TRUE(csv.startsWith(QStringLiteral("Report form,"))) << csv.toStdString();
}

// ---- the comments part on its own ----

// Each row: a note's runs ("text|b" for a bold run, "text|" for another, "/" between runs; a
// text without "|" is held directly in the note's t), an edit, and the runs afterwards.
struct NoteEdit
{
    // Label for SCOPED_TRACE only.
    const char *name;
    // The note's runs in the encoding described above the struct.
    const char *runs;
    // start is 0-based over the note's whole text, line feeds included. In "Ann:\nSecret note",
    // start 5 with length 6 covers "Secret".
    int start, length;
    const char *replacement;
    // The runs as read back after the edit, in the same encoding.
    const char *after;
};

// Worked case: in "Ann:\nnote", start 2 with length 4 covers "n:\nn". "XY" joins the first run as
// "AnXY", and the second run keeps "ote".
const NoteEdit kNoteEdits[] = {
    {"the author's bold name stays bold", "Ann:|b/\nSecret note|", 5, 6, "Public", "Ann:|b/\nPublic note|"},
    {"at a run's end the text joins that run", "Ann:|b/\nnote|", 4, 0, "!", "Ann:!|b/\nnote|"},
    {"across runs the first run takes it", "Ann:|b/\nnote|", 2, 4, "XY", "AnXY|b/ote|"},
    {"a run left empty goes", "Ann:|b/\nnote|", 4, 5, "", "Ann:|b"},
    {"a text held directly", "plain", 0, 5, "new", "new"},
};

TEST(CommentsPart, EditsKeepTheRunsThatStay)
{
    for (const NoteEdit &c : kNoteEdits) {
        SCOPED_TRACE(c.name);
        QString runs;
        // Each run gets an rPr with sz 9, plus <b/> when it is bold. A text without "|" becomes a
        // bare t.
        for (const QString &run : QString::fromLatin1(c.runs).split(QLatin1Char('/'))) {
            const QStringList parts = run.split(QLatin1Char('|'));
            runs += parts.size() == 1 ? QStringLiteral("<t>%1</t>").arg(run)
                                      : QStringLiteral("<r><rPr>%1<sz val=\"9\"/></rPr><t>%2</t></r>")
                                            .arg(parts[1] == QLatin1String("b") ? QStringLiteral("<b/>") : QString(), parts[0]);
        }
        ooxml::XmlPart part;
        // The note's text ends with phoneticPr after its runs, so the test can check that an edit
        // keeps trailing non-run children.
        ASSERT_TRUE(part.create(QStringLiteral("<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors><author>Ann</author>"
                                               "</authors><commentList><comment ref=\"B2\" authorId=\"0\"><text>%1<phoneticPr fontId=\"1\"/></text></comment>"
                                               "</commentList></comments>").arg(runs).toStdString(),
                                QStringLiteral("t.xlsx"), "/xl/comments1.xml"));
        // CommentsPart edits the XmlPart it is given, so the walk below reads the edited markup
        // from part.
        ooxml::CommentsPart notes(part);
        const ooxml::CellRef b2{2, 2};
        // B2, row and column both 2.
        EXPECT_TRUE(notes.replaceText(b2, c.start, c.length, QString::fromLatin1(c.replacement)));
        QStringList after;
        // Only t and r children are recorded. phoneticPr and any other child are skipped, and the
        // bold mark comes from the run's rPr.
        for (pugi::xml_node r = part.root().child("commentList").child("comment").child("text").first_child(); r; r = r.next_sibling()) {
            if (std::string_view(r.name()) == "t")
                after << QString::fromUtf8(r.text().get());
            else if (std::string_view(r.name()) == "r")
                after << QString::fromUtf8(r.child("t").text().get()) + (r.child("rPr").child("b") ? QStringLiteral("|b") : QStringLiteral("|"));
        }
        EXPECT_EQ(after.join(QLatin1Char('/')), QString::fromLatin1(c.after));
        EXPECT_TRUE(part.root().child("commentList").child("comment").child("text").child("phoneticPr")) << "phonetic properties lost";
        // An edit that replaces nothing with nothing changes no text and must return false.
        EXPECT_FALSE(notes.replaceText(b2, 0, 0, QString()));
    }
}

// ---- the legacy drawing on its own ----

struct VmlEdit
{
    const char *name;
    // The markup placed between the VML's textbox tags.
    const char *textbox; // the text box's content
    // start is 0-based over the text as read, line breaks included.
    int start, length;
    const char *replacement;
    const char *text;    // as read afterwards
    const char *content; // the text box's content afterwards
};

// Worked case: in "ab" followed by "cd" in another font, start 1 with length 2 removes "bc". The
// first run keeps "ad", and the second run stays as an empty font.
const VmlEdit kVmlEdits[] = {
    {"inside the font", "<div><font face=\"A\">abc</font></div>", 1, 1, "X", "aXc", "<div><font face=\"A\">aXc</font></div>"},
    {"markup escaped, line feed as br", "<div><font>ab</font></div>", 2, 0, "<&\n>", "ab<&\n>", "<div><font>ab&lt;&amp;<br/>&gt;</font></div>"},
    {"second run gives way to the first", "<div><font>ab</font><font>cd</font></div>", 1, 2, "", "ad", "<div><font>ad</font><font></font></div>"},
    {"second block joins the first", "<div>ab</div>\r\n<div>cd</div>", 0, 0, "-", "-ab\ncd", "<div>-ab<br/>cd</div>\r\n"},
    {"empty block gets the text", "<div style='x'></div>", 0, 0, "new", "new", "<div style='x'>new</div>"},
    {"self-closed block gets the text", "<div style=\"x\"/>", 0, 0, "new", "new", "<div style=\"x\">new</div>"},
    {"references read, the edited text written anew", "<div>&#65;&amp;b</div>", 2, 1, "c", "A&c", "<div>A&amp;c</div>"},
    {"a line end of the layout between words is a space", "<div><font>Username\r\n   Change</font></div>", 4, 4, "Nom",
     "UserNom Change", "<div><font>UserNom Change</font></div>"},
    {"layout around runs and a break stays", "<div>\r\n <font>a  b</font>\r\n <br>\r\n <font> c</font>\r\n</div>", 0, 1, "x",
     "x b\nc", "<div>\r\n <font>x b<br/>c</font>\r\n \r\n <font></font>\r\n</div>"},
};

// Text boxes read as HTML shows them: whitespace collapses, a br or a new block breaks the line.
TEST(VmlDrawing, TextBoxTextReadsAsShown)
{
    // Each row pairs the markup inside a textbox with the text expected from text(0).
    const struct
    {
        const char *textbox;
        const char *text;
    } rows[] = {
        {"<div><font>Username\r\n   Change</font></div>", "Username Change"},
        {"\r\n <div style='x'>\r\n  <font>a</font>\t<font> b </font>\r\n </div>\r\n", "a b"},
        {"<div>one<br>\r\n two <br/><br/>four</div>", "one\ntwo\n\nfour"},
        {"<div> one </div>\r\n<div>\r\ntwo</div>", "one\ntwo"},
        {"<div>a&#160;&#160;b&#32;&#32;c</div>", "a\u00A0\u00A0b c"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.textbox);
        // One shape per row. text(0) reads the first shape in document order.
        const ooxml::VmlDrawing vml(std::string("<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:x=\"urn:schemas-microsoft-com:office:excel\">"
                                                "<v:shape id=\"_x0000_s1025\"><v:textbox>")
                                    + row.textbox + "</v:textbox><x:ClientData ObjectType=\"Button\"/></v:shape></xml>");
        EXPECT_EQ(vml.text(0), QString::fromUtf8(row.text));
    }
}

TEST(VmlDrawing, TextBoxEditsReplaceOnlyTheText)
{
    // head and tail wrap each case, so the byte comparison below checks that nothing outside the
    // textbox's content changed.
    const QString head = QStringLiteral("<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:x=\"urn:schemas-microsoft-com:office:excel\">"
                                        "<v:shape id=\"_x0000_s1025\"><v:textbox>");
    const QString tail = QStringLiteral("</v:textbox><x:ClientData ObjectType=\"Button\"/></v:shape></xml>");
    for (const VmlEdit &c : kVmlEdits) {
        SCOPED_TRACE(c.name);
        ooxml::VmlDrawing vml((head + QString::fromUtf8(c.textbox) + tail).toStdString());
        // The row must yield exactly one shape before index 0 is used.
        ASSERT_EQ(vml.shapes().size(), 1u);
        EXPECT_TRUE(vml.replaceText(0, c.start, c.length, QString::fromUtf8(c.replacement)));
        EXPECT_EQ(vml.text(0), QString::fromUtf8(c.text));
        // bytes() must give back the input with only the textbox's content replaced.
        EXPECT_EQ(QString::fromStdString(vml.bytes()), head + QString::fromUtf8(c.content) + tail);
    }
}

TEST(VmlDrawing, ForeignPrefixesAndAShapeWithoutTextBox)
{
    // Prefixes bound on each element, as some writers do; a list box has no text box until one
    // is written.
    const std::string xml = "<xml><ns0:shape xmlns:ns0=\"urn:schemas-microsoft-com:vml\" xmlns:ns1=\"urn:schemas-microsoft-com:office:office\" "
                            "id=\"Fruit_x0020_List\" ns1:spid=\"_x0000_s2050\" style=\"margin-left:10px;margin-top:2pt;width:1in;height:20\">"
                            "<ns2:ClientData xmlns:ns2=\"urn:schemas-microsoft-com:office:excel\" ObjectType=\"List\"><ns2:Locked>False</ns2:Locked>"
                            "</ns2:ClientData></ns0:shape></xml>";
    ooxml::VmlDrawing vml(xml);
    ASSERT_EQ(vml.shapes().size(), 1u);
    const ooxml::VmlDrawing::Shape &s = vml.shapes()[0];
    // The number comes from the spid's numeric part, _x0000_s2050, not from the id attribute.
    EXPECT_EQ(s.shapeId, 2050u);
    EXPECT_EQ(s.objectType, "List");
    // Locked read as False, and no textbox present.
    EXPECT_FALSE(s.locked);
    EXPECT_FALSE(s.hasTextbox);
    ooxml::XmlPart sheet;
    ASSERT_TRUE(sheet.create("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>", QStringLiteral("t.xlsx"), "/s.xml"));
    // The box comes from the style alone. 10px is 7.5 pt, 2pt stays 2, 1in is 72, and a height of
    // 20 without a unit is taken as pixels: 20 × 0.75 = 15.
    const auto box = vml.box(0, ooxml::SheetGeometry(sheet));
    ASSERT_TRUE(box);
    EXPECT_DOUBLE_EQ(box->left, 7.5);
    EXPECT_DOUBLE_EQ(box->top, 2);
    EXPECT_DOUBLE_EQ(box->width, 72);
    EXPECT_DOUBLE_EQ(box->height, 15);
    // On a shape with no textbox, an insertion creates one.
    EXPECT_TRUE(vml.replaceText(0, 0, 0, QStringLiteral("new")));
    EXPECT_EQ(vml.text(0), QStringLiteral("new"));
    // The new textbox uses the shape's own ns0 prefix and goes before ClientData.
    EXPECT_NE(vml.bytes().find("<ns0:textbox><div>new</div></ns0:textbox><ns2:ClientData"), std::string::npos);
}

} // namespace
