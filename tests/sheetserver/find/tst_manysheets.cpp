#include "sheetserver/model/Application.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>
#include <zip.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ole::DispatchPtr;

DispatchPtr object(const DispatchPtr &from, const char *name, const ole::VariantList &args = {})
{
    return from->get(QString::fromLatin1(name), args).toDispatch();
}

// A workbook of `sheets` sheets whose relationships all lead to one worksheet part, and no
// styles part: every cell a search looks at asks for the styles, which are not there. Its
// cells are inline texts, or with `sharedStrings` entries of a shared-string table.
QString sharedPartWorkbook(int sheets, bool sharedStrings = false)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string pkg = "http://schemas.openxmlformats.org/package/2006/";
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    std::string book = head + "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel + "\"><sheets>";
    std::string bookRels = head + "<Relationships xmlns=\"" + pkg + "relationships\">";
    for (int i = 1; i <= sheets; ++i) {
        const std::string n = std::to_string(i);
        book += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        bookRels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    }
    book += "</sheets></workbook>";
    bookRels += "</Relationships>";
    // Twenty matching cells: the cost per match is what grew with the sheets.
    const auto cell = [&](char column, int entry, const char *text) {
        return std::string("<c r=\"") + column + "1\"" + (sharedStrings ? " t=\"s\"><v>" + std::to_string(entry) + "</v></c>"
                                                                        : std::string(" t=\"inlineStr\"><is><t>") + text + "</t></is></c>");
    };
    std::string row = cell('A', 0, "needle");
    for (char column = 'B'; column <= 'T'; ++column)
        row += cell(column, 1, "a needle in hay");
    if (sharedStrings) {
        row += cell('U', 2, "hay");
        bookRels.insert(bookRels.size() - std::strlen("</Relationships>"),
                        "<Relationship Id=\"rIdS\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>");
    }
    const std::string ct = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    const std::string strings = head + "<sst xmlns=\"" + main + "\" count=\"3\" uniqueCount=\"3\"><si><t>needle</t></si>"
                                + "<si><t>a needle in hay</t></si><si><t>hay</t></si></sst>";
    std::vector<std::array<std::string, 2>> entries = {
        {"[Content_Types].xml",
         head + "<Types xmlns=\"" + pkg + "content-types\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             + "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" ContentType=\"" + ct
             + "sheet.main+xml\"/><Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + ct + "worksheet+xml\"/></Types>"},
        {"_rels/.rels", head + "<Relationships xmlns=\"" + pkg + "relationships\"><Relationship Id=\"rId1\" Type=\"" + rel
                            + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", book},
        {"xl/_rels/workbook.xml.rels", bookRels},
        {"xl/worksheets/sheet1.xml", head + "<worksheet xmlns=\"" + main + "\"><sheetData><row r=\"1\">" + row + "</row></sheetData></worksheet>"},
    };
    if (sharedStrings)
        entries.push_back({"xl/sharedStrings.xml", strings});
    const QString path = testenv::makeTempDir() + QStringLiteral("/shared.xlsx");
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(z, nullptr);
    for (const auto &[name, text] : entries) {
        zip_source_t *src = zip_source_buffer(z, text.data(), text.size(), 0);
        EXPECT_GE(zip_file_add(z, name.c_str(), src, 0), 0);
    }
    EXPECT_EQ(zip_close(z), 0); // the buffers are read here
    return path;
}

// 10,000 sheets that share one part, driven as a run drives a workbook: each sheet by its
// position, a Find and a Replace on each, Save. The work must grow with the workbook, not with
// the sheets times the matches (minutes at this size when it did).
TEST(ManySheets, SharingOnePartAreSearchedReplacedAndSavedInSeconds)
{
    constexpr int Sheets = 10000;
    constexpr qint64 BoundMs = 20000; // far above the work, far below minutes
    const QString path = sharedPartWorkbook(Sheets);
    const DispatchPtr app = std::make_shared<sheet::Application>();
    const auto find = [](const DispatchPtr &cells, const QString &what) {
        const ole::Variant hit = cells->call(QStringLiteral("Find"), {}, {{QStringLiteral("What"), what}, {QStringLiteral("LookAt"), 2}});
        return hit.isEmptyNullOrNothing() ? QString() : hit.toDispatch()->get(QStringLiteral("Address")).toString();
    };

    QElapsedTimer t;
    t.start();
    DispatchPtr book = object(app, "Workbooks")->call(QStringLiteral("Open"), {path}).toDispatch();
    const DispatchPtr sheets = object(book, "Worksheets");
    ASSERT_EQ(sheets->get(QStringLiteral("Count")).toInt(), Sheets);
    for (int s = 1; s <= Sheets; ++s) {
        const DispatchPtr cells = object(object(sheets, "Item", {s}), "Cells");
        // The one part changed under the first sheet's Replace; every later sheet shows it.
        ASSERT_EQ(find(cells, QStringLiteral("needle")), s == 1 ? QStringLiteral("$B$1") : QString()) << "sheet " << s;
        ASSERT_EQ(find(cells, QStringLiteral("pin")), s == 1 ? QString() : QStringLiteral("$B$1")) << "sheet " << s;
        cells->call(QStringLiteral("Replace"), {},
                    {{QStringLiteral("What"), QStringLiteral("needle")}, {QStringLiteral("Replacement"), QStringLiteral("pin")},
                     {QStringLiteral("LookAt"), 2}});
        // Today's bound, checked as it goes: a cost that grows with the square fails here
        // instead of running for minutes.
        ASSERT_LT(t.elapsed(), BoundMs) << "at sheet " << s << " of " << Sheets;
    }
    EXPECT_EQ(object(sheets, "Item", {QStringLiteral("s9999")})->get(QStringLiteral("Index")).toInt(), 9999);
    book->call(QStringLiteral("Save"));
    book->call(QStringLiteral("Close"), {false});
    EXPECT_LT(t.elapsed(), BoundMs);

    book = object(app, "Workbooks")->call(QStringLiteral("Open"), {path}).toDispatch();
    const DispatchPtr last = object(object(book, "Worksheets"), "Item", {Sheets});
    EXPECT_EQ(last->get(QStringLiteral("Name")).toString(), QStringLiteral("S10000"));
    EXPECT_EQ(find(object(last, "Cells"), QStringLiteral("a pin in")), QStringLiteral("$B$1"));
    book->call(QStringLiteral("Close"), {false});
}

// Sheets that share one part share its cells: a save that drops the shared-string entries no
// cell uses any more counts and renumbers that part once, however many sheets name it.
TEST(ManySheets, SharingOnePartKeepTheirSharedStringsThroughASave)
{
    const QString path = sharedPartWorkbook(3, true);
    const DispatchPtr app = std::make_shared<sheet::Application>();
    DispatchPtr book = object(app, "Workbooks")->call(QStringLiteral("Open"), {path}).toDispatch();
    object(object(object(book, "Worksheets"), "Item", {1}), "Cells")
        ->call(QStringLiteral("Replace"), {},
               {{QStringLiteral("What"), QStringLiteral("needle")}, {QStringLiteral("Replacement"), QStringLiteral("pin")},
                {QStringLiteral("LookAt"), 1}});
    book->call(QStringLiteral("Save"));
    book->call(QStringLiteral("Close"), {false});

    book = object(app, "Workbooks")->call(QStringLiteral("Open"), {path}).toDispatch();
    for (int s = 1; s <= 3; ++s) {
        const DispatchPtr sheet = object(object(book, "Worksheets"), "Item", {s});
        const auto value = [&](const char *address) {
            return object(sheet, "Range", {QString::fromLatin1(address)})->get(QStringLiteral("Value")).toString();
        };
        EXPECT_EQ(value("A1"), QStringLiteral("pin")) << "sheet " << s;
        EXPECT_EQ(value("T1"), QStringLiteral("a needle in hay")) << "sheet " << s;
        EXPECT_EQ(value("U1"), QStringLiteral("hay")) << "sheet " << s;
    }
    book->call(QStringLiteral("Close"), {false});
}

} // namespace
