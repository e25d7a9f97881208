// A library document's backup and its working copy in a run on the system's WebDAV server: a
// run cancelled between the backup's upload and the document's never leaves a backup without
// a listed change, and the working copy the run works on is nobody else's to read.

#include "libraryrun_fixture.h"

#include "engine/RunBackups.h"
#include "foundation/core/StdRegistry.h"
#include "sharepoint/SharePoint.h"
#include "sharepoint/SharePointUri.h"
#include "support/sharepoint/WebDavServer.h"

#include <QDirIterator>

#include <sys/stat.h>
#include <unistd.h>

using namespace emailrun;

namespace {

const QByteArray WithAlpha = R"js({"sheets": [{"name": "S", "cells": {"A1": "alpha beta"}}]})js";

// The status window, with the person pressing Cancel (and confirming it) the moment the
// changed row of a document arrives, while the run waits for the row to be shown.
class CancelAtChangedRow : public FakeStatusWindow
{
public:
    void addChangedFile(int n, const QString &file, const QString &text, int count, const QString &display) override
    {
        FakeStatusWindow::addChangedFile(n, file, text, count, display);
        if (cancelOnChangedRow)
            cancelRun();
    }
    bool cancelOnChangedRow = false;
};

// Every folder from the file up to the root: true when one of them is the process user's and
// lets nobody else in, and each below it is the user's too, so nobody else can reach the file
// or put another in its place.
bool reachableOnlyByTheUser(const QString &file)
{
    QString path = QFileInfo(file).absolutePath();
    while (!path.isEmpty() && path != u"/") {
        struct stat st{};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || st.st_uid != ::geteuid())
            return false;
        if ((st.st_mode & 077) == 0)
            return true;
        path = QFileInfo(path).absolutePath();
    }
    return false;
}

class LibraryBackups : public LibraryRun
{
protected:
    void SetUp() override
    {
        LibraryRun::SetUp();
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }

    // A fresh library folder holding a.xlsx, and settings to run the line "alpha" -> "omega"
    // over it with backups.
    QString freshLibrary(const QString &folder)
    {
        const QString made = book(QStringLiteral("made.xlsx"), WithAlpha);
        QDir().mkpath(server.documentRoot() + QLatin1Char('/') + folder);
        const QString document = server.documentRoot() + QLatin1Char('/') + folder + QStringLiteral("/a.xlsx");
        EXPECT_TRUE(QFile::copy(made, document));
        QFile::remove(made);
        freshSettings();
        settings->Backup = true;
        settings->Search_Subdir = false;
        settings->setStartFolder(SharePointUrlWithCredentials(server.baseUrl() + QLatin1Char('/') + folder + QLatin1Char('/'),
                                                              server.userName(), server.password()));
        return document;
    }

    QString a1(const QString &document)
    {
        const QString copy = dir + QStringLiteral("/remote.xlsx");
        QFile::remove(copy);
        QFile::copy(document, copy);
        return cells(copy).value(QStringLiteral("A1")).toString();
    }

    QStringList workingCopiesLeft() const
    {
        QStringList left;
        QDirIterator it(ProcessTempFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            left << it.next();
        return left;
    }

    testsupport::WebDavServer server;
};

// A cancel confirmed after the backup went up and before the save leaves the document as it
// was: its backup is taken off the library again, and nothing lists either. Once the save has
// gone out, the document is finished: put back, listed as changed, its backup listed.
TEST_F(LibraryBackups, ACancelBetweenTheTwoUploadsFinishesTheDocumentOrTakesItsBackupBack)
{
    const struct
    {
        const char *name;
        bool atBackup; // the cancel comes right after the backup's upload, else at the changed row
    } cases[] = {
        {"after the backup's upload, before the save", true},
        {"after the save, before the document's upload", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QStringLiteral("Lib %1").arg(c.atBackup ? 1 : 2);
        const QString document = freshLibrary(folder);
        const QString backup = QFileInfo(document).absolutePath() + QStringLiteral("/a.bak");
        const QByteArray original = fileBytes(document);
        CancelAtChangedRow window;
        window.cancelOnChangedRow = !c.atBackup;
        int backupsMade = 0;
        bool privateCopy = false;
        // Emitted on the run thread as soon as the backup is on the library; the run goes on
        // once the window has the cancel.
        const QMetaObject::Connection hook = QObject::connect(
            &window.shared()->backups, &RunBackups::added, &window.shared()->backups,
            [&] {
                ++backupsMade;
                const QList<TBackupEntry> entries = window.shared()->backups.entries();
                privateCopy = !entries.isEmpty() && reachableOnlyByTheUser(entries.first().fileName);
                if (c.atBackup)
                    QMetaObject::invokeMethod(qApp, [&] { window.cancelRun(); }, Qt::BlockingQueuedConnection);
            },
            Qt::DirectConnection);

        run({}, &window);
        QObject::disconnect(hook);

        const QString all = window.calls.join(QLatin1Char('\n'));
        EXPECT_EQ(backupsMade, 1) << all.toStdString();
        EXPECT_TRUE(window.calls.contains(QStringLiteral("cancelled"))) << all.toStdString();
        EXPECT_TRUE(window.callsStartingWith(QStringLiteral("error ")).isEmpty()) << all.toStdString();
        EXPECT_TRUE(privateCopy) << "the working copy is the user's alone";
        const QStringList changed = window.callsStartingWith(QStringLiteral("changed "));
        const QList<TBackupEntry> listed = window.shared()->backups.entries();
        if (c.atBackup) {
            EXPECT_EQ(fileBytes(document), original);
            EXPECT_FALSE(QFileInfo::exists(backup)) << "a backup without a change";
            EXPECT_TRUE(changed.isEmpty()) << all.toStdString();
            EXPECT_TRUE(listed.isEmpty());
        } else {
            EXPECT_EQ(a1(document), QStringLiteral("omega beta"));
            EXPECT_EQ(fileBytes(backup), original);
            ASSERT_EQ(changed.size(), 1) << all.toStdString();
            EXPECT_TRUE(changed.first().contains(folder + QStringLiteral("/a.xlsx"))) << changed.first().toStdString();
            ASSERT_EQ(listed.size(), 1);
            EXPECT_EQ(sharepoint::displayAddress(listed.first().backupName),
                      server.baseUrl() + QLatin1Char('/') + folder + QStringLiteral("/a.bak"));
        }
        EXPECT_EQ(workingCopiesLeft(), QStringList());
    }
}

} // namespace
