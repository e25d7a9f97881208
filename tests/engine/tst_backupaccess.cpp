// Who may read a backup: exactly who may read its workbook. Whole runs on the real server make
// the backups of workbooks of several modes and groups under a loose and a tight umask; the
// backups get each workbook's permission bits and group, the workbooks keep theirs, and a
// restore leaves each workbook with the access it has at that moment.

#include "emailrun_fixture.h"

#include "engine/RunBackups.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace emailrun;

namespace {

using testenv::Access;
using testenv::accessOf;

void setAccess(const QString &path, mode_t mode, gid_t group)
{
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid_t(-1), group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

const QByteArray Layout = R"js({"sheets": [{"name": "S", "cells": {"A1": "x"}}]})js";

TEST_F(EmailRun, aBackupIsExactlyAsPrivateAsItsWorkbookAndARestoreKeepsTheWorkbooksAccess)
{
    const std::optional<gid_t> other = testenv::anotherGroupToGive();
    const struct
    {
        const char *name;
        mode_t mode;
        bool otherGroup;
        mode_t modeAfterTheRun; // the user changes the workbook's mode before restoring; 0: not
    } books[] = {
        {"private.xlsx", 0600, false, 0},
        {"team.xlsx", 0640, true, 0},
        {"shared.xlsx", 0664, true, 0660},
        {"readonly.xlsx", 0444, false, 0},
    };
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        SCOPED_TRACE("umask " + QString::number(mask, 8).toStdString());
        dir = testenv::makeTempDir(QStringLiteral("books"));
        registerServer();
        delete settings; // a run takes its settings
        settings = create<TSettings>();
        settings->DisableAddins = false;
        settings->RestartDocCount = 0;
        settings->Backup = true;
        addLine(QStringLiteral("x"), QStringLiteral("y"));
        FakeStatusWindow window;
        QStringList paths;
        QHash<QString, Access> before;
        QHash<QString, QByteArray> original;
        for (const auto &b : books) {
            const QString path = book(QLatin1String(b.name), Layout);
            setAccess(path, b.mode, b.otherGroup && other ? *other : ::getegid());
            paths << path;
            before.insert(path, accessOf(path));
            original.insert(path, fileBytes(path));
        }
        const testenv::ScopedUmask umask(mask);

        run(paths, &window);

        ASSERT_EQ(window.callsStartingWith(QStringLiteral("changed ")).size(), paths.size())
            << window.calls.join(QLatin1Char('\n')).toStdString();
        for (const QString &path : paths) {
            SCOPED_TRACE(QFileInfo(path).fileName().toStdString());
            EXPECT_EQ(cells(path).value(QStringLiteral("A1")).toString(), QStringLiteral("y"));
            EXPECT_EQ(accessOf(path), before.value(path)) << "the workbook keeps its mode, owner and group";
            const QString backup = path.chopped(5) + QStringLiteral(".bak");
            EXPECT_EQ(accessOf(backup), before.value(path));
        }

        // The window's restore, step by step: each workbook as it was, with the access it has now.
        for (const auto &b : books) {
            const QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + QLatin1String(b.name));
            if (b.modeAfterTheRun) {
                ASSERT_EQ(::chmod(path.constData(), b.modeAfterTheRun), 0);
            }
        }
        QHash<QString, Access> now;
        for (const QString &path : paths)
            now.insert(path, accessOf(path));
        const QList<TBackupEntry> entries = window.shared()->backups.entries();
        ASSERT_EQ(entries.size(), paths.size());
        for (const TBackupEntry &entry : entries) {
            SCOPED_TRACE(QFileInfo(entry.fileName).fileName().toStdString());
            QString error;
            EXPECT_TRUE(RunBackups::restoreLocalBackup(entry, error)) << error.toStdString();
            EXPECT_EQ(fileBytes(entry.fileName), original.value(entry.fileName));
            EXPECT_EQ(accessOf(entry.fileName), now.value(entry.fileName));
            EXPECT_FALSE(QFileInfo::exists(entry.backupName));
        }
    }
    if (!other)
        GTEST_SKIP() << "no other group to give the workbooks: only the permission bits were checked";
}

} // namespace
