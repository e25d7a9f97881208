// Whole runs over the texts a workbook carries besides its cells: headers and footers,
// document properties and the revision property, links to other workbooks, connections,
// pivot and query tables and queries. Each saved file is read back by python.

#include "emailrun_fixture.h"

#include "foundation/core/Logging_C.h"
#include "support/ScopedLogLevel.h"

using namespace emailrun;

namespace {

// Joins a list with newlines, so a failing expectation prints each row or status call on its own
// line.
QString joined(const QStringList &list)
{
    return list.join(QLatin1Char('\n'));
}

TEST_F(EmailRun, headersAndFootersFollowTheLineBitsAndAnOverlongHeaderIsLeftAlone)
{
    // This line carries only the header bit, so the right footer's "old right" must stay untouched
    // while the left header changes.
    addLine(QStringLiteral("old"), QStringLiteral("new"))->Ranges = lookInHeaders;
    // Each "pad" becomes 60 P's. The centre header's five "pad"s then come to 5 × 60 + 4 spaces =
    // 304 characters, which the application refuses. The left footer's single "pad" becomes 60 P's
    // and is accepted.
    addLine(QStringLiteral("pad"), QString(60, QLatin1Char('P')))->Ranges = lookInHeaders | lookInFooters;
    const QString path = book(QStringLiteral("a.xlsx"), R"js({"sheets": [{"name": "S", "cells": {"A1": "old pad"},
        "headers": {"left": "old left", "center": "pad pad pad pad pad"},
        "footers": {"left": "pad", "right": "old right"}}]})js");

    run({path});

    // The saved workbook is read back as JSON. The first sheet holds the headers, footers and
    // cells checked below.
    const QJsonObject sheet = readBook(path).value(QStringLiteral("sheets")).toArray().at(0).toObject();
    const QJsonObject headers = sheet.value(QStringLiteral("headers")).toObject();
    const QJsonObject footers = sheet.value(QStringLiteral("footers")).toObject();
    EXPECT_EQ(headers.value(QStringLiteral("left")).toString(), QStringLiteral("new left"));
    // Cut to 255 characters the section still makes the whole header too long for the
    // application, which refuses it: a row that names it, and the run goes on.
    EXPECT_EQ(headers.value(QStringLiteral("center")).toString(), QStringLiteral("pad pad pad pad pad"));
    EXPECT_EQ(footers.value(QStringLiteral("left")).toString(), QString(60, QLatin1Char('P')));
    EXPECT_EQ(footers.value(QStringLiteral("right")).toString(), QStringLiteral("old right")); // not a footer line
    // Cells were not asked for.
    EXPECT_EQ(sheet.value(QStringLiteral("cells")).toObject().value(QStringLiteral("A1")).toString(), QStringLiteral("old pad"));
    // One workbook gives one "changed" row, even though one of its sections was refused.
    ASSERT_EQ(rows(QStringLiteral("changed")).size(), 1) << joined(status.calls).toStdString();
    // Counted: the left header and the left footer, not the refused centre.
    EXPECT_TRUE(rows(QStringLiteral("changed")).first().contains(QStringLiteral("At least 2 change(s) made")))
        << joined(rows(QStringLiteral("changed"))).toStdString();
    // The refused centre header is the only error. Its row names the section, the sheet and the
    // application's own message.
    const QStringList errors = rows(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1) << joined(errors).toStdString();
    EXPECT_TRUE(errors.first().contains(
        QStringLiteral("|CenterHeader of sheet \"S\": Unable to set the CenterHeader property of the PageSetup class|")))
        << errors.first().toStdString();
}

TEST_F(EmailRun, documentPropertiesAreReplacedAndTheRevisionPropertyCounted)
{
    // Custom and built-in properties each take a line of their own, so each bit is checked apart
    // from the other.
    addLine(QStringLiteral("Acme"), QStringLiteral("Zenith"))->Ranges = lookInCustomProperties;
    addLine(QStringLiteral("Quarterly"), QStringLiteral("Annual"))->Ranges = lookInBuiltInProperties;
    // Only the author, although the title now holds "Ann" too.
    addLine(QStringLiteral("[Author]Ann"), QStringLiteral("Bob"))->Ranges = lookInBuiltInProperties;
    // This line keeps the look-in bits that addLine gives it. It changes the cell of b.xlsx, which
    // has no properties to search.
    addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
    settings->ISOName = QStringLiteral("rev"); // the property is "Rev": names compare without case
    // With an increment of 1, the "Rev" property of props.xlsx goes from 3 to 4, as the checks
    // below expect.
    settings->ISOIncrement = QStringLiteral("1");
    const QString withProperties = serverBook(QStringLiteral("props.xlsx"));
    // b.xlsx has no revision property. It yields the "Unable to find" row, while props.xlsx yields
    // the "updated" row.
    const QString without = book(QStringLiteral("b.xlsx"), R"js({"sheets": [{"name": "S", "cells": {"A1": "alpha"}}]})js");

    // The log's size before the run is noted, so only what this run appends is searched.
    const QString logFile = TLogger::GetLogger()->LogFileName();
    const qsizetype logStart = testenv::readFile(logFile).size();
    {
        // Debug level holds only inside this block. The property lines are logged during the run,
        // and the level is restored before the log is read.
        const testenv::ScopedLogLevel debug(llDebug);
        run({withProperties, without});
    }

    // The built-in properties a workbook does not have are no failures: one line each, no
    // exception and no stack trace.
    const QString log = QString::fromUtf8(testenv::readFile(logFile).mid(logStart));
    EXPECT_TRUE(log.contains(QLatin1String(" has no value: Unspecified error\r\n"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String(") document property E"))) << log.toStdString();

    const QString custom = part(withProperties, QStringLiteral("docProps/custom.xml"));
    EXPECT_TRUE(custom.contains(QLatin1String("Zenith Ltd"))) << custom.toStdString();
    // The updated revision is written back as a 4-byte integer under the property's own name
    // "Rev", not the setting's "rev".
    EXPECT_TRUE(custom.contains(QLatin1String("name=\"Rev\"><vt:i4>4</vt:i4>"))) << custom.toStdString();
    const QString core = part(withProperties, QStringLiteral("docProps/core.xml"));
    EXPECT_TRUE(core.contains(QLatin1String(">Annual plan<"))) << core.toStdString();
    // The lines apply in order. The title is already "Annual plan" when the author line runs, and
    // only the author becomes "Bob Author".
    EXPECT_TRUE(core.contains(QLatin1String(">Bob Author<"))) << core.toStdString();

    const QStringList children = rows(QStringLiteral("child"));
    EXPECT_EQ(children.filter(QStringLiteral("|Revision in property rev updated from 3 to 4")).size(), 1)
        << joined(status.calls).toStdString();
    EXPECT_EQ(children.filter(QStringLiteral("|Unable to find revision property rev")).size(), 1) << joined(children).toStdString();
    // Both workbooks count as changed: props.xlsx through its properties and b.xlsx through its
    // cell.
    EXPECT_EQ(rows(QStringLiteral("changed")).size(), 2);
}

TEST_F(EmailRun, linksToOtherWorkbooksAreChangedWithLinkReportRows)
{
    addLine(QStringLiteral("prices"), QStringLiteral("costs"))->Ranges = lookInLinks;
    // Link reporting makes the run add "link" rows, one for each source it looked at.
    settings->LinkReport = true;
    const QString path = serverBook(QStringLiteral("links.xlsx"));

    run({path});

    const QString rels = part(path, QStringLiteral("xl/externalLinks/_rels/externalLink2.xml.rels"));
    // The relationship target of the second external link now points at costs.xlsx.
    EXPECT_TRUE(rels.contains(QLatin1String("Target=\"file:///srv/shared/costs.xlsx\""))) << rels.toStdString();
    const QStringList links = rows(QStringLiteral("link"));
    // Exactly one reported source changed from prices.xlsx. Unchanged sources are reported too,
    // marked "(no change)".
    EXPECT_TRUE(links.filter(QStringLiteral("prices.xlsx => ")).size() == 1) << joined(links).toStdString();
    EXPECT_FALSE(links.filter(QStringLiteral("source book.xlsx (no change)")).isEmpty()) << joined(links).toStdString();
    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << joined(rows(QStringLiteral("error"))).toStdString();
}

TEST_F(EmailRun, dataSourcesAndQueriesAreChangedInPlace)
{
    // The "/data/" line uses the links bit and the "old.csv" line the data-sources bit, so each
    // kind of source shows which bit reaches it.
    addLine(QStringLiteral("/data/"), QStringLiteral("/srv/"))->Ranges = lookInLinks;
    addLine(QStringLiteral("old.csv"), QStringLiteral("new.csv"))->Ranges = lookInDataSources;
    // "Web Rates" is already the name of another connection, so this rename is refused and becomes
    // the single error row.
    addLine(QStringLiteral("Sales ODBC"), QStringLiteral("Web Rates"))->Ranges = lookInLinks; // a name taken
    settings->LinkReport = true;
    const QString path = serverBook(QStringLiteral("datasources.xlsx"));

    run({path});

    const QString connections = part(path, QStringLiteral("xl/connections.xml"));
    // No connection string keeps "/data/" once the links line has run.
    EXPECT_FALSE(connections.contains(QLatin1String("/data/"))) << connections.toStdString();
    // Queries are read through the python helper, since their text is not checked in a plain
    // package part.
    const QString queries = pythonRun({QStringLiteral("queries"), path});
    // The expected path keeps "/data/" but names new.csv. The data-sources line reached the query;
    // the links line did not.
    EXPECT_TRUE(queries.contains(QLatin1String("File.Contents(\"/data/new.csv\")"))) << queries.toStdString();

    // Pivot and query tables report each source, changed or not; connections and queries
    // are not part of the report unless they changed (queries) or at all (connections).
    const QStringList links = rows(QStringLiteral("link"));
    // Each expected row must appear at least once. Changed sources show "old => new", and the rest
    // end in "(no change)".
    for (const char *row : {"|TEXT;/data/old.csv => TEXT;/srv/old.csv|", "|ODBC;DSN=Sales;UID=clerk; (no change)|",
                            "Data Source=/data/cube.accdb => OLEDB;Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/srv/cube.accdb|",
                            "|Data!R6C1:R10C3 (no change)|", "|Web.Page(Web.Contents(\"http://example.com/rates.htm\")) (no change)|"})
        EXPECT_FALSE(links.filter(QLatin1String(row)).isEmpty()) << row << "\n" << joined(links).toStdString();
    const QStringList errors = rows(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1) << joined(errors).toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("|Error [")) &&
                errors.first().contains(QStringLiteral("] changing Connection.name from [Sales ODBC] to [Web Rates]|")))
        << errors.first().toStdString();
    // After the refused rename, the connection still carries its old name in the package.
    EXPECT_TRUE(connections.contains(QLatin1String("name=\"Sales ODBC\"")));
}

TEST_F(EmailRun, searchOnlyRunOverOtherPartsLeavesTheFilesAsTheyWere)
{
    // Each term is found in at least one of the six files, and every line looks in all the listed
    // parts at once.
    for (const char *find : {"Acme", "prices", "/data/", "old", "text", "Sales"})
        addLine(QLatin1String(find), QStringLiteral("x"))->Ranges =
            lookInCustomProperties | lookInLinks | lookInHeaders | lookInDataSources | lookInSheetNames |
            lookInDefinedNames | lookInHyperlinks | lookInShapes | lookInChartTitles | lookInCodeModules;
    // With justfind set, nothing is written back. Even the revision property named below must keep
    // its bytes.
    settings->justfind = true;
    settings->LinkReport = true;
    settings->ISOName = QStringLiteral("Rev");
    const QStringList paths{serverBook(QStringLiteral("props.xlsx")), serverBook(QStringLiteral("links.xlsx")),
                            serverBook(QStringLiteral("datasources.xlsx")), serverBook(QStringLiteral("shapes.xlsx")),
                            serverBook(QStringLiteral("charts.xlsx")),
                            book(QStringLiteral("d.xlsx"), R"js({"sheets": [{"name": "old S", "headers": {"left": "old"},
                                "links": {"A1": ["http://old.example/", "old"]}}], "names": {"OldName": "'old S'!$A$1"}})js")};
    // The bytes of each file are kept before the run, so the run can be shown to have written
    // nothing.
    QList<QByteArray> before;
    for (const QString &path : paths)
        before.append(fileBytes(path));

    run(paths);

    for (int i = 0; i < paths.size(); ++i)
        EXPECT_EQ(fileBytes(paths.at(i)), before.at(i)) << paths.at(i).toStdString();
    // Every file holds a find, so each gets a "changed" row although none of them was saved.
    EXPECT_EQ(rows(QStringLiteral("changed")).size(), paths.size()) << joined(status.calls).toStdString();
    // No part searched in this run should produce an error row.
    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << joined(rows(QStringLiteral("error"))).toStdString();
}

} // namespace

namespace {

TEST_F(EmailRun, hyperlinksAreChangedAfterTheLinesWithHighlightAndLinkReport)
{
    addLine(QStringLiteral("old"), QStringLiteral("new"))->Ranges = lookInHyperlinks;
    // The space of an address is found spelt "%20" and written back as a space; the highlight
    // is the last line's.
    TSearchLine *line = addLine(QStringLiteral("a%20b"), QStringLiteral("c%20d"));
    // Only the hyperlink bit is set, so the cell text "Click" in C1 is not searched by either
    // line.
    line->Ranges = lookInHyperlinks;
    // Highlight 1 makes the changed hyperlink's cell take the line's replace colour as its fill.
    line->Highlight = 1;
    line->ReplaceHighlightColor = 0x0000FF; // red, as 0x00BBGGRR
    settings->LinkReport = true;
    const QString path = book(QStringLiteral("a.xlsx"), R"js({"sheets": [{"name": "S", "cells": {"C1": "Click"},
        "links": {"B1": ["http://old.example/a b", "old tip"], "C1": ["http://old.example/c", ""],
                  "D1": ["http://other.example/", ""]}}]})js");

    run({path});

    const QJsonObject sheet = readBook(path).value(QStringLiteral("sheets")).toArray().at(0).toObject();
    const QJsonObject links = sheet.value(QStringLiteral("links")).toObject();
    // Target, tip and displayed text; a displayed text of its own stays.
    // The package keeps the address as a URI: its space escaped.
    EXPECT_EQ(links.value(QStringLiteral("B1")).toArray(),
              QJsonArray({"http://new.example/c%20d", "new tip", "http://new.example/c d"}))
        << QJsonDocument(links).toJson().toStdString();
    // C1 shows "Click" from its own cell, so only its target changes.
    EXPECT_EQ(links.value(QStringLiteral("C1")).toArray(), QJsonArray({"http://new.example/c", "", "Click"}));
    EXPECT_EQ(links.value(QStringLiteral("D1")).toArray().at(0).toString(), QStringLiteral("http://other.example/"));
    const QJsonObject fills = sheet.value(QStringLiteral("fills")).toObject();
    // 0x0000FF read as 0x00BBGGRR gives RR = FF and GG = BB = 00, saved as the RGB fill "FF0000".
    EXPECT_EQ(fills.value(QStringLiteral("B1")).toString(), QStringLiteral("FF0000"));
    // D1 matched no line, so its cell gets no fill.
    EXPECT_FALSE(fills.contains(QStringLiteral("D1")));

    const QStringList report = rows(QStringLiteral("link"));
    // Report rows show the address with its space, as it was found and written, not with "%20".
    for (const char *row : {"|http://old.example/a b => http://new.example/c d|", "|http://old.example/c => http://new.example/c|",
                            "|http://other.example/ (no change)|"})
        EXPECT_EQ(report.filter(QLatin1String(row)).size(), 1) << row << "\n" << joined(report).toStdString();
    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << joined(rows(QStringLiteral("error"))).toStdString();
}

TEST_F(EmailRun, sheetAndDefinedNamesAreRenamedAndReferencesFollow)
{
    // One line renames both the sheet "Old Data" and the name "OldRate". The formulas in B1 and in
    // Other!A1 are expected to follow both renames.
    addLine(QStringLiteral("Old"), QStringLiteral("New"))->Ranges = lookInDefinedNames | lookInSheetNames;
    // "BadName" would become "B dName", a name with a space, which the application refuses.
    addLine(QStringLiteral("Bad"), QStringLiteral("B d"))->Ranges = lookInDefinedNames;
    // Dropping ")" turns Total's "=SUM(Other!$A$1:$A$2)" into "=SUM(Other!$A$1:$A$2", which is
    // refused. Total keeps its value.
    addLine(QStringLiteral(")"), QString())->Ranges = lookInDefinedNames; // leaves a formula unclosed
    const QString path = book(QStringLiteral("a.xlsx"), R"js({"sheets": [
        {"name": "Old Data", "cells": {"A1": 10, "B1": "=OldRate*2"}},
        {"name": "Other", "cells": {"A1": "='Old Data'!A1"}}],
        "names": {"OldRate": "'Old Data'!$A$1", "BadName": "Other!$A$1", "Total": "SUM(Other!$A$1:$A$2)"}})js");

    run({path});

    const QJsonObject saved = readBook(path);
    const QJsonArray sheets = saved.value(QStringLiteral("sheets")).toArray();
    EXPECT_EQ(sheets.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("New Data"));
    EXPECT_EQ(sheets.at(0).toObject().value(QStringLiteral("cells")).toObject().value(QStringLiteral("B1")).toString(),
              QStringLiteral("=NewRate*2"));
    EXPECT_EQ(sheets.at(1).toObject().value(QStringLiteral("cells")).toObject().value(QStringLiteral("A1")).toString(),
              QStringLiteral("='New Data'!A1"));
    const QJsonObject names = saved.value(QStringLiteral("names")).toObject();
    EXPECT_EQ(names.value(QStringLiteral("NewRate")).toString(), QStringLiteral("'New Data'!$A$1")) << QJsonDocument(names).toJson().toStdString();
    // The refused rename leaves BadName in the saved names.
    EXPECT_TRUE(names.contains(QStringLiteral("BadName")));
    EXPECT_EQ(names.value(QStringLiteral("Total")).toString(), QStringLiteral("SUM(Other!$A$1:$A$2)"));
    // One row per refused change, in the order of the lines.
    const QStringList errors = rows(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 2) << joined(status.calls).toStdString();
    EXPECT_TRUE(errors.at(1).contains(QStringLiteral("] in [") + path +
                                      QStringLiteral("] changing Defined Name Total's value from [=SUM(Other!$A$1:$A$2)] to [=SUM(Other!$A$1:$A$2]|")))
        << errors.at(1).toStdString();
    EXPECT_TRUE(errors.at(0).contains(QStringLiteral("] changing Defined Name [BadName] to [B dName]|"))) << errors.at(0).toStdString();
    // Every error row begins with "error 1|", the workbook's path and "Error [".
    for (const QString &error : errors)
        EXPECT_TRUE(error.startsWith(QStringLiteral("error 1|") + path + QStringLiteral("|Error ["))) << error.toStdString();
}

TEST_F(EmailRun, shapeTextsGroupsAndTablesAreReplaced)
{
    // All three lines look in shapes only. They reach plain shapes, members of groups and cells of
    // tables.
    addLine(QStringLiteral("end"), QStringLiteral("fin"))->Ranges = lookInShapes;
    addLine(QStringLiteral("text"), QStringLiteral("words"))->Ranges = lookInShapes;
    addLine(QStringLiteral("r2c1"), QStringLiteral("cell"))->Ranges = lookInShapes;
    const QString path = serverBook(QStringLiteral("shapes.xlsx"));

    run({path});

    const QString drawing = part(path, QStringLiteral("xl/drawings/drawing1.xml"));
    // A text longer than one piece is read and written whole.
    EXPECT_TRUE(drawing.contains(QString(300, QLatin1Char('x')) + QStringLiteral("fin"))) << drawing.toStdString();
    for (const char *text : {">member words<", ">deep words<", ">cell<"})
        EXPECT_TRUE(drawing.contains(QLatin1String(text))) << text;
    // The table cell whose whole text was "r2c1" now holds "cell", so the old text is gone.
    EXPECT_FALSE(drawing.contains(QLatin1String(">r2c1<")));
    // Shapes of the second drawing are searched as well.
    EXPECT_TRUE(part(path, QStringLiteral("xl/drawings/drawing2.xml")).contains(QLatin1String(">locked words<")));
    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << joined(rows(QStringLiteral("error"))).toStdString();
}

TEST_F(EmailRun, notesAndFormControlCaptionsAreShapesToo)
{
    addLine(QStringLiteral("Secret"), QStringLiteral("Public"))->Ranges = lookInShapes;
    const QString path = dir + QStringLiteral("/notes.xlsx");
    // The workbook is built with xlsxwriter: a cell, a note on B2 and a button on D2, each holding
    // "Secret".
    pythonOn(path, R"(
import xlsxwriter
book = xlsxwriter.Workbook(path)
s = book.add_worksheet('Notes')
s.write('A1', 'Secret cell')
s.write_comment('B2', 'Secret note', {'author': 'Ann'})
s.insert_button('D2', {'caption': 'Press Secret'})
book.close()
)");
    const QString before = dir + QStringLiteral("/before.xlsx");
    // A copy from before the run lets the next check find which package parts were rewritten.
    QFile::copy(path, before);

    run({path});

    // A1 keeps "Secret" because only the shapes bit is set. The note's text changes, its author
    // stays, and the button caption changes in the VML drawing.
    EXPECT_EQ(pythonOn(path, R"(
import openpyxl, zipfile
ws = openpyxl.load_workbook(path)['Notes']
print(ws['A1'].value, '|', ws['B2'].comment.text, '|', ws['B2'].comment.author)
print('>Press Public<' in zipfile.ZipFile(path).read('xl/drawings/vmlDrawing1.vml').decode())
)"),
              QStringLiteral("Secret cell | Public note | Ann\nTrue"));
    // Only the two parts that hold those texts were written again.
    EXPECT_EQ(pythonOn(path, (R"(
import zipfile
a, b = zipfile.ZipFile(path), zipfile.ZipFile(')" + before.toStdString() + R"(')
print(sorted(n for n in set(a.namelist()) | set(b.namelist()) if n not in a.namelist() or n not in b.namelist() or a.read(n) != b.read(n)))
)").c_str()),
              QStringLiteral("['xl/comments1.xml', 'xl/drawings/vmlDrawing1.vml']"));
    ASSERT_EQ(rows(QStringLiteral("changed")).size(), 1) << joined(status.calls).toStdString();
    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << joined(rows(QStringLiteral("error"))).toStdString();
}

// A workbook saved by LibreOffice Calc: its notes have no shape numbers, yet each is found.
TEST_F(EmailRun, notesOfAWorkbookSavedByLibreOfficeAreReplaced)
{
    addLine(QStringLiteral("colour"), QStringLiteral("color"))->Ranges = lookInShapes;
    const QString path = serverBook(QStringLiteral("libreoffice_notes.xlsx"));

    run({path});

    // Both notes, the button caption in the VML drawing and the text box in the DrawingML drawing
    // are read back in one script.
    EXPECT_EQ(pythonOn(path, R"(
import openpyxl, zipfile
ws = openpyxl.load_workbook(path).active
print(ws['A1'].comment.text, '|', ws['C5'].comment.text)
z = zipfile.ZipFile(path)
print('>color button<' in z.read('xl/drawings/vmlDrawing1.vml').decode(), '>A color text box<' in z.read('xl/drawings/drawing1.xml').decode())
)"),
              QStringLiteral("A color note | Second color note\nTrue True"));
    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << joined(rows(QStringLiteral("error"))).toStdString();
}

// A shape whose text cannot be read for any reason but having none is an error row that names
// it, never passed over in silence.
TEST_F(EmailRun, aShapeWhoseTextCannotBeReadIsAnErrorRow)
{
    // The rule makes every Shape.TextFrame call fail with the given error code and description.
    const QString hooks = testenv::writeFile(dir + QStringLiteral("/hooks.ini"),
                                             "[rule gone]\nmember=Shape.TextFrame\naction=fail\nhr=0x80010108\n"
                                             "description=The object invoked has disconnected from its clients\n");
    // The server of this run starts with the hooks, so the failure comes from it and not from the
    // workbook.
    registerServer("--test-hooks " + hooks.toUtf8());
    addLine(QStringLiteral("colour"), QStringLiteral("color"))->Ranges = lookInShapes;
    const QString path = serverBook(QStringLiteral("libreoffice_notes.xlsx"));

    run({path});

    const QStringList errors = rows(QStringLiteral("error"));
    ASSERT_FALSE(errors.isEmpty());
    // The first error row names the note's shape, "Comment 1", and carries the server's
    // description of the failure.
    EXPECT_TRUE(errors.first().contains(QStringLiteral("Shape \"Comment 1\": The object invoked has disconnected from its clients")))
        << joined(errors).toStdString();
}

TEST_F(EmailRun, chartTitlesAreReplacedAndChartsWithoutTitlePassedOver)
{
    addLine(QStringLiteral("Sales"), QStringLiteral("Revenue"))->Ranges = lookInChartTitles;
    const QString path = serverBook(QStringLiteral("charts.xlsx"));

    run({path});

    const QString chart = part(path, QStringLiteral("xl/charts/chart1.xml"));
    // "&amp;" is the XML escape of "&", so the saved title reads "Revenue & more".
    EXPECT_TRUE(chart.contains(QLatin1String("Revenue &amp; more"))) << chart.toStdString();
    ASSERT_EQ(rows(QStringLiteral("changed")).size(), 1) << joined(status.calls).toStdString();
    // The change count is at least 1 because only a chart with a title was changed.
    EXPECT_TRUE(rows(QStringLiteral("changed")).first().contains(QStringLiteral(" - At least 1 change(s) made")));
    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << joined(rows(QStringLiteral("error"))).toStdString();
}

TEST_F(EmailRun, everyShapeBecomesThePictureOfACaretGLine)
{
    // The picture file is the one the server's model data ships.
    TSearchLine *line = addLine(QStringLiteral("^g"), QStringLiteral(ZANDREL_TEST_DATA "/../../sheetserver/model/data/shape_picture.png"));
    line->Ranges = 0; // whatever the look-in bits
    const QString path = book(QStringLiteral("a.xlsx"), R"js({"sheets": [{"name": "S", "cells": {"A1": "x"}}]})js");
    const QString shapes = serverBook(QStringLiteral("charts.xlsx"));

    // A workbook with no shapes is run before charts.xlsx, so the same run checks both outcomes.
    run({path, shapes});

    const QString drawing = part(shapes, QStringLiteral("xl/drawings/drawing1.xml"));
    // Seven charts and a picture before; eight pictures under the old names after.
    EXPECT_EQ(drawing.count(QLatin1String("<xdr:pic>")), 8) << drawing.toStdString();
    // No graphic frame is left, so no chart survives the replacement.
    EXPECT_FALSE(drawing.contains(QLatin1String("<xdr:graphicFrame")));
    // Each picture takes the name of the shape it replaced.
    EXPECT_TRUE(drawing.contains(QLatin1String("name=\"Chart 2\"")));
    // Rows are filtered by path, because each workbook gets its own row.
    EXPECT_EQ(rows(QStringLiteral("changed")).filter(shapes).size(), 1) << joined(status.calls).toStdString();
    // A workbook without shapes has nothing to replace.
    EXPECT_EQ(rows(QStringLiteral("notChanged")).filter(path).size(), 1);
}

TEST_F(EmailRun, codeModulesAreReplacedInOpenProjectsAndInLockedOnesTheUnprotectPasswordOpens)
{
    addLine(QStringLiteral("Acme Ltd"), QStringLiteral("Zenith"))->Ranges = lookInCodeModules;
    // This password opens only the project that was locked with "Geheim".
    settings->UnprotectPassword = QStringLiteral("Geheim");
    const QString script = QStringLiteral(ZANDREL_TEST_DATA "/../../sheetserver/model/data/vbaproject.py");
    // Runs vbaproject.py with the given arguments and returns its standard output. It waits up to
    // 60 seconds.
    auto python = [&](const QStringList &args) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + args);
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    // The project: open, locked with the unprotect password, locked with another one, locked
    // without a password (no hash that any password could match).
    const struct
    {
        const char *name;
        // The arguments that lock the project when it is built; an empty list leaves it open.
        QStringList lock;
        // Whether the modules are expected to change: only in the open project and the one the
        // password opens.
        bool changes;
    } books[] = {
        {"open", {}, true},
        {"right", {QStringLiteral("--password"), QStringLiteral("Geheim")}, true},
        {"wrong", {QStringLiteral("--password"), QStringLiteral("Other")}, false},
        {"nohash", {QStringLiteral("--locked")}, false},
    };
    QStringList paths;
    QList<QByteArray> before;
    for (const auto &b : books) {
        paths << dir + QLatin1Char('/') + QLatin1String(b.name) + QStringLiteral(".xlsm");
        // Each .xlsm is built by the script with its own lock arguments, and its bytes are kept
        // for the check below.
        python(QStringList{QStringLiteral("xlsm"), paths.last()} + b.lock);
        before << fileBytes(paths.last());
    }

    run(paths);

    for (qsizetype i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(books[i].name);
        const QString path = paths[i];
        if (!books[i].changes) {
            // The modules stay byte for byte, and no row speaks of them.
            EXPECT_EQ(fileBytes(path), before[i]);
            EXPECT_EQ(rows(QStringLiteral("notChanged")).filter(path).size(), 1) << joined(status.calls).toStdString();
            continue;
        }
        EXPECT_EQ(rows(QStringLiteral("changed")).filter(path).size(), 1) << joined(status.calls).toStdString();
        // The project is dumped with "Geheim" as its password, so the locked project can be read
        // back too.
        const QString project = python({QStringLiteral("dump"), path, QStringLiteral("--password"), QStringLiteral("Geheim")});
        EXPECT_TRUE(project.contains(QLatin1String("Hello from Zenith"))) << project.toStdString();
        EXPECT_FALSE(project.contains(QLatin1String("Acme Ltd")));
        // The saved project is as locked as it was: read back from its PROJECT stream.
        const QJsonObject state = QJsonDocument::fromJson(project.toUtf8()).object()[QStringLiteral("project")].toObject();
        // Only the project built without lock arguments is visible after the save.
        EXPECT_EQ(state[QStringLiteral("visible")].toBool(), books[i].lock.isEmpty()) << project.toStdString();
        // The open project stores no password; the locked one still has the unprotect password.
        EXPECT_EQ(state[QStringLiteral("password_matches")].toBool(), !books[i].lock.isEmpty());
    }
    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << joined(rows(QStringLiteral("error"))).toStdString();
}

} // namespace
