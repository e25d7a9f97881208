// Whole runs over documents of a SharePoint library: the real file thread lists the library on
// the fake SharePoint server (and, for names that need encoding, on the system's WebDAV server), the run thread fetches, changes and puts back each document
// through the real server and the SharePoint client, checking out and in where the library
// asks for it.

#include "libraryrun_fixture.h"

#include "engine/ReplaceAnswers.h"
#include "engine/RunSharePoint.h"
#include "foundation/core/StdRegistry.h"
#include "settings/SettingsSharePoint.h"
#include "sharepoint/SharePoint.h"
#include "sharepoint/EasySharePoint.h"
#include "sharepoint/SharePointUri.h"
#include "support/sharepoint/FakeSharePointServer.h"
#include "support/ScopedLogLevel.h"
#include "support/sharepoint/WebDavServer.h"

#include <QDirIterator>

using namespace emailrun;

namespace {

const QString User = QStringLiteral("ann");
const QString Secret = QStringLiteral("s3cret-pw");

const QByteArray WithAlpha = R"js({"sheets": [{"name": "S", "cells": {"A1": "alpha beta", "A2": "keep"}}]})js";
const QByteArray WithoutAlpha = R"js({"sheets": [{"name": "S", "cells": {"A1": "nothing here"}}]})js";

class SharePointRun : public LibraryRun
{
protected:
    // Runs after the fixture's own set-up. It fills the fake server with three workbooks, two of
    // them named x1.xlsx in different folders. It sets a list of three entries: two wildcard
    // addresses that carry credentials, and one local workbook. With the alpha→omega line, a
    // replace run should change Plain/x1, Locked/x1 and the local book, which makes three changed
    // rows, and should leave same.xlsx alone because it holds no alpha.
    void SetUp() override
    {
        LibraryRun::SetUp();
        // Every later call on the server needs it running, so a start that fails ends the test at
        // once.
        ASSERT_TRUE(server.startServer());
        server.setListsSite(QStringLiteral("/sites/a/"));
        // Only documents under Locked/ need a check-out before they can be put back. Plain/ takes
        // a plain PUT, so the two folders exercise both paths.
        server.requireCheckout(QStringLiteral("/sites/a/Locked/"));
        upload(QStringLiteral("/sites/a/Plain/x1.xlsx"), WithAlpha);
        upload(QStringLiteral("/sites/a/Plain/same.xlsx"), WithoutAlpha);
        upload(QStringLiteral("/sites/a/Locked/x1.xlsx"), WithAlpha); // the same name in another folder
        addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
        // As the other tests show, FileMode 2 goes with a ListOfFiles of entries, and 0 goes with
        // a start folder.
        settings->FileMode = 2;
        settings->Search_Subdir = false;
        settings->Backup = true;
        local = book(QStringLiteral("local.xlsx"), WithAlpha);
        // Each line is one entry. The two library entries are wildcards, so the run must list each
        // folder; the third entry is a path on the local disk.
        settings->ListOfFiles = address(QStringLiteral("/sites/a/Plain/*.xlsx"), true) + QLatin1Char('\n')
                                + address(QStringLiteral("/sites/a/Locked/*.xlsx"), true) + QLatin1Char('\n') + local;
        // Leaves only the run's own requests in the journal that the tests read. Without it,
        // requests made while filling the server could turn up in the journal checks.
        server.clearJournal();
    }

    QString address(const QString &path, bool withCredentials) const
    {
        QString base = server.baseUrl();
        if (withCredentials)
            base.replace(QStringLiteral("://"), QStringLiteral("://") + User + QLatin1Char(':') + Secret + QLatin1Char('@'));
        return base + path;
    }

    // Builds the workbook locally, stores its bytes on the server at path, then deletes the local
    // file so the next call builds made.xlsx afresh.
    void upload(const QString &path, const QByteArray &layout)
    {
        const QString made = book(QStringLiteral("made.xlsx"), layout);
        server.putFile(path, fileBytes(made));
        QFile::remove(made);
    }

    // A document on the server as openpyxl reads it.
    QJsonObject remoteCells(const QString &path)
    {
        // The copy is deleted first so a file from an earlier call is never the one that gets
        // read.
        const QString copy = dir + QStringLiteral("/remote.xlsx");
        QFile::remove(copy);
        testenv::writeFile(copy, server.file(path));
        return cells(copy);
    }

    // Keeps the journal lines that name path, plus every line naming Lists.asmx. Calls to that
    // service stay in the result even when a line does not carry the path itself.
    QStringList journalFor(const QString &path) const
    {
        QStringList lines;
        for (const QString &line : server.journal())
            if (line.contains(path) || line.contains(QStringLiteral("Lists.asmx")))
                lines.append(line);
        return lines;
    }

    // Runs with no extra arguments, so the entries in settings->ListOfFiles decide what is
    // processed.
    void runList() { run({}); }

    // Built with the same User and Secret that address() puts into addresses, so a run given those
    // addresses can sign in.
    testsupport::FakeSharePointServer server{User, Secret};
    QString local;
};

TEST_F(SharePointRun, replaceRunPutsBackChangedDocumentsOnlyAndChecksOutWhereTheLibraryAsks)
{
    // Snapshots taken before the run. They are compared later with the backups and with the files
    // after restore.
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
    // Steps are added in journal order, once per matching line. Comparing with the exact list
    // checks the order and also catches a step that is missing or repeated.
    for (const QString &line : journalFor(QStringLiteral("/sites/a/Locked/x1.xlsx")))
        for (const QString &step : {QStringLiteral("CheckOutFile 200"), QStringLiteral("PUT /sites/a/Locked/x1.xlsx 2"),
                                    QStringLiteral("CheckInFile 200")})
            if (line.contains(step))
                steps.append(step);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("CheckOutFile 200"), QStringLiteral("PUT /sites/a/Locked/x1.xlsx 2"),
                                  QStringLiteral("CheckInFile 200")}))
        << server.journal().join(QLatin1Char('\n')).toStdString();
    // An empty holder means the check-in after the PUT released the document.
    EXPECT_TRUE(server.checkedOutTo(QStringLiteral("/sites/a/Locked/x1.xlsx")).isEmpty());

    // Each document is reported by its address, never with the credentials.
    const QStringList changed = rows(QStringLiteral("changed"));
    // Three rows: Plain/x1, Locked/x1 and the local book. same.xlsx matched nothing and gives no
    // changed row.
    ASSERT_EQ(changed.size(), 3) << status.calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(changed.join(QLatin1Char('\n')).contains(address(QStringLiteral("/sites/a/Plain/x1.xlsx"), false)));
    EXPECT_TRUE(changed.join(QLatin1Char('\n')).contains(address(QStringLiteral("/sites/a/Locked/x1.xlsx"), false)));
    EXPECT_FALSE(status.calls.join(QLatin1Char('\n')).contains(Secret));

    // Two documents of one name got backups of their own, on the library beside each; the
    // run left nothing in its temporary folder.
    EXPECT_EQ(server.file(QStringLiteral("/sites/a/Plain/x1.bak")), original);
    EXPECT_EQ(server.file(QStringLiteral("/sites/a/Locked/x1.bak")), originalLocked);
    EXPECT_FALSE(server.hasFile(QStringLiteral("/sites/a/Plain/same.bak"))) << "an unchanged document needs no backup";
    // Walks the temporary folder recursively. Each file still there is its own failure.
    QDirIterator it(ProcessTempFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        ADD_FAILURE() << "left behind: " << it.next().toStdString();

    // Restoring the backups puts the originals back on the server byte for byte, through a
    // check-out where the library asks for it.
    int restored = 0;
    // The local workbook's backup entry has no SharePoint address, so it is skipped. That leaves
    // exactly the two library documents to restore.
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
    // Restoring moves the backup back over the document, so no .bak remains.
    EXPECT_FALSE(server.hasFile(QStringLiteral("/sites/a/Plain/x1.bak")));
    EXPECT_FALSE(server.hasFile(QStringLiteral("/sites/a/Locked/x1.bak")));
}

TEST_F(SharePointRun, ABackupTheLibraryRefusesLeavesTheDocumentUnsaved)
{
    // Only the backup's PUT fails. The document's own PUT would succeed if it were ever tried.
    server.failPuts(QStringLiteral("/sites/a/Plain/x1.bak"), 507);
    const QByteArray original = server.file(QStringLiteral("/sites/a/Plain/x1.xlsx"));
    // Narrowed to one entry, so the single error row comes from this document.
    settings->ListOfFiles = address(QStringLiteral("/sites/a/Plain/x1.xlsx"), true);

    runList();

    const QStringList errors = rows(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1) << status.calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("Not saved: its backup copy could not be made"))) << errors.first().toStdString();
    EXPECT_FALSE(errors.first().contains(Secret));
    EXPECT_EQ(server.file(QStringLiteral("/sites/a/Plain/x1.xlsx")), original);
    // The document must not be uploaded once its backup failed. The journal shows that no PUT of
    // it was even sent.
    for (const QString &line : server.journal())
        EXPECT_FALSE(line.startsWith(QStringLiteral("PUT /sites/a/Plain/x1.xlsx"))) << line.toStdString();
    // No entry is recorded for a backup that was never made, so a later restore has nothing to act
    // on.
    EXPECT_TRUE(status.shared()->backups.isEmpty());
}

TEST_F(SharePointRun, searchOnlyRunPutsNothingBack)
{
    // Search only: documents are fetched and matched, nothing is written.
    settings->justfind = true;

    runList();

    // A match still yields a changed row: Plain/x1, Locked/x1 and the local book, as in the
    // replace run.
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
    // The document's upload fails while the backup's upload succeeds.
    server.failPuts(QStringLiteral("/sites/a/Plain/x1.xlsx"), 507);
    settings->ListOfFiles = address(QStringLiteral("/sites/a/Plain/x1.xlsx"), true);

    runList();

    const QStringList errors = rows(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1) << status.calls.join(QLatin1Char('\n')).toStdString();
    // The row names the address without credentials, inside the fixed wording checked here.
    EXPECT_TRUE(errors.first().contains(QStringLiteral("SHAREPOINT file - \"")
                                        + address(QStringLiteral("/sites/a/Plain/x1.xlsx"), false)
                                        + QStringLiteral("\" processed but upload failed")));
    EXPECT_FALSE(errors.first().contains(Secret));
    EXPECT_EQ(remoteCells(QStringLiteral("/sites/a/Plain/x1.xlsx")).value(QStringLiteral("A1")).toString(),
              QStringLiteral("alpha beta"));
    // Even after a failed upload, the working copy fetched for the document is removed.
    EXPECT_EQ(QDir(ProcessTempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
        << "a failed upload leaves no working copy";
}

// Runs over a library of the system's WebDAV server whose file and folder names need
// percent-encoding, at any depth.
class LibraryNamesRun : public LibraryRun
{
protected:
    void SetUp() override
    {
        // Starts the WebDAV server and places each book under its document root. It also records
        // each book's bytes as they sit on disk before any run.
        LibraryRun::SetUp();
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        for (const QString &name : Books)
            place(name, WithAlpha);
        // Holds alpha but is not .xlsx. With FileType set to *.xlsx it is never processed, so
        // changed rows equal the number of books.
        testenv::writeFile(server.documentRoot() + QStringLiteral("/Shared Documents/notes.txt"), "alpha");
        addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
        settings->Backup = true;
        settings->FileType = QStringLiteral("*.xlsx");
        settings->Search_Subdir = true;
        for (const QString &name : Books)
            originals.insert(name, fileBytes(onServer(name)));
    }

    // Creates the parent folders first, since some books sit two levels deep. The old file is
    // removed before copying because QFile::copy does not overwrite an existing file.
    void place(const QString &relative, const QByteArray &layout)
    {
        const QString made = book(QStringLiteral("made.xlsx"), layout);
        QDir().mkpath(QFileInfo(onServer(relative)).absolutePath());
        QFile::remove(onServer(relative));
        ASSERT_TRUE(QFile::copy(made, onServer(relative)));
        QFile::remove(made);
    }

    // A path on the local disk inside the server's document root, not an address.
    QString onServer(const QString &relative) const { return server.documentRoot() + QLatin1Char('/') + relative; }

    // The address as a person would type it: names as they are, or percent-encoded.
    QString address(const QString &relative, bool withCredentials, bool encoded = false) const
    {
        QString base = server.baseUrl();
        // The server's password holds "@:/#": in an address it stands encoded.
        if (withCredentials)
            base.replace(QStringLiteral("://"), QStringLiteral("://") + sharepoint::encodeCredential(server.userName())
                                                    + QLatin1Char(':') + sharepoint::encodeCredential(server.password())
                                                    + QLatin1Char('@'));
        // "/" is kept out of the encoding so folder separators stay separators. For example,
        // "Shared Documents/Budget 2026.xlsx" encodes to "Shared%20Documents/Budget%202026.xlsx",
        // and "50%41 odd.xlsx" encodes to "50%2541%20odd.xlsx".
        return base + QLatin1Char('/')
               + (encoded ? QString::fromLatin1(relative.toUtf8().toPercentEncoding("/")) : relative);
    }

    // Reads A1 straight from the server's disk. The earlier copy is removed first because
    // QFile::copy fails when its target exists.
    QString a1(const QString &relative)
    {
        const QString copy = dir + QStringLiteral("/remote.xlsx");
        QFile::remove(copy);
        QFile::copy(onServer(relative), copy);
        return cells(copy).value(QStringLiteral("A1")).toString();
    }

    // Asks the server for the file's times through the SharePoint client, using an address with
    // credentials. A failed request fails the test and returns default times.
    platform::FileTimes remoteTimes(const QString &relative)
    {
        // Names here are names, "50%41" too: the address is made from its display form.
        TEasySharePoint client(sharepoint::wireAddressFromDisplay(address(relative, true)), true, ebIgnore, false, false);
        platform::FileTimes times;
        EXPECT_TRUE(client.GetFileDate(times, ebIgnore)) << client.GetErrors().toStdString();
        return times;
    }

    // Lists every file and folder left in the process's temporary folder, without . and ..
    QStringList workingCopiesLeft() const
    {
        return QDir(ProcessTempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    // Names with spaces, a percent sign followed by digits, "#", "&", a quote, "+" and a non-ASCII
    // letter, at one and two folder levels below Shared Documents.
    static inline const QStringList Books = {
        QStringLiteral("Shared Documents/Budget 2026.xlsx"),
        QStringLiteral("Shared Documents/50%41 odd.xlsx"),
        QStringLiteral("Shared Documents/Sub #1/Nested Forecast.xlsx"),
        QStringLiteral("Shared Documents/Sub #1/100% & 'q'+/\u00dcbersicht Q1.xlsx"),
    };

    testsupport::WebDavServer server;
    QHash<QString, QByteArray> originals;
};

TEST_F(LibraryNamesRun, FromTheTopAddressEveryWorkbookChangesBacksUpOnTheLibraryAndRestores)
{
    // Last-write times from before the run, to compare with each backup's times afterwards.
    QHash<QString, std::int64_t> written;
    for (const QString &name : Books)
        written.insert(name, remoteTimes(name).lastWrite.value_or(0));
    settings->FileMode = 0;
    settings->setStartFolder(address(QStringLiteral("Shared Documents"), true));

    run({});

    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << everything().toStdString();
    const QString changed = rows(QStringLiteral("changed")).join(QLatin1Char('\n'));
    for (const QString &name : Books) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(a1(name), QStringLiteral("omega beta"));
        // Rows name the document in display form, without credentials.
        EXPECT_TRUE(changed.contains(address(name, false) + QLatin1Char('|'))) << changed.toStdString();
        // The backup lies on the library beside the document and holds the original.
        const QString bak = onServer(name).chopped(5) + QStringLiteral(".bak");
        EXPECT_EQ(fileBytes(bak), originals.value(name));
        // The backup's time defaults to -1 and the original's to 0. Two missing times therefore
        // never compare equal and pass by accident.
        EXPECT_EQ(remoteTimes(name.chopped(5) + QStringLiteral(".bak")).lastWrite.value_or(-1), written.value(name))
            << "the backup keeps the document's dates";
    }
    EXPECT_EQ(rows(QStringLiteral("changed")).size(), Books.size());
    // Rows show names as typed, so an encoded space must not appear in them.
    EXPECT_FALSE(changed.contains(QStringLiteral("%20")));
    // Any text holding the password without its last four characters fails this. A copy of the
    // password whose end was encoded or cut off is caught too.
    EXPECT_FALSE(everything().contains(server.password().chopped(4)));
    EXPECT_EQ(workingCopiesLeft(), QStringList()) << "the run's working copies are gone with the run";

    // Restore moves each backup back over its document: the originals byte for byte.
    const QList<TBackupEntry> entries = status.shared()->backups.entries();
    ASSERT_EQ(entries.size(), Books.size());
    QStringList steps;
    for (const TBackupEntry &entry : entries) {
        EXPECT_FALSE(entry.backupName.contains(server.password().chopped(4)));
        QString error;
        // The callback collects each step reported during a restore. One step per backup is
        // expected, the first being "Renaming".
        EXPECT_TRUE(runsharepoint::restoreBackup(entry.sharePointUrl, entry.backupName, error,
                                                 [&](const QString &step) { steps << step; }))
            << error.toStdString();
    }
    EXPECT_EQ(steps.size(), Books.size());
    EXPECT_EQ(steps.value(0), QStringLiteral("Renaming"));
    for (const QString &name : Books) {
        EXPECT_EQ(fileBytes(onServer(name)), originals.value(name)) << name.toStdString();
        EXPECT_FALSE(QFile::exists(onServer(name).chopped(5) + QStringLiteral(".bak"))) << name.toStdString();
    }
    EXPECT_EQ(workingCopiesLeft(), QStringList());
}

TEST_F(LibraryNamesRun, TypedListEntriesAndDirectAddressesLiteralOrEncoded)
{
    settings->FileMode = 2;
    settings->Search_Subdir = false;
    // Three entries: a full address percent-encoded, a full address typed as is, and a wildcard in
    // an encoded folder. "50%41 odd.xlsx" is not listed and must stay unchanged.
    settings->ListOfFiles =
        QStringList{address(QStringLiteral("Shared Documents/Budget 2026.xlsx"), true, true),
                    address(QStringLiteral("Shared Documents/Sub #1/Nested Forecast.xlsx"), true),
                    address(QStringLiteral("Shared Documents/Sub #1/100% & 'q'+/*.xlsx"), true, true)}
            .join(QLatin1Char('\n'));

    run({});

    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << everything().toStdString();
    EXPECT_EQ(rows(QStringLiteral("changed")).size(), 3) << everything().toStdString();
    const QString changed = rows(QStringLiteral("changed")).join(QLatin1Char('\n'));
    for (const QString &name : {Books.at(0), Books.at(2), Books.at(3)}) {
        EXPECT_EQ(a1(name), QStringLiteral("omega beta")) << name.toStdString();
        EXPECT_TRUE(changed.contains(address(name, false) + QLatin1Char('|'))) << changed.toStdString();
    }
    EXPECT_EQ(a1(Books.at(1)), QStringLiteral("alpha beta"));

    // Remove Backup Files deletes them on the library.
    for (const TBackupEntry &entry : status.shared()->backups.entries()) {
        QString error;
        EXPECT_TRUE(runsharepoint::removeBackup(entry.sharePointUrl, entry.backupName, error)) << error.toStdString();
    }
    for (const QString &name : Books)
        EXPECT_FALSE(QFile::exists(onServer(name).chopped(5) + QStringLiteral(".bak"))) << name.toStdString();
    EXPECT_EQ(workingCopiesLeft(), QStringList());
}

TEST_F(LibraryNamesRun, ALibraryThatCannotBeReachedIsOneErrorRowAndNoResult)
{
    // Each case gives a start folder that cannot be used, the address the error row should show,
    // and the reason text it should hold.
    const struct
    {
        const char *what;
        QString startFolder;
        QString shown; // the address the row names
        QString reason;
    } cases[] = {
        {"wrong password",
         QString(address(QStringLiteral("Shared Documents"), false)).replace(QStringLiteral("://"), QStringLiteral("://alice:wrong-pw@")),
         address(QStringLiteral("Shared Documents"), false), QStringLiteral("1326: Sign-in refused")},
        {"server down", QStringLiteral("http://alice:pw@127.0.0.1:1/Shared Documents"),
         QStringLiteral("http://127.0.0.1:1/Shared Documents"), QStringLiteral("1231: The server cannot be reached")},
        {"sign-in cancelled", address(QStringLiteral("Shared Documents"), false), address(QStringLiteral("Shared Documents"), false),
         QStringLiteral("skipped because no user/pass provided for SharePoint")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case so that rows() and everything() see only this case's run.
        status.calls.clear();
        dialogs.answers = {mrCancel};
        // Each case starts from new settings, so the previous case's start folder cannot carry
        // over.
        freshSettings();
        settings->setStartFolder(c.startFolder);

        run({});

        const QStringList errors = rows(QStringLiteral("error"));
        ASSERT_EQ(errors.size(), 1) << everything().toStdString();
        EXPECT_TRUE(errors.first().contains(c.shown)) << errors.first().toStdString();
        EXPECT_TRUE(errors.first().contains(c.reason)) << errors.first().toStdString();
        EXPECT_TRUE(rows(QStringLiteral("changed")).isEmpty()) << everything().toStdString();
        EXPECT_TRUE(rows(QStringLiteral("notChanged")).isEmpty()) << everything().toStdString();
        EXPECT_FALSE(everything().contains(QStringLiteral("wrong-pw")));
        EXPECT_FALSE(everything().contains(server.password().chopped(4)));
    }
    for (const QString &name : Books)
        EXPECT_EQ(fileBytes(onServer(name)), originals.value(name));
}

TEST_F(LibraryNamesRun, RetainLastAccessKeepsItForEveryDocumentProcessedAlsoInASearchRun)
{
    platform::FileTimes before;
    // The cast makes the multiplication 64-bit. 1500000000 × 1000000000 = 1.5×10^18 fits below the
    // int64 limit of about 9.22×10^18, but would overflow in int arithmetic.
    before.lastAccess = std::int64_t(1500000000) * 1000000000;
    for (const QString &name : Books) {
        TEasySharePoint client(sharepoint::wireAddressFromDisplay(address(name, true)), true, ebIgnore, false, false);
        // Puts a known last-access time on every book on the server before the run.
        ASSERT_TRUE(client.SetFileDate(before, ebIgnore)) << client.GetErrors().toStdString();
    }
    settings->justfind = true;
    settings->RetainLastAccess = true;
    settings->FileMode = 0;
    settings->setStartFolder(address(QStringLiteral("Shared Documents"), true));

    run({});
    // The access log is read only after the server has stopped.
    server.stop();

    EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << everything().toStdString();
    EXPECT_EQ(rows(QStringLiteral("changed")).size(), Books.size()) << everything().toStdString();
    // Nothing went back, but every document had its last-access time set.
    int timesSet = 0;
    for (const QString &line : server.accessLog()) {
        EXPECT_FALSE(line.contains(QStringLiteral(" PUT "))) << line.toStdString();
        if (line.contains(QStringLiteral(" PROPPATCH ")) && line.contains(QStringLiteral(".xlsx")))
            ++timesSet;
    }
    // The log covers the server's whole life, including the time set on each book before the run.
    // The expected count is twice the four books, 8.
    EXPECT_EQ(timesSet, Books.size() + Books.size()) << server.accessLog().join(QLatin1Char('\n')).toStdString();
}

TEST_F(LibraryNamesRun, ARunCancelledInsideADocumentLeavesNoWorkingCopy)
{
    // Prompt makes the run ask before replacing beta, and the answer below cancels the run from
    // inside the first document.
    addLine(QStringLiteral("beta"), QStringLiteral("gamma"))->Prompt = true;
    int asked = 0;
    TOfficeThread::setReplacePrompt([&](const QString &, const QString &, const QString &, QString &, int,
                                        const QString &, const QString &) {
        ++asked;
        // The document's working copy is there while the question is.
        EXPECT_NE(workingCopiesLeft(), QStringList());
        // Cancel on the first question ends the run, so asked stays at 1 and no further document
        // is opened.
        return int(TReplaceAnswers::Cancel);
    });
    settings->FileMode = 0;
    settings->setStartFolder(address(QStringLiteral("Shared Documents"), true));

    run({});

    EXPECT_EQ(asked, 1);
    EXPECT_EQ(workingCopiesLeft(), QStringList()) << everything().toStdString();
    EXPECT_FALSE(everything().contains(server.password().chopped(4)));
}

// Passwords with characters that mean something in addresses: from the address the window
// keeps after the sign-in dialog to the server's sign-in, and nowhere in rows or log lines,
// clear or encoded.
class LibraryPasswordsRun : public LibraryRun
{
};

TEST_F(LibraryPasswordsRun, PasswordsThatHoldAddressCharactersSignInAndAreNeverWritten)
{
    // Each password holds characters such as "/", "@", ":", "#", "%", "?", "&", "+" or non-ASCII
    // letters.
    const char *const passwords[] = {"pa/ss word", "p@ss:w#rd?&=", "50%41 off%zz", "p\u00e4ssw\u00f6rt \u20ac/\u00fc@",
                                     "a+b;c,d!$'()*[]~"};
    // Full debug logging means any code that wrote the password would put it into the log file
    // checked below.
    const testenv::ScopedLogLevel fullDebug(llFullDebug);
    const QString logFile = TLogger::GetLogger()->LogFileName();
    int i = 0;
    for (const char *p : passwords) {
        SCOPED_TRACE(p);
        const QString password = QString::fromUtf8(p);
        testsupport::WebDavServer::Options options;
        // Alternates the sign-in: i = 0, 2 and 4 use Digest, 1 and 3 use Basic.
        options.signIn = i++ % 2 ? testsupport::WebDavServer::SignIn::Basic : testsupport::WebDavServer::SignIn::Digest;
        options.password = password;
        testsupport::WebDavServer server(options);
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        const QString made = book(QStringLiteral("made.xlsx"), WithAlpha);
        QDir().mkpath(server.documentRoot() + QStringLiteral("/Lib"));
        ASSERT_TRUE(QFile::copy(made, server.documentRoot() + QStringLiteral("/Lib/a.xlsx")));
        QFile::remove(made);
        freshSettings();
        settings->Search_Subdir = false;
        settings->setStartFolder(
            SharePointUrlWithCredentials(server.baseUrl() + QStringLiteral("/Lib/"), server.userName(), password));
        status.calls.clear();
        // Only the part of the log written after this point, by this case's run, is checked.
        const qint64 logStart = QFileInfo(logFile).size();

        run({});

        EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << everything().toStdString();
        EXPECT_EQ(rows(QStringLiteral("changed")).size(), 1) << everything().toStdString();
        const QString log = QString::fromUtf8(testenv::readFile(logFile).mid(logStart));
        EXPECT_TRUE(log.contains(server.baseUrl() + QStringLiteral("/Lib/a.xlsx"))) << log.toStdString();
        // Both the clear password and its encoded form must be absent from the log and from every
        // row.
        for (const QString &secret : {password, sharepoint::encodeCredential(password)}) {
            EXPECT_FALSE(log.contains(secret)) << log.toStdString();
            EXPECT_FALSE(everything().contains(secret)) << everything().toStdString();
        }
    }
}

// Listings cut short after their success status: each library entry is an error row with the
// reason, never a folder read as empty and passed over.
TEST_F(SharePointRun, ListingsCutShortAreErrorRowsNotEmptyFolders)
{
    // Every PROPFIND answer is cut short on its length after its success status.
    server.cutAnswers(QStringLiteral("PROPFIND"), testsupport::FakeSharePointServer::Cut::Length);

    runList();

    const QStringList errors = rows(QStringLiteral("error"));
    // One error row per library entry, Plain and Locked. Neither folder is read as empty and
    // skipped.
    ASSERT_EQ(errors.size(), 2) << everything().toStdString();
    for (const QString &error : errors) {
        EXPECT_TRUE(error.contains(QStringLiteral("did not arrive whole"))) << error.toStdString();
        EXPECT_FALSE(error.contains(Secret));
    }
    // Only the local workbook has a result.
    EXPECT_EQ(rows(QStringLiteral("changed")).size(), 1) << everything().toStdString();
    EXPECT_FALSE(rows(QStringLiteral("changed")).join(u'\n').contains(QStringLiteral("/sites/"))) << everything().toStdString();
    EXPECT_TRUE(rows(QStringLiteral("notChanged")).isEmpty()) << everything().toStdString();
}

} // namespace
