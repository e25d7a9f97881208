// A workbook whose path names another file by the time the run saves it: a symbolic link put in
// its place while the run works on it. The run neither backs up nor saves through the link, so
// the file it names stays exactly as it was, and the workbook gets an error row. A workbook that
// was reached through a link from the start is changed through it, as any other. A link at the
// backup's name, a name the program chose, is never written through either.

#include "emailrun_fixture.h"

#include "engine/ReplaceAnswers.h"
#include "support/PlantedLink.h"

#include <optional>
#include <vector>

using namespace emailrun;

namespace {

TEST_F(EmailRun, aLinkPutInPlaceOfAWorkbookDuringTheRunIsNeverWrittenThrough)
{
    const QByteArray layout = R"js({"sheets": [{"name": "S", "cells": {"A1": "x"}}]})js";
    struct Case
    {
        const char *name;
        bool linkedBeforeTheRun; // the path is a link to a workbook elsewhere from the start
        bool swapped;            // the path becomes a link to an outside text file during the run
        bool backup;
    } cases[] = {
        {"swapped, with backups", false, true, true},
        {"swapped, without backups", false, true, false},
        {"linked before the run", true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delete settings; // a run takes its settings: each case gets its own
        settings = create<TSettings>();
        settings->DisableAddins = false;
        settings->RestartDocCount = 0;
        settings->Backup = c.backup;
        settings->RetainFileDates = true;
        addLine(QStringLiteral("x"), QStringLiteral("y"))->Prompt = true;
        status.calls.clear();

        const QString outside = testenv::makeTempDir(QStringLiteral("outside"));
        const QString text = testenv::writeFile(outside + QStringLiteral("/passwd"), "root:x:0:0:root:/root:/bin/bash\n");
        const QDateTime textWritten = QFileInfo(text).lastModified();
        const QString path = dir + QStringLiteral("/book.xlsx");
        QFile::remove(path);
        QFile::remove(dir + QStringLiteral("/book.bak"));
        QString target = path;
        if (c.linkedBeforeTheRun) {
            target = outside + QStringLiteral("/real.xlsx");
            QFile::rename(book(QStringLiteral("book.xlsx"), layout), target);
            ASSERT_TRUE(QFile::link(target, path));
        } else {
            book(QStringLiteral("book.xlsx"), layout);
        }

        // The question about the match comes while the workbook is open in the server.
        TOfficeThread::setReplacePrompt([&](const QString &, const QString &, const QString &, QString &, int,
                                            const QString &, const QString &) {
            if (c.swapped) {
                QFile::remove(path);
                QFile::link(text, path);
            }
            return int(TReplaceAnswers::Replace);
        });
        run({path});

        const QString all = status.calls.join(QLatin1Char('\n'));
        EXPECT_EQ(testenv::readFile(text), QByteArray("root:x:0:0:root:/root:/bin/bash\n"));
        EXPECT_EQ(QFileInfo(text).lastModified(), textWritten);
        EXPECT_TRUE(QFileInfo(path).isSymLink());
        if (c.swapped) {
            EXPECT_TRUE(rows(QStringLiteral("changed")).isEmpty()) << all.toStdString();
            const QStringList errors = rows(QStringLiteral("error"));
            ASSERT_EQ(errors.size(), 1) << all.toStdString();
            EXPECT_TRUE(errors.first().contains(path)) << errors.first().toStdString();
            EXPECT_TRUE(errors.first().contains(QStringLiteral("replaced or changed since it was opened")))
                << errors.first().toStdString();
            EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/book.bak")));
        } else {
            EXPECT_EQ(rows(QStringLiteral("changed")).size(), 1) << all.toStdString();
            EXPECT_EQ(cells(target).value(QStringLiteral("A1")).toString(), QStringLiteral("y"));
        }
    }
}

// The backup's name is the program's own, beside the workbook: whatever is there before the run,
// a link of any kind included, is replaced by the backup, which holds the workbook as it was,
// and the link's target stays byte for byte as it was (a dangling link's stays absent). A folder
// there is an error row, and the workbook stays unchanged.
TEST_F(EmailRun, aLinkAtTheBackupsNameIsReplacedNeverWrittenThrough)
{
    using testenv::LinkKind;
    const QByteArray layout = R"js({"sheets": [{"name": "S", "cells": {"A1": "x"}}]})js";
    std::vector<std::optional<LinkKind>> cases(std::begin(testenv::kLinkKinds), std::end(testenv::kLinkKinds));
    cases.push_back(std::nullopt); // a folder
    for (const std::optional<LinkKind> &kind : cases) {
        SCOPED_TRACE(kind ? testenv::linkKindName(*kind) : "folder");
        delete settings; // a run takes its settings: each case gets its own
        settings = create<TSettings>();
        settings->DisableAddins = false;
        settings->RestartDocCount = 0;
        settings->Backup = true;
        addLine(QStringLiteral("x"), QStringLiteral("y"));
        status.calls.clear();

        const QString path = dir + QStringLiteral("/book.xlsx");
        const QString backup = dir + QStringLiteral("/book.bak");
        QFile::remove(path);
        QFile::remove(backup);
        QDir(backup).removeRecursively();
        const QByteArray before = fileBytes(book(QStringLiteral("book.xlsx"), layout));
        std::optional<testenv::PlantedLink> link;
        if (kind) {
            link.emplace(*kind, backup);
            ASSERT_TRUE(link->planted());
        } else {
            ASSERT_TRUE(QDir().mkdir(backup));
        }

        run({path});

        const QString all = status.calls.join(QLatin1Char('\n'));
        if (link) {
            EXPECT_TRUE(link->targetUntouched());
            EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << all.toStdString();
            EXPECT_EQ(rows(QStringLiteral("changed")).size(), 1) << all.toStdString();
            EXPECT_EQ(cells(path).value(QStringLiteral("A1")).toString(), QStringLiteral("y"));
            EXPECT_FALSE(QFileInfo(backup).isSymLink());
            EXPECT_TRUE(QFileInfo(backup).isFile());
            EXPECT_EQ(fileBytes(backup), before);
        } else {
            EXPECT_TRUE(rows(QStringLiteral("changed")).isEmpty()) << all.toStdString();
            const QStringList errors = rows(QStringLiteral("error"));
            ASSERT_EQ(errors.size(), 1) << all.toStdString();
            EXPECT_TRUE(errors.first().contains(QStringLiteral("backup copy could not be made"))) << errors.first().toStdString();
            EXPECT_EQ(fileBytes(path), before);
            EXPECT_TRUE(QFileInfo(backup).isDir());
        }
    }
}

} // namespace
