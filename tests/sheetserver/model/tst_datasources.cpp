// Connections, query tables, pivot tables and pivot caches of the object model on a workbook
// whose data-source parts were written by hand (data/make_datasources.py). What a test saves
// is read back with python's zip and XML readers, never with ours.

#include "SheetTest.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "platform/process/Process.h"
#include "sheetserver/model/Application.h"
#include "sheetserver/ooxml/DataMashup.h"

#include <QFile>
#include <QProcess>

using namespace ole;
using namespace sheettest;

namespace {

const QString InProc = QStringLiteral("SheetDataSources.InProc");

// One line per connection, pivot table and query table of a saved workbook:
//   connection|id|name|source text|odcFile|sourceFile
//   pivot|table name|cache part|source|refreshOnLoad|records
//   query|sheet part|name|connectionId
const QString DescribeScript = QStringLiteral(R"(
import zipfile, posixpath, xml.etree.ElementTree as ET
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
z = zipfile.ZipFile(path)
def rels(part):
    d, f = posixpath.split(part)
    name = posixpath.join(d, '_rels', f + '.rels')
    out = {}
    if name in z.namelist():
        for r in ET.fromstring(z.read(name)):
            target = r.get('Target')
            if r.get('TargetMode') != 'External':
                target = posixpath.normpath(posixpath.join(d, target)).lstrip('/')
            out[r.get('Id')] = (r.get('Type').rsplit('/', 1)[1], target)
    return out
for c in ET.fromstring(z.read('xl/connections.xml')).iter(M + 'connection'):
    s = [e for e in c if e.tag in (M + 'dbPr', M + 'webPr', M + 'textPr')]
    text = (s[0].get('connection') or s[0].get('url') or s[0].get('sourceFile')) if s else ''
    print('connection|%s|%s|%s|%s|%s' % (c.get('id'), c.get('name'), text, c.get('odcFile') or '', c.get('sourceFile') or ''))
wbrels = rels('xl/workbook.xml')
wb = ET.fromstring(z.read('xl/workbook.xml'))
caches = {pc.get('cacheId'): wbrels[pc.get(R + 'id')][1] for pc in wb.iter(M + 'pivotCache')}
def source(part):
    d = ET.fromstring(z.read(part))
    cs = d.find(M + 'cacheSource')
    ws = cs.find(M + 'worksheetSource')
    if ws is not None:
        text = ws.get('name') or '%s!%s' % (ws.get('sheet'), ws.get('ref'))
        if ws.get(R + 'id'):
            text = '[%s]%s' % (rels(part)[ws.get(R + 'id')][1], text)
    elif cs.get('type') == 'consolidation':
        text = ','.join('%s!%s' % (r.get('sheet'), r.get('ref')) for r in cs.iter(M + 'rangeSet'))
    else:
        text = 'connection %s' % cs.get('connectionId')
    records = [t for t, p in rels(part).values() if t == 'pivotCacheRecords' and p in z.namelist()]
    return '%s %s|%s|records %d' % (cs.get('type'), text, d.get('refreshOnLoad') or '0', len(records))
for t, sheet in sorted(wbrels.values()):
    if t != 'worksheet':
        continue
    for kind, part in sorted(rels(sheet).values()):
        root = ET.fromstring(z.read(part))
        if kind == 'pivotTable':
            cache = caches[root.get('cacheId')]
            linked = [p for k, p in rels(part).values() if k == 'pivotCacheDefinition']
            assert linked == [cache], (linked, cache)
            print('pivot|%s|%s|%s' % (root.get('name'), posixpath.basename(cache), source(cache)))
        elif kind == 'queryTable':
            print('query|%s|%s|%s' % (posixpath.basename(sheet), root.get('name'), root.get('connectionId')))
)");

// Splits the script's output into one entry per line. Connections come in file order, then each
// worksheet's pivot and query tables, sorted by relationship type and part. The script asserts
// that a pivot table's own cache relationship names the same part as the workbook's cacheId entry,
// so a mismatch fails the script instead of printing a line.
QStringList describe(const QString &path)
{
    return ziptest::runPythonReader(path, DescribeScript).split(QLatin1Char('\n'));
}

class DataSources : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory hands out a new in-process sheet::Application, so every test here except the
        // last runs without a server process; TearDown registers nullptr under the same name,
        // which lets the next SetUp register it afresh.
        registerInprocServer(InProc, [] { return DispatchPtr(std::make_shared<sheet::Application>()); });
        app = createObject(InProc);
        // A fresh copy of the fixture for each test, so Save writes only to the copy and
        // changedEntries can compare it against the fixture, which stays untouched.
        path = copyOf("datasources.xlsx");
        book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    }
    void TearDown() override
    {
        // Quit goes first, while the class is still registered under InProc.
        app->call(QStringLiteral("Quit"));
        registerInprocServer(InProc, nullptr);
    }

    // The index is a Variant holding a position or a name; the name lookup ignores case, so "sales
    // odbc" finds "Sales ODBC".
    DispatchPtr connection(const Variant &index) { return object(book, "Connections", {index}); }
    DispatchPtr pivotTable(const char *name) { return object(object(book, "Worksheets", {QStringLiteral("Pivots")}), "PivotTables", {QString::fromLatin1(name)}); }
    DispatchPtr queryTables() { return object(object(book, "Worksheets", {QStringLiteral("Data")}), "QueryTables"); }
    // Saved stays true until a put actually changes something; WritingWhatIsThereChangesNothing
    // depends on this.
    bool saved() { return book->get(QStringLiteral("Saved")).toBool(); }
    void save() { book->call(QStringLiteral("Save")); }
    // The entries of the saved workbook that differ from the fixture.
    QStringList changedEntries()
    {
        // differingEntries also gives a reason for each entry; only the names are kept, in the
        // order it returns them, so a test can compare them to a plain list.
        QStringList names;
        for (const auto &[name, why] : ziptest::differingEntries(fixture("datasources.xlsx"), path))
            names.append(QString::fromStdString(name));
        return names;
    }

    DispatchPtr app, book;
    QString path;
};

// Reads any property as a string, so empty and missing texts both compare equal to "".
QString text(const DispatchPtr &object, const char *member)
{
    return object->get(QString::fromLatin1(member)).toString();
}

TEST_F(DataSources, ConnectionsReportKindAndSources)
{
    struct Case
    {
        Variant index;
        const char *name;
        int type;
        // A null data pointer also means connectionFile and dataFile go unchecked, because the
        // loop moves on before reaching them.
        const char *data; // OLEDBConnection or ODBCConnection; null: neither
        const char *connection, *connectionFile, *dataFile;
    };
    const Case cases[] = {
        {1, "Text Import", 4, nullptr, "", "", ""},
        {QStringLiteral("sales odbc"), "Sales ODBC", 2, "ODBCConnection", "ODBC;DSN=Sales;UID=clerk;", "/data/sales.odc", ""},
        {3, "Cube OLEDB", 1, "OLEDBConnection", "OLEDB;Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/data/cube.accdb",
         "/data/cube.odc", "/data/cube.accdb"},
        {4, "Web Rates", 5, nullptr, "", "", ""},
    };
    // Exactly four connections, so 0 and 5 below are just outside the valid positions 1..4.
    EXPECT_EQ(object(book, "Connections")->get(QStringLiteral("Count")), Variant(4));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DispatchPtr conn = connection(c.index);
        EXPECT_EQ(text(conn, "Name"), QString::fromUtf8(c.name));
        EXPECT_EQ(conn->get(QStringLiteral("Type")), Variant(c.type));
        // Both sub-objects are fetched for every connection. The count on the next line requires
        // exactly one of them for the ODBC and OLEDB cases, and neither for the text and web ones.
        const DispatchPtr oleDb = object(conn, "OLEDBConnection"), odbc = object(conn, "ODBCConnection");
        // With no data kind the ODBC object is picked, but the continue below means it is never
        // used.
        const DispatchPtr data = c.data && QByteArray(c.data) == "OLEDBConnection" ? oleDb : odbc;
        EXPECT_EQ(bool(oleDb) + bool(odbc), c.data ? 1 : 0);
        if (!c.data)
            continue;
        ASSERT_TRUE(data);
        EXPECT_EQ(text(data, "Connection"), QString::fromUtf8(c.connection));
        EXPECT_EQ(text(data, "SourceConnectionFile"), QString::fromUtf8(c.connectionFile));
        EXPECT_EQ(text(data, "SourceDataFile"), QString::fromUtf8(c.dataFile));
    }
    // Two positions outside 1..4 and an unknown name must all raise the same code, so an index out
    // of range and a missing name can't be told apart.
    for (const Variant &bad : {Variant(0), Variant(5), Variant(QStringLiteral("nope"))})
        EXPECT_EQ(raised([&] { connection(bad); }).code, HRESULT(0x8002000B)) << bad.toString().toStdString();
}

TEST_F(DataSources, ConnectionChangesAreSavedInPlace)
{
    // Four changes to two connections: a rename, a new ODBC text, a new OLEDB data file, and a
    // cleared connection file.
    connection(2)->put(QStringLiteral("Name"), QStringLiteral("Sales 2025"));
    object(connection(2), "ODBCConnection")->put(QStringLiteral("Connection"), QStringLiteral("ODBC;DSN=Sales2025;"));
    const DispatchPtr oleDb = object(connection(3), "OLEDBConnection");
    oleDb->put(QStringLiteral("SourceDataFile"), QStringLiteral("/new/cube.accdb"));
    oleDb->put(QStringLiteral("SourceConnectionFile"), QString());
    EXPECT_FALSE(saved());

    // Refused: a name in use (in any case), and a text of another kind of source.
    EXPECT_EQ(raised([&] { connection(1)->put(QStringLiteral("Name"), QStringLiteral("web RATES")); }).code, HRESULT(0x800A03EC));
    // Putting ODBC text on an OLEDB connection is refused; the next line shows the old text is
    // still there.
    EXPECT_EQ(raised([&] { oleDb->put(QStringLiteral("Connection"), QStringLiteral("ODBC;DSN=x")); }).code, HRESULT(0x800A03EC));
    EXPECT_EQ(text(oleDb, "Connection"), QStringLiteral("OLEDB;Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/data/cube.accdb"));

    save();
    // Nothing but connections.xml may differ from the fixture; query tables and pivot caches that
    // share these connections keep their bytes.
    EXPECT_EQ(changedEntries(), QStringList{QStringLiteral("xl/connections.xml")});
    const QStringList lines = describe(path);
    // The file holds the text without its kind prefix. "ODBC;DSN=Sales2025;" is stored as
    // "DSN=Sales2025;", the odc file is kept, and sourceFile stays empty.
    EXPECT_TRUE(lines.contains(QStringLiteral("connection|2|Sales 2025|DSN=Sales2025;|/data/sales.odc|"))) << lines.join('\n').toStdString();
    // For connection 3 the odcFile field is now empty, from the put of an empty string, and
    // sourceFile holds /new/cube.accdb.
    EXPECT_TRUE(lines.contains(QStringLiteral("connection|3|Cube OLEDB|Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/data/cube.accdb||/new/cube.accdb")))
        << lines.join('\n').toStdString();
    // What we do not model stays: the connection's extension list.
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral("import zipfile\nprint(b'x15:connection id=\"keep-me\"' in zipfile.ZipFile(path).read('xl/connections.xml'))")),
              QStringLiteral("True"));
}

TEST_F(DataSources, WritingWhatIsThereChangesNothing)
{
    // Every put below writes back the value just read. The workbook must stay Saved, and the saved
    // file must match the fixture entry for entry.
    for (int i = 1; i <= 4; ++i)
        connection(i)->put(QStringLiteral("Name"), text(connection(i), "Name"));
    const DispatchPtr odbc = object(connection(2), "ODBCConnection");
    odbc->put(QStringLiteral("Connection"), text(odbc, "Connection"));
    // Connection 2 has no data file in the fixture, so writing an empty one is not a change.
    odbc->put(QStringLiteral("SourceDataFile"), QString());
    const DispatchPtr query = queryTables()->get(QStringLiteral("Item"), {1}).toDispatch();
    query->put(QStringLiteral("Connection"), text(query, "Connection"));
    const DispatchPtr cache = object(pivotTable("Shared A"), "PivotCache");
    cache->put(QStringLiteral("SourceData"), cache->get(QStringLiteral("SourceData")));
    const DispatchPtr consolidated = object(pivotTable("Consolidated"), "PivotCache");
    // Only element (2,1) of the consolidation's two-dimensional source is read and written back.
    consolidated->put(QStringLiteral("SourceData"), consolidated->get(QStringLiteral("SourceData"), {2, 1}), {2, 1});
    // Both tables get a newly created cache with the source they already have; because each
    // table's cache is its own, this must not count as a change.
    for (const char *table : {"By name", "Other book"})
        pivotTable(table)->call(QStringLiteral("ChangePivotCache"),
                                {object(book, "PivotCaches")->call(QStringLiteral("Create"),
                                                                    {1, object(pivotTable(table), "PivotCache")->get(QStringLiteral("SourceData"))})});
    const DispatchPtr sales = object(book, "Queries", {1});
    // Rewriting a query's formula with its own text must leave customXml/item1.xml byte for byte
    // as it was.
    sales->put(QStringLiteral("Formula"), sales->get(QStringLiteral("Formula")));
    EXPECT_TRUE(saved());
    save();
    EXPECT_EQ(changedEntries(), QStringList());
}

TEST_F(DataSources, QueryTablesOfTheSheetItself)
{
    // The web query feeds a table, so the sheet's collection leaves it out.
    EXPECT_EQ(queryTables()->get(QStringLiteral("Count")), Variant(2));
    // The Pivots sheet has no query tables of its own.
    EXPECT_EQ(object(object(book, "Worksheets", {QStringLiteral("Pivots")}), "QueryTables")->get(QStringLiteral("Count")), Variant(0));
    struct Case
    {
        Variant index;
        int queryType;
        const char *connection;
    };
    // The second case looks up "Sales query" by a name in capitals, so query table names also
    // match without regard to case.
    const Case cases[] = {{1, 6, "TEXT;/data/old.csv"}, {QStringLiteral("SALES QUERY"), 1, "ODBC;DSN=Sales;UID=clerk;"}};
    for (const Case &c : cases) {
        const DispatchPtr query = queryTables()->get(QStringLiteral("Item"), {c.index}).toDispatch();
        EXPECT_EQ(query->get(QStringLiteral("QueryType")), Variant(c.queryType));
        EXPECT_EQ(text(query, "Connection"), QString::fromUtf8(c.connection));
        // Recordset is refused for both kinds of query table.
        EXPECT_EQ(raised([&] { query->get(QStringLiteral("Recordset")); }).code, HRESULT(0x800A03EC));
    }
    // Only two query tables, so 3 is out of range.
    EXPECT_EQ(raised([&] { queryTables()->get(QStringLiteral("Item"), {3}); }).code, HRESULT(0x8002000B));

    const DispatchPtr textImport = queryTables()->get(QStringLiteral("Item"), {1}).toDispatch();
    // A text query table refuses URL text. TEXT text with a new file is taken, and the connection
    // behind it changes with it.
    EXPECT_EQ(raised([&] { textImport->put(QStringLiteral("Connection"), QStringLiteral("URL;http://x")); }).code, HRESULT(0x800A03EC));
    textImport->put(QStringLiteral("Connection"), QStringLiteral("TEXT;/data/new.csv"));
    // The query table and the workbook's connection are one source.
    EXPECT_EQ(connection(1)->get(QStringLiteral("Type")), Variant(4));
    save();
    // As with ODBC, the kind prefix is dropped in the file: "TEXT;/data/new.csv" is saved as
    // "/data/new.csv".
    EXPECT_TRUE(describe(path).contains(QStringLiteral("connection|1|Text Import|/data/new.csv||")));
}

TEST_F(DataSources, PivotCachesReportTheirSources)
{
    const DispatchPtr tables = object(object(book, "Worksheets", {QStringLiteral("Pivots")}), "PivotTables");
    EXPECT_EQ(tables->get(QStringLiteral("Count")), Variant(6));
    // Item 3 by position is the table named External.
    EXPECT_EQ(text(tables->get(QStringLiteral("Item"), {3}).toDispatch(), "Name"), QStringLiteral("External"));
    EXPECT_EQ(raised([&] { tables->get(QStringLiteral("Item"), {QStringLiteral("none")}); }).code, HRESULT(0x8002000B));

    struct Case
    {
        const char *table;
        int sourceType;
        const char *sourceData;
    };
    // SourceData reads in R1C1 form even though the file holds A1 form; Data!R1C1:R10C3 is stored
    // as Data!A1:C10.
    const Case cases[] = {{"Shared A", 1, "Data!R1C1:R10C3"}, {"By name", 1, "SrcName"}, {"Other book", 1, "'C:\\old\\[Book.xlsx]Sheet1'!R1C1:R9C2"}};
    for (const Case &c : cases) {
        const DispatchPtr cache = object(pivotTable(c.table), "PivotCache");
        EXPECT_EQ(cache->get(QStringLiteral("SourceType")), Variant(c.sourceType)) << c.table;
        EXPECT_EQ(text(cache, "SourceData"), QString::fromUtf8(c.sourceData)) << c.table;
        // Worksheet-sourced caches have no Connection; the check only requires that reading it
        // raises.
        EXPECT_NE(raised([&] { cache->get(QStringLiteral("Connection")); }).message, QStringLiteral("no error"));
    }

    const DispatchPtr external = object(pivotTable("External"), "PivotCache");
    // SourceType 2 and QueryType 5 mark the cache fed by connection 3; its Connection text is that
    // connection's OLEDB text.
    EXPECT_EQ(external->get(QStringLiteral("SourceType")), Variant(2));
    EXPECT_EQ(external->get(QStringLiteral("QueryType")), Variant(5));
    EXPECT_EQ(text(external, "Connection"), QStringLiteral("OLEDB;Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/data/cube.accdb"));

    // Consolidation: a two-dimensional array of ranges, also read element by element.
    const DispatchPtr consolidated = object(pivotTable("Consolidated"), "PivotCache");
    EXPECT_EQ(consolidated->get(QStringLiteral("SourceType")), Variant(3));
    const Variant ranges = consolidated->get(QStringLiteral("SourceData"));
    ASSERT_EQ(ranges.type(), Variant::Type::Array);
    // The bounds are 1..2 by 1..1: two rows of one column, one range each.
    EXPECT_EQ(ranges.arrayValue().bounds, (QList<VariantArray::Bound>{{1, 2}, {1, 1}}));
    EXPECT_EQ(ranges.at(2, 1), Variant(QStringLiteral("Data!R6C1:R10C3")));
    EXPECT_EQ(consolidated->get(QStringLiteral("SourceData"), {1, 1}), Variant(QStringLiteral("Data!R1C1:R5C3")));
    // Row 3 lies outside the bounds 1..2, so reading it by index raises.
    EXPECT_EQ(raised([&] { consolidated->get(QStringLiteral("SourceData"), {3, 1}); }).code, HRESULT(0x8002000B));
}

TEST_F(DataSources, ChangedSourcesAreSaved)
{
    const DispatchPtr caches = object(book, "PivotCaches");
    // Five caches in the fixture. Shared A and Shared B use one of them, which is why the copy
    // below makes six.
    EXPECT_EQ(caches->get(QStringLiteral("Count")), Variant(5));
    // A shared cache: the table gets a copy with the new source, its partner keeps the old one.
    pivotTable("Shared B")->call(QStringLiteral("ChangePivotCache"), {caches->call(QStringLiteral("Create"), {1, QStringLiteral("Data!R1C1:R8C3")})});
    EXPECT_EQ(text(object(pivotTable("Shared B"), "PivotCache"), "SourceData"), QStringLiteral("Data!R1C1:R8C3"));
    EXPECT_EQ(text(object(pivotTable("Shared A"), "PivotCache"), "SourceData"), QStringLiteral("Data!R1C1:R10C3"));
    EXPECT_EQ(caches->get(QStringLiteral("Count")), Variant(6));
    // A cache of its own changes in place; A1 and quoted sheet names are taken too.
    pivotTable("By name")->call(QStringLiteral("ChangePivotCache"), {caches->call(QStringLiteral("Create"), {1, QStringLiteral("'Data'!$A$1:$B$3")})});
    // A range of another workbook: the link to that workbook changes with it.
    pivotTable("Other book")->call(QStringLiteral("ChangePivotCache"),
                                   {caches->call(QStringLiteral("Create"), {1, QStringLiteral("'D:\\new\\[Book.xlsx]Sheet1'!R1C1:R9C2")})});
    // Changes only element (2,1) of the consolidation. It is saved as the second range,
    // Data!A6:C9, next to the untouched Data!A1:C5.
    object(pivotTable("Consolidated"), "PivotCache")->put(QStringLiteral("SourceData"), QStringLiteral("Data!R6C1:R9C3"), {2, 1});
    // Only the connection text changes. It is written to connections.xml as connection 3, and the
    // cache still names connection 3.
    object(pivotTable("External"), "PivotCache")->put(QStringLiteral("Connection"), QStringLiteral("OLEDB;Provider=X;Data Source=/y.accdb"));
    EXPECT_FALSE(saved());

    // A range object, and its workbook-qualified address, name a range of this workbook.
    const DispatchPtr range = object(object(book, "Worksheets", {QStringLiteral("Data")}), "Range", {QStringLiteral("A1:B4")});
    // A Range object is taken as a source. A1:B4 on Data reads back as Data!R1C1:R4C2.
    EXPECT_EQ(text(caches->call(QStringLiteral("Create"), {1, Variant(range)}).toDispatch(), "SourceData"), QStringLiteral("Data!R1C1:R4C2"));
    // A workbook name in other case, with no path, still means this workbook, so the qualifier is
    // dropped and A2 reads back as Data!R2C1.
    EXPECT_EQ(text(caches->call(QStringLiteral("Create"), {1, QStringLiteral("[DATASOURCES.xlsx]Data!A2")}).toDispatch(), "SourceData"),
              QStringLiteral("Data!R2C1"));
    // Sources that cannot be: refused without a change.
    for (const QString &bad : {QStringLiteral("Nowhere!R1C1:R2C2"), QStringLiteral("Data!R0C1"), QStringLiteral("NoSuchName")})
        EXPECT_EQ(raised([&] { caches->call(QStringLiteral("Create"), {1, bad}); }).message, QStringLiteral("Reference isn't valid")) << bad.toStdString();
    // SourceType 3 with a single string is refused.
    EXPECT_EQ(raised([&] { caches->call(QStringLiteral("Create"), {3, QStringLiteral("Data!R1C1")}); }).code, HRESULT(0x800A03EC));

    save();
    const QStringList expected = {
        QStringLiteral("connection|1|Text Import|/data/old.csv||"),
        QStringLiteral("connection|2|Sales ODBC|DSN=Sales;UID=clerk;|/data/sales.odc|"),
        QStringLiteral("connection|3|Cube OLEDB|Provider=X;Data Source=/y.accdb|/data/cube.odc|/data/cube.accdb"),
        QStringLiteral("connection|4|Web Rates|http://example.com/rates.htm||"),
        QStringLiteral("query|sheet1.xml|Old CSV|1"),
        QStringLiteral("query|sheet1.xml|Sales query|2"),
        QStringLiteral("pivot|Shared A|pivotCacheDefinition1.xml|worksheet Data!A1:C10|0|records 1"),
        QStringLiteral("pivot|Shared B|pivotCacheDefinition6.xml|worksheet Data!A1:C8|1|records 1"),
        QStringLiteral("pivot|External|pivotCacheDefinition2.xml|external connection 3|0|records 1"),
        QStringLiteral("pivot|Consolidated|pivotCacheDefinition3.xml|consolidation Data!A1:C5,Data!A6:C9|1|records 1"),
        QStringLiteral("pivot|By name|pivotCacheDefinition4.xml|worksheet Data!A1:B3|1|records 1"),
        QStringLiteral("pivot|Other book|pivotCacheDefinition5.xml|worksheet [file:///D:\\new\\Book.xlsx]Sheet1!A1:B9|1|records 1"),
    };
    // Exact equality, so the count and order of lines are checked too, not only that each line is
    // present.
    EXPECT_EQ(describe(path), expected);
    // The copy has records of its own; the shared definition is as it was.
    QStringList changed = changedEntries();
    // The copied cache brings a new records part. The shared definition it was copied from is not
    // rewritten.
    EXPECT_TRUE(changed.contains(QStringLiteral("xl/pivotCache/pivotCacheRecords6.xml")));
    EXPECT_FALSE(changed.contains(QStringLiteral("xl/pivotCache/pivotCacheDefinition1.xml")));
    // An independent reader takes the workbook with its pivot tables.
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral("import warnings, openpyxl\nwarnings.simplefilter('ignore')\n"
                                                            "ws = openpyxl.load_workbook(path)['Pivots']\n"
                                                            "print(','.join(p.cache.cacheSource.type for p in ws._pivots))")),
              QStringLiteral("worksheet,worksheet,external,consolidation,worksheet,worksheet"));
}

TEST_F(DataSources, ProtectedSheetKeepsItsPivotTables)
{
    // Builds a new cache and assigns it in one step, so protection can be checked on the
    // assignment itself.
    const auto change = [&] {
        pivotTable("By name")->call(QStringLiteral("ChangePivotCache"),
                                    {object(book, "PivotCaches")->call(QStringLiteral("Create"), {1, QStringLiteral("Data!R1C1:R3C3")})});
    };
    // Protect with no arguments leaves pivot tables locked. The change is refused with the
    // method's failure message, and the source stays SrcName.
    object(book, "Worksheets", {QStringLiteral("Pivots")})->call(QStringLiteral("Protect"));
    EXPECT_EQ(raised(change).message, QStringLiteral("ChangePivotCache method of PivotTable class failed"));
    EXPECT_EQ(text(object(pivotTable("By name"), "PivotCache"), "SourceData"), QStringLiteral("SrcName"));
    // Protection that allows pivot tables lets them change.
    book->call(QStringLiteral("Close"), {false});
    // The book was closed without saving, so this reopens the unchanged copy; the earlier
    // protection is gone before the new Protect call.
    book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    object(book, "Worksheets", {QStringLiteral("Pivots")})->call(QStringLiteral("Protect"), {}, {{QStringLiteral("AllowUsingPivotTables"), true}});
    change();
    EXPECT_EQ(text(object(pivotTable("By name"), "PivotCache"), "SourceData"), QStringLiteral("Data!R1C1:R3C3"));
}

TEST_F(DataSources, AnotherCacheOfTheWorkbookIsShared)
{
    const DispatchPtr sharedCache = object(pivotTable("Shared A"), "PivotCache");
    // The table takes the existing cache object of Shared A rather than a copy. After saving it
    // points to pivotCacheDefinition1, whose refreshOnLoad is still 0.
    pivotTable("By name")->call(QStringLiteral("ChangePivotCache"), {sharedCache});
    EXPECT_EQ(text(object(pivotTable("By name"), "PivotCache"), "SourceData"), QStringLiteral("Data!R1C1:R10C3"));
    save();
    EXPECT_TRUE(describe(path).contains(QStringLiteral("pivot|By name|pivotCacheDefinition1.xml|worksheet Data!A1:C10|0|records 1")));
}

// The queries' section as python decodes it from the saved item, and whether the item's other
// blocks are those of the fixture.
const QString MashupScript = QStringLiteral(R"(
import base64, io, struct, sys, zipfile
def blocks(p):
    raw = zipfile.ZipFile(p).read('customXml/item1.xml')
    assert raw.startswith(b'\xff\xfe'), 'not UTF-16 any more'
    text = raw.decode('utf-16')
    data = base64.b64decode(text[text.index('>', text.index('<DataMashup')) + 1:text.index('</DataMashup>')])
    at, out = 4, []
    for i in range(4):
        n = struct.unpack('<I', data[at:at + 4])[0]
        out.append(data[at + 4:at + 4 + n])
        at += 4 + n
    return out
mine, theirs = blocks(path), blocks(sys.argv[2])
print(mine[1:] == theirs[1:])
print(zipfile.ZipFile(io.BytesIO(mine[0])).read('Formulas/Section1.m').decode('utf-8'), end='')
)");

TEST_F(DataSources, QueriesAreEditedInPlace)
{
    const DispatchPtr queries = object(book, "Queries");
    EXPECT_EQ(queries->get(QStringLiteral("Count")), Variant(2));
    const DispatchPtr sales = queries->get(QStringLiteral("Item"), {1}).toDispatch();
    // Queries are also found by name without regard to case.
    const DispatchPtr rates = queries->get(QStringLiteral("Item"), {QStringLiteral("rates 2024")}).toDispatch();
    EXPECT_EQ(text(sales, "Name"), QStringLiteral("Sales"));
    EXPECT_EQ(text(rates, "Name"), QStringLiteral("Rates 2024"));
    // Formulas come back with the CRLF line breaks of the section text.
    EXPECT_EQ(text(sales, "Formula"), QStringLiteral("let\r\n    Source = Csv.Document(File.Contents(\"/data/old.csv\"))\r\nin\r\n    Source"));
    EXPECT_EQ(text(rates, "Formula"), QStringLiteral("Web.Page(Web.Contents(\"http://example.com/rates.htm\"))"));

    // The new path puts a semicolon inside a string literal. The saved section shows it kept
    // inside Sales's own member instead of ending the member there.
    sales->put(QStringLiteral("Formula"), text(sales, "Formula").replace(QStringLiteral("old.csv"), QStringLiteral("new;csv")));
    EXPECT_FALSE(saved());
    // A formula that would end early, or take a name in use: refused.
    EXPECT_EQ(raised([&] { rates->put(QStringLiteral("Formula"), QStringLiteral("1; shared x = 2")); }).code, HRESULT(0x800A03EC));
    // "SALES" clashes with Sales when case is ignored.
    EXPECT_EQ(raised([&] { queries->call(QStringLiteral("Add"), {QStringLiteral("SALES"), QStringLiteral("1")}); }).code, HRESULT(0x800A03EC));
    const DispatchPtr added = queries->call(QStringLiteral("Add"), {QStringLiteral("Extra"), QStringLiteral("1 + 1")}).toDispatch();
    EXPECT_EQ(text(added, "Formula"), QStringLiteral("1 + 1"));
    // After Delete the old object raises on use, and Extra moves up to position 2.
    rates->call(QStringLiteral("Delete"));
    EXPECT_NE(raised([&] { rates->get(QStringLiteral("Formula")); }).message, QStringLiteral("no error"));
    EXPECT_EQ(text(queries->get(QStringLiteral("Item"), {2}).toDispatch(), "Name"), QStringLiteral("Extra"));

    save();
    // Only the item holding the mashup differs from the fixture.
    EXPECT_EQ(changedEntries(), QStringList{QStringLiteral("customXml/item1.xml")});
    QProcess python;
    // The script gets the saved copy as argv[1] and the fixture as argv[2]. It prints whether
    // blocks 1 to 3 are unchanged, then the Section1.m text from the zip in block 0.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import sys\npath = sys.argv[1]\n") + MashupScript, path,
                                                      fixture("datasources.xlsx")});
    ASSERT_TRUE(python.waitForFinished(60000));
    // Rates 2024 is gone and Extra is added at the end. Each member is followed by ";" and members
    // are separated by a blank CRLF line.
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()),
              QStringLiteral("True\nsection Section1;\r\n\r\nshared Sales = let\r\n    Source = Csv.Document(File.Contents(\"/data/new;csv\"))"
                             "\r\nin\r\n    Source;\r\n\r\nshared Extra = 1 + 1;"))
        << python.readAllStandardError().toStdString();
}

// sectionMembers returns each member's name and the offsets of its formula in the text; the loop
// below cuts out each formula with them.
TEST(SectionText, MembersEndAtTheirOwnSemicolon)
{
    struct Case
    {
        const char *section;
        std::vector<std::pair<std::string, std::string>> members; // name, formula
    };
    // The cases put semicolons inside strings, inside quoted names of the #"..." form with doubled
    // quotes, and inside comments. In the third case "B = 3" has no "shared", so it is not a
    // member. In the fourth, a dotted name is kept as it stands.
    const Case cases[] = {
        {"section S;\r\nshared A = 1;\r\nshared B = \"x;y\";", {{"A", "1"}, {"B", "\"x;y\""}}},
        {"section S; shared #\"a \"\"b\"\"\" = \"say \"\"hi;\"\"\" ;", {{"a \"b\"", "\"say \"\"hi;\"\"\""}}},
        {"section S; // note; here\nshared A = /* ; */ 2; B = 3;", {{"A", "/* ; */ 2"}}},
        {"section S; shared Q.1 = let x = 1 in x;", {{"Q.1", "let x = 1 in x"}}},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<std::string, std::string>> found;
        const std::string_view text(c.section);
        for (const ooxml::SectionMember &m : ooxml::sectionMembers(text))
            found.emplace_back(m.name, std::string(text.substr(m.formulaBegin, m.formulaEnd - m.formulaBegin)));
        EXPECT_EQ(found, c.members) << c.section;
    }
    // sectionName leaves a plain name as it is. It quotes a keyword such as let in #"..." form,
    // and doubles the quotes of a name that holds them.
    EXPECT_EQ(ooxml::sectionName("Sales"), "Sales");
    EXPECT_EQ(ooxml::sectionName("let"), "#\"let\"");
    EXPECT_EQ(ooxml::sectionName("Rates \"24\""), "#\"Rates \"\"24\"\"\"");
}

// Across the real server: the cache made by one call is handed back as an argument of another.
TEST(DataSourcesServer, ChangePivotCacheAcrossTheWire)
{
    // Writes a class file that maps the SheetData.Application name to the sheetserver binary. The
    // variable is set for the rest of the test run and not restored here.
    const QString file = testenv::writeFile(testenv::root() + QStringLiteral("/sheetdata-classes.ini"),
                                            "[SheetData.Application]\nclass=SheetData.Application.16\nserver=" ZANDREL_BIN_DIR
                                            "/sheetserver\n");
    qputenv("ZANDREL_AUTOMATION_CLASSES", file.toUtf8());
    DispatchPtr app = createObject(QStringLiteral("SheetData.Application"));
    // Kept so the test can wait for the server process to end after Quit.
    const qint64 pid = serverProcessId(app);
    const QString path = copyOf("datasources.xlsx");
    {
        const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
        const DispatchPtr table = object(object(book, "Worksheets", {QStringLiteral("Pivots")}), "PivotTables", {1});
        // Create is called with named arguments only, so the cache object crosses the socket first
        // as a result and then as an argument.
        const DispatchPtr cache = object(book, "PivotCaches")->call(QStringLiteral("Create"), {}, {{QStringLiteral("SourceType"), 1},
                                                                                                   {QStringLiteral("SourceData"), QStringLiteral("Data!R2C1:R10C3")}}).toDispatch();
        table->call(QStringLiteral("ChangePivotCache"), {cache});
        EXPECT_EQ(text(object(table, "PivotCache"), "SourceData"), QStringLiteral("Data!R2C1:R10C3"));
        // An unrelated connection still reads back as it did, after the cache change and before
        // the save.
        EXPECT_EQ(text(object(object(book, "Connections", {2}), "ODBCConnection"), "Connection"), QStringLiteral("ODBC;DSN=Sales;UID=clerk;"));
        // Closing with true saves to path; the describe call at the end reads that saved file.
        book->call(QStringLiteral("Close"), {true});
    }
    app->call(QStringLiteral("Quit"));
    app.reset();
    // Waits up to 3000 ms for the server to exit on its own, and ends it otherwise, so the test
    // can't leave a running process behind.
    if (!process::waitForExit(pid, 3000))
        process::terminate(pid);
    // PivotTables item 1 is Shared A. It shared its cache with Shared B, so it gets the copy
    // pivotCacheDefinition6 with source Data!A2:C10 and refreshOnLoad 1.
    EXPECT_TRUE(describe(path).contains(QStringLiteral("pivot|Shared A|pivotCacheDefinition6.xml|worksheet Data!A2:C10|1|records 1")));
}

} // namespace
