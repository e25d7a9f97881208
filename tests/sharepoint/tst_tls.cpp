// TLS with a certificate made at start, Basic sign-in, and what must never leak: after a full
// cycle the password is in no log line, error text or file of the program.

#include "SharePointTestSupport.h"

#include "foundation/core/Logging_C.h"
#include "sharepoint/SharePoint.h"
#include "support/ScopedLogLevel.h"
#include "support/TestEnv.h"

#include <QDirIterator>
#include <QUrl>

namespace {

using TlsSuite = sptest::DavSuite<true, testsupport::WebDavServer::SignIn::Basic>;

class SharePointTls : public TlsSuite
{
protected:
    TSharePoint sp{false, false};
    QString work = testenv::makeTempDir(QStringLiteral("tls"));
};

TEST_F(SharePointTls, BasicSignInOverVerifiedTlsAndNoSecretLeft)
{
    // Debug lines while the password is in use, none while the files are read back.
    const testenv::ScopedLogLevel debug(llDebug);
    QDir().mkpath(local(QStringLiteral("lib")));
    const QString source = testenv::writeFile(work + QStringLiteral("/t.xlsx"), "over tls");
    const QString remote = unc(QStringLiteral("lib/t.xlsx"));
    ASSERT_TRUE(remote.contains(QStringLiteral("@SSL@")));
    ASSERT_TRUE(sp.Upload(source, remote, user(), password(), false, true, ebIgnore)) << sp.GetErrors().toStdString();
    ASSERT_TRUE(sp.Download(remote, work + QStringLiteral("/back.xlsx"), user(), password(), false, true, true, ebIgnore));
    EXPECT_EQ(testenv::readFile(work + QStringLiteral("/back.xlsx")), QByteArray("over tls"));
    TSharePointSearchRec rec;
    ASSERT_TRUE(sp.FindFirst(unc(QStringLiteral("lib/*.xlsx")), user(), password(), faArchive, rec, true, ebIgnore));
    sp.FindClose(rec);
    // Failures on the way write error texts and log lines.
    EXPECT_FALSE(sp.Download(unc(QStringLiteral("lib/none.xlsx")), work + QStringLiteral("/n.xlsx"), user(), password(),
                             false, false, true, ebIgnore));
    const QString errors = sp.GetErrors();
    EXPECT_FALSE(sp.Auth(remote, QStringLiteral("mallory"), password(), true, ebIgnore, true));
    const QString authErrors = sp.GetErrors();
    ASSERT_TRUE(sp.DeleteFile(remote, user(), password(), true, ebIgnore));
    SetLogLevel(llNone);

    const QByteArray secret = password().toUtf8();
    EXPECT_FALSE(errors.contains(password()));
    EXPECT_FALSE(authErrors.contains(password()));
    // Every file below the test's private root, the server's own files aside (its user file
    // holds the password by design).
    int scanned = 0;
    QDirIterator it(testenv::root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (file.contains(QStringLiteral("/tmp/webdav-")))
            continue;
        ++scanned;
        const QByteArray content = testenv::readFile(file);
        EXPECT_FALSE(content.contains(secret)) << file.toStdString();
        EXPECT_FALSE(content.contains(QUrl::toPercentEncoding(password()))) << file.toStdString();
    }
    EXPECT_GT(scanned, 0);
}

TEST_F(SharePointTls, UnknownCertificateIsRefused)
{
    dav::Config config = dav::config();
    const QString caFile = config.caFile;
    config.caFile.clear();
    dav::setConfig(config);
    TSharePoint fresh(false, false);
    EXPECT_FALSE(fresh.Auth(unc(QStringLiteral("x.xlsx")), user(), password(), true, ebIgnore, true));
    EXPECT_TRUE(fresh.GetErrors().contains(QStringLiteral("12175: "))) << fresh.GetErrors().toStdString();
    config.caFile = caFile;
    dav::setConfig(config);
}

} // namespace
