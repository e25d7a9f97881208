#pragma once
// Helpers shared by the SharePoint tests: one real WebDAV server per test suite, and UNC paths
// of its documents.

#include "foundation/gui/GUISynchronizableThread.h"
#include "sharepoint/DavTransport.h"
#include "sharepoint/SharePoint.h"
#include "support/sharepoint/WebDavServer.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace sptest {

// A suite whose tests share one server (starting lighttpd costs a few milliseconds, but a
// fresh document folder per suite keeps the tests apart).
template<bool Tls = false, testsupport::WebDavServer::SignIn SignIn = testsupport::WebDavServer::SignIn::Digest>
class DavSuite : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        TGUISynchronizableThread::Helper();
        server = std::make_unique<testsupport::WebDavServer>(testsupport::WebDavServer::Options{SignIn, Tls});
        QString error;
        startError = server->start(&error) ? QString() : error;
        dav::Config config;
        if (Tls)
            config.caFile = server->certificateFile();
        config.connectTimeoutSeconds = 5;
        config.stallTimeoutSeconds = 10;
        dav::setConfig(config);
    }
    static void TearDownTestSuite() { server.reset(); }

protected:
    void SetUp() override
    {
        forgetSignIns();
        ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
    }
    void TearDown() override { forgetSignIns(); }

    // The table of signed-in paths is one for the whole process. A sign-in an earlier test left
    // for a folder above this test's documents would spare this test's own sign-in, so its first
    // request would go out unsigned and meet the server's challenge with its body (a test that
    // counts connections sees one more): every test starts, and ends, signed in nowhere.
    static void forgetSignIns() { TSharePoint(false, false).CloseAllConnections(); }

    // The UNC path of a document-root-relative path ("lib/a.xlsx").
    static QString unc(const QString &relative)
    {
        return server->baseUnc() + u'\\' + QString(relative).replace(u'/', u'\\');
    }
    static QString local(const QString &relative) { return server->documentRoot() + u'/' + relative; }
    static QString user() { return server->userName(); }
    static QString password() { return server->password(); }

    static inline std::unique_ptr<testsupport::WebDavServer> server;
    static inline QString startError;
};

} // namespace sptest
