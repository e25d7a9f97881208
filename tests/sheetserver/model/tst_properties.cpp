// Built-in and custom document properties: read from the core, app and custom parts, written
// back keeping each property's type where the value allows, parts created only when a value
// needs one, and every save checked with python's own zip and XML readers.

#include "SheetTest.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "platform/rtl/DateTime.h"
#include "sheetserver/model/Application.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

using namespace ole;
using namespace sheettest;

namespace {

// Each test builds an Application in this process, opens a fresh copy of a fixture, and reads or
// writes properties through the BuiltinDocumentProperties and CustomDocumentProperties
// collections. It then judges what Save wrote, either by comparing the copy with the untouched
// fixture through differingEntries or by running small python scripts whose printed lines are
// compared exactly. SetUp and TearDown register and unregister the factory under ProgId, so each
// test starts from its own Application. The open helper keeps the copy's path for those later
// checks.
const QString ProgId = QStringLiteral("SheetProps.InProc");

class Properties : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createObject finds the Application through this registration, so it has to come before
        // the call on the next line; TearDown clears it again by registering nullptr under the
        // same ProgId.
        ole::registerInprocServer(ProgId, [] { return ole::DispatchPtr(std::make_shared<sheet::Application>()); });
        app = createObject(ProgId);
    }
    void TearDown() override
    {
        // Quit goes first, while the factory is still registered, and the unregistering follows
        // it.
        app->call(QStringLiteral("Quit"));
        ole::registerInprocServer(ProgId, nullptr);
    }

    DispatchPtr open(const char *name)
    {
        // A copy is opened so that Save never touches the fixture, which later checks compare
        // against. Each call replaces path, so a test that opens twice checks only its latest
        // copy.
        path = copyOf(name);
        return workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    }
    DispatchPtr builtin(const DispatchPtr &book, const Variant &index)
    {
        // The index may be a 1-based position or a name; an unknown one makes Item raise "Invalid
        // index".
        return object(object(book, "BuiltinDocumentProperties"), "Item", {index});
    }
    DispatchPtr custom(const DispatchPtr &book, const Variant &index)
    {
        return object(object(book, "CustomDocumentProperties"), "Item", {index});
    }

    DispatchPtr app;
    QString path;
};

// A part of the saved package as python's XML reader sees it: "tag=text" of each child of the
// root, namespaces shortened to their last path segment.
QString partChildren(const QString &path, const char *part)
{
    // Python's ElementTree writes a tag as "{namespace}local". The short() helper keeps the
    // namespace's last path segment and the local name, so a title in a namespace ending in
    // "/1.1/" reads "1.1:title". A child that has children of its own prints its first child's tag
    // and text instead of its own text, which gives custom lines such as
    // "custom-properties:property=docPropsVTypes:i4 4".
    return ziptest::runPythonReader(
        path, QStringLiteral("import zipfile, xml.etree.ElementTree as ET\n"
                             "root = ET.fromstring(zipfile.ZipFile(path).read('%1'))\n"
                             "def short(tag): return tag.split('}')[0].rstrip('/').split('/')[-1] + ':' + tag.split('}')[1]\n"
                             "for c in root:\n"
                             "    v = list(c)\n"
                             "    print(short(c.tag) + '=' + (short(v[0].tag) + ' ' + (v[0].text or '') if v else (c.text or '')))\n")
                  .arg(QLatin1String(part)));
}

TDateTime localOf(const QDateTime &utc)
{
    // Expected dates are written in UTC and turned into local time here, because Value reports
    // dates in local time.
    return QDateTimeToDateTime(utc.toLocalTime());
}

TEST_F(Properties, BuiltinPropertiesReadTheCoreAndAppParts)
{
    const DispatchPtr book = open("props.xlsx");
    struct Case
    {
        Variant index;
        const char *name;
        QString value;
        int type;
    };
    // Names match regardless of case ("author", "CATEGORY"), and a number is a 1-based position: 1
    // is Title, 7 Last author and 34 Document version. An empty value skips the Value check and
    // tests only Name and Type.
    const Case cases[] = {
        {1, "Title", QStringLiteral("Quarterly plan"), 4},
        {QStringLiteral("author"), "Author", QStringLiteral("Ann Author"), 4},
        {QStringLiteral("Keywords"), "Keywords", QStringLiteral("plan; budget"), 4},
        {7, "Last author", QStringLiteral("Bob"), 4},
        {QStringLiteral("Application name"), "Application name", QStringLiteral("Fixture Writer"), 4},
        {QStringLiteral("CATEGORY"), "Category", QStringLiteral("Finance"), 4},
        {34, "Document version", QString(), 4},
    };
    for (const Case &c : cases) {
        const DispatchPtr p = builtin(book, c.index);
        EXPECT_EQ(p->get(QStringLiteral("Name")).toString(), QLatin1String(c.name));
        EXPECT_EQ(p->get(QStringLiteral("Type")).toInt(), c.type) << c.name;
        if (!c.value.isEmpty()) {
            EXPECT_EQ(p->get(QStringLiteral("Value")).toString(), c.value) << c.name;
        }
    }
    // Dates are kept in UTC and shown in local time.
    const Variant created = builtin(book, QStringLiteral("Creation date"))->get(QStringLiteral("Value"));
    ASSERT_EQ(created.type(), Variant::Type::Date);
    // The fixture stores 2024-01-02T03:04:05Z; the tolerance absorbs rounding in the double that
    // holds the date.
    EXPECT_NEAR(created.dateValue(), localOf(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc())), 1e-6);
    EXPECT_EQ(builtin(book, 11)->get(QStringLiteral("Type")).toInt(), 3);
    // The default member of a property is its value.
    EXPECT_EQ(object(book, "BuiltinDocumentProperties")->get(QString(), {1}).toDispatch()->get(QString()).toString(),
              QStringLiteral("Quarterly plan"));
}

TEST_F(Properties, MissingPropertiesRaise)
{
    const DispatchPtr book = open("props.xlsx");
    // These properties exist but have no value in the fixture, so reading Value must raise; the
    // test accepts any message except the one raised gives when nothing was thrown.
    for (const char *name : {"Subject", "Last print date", "Number of bytes", "Company"})
        EXPECT_NE(raised([&] { builtin(book, QString::fromLatin1(name))->get(QStringLiteral("Value")); }).message,
                  QStringLiteral("no error"))
            << name;
    // Index 0 and index 35 are both refused, so built-in positions run from 1 to 34.
    for (const Variant &index : {Variant(0), Variant(35), Variant(QStringLiteral("Nope"))})
        EXPECT_EQ(raised([&] { builtin(book, index); }).message, QStringLiteral("Invalid index"));
    EXPECT_EQ(raised([&] { custom(book, QStringLiteral("Nope")); }).message, QStringLiteral("Invalid index"));
    // Nothing read changes the workbook: it saves byte for byte.
    book->call(QStringLiteral("Save"));
    EXPECT_TRUE(ziptest::differingEntries(fixture("props.xlsx"), path).empty());
}

TEST_F(Properties, CustomPropertiesHaveTheirTypes)
{
    const DispatchPtr book = open("props.xlsx");
    struct Case
    {
        const char *name;
        Variant value;
        int type;
    };
    // As these cases pair them, an integer has Type 1, text 4, a double 5 and a boolean 2.
    const Case cases[] = {
        {"Rev", 3, 1},
        {"Client", QStringLiteral("Acme Ltd"), 4},
        {"Ratio", 2.5, 5},
        {"Approved", true, 2},
    };
    for (const Case &c : cases) {
        const DispatchPtr p = custom(book, QString::fromLatin1(c.name));
        EXPECT_EQ(p->get(QStringLiteral("Value")), c.value) << c.name;
        EXPECT_EQ(p->get(QStringLiteral("Type")).toInt(), c.type) << c.name;
    }
    // Position 5 is Due, the fifth property in the custom part; it is stored in UTC and read in
    // local time, as the built-in dates are.
    const Variant due = custom(book, 5)->get(QStringLiteral("Value"));
    ASSERT_EQ(due.type(), Variant::Type::Date);
    EXPECT_NEAR(due.dateValue(), localOf(QDateTime(QDate(2024, 3, 4), QTime(5, 6, 7), QTimeZone::utc())), 1e-6);
    EXPECT_EQ(custom(book, 1)->get(QStringLiteral("Name")).toString(), QStringLiteral("Rev"));
}

TEST_F(Properties, WritingACustomValueKeepsItsTypeWhenTheValueConverts)
{
    struct Case
    {
        const char *name;
        int position; // in the custom part, from 0
        Variant value;
        const char *saved; // the value element and its text in the saved custom part
        int type;
    };
    // A value that converts to the property's type keeps that type: "4" stays i4, but "four" turns
    // the property into lpwstr text and 3.5 into r8. Text converts to any value, so 12 written to
    // Client is saved as lpwstr 12.
    const Case cases[] = {
        {"Rev", 0, QStringLiteral("4"), "docPropsVTypes:i4 4", 1},
        {"Rev", 0, 4.0, "docPropsVTypes:i4 4", 1}, // the engine's revision bump adds as a double
        {"Rev", 0, QStringLiteral("four"), "docPropsVTypes:lpwstr four", 4},
        {"Rev", 0, 3.5, "docPropsVTypes:r8 3.5", 5},
        {"Ratio", 2, QStringLiteral("7.25"), "docPropsVTypes:r8 7.25", 5},
        {"Approved", 3, QStringLiteral("False"), "docPropsVTypes:bool false", 2},
        {"Client", 1, 12, "docPropsVTypes:lpwstr 12", 4},
        {"Due", 4, QStringLiteral("soon"), "docPropsVTypes:lpwstr soon", 4},
    };
    for (const Case &c : cases) {
        // Each case starts from a new copy and closes it at the end, so no case sees what an
        // earlier one wrote.
        const DispatchPtr book = open("props.xlsx");
        const DispatchPtr p = custom(book, QString::fromLatin1(c.name));
        p->put(QStringLiteral("Value"), c.value);
        // Any accepted put marks the workbook as changed, even when the property's type stays the
        // same.
        EXPECT_FALSE(book->get(QStringLiteral("Saved")).toBool());
        EXPECT_EQ(p->get(QStringLiteral("Type")).toInt(), c.type) << c.name << " " << c.value.toString().toStdString();
        book->call(QStringLiteral("Save"));
        const QStringList lines = partChildren(path, "docProps/custom.xml").split(QLatin1Char('\n'));
        // lines.value returns an empty string when position is beyond the list, so a missing
        // property fails the comparison instead of crashing.
        EXPECT_EQ(lines.value(c.position), QStringLiteral("custom-properties:property=") + QLatin1String(c.saved))
            << lines.join(QLatin1Char('\n')).toStdString();
        // Only the custom part changed.
        QStringList changed;
        for (const auto &[entry, why] : ziptest::differingEntries(fixture("props.xlsx"), path))
            changed.append(QString::fromStdString(entry));
        EXPECT_EQ(changed, QStringList({QStringLiteral("docProps/custom.xml")}));
        book->call(QStringLiteral("Close"));
    }
}

TEST_F(Properties, WritingTheSameValueLeavesTheWorkbookUnchanged)
{
    const DispatchPtr book = open("props.xlsx");
    builtin(book, QStringLiteral("Title"))->put(QStringLiteral("Value"), QStringLiteral("Quarterly plan"));
    custom(book, QStringLiteral("Rev"))->put(QStringLiteral("Value"), 3);
    custom(book, QStringLiteral("Client"))->put(QStringLiteral("Value"), QStringLiteral("Acme Ltd"));
    // Writing a value equal to the one stored changes nothing, so Saved stays true and the saved
    // package matches the fixture byte for byte. Rev is written as the integer 3, the same as the
    // fixture holds.
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
    book->call(QStringLiteral("Save"));
    EXPECT_TRUE(ziptest::differingEntries(fixture("props.xlsx"), path).empty());
}

TEST_F(Properties, BuiltinWritesGoToTheirParts)
{
    const DispatchPtr book = open("props.xlsx");
    builtin(book, QStringLiteral("Title"))->put(QStringLiteral("Value"), QStringLiteral("Annual plan"));
    builtin(book, QStringLiteral("Subject"))->put(QStringLiteral("Value"), QStringLiteral("Money"));
    builtin(book, QStringLiteral("Company"))->put(QStringLiteral("Value"), QStringLiteral("Acme"));
    // The date is given in local time and is expected back in UTC with a Z suffix, so localOf and
    // the save undo each other.
    builtin(book, QStringLiteral("Last print date"))
        ->put(QStringLiteral("Value"), Variant::date(localOf(QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9), QTimeZone::utc()))));
    // "x" converts to no number, so the write is refused with Type mismatch instead of changing
    // the property's type as custom properties do.
    EXPECT_EQ(raised([&] { builtin(book, QStringLiteral("Number of pages"))->put(QStringLiteral("Value"), QStringLiteral("x")); })
                  .message,
              QStringLiteral("Type mismatch"));
    book->call(QStringLiteral("Save"));

    const QString core = partChildren(path, "docProps/core.xml");
    // Title and Subject belong to the core part, while Company goes to the app part.
    for (const char *line : {"1.1:title=Annual plan", "1.1:subject=Money", "core-properties:lastPrinted=2025-05-06T07:08:09Z"})
        EXPECT_TRUE(core.contains(QLatin1String(line))) << line << "\n" << core.toStdString();
    EXPECT_TRUE(partChildren(path, "docProps/app.xml").contains(QStringLiteral("extended-properties:Company=Acme")));
    // Another reader takes the changed properties and the cells.
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral("import openpyxl\nwb = openpyxl.load_workbook(path)\n"
                                                             "print(wb.properties.title, wb.properties.subject, wb.active['A1'].value)\n")),
              QStringLiteral("Annual plan Money hello"));
}

TEST_F(Properties, PartsAreCreatedOnlyWhenAValueNeedsOne)
{
    // The noprops fixture has no property parts, so the custom collection is empty and reading
    // Title raises.
    const DispatchPtr book = open("noprops.xlsx");
    EXPECT_EQ(object(book, "CustomDocumentProperties")->get(QStringLiteral("Count")).toInt(), 0);
    EXPECT_NE(raised([&] { builtin(book, QStringLiteral("Title"))->get(QStringLiteral("Value")); }).message,
              QStringLiteral("no error"));
    book->call(QStringLiteral("Save"));
    // A save after nothing but reads leaves the package unchanged, so no part is created before a
    // value needs one.
    EXPECT_TRUE(ziptest::differingEntries(fixture("noprops.xlsx"), path).empty());

    builtin(book, QStringLiteral("Title"))->put(QStringLiteral("Value"), QStringLiteral("Fresh"));
    builtin(book, QStringLiteral("Manager"))->put(QStringLiteral("Value"), QStringLiteral("Meg"));
    // Add takes the name, false, type 1 and the value 7; as the earlier cases show, type 1 is
    // saved as i4.
    object(book, "CustomDocumentProperties")->call(QStringLiteral("Add"), {QStringLiteral("Rev"), false, 1, 7});
    EXPECT_EQ(custom(book, QStringLiteral("Rev"))->get(QStringLiteral("Value")), Variant(7));
    book->call(QStringLiteral("Save"));

    // Each part is reached from the package's relationships and has its content type.
    const QString check = ziptest::runPythonReader(
        path, QStringLiteral("import zipfile, xml.etree.ElementTree as ET\n"
                             "z = zipfile.ZipFile(path)\n"
                             "rels = {r.get('Type').split('/')[-1]: r.get('Target') for r in ET.fromstring(z.read('_rels/.rels'))}\n"
                             "types = {o.get('PartName'): o.get('ContentType').split('.')[-1] for o in ET.fromstring(z.read('[Content_Types].xml')) if o.get('PartName')}\n"
                             "for kind in ['core-properties', 'extended-properties', 'custom-properties']:\n"
                             "    target = rels[kind]\n"
                             "    print(kind, target, types['/' + target])\n"
                             "import openpyxl\nprint(openpyxl.load_workbook(path).properties.title)\n"));
    EXPECT_EQ(check, QStringLiteral("core-properties docProps/core.xml core-properties+xml\n"
                                    "extended-properties docProps/app.xml extended-properties+xml\n"
                                    "custom-properties docProps/custom.xml custom-properties+xml\n"
                                    "Fresh"));
    EXPECT_TRUE(partChildren(path, "docProps/custom.xml").contains(QStringLiteral("custom-properties:property=docPropsVTypes:i4 7")));
    EXPECT_TRUE(partChildren(path, "docProps/app.xml").contains(QStringLiteral("extended-properties:Manager=Meg")));
}

} // namespace
