// Whole runs over documents of a SharePoint library: the real file thread lists the library on
// the fake SharePoint server, the run thread fetches, changes and puts back each document
// through the real server and the SharePoint client, checking out and in where the library
// asks for it.

#include "emailrun_fixture.h"

#include "engine/RunSharePoint.h"
#include "foundation/core/StdRegistry.h"
#include "settings/SettingsSharePoint.h"
#include "support/sharepoint/FakeSharePointServer.h"

#include <QDirIterator>

using namespace emailrun;

namespace {

const QString User = QStringLiteral("ann");
const QString Secret = QStringLiteral("s3cret-pw");

const QByteArray WithAlpha = R"js({"sheets": [{"name": "S", "cells": {"A1": "alpha beta", "A2": "keep"}}]})js";
const QByteArray WithoutAlpha = R"js({"sheets": [{"name": "S", "cells": {"A1": "nothing here"}}]})js";

class SharePointRun : public EmailRun
{
protected:
    void SetUp() override
    {
        EmailRun::SetUp();
        // The run's own file thread walks the library.
        TOfficeThread::setFilesThreadFactory(previousFactory);
        previousHook = SetSettingsSharePoint(nullptr);
        runsharepoint::installRunSharePoint();
        ASSERT_TRUE(server.startServer());
        server.setListsSite(QStringLiteral("/sites/a/"));
        server.requireCheckout(QStringLiteral("/sites/a/Locked/"));
        upload(QStringLiteral("/sites/a/Plain/x1.xlsx"), WithAlpha);
        upload(QStringLiteral("/sites/a/Plain/same.xlsx"), WithoutAlpha);
        upload(QStringLiteral("/sites/a/Locked/x1.xlsx"), WithAlpha); // the same name in another folder
        addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
        settings->FileMode = 2;
        settings->Search_Subdir = false;
        settings->Backup = true;
        local = book(QStringLiteral("local.xlsx"), WithAlpha);
        settings->ListOfFiles = address(QStringLiteral("/sites/a/Plain/*.xlsx"), true) + QLatin1Char('\n')
                                + address(QStringLiteral("/sites/a/Locked/*.xlsx"), true) + QLatin1Char('\n') + local;
        server.clearJournal();
    }

    void TearDown() override
    {
        SetSettingsSharePoint(previousHook);
        EmailRun::TearDown();
    }

    QString address(const QString &path, bool withCredentials) const
    {
        QString base = server.baseUrl();
        if (withCredentials)
            base.replace(QStringLiteral("://"), QStringLiteral("://") + User + QLatin1Char(':') + Secret + QLatin1Char('@'));
        return base + path;
    }

    void upload(const QString &path, const QByteArray &layout)
    {
        const QString made = book(QStringLiteral("made.xlsx"), layout);
        server.putFile(path, fileBytes(made));
        QFile::remove(made);
    }

    // A document on the server as openpyxl reads it.
    QJsonObject remoteCells(const QString &path)
    {
        const QString copy = dir + QStringLiteral("/remote.xlsx");
        QFile::remove(copy);
        testenv::writeFile(copy, server.file(path));
        return cells(copy);
    }

    QStringList journalFor(const QString &path) const
    {
        QStringList lines;
        for (const QString &line : server.journal())
            if (line.contains(path) || line.contains(QStringLiteral("Lists.asmx")))
                lines.append(line);
        return lines;
    }

    void runList() { run({}); }

    testsupport::FakeSharePointServer server{User, Secret};
    ISettingsSharePoint *previousHook = nullptr;
    QString local;
};

TEST_F(SharePointRun, replaceRunPutsBackChangedDocumentsOnlyAndChecksOutWhereTheLibraryAsks)
{
    const QByteArray unchanged = server.file(QStringLiteral("/sites/a/Plain/same.xlsx"));
    const QByteArray original = server.file(QStringLiteral("/sites/a/Plain/x1.xlsx"));
    const QByteArray originalLocked = server.file(QStringLiteral("/sites/a/Locked/x1.xlsx"));

    runList();

    const QString errors = rows(QStringLiteral("error")).join(QLatin1Char('\n'));
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    EXPECT_EQ(remoteCells(QStringLiteral("/sites/a/Plain/x1.xlsx")).value(QStringLiteral("A1")).toString(),
              QStringLiteral("omega beta"));
    EXPECT_EQ(remoteCells(QStringLiteral("/sites/a/Locked/x1.xlsx")).value(QStringLiteral("A1")).toString(),
              QStringLiteral("omega beta"));
    EXPECT_EQ(cells(local).value(QStringLiteral("A1")).toString(), QStringLiteral("omega beta"));

    // The unchanged document is fetched, never put back.
    EXPECT_EQ(server.file(QStringLiteral("/sites/a/Plain/same.xlsx")), unchanged);
    for (const QString &line : server.journal())
        EXPECT_FALSE(line.startsWith(QStringLiteral("PUT /sites/a/Plain/same.xlsx"))) << line.toStdString();

    // The library that requires check-out: checked out, replaced, checked in, in that order.
    QStringList steps;
    for (const QString &line : journalFor(QStringLiteral("/sites/a/Locked/x1.xlsx")))
        for (const QString &step : {QStringLiteral("CheckOutFile 200"), QStringLiteral("PUT /sites/a/Locked/x1.xlsx 2"),
                                    QStringLiteral("CheckInFile 200")})
            if (line.contains(step))
                steps.append(step);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("CheckOutFile 200"), QStringLiteral("PUT /sites/a/Locked/x1.xlsx 2"),
                                  QStringLiteral("CheckInFile 200")}))
        << server.journal().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(server.checkedOutTo(QStringLiteral("/sites/a/Locked/x1.xlsx")).isEmpty());

    // Each document is reported by its address, never with the credentials.
    const QStringList changed = rows(QStringLiteral("changed"));
    ASSERT_EQ(changed.size(), 3) << status.calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(changed.join(QLatin1Char('\n')).contains(address(QStringLiteral("/sites/a/Plain/x1.xlsx"), false)));
    EXPECT_TRUE(changed.join(QLatin1Char('\n')).contains(address(QStringLiteral("/sites/a/Locked/x1.xlsx"), false)));
    EXPECT_FALSE(status.calls.join(QLatin1Char('\n')).contains(Secret));

    // Two documents of one name got working copies and backups of their own; none of what the
    // run left in its temporary folder holds the password.
    QStringList backups;
    QDirIterator it(ProcessTempFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        EXPECT_FALSE(fileBytes(file).contains(Secret.toUtf8())) << file.toStdString();
        if (file.endsWith(QStringLiteral("x1.bak")))
            backups.append(file);
    }
    EXPECT_EQ(backups.size(), 2);

    // Restoring the backups puts the originals back on the server byte for byte, through a
    // check-out where the library asks for it.
    int restored = 0;
    for (const TBackupEntry &entry : status.shared()->backups.entries()) {
        if (entry.sharePointUrl.isEmpty())
            continue;
        EXPECT_FALSE(entry.sharePointUrl.contains(Secret));
        QString error;
        EXPECT_TRUE(runsharepoint::restoreBackup(entry.sharePointUrl, entry.backupName, error)) << error.toStdString();
        ++restored;
    }
    EXPECT_EQ(restored, 2);
    EXPECT_EQ(server.file(QStringLiteral("/sites/a/Plain/x1.xlsx")), original);
    EXPECT_EQ(server.file(QStringLiteral("/sites/a/Locked/x1.xlsx")), originalLocked);
    EXPECT_TRUE(server.checkedOutTo(QStringLiteral("/sites/a/Locked/x1.xlsx")).isEmpty());
}

TEST_F(SharePointRun, searchOnlyRunPutsNothingBack)
{
    settings->justfind = true;

    runList();

    EXPECT_EQ(rows(QStringLiteral("changed")).size(), 3) << status.calls.join(QLatin1Char('\n')).toStdString();
    for (const QString &line : server.journal()) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("PUT "))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("CheckOutFile"))) << line.toStdString();
    }
    EXPECT_EQ(remoteCells(QStringLiteral("/sites/a/Plain/x1.xlsx")).value(QStringLiteral("A1")).toString(),
              QStringLiteral("alpha beta"));
}

TEST_F(SharePointRun, documentThatCannotBePutBackIsAnErrorRowByItsAddress)
{
    server.failPuts(QStringLiteral("/sites/a/Plain/x1.xlsx"), 507);
    settings->ListOfFiles = address(QStringLiteral("/sites/a/Plain/x1.xlsx"), true);

    runList();

    const QStringList errors = rows(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1) << status.calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("SHAREPOINT file - \"")
                                        + address(QStringLiteral("/sites/a/Plain/x1.xlsx"), false)
                                        + QStringLiteral("\" processed but upload failed")));
    EXPECT_FALSE(errors.first().contains(Secret));
    EXPECT_EQ(remoteCells(QStringLiteral("/sites/a/Plain/x1.xlsx")).value(QStringLiteral("A1")).toString(),
              QStringLiteral("alpha beta"));
}

} // namespace
