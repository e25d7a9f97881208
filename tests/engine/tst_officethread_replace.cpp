// The replacement primitives of the run thread: replacing inside a text, the prompt's
// remembered answers, link variants, counting, the restart file, long replacements in pieces.
// They run here on the GUI thread, where the run's GUI steps run at once.

#include "officethread_support.h"

#include "support/PlantedLink.h"
#include "support/TestEnv.h"

#include "settings/SearchLine.h"
#include "settings/settings.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ostream>

using namespace officethreadtest;

namespace {

// Lets GoogleTest print QString values (and lists of them) in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// Each test gets a run whose job comes from the default test settings, its first search line, and
// a replace prompt that answers from the `answers` queue instead of showing a dialog.
class Replacing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TGUISynchronizableThread::Helper();
        run.setJob(RunJob(newSettings()));
        run.statusForm = &status;
        run.statusShared = status.shared();
        line = run.settings->line(0);
        // The hook is process-wide, so the one that was set before is kept and put back in
        // TearDown. The stub logs each question as "found -> replace" and keeps the extra text. It
        // substitutes editedReplacement when one is set. It returns the next queued answer, or
        // `last` when the queue is empty, so an empty queue repeats the line's remembered answer.
        previousPrompt = TOfficeThread::setReplacePrompt(
            [this](const QString &, const QString &found, const QString &, QString &replace, int last,
                   const QString &extra, const QString &) {
                asked.append(found + QStringLiteral(" -> ") + replace);
                lastInfo = extra;
                if (!editedReplacement.isEmpty())
                    replace = editedReplacement;
                return answers.isEmpty() ? last : answers.takeFirst();
            });
    }
    void TearDown() override
    {
        // Restoring the previous hook keeps this fixture's stub, which captures `this`, from
        // outliving the test.
        TOfficeThread::setReplacePrompt(previousPrompt);
        run.statusForm = nullptr;
    }

    // compileSearch runs after every field is set, so the line's compiled pattern matches the new
    // type, text and case setting.
    void setLine(int type, const QString &find, const QString &replace, bool matchCase = false)
    {
        line->SearchType = type;
        line->Search_Box = find;
        line->Replace_Box = replace;
        line->Match_Case = matchCase;
        line->compileSearch();
    }

    // Declared before `run`, so it is destroyed after it; `run.statusForm` points into this object
    // for the whole test.
    FakeStatusWindow status;
    TestRun run;
    TSearchLineBase *line = nullptr;
    QStringList asked;
    QList<int> answers;
    QString editedReplacement;
    QString lastInfo;
    TOfficeThread::TReplacePrompt previousPrompt;
};

} // namespace

// tryReplace changes the text in place and returns whether anything changed. The file counter and
// the line's counter rise by one per changed text, not per occurrence: "Ab ab AB" with three
// matches counts 1.
TEST_F(Replacing, appliesOneLineToOneText)
{
    const struct
    {
        int type;
        const char *find;
        const char *replace;
        bool matchCase;
        const char *text;
        bool changed;
        const char *result;
    } cases[] = {
        // Every occurrence, whatever its case, counted once for the text.
        {searchNormal, "ab", "X", false, "Ab ab AB", true, "X X X"},
        {searchNormal, "ab", "X", true, "Ab ab AB", true, "Ab X AB"},
        {searchNormal, "a.b", "X", false, "aab a.b", true, "aab X"},
        {searchNormal, "[Title]ab", "X", false, "cab", true, "cX"},
        {searchNormal, "zz", "X", false, "Ab ab", false, "Ab ab"},
        // A backslash in the replacement of a pattern line is a backslash.
        {searchPerl, "a(\\d)", "\\$1\\", false, "a1 a2", true, "\\1\\ \\2\\"},
        {searchPerl, "b$", "$9", false, "ab", true, "a$9"},
        // A pattern that can only match the empty string never matches.
        {searchPerl, "x*", "Y", false, "abc", false, "abc"},
    };
    for (const auto &c : cases) {
        setLine(c.type, QString::fromUtf8(c.find), QString::fromUtf8(c.replace), c.matchCase);
        // Both counters are reset per case so each case's expectation of 0 or 1 stands alone,
        // while the status window keeps the running total.
        run.fileChanges = 0;
        run.job().state(line).changes = 0;
        QString value = QString::fromUtf8(c.text);
        EXPECT_EQ(run.tryReplace(value, line), c.changed) << c.find << " in " << c.text;
        EXPECT_EQ(value, QString::fromUtf8(c.result)) << c.find << " in " << c.text;
        EXPECT_EQ(run.fileChanges, c.changed ? 1 : 0) << c.find << " in " << c.text;
        EXPECT_EQ(run.job().state(line).changes, c.changed ? 1 : 0);
    }
    EXPECT_TRUE(asked.isEmpty());
    // Six of the eight cases change their text, hence "At least 6". The prompt is never consulted
    // because no line here has Prompt set.
    EXPECT_EQ(status.calls.last(), QStringLiteral("changes At least 6 change(s) made"));
}

TEST_F(Replacing, promptAnswersAreRememberedForTheFileOrTheRun)
{
    setLine(searchNormal, QStringLiteral("ab"), QStringLiteral("X"));
    line->Prompt = true;
    QString value;

    // Replace (file): this file without asking, the next file asks again.
    answers = {20};
    // Answer 20 is given once; the second call in the same file replaces without asking, so
    // `asked` stays at 1.
    value = QStringLiteral("ab");
    EXPECT_TRUE(run.tryReplace(value, line));
    value = QStringLiteral("ab");
    EXPECT_TRUE(run.tryReplace(value, line));
    EXPECT_EQ(asked.size(), 1);
    // Starting a new file resets the remembered answer to 6, as asserted, which makes the next
    // occurrence ask again.
    run.startNewFile(QStringLiteral("/b/next.xlsx"));
    EXPECT_EQ(run.job().state(line).lastResponse, 6);
    // Answer 7 leaves the text as it was and reports no change.
    answers = {7};
    value = QStringLiteral("ab");
    EXPECT_FALSE(run.tryReplace(value, line));
    EXPECT_EQ(value, QStringLiteral("ab"));
    EXPECT_EQ(asked.size(), 2);

    // Replace (job) with the replacement edited in the dialog: never asks again.
    answers = {22};
    // The edited "Y" applies to this occurrence only. After the next file the line's own "X" is
    // used, and no further question is asked because answer 22 holds for the whole run.
    editedReplacement = QStringLiteral("Y");
    value = QStringLiteral("ab");
    EXPECT_TRUE(run.tryReplace(value, line));
    EXPECT_EQ(value, QStringLiteral("Y"));
    run.startNewFile(QStringLiteral("/b/third.xlsx"));
    value = QStringLiteral("ab");
    EXPECT_TRUE(run.tryReplace(value, line));
    EXPECT_EQ(value, QStringLiteral("X"));
    EXPECT_EQ(asked.size(), 3);
    // The extra text shows the line's own search and replacement, not the edited one.
    EXPECT_EQ(lastInfo, QStringLiteral("Find what:ab\r\nReplace with:X"));
}

TEST_F(Replacing, cancelInThePromptEndsTheRun)
{
    setLine(searchNormal, QStringLiteral("ab"), QStringLiteral("X"));
    line->Prompt = true;
    // Answer 2 marks the shared status as terminated and the run as cancelled. From then on
    // tryReplace returns false without calling the prompt, so `asked` stays at 1.
    answers = {2};
    QString value = QStringLiteral("ab");
    EXPECT_FALSE(run.tryReplace(value, line));
    EXPECT_EQ(value, QStringLiteral("ab"));
    EXPECT_TRUE(run.statusShared->terminated.load());
    EXPECT_TRUE(run.isCancelled());
    EXPECT_FALSE(run.tryReplace(value, line));
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(Replacing, identicalReplacementsAndThePrompt)
{
    setLine(searchNormal, QStringLiteral("ab"), QStringLiteral("ab"));
    line->Prompt = true;
    for (const bool skipIdentical : {true, false}) {
        asked.clear();
        line->SkipIfIdentical = skipIdentical;
        // The remembered answer is cleared each round so the previous round's answer cannot stop
        // the question.
        run.job().state(line).lastResponse = 0;
        answers = {6};
        QString value = QStringLiteral("xab");
        // Replacing "ab" by "ab" never counts as a change. SkipIfIdentical only decides whether
        // the person is asked first: 0 questions when set, 1 when not, and in both rounds the file
        // counter stays at 0.
        EXPECT_FALSE(run.tryReplace(value, line));
        EXPECT_EQ(asked.size(), skipIdentical ? 0 : 1);
        EXPECT_EQ(run.fileChanges, 0);
    }
}

// A search written with "%20" matches a space in the address, and a search with a space matches
// "%20". The replacement is written in the form the address already uses: "new%20file" goes into a
// spaced address as "new file".
TEST_F(Replacing, hyperlinksMatchSpacesAndTheirEncodedForm)
{
    const struct
    {
        const char *find;
        const char *address;
        const char *result;
    } cases[] = {
        {"my%20file", "http://h/my file.xlsx", "http://h/new file.xlsx"},
        {"my file", "http://h/my%20file.xlsx", "http://h/new%20file.xlsx"},
        {"my file", "http://h/my file.xlsx", "http://h/new file.xlsx"},
    };
    for (const auto &c : cases) {
        const QString find = QString::fromUtf8(c.find);
        setLine(searchNormal, find, find.contains(QLatin1Char('%')) ? QStringLiteral("new%20file") : QStringLiteral("new file"));
        QString address = QString::fromUtf8(c.address);
        EXPECT_TRUE(run.tryHyperlinkReplace(address, line)) << c.find;
        EXPECT_EQ(address, QString::fromUtf8(c.result)) << c.find;
    }
}

TEST_F(Replacing, linkChangesAreReported)
{
    run.settings->LinkReport = true;
    setLine(searchNormal, QStringLiteral("old"), QStringLiteral("new"));
    for (const bool justFind : {false, true}) {
        run.settings->justfind = justFind;
        status.calls.clear();
        QStringList written;
        const auto write = [&](const QString &text) { written << text; };
        QString link = QStringLiteral("/d/old.xlsx");
        // madeChange returns true and calls the writer only when the run replaces. A search run
        // reports the would-be change but writes nothing.
        EXPECT_EQ(run.madeChange(link, line, write, {}), !justFind);
        QString other = QStringLiteral("/d/other.xlsx");
        EXPECT_FALSE(run.madeChange(other, line, write, {}));
        EXPECT_EQ(written, justFind ? QStringList() : QStringList{QStringLiteral("/d/new.xlsx")});
        // The link report gets a row in both modes, including a "(no change)" row for a link the
        // line does not match.
        EXPECT_EQ(status.callsStartingWith(QStringLiteral("link")),
                  QStringList({QStringLiteral("link 0||/d/old.xlsx => /d/new.xlsx|"),
                               QStringLiteral("link 0||/d/other.xlsx (no change)|")}));
    }
}

// A change counts once the workbook took it. A refused write is the row its refusal gives,
// with the text as it was and nothing counted, in the counter or the link report; a search run
// writes nothing and counts the find.
TEST_F(Replacing, aChangeCountsOnlyOnceItsWriteWentThrough)
{
    // Three outcomes of replaceThenWrite: the writer takes the text, the writer throws, or a
    // search run never calls the writer.
    run.settings->LinkReport = true;
    setLine(searchNormal, QStringLiteral("2023"), QStringLiteral("FY23"));
    const auto refuse = [](const QString &) { throw Exception(QStringLiteral("Type mismatch")); };
    const auto take = [](const QString &) {};
    // Builds the wording of the error row from the writer's exception message; its end is checked
    // below.
    const auto row = [](const QString &reason) { return QStringLiteral("Document property \"Created\": ") + reason; };
    const struct
    {
        const char *name;
        bool justFind;
        bool refused;
        TOfficeThread::TTextOutcome outcome;
        const char *text;
        int counted;
    } cases[] = {
        {"taken", false, false, TOfficeThread::TTextOutcome::Counted, "1/2/FY23", 1},
        {"refused", false, true, TOfficeThread::TTextOutcome::Refused, "1/2/2023", 0},
        {"searched", true, true, TOfficeThread::TTextOutcome::Counted, "1/2/FY23", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        run.settings->justfind = c.justFind;
        // An empty name starts a new file without naming one; it zeroes the file counter, which is
        // why `fileChanges` is compared with `counted` directly.
        run.startNewFile(QString());
        status.calls.clear();
        // The line's counter is kept across the run, so only the difference is checked.
        const int before = run.job().state(line).changes;
        QString text = QStringLiteral("1/2/2023");
        // On a refusal the text is put back to "1/2/2023", nothing is counted and one error row
        // ends with the built wording. In the search case the refusing writer is passed but the
        // result is still Counted, so it is not called.
        EXPECT_EQ(run.replaceThenWrite(text, line, c.refused ? TOfficeThread::TTextWrite(refuse) : take, row), c.outcome);
        EXPECT_EQ(text, QString::fromLatin1(c.text));
        EXPECT_EQ(run.fileChanges, c.counted);
        EXPECT_EQ(run.job().state(line).changes - before, c.counted);
        EXPECT_EQ(status.callsStartingWith(QStringLiteral("error")).size(), c.refused && !c.justFind ? 1 : 0)
            << status.calls.join(QLatin1Char('\n')).toStdString();
        if (c.refused && !c.justFind) {
            EXPECT_TRUE(status.callsStartingWith(QStringLiteral("error")).value(0).endsWith(
                QStringLiteral("Document property \"Created\": Type mismatch|")))
                << status.calls.join(QLatin1Char('\n')).toStdString();
        }
        // A "changes" status row appears exactly when something was counted.
        EXPECT_TRUE(status.callsStartingWith(QStringLiteral("changes")).isEmpty() == (c.counted == 0));
        // A link's refused change has no link-report row: its error row says what happened.
        status.calls.clear();
        QString link = QStringLiteral("/d/2023.xlsx");
        // The same refusal for a link leaves link-report rows at 0; a taken or searched change
        // gives 1.
        run.madeChange(link, line, c.refused ? TOfficeThread::TTextWrite(refuse) : take, row);
        EXPECT_EQ(status.callsStartingWith(QStringLiteral("link")).size(), c.counted);
    }
}

// Answering Replace in the prompt counts only when the workbook then takes the text.
TEST_F(Replacing, anAnsweredReplaceCountsOnlyWhenItsWriteWentThrough)
{
    setLine(searchNormal, QStringLiteral("ab"), QStringLiteral("X"));
    line->Prompt = true;
    // Both writes are asked about and both get answer 6, so the difference lies only in whether
    // the writer throws.
    answers = {6, 6};
    QString value = QStringLiteral("ab");
    EXPECT_EQ(run.replaceThenWrite(
                  value, line, [](const QString &) { throw Exception(QStringLiteral("refused")); },
                  [](const QString &reason) { return reason; }),
              TOfficeThread::TTextOutcome::Refused);
    EXPECT_EQ(run.fileChanges, 0);
    value = QStringLiteral("ab");
    EXPECT_EQ(run.replaceThenWrite(value, line, [](const QString &) {}, [](const QString &reason) { return reason; }),
              TOfficeThread::TTextOutcome::Counted);
    EXPECT_EQ(run.fileChanges, 1);
    EXPECT_EQ(asked.size(), 2);
}

// Starting a workbook records its path in "<settings file>.restart". The content begins with a
// UTF-8 byte order mark and holds the path in UTF-8 followed by CRLF.
TEST_F(Replacing, eachWorkbookIsNamedInTheRestartFile)
{
    const QString settingsFile = testenv::makeTempDir() + QStringLiteral("/job.zdx");
    run.settings->saveToFile(settingsFile);
    run.startNewFile(QStringLiteral("/b/één.xlsx"));
    EXPECT_EQ(testenv::readFile(settingsFile + QStringLiteral(".restart")),
              QByteArray("\xEF\xBB\xBF/b/\xC3\xA9\xC3\xA9n.xlsx\r\n"));
    // Starting with no name removes the restart file rather than writing an empty one.
    run.startNewFile(QString());
    EXPECT_FALSE(QFile::exists(settingsFile + QStringLiteral(".restart")));
}

// The restart file and its temporary file are names the program gives itself beside the
// settings file: a link at either is replaced or removed, never written through, and its target
// stays byte for byte as it was.
TEST_F(Replacing, theRestartFileNeverWritesThroughALink)
{
    // Each kind of link from the test support is planted at either the restart file or its
    // temporary file before the restart file is written.
    for (const char *suffix : {".restart", ".restart.tmp"})
        for (const testenv::LinkKind kind : testenv::kLinkKinds) {
            SCOPED_TRACE(std::string(testenv::linkKindName(kind)) + " at " + suffix);
            const QString settingsFile = testenv::makeTempDir() + QStringLiteral("/job.zdx");
            run.settings->saveToFile(settingsFile);
            const testenv::PlantedLink link(kind, settingsFile + QLatin1String(suffix));
            ASSERT_TRUE(link.planted());

            // The write must remove or replace the planted link. The checks below confirm a
            // regular restart file with the expected content, no temporary file left behind, and
            // the link's target unchanged.
            run.startNewFile(QStringLiteral("/b/x.xlsx"));

            EXPECT_FALSE(QFileInfo(settingsFile + QStringLiteral(".restart")).isSymLink());
            EXPECT_EQ(testenv::readFile(settingsFile + QStringLiteral(".restart")), QByteArray("\xEF\xBB\xBF/b/x.xlsx\r\n"));
            EXPECT_FALSE(QFileInfo(settingsFile + QStringLiteral(".restart.tmp")).isSymLink());
            EXPECT_FALSE(QFileInfo::exists(settingsFile + QStringLiteral(".restart.tmp")));
            EXPECT_TRUE(link.targetUntouched());
        }
}

// doReplace sends the replacement through `replacePart` in passes of at most 120 characters each.
// In the first pass 115 characters of text are followed by the marker "##!##", and each later pass
// searches for that marker. For 255 characters that is 115 + 115 + 25, so 3 passes; for 300 it is
// 115 + 115 + 70, also 3; 254 goes in one pass.
TEST_F(Replacing, longReplacementsGoToTheApplicationInPieces)
{
    const struct
    {
        int length;
        int passes;
    } cases[] = {{254, 1}, {255, 3}, {300, 3}};
    for (const auto &c : cases) {
        QString replacement;
        for (int i = 0; i < c.length; ++i)
            replacement += QChar(u'a' + i % 26);
        setLine(searchPerl, QStringLiteral("f(o+)"), replacement);
        line->Prompt = true;
        line->Whole_Word = true;
        QStringList passes;
        QString cell = QStringLiteral("foo");
        // Stands in for the application. A recording pass, the one using the line's own pattern,
        // sets the cell to the piece and counts a change. Later passes replace the marker text
        // inside the cell, so the cell ends up holding the full replacement.
        run.replacePart = [&](TSearchLineBase *l, bool record) {
            passes.append(QStringLiteral("%1|%2|%3|%4").arg(l->Search_Box).arg(l->Replace_Box.size()).arg(record).arg(l->Prompt));
            // The application's replace over one cell that holds the search text.
            if (record) {
                cell = l->Replace_Box;
                run.changeMade(l);
            } else {
                cell.replace(l->Search_Box, l->Replace_Box);
            }
        };
        run.doReplace(ole::Variant(), line);
        EXPECT_EQ(passes.size(), c.passes) << c.length;
        EXPECT_EQ(cell, replacement) << c.length;
        // Only the first pass keeps Prompt and records; the marker passes turn both off, so the
        // person is asked once and the change counts once.
        if (c.passes > 1) {
            EXPECT_EQ(passes[0], QStringLiteral("f(o+)|120|1|1"));
            EXPECT_EQ(passes[1], QStringLiteral("##!##|120|0|0"));
        }
        // The line is as it was.
        EXPECT_EQ(line->Search_Box, QStringLiteral("f(o+)"));
        EXPECT_EQ(line->Replace_Box, replacement);
        EXPECT_EQ(line->SearchType, int(searchPerl));
        EXPECT_TRUE(line->Prompt);
        EXPECT_TRUE(line->Whole_Word);
        ASSERT_NE(line->Regex(), nullptr);
        EXPECT_EQ(line->Regex()->pattern(), QStringLiteral("f(o+)"));
    }
}

// reduce takes 115 characters unless the piece would end in "^" or "\r", in which case it backs
// off before them. Here that leaves the 113 "x" plus the marker, and the remainder starts with
// "^\r".
TEST_F(Replacing, piecesNeverEndInACaretOrCarriageReturn)
{
    QString remainder = QString(113, QLatin1Char('x')) + QStringLiteral("^\r") + QStringLiteral("tail");
    run.reduce(remainder, line);
    EXPECT_EQ(line->Replace_Box, QString(113, QLatin1Char('x')) + QStringLiteral("##!##"));
    EXPECT_EQ(remainder, QStringLiteral("^\rtail"));
    // A remainder that fits is placed in the line whole, with no marker, and the remainder becomes
    // empty.
    run.reduce(remainder, line);
    EXPECT_EQ(line->Replace_Box, QStringLiteral("^\rtail"));
    EXPECT_TRUE(remainder.isEmpty());
}

// Two colour values differing only slightly map to the same index among the 56 palette entries.
TEST(OfficeThreadPalette, nearestColourIndex)
{
    EXPECT_EQ(TOfficeThread::nearestPaletteIndex(0x0000FF, 56), 3);
    EXPECT_EQ(TOfficeThread::nearestPaletteIndex(0x0000FA, 56), 3);
}

namespace {

// A workbook that knows only whether it is saved.
class SavedFlag : public ole::Dispatch
{
public:
    // Any name other than Saved, compared without regard to case, throws. A put stores the value,
    // and each call returns the current flag, so the test can read what writeOrPutBack left.
    ole::Variant invoke(const ole::Invocation &inv) override
    {
        if (inv.name.compare(QLatin1String("Saved"), Qt::CaseInsensitive) != 0)
            throw Exception(QStringLiteral("Unknown name"));
        if (inv.kind == ole::InvokeKind::Put)
            saved = inv.value.toBool();
        return saved;
    }
    // Starts saved, so each case can show whether writeOrPutBack restores the flag after a write
    // clears it.
    bool saved = true;
};

} // namespace

// A text written in two calls (a code module's delete and insert): when the second is refused
// after the first went through, the old text goes back and the workbook is as clean as it was;
// when even that is refused, the workbook is half-written and says so.
TEST_F(Replacing, aTextWrittenInStepsGetsItsOldTextBackWhenALaterStepIsRefused)
{
    // The write lambda models two calls, a delete that clears the item and the Saved flag, then an
    // insert. `refusedFrom` picks where it throws; writing the old text is treated as the put-back
    // and uses `putBackRefusedFrom`.
    const QString old = QStringLiteral("old code");
    const QString changed = QStringLiteral("new code");
    const struct
    {
        const char *name;
        int refusedFrom; // the first of the write's two calls that is refused, for each write: 0 none, 3 never
        int putBackRefusedFrom;
        const char *left;  // what the item holds afterwards
        bool saved;        // the workbook's Saved afterwards
        bool halfWritten;  // EHalfWritten, else the refusal itself
    } cases[] = {
        {"first call refused", 1, 3, "old code", true, false},
        {"second call refused, put back", 2, 3, "old code", true, false},
        {"second call refused, put back refused", 2, 2, "", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto book = std::make_shared<SavedFlag>();
        QString item = old;
        const auto write = [&](const QString &text) {
            // The value 3 never matches 1 or 2, so both calls of that write go through.
            const int refusedFrom = text == old ? c.putBackRefusedFrom : c.refusedFrom;
            if (refusedFrom == 1)
                throw Exception(QStringLiteral("refused"));
            item.clear(); // the delete
            book->saved = false;
            if (refusedFrom == 2)
                throw Exception(QStringLiteral("refused"));
            item = text; // the insert
        };
        try {
            // The fourth argument is the text to restore and the fifth the new one. The reader
            // lambda lets writeOrPutBack see what the item holds between steps.
            run.writeOrPutBack(ole::Variant(ole::DispatchPtr(book)), write, [&] { return item; }, old, changed);
            ADD_FAILURE() << "the refusal is raised";
        } catch (const EHalfWritten &e) {
            EXPECT_TRUE(c.halfWritten);
            EXPECT_EQ(e.Message(), QStringLiteral("its change was refused (refused) and its text could not be put back "
                                                  "(refused): the workbook is not saved"));
        } catch (const Exception &e) {
            EXPECT_FALSE(c.halfWritten);
            EXPECT_EQ(e.Message(), QStringLiteral("refused"));
        }
        EXPECT_EQ(item, QString::fromLatin1(c.left));
        // Even a successful put-back clears Saved in the lambda, yet the first two cases expect
        // true. writeOrPutBack sets Saved back once the old text is restored, and leaves it false
        // only when the put-back is refused, where EHalfWritten carries both refusals.
        EXPECT_EQ(book->saved, c.saved);
    }
}
