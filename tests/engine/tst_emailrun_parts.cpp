// Whole runs over the texts a workbook carries besides its cells: headers and footers,
// document properties and the revision property, links to other workbooks, connections,
// pivot and query tables and queries. Each saved file is read back by python.

#include "emailrun_fixture.h"

using namespace emailrun;

namespace {

QString joined(const QStringList &list)
{
    return list.join(QLatin1Char('\n'));
}

TEST_F(EmailRun, headersAndFootersFollowTheLineBitsAndAnOverlongHeaderIsLeftAlone)
{
    addLine(QStringLiteral("old"), QStringLiteral("new"))->Ranges = lookInHeaders;
    addLine(QStringLiteral("pad"), QString(60, QLatin1Char('P')))->Ranges = lookInHeaders | lookInFooters;
    const QString path = book(QStringLiteral("a.xlsx"), R"js({"sheets": [{"name": "S", "cells": {"A1": "old pad"},
        "headers": {"left": "old left", "center": "pad pad pad pad pad"},
        "footers": {"left": "pad", "right": "old right"}}]})js");

    run({path});

    const QJsonObject sheet = readBook(path).value(QStringLiteral("sheets")).toArray().at(0).toObject();
    const QJsonObject headers = sheet.value(QStringLiteral("headers")).toObject();
    const QJsonObject footers = sheet.value(QStringLiteral("footers")).toObject();
    EXPECT_EQ(headers.value(QStringLiteral("left")).toString(), QStringLiteral("new left"));
    // Cut to 255 characters the section still makes the whole header too long for the
    // application, which refuses it; the run goes on.
    EXPECT_EQ(headers.value(QStringLiteral("center")).toString(), QStringLiteral("pad pad pad pad pad"));
    EXPECT_EQ(footers.value(QStringLiteral("left")).toString(), QString(60, QLatin1Char('P')));
    EXPECT_EQ(footers.value(QStringLiteral("right")).toString(), QStringLiteral("old right")); // not a footer line
    // Cells were not asked for.
    EXPECT_EQ(sheet.value(QStringLiteral("cells")).toObject().value(QStringLiteral("A1")).toString(), QStringLiteral("old pad"));
    ASSERT_EQ(rows(QStringLiteral("changed")).size(), 1) << joined(status.calls).toStdString();
    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << joined(rows(QStringLiteral("error"))).toStdString();
}

TEST_F(EmailRun, documentPropertiesAreReplacedAndTheRevisionPropertyCounted)
{
    addLine(QStringLiteral("Acme"), QStringLiteral("Zenith"))->Ranges = lookInCustomProperties;
    addLine(QStringLiteral("Quarterly"), QStringLiteral("Annual"))->Ranges = lookInBuiltInProperties;
    addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
    settings->ISOName = QStringLiteral("rev"); // the property is "Rev": names compare without case
    settings->ISOIncrement = QStringLiteral("1");
    const QString withProperties = serverBook(QStringLiteral("props.xlsx"));
    const QString without = book(QStringLiteral("b.xlsx"), R"js({"sheets": [{"name": "S", "cells": {"A1": "alpha"}}]})js");

    run({withProperties, without});

    const QString custom = part(withProperties, QStringLiteral("docProps/custom.xml"));
    EXPECT_TRUE(custom.contains(QLatin1String("Zenith Ltd"))) << custom.toStdString();
    EXPECT_TRUE(custom.contains(QLatin1String("name=\"Rev\"><vt:i4>4</vt:i4>"))) << custom.toStdString();
    EXPECT_TRUE(part(withProperties, QStringLiteral("docProps/core.xml")).contains(QLatin1String(">Annual plan<")));

    const QStringList children = rows(QStringLiteral("child"));
    EXPECT_EQ(children.filter(QStringLiteral("|Revision in property rev updated from 3 to 4")).size(), 1)
        << joined(status.calls).toStdString();
    EXPECT_EQ(children.filter(QStringLiteral("|Unable to find revision property rev")).size(), 1) << joined(children).toStdString();
    EXPECT_EQ(rows(QStringLiteral("changed")).size(), 2);
}

TEST_F(EmailRun, linksToOtherWorkbooksAreChangedWithLinkReportRows)
{
    addLine(QStringLiteral("prices"), QStringLiteral("costs"))->Ranges = lookInLinks;
    settings->LinkReport = true;
    const QString path = serverBook(QStringLiteral("links.xlsx"));

    run({path});

    const QString rels = part(path, QStringLiteral("xl/externalLinks/_rels/externalLink2.xml.rels"));
    EXPECT_TRUE(rels.contains(QLatin1String("Target=\"file:///srv/shared/costs.xlsx\""))) << rels.toStdString();
    const QStringList links = rows(QStringLiteral("link"));
    EXPECT_TRUE(links.filter(QStringLiteral("prices.xlsx => ")).size() == 1) << joined(links).toStdString();
    EXPECT_FALSE(links.filter(QStringLiteral("source book.xlsx (no change)")).isEmpty()) << joined(links).toStdString();
    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << joined(rows(QStringLiteral("error"))).toStdString();
}

TEST_F(EmailRun, dataSourcesAndQueriesAreChangedInPlace)
{
    addLine(QStringLiteral("/data/"), QStringLiteral("/srv/"))->Ranges = lookInLinks;
    addLine(QStringLiteral("old.csv"), QStringLiteral("new.csv"))->Ranges = lookInDataSources;
    settings->LinkReport = true;
    const QString path = serverBook(QStringLiteral("datasources.xlsx"));

    run({path});

    const QString connections = part(path, QStringLiteral("xl/connections.xml"));
    EXPECT_FALSE(connections.contains(QLatin1String("/data/"))) << connections.toStdString();
    const QString queries = pythonRun({QStringLiteral("queries"), path});
    EXPECT_TRUE(queries.contains(QLatin1String("File.Contents(\"/data/new.csv\")"))) << queries.toStdString();

    // Pivot and query tables report each source, changed or not; connections and queries
    // are not part of the report unless they changed (queries) or at all (connections).
    const QStringList links = rows(QStringLiteral("link"));
    for (const char *row : {"|TEXT;/data/old.csv => TEXT;/srv/old.csv|", "|ODBC;DSN=Sales;UID=clerk; (no change)|",
                            "Data Source=/data/cube.accdb => OLEDB;Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/srv/cube.accdb|",
                            "|Data!R6C1:R10C3 (no change)|", "|Web.Page(Web.Contents(\"http://example.com/rates.htm\")) (no change)|"})
        EXPECT_EQ(links.filter(QLatin1String(row)).size(), 1) << row << "\n" << joined(links).toStdString();
    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << joined(rows(QStringLiteral("error"))).toStdString();
}

TEST_F(EmailRun, searchOnlyRunOverOtherPartsLeavesTheFilesAsTheyWere)
{
    for (const char *find : {"Acme", "prices", "/data/", "old"})
        addLine(QLatin1String(find), QStringLiteral("x"))->Ranges = lookInCustomProperties | lookInLinks | lookInHeaders |
                                                                    lookInDataSources | lookInSheetNames | lookInDefinedNames;
    settings->justfind = true;
    settings->LinkReport = true;
    settings->ISOName = QStringLiteral("Rev");
    const QStringList paths{serverBook(QStringLiteral("props.xlsx")), serverBook(QStringLiteral("links.xlsx")),
                            serverBook(QStringLiteral("datasources.xlsx")),
                            book(QStringLiteral("d.xlsx"), R"js({"sheets": [{"name": "S", "headers": {"left": "old"}}]})js")};
    QList<QByteArray> before;
    for (const QString &path : paths)
        before.append(fileBytes(path));

    run(paths);

    for (int i = 0; i < paths.size(); ++i)
        EXPECT_EQ(fileBytes(paths.at(i)), before.at(i)) << paths.at(i).toStdString();
    EXPECT_EQ(rows(QStringLiteral("changed")).size(), 4) << joined(status.calls).toStdString();
    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << joined(rows(QStringLiteral("error"))).toStdString();
}

} // namespace
