// Checks before a run, the wildcard form of long search texts and overlapping lines.

#include "tst_settings_support.h"

#include "foundation/core/CommonUtilsMessages.h"
#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <functional>

using namespace settingstest;

namespace {

class Validation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerOnce();
        folder = testenv::makeTempDir();
        s->FileType = QStringLiteral("*.xlsx");
        s->setStartFolder(folder);
        s->addLine(line(QStringLiteral("a"), QStringLiteral("b"), searchNormal, 1));
    }

    // Runs the validation; returns the exception's class and message ("" when it passed).
    QString run(bool interactive = true, int *helpContext = nullptr)
    {
        try {
            s->validate(interactive);
            return QString();
        } catch (const Exception &e) {
            if (helpContext)
                *helpContext = e.HelpContext();
            return e.ClassName() + QStringLiteral(": ") + e.Message();
        }
    }

    QString folder;
    Owned s;
    TScopedFakeDialogPresenter presenter;
};

const QString aborted = QStringLiteral("EAbort: Operation aborted ");

} // namespace

TEST_F(Validation, ChecksInOrderWithTheirTexts)
{
    struct Case
    {
        const char *name;
        std::function<void(TSettings *)> change;
        QString expected; // "" passes
    };
    const Case cases[] = {
        {"restart file first, in every mode",
         [](TSettings *s) { s->FileMode = 1; s->FileType.clear(); s->setRestartFileName("/no/half.xlsx"); },
         aborted + "Restart filename [/no/half.xlsx] does not exist"},
        {"no file type", [](TSettings *s) { s->FileType.clear(); }, aborted + "Please enter a file type (eg *.doc*)"},
        {"list file mode needs no file type", [](TSettings *s) { s->FileMode = 1; s->FileType.clear(); }, ""},
        {"no start folder", [](TSettings *s) { s->setStartFolder(""); },
         aborted + "Please enter a valid starting folder (e.g. C:\\My Documents)"},
        {"start folder that does not exist", [](TSettings *s) { s->setStartFolder("/no/such/folder"); },
         aborted + "Please enter a valid starting folder (e.g. C:\\My Documents)"},
        {"secure web address is not tested", [](TSettings *s) { s->setStartFolder("https://host"); }, ""},
        {"equal dates",
         [](TSettings *s) { s->StartDate = s->EndDate = 45000; s->HasStartDate = s->HasEndDate = true; },
         aborted + "Start date time (15-03-2023) must be smaller than end date time (15-03-2023)"},
        {"only a start date", [](TSettings *s) { s->StartDate = 45000; s->HasStartDate = true; }, ""},
        {"times the wrong way round",
         [](TSettings *s) { s->StartTime = 0.5; s->EndTime = 0.25; s->HasStartTime = s->HasEndTime = true; },
         aborted + "Start date time (12:00:00) must be smaller than end date time (06:00:00)"},
        {"all four, end earlier",
         [](TSettings *s) {
             s->StartDate = 45000; s->EndDate = 45000; s->StartTime = 0.75; s->EndTime = 0.5;
             s->HasStartDate = s->HasEndDate = s->HasStartTime = s->HasEndTime = true;
         },
         aborted + "Start date time (15-03-2023 18:00:00) must be smaller than end date time (15-03-2023 12:00:00)"},
        {"all four, in order",
         [](TSettings *s) {
             s->StartDate = 45000; s->EndDate = 45001; s->StartTime = 0.75; s->EndTime = 0.5;
             s->HasStartDate = s->HasEndDate = s->HasStartTime = s->HasEndTime = true;
         },
         ""},
        {"restart executable missing", [](TSettings *s) { s->AutoKillSeconds = 5; s->ExeLocation = "/no/server"; },
         aborted + "/no/server - this executable file does not exist"},
        {"restart executable unused", [](TSettings *s) { s->ExeLocation = "/no/server"; }, ""},
        {"no lines", [](TSettings *s) { s->DestroySearchLines(); s->SearchLines->Clear(); },
         "Exception: Please add search/replace pairs to the grid"},
        {"bad Perl line",
         [](TSettings *s) { s->addLine(line("(ab", "", searchPerl, 0x2)); },
         "Exception: Perl regex Error\r\n"},
        {"bad Tressel line",
         [](TSettings *s) { s->addLine(line("[nosuchgroup]", "", searchTressel, 0x2)); },
         "Exception: Tressel Error\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Owned fresh;
        fresh->FileType = QStringLiteral("*.xlsx");
        fresh->setStartFolder(folder);
        fresh->addLine(line(QStringLiteral("a"), QStringLiteral("b"), searchNormal, 1));
        c.change(fresh.get());
        std::swap(s.settings, fresh.settings);
        const QString result = run(false);
        std::swap(s.settings, fresh.settings);
        if (QString(c.expected).endsWith(u'\n')) {
            EXPECT_TRUE(result.startsWith(c.expected)) << result.toStdString();
            EXPECT_TRUE(result.endsWith("or try using a Search Type of \"Normal Search\"")) << result.toStdString();
        } else {
            EXPECT_EQ(result, c.expected);
        }
        if (c.expected.startsWith(u"EAbort")) {
            ASSERT_FALSE(presenter.shown.isEmpty());
            EXPECT_EQ(presenter.shown.last().request.type, mtError);
            EXPECT_EQ(aborted + presenter.shown.last().request.text, c.expected);
        }
        presenter.shown.clear();
    }
}

TEST_F(Validation, PlainWebAddressThatIsNoSharePointAddress)
{
    s->setStartFolder(QStringLiteral("HTTP://host"));
    int help = 0;
    EXPECT_EQ(run(true, &help), "Exception: Invalid folder HTTP://host\r\nPlease see the help file for notes on "
                                "connecting to SharePoint via a drive mapping or UNC path");
    EXPECT_EQ(help, 280);
    EXPECT_TRUE(presenter.shown.isEmpty());

    // The message never shows the password of the address.
    s->setStartFolder(QStringLiteral("http://ann:s3cret@host"));
    EXPECT_EQ(run(true, &help), "Exception: Invalid folder http://host\r\nPlease see the help file for notes on "
                                "connecting to SharePoint via a drive mapping or UNC path");
}

TEST_F(Validation, LineBreaksOfReplacementsBecomeCarriageReturns)
{
    s->line(0)->Replace_Box = QStringLiteral("x\r\ny\r\n");
    EXPECT_EQ(run(), "");
    EXPECT_EQ(s->line(0)->Replace_Box, "x\ry\r");
}

TEST_F(Validation, PatternLinesOutsideTheirLookInPartsAreWarnedAbout)
{
    s->addLine(line(QStringLiteral("a+"), QString(), searchPerl, lookInCells));
    presenter.answers = {mrOk};
    EXPECT_EQ(run(false), ""); // shown also when nobody started the run by hand
    ASSERT_EQ(presenter.shown.size(), 1);
    const TDialogRequest &r = presenter.shown[0].request;
    EXPECT_EQ(r.type, mtWarning);
    EXPECT_EQ(r.buttons, mbOK | mbCancel);
    EXPECT_TRUE(r.text.startsWith("Tressel wildcards and Perl regex wildcards are only allowed in the following "
                                  "'Look In' locations:\r\n\r\n  Hyperlink addresses\r\n  Shapes and Text boxes\r\n"));
    EXPECT_TRUE(r.text.endsWith("\r\n  Data sources"));
    EXPECT_EQ(s->line(1)->Ranges, lookInCells);
    EXPECT_NE(s->line(1)->Regex(), nullptr);

    presenter.answers = {mrCancel};
    EXPECT_EQ(run(false), "EAbort: Operation aborted");
}

TEST_F(Validation, WhitespaceQuestion)
{
    s->addLine(line(QStringLiteral("b"), QString(), searchNormal, 1));
    s->addLine(line(QStringLiteral(" c"), QString(), searchNormal, 1));
    s->addLine(line(QStringLiteral("d\t"), QString(), searchNormal, 1));
    const std::pair<int, QString> answers[] = {
        {mrYes, ""}, {mrNo, "EAbort: Operation aborted"}, {mrCancel, "EAbort: Operation aborted"}};
    for (const auto &[answer, expected] : answers) {
        presenter.shown.clear();
        presenter.answers = {answer};
        EXPECT_EQ(run(true), expected);
        ASSERT_EQ(presenter.shown.size(), 1);
        EXPECT_EQ(presenter.shown[0].request.helpContext, 270);
        EXPECT_EQ(presenter.shown[0].request.buttons, mbYes | mbNo | mbCancel);
        EXPECT_TRUE(presenter.shown[0].request.text.startsWith("One or more search strings (starting with row 3) have "
                                                               "whitespace at the start or end."));
    }
    presenter.shown.clear();
    EXPECT_EQ(run(false), "");
    EXPECT_TRUE(presenter.shown.isEmpty());
}

TEST_F(Validation, LongSearchTextsAreOfferedTheirWildcardForm)
{
    s->DestroySearchLines();
    s->SearchLines->Clear();
    QStringList texts;
    for (int i = 0; i < 3; ++i) {
        texts << QString(250, QChar(u'a' + i)) + QStringLiteral(" tail") + QString::number(i) + QStringLiteral("zz");
        s->addLine(line(texts.last(), QString(), searchNormal, 1));
    }
    struct Case
    {
        QList<int> answers;
        int questions;
        QList<bool> converted;
        QString result;
    };
    const Case cases[] = {
        {{mrYesToAll}, 1, {true, true, true}, ""},
        {{mrNoToAll}, 1, {false, false, false}, ""},
        {{mrYes, mrNo, mrYes}, 3, {true, false, true}, ""},
        {{mrNo, mrCancel}, 2, {false, false, false}, "EAbort: Operation aborted"},
        {{mrNo, mrNone}, 2, {false, false, false}, "EAbort: Operation aborted"},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < 3; ++i)
            s->line(i)->Search_Box = texts[i];
        presenter.shown.clear();
        presenter.answers = c.answers;
        EXPECT_EQ(run(true), c.result);
        EXPECT_EQ(presenter.shown.size(), c.questions);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(s->line(i)->Search_Box.size() == 255, c.converted[i]) << i;
    }
    const TDialogRequest &r = presenter.shown[0].request;
    EXPECT_EQ(r.buttons, mbYes | mbNo | mbCancel | mbNoToAll | mbYesToAll);
    EXPECT_EQ(r.text, "Search phrase 1 is longer than 255 characters and will not work with Microsoft Excel [" + texts[0]
                          + "]\r\n\r\nZandrel will convert it to the wildcard search phrase ["
                          + TOfficeBase::make_wildcard(texts[0]) + "]\r\n\r\nContinue?");

    presenter.shown.clear();
    for (int i = 0; i < 3; ++i)
        s->line(i)->Search_Box = texts[i];
    EXPECT_EQ(run(false), "");
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_EQ(s->line(0)->Search_Box, texts[0]);
}

TEST_F(Validation, UnattendedModeNeverWaits)
{
    static const QStringList svc{QStringLiteral("-svc")};
    TCommandLineParamsHook previous = SetCommandLineParamsHook([]() { return svc; });
    s->addLine(line(QStringLiteral("a+"), QString(), searchPerl, lookInCells));
    EXPECT_EQ(run(false), ""); // the look-in warning is logged and answered 0: the run goes on
    s->FileType.clear();
    EXPECT_EQ(run(false), aborted + "Please enter a file type (eg *.doc*)");
    SetCommandLineParamsHook(previous);
    EXPECT_TRUE(presenter.shown.isEmpty());
}

TEST(MakeWildcard, KeepsTheStartAndTheLastWord)
{
    const QString word = QStringLiteral("abcdefgh");
    const QString eightLetters = QString(291, u'x') + u' ' + word;
    ASSERT_EQ(eightLetters.size(), 300);
    EXPECT_EQ(TOfficeBase::make_wildcard(eightLetters), eightLetters.left(246) + u'*' + word);

    const QString longWord = QString(250, u'x') + u' ' + QString(20, u'y');
    EXPECT_EQ(TOfficeBase::make_wildcard(longWord), longWord.left(244) + u'*' + QString(10, u'y'));

    const QString trailing = QString(252, u'x') + QStringLiteral(" end   ");
    EXPECT_EQ(TOfficeBase::make_wildcard(trailing), trailing.left(248) + QStringLiteral("*end   "));

    const QString spaces = u'x' + QString(299, u' ');
    EXPECT_EQ(TOfficeBase::make_wildcard(spaces), u'*' + spaces);

    for (const QString &s : {eightLetters, longWord, trailing})
        EXPECT_EQ(TOfficeBase::make_wildcard(s).size(), 255);
}

TEST(Overlap, ALineWhoseReplacementAnotherSearchesIsRewritten)
{
    registerOnce();
    Owned s;
    s->addLine(line(QStringLiteral("a"), QStringLiteral("b"), searchNormal, 1, true));
    s->addLine(line(QStringLiteral("b"), QStringLiteral("c"), searchNormal, 1, true));
    s->checkForOverlap();
    ASSERT_EQ(s->lineCount(), 3);
    EXPECT_EQ(s->line(0)->Search_Box, "a");
    EXPECT_EQ(s->line(0)->Replace_Box, "#_#Overlap0#_#");
    EXPECT_EQ(s->line(1)->Search_Box, "b");
    EXPECT_EQ(s->line(1)->Replace_Box, "c");
    EXPECT_EQ(s->line(2)->Search_Box, "#_#Overlap0#_#");
    EXPECT_EQ(s->line(2)->Replace_Box, "b");
}

TEST(Overlap, CaseEmptyReplacementsAndPatternTargets)
{
    registerOnce();
    struct Case
    {
        const char *name;
        bool matchCase;
        QString replace;
        int targetType;
        QString targetSearch;
        bool overlaps;
    };
    const Case cases[] = {
        {"case-insensitive line finds upper case", false, "x", searchNormal, "AXB", true},
        {"case-sensitive line does not", true, "x", searchNormal, "AXB", false},
        {"empty replacement never overlaps", false, "", searchNormal, "anything", false},
        {"pattern lines are no targets", false, "x", searchPerl, "x+", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Owned s;
        s->addLine(line(QStringLiteral("q"), c.replace, searchNormal, 1, c.matchCase));
        s->addLine(line(c.targetSearch, QString(), c.targetType, 1));
        s->checkForOverlap();
        EXPECT_EQ(s->lineCount(), c.overlaps ? 3 : 2);
    }
}

TEST(Overlap, CopiesOfPatternLinesAreCompiled)
{
    registerOnce();
    Owned s;
    s->addLine(line(QStringLiteral("(\\d+)"), QStringLiteral("n"), searchPerl, 1));
    s->addLine(line(QStringLiteral("nothing"), QString(), searchNormal, 1));
    s->line(0)->compileSearch();
    s->checkForOverlap();
    ASSERT_EQ(s->lineCount(), 3);
    ASSERT_NE(s->line(2)->Regex(), nullptr);
    EXPECT_EQ(s->line(2)->Regex()->pattern(), "#_#Overlap0#_#");
    EXPECT_EQ(s->line(2)->Replace_Box, "n");
}
