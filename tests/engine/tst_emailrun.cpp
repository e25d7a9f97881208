// Whole spreadsheet runs over cells, protection, hidden rows, backups and failing files.

#include "emailrun_fixture.h"

#include "engine/officeReplace.h"
#include "platform/ole/Automation.h"

#include <sys/stat.h>

#include <deque>

using namespace officethreadtest;

using namespace emailrun;

namespace {

// Two sheets, one with a number, a formula and cells of different case, so that each kind of
// search line in the next test has something to find or to miss.
const QByteArray Mixed = R"js({"sheets": [
  {"name": "One", "cells": {"A1": "alpha beta", "A2": "gamma", "A3": "gamma ray", "A4": "Delta delta",
                            "A5": "epsilon", "A6": 2, "A7": "=SUM(A6,3)", "A8": "zeta"}},
  {"name": "Two", "cells": {"B2": "ALPHA"}}]})js";

// Traced: A1 "alpha beta" becomes "omega beta"; a whole-cell "gamma" changes A2 but not "gamma
// ray" in A3; a case-matched "Delta" changes only the first word of A4; "ep*on" takes all of
// "epsilon"; "SUM" changes only inside A7's formula; and Two!B2 "ALPHA" becomes "omega".
TEST_F(EmailRun, replaceRunAppliesEachKindOfLineAsTheApplicationDoes)
{
    addLine(QStringLiteral("alpha"), QStringLiteral("omega")); // part of a cell, any case
    addLine(QStringLiteral("gamma"), QStringLiteral("G"))->Whole_Word = true;
    addLine(QStringLiteral("Delta"), QStringLiteral("D"))->Match_Case = true;
    addLine(QStringLiteral("ep*on"), QStringLiteral("E"));   // the application's wildcard
    addLine(QStringLiteral("SUM"), QStringLiteral("MAX"));   // only in a formula
    addLine(QStringLiteral("absent"), QStringLiteral("x"));
    const QString path = book(QStringLiteral("a.xlsx"), Mixed);

    run({path});

    const QJsonObject one = cells(path, 0);
    EXPECT_EQ(one.value(QStringLiteral("A1")).toString(), QStringLiteral("omega beta"));
    EXPECT_EQ(one.value(QStringLiteral("A2")).toString(), QStringLiteral("G"));
    EXPECT_EQ(one.value(QStringLiteral("A3")).toString(), QStringLiteral("gamma ray"));
    EXPECT_EQ(one.value(QStringLiteral("A4")).toString(), QStringLiteral("D delta"));
    EXPECT_EQ(one.value(QStringLiteral("A5")).toString(), QStringLiteral("E"));
    EXPECT_EQ(one.value(QStringLiteral("A7")).toString(), QStringLiteral("=MAX(A6,3)"));
    EXPECT_EQ(one.value(QStringLiteral("A8")).toString(), QStringLiteral("zeta"));
    EXPECT_EQ(cells(path, 1).value(QStringLiteral("B2")).toString(), QStringLiteral("omega"));

    // The workbook gets a single changed row, however many of its lines changed something.
    ASSERT_EQ(rows(QStringLiteral("changed")).size(), 1) << status.calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(rows(QStringLiteral("changed")).first().contains(path + QStringLiteral(" - At least ")));
    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << rows(QStringLiteral("error")).join(QLatin1Char('\n')).toStdString();
    // One child row per line with changes; the line that found nothing has none.
    EXPECT_EQ(rows(QStringLiteral("child")).size(), 5);
}

TEST_F(EmailRun, searchOnlyRunReportsFindsAndLeavesEveryFileAsItWas)
{
    addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
    // justfind makes this a search-only run.
    settings->justfind = true;
    const QString found = book(QStringLiteral("a.xlsx"), Mixed);
    const QString without = book(QStringLiteral("b.xlsx"), R"js({"sheets": [{"name": "S", "cells": {"A1": "none"}}]})js");
    QFile f1(found), f2(without);
    ASSERT_TRUE(f1.open(QIODevice::ReadOnly) && f2.open(QIODevice::ReadOnly));
    const QByteArray before1 = f1.readAll(), before2 = f2.readAll();
    f1.close();
    f2.close();

    run({found, without});

    ASSERT_TRUE(f1.open(QIODevice::ReadOnly) && f2.open(QIODevice::ReadOnly));
    EXPECT_EQ(f1.readAll(), before1);
    EXPECT_EQ(f2.readAll(), before2);
    ASSERT_EQ(rows(QStringLiteral("changed")).size(), 1);
    // A file with finds is still listed as changed, its path between bars, while its bytes stay
    // the same.
    EXPECT_TRUE(rows(QStringLiteral("changed")).first().contains(QStringLiteral("|") + found + QStringLiteral("|")));
    ASSERT_EQ(rows(QStringLiteral("notChanged")).size(), 1);
    EXPECT_TRUE(rows(QStringLiteral("notChanged")).first().contains(without));
    // With nothing written, no backup is made either.
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/a.bak")));
}

TEST_F(EmailRun, highlightColoursReplacedCellsAndRemovalClearsTheirFill)
{
    TSearchLine *mark = addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
    mark->Highlight = 1;
    // In 0x00BBGGRR the red byte is the lowest, so the cell's fill, written as RRGGBB, is expected
    // to read FF0000.
    mark->ReplaceHighlightColor = 0x0000FF; // red, as 0x00BBGGRR
    // A2's green fill is expected to be removed once its text is replaced, while A3 matches no
    // line and keeps the same green fill.
    addLine(QStringLiteral("beta"), QStringLiteral("psi"))->Highlight = 2;
    const QString path = book(QStringLiteral("a.xlsx"), R"js({"sheets": [{"name": "S",
        "cells": {"A1": "alpha", "A2": "beta", "A3": "other"}, "fills": {"A2": "00FF00", "A3": "00FF00"}}]})js");

    run({path});

    const QJsonObject sheet = sheets(path).at(0).toObject();
    const QJsonObject fills = sheet.value(QStringLiteral("fills")).toObject();
    EXPECT_EQ(sheet.value(QStringLiteral("cells")).toObject().value(QStringLiteral("A1")).toString(), QStringLiteral("omega"));
    EXPECT_EQ(fills.value(QStringLiteral("A1")).toString(), QStringLiteral("FF0000"));
    EXPECT_FALSE(fills.contains(QStringLiteral("A2")));
    EXPECT_EQ(fills.value(QStringLiteral("A3")).toString(), QStringLiteral("00FF00"));
}

TEST_F(EmailRun, protectedSheetAndHiddenRowsAreProcessedAndPutBackAsTheyWere)
{
    addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
    // The password opens the Locked sheet for the run; ProcessHidden lets hidden row 3 of the Open
    // sheet be searched.
    settings->UnprotectPassword = QStringLiteral("pw");
    settings->ProcessHidden = true;
    const QString path = book(QStringLiteral("a.xlsx"), R"js({"sheets": [
        {"name": "Open", "cells": {"A1": "alpha", "A3": "alpha"}, "hidden_rows": [3]},
        {"name": "Locked", "cells": {"A1": "alpha"}, "password": "pw"}],
        "structure_locked": true})js");
    // The sheet's protection, password and all, must read exactly the same after the run.
    const QString protectionBefore = sheets(path).at(1).toObject().value(QStringLiteral("protection")).toString();
    ASSERT_TRUE(protectionBefore.contains(QLatin1String("password=")));
    // The workbook is protected without a password, which the run must not drop.
    const QString workbookProtectionBefore = workbookProtection(path);
    ASSERT_TRUE(workbookProtectionBefore.contains(QLatin1String("lockStructure")));

    run({path});

    EXPECT_EQ(workbookProtection(path), workbookProtectionBefore);

    const QJsonArray after = sheets(path);
    const QJsonObject open = after.at(0).toObject();
    EXPECT_EQ(open.value(QStringLiteral("cells")).toObject().value(QStringLiteral("A3")).toString(), QStringLiteral("omega"));
    // A3 is changed although its row is hidden, and the row is hidden again afterwards.
    EXPECT_EQ(open.value(QStringLiteral("hidden_rows")).toArray(), QJsonArray({3}));
    const QJsonObject locked = after.at(1).toObject();
    EXPECT_EQ(locked.value(QStringLiteral("cells")).toObject().value(QStringLiteral("A1")).toString(), QStringLiteral("omega"));
    EXPECT_EQ(locked.value(QStringLiteral("protection")).toString(), protectionBefore);
}

TEST_F(EmailRun, backupKeepsTheOriginalAndTheFileKeepsItsDates)
{
    addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
    settings->Backup = true;
    settings->RetainFileDates = true;
    const QString path = book(QStringLiteral("a.xlsx"), R"js({"sheets": [{"name": "S", "cells": {"A1": "alpha"}}]})js");
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    // A fixed past time, so that keeping the file's date is told apart from the time of the save.
    const QDateTime stamp(QDate(2020, 5, 17), QTime(8, 30), Qt::UTC);
    ASSERT_TRUE(original.open(QIODevice::ReadWrite));
    ASSERT_TRUE(original.setFileTime(stamp, QFileDevice::FileModificationTime));
    original.close();

    run({path});

    EXPECT_EQ(cells(path).value(QStringLiteral("A1")).toString(), QStringLiteral("omega"));
    // With RetainFileDates the saved workbook gets its old modification time back, and the backup
    // carries that same time.
    EXPECT_EQ(QFileInfo(path).lastModified().toUTC(), stamp);
    QFile backup(dir + QStringLiteral("/a.bak"));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), before);
    EXPECT_EQ(QFileInfo(backup.fileName()).lastModified().toUTC(), stamp);
}

TEST_F(EmailRun, aChangedWorkbookWhoseBackupCannotBeMadeIsNotSaved)
{
    addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
    settings->Backup = true;
    const QString path = book(QStringLiteral("a.xlsx"), R"js({"sheets": [{"name": "S", "cells": {"A1": "alpha"}}]})js");
    const QString other = book(QStringLiteral("b.xlsx"), R"js({"sheets": [{"name": "S", "cells": {"A1": "alpha"}}]})js");
    const QByteArray before = fileBytes(path);
    // A folder where the backup should go: a failure that does not depend on permissions.
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/a.bak")));

    run({path, other});

    // The workbook is left byte for byte as it was and is not reported as changed; only one error
    // row is written for it.
    EXPECT_EQ(fileBytes(path), before);
    const QStringList errors = rows(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Not saved: its backup copy could not be made"))) << errors[0].toStdString();
    EXPECT_FALSE(rows(QStringLiteral("changed")).join(QLatin1Char('\n')).contains(path));
    // The run goes on: the next workbook is backed up and changed.
    EXPECT_EQ(cells(other).value(QStringLiteral("A1")).toString(), QStringLiteral("omega"));
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("/b.bak")));
}

TEST_F(EmailRun, aWorkbookOpenInAnotherServerIsReportedAndLeftAlone)
{
    addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
    const QString held = book(QStringLiteral("held.xlsx"), R"js({"sheets": [{"name": "S", "cells": {"A1": "alpha"}}]})js");
    const QString free = book(QStringLiteral("free.xlsx"), R"js({"sheets": [{"name": "S", "cells": {"A1": "alpha"}}]})js");
    const QByteArray before = fileBytes(held);
    // Another server (another run's, say) has the workbook open.
    const QByteArray entry = "server=" + privateServer().toUtf8() + "\n";
    testenv::ScopedEnv other("ZANDREL_AUTOMATION_CLASSES",
                             testenv::writeFile(dir + QStringLiteral("/other.ini"),
                                                "[Other.Application]\nclass=Other.Application\n" + entry));
    // Opens the workbook in another server before the run, so the run meets it already open.
    const ole::DispatchPtr otherApp = ole::createObject(QStringLiteral("Other.Application"));
    const ole::Variant otherBook =
        otherApp->get(QStringLiteral("Workbooks")).toDispatch()->call(QStringLiteral("Open"), {held});
    // The classes variable was pointed at the other server's file; this puts the run's own server
    // back for the run.
    registerServer(); // the run's own registry again

    run({held, free});

    EXPECT_EQ(fileBytes(held), before);
    const QStringList errors = rows(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    // The held workbook is reported and not saved, and the free one is still processed.
    EXPECT_TRUE(errors[0].contains(QStringLiteral("open elsewhere and was opened read-only"))) << errors[0].toStdString();
    EXPECT_EQ(cells(free).value(QStringLiteral("A1")).toString(), QStringLiteral("omega"));
    // Closes the workbook without saving and quits the other server.
    otherBook.toDispatch()->call(QStringLiteral("Close"), {false});
    otherApp->call(QStringLiteral("Quit"));
}

TEST_F(EmailRun, filesThatCannotBeProcessedGiveErrorRowsAndTheRunGoesOn)
{
    addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
    const QByteArray plain = R"js({"sheets": [{"name": "S", "cells": {"A1": "alpha"}}]})js";
    const QString first = book(QStringLiteral("a.xlsx"), plain);
    // A file with the right extension but no workbook inside it.
    const QString unreadable = testenv::writeFile(dir + QStringLiteral("/b.xlsx"), "this is no workbook");
    // Never created, so it is missing when its turn comes.
    const QString vanished = dir + QStringLiteral("/c.xlsx");
    const QString last = book(QStringLiteral("d.xlsx"), plain);

    run({first, unreadable, vanished, last});

    const QStringList errors = rows(QStringLiteral("error"));
    // The errors come in the order of the files, and each names its file followed by "-" and the
    // reason.
    ASSERT_EQ(errors.size(), 2) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors.at(0).contains(QLatin1Char('|') + unreadable + QLatin1Char('-')));
    EXPECT_TRUE(errors.at(1).contains(vanished + QStringLiteral("-File no longer exists")));
    // The two good workbooks are changed although the two bad ones sit between them.
    EXPECT_EQ(rows(QStringLiteral("changed")).size(), 2);
    EXPECT_EQ(cells(first).value(QStringLiteral("A1")).toString(), QStringLiteral("omega"));
    EXPECT_EQ(cells(last).value(QStringLiteral("A1")).toString(), QStringLiteral("omega"));
}

// How each run ends for whoever started it: clean, with files that failed, or without
// reaching any file. A workbook whose save failed stands in the errors only and does not
// count as changed.
TEST_F(EmailRun, eachRunEndsWithTheOutcomeOfItsFiles)
{
    const QByteArray plain = R"js({"sheets": [{"name": "S", "cells": {"A1": "alpha"}}]})js";
    // The rule makes only the save of a.xlsx fail, with that description, so b.xlsx is still
    // saved.
    const QString saveFails = testenv::writeFile(dir + QStringLiteral("/save-fails.ini"),
                                                 "[rule full]\nmember=Save\nfile=a.xlsx\naction=fail\n"
                                                 "description=No space left on device\n");
    enum Server { Normal, FailingSave, Missing };
    const struct
    {
        const char *name;
        QStringList files; // "a.xlsx" and "b.xlsx" are workbooks, "bad.xlsx" is none, "gone.xlsx" is missing
        Server server;
        TRunEnd::Code code;
        const char *reasonHas;
        int changed;
        const char *statusText;
    } cases[] = {
        {"every file changed", {"a.xlsx", "b.xlsx"}, Normal, TRunEnd::Completed, "", 2,
         "Complete. 2 documents changed (2 processed)"},
        {"a file that is no workbook", {"a.xlsx", "bad.xlsx"}, Normal, TRunEnd::FilesFailed, "bad.xlsx", 1,
         "Complete. 1 documents changed (2 processed)"},
        {"a file gone before its turn", {"a.xlsx", "gone.xlsx"}, Normal, TRunEnd::FilesFailed, "File no longer exists", 1,
         "Complete. 1 documents changed (2 processed)"},
        {"a save that fails", {"a.xlsx", "b.xlsx"}, FailingSave, TRunEnd::FilesFailed,
         "Error saving file-No space left on device", 1, "Complete. 1 documents changed (2 processed)"},
        {"no file at all", {}, Normal, TRunEnd::NotStarted, "No files matched", 0,
         "Complete. 0 documents changed (0 processed)"},
        {"no server", {"a.xlsx"}, Missing, TRunEnd::NotStarted, "is not installed", 0, ""},
    };
    // Each case writes a.xlsx and b.xlsx anew, rewrites bad.xlsx and removes gone.xlsx, so a case
    // never sees what an earlier case left behind.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *name : {"a.xlsx", "b.xlsx"})
            book(QLatin1String(name), plain);
        testenv::writeFile(dir + QStringLiteral("/bad.xlsx"), "this is no workbook");
        QFile::remove(dir + QStringLiteral("/gone.xlsx"));
        // The class name points at a server program that does not exist, so the run cannot start
        // any server.
        if (c.server == Missing)
            classes = std::make_unique<testenv::ScopedEnv>(
                "ZANDREL_AUTOMATION_CLASSES",
                testenv::writeFile(dir + QStringLiteral("/none.ini"),
                                   "[Excel.Application]\nclass=Excel.Application.16\nserver=/nonexistent/sheetserver\n"));
        else
            registerServer(c.server == FailingSave ? "--test-hooks " + saveFails.toUtf8() : QByteArray());
        // A run may leave settings null, so each case makes new ones when needed.
        if (!settings)
            settings = create<TSettings>();
        settings->DisableAddins = false;
        settings->RestartDocCount = 0;
        settings->Backup = false;
        addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
        QStringList paths;
        for (const QString &f : c.files)
            paths.append(dir + QLatin1Char('/') + f);
        // Gathers how each run ended; exactly one end is expected per run.
        FakeMainWindow owner;
        FakeStatusWindow window; // its failures are this run's alone

        run(paths, &window);

        ASSERT_EQ(owner.ends.size(), 1);
        EXPECT_EQ(owner.ends.at(0).code, c.code) << owner.ends.at(0).reason.toStdString();
        EXPECT_TRUE(owner.ends.at(0).reason.contains(QLatin1String(c.reasonHas))) << owner.ends.at(0).reason.toStdString();
        const QStringList changed = window.callsStartingWith(QStringLiteral("changed "));
        EXPECT_EQ(changed.size(), c.changed) << changed.join(QLatin1Char('\n')).toStdString();
        if (c.server == FailingSave) {
            // The workbook whose save failed has no changed row and keeps its old cell.
            EXPECT_FALSE(changed.join(QLatin1Char('\n')).contains(dir + QStringLiteral("/a.xlsx")));
            EXPECT_EQ(cells(dir + QStringLiteral("/a.xlsx")).value(QStringLiteral("A1")).toString(), QStringLiteral("alpha"));
        }
        // An empty statusText skips the status check, as in the case with no server.
        if (*c.statusText) {
            EXPECT_TRUE(window.calls.contains(QStringLiteral("status ") + QLatin1String(c.statusText)))
                << window.calls.join(QLatin1Char('\n')).toStdString();
        }
    }
}

TEST_F(EmailRun, serverKilledOnAWorkbookAndRestartsEveryFewDocumentsLeaveTheOthersProcessed)
{
    const QString journal = dir + QStringLiteral("/calls.log");
    // The journal logs each call the servers receive; the rule makes any server crash when it
    // opens b.xlsx.
    const QString hooks = testenv::writeFile(dir + QStringLiteral("/hooks.ini"),
                                             "[server]\njournal=" + journal.toUtf8() +
                                                 "\n\n[rule crash]\nmember=Open\nfile=b.xlsx\naction=crash\n");
    registerServer("--test-hooks " + hooks.toUtf8());
    addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
    // The server is also restarted after every two documents.
    settings->RestartDocCount = 2;
    const QByteArray plain = R"js({"sheets": [{"name": "S", "cells": {"A1": "alpha"}}]})js";
    QStringList paths;
    for (const char *name : {"a.xlsx", "b.xlsx", "c.xlsx", "d.xlsx"})
        paths.append(book(QLatin1String(name), plain));

    run(paths);

    ASSERT_EQ(rows(QStringLiteral("error")).size(), 1) << status.calls.join(QLatin1Char('\n')).toStdString();
    // The only error belongs to b.xlsx, and a.xlsx, c.xlsx and d.xlsx are all changed.
    EXPECT_TRUE(rows(QStringLiteral("error")).first().contains(paths.at(1)));
    EXPECT_EQ(rows(QStringLiteral("changed")).size(), 3);
    for (int i : {0, 2, 3})
        EXPECT_EQ(cells(paths.at(i)).value(QStringLiteral("A1")).toString(), QStringLiteral("omega")) << i;
    // Every server numbers its calls from 1: more than one start means restarts happened.
    QFile log(journal);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    int servers = 0;
    // Each journal line that starts with "1" and a tab is the first call of a newly started
    // server; the test expects at least three such starts over the four workbooks.
    for (const QByteArray &line : log.readAll().split('\n'))
        servers += line.startsWith("1\t") ? 1 : 0;
    EXPECT_GE(servers, 3);
}

// Each call to the server costs a round trip; what a workbook's lifetime fixes (its list of
// worksheets) is asked for once per workbook, not once per line or step.
TEST_F(EmailRun, replaceRunFetchesEachWorkbooksWorksheetsOnce)
{
    const QString journal = dir + QStringLiteral("/calls.log");
    // Only a journal, with no rules, so the run goes as usual and every call is logged.
    const QString hooks = testenv::writeFile(dir + QStringLiteral("/hooks.ini"), "[server]\njournal=" + journal.toUtf8() + "\n");
    registerServer("--test-hooks " + hooks.toUtf8());
    addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
    // A second line that finds nothing still works through the workbook, which would show any
    // repeated fetch of its worksheets.
    addLine(QStringLiteral("absent"), QStringLiteral("x"));
    const QString path = book(QStringLiteral("a.xlsx"), Mixed);

    run({path});

    ASSERT_EQ(cells(path, 0).value(QStringLiteral("A1")).toString(), QStringLiteral("omega beta"));
    QFile log(journal);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QMap<QString, int> calls;
    for (const QString &line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // Field 0 is the call's number; fields 1 and 2 together form the key, such as
        // "Workbook.Worksheets get"; shorter lines are skipped.
        if (fields.size() >= 3)
            ++calls[fields.at(1) + QLatin1Char(' ') + fields.at(2)];
    }
    // The whole count is printed only when the check below fails, to show which calls were made.
    QString all;
    for (auto it = calls.cbegin(); it != calls.cend(); ++it)
        all += QStringLiteral("%1 %2\n").arg(it.value()).arg(it.key());
    // Exactly one fetch of the worksheets for the workbook, even with two lines.
    EXPECT_EQ(calls.value(QStringLiteral("Workbook.Worksheets get")), 1) << all.toStdString();
}

// What one question of the walk showed.
struct AskedAbout
{
    // file is the place string the prompt was given; before, found and after split the cell's text
    // around the match.
    QString file, before, found, after;
    // The cell's text as shown, the match between bars.
    std::string shown() const { return (before + QLatin1Char('|') + found + QLatin1Char('|') + after).toStdString(); }
};

// Answers in turn (Cancel when they run out) and records each question.
std::shared_ptr<QList<AskedAbout>> answerInTurn(std::deque<int> answers)
{
    // The list and the answers left are shared pointers, so the prompt's copies of them and the
    // caller's list stay the same objects for as long as the installed prompt lives.
    auto asked = std::make_shared<QList<AskedAbout>>();
    auto left = std::make_shared<std::deque<int>>(std::move(answers));
    TOfficeThread::setReplacePrompt([asked, left](const QString &prelim, const QString &found, const QString &postlim,
                                                  QString &, int, const QString &, const QString &filename) {
        // Every question is recorded, including one that is answered with Cancel because the
        // answers have run out.
        asked->append({filename, prelim, found, postlim});
        if (left->empty())
            return int(TQueryReplace::Cancel);
        const int answer = left->front();
        left->pop_front();
        return answer;
    });
    return asked;
}

struct PromptCase
{
    const char *name;
    std::vector<int> answers;
    // The A2, A3 and A4 values joined in that order, so "yxy" means A2 and A4 were replaced and A3
    // was not.
    const char *first;  // A2:A4 of the first workbook after the run, "y" replaced
    const char *second; // the same of the second workbook
    int prompts;        // answers asked for
};

class EmailRunPrompt : public EmailRun, public ::testing::WithParamInterface<PromptCase>
{
};

TEST_P(EmailRunPrompt, answersDecideWhichCellsChange)
{
    const PromptCase &c = GetParam();
    addLine(QStringLiteral("x"), QStringLiteral("y"))->Prompt = true;
    // The answers are handed out in the order the questions come, across both workbooks.
    const std::shared_ptr<QList<AskedAbout>> asked = answerInTurn({c.answers.begin(), c.answers.end()});
    // A1 holds no match, so each workbook asks at most three questions: A2, A3 and A4.
    const QByteArray layout = R"js({"sheets": [{"name": "S", "cells": {"A1": "head", "A2": "x", "A3": "x", "A4": "x"}}]})js";
    const QString first = book(QStringLiteral("a.xlsx"), layout);
    const QString second = book(QStringLiteral("b.xlsx"), layout);

    run({first, second});

    auto column = [this](const QString &path) {
        const QJsonObject all = cells(path);
        QString out;
        for (const char *ref : {"A2", "A3", "A4"})
            out += all.value(QLatin1String(ref)).toString();
        return out;
    };
    EXPECT_EQ(column(first), QLatin1String(c.first));
    EXPECT_EQ(column(second), QLatin1String(c.second));
    EXPECT_EQ(asked->size(), c.prompts);
    // Every question shows exactly the cell's "x" as its match.
    for (const AskedAbout &question : *asked)
        EXPECT_EQ(question.found.toStdString(), "x");
}

// Traced from the expectations: replaceAndSkip asks all six questions, three per workbook;
// replaceAllInFile changes the rest of a.xlsx after its first answer, then asks three more for
// b.xlsx; skipFile leaves a.xlsx as it was and asks three for b.xlsx; replaceAllInRun changes both
// workbooks after a single question; cancel stops after its second answer, with only A2 changed.
INSTANTIATE_TEST_SUITE_P(
    Answers, EmailRunPrompt,
    ::testing::Values(PromptCase{"replaceAndSkip", {6, 7, 6, 7, 7, 7}, "yxy", "xxx", 6},
                      PromptCase{"replaceAllInFile", {20, 7, 6, 7}, "yyy", "xyx", 4},
                      PromptCase{"skipFile", {21, 6, 6, 6}, "xxx", "yyy", 4},
                      PromptCase{"replaceAllInRun", {22}, "yyy", "yyy", 1},
                      PromptCase{"cancel", {6, 2}, "yxx", "xxx", 2}),
    [](const ::testing::TestParamInfo<PromptCase> &info) { return std::string(info.param.name); });

TEST_F(EmailRun, eachQuestionOfTheWalkNamesItsCellAndShowsTheMatchInTheCellsText)
{
    addLine(QStringLiteral("colour"), QStringLiteral("color"))->Prompt = true;
    const std::shared_ptr<QList<AskedAbout>> asked =
        answerInTurn({TQueryReplace::Replace, TQueryReplace::Skip, TQueryReplace::Skip});
    const QString path = book(QStringLiteral("a.xlsx"), R"js({"sheets": [{"name": "Paint",
        "cells": {"A1": "colour 1", "A2": "colour 2", "A3": "colour 3"}}]})js");

    run({path});

    // The walk starts after the active cell, A1, and comes round to it last.
    const QString where = path + QStringLiteral(" - worksheet Paint, cell ");
    ASSERT_EQ(asked->size(), 3);
    for (int i = 0; i < 3; ++i) {
        // n counts the cells in walk order: i 0 gives 2, i 1 gives 3, and i 2 gives 1, so the
        // active cell A1 is asked about last.
        const QString n = QString::number((i + 1) % 3 + 1);
        EXPECT_EQ(asked->at(i).file.toStdString(), (where + QStringLiteral("A") + n).toStdString()) << i;
        EXPECT_EQ(asked->at(i).shown(), "|colour| " + n.toStdString()) << i;
    }
    const QJsonObject after = cells(path);
    // Only A2, the cell of the first question, was replaced.
    EXPECT_EQ(after.value(QStringLiteral("A1")).toString().toStdString(), "colour 1");
    EXPECT_EQ(after.value(QStringLiteral("A2")).toString().toStdString(), "color 2");
    EXPECT_EQ(after.value(QStringLiteral("A3")).toString().toStdString(), "colour 3");
}

TEST_F(EmailRun, aQuestionShowsAFormulaAndAWildcardMatchInPlace)
{
    addLine(QStringLiteral("SUM"), QStringLiteral("MAX"))->Prompt = true;
    addLine(QStringLiteral("b?t*o"), QStringLiteral("x"))->Prompt = true;
    // One question for each line, both skipped, so the workbook stays as it was.
    const std::shared_ptr<QList<AskedAbout>> asked = answerInTurn({TQueryReplace::Skip, TQueryReplace::Skip});
    // A sheet name with a space in it must appear unchanged in the place string.
    const QString path = book(QStringLiteral("a.xlsx"), R"js({"sheets": [{"name": "Q 1",
        "cells": {"A1": "head", "B3": "=SUM(A6,3)", "C4": "a BETTER photo, too"}}]})js");

    run({path});

    ASSERT_EQ(asked->size(), 2);
    EXPECT_EQ(asked->at(0).file.toStdString(), (path + QStringLiteral(" - worksheet Q 1, cell B3")).toStdString());
    // A formula is shown with its "=" and the match inside it.
    EXPECT_EQ(asked->at(0).shown(), "=|SUM|(A6,3)");
    EXPECT_EQ(asked->at(1).file.toStdString(), (path + QStringLiteral(" - worksheet Q 1, cell C4")).toStdString());
    // Any case, and "*" takes as much as it can.
    EXPECT_EQ(asked->at(1).shown(), "a |BETTER photo, too|");
}

} // namespace
