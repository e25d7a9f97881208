// Whole runs over form controls as the application writes them since its 2010 format, their
// control elements wrapped in markup-compatibility elements (the server's fixture
// controls.xlsx, from make_controls.py beside it): a shapes line changes their captions, a "^g"
// line replaces them by pictures and leaves nothing of them behind.

#include "emailrun_fixture.h"

using namespace emailrun;

namespace {

const QString ServerData = QStringLiteral(ZANDREL_TEST_DATA "/../../sheetserver/model/data/");

// What does not hold together in a package, by the server tests' checker; empty when all does.
QString packageFindings(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {ServerData + QStringLiteral("check_package.py"), path});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

TEST_F(EmailRun, captionsOfWrappedFormControlsAreSearchedInBothDrawings)
{
    addLine(QStringLiteral("North"), QStringLiteral("Nord"))->Ranges = lookInShapes;
    addLine(QStringLiteral("Start"), QStringLiteral("Begin"))->Ranges = lookInShapes;
    const QString path = serverBook(QStringLiteral("controls.xlsx"));

    run({path});

    const QString vml = part(path, QStringLiteral("xl/drawings/vmlDrawing1.vml"));
    const QString drawing = part(path, QStringLiteral("xl/drawings/drawing1.xml"));
    for (const char *caption : {">Nord<", ">Begin report<"}) {
        EXPECT_TRUE(vml.contains(QLatin1String(caption))) << caption;
        EXPECT_TRUE(drawing.contains(QLatin1String(caption))) << caption;
    }
    // A name is no text of the shapes look-in part.
    EXPECT_TRUE(part(path, QStringLiteral("xl/worksheets/sheet1.xml")).contains(QLatin1String("name=\"Start Button\"")));
    EXPECT_EQ(packageFindings(path).toStdString(), "");
    ASSERT_EQ(rows(QStringLiteral("changed")).size(), 1) << status.calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << rows(QStringLiteral("error")).join(QLatin1Char('\n')).toStdString();
}

// A caption cannot hold U+FFFE (its legacy drawing has no escape): the write is refused, and
// the run says so with the control's name; neither drawing changes.
TEST_F(EmailRun, aCaptionThatCannotHoldTheReplacementIsAnErrorRow)
{
    addLine(QStringLiteral("Start"), QStringLiteral("Be") + QChar(0xFFFE) + QStringLiteral("gin"))->Ranges = lookInShapes;
    const QString path = serverBook(QStringLiteral("controls.xlsx"));

    run({path});

    const QStringList errors = rows(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1) << status.calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("The caption of 'Start Button' cannot hold the character U+FFFE")))
        << errors.first().toStdString();
    for (const char *name : {"xl/drawings/vmlDrawing1.vml", "xl/drawings/drawing1.xml"})
        EXPECT_TRUE(part(path, QLatin1String(name)).contains(QLatin1String(">Start report<"))) << name;
}

TEST_F(EmailRun, caretGLineReplacesWrappedFormControlsAndLeavesNothingOfThem)
{
    addLine(QStringLiteral("^g"), ServerData + QStringLiteral("shape_picture.png"))->Ranges = 0;
    const QString path = serverBook(QStringLiteral("controls.xlsx"));

    run({path});

    EXPECT_EQ(rows(QStringLiteral("changed")).size(), 1) << status.calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << rows(QStringLiteral("error")).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(packageFindings(path).toStdString(), "");
    const QString drawing = part(path, QStringLiteral("xl/drawings/drawing1.xml"));
    EXPECT_EQ(drawing.count(QLatin1String("<xdr:pic>")), 5) << drawing.toStdString();
    EXPECT_TRUE(drawing.contains(QLatin1String("name=\"Start Button\"")));
    const QString sheet = part(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    for (const char *gone : {"<control", "AlternateContent"})
        EXPECT_FALSE(sheet.contains(QLatin1String(gone))) << gone << ": " << sheet.toStdString();
    EXPECT_FALSE(part(path, QStringLiteral("[Content_Types].xml")).contains(QLatin1String("ctrlProp")));

    // The package opens in the server again: a second run finds and changes its cell.
    settings = create<TSettings>();
    settings->Backup = false;
    settings->RestartDocCount = 0;
    addLine(QStringLiteral("Report"), QStringLiteral("Summary"));
    run({path});
    EXPECT_EQ(cells(path).value(QStringLiteral("A1")).toString(), QStringLiteral("Summary form"));
    EXPECT_EQ(packageFindings(path).toStdString(), "");
}

} // namespace
