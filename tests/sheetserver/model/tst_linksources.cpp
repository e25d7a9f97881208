// LinkSources and ChangeLink over the external links of a workbook: links to other workbooks
// shown as full paths, OLE and DDE links as "Server|Document!Item"; a changed link keeps the
// form of its target and its cached values. In process, and once across the real server.

#include "SheetTest.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "platform/process/Process.h"
#include "sheetserver/model/Application.h"

#include <QDir>
#include <QFileInfo>

using namespace ole;
using namespace sheettest;

namespace {

// Each test builds the application in process by registering a factory under ProgId, then opens a
// fresh copy of links.xlsx and drives it only through dispatch calls. Results are checked twice:
// once as the variants that LinkSources returns, and again after saving, by reading the package
// with python through the ziptest helpers. SetUp registers the factory before creating the object,
// and TearDown quits before unregistering it. The last test skips the fixture; it reaches a
// separate server process through a classes file named in an environment variable.
const QString ProgId = QStringLiteral("SheetLinks.InProc");
const QString ServerProgId = QStringLiteral("SheetLinks.Application");

// Type codes passed to LinkSources and ChangeLink: 1 selects links to other workbooks, 2 selects
// OLE and DDE links.
constexpr int WorkbookLinks = 1;
constexpr int OleLinks = 2;

// A non-array result, such as the empty variant of a workbook without links, gives an empty list,
// so callers can compare without checking the type first; elements are taken in storage order
// whatever the bounds.
QStringList texts(const Variant &v)
{
    QStringList list;
    if (v.type() != Variant::Type::Array)
        return list;
    for (const Variant &e : v.arrayValue().elements)
        list.append(e.toString());
    return list;
}

// The targets of each external link part's relationships, whether its link element has
// extensions, and the attributes of OLE and DDE links, as python reads the saved package.
QString savedLinks(const QString &path)
{
    // Only parts 1 to 4 are read. A missing rels part just prints nothing, but each
    // externalLinkN.xml is read unconditionally, so the package must hold all four. An OLE link
    // has no topic, so its line carries two spaces between progId and items.
    return ziptest::runPythonReader(
        path, QStringLiteral("import zipfile, xml.etree.ElementTree as ET\n"
                             "z = zipfile.ZipFile(path)\n"
                             "for i in range(1, 5):\n"
                             "    name = 'xl/externalLinks/_rels/externalLink%d.xml.rels' % i\n"
                             "    if name in z.namelist():\n"
                             "        print(i, ' '.join(r.get('Target') for r in ET.fromstring(z.read(name))))\n"
                             "    link = ET.fromstring(z.read('xl/externalLinks/externalLink%d.xml' % i))[0]\n"
                             "    if link.find('{http://schemas.openxmlformats.org/spreadsheetml/2006/main}extLst') is not None:\n"
                             "        print(i, 'extLst')\n"
                             "    items = [e.get('name') for e in link.iter() if e.get('name')]\n"
                             "    if link.get('ddeTopic') or link.get('progId'):\n"
                             "        print(i, link.get('ddeService') or link.get('progId'), link.get('ddeTopic') or '', items)\n"));
}

class LinkSources : public ::testing::Test
{
protected:
    // The factory must be registered before createObject so ProgId resolves in process; folder is
    // absolute so expected paths match the shown sources exactly.
    void SetUp() override
    {
        ole::registerInprocServer(ProgId, [] { return ole::DispatchPtr(std::make_shared<sheet::Application>()); });
        app = createObject(ProgId);
        path = copyOf("links.xlsx");
        folder = QFileInfo(path).absolutePath();
        book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    }
    void TearDown() override
    {
        app->call(QStringLiteral("Quit"));
        ole::registerInprocServer(ProgId, nullptr);
    }

    Variant sources(const Variant &type) { return book->call(QStringLiteral("LinkSources"), {type}); }
    void changeLink(const QString &name, const QString &newName, int type)
    {
        book->call(QStringLiteral("ChangeLink"), {name, newName, type});
    }

    DispatchPtr app, book;
    QString path, folder;
};

TEST_F(LinkSources, ListsEachKindAsTheApplicationShowsIt)
{
    const Variant books = sources(WorkbookLinks);
    ASSERT_EQ(books.type(), Variant::Type::Array);
    // Arrays from LinkSources are one-based, which the server test relies on when it picks
    // links.at(2).
    EXPECT_EQ(books.arrayValue().bounds.front().lower, 1);
    // A relative target is resolved against the workbook's folder, with its escapes undone.
    EXPECT_EQ(texts(books), QStringList({folder + QStringLiteral("/data/source book.xlsx"), QStringLiteral("/srv/shared/prices.xlsx")}));
    // Without an argument LinkSources lists workbook links.
    EXPECT_EQ(texts(book->call(QStringLiteral("LinkSources"))), texts(books));
    // One OLE link with two items yields two sources that share the same server and document.
    EXPECT_EQ(texts(sources(OleLinks)),
              QStringList({QStringLiteral("SRV|Topic1!Item1"), QStringLiteral("Writer.Document.1|/srv/docs/report.docx!OLE_LINK1"),
                           QStringLiteral("Writer.Document.1|/srv/docs/report.docx!OLE_LINK2")}));

    const DispatchPtr plain = workbooks(app)->call(QStringLiteral("Open"), {copyOf("props.xlsx")}).toDispatch();
    // A workbook without external links gives an empty variant rather than an empty array.
    EXPECT_TRUE(plain->call(QStringLiteral("LinkSources"), {WorkbookLinks}).isEmpty());
    EXPECT_TRUE(plain->call(QStringLiteral("LinkSources"), {OleLinks}).isEmpty());
}

TEST_F(LinkSources, ChangeLinkRewritesTheTargetInItsOwnForm)
{
    changeLink(folder + QStringLiteral("/data/source book.xlsx"), folder + QStringLiteral("/archive/old book.xlsx"), WorkbookLinks);
    changeLink(QStringLiteral("/srv/shared/prices.xlsx"), QStringLiteral("/srv/other/prices.xlsx"), WorkbookLinks);
    changeLink(QStringLiteral("SRV|Topic1!Item1"), QStringLiteral("SRV2|Topic2!Item2"), OleLinks);
    // As the engine goes, from the last source to the first: the items of one link share its
    // document, so the second call finds its source changed already.
    changeLink(QStringLiteral("Writer.Document.1|/srv/docs/report.docx!OLE_LINK2"),
               QStringLiteral("Writer.Document.1|/srv/docs/summary.docx!OLE_LINK2"), OleLinks);
    changeLink(QStringLiteral("Writer.Document.1|/srv/docs/report.docx!OLE_LINK1"),
               QStringLiteral("Writer.Document.1|/srv/docs/summary.docx!OLE_LINK1"), OleLinks);
    // Any effective ChangeLink marks the workbook dirty.
    EXPECT_FALSE(book->get(QStringLiteral("Saved")).toBool());
    EXPECT_EQ(texts(sources(WorkbookLinks)),
              QStringList({folder + QStringLiteral("/archive/old book.xlsx"), QStringLiteral("/srv/other/prices.xlsx")}));
    book->call(QStringLiteral("Save"));

    // Link 1 stays relative and its space is escaped again, link 2's absolute path is written as a
    // file URL, link 3 gets new DDE attributes, and link 4 keeps a single target for both of its
    // items.
    EXPECT_EQ(savedLinks(path), QStringLiteral("1 archive/old%20book.xlsx\n"
                                               "2 file:///srv/other/prices.xlsx\n"
                                               "3 SRV2 Topic2 ['Item2']\n"
                                               "4 file:///srv/docs/summary.docx\n"
                                               "4 Writer.Document.1  ['OLE_LINK1', 'OLE_LINK2']"));
    // The second link lost where its old book lived in the cloud (its extension and those
    // relationships); cached values and everything else stay as they were.
    QStringList changed;
    // Only the entry name is kept; the reason for each difference is ignored.
    for (const auto &[entry, why] : ziptest::differingEntries(fixture("links.xlsx"), path))
        changed.append(QString::fromStdString(entry));
    // externalLink1.xml and externalLink4.xml are absent from the list, so their cached values and
    // item names are byte-for-byte as in the fixture.
    EXPECT_EQ(changed, QStringList({QStringLiteral("xl/externalLinks/_rels/externalLink1.xml.rels"),
                                    QStringLiteral("xl/externalLinks/_rels/externalLink2.xml.rels"),
                                    QStringLiteral("xl/externalLinks/_rels/externalLink4.xml.rels"),
                                    QStringLiteral("xl/externalLinks/externalLink2.xml"),
                                    QStringLiteral("xl/externalLinks/externalLink3.xml")}));
}

TEST_F(LinkSources, TargetFormsAreShownAsPathsAndKeptWhenChanged)
{
    // target is spliced raw into the rels part, shown and newName use "@" for the copy's folder,
    // and written is the target expected after saving.
    struct Case
    {
        const char *target; // of the first link, as written
        QString shown;      // "@" stands for the workbook's folder
        QString newName;
        const char *written;
    };
    const Case cases[] = {
        {"../up/x.xlsx", QStringLiteral("@/../up/x.xlsx"), QStringLiteral("@/sub/y.xlsx"), "sub/y.xlsx"},
        {"x.xlsx", QStringLiteral("@/x.xlsx"), QStringLiteral("@/../sibling/y.xlsx"), "../sibling/y.xlsx"},
        {"/abs/x.xlsx", QStringLiteral("/abs/x.xlsx"), QStringLiteral("/abs/y z.xlsx"), "/abs/y z.xlsx"},
        {"file:///C:\\Users\\me\\x.xlsx", QStringLiteral("C:\\Users\\me\\x.xlsx"), QStringLiteral("C:\\Users\\me\\y.xlsx"),
         "file:///C:\\Users\\me\\y.xlsx"},
        {"file://host/share/x.xlsx", QStringLiteral("//host/share/x.xlsx"), QStringLiteral("//host/share/y.xlsx"),
         "file://host/share/y.xlsx"},
        {"https://cloud.example/x.xlsx", QStringLiteral("https://cloud.example/x.xlsx"), QStringLiteral("https://cloud.example/y.xlsx"),
         "https://cloud.example/y.xlsx"},
    };
    book->call(QStringLiteral("Close"));
    for (const Case &c : cases) {
        // The fixture with another target for its first link, written by python's zipfile.
        const QString copy = copyOf("links.xlsx");
        // Backslashes are doubled so the python byte literal keeps them; the printed "ok" confirms
        // the script ran to the end.
        const QString rewritten = ziptest::runPythonReader(
            copy, QStringLiteral("import zipfile\n"
                                 "z = zipfile.ZipFile(path)\n"
                                 "entries = {n: z.read(n) for n in z.namelist()}\n"
                                 "z.close()\n"
                                 "name = 'xl/externalLinks/_rels/externalLink1.xml.rels'\n"
                                 "entries[name] = entries[name].replace(b'data/source%20book.xlsx', %1)\n"
                                 "with zipfile.ZipFile(path, 'w') as out:\n"
                                 "    for n, data in entries.items(): out.writestr(n, data)\n"
                                 "print('ok')\n")
                      .arg(QStringLiteral("'") + QString::fromLatin1(c.target).replace(QStringLiteral("\\"), QStringLiteral("\\\\"))
                           + QStringLiteral("'.encode()")));
        ASSERT_EQ(rewritten, QStringLiteral("ok"));
        const QString at = QFileInfo(copy).absolutePath();
        // Only texts holding "@" are substituted and cleaned, so "@/../up" folds to a real parent
        // path, while Windows paths and URLs are compared as written.
        const auto inFolder = [&](const QString &text) {
            return text.contains(QLatin1Char('@')) ? QDir::cleanPath(QString(text).replace(QLatin1Char('@'), at)) : text;
        };
        const DispatchPtr other = workbooks(app)->call(QStringLiteral("Open"), {copy}).toDispatch();
        // value(0) gives an empty string when no source is listed, so the expectation fails
        // instead of indexing out of range.
        const QString source = texts(other->call(QStringLiteral("LinkSources"), {WorkbookLinks})).value(0);
        EXPECT_EQ(source, inFolder(c.shown)) << c.target;
        other->call(QStringLiteral("ChangeLink"), {source, inFolder(c.newName), WorkbookLinks});
        // Closing with true saves the change to the copy.
        other->call(QStringLiteral("Close"), {true});
        // Only the first link's line is checked; on failure the target and the full reader output
        // are printed.
        EXPECT_TRUE(savedLinks(copy).startsWith(QStringLiteral("1 ") + QLatin1String(c.written) + QLatin1Char('\n'))) << c.target << "\n"
                                                                                                                  << savedLinks(copy).toStdString();
    }
}

TEST_F(LinkSources, ChangeLinkRefusesWhatIsNoLinkOfThatType)
{
    // Every refusal raises the same message, whatever the cause.
    const QString failed = QStringLiteral("ChangeLink method of Workbook class failed");
    // The first call names no existing source, the second names a real workbook link under the OLE
    // type, and the third gives a new OLE name without the "|" and "!" parts.
    EXPECT_EQ(raised([&] { changeLink(QStringLiteral("/srv/none.xlsx"), QStringLiteral("/srv/x.xlsx"), WorkbookLinks); }).message, failed);
    EXPECT_EQ(raised([&] { changeLink(QStringLiteral("/srv/shared/prices.xlsx"), QStringLiteral("/srv/x.xlsx"), OleLinks); }).message,
              failed);
    EXPECT_EQ(raised([&] { changeLink(QStringLiteral("SRV|Topic1!Item1"), QStringLiteral("no server"), OleLinks); }).message, failed);
    // Pointing a link where it points already is no change.
    changeLink(QStringLiteral("/srv/shared/prices.xlsx"), QStringLiteral("/srv/shared/prices.xlsx"), WorkbookLinks);
    // The workbook stays clean, and saving it then reproduces the fixture entry for entry.
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
    book->call(QStringLiteral("Save"));
    EXPECT_TRUE(ziptest::differingEntries(fixture("links.xlsx"), path).empty());
}

TEST(LinkSourcesServer, LinksAndPropertiesAcrossTheServer)
{
    // ZANDREL_BIN_DIR is a string-literal macro joined at compile time, so the classes file maps
    // ServerProgId to the built sheetserver binary.
    const QString file = testenv::writeFile(testenv::root() + QStringLiteral("/sheetlinks-classes.ini"),
                                            "[SheetLinks.Application]\nclass=SheetLinks.Application.16\nserver=" ZANDREL_BIN_DIR
                                            "/sheetserver\n");
    // The variable points at the classes file only for this scope, so createObject below resolves
    // ServerProgId through it.
    testenv::ScopedEnv classes("ZANDREL_AUTOMATION_CLASSES", file.toUtf8());
    DispatchPtr app = createObject(ServerProgId);
    // The pid is taken while the proxy is alive, so the process can still be waited on after its
    // last reference is dropped.
    const qint64 pid = serverProcessId(app);
    const QString path = copyOf("links.xlsx");
    const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();

    const Variant links = book->call(QStringLiteral("LinkSources"), {WorkbookLinks});
    ASSERT_EQ(texts(links).size(), 2);
    // Arguments go by name across the process; links.at(2) is the second source under one-based
    // bounds, /srv/shared/prices.xlsx.
    book->call(QStringLiteral("ChangeLink"), {}, {{QStringLiteral("Name"), links.at(2)},
                                                 {QStringLiteral("NewName"), QStringLiteral("/srv/moved/prices.xlsx")},
                                                 {QStringLiteral("Type"), WorkbookLinks}});
    // A document property edit is saved alongside the link change to show both survive the same
    // save.
    const DispatchPtr title = object(object(book, "BuiltinDocumentProperties"), "Item", {QStringLiteral("Title")});
    title->put(QStringLiteral("Value"), QStringLiteral("Linked"));
    book->call(QStringLiteral("Save"));
    app->call(QStringLiteral("Quit"));
    // Dropping the last reference lets the server process exit after Quit.
    app.reset();
    // Waits up to 3000 ms, then kills the server so it cannot outlive the test.
    if (!process::waitForExit(pid, 3000))
        process::terminate(pid);

    // The package is read only after the server has exited.
    EXPECT_TRUE(savedLinks(path).contains(QStringLiteral("2 file:///srv/moved/prices.xlsx\n")));
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral("import zipfile, xml.etree.ElementTree as ET\n"
                                                             "core = ET.fromstring(zipfile.ZipFile(path).read('docProps/core.xml'))\n"
                                                             "print(core.find('{http://purl.org/dc/elements/1.1/}title').text)\n")),
              QStringLiteral("Linked"));
}

} // namespace
