// A workbook's save whose server was killed before it answered. What the run reports must be what
// is on disk: a save that got as far as renaming the new file over the workbook happened, and
// the workbook counts as changed with its backup; a save that did not is an error row. The copy
// a killed server was writing beside the workbook is removed, since nobody else ever will; the
// temporaries of live servers stay.

#include "emailrun_fixture.h"

#include "engine/ServerSaveWatch.h"
#include "engine/statusform.h"
#include "foundation/core/StdRegistry.h"
#include "platform/ole/OleErrors.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/TemporaryBeside.h"
#include "support/ReportSections.h"

#include <QLabel>

#include <unistd.h>

using namespace officethreadtest;
using namespace emailrun;

namespace {

QString temporaryOf(qint64 pid, const QString &folder, const QString &made = QStringLiteral("Ab12Cd"))
{
    return folder + QLatin1Char('/') + rtl::serverSaveTemporaryPrefix(pid) + made;
}

bool renamed(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A call whose answer never came: the server's connection ended under it.
const EOleSysError NoAnswer(QStringLiteral("The remote procedure call failed"), ole::hr::RpcCallFailed);

TEST(ServerSaveWatch, aFailedSaveCountsAsSavedOnlyWhenTheServersOwnRenameReplacedTheWorkbook)
{
    const qint64 server = testenv::endedPid();
    const qint64 otherServer = testenv::endedPid();
    enum Change { ServerRenamesOver, OtherServerRenamesOver, OtherFileRenamedOver, ServerRenamesElsewhere, RewrittenInPlace, Nothing };
    const struct
    {
        const char *name;
        Change change;
        bool linked;      // the run names the workbook through a link in another folder
        bool pidKnown;    // false: a server in the run's own process
        bool saved;
    } cases[] = {
        {"the server's temporary renamed over the workbook", ServerRenamesOver, false, true, true},
        {"the same over the file a link names", ServerRenamesOver, true, true, true},
        {"the same, with the server's pid unknown", ServerRenamesOver, false, false, false},
        {"another server's temporary renamed over it", OtherServerRenamesOver, false, true, false},
        {"another program's file renamed over it", OtherFileRenamedOver, false, true, false},
        {"the server's temporary renamed elsewhere, the workbook rewritten by another", ServerRenamesElsewhere, false, true, false},
        {"the workbook rewritten in place", RewrittenInPlace, false, true, false},
        {"the workbook untouched", Nothing, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = testenv::makeTempDir(QStringLiteral("saved"));
        const QString workbook = testenv::writeFile(folder + QStringLiteral("/book.xlsx"), "as opened");
        QString path = workbook;
        if (c.linked) {
            path = testenv::makeTempDir(QStringLiteral("linked")) + QStringLiteral("/link.xlsx");
            ASSERT_TRUE(QFile::link(workbook, path));
        }
        const rtl::FileIdentity opened = rtl::FileIdentity::ofPath(path);
        ServerSaveWatch watch(path, c.pidKnown ? server : 0, opened);

        bool saved = true;
        try {
            watch.save([&] {
                switch (c.change) {
                case ServerRenamesOver:
                    ASSERT_TRUE(renamed(testenv::writeFile(temporaryOf(server, folder), "saved"), workbook));
                    break;
                case OtherServerRenamesOver:
                    ASSERT_TRUE(renamed(testenv::writeFile(temporaryOf(otherServer, folder), "saved"), workbook));
                    break;
                case OtherFileRenamedOver:
                    ASSERT_TRUE(renamed(testenv::writeFile(folder + QStringLiteral("/.book.xlsx.part"), "saved"), workbook));
                    break;
                case ServerRenamesElsewhere:
                    ASSERT_TRUE(renamed(testenv::writeFile(temporaryOf(server, folder), "saved"),
                                        folder + QStringLiteral("/other.xlsx")));
                    testenv::writeFile(workbook, "written by another");
                    break;
                case RewrittenInPlace:
                    testenv::writeFile(workbook, "written by another");
                    break;
                case Nothing:
                    break;
                }
                throw NoAnswer;
            });
        } catch (const EOleSysError &e) {
            saved = false;
            EXPECT_EQ(e.ErrorCode(), ole::hr::RpcCallFailed) << "the failure is raised as it came";
        }
        EXPECT_EQ(saved, c.saved);
    }
}

TEST(ServerSaveWatch, onlyTheEndedServersTemporariesBesideTheWorkbookAreRemoved)
{
    const QString folder = testenv::makeTempDir(QStringLiteral("leftovers"));
    const QString workbook = testenv::writeFile(folder + QStringLiteral("/book.xlsx"), "workbook");
    const rtl::FileIdentity opened = rtl::FileIdentity::ofPath(workbook);
    const qint64 ended = testenv::endedPid();
    const qint64 live = QCoreApplication::applicationPid();
    const QString prefix = rtl::serverSaveTemporaryPrefix(ended);

    const QString leftover = testenv::writeFile(temporaryOf(ended, folder), "copy");
    QStringList kept;
    for (const QString &name : {
             prefix + QStringLiteral("Ab12C"),   // not what mkstemp makes
             prefix + QStringLiteral("Ab12Cd.xlsx"),
             rtl::serverSaveTemporaryPrefix(testenv::endedPid()) + QStringLiteral("Ab12Cd"), // another run's server
             rtl::serverSaveTemporaryPrefix(live) + QStringLiteral("Ab12Cd"),       // a live server's
             QStringLiteral(".~sheetserver-save.Ab12Cd"),
             QStringLiteral(".~zandrel-write.Ab12Cd"),
         })
        kept << testenv::writeFile(folder + QLatin1Char('/') + name, "other");
    // A link of a temporary's name is nothing the server made; what it leads to stays too.
    const QString outside = testenv::writeFile(testenv::makeTempDir(QStringLiteral("outside")) + QStringLiteral("/x"), "outside");
    const QString link = temporaryOf(ended, folder, QStringLiteral("Link01"));
    ASSERT_TRUE(QFile::link(outside, link));
    kept << link;
    // Only beside the workbook it was saving.
    const QString elsewhere = testenv::writeFile(temporaryOf(ended, testenv::makeTempDir(QStringLiteral("elsewhere"))), "copy");

    // A live server's are never removed, whatever its call failed with.
    ServerSaveWatch liveWatch(workbook, live, opened);
    const EOleException answered(QStringLiteral("The disk is full"), HRESULT(0x800A9C68), QString(), QString(), 0);
    EXPECT_FALSE(liveWatch.serverEnded(answered));
    EXPECT_TRUE(liveWatch.removeServerTemporaries().isEmpty());

    ServerSaveWatch watch(workbook, ended, opened);
    EXPECT_TRUE(watch.serverEnded(NoAnswer));
    EXPECT_EQ(watch.removeServerTemporaries(), QStringList{QFileInfo(leftover).fileName()});

    EXPECT_FALSE(QFileInfo::exists(leftover));
    for (const QString &path : std::as_const(kept))
        EXPECT_TRUE(QFileInfo(path).exists() || QFileInfo(path).isSymLink()) << path.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(testenv::readFile(outside), QByteArray("outside"));
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    EXPECT_EQ(testenv::readFile(workbook), QByteArray("workbook"));
}

// Names in order, as one text that a failure shows readably.
std::string sorted(QStringList names)
{
    names.sort();
    return names.join(QLatin1Char(' ')).toStdString();
}

// The server dies in the save of "a.xlsx" (its test hooks kill it right before or right after
// the rename); "b.xlsx" follows on a new server. Beside the workbooks lie the temporary of a
// live server (this process stands in for it) and one of another run's server that ended.
// The changed list, the count, the report and the backups agree with the disk; the temporaries
// of ended servers (the run's own and the other run's) are gone, the live server's stays.
TEST_F(EmailRun, aServerKilledInASaveIsReportedAsTheDiskHasIt)
{
    TAppInfo::Create(QStringLiteral("Zandrel"), QStringLiteral("zandrel"), QStringLiteral("http://127.0.0.1:9/z.html"),
                     QStringLiteral("http://127.0.0.1:9"), QStringLiteral("zandrel.chm"));
    const struct
    {
        const char *name;
        QByteArray action;
        bool saved;
    } cases[] = {
        {"killed right after its save renamed the new file over the workbook", "crash-after-rename", true},
        {"killed with the new file written, before the rename", "crash-before-rename", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dir = testenv::makeTempDir(QStringLiteral("books"));
        registerServer("--test-hooks " + testenv::writeFile(dir + QStringLiteral("/hooks.ini"),
                                                            "[rule kill]\nmember=Save\nfile=a.xlsx\naction=" + c.action + "\n")
                                             .toUtf8());
        if (!settings) {
            settings = create<TSettings>();
            settings->DisableAddins = false;
            settings->RestartDocCount = 0;
        }
        settings->Backup = true;
        const QString report = dir + QStringLiteral("/report.xml");
        settings->reportFilename = report;
        addLine(QStringLiteral("x"), QStringLiteral("y"));
        const QByteArray layout = R"js({"sheets": [{"name": "S", "cells": {"A1": "x"}}]})js";
        const QStringList files = {book(QStringLiteral("a.xlsx"), layout), book(QStringLiteral("b.xlsx"), layout)};
        const QStringList backups = {dir + QStringLiteral("/a.bak"), dir + QStringLiteral("/b.bak")};
        QList<QByteArray> before;
        for (const QString &f : files)
            before << fileBytes(f);
        const QString liveTemporary =
            QFileInfo(temporaryOf(QCoreApplication::applicationPid(), dir, QStringLiteral("Live01"))).fileName();
        for (const QString &name : {liveTemporary, QFileInfo(temporaryOf(testenv::endedPid(), dir, QStringLiteral("Gone01"))).fileName()})
            testenv::writeFile(dir + QLatin1Char('/') + name, "another server's save");

        FakeMainWindow owner;
        QPointer<TTstatusForm> form = CreateForm<TTstatusForm>();
        form->setJobType(false, true);
        run(files, form.data());
        ASSERT_TRUE(form);

        QStringList changedOnDisk;
        for (int i = 0; i < files.size(); ++i) {
            if (fileBytes(files.at(i)) == before.at(i))
                continue;
            changedOnDisk << files.at(i);
            EXPECT_EQ(cells(files.at(i)).value(QStringLiteral("A1")).toString(), QStringLiteral("y")) << files.at(i).toStdString();
        }
        EXPECT_EQ(changedOnDisk.contains(files.at(0)), c.saved);
        EXPECT_TRUE(changedOnDisk.contains(files.at(1))) << "the run went on with a new server";

        QStringList listed, errors;
        for (int r = 0; r < form->model(rlChanged)->topLevelCount(); ++r)
            listed << form->model(rlChanged)->topLevelRow(r).filename;
        for (int r = 0; r < form->model(rlErrors)->topLevelCount(); ++r)
            errors << form->model(rlErrors)->topLevelRow(r).filename + QStringLiteral(": ") +
                          form->model(rlErrors)->topLevelRow(r).text;
        EXPECT_EQ(sorted(listed), sorted(changedOnDisk));
        if (c.saved) {
            EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(errors.first().startsWith(files.at(0) + QStringLiteral(": Error saving file-"))) << errors.first().toStdString();
        }
        EXPECT_EQ(form->statusText->text().toStdString(),
                  QStringLiteral("Complete. %1 documents changed (2 processed)").arg(changedOnDisk.size()).toStdString());
        EXPECT_EQ(sorted(reportSections(report).value(QStringLiteral("Found"))), sorted(changedOnDisk));

        // Every changed workbook's backup holds it as it was, and is listed for Restore.
        QStringList backedUp;
        for (const TBackupEntry &entry : form->backups().entries())
            backedUp << entry.fileName;
        for (int i = 0; i < files.size(); ++i) {
            if (!changedOnDisk.contains(files.at(i)))
                continue;
            EXPECT_EQ(fileBytes(backups.at(i)), before.at(i)) << backups.at(i).toStdString();
            EXPECT_TRUE(backedUp.contains(files.at(i))) << files.at(i).toStdString();
        }

        EXPECT_EQ(sorted(QDir(dir).entryList({QStringLiteral(".~*")}, QDir::Files | QDir::Hidden | QDir::System)),
                  sorted({liveTemporary}));
        delete form.data();
    }
    FreeAppInfo();
}

} // namespace
