// Whole runs with regular-expression and Tressel lines over the texts the program replaces
// itself (document properties, shapes, sheet names): groups that took no part in a match, and
// a line the expression engine gives up on.

#include "emailrun_fixture.h"

using namespace emailrun;

namespace {

QString joined(const QStringList &list)
{
    return list.join(QLatin1Char('\n'));
}

TSearchLine *patternLine(TSearchLine *line, int searchType, int ranges)
{
    line->SearchType = searchType;
    line->Ranges = ranges;
    return line;
}

// A workbook with one text of each kind: the cell A1, a text box, the sheet's name, the
// title and subject and one custom property.
QString writeBook(const QString &path, const char *sheetName, const char *text, const char *title,
                  const char *subject, const char *custom)
{
    const QString script = QStringLiteral("import xlsxwriter\n"
                                          "book = xlsxwriter.Workbook(path)\n"
                                          "book.set_properties({'title': '%2', 'subject': '%3'})\n"
                                          "book.set_custom_property('Code', '%4')\n"
                                          "s = book.add_worksheet('%1')\n"
                                          "s.write('A1', '%5')\n"
                                          "s.insert_textbox('C3', '%5')\n"
                                          "book.close()\n")
                               .arg(QLatin1String(sheetName), QLatin1String(title), QLatin1String(subject),
                                    QLatin1String(custom), QLatin1String(text));
    pythonOn(path, script.toUtf8().constData());
    return path;
}

TEST_F(EmailRun, groupsThatTookNoPartInAMatchReplaceAsEmptyTextInEveryPart)
{
    // The second match ("b") leaves group 1 unset.
    patternLine(addLine(QStringLiteral("(a)|b"), QStringLiteral("($1)")), searchPerl,
                lookInCells | lookInShapes | lookInSheetNames | lookInBuiltInProperties);
    // An optional named group passed over.
    patternLine(addLine(QStringLiteral("(?<n>\\d+)?x"), QStringLiteral("n${n}")), searchPerl, lookInCustomProperties);
    // A Tressel capture on the side of an "or" that did not match.
    patternLine(addLine(QStringLiteral("[capture('c') or 'd']"), QStringLiteral("{$1}")), searchTressel,
                lookInBuiltInProperties);
    const QString path = writeBook(dir + QStringLiteral("/groups.xlsx"), "ab", "ab", "ab", "cd", "x 12x");

    run({path});

    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << joined(status.calls).toStdString();
    ASSERT_EQ(rows(QStringLiteral("changed")).size(), 1) << joined(status.calls).toStdString();
    const QJsonObject saved = readBook(path);
    const QJsonObject sheet = saved.value(QStringLiteral("sheets")).toArray().at(0).toObject();
    EXPECT_EQ(sheet.value(QStringLiteral("name")).toString(), QStringLiteral("(a)()"));
    // Cells are searched by the application's own Find, which takes the line's text as it
    // stands: no cell holds "(a)|b".
    EXPECT_EQ(sheet.value(QStringLiteral("cells")).toObject().value(QStringLiteral("A1")).toString(), QStringLiteral("ab"));
    const QString drawing = part(path, QStringLiteral("xl/drawings/drawing1.xml"));
    EXPECT_TRUE(drawing.contains(QLatin1String(">(a)()<"))) << drawing.toStdString();
    const QString core = part(path, QStringLiteral("docProps/core.xml"));
    EXPECT_TRUE(core.contains(QLatin1String(">(a)()</dc:title>"))) << core.toStdString();
    EXPECT_TRUE(core.contains(QLatin1String(">{c}{}</dc:subject>"))) << core.toStdString();
    const QString custom = part(path, QStringLiteral("docProps/custom.xml"));
    EXPECT_TRUE(custom.contains(QLatin1String(">n n12<"))) << custom.toStdString();
}

TEST_F(EmailRun, aLineTheExpressionEngineGivesUpOnIsAnErrorRowOncePerWorkbook)
{
    // Nested repetition over a long run of "a" not followed by the end: the engine reaches
    // its match limit on every text of that kind.
    patternLine(addLine(QStringLiteral("(a+)+$"), QStringLiteral("z")), searchPerl,
                lookInShapes | lookInBuiltInProperties | lookInCustomProperties);
    const char *many = "aaaaaaaaaaaaaaaaaaaaaaaaaaab";
    const QString first = writeBook(dir + QStringLiteral("/first.xlsx"), "S", many, many, "s", many);
    const QString second = writeBook(dir + QStringLiteral("/second.xlsx"), "S", "b", "t", "s", many);
    const QByteArray before1 = fileBytes(first), before2 = fileBytes(second);

    run({first, second});

    const QStringList errors = rows(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 2) << joined(status.calls).toStdString();
    const QString row = QStringLiteral("|Search line \"(a+)+$\" could not be applied: match limit exceeded|");
    EXPECT_TRUE(errors.at(0).startsWith(QStringLiteral("error 1|") + first + row)) << errors.at(0).toStdString();
    EXPECT_TRUE(errors.at(1).startsWith(QStringLiteral("error 2|") + second + row)) << errors.at(1).toStdString();
    EXPECT_EQ(fileBytes(first), before1);
    EXPECT_EQ(fileBytes(second), before2);
}

} // namespace
