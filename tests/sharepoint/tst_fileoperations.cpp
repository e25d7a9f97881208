// The file operations against a real WebDAV server on loopback (Digest sign-in over http).

#include "SharePointTestSupport.h"

#include "platform/FileTimes.h"
#include "platform/rtl/Exceptions.h"
#include "sharepoint/EasySharePoint.h"
#include "sharepoint/SharePoint.h"
#include "sharepoint/SharePointUri.h"
#include "support/PlantedLink.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QFileInfo>

namespace {

using Suite = sptest::DavSuite<>;

class SharePointFiles : public Suite
{
protected:
    TSharePoint sp{false, false};
    QString work = testenv::makeTempDir(QStringLiteral("work"));

    bool upload(const QString &localFile, const QString &relative, bool failIfExists = false)
    {
        return sp.Upload(localFile, unc(relative), user(), password(), failIfExists, true, ebIgnore);
    }
};

TEST_F(SharePointFiles, UploadDownloadDeleteAndRename)
{
    QDir().mkpath(local(QStringLiteral("lib")));
    const QString source = testenv::writeFile(work + QStringLiteral("/a.xlsx"), QByteArray(70000, 'a'));

    // A new file: the sign-in climbs from the missing file to its folder, and the climb's
    // errors do not stay behind.
    ASSERT_TRUE(upload(source, QStringLiteral("lib/a.xlsx"))) << sp.GetErrors().toStdString();
    EXPECT_EQ(sp.GetErrors(), QString());
    EXPECT_EQ(testenv::readFile(local(QStringLiteral("lib/a.xlsx"))), QByteArray(70000, 'a'));

    // Over an existing file, and refused with "fail if exists".
    testenv::writeFile(source, "second");
    ASSERT_TRUE(upload(source, QStringLiteral("lib/a.xlsx")));
    EXPECT_EQ(testenv::readFile(local(QStringLiteral("lib/a.xlsx"))), QByteArray("second"));
    testenv::writeFile(source, "third");
    EXPECT_FALSE(upload(source, QStringLiteral("lib/a.xlsx"), true));
    EXPECT_TRUE(sp.GetErrors().startsWith(QStringLiteral("80: "))) << sp.GetErrors().toStdString();
    EXPECT_TRUE(sp.GetErrors().contains(QStringLiteral(" at Upload\\API:CopyFile")));
    EXPECT_EQ(testenv::readFile(local(QStringLiteral("lib/a.xlsx"))), QByteArray("second"));

    // Download, over a local file and refused by "fail if exists".
    const QString copy = work + QStringLiteral("/copy.xlsx");
    ASSERT_TRUE(sp.Download(unc(QStringLiteral("lib/a.xlsx")), copy, user(), password(), false, false, true, ebIgnore));
    EXPECT_EQ(testenv::readFile(copy), QByteArray("second"));
    EXPECT_FALSE(sp.Download(unc(QStringLiteral("lib/a.xlsx")), copy, user(), password(), true, false, true, ebIgnore));
    EXPECT_TRUE(sp.GetErrors().startsWith(QStringLiteral("80: ")));
    // No temporary file is left beside the target.
    EXPECT_EQ(QDir(work).entryList(QDir::Files).size(), 2);

    // Rename moves the local file onto the remote one.
    testenv::writeFile(copy, "moved");
    ASSERT_TRUE(sp.RenameFile(copy, unc(QStringLiteral("lib/a.xlsx")), user(), password(), true, ebIgnore));
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(testenv::readFile(local(QStringLiteral("lib/a.xlsx"))), QByteArray("moved"));

    ASSERT_TRUE(sp.DeleteFile(unc(QStringLiteral("lib/a.xlsx")), user(), password(), true, ebIgnore));
    EXPECT_FALSE(QFile::exists(local(QStringLiteral("lib/a.xlsx"))));
    EXPECT_FALSE(sp.DeleteFile(unc(QStringLiteral("lib/a.xlsx")), user(), password(), true, ebIgnore));
    EXPECT_TRUE(sp.GetErrors().startsWith(QStringLiteral("2: "))) << sp.GetErrors().toStdString();
    EXPECT_FALSE(sp.Download(unc(QStringLiteral("lib/a.xlsx")), copy, user(), password(), false, false, true, ebIgnore));
    EXPECT_FALSE(QFile::exists(copy)) << "a failed download leaves no file";
    EXPECT_FALSE(sp.IsWorking());
}

// A download goes to a working copy the program named: a link at that name is replaced by the
// copy, and its target stays byte for byte as it was (a dangling link's stays absent).
TEST_F(SharePointFiles, ADownloadReplacesALinkAtTheLocalName)
{
    using testenv::LinkKind;
    QDir().mkpath(local(QStringLiteral("lib")));
    testenv::writeFile(local(QStringLiteral("lib/l.xlsx")), "from the library");
    for (const LinkKind kind : testenv::kLinkKinds) {
        SCOPED_TRACE(testenv::linkKindName(kind));
        const QString copy = testenv::makeTempDir(QStringLiteral("copy")) + QStringLiteral("/l.xlsx");
        const testenv::PlantedLink link(kind, copy);
        ASSERT_TRUE(link.planted());

        ASSERT_TRUE(sp.Download(unc(QStringLiteral("lib/l.xlsx")), copy, user(), password(), false, true, true, ebIgnore))
            << sp.GetErrors().toStdString();

        EXPECT_FALSE(QFileInfo(copy).isSymLink());
        EXPECT_EQ(testenv::readFile(copy), QByteArray("from the library"));
        EXPECT_TRUE(link.targetUntouched());
    }
}

TEST_F(SharePointFiles, DownloadKeepsTheDatesTheServerKeeps)
{
    QDir().mkpath(local(QStringLiteral("dates")));
    const QString source = testenv::writeFile(work + QStringLiteral("/d.xlsx"), "dated");
    ASSERT_TRUE(upload(source, QStringLiteral("dates/d.xlsx")));
    // Times to the second, as the server keeps them.
    platform::FileTimes set;
    set.creation = std::int64_t(1500000000) * 1000000000;
    set.lastWrite = std::int64_t(1600000000) * 1000000000;
    set.lastAccess = std::int64_t(1650000000) * 1000000000;
    ASSERT_TRUE(sp.SetFileDate(unc(QStringLiteral("dates/d.xlsx")), user(), password(), set, true, ebIgnore))
        << sp.GetErrors().toStdString();
    platform::FileTimes read;
    ASSERT_TRUE(sp.GetFileDate(unc(QStringLiteral("dates/d.xlsx")), user(), password(), read, true, ebIgnore));
    EXPECT_EQ(read.creation, set.creation);
    EXPECT_EQ(read.lastWrite, set.lastWrite);
    EXPECT_EQ(read.lastAccess, set.lastAccess);

    const QString copy = work + QStringLiteral("/d-copy.xlsx");
    ASSERT_TRUE(sp.Download(unc(QStringLiteral("dates/d.xlsx")), copy, user(), password(), false, true, true, ebIgnore));
    const platform::FileStatus status = platform::statFile(copy);
    EXPECT_EQ(status.times.lastWrite, set.lastWrite);
    EXPECT_EQ(status.times.lastAccess, set.lastAccess);

    // A folder has no file dates to keep: the download fails before copying.
    const QString folderCopy = work + QStringLiteral("/folder-copy");
    EXPECT_FALSE(sp.Download(unc(QStringLiteral("dates")), folderCopy, user(), password(), false, true, true, ebIgnore));
    EXPECT_TRUE(sp.GetErrors().contains(QStringLiteral("Download\\API:GetFileDateTime")));
    EXPECT_FALSE(QFile::exists(folderCopy));
}

TEST_F(SharePointFiles, ListingWithMasksAndAttributes)
{
    for (const char *name : {"a.xlsx", "B.XLSX", "c.xlsm", "notes.txt", "noext", "sp ace.xlsx"})
        testenv::writeFile(local(QStringLiteral("list/") + QLatin1String(name)), "x");
    QDir().mkpath(local(QStringLiteral("list/sub.xlsx")));

    auto names = [&](const QString &spec, int attr) {
        QStringList found;
        TSharePointSearchRec rec;
        if (!sp.FindFirst(unc(QStringLiteral("list/")) + spec, user(), password(), attr, rec, true, ebIgnore))
            return QStringList{QStringLiteral("#%1").arg(sp.FindResult())};
        do
            found << rec.SearchRec.Name + ((rec.SearchRec.Attr & faDirectory) ? QStringLiteral("/") : QString());
        while (sp.FindNext(rec));
        EXPECT_EQ(sp.FindResult(), 18);
        EXPECT_EQ(sp.GetErrors(), QString()) << "the end of a folder is no error";
        sp.FindClose(rec);
        return found;
    };
    EXPECT_EQ(names(QStringLiteral("*.xlsx"), faArchive),
              (QStringList{QStringLiteral("B.XLSX"), QStringLiteral("a.xlsx"), QStringLiteral("sp ace.xlsx")}));
    EXPECT_EQ(names(QStringLiteral("*.xlsx"), faAnyFile),
              (QStringList{QStringLiteral("B.XLSX"), QStringLiteral("a.xlsx"), QStringLiteral("sp ace.xlsx"),
                           QStringLiteral("sub.xlsx/")}));
    EXPECT_EQ(names(QStringLiteral("?.xls?"), faArchive), (QStringList{QStringLiteral("B.XLSX"), QStringLiteral("a.xlsx"),
                                                                        QStringLiteral("c.xlsm")}));
    EXPECT_EQ(names(QStringLiteral("*.*"), faArchive).size(), 6);
    EXPECT_EQ(names(QStringLiteral("noext.*"), faArchive), QStringList{QStringLiteral("noext")});
    EXPECT_EQ(names(QStringLiteral("*.csv"), faArchive), QStringList{QStringLiteral("#2")});

    TSharePointSearchRec rec;
    EXPECT_FALSE(sp.FindFirst(unc(QStringLiteral("missing/*.xlsx")), user(), password(), faArchive, rec, true, ebIgnore));
    EXPECT_EQ(sp.FindResult(), 3);

    // A name with a blank comes back decoded and can be fetched by its UNC path.
    const QString copy = work + QStringLiteral("/space.xlsx");
    EXPECT_TRUE(sp.Download(unc(QStringLiteral("list/sp ace.xlsx")), copy, user(), password(), false, false, true, ebIgnore))
        << sp.GetErrors().toStdString();
}

TEST_F(SharePointFiles, PagingThroughTwoThousandFiles)
{
    const QString folder = local(QStringLiteral("many"));
    QDir().mkpath(folder);
    for (int i = 0; i < 2000; ++i)
        QFile(folder + QStringLiteral("/f%1.xlsx").arg(i, 4, 10, QLatin1Char('0'))).open(QIODevice::WriteOnly);
    TSharePointSearchRec rec;
    ASSERT_TRUE(sp.FindFirst(unc(QStringLiteral("many/*.xlsx")), user(), password(), faArchive, rec, true, ebIgnore))
        << sp.GetErrors().toStdString();
    int count = 1;
    QString last = rec.SearchRec.Name;
    while (sp.FindNext(rec)) {
        EXPECT_LT(last, rec.SearchRec.Name);
        last = rec.SearchRec.Name;
        ++count;
    }
    EXPECT_EQ(count, 2000);
    EXPECT_EQ(last, QStringLiteral("f1999.xlsx"));
    sp.FindClose(rec);
}

TEST_F(SharePointFiles, SignInIsCheckedAndRemembered)
{
    QDir().mkpath(local(QStringLiteral("auth")));
    const QString path = unc(QStringLiteral("auth/x.xlsx"));
    // A wrong password fails the sign-in.
    EXPECT_FALSE(sp.Auth(path, user(), QStringLiteral("wrong"), true, ebIgnore, true));
    EXPECT_TRUE(sp.GetErrors().contains(QStringLiteral("1326: "))) << sp.GetErrors().toStdString();
    quint32 error = 0;
    EXPECT_EQ(sp.GetCurrentUser(path, error), QString());
    EXPECT_EQ(error, 2250u);

    // The right one signs the nearest folder the server knows in.
    ASSERT_TRUE(sp.Auth(path, user(), password(), true, ebIgnore, false));
    EXPECT_EQ(sp.GetCurrentUser(path, error), user());
    QStringList connected;
    sp.GetNetConnections(connected);
    EXPECT_TRUE(connected.contains(unc(QStringLiteral("auth")))) << connected.join(u';').toStdString();

    // Another client of the process sees the sign-in, and a forced one checks again.
    TSharePoint other(false, false);
    EXPECT_EQ(other.GetCurrentUser(path, error), user());
    EXPECT_FALSE(other.Auth(path, user(), QStringLiteral("wrong"), true, ebIgnore, true));
    EXPECT_EQ(other.GetCurrentUser(path, error), QString());

    // An address instead of a UNC path is a programming error that names the work stack.
    try {
        sp.Auth(server->baseUrl() + QStringLiteral("/auth/x.xlsx"), user(), password(), true, ebIgnore, false);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("PROGRAMMING ERROR: must provide a UNC path not URL. SharepointCallStack: Auth"));
    }
    EXPECT_FALSE(sp.IsWorking());
}

TEST_F(SharePointFiles, ALockOfAnotherClientRefusesTheUpload)
{
    const QString source = testenv::writeFile(work + QStringLiteral("/l.xlsx"), "mine");
    testenv::writeFile(local(QStringLiteral("locked/l.xlsx")), "theirs");
    ASSERT_TRUE(server->lockAsOtherClient(QStringLiteral("/locked/l.xlsx")));
    EXPECT_FALSE(upload(source, QStringLiteral("locked/l.xlsx")));
    // The lock is reported as such; the check-out cannot help here.
    EXPECT_TRUE(sp.GetErrors().startsWith(QStringLiteral("221: "))) << sp.GetErrors().toStdString();
    // No folder of this server answers as a Lists service, so the check-out finds no endpoint.
    EXPECT_TRUE(sp.GetErrors().contains(QStringLiteral("PROGRAMMING ERROR: No URL provided."))) << sp.GetErrors().toStdString();
    EXPECT_EQ(testenv::readFile(local(QStringLiteral("locked/l.xlsx"))), QByteArray("theirs"));
}

TEST_F(SharePointFiles, OneConnectionServesManyOperations)
{
    QDir().mkpath(local(QStringLiteral("reuse")));
    const QString source = testenv::writeFile(work + QStringLiteral("/r.xlsx"), QByteArray(100000, 'r'));
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("reuse/r%1.xlsx").arg(i);
        ASSERT_TRUE(upload(source, name));
        ASSERT_TRUE(sp.Download(unc(name), work + QStringLiteral("/back.xlsx"), user(), password(), false, true, true, ebIgnore));
    }
    EXPECT_EQ(sp.connectionsMade(), 1) << server->accessLog().join(u'\n').toStdString();
}

TEST_F(SharePointFiles, ServerThatCannotBeReached)
{
    // A port nobody listens on: the sign-in fails with "no connection", quickly.
    const QString path = QStringLiteral("\\\\127.0.0.1@1\\lib\\x.xlsx");
    EXPECT_FALSE(sp.DeleteFile(path, user(), password(), true, ebIgnore));
    EXPECT_TRUE(sp.GetErrors().contains(QStringLiteral("1231: "))) << sp.GetErrors().toStdString();
}

// Names that need percent-encoding, two folders deep below a library whose own name has a
// blank: every operation reaches the file of exactly that name, whether the address was
// typed with the names as they are or percent-encoded.
TEST_F(SharePointFiles, NamesThatNeedEncodingAtAnyDepth)
{
    const QString folder = QStringLiteral("Shared Documents/Sub #1 & \u00dc+'x'/");
    const QStringList names = {QStringLiteral("Budget 2026.xlsx"),  QStringLiteral("Report #3.xlsx"),
                               QStringLiteral("Rate 5%.xlsx"),      QStringLiteral("a+b & c's.xlsx"),
                               QStringLiteral("\u00dcbersicht Q1.xlsx")};
    QDir().mkpath(local(folder));
    const QString folderUrl = server->baseUrl() + u'/' + folder;
    auto bound = [&](const QString &url) {
        return SharePointUrlWithCredentials(sharepoint::wireAddress(url), user(), password());
    };

    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString source = testenv::writeFile(work + QStringLiteral("/source.xlsx"), name.toUtf8());
        // Typed as it is: upload lands under exactly that name.
        TEasySharePoint typed(bound(folderUrl + name), true, ebIgnore, false, false);
        ASSERT_TRUE(typed.Upload(source, false, ebIgnore)) << typed.GetErrors().toStdString();
        EXPECT_EQ(testenv::readFile(local(folder + name)), name.toUtf8());

        // Percent-encoded: the same document.
        TEasySharePoint encoded(bound(sharepoint::wireAddressFromDisplay(folderUrl + name)), true, ebIgnore, false, false);
        EXPECT_EQ(encoded.UrlNoCredentials(), typed.UrlNoCredentials());
        const QString copy = work + QStringLiteral("/copy.xlsx");
        ASSERT_TRUE(encoded.Download(copy, false, true, ebIgnore)) << encoded.GetErrors().toStdString();
        EXPECT_EQ(testenv::readFile(copy), name.toUtf8());

        // Backup beside it and back in one move, rename and delete.
        const QString backupUrl = folderUrl + name + QStringLiteral(".bak");
        TEasySharePoint backup(bound(backupUrl), true, ebIgnore, false, false);
        ASSERT_TRUE(backup.Upload(copy, false, ebIgnore)) << backup.GetErrors().toStdString();
        testenv::writeFile(copy, "changed");
        ASSERT_TRUE(typed.RenameFile(copy, ebIgnore)) << typed.GetErrors().toStdString();
        EXPECT_EQ(testenv::readFile(local(folder + name)), QByteArray("changed"));
        ASSERT_TRUE(sp.MoveFile(backup.UNC(), typed.UNC(), user(), password(), true, ebIgnore)) << sp.GetErrors().toStdString();
        EXPECT_EQ(testenv::readFile(local(folder + name)), name.toUtf8());
        EXPECT_FALSE(QFile::exists(local(folder + name + QStringLiteral(".bak"))));
    }

    // A name that looks percent-encoded itself is reached through the wire form of its
    // display form (as a listing gives it); typed, its "%41" would be an escape.
    const QString odd = QStringLiteral("50%41 odd.xlsx");
    testenv::writeFile(local(folder + odd), "odd");
    TEasySharePoint oddClient(bound(sharepoint::wireAddressFromDisplay(folderUrl + odd)), true, ebIgnore, false, false);
    ASSERT_TRUE(oddClient.Download(work + QStringLiteral("/odd.xlsx"), false, true, ebIgnore)) << oddClient.GetErrors().toStdString();
    EXPECT_EQ(testenv::readFile(work + QStringLiteral("/odd.xlsx")), QByteArray("odd"));

    // The listing gives every name decoded, through masks, from either form of the folder.
    auto listed = [&](const QString &folderAddress, const QString &mask) {
        TEasySharePoint client(bound(folderAddress), true, ebIgnore, false, false);
        QStringList found;
        TSharePointSearchRec rec;
        if (client.FindFirst(mask, faArchive, rec, ebIgnore)) {
            do
                found << rec.SearchRec.Name;
            while (client.FindNext(rec));
            client.FindClose(rec);
        }
        found.sort();
        return found;
    };
    QStringList all = names;
    all << odd;
    all.sort();
    EXPECT_EQ(listed(folderUrl, QStringLiteral("*.xlsx")), all);
    EXPECT_EQ(listed(sharepoint::wireAddressFromDisplay(folderUrl), QStringLiteral("*.xlsx")), all);
    EXPECT_EQ(listed(folderUrl, QStringLiteral("*#*")), QStringList{QStringLiteral("Report #3.xlsx")});
    EXPECT_EQ(listed(folderUrl, QStringLiteral("*%*")),
              (QStringList{QStringLiteral("50%41 odd.xlsx"), QStringLiteral("Rate 5%.xlsx")}));

    for (const QString &name : all) {
        TEasySharePoint doomed(bound(sharepoint::wireAddressFromDisplay(folderUrl + name)), true, ebIgnore, false, false);
        EXPECT_TRUE(doomed.DeleteFile(ebIgnore)) << doomed.GetErrors().toStdString();
        EXPECT_FALSE(QFile::exists(local(folder + name))) << name.toStdString();
    }
}

} // namespace
