// Characters XML cannot hold, in a workbook changed through the object model: cells, notes and
// headers read from "_xHHHH_" escapes keep them when a run changes another word of their text;
// a replacement holding such a character is escaped where the part has an escape and refused
// where it has none. Every part the save writes parses, and openpyxl opens the workbook.

#include "SheetTest.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "sheetserver/model/Application.h"

#include <QFile>

using namespace ole;
using namespace sheettest;

namespace {

const QString InProcId = QStringLiteral("SheetEscapedChars.InProc");

// The escapes, one sheet each, as the file holds them and as the text reads.
struct Escape
{
    const char *name;
    const char *stored;
    char16_t unit; // 0: the literal "_x0041_"
};
const Escape kEscapes[] = {
    {"U+FFFE", "_xFFFE_", 0xFFFE},  {"U+FFFF", "_xFFFF_", 0xFFFF}, {"U+0001", "_x0001_", 0x0001},
    {"lone high", "_xD800_", 0xD800}, {"lone low", "_xDFFF_", 0xDFFF}, {"literal", "_x005F_x0041_", 0},
};

QString readAs(const Escape &e)
{
    return e.unit ? QString(QChar(e.unit)) : QStringLiteral("_x0041_");
}

// openpyxl writes one sheet per escape, "alpha TOKENi keep" in A1, A2, a note on A1 and the
// centre header; A1 is then made a shared string (openpyxl writes inline strings only) and
// each token becomes its escape in every part.
QString writer()
{
    QString escapes;
    for (const Escape &e : kEscapes)
        escapes += QStringLiteral("'%1', ").arg(QLatin1String(e.stored));
    return QStringLiteral(R"(
import openpyxl, re, zipfile
from openpyxl.comments import Comment
escapes = [%1]
wb = openpyxl.Workbook()
wb.remove(wb.active)
for i in range(len(escapes)):
    ws = wb.create_sheet('S%d' % i)
    text = 'alpha TOKEN%d keep' % i
    ws['A1'] = text
    ws['A2'] = text
    ws['A1'].comment = Comment(text, 'Ann')
    ws.oddHeader.center.text = text
wb.save(path + '.tmp')
M = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
sst = '<sst xmlns="%s">%s</sst>' % (M, ''.join('<si><t>alpha TOKEN%d keep</t></si>' % i for i in range(len(escapes))))
with zipfile.ZipFile(path + '.tmp') as src, zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as out:
    parts = {name: src.read(name).decode('utf-8') for name in src.namelist()}
    parts['xl/sharedStrings.xml'] = sst
    parts['[Content_Types].xml'] = parts['[Content_Types].xml'].replace('</Types>',
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    parts['xl/_rels/workbook.xml.rels'] = parts['xl/_rels/workbook.xml.rels'].replace('</Relationships>',
        '<Relationship Id="rIdSst" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
    for name, data in parts.items():
        if name.startswith('xl/worksheets/sheet'):
            data = re.sub(r'<c r="A1"( s="\d+")? t="inlineStr"><is><t>[^<]*</t></is></c>',
                          lambda m: '<c r="A1"%s t="s"><v>%d</v></c>' % (m.group(1) or '', int(name[19:-4]) - 1), data)
        for i in reversed(range(len(escapes))):
            data = data.replace('TOKEN%d' % i, escapes[i])
        out.writestr(name, data)
)")
        .arg(escapes);
}

// "well-formed" when every XML part of the package parses (expat refuses what XML cannot
// hold), then "opens" when openpyxl loads the workbook.
const char *const CheckPackage = R"(
import zipfile, xml.etree.ElementTree as ET, openpyxl
z = zipfile.ZipFile(path)
bad = []
for n in z.namelist():
    if n.endswith('.xml') or n.endswith('.rels'):
        try:
            ET.fromstring(z.read(n))
        except ET.ParseError as e:
            bad.append('%s: %s' % (n, e))
print('\n'.join(bad) if bad else 'well-formed')
openpyxl.load_workbook(path)
print('opens')
)";

class EscapedChars : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerInprocServer(InProcId, [] { return DispatchPtr(std::make_shared<sheet::Application>()); });
        app = createObject(InProcId);
        path = testenv::makeTempDir(QStringLiteral("escapedchars")) + QStringLiteral("/book.xlsx");
        ASSERT_EQ(ziptest::runPythonReader(path, writer()), QString());
        open();
    }
    void TearDown() override
    {
        app->call(QStringLiteral("Quit"));
        registerInprocServer(InProcId, nullptr);
    }
    void open() { book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch(); }
    void saveAndReopen()
    {
        book->call(QStringLiteral("Save"));
        book->call(QStringLiteral("Close"), {false});
        open();
    }

    DispatchPtr sheet(int i) { return object(book, "Worksheets", {i}); }
    DispatchPtr note(int i) { return object(object(object(object(sheet(i), "Shapes"), "Item", {1}), "TextFrame"), "Characters"); }
    DispatchPtr pageSetup(int i) { return object(sheet(i), "PageSetup"); }
    QString value(int i, const char *address) { return object(sheet(i), "Range", {QString::fromLatin1(address)})->get(QStringLiteral("Value")).toString(); }
    // An entry of the saved package as text.
    QString entry(const QString &name)
    {
        return ziptest::runPythonReader(path, QStringLiteral("import zipfile, sys\nsys.stdout.write(zipfile.ZipFile(path).read('%1').decode())").arg(name));
    }
    QString checkPackage() { return ziptest::runPythonReader(path, QString::fromLatin1(CheckPackage)).trimmed(); }

    DispatchPtr app, book;
    QString path;
};

} // namespace

// What a run does with another word of each text: Replace on the cells, the note's and the
// header's text read, changed and written back whole.
TEST_F(EscapedChars, ChangingAnotherWordKeepsEveryEscapeAsItWas)
{
    const int count = int(std::size(kEscapes));
    for (int i = 1; i <= count; ++i) {
        const Escape &e = kEscapes[i - 1];
        SCOPED_TRACE(e.name);
        const QString original = QStringLiteral("alpha ") + readAs(e) + QStringLiteral(" keep");
        ASSERT_EQ(value(i, "A1"), original);
        ASSERT_EQ(value(i, "A2"), original);
        object(sheet(i), "Cells")->call(QStringLiteral("Replace"), {},
                                        {{QStringLiteral("What"), QStringLiteral("alpha")}, {QStringLiteral("Replacement"), QStringLiteral("omega")},
                                         {QStringLiteral("LookAt"), 2}});
        QString text = note(i)->get(QStringLiteral("Text")).toString();
        ASSERT_TRUE(text.endsWith(original)) << qPrintable(text); // after the author's name
        note(i)->put(QStringLiteral("Text"), text.replace(QStringLiteral("alpha"), QStringLiteral("omega")));
        ASSERT_EQ(pageSetup(i)->get(QStringLiteral("CenterHeader")).toString(), original);
        pageSetup(i)->put(QStringLiteral("CenterHeader"), QString(original).replace(QStringLiteral("alpha"), QStringLiteral("omega")));
    }
    saveAndReopen();
    EXPECT_EQ(checkPackage(), QStringLiteral("well-formed\nopens"));

    const QString strings = entry(QStringLiteral("xl/sharedStrings.xml"));
    QString comments;
    for (int i = 1; i <= count; ++i)
        comments += entry(QStringLiteral("xl/comments/comment%1.xml").arg(i));
    for (int i = 1; i <= count; ++i) {
        const Escape &e = kEscapes[i - 1];
        SCOPED_TRACE(e.name);
        const QString changed = QStringLiteral("omega ") + readAs(e) + QStringLiteral(" keep");
        EXPECT_EQ(value(i, "A1"), changed);
        EXPECT_EQ(value(i, "A2"), changed);
        EXPECT_TRUE(note(i)->get(QStringLiteral("Text")).toString().endsWith(changed));
        EXPECT_EQ(pageSetup(i)->get(QStringLiteral("CenterHeader")).toString(), changed);
        // Stored as the file had them.
        const QString stored = QStringLiteral("omega %1 keep").arg(QLatin1String(e.stored));
        const QString sheetXml = entry(QStringLiteral("xl/worksheets/sheet%1.xml").arg(i));
        EXPECT_TRUE(strings.contains(stored)) << qPrintable(strings); // A2 read inline, written shared
        EXPECT_TRUE(comments.contains(stored)) << qPrintable(comments);
        EXPECT_TRUE(sheetXml.contains(QStringLiteral("&amp;C") + stored)) << qPrintable(sheetXml);
    }
}

// A replacement holding U+FFFE: escaped in a cell and a note; a sheet name and a document
// property have no escape, and refuse it with an error naming what was written.
TEST_F(EscapedChars, AReplacementHoldingACharacterXmlCannotHoldIsEscapedOrRefused)
{
    const QString bad = QStringLiteral("new") + QChar(0xFFFE) + QStringLiteral("text");
    object(sheet(1), "Cells")->call(QStringLiteral("Replace"), {},
                                    {{QStringLiteral("What"), QStringLiteral("keep")}, {QStringLiteral("Replacement"), bad},
                                     {QStringLiteral("LookAt"), 2}});
    note(1)->put(QStringLiteral("Text"), bad);

    const Raised renamed = raised([&] { sheet(1)->put(QStringLiteral("Name"), bad); });
    EXPECT_EQ(renamed.code, HRESULT(0x800A03EC));
    EXPECT_TRUE(renamed.message.contains(QStringLiteral("sheet 'S0'")) && renamed.message.contains(QStringLiteral("U+FFFE")))
        << qPrintable(renamed.message);
    const DispatchPtr title = object(object(book, "BuiltinDocumentProperties"), "Item", {QStringLiteral("Title")});
    const Raised titled = raised([&] { title->put(QStringLiteral("Value"), bad); });
    EXPECT_TRUE(titled.message.contains(QStringLiteral("'Title'")) && titled.message.contains(QStringLiteral("U+FFFE")))
        << qPrintable(titled.message);

    saveAndReopen();
    EXPECT_EQ(checkPackage(), QStringLiteral("well-formed\nopens"));
    EXPECT_EQ(value(1, "A1"), QStringLiteral("alpha _xFFFE_ ").replace(QStringLiteral("_xFFFE_"), QString(QChar(0xFFFE))) + bad);
    EXPECT_EQ(note(1)->get(QStringLiteral("Text")).toString(), bad);
    EXPECT_EQ(sheet(1)->get(QStringLiteral("Name")).toString(), QStringLiteral("S0"));
    EXPECT_TRUE(entry(QStringLiteral("xl/sharedStrings.xml")).contains(QStringLiteral("new_xFFFE_text")));
    EXPECT_TRUE(entry(QStringLiteral("xl/comments/comment1.xml")).contains(QStringLiteral("new_xFFFE_text")));
}
