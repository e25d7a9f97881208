// Whole runs along paths that only some files or set-ups take: text files among the
// workbooks, workbooks already open in the application, and workbooks that cannot be
// unprotected.

#include "emailrun_fixture.h"

#include "foundation/core/StdRegistry.h"
#include "platform/ole/Automation.h"

#include <algorithm>

using namespace officethreadtest;
using namespace emailrun;

namespace {

const QByteArray Plain = R"js({"sheets": [{"name": "S", "cells": {"A1": "alpha"}}]})js";

QString suggestion(const char *extension)
{
    return QStringLiteral("|Suggestion - to process %1 files use Quorvix Pro - it is 1000x faster than %2|")
        .arg(QLatin1String(extension), GetProgramName());
}

// The fixture's set-up again, for the next case of a table: its own folder and settings.
class EmailRunPaths : public EmailRun
{
protected:
    void freshRun()
    {
        dir = testenv::makeTempDir(QStringLiteral("books"));
        registerServer();
        delete settings;
        settings = create<TSettings>();
        settings->DisableAddins = false;
        settings->RestartDocCount = 0;
        settings->Backup = false;
        status.calls.clear();
        dialogs.shown.clear();
    }
};

} // namespace

TEST_F(EmailRunPaths, textFilesGetOneSuggestionPerRunAndAreStillProcessed)
{
    const struct
    {
        const char *name;
        QStringList textFiles;
        const char *suggested; // the extension named, or none
    } cases[] = {
        {"comma-separated", {QStringLiteral("a.csv")}, ".CSV"},
        {"tab-separated", {QStringLiteral("b.tab")}, ".TAB"},
        // One suggestion a run, for the first of them.
        {"both", {QStringLiteral("a.CSV"), QStringLiteral("b.tab")}, ".CSV"},
        {"workbooks only", {}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshRun();
        addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
        QStringList paths;
        for (const QString &name : c.textFiles)
            paths << testenv::writeFile(dir + QLatin1Char('/') + name, "alpha,beta\r\n");
        const QString workbook = book(QStringLiteral("z.xlsx"), Plain);
        paths << workbook;

        run(paths);

        QStringList suggestions;
        for (const QString &row : rows(QStringLiteral("error")))
            if (row.contains(QLatin1String("|Suggestion - ")))
                suggestions << row;
        if (c.suggested) {
            ASSERT_EQ(suggestions.size(), 1) << suggestions.join(u'\n').toStdString();
            EXPECT_TRUE(suggestions.first().startsWith(QStringLiteral("error 0|")));
            EXPECT_TRUE(suggestions.first().endsWith(suggestion(c.suggested))) << suggestions.first().toStdString();
        } else {
            EXPECT_TRUE(suggestions.isEmpty());
        }
        // The text files were tried like any other file, and the workbook changed.
        EXPECT_EQ(status.callsStartingWith(QStringLiteral("status Document ")).size(), paths.size())
            << status.calls.join(u'\n').toStdString();
        EXPECT_EQ(cells(workbook).value(QStringLiteral("A1")).toString(), QStringLiteral("omega"));
    }
}

TEST_F(EmailRunPaths, workbooksAlreadyOpenInTheApplicationAreWarnedOfInInteractiveRuns)
{
    const QString warning = QStringLiteral("** Microsoft Excel might be open.\r\nPlease close Microsoft Excel first");
    const struct
    {
        int openBefore;
        bool interactive;
        bool warned;
    } cases[] = {
        {2, true, true},
        {1, true, false},
        {0, true, false},
        {2, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.openBefore << " open, interactive " << c.interactive);
        freshRun();
        addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
        const QString target = book(QStringLiteral("target.xlsx"), Plain);
        // The person's own application, with workbooks of their own open in it.
        const ole::DispatchPtr app = ole::createObject(QStringLiteral("Excel.Application"));
        const ole::DispatchPtr books = app->get(QStringLiteral("Workbooks")).toDispatch();
        for (int i = 0; i < c.openBefore; ++i)
            books->call(QStringLiteral("Open"), {book(QStringLiteral("mine%1.xlsx").arg(i), Plain)});

        run({target}, nullptr, c.interactive);

        QStringList warnings;
        for (const auto &s : dialogs.shown)
            if (s.request.text == warning) {
                warnings << s.request.text;
                EXPECT_EQ(s.request.type, mtWarning);
                EXPECT_EQ(s.request.buttons, TMsgDlgButtons(mbOK));
            }
        EXPECT_EQ(warnings.size(), c.warned ? 1 : 0);
        // The run goes on after the warning, and leaves the person's workbooks open.
        EXPECT_EQ(cells(target).value(QStringLiteral("A1")).toString(), QStringLiteral("omega"));
        EXPECT_EQ(books->get(QStringLiteral("Count")).toInt(), c.openBefore);
        const qint64 pid = ole::serverProcessId(app);
        app->call(QStringLiteral("Quit"));
        EXPECT_TRUE(ended(pid));
    }
}

TEST_F(EmailRunPaths, aWorkbookThatCannotBeUnprotectedIsSkippedWithAnErrorRow)
{
    const struct
    {
        const char *name;
        QByteArray layout;
        const char *openPassword; // the settings' Password, tried when Unprotect without one fails
        bool skipped;
    } cases[] = {
        {"locked with a password", R"js({"sheets": [{"name": "S", "cells": {"A1": "alpha"}}], "workbook_password": "secret"})js",
         "", true},
        {"the open password is another", R"js({"sheets": [{"name": "S", "cells": {"A1": "alpha"}}], "workbook_password": "secret"})js",
         "other", true},
        {"locked without a password", R"js({"sheets": [{"name": "S", "cells": {"A1": "alpha"}}], "structure_locked": true})js",
         "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshRun();
        settings->Password = QLatin1String(c.openPassword);
        addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
        const QString path = book(QStringLiteral("locked.xlsx"), c.layout);
        const QString other = book(QStringLiteral("other.xlsx"), Plain);
        const QString protectionBefore = workbookProtection(path);

        run({path, other});

        const QStringList errors = rows(QStringLiteral("error"));
        const QStringList changed = rows(QStringLiteral("changed"));
        auto mentions = [&](const QStringList &list) {
            return std::count_if(list.begin(), list.end(), [&](const QString &r) { return r.contains(QLatin1String("locked.xlsx")); });
        };
        if (c.skipped) {
            ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
            EXPECT_TRUE(errors.first().contains(QStringLiteral("|Error unprotecting document -"))) << errors.first().toStdString();
            EXPECT_TRUE(errors.first().contains(QStringLiteral("-locked.xlsx")) || errors.first().contains(path))
                << errors.first().toStdString();
            EXPECT_EQ(mentions(changed), 0);
            EXPECT_EQ(mentions(rows(QStringLiteral("notChanged"))), 0);
            EXPECT_EQ(cells(path).value(QStringLiteral("A1")).toString(), QStringLiteral("alpha"));
        } else {
            EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
            EXPECT_EQ(mentions(changed), 1);
            EXPECT_EQ(cells(path).value(QStringLiteral("A1")).toString(), QStringLiteral("omega"));
        }
        EXPECT_EQ(workbookProtection(path), protectionBefore);
        // The next workbook is processed either way.
        EXPECT_EQ(cells(other).value(QStringLiteral("A1")).toString(), QStringLiteral("omega"));
    }
}
