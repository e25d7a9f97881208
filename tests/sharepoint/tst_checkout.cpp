// What only SharePoint does, against the fake SharePoint server: the Lists web service
// (endpoint discovery, the check-out requirement, check-out, undo and check-in) and the upload
// over a document of a library that requires check-out. And what no well-behaved server does:
// answers cut short after their success status, and answers nested without end.

#include "foundation/gui/GUISynchronizableThread.h"
#include "foundation/core/StdRegistry.h"
#include "sharepoint/SharePoint.h"
#include "sharepoint/SharePoint_wsdl.h"
#include "support/TestEnv.h"
#include "support/sharepoint/FakeSharePointServer.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

class SharePointLists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TGUISynchronizableThread::Helper();
        ASSERT_TRUE(server.startServer());
        server.setListsSite(QStringLiteral("/sites/a/"));
        server.requireCheckout(QStringLiteral("/sites/a/Locked"));
        server.putFile(path, "old");
        server.putFile(QStringLiteral("/sites/a/Open/deep/free.xlsx"), "free");
    }

    bool upload(const QByteArray &content)
    {
        const QString source = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/book.xlsx"), content);
        return sp.Upload(source, unc(path), user, password, false, true, ebIgnore);
    }
    QString unc(const QString &serverPath) const { return server.baseUnc() + QString(serverPath).replace(u'/', u'\\'); }
    QString url(const QString &serverPath) const { return server.baseUrl() + serverPath; }
    // The journal without sign-in challenges and WebDAV look-ups.
    QStringList steps() const
    {
        QStringList s = server.journal();
        s.removeIf([](const QString &l) { return l.startsWith(QStringLiteral("PROPFIND")) || l.endsWith(QStringLiteral(" 401")); });
        return s;
    }
    QString service(const char *operation, int status = 200) const
    {
        return QStringLiteral("POST /sites/a/_vti_bin/Lists.asmx %1 %2").arg(QLatin1String(operation)).arg(status);
    }

    const QString user = QStringLiteral("carol"), password = QStringLiteral("s3cr:et@");
    testsupport::FakeSharePointServer server{user, password};
    TSharePoint sp{false, false};
    const QString path = QStringLiteral("/sites/a/Locked/book.xlsx");
};

TEST_F(SharePointLists, RefusedCopyIsCheckedOutCopiedAndCheckedIn)
{
    server.clearJournal();
    ASSERT_TRUE(upload("new")) << sp.GetErrors().toStdString();
    EXPECT_EQ(server.file(path), QByteArray("new"));
    EXPECT_EQ(server.checkedOutTo(path), QString());
    EXPECT_EQ(server.lastCheckInComment(path), QStringLiteral("Content replace using ") + GetProgramName());
    EXPECT_EQ(server.lastCheckInType(path), QStringLiteral("2"));
    // The endpoint is found once (the library's folder is no site; its parent is) and then
    // taken from the cache.
    EXPECT_EQ(steps(), (QStringList{QStringLiteral("PUT ") + path + QStringLiteral(" 423"), service("GetListCollection"),
                                    service("CheckOutFile"), QStringLiteral("PUT ") + path + QStringLiteral(" 204"),
                                    service("CheckInFile")}));
    EXPECT_EQ(sp.GetErrors(), QString());
}

TEST_F(SharePointLists, ASecondFailedCopyUndoesTheCheckOut)
{
    server.failPutsAfterCheckOut(path, 507);
    EXPECT_FALSE(upload("new"));
    EXPECT_EQ(server.file(path), QByteArray("old"));
    EXPECT_EQ(server.checkedOutTo(path), QString());
    EXPECT_TRUE(server.journal().contains(service("UndoCheckOut")));
    EXPECT_FALSE(server.journal().contains(service("CheckInFile")));
    // The refusal that started the check-out was answered by it; what failed is the copy.
    const QString errors = sp.GetErrors();
    EXPECT_TRUE(errors.startsWith(QStringLiteral("112: "))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral(" at Upload\\API:CopyFile"))) << errors.toStdString();
}

TEST_F(SharePointLists, ADocumentCheckedOutToAnotherUserStaysAsItIs)
{
    ASSERT_TRUE(server.checkOut(path, QStringLiteral("dave")));
    EXPECT_FALSE(upload("new"));
    EXPECT_EQ(server.file(path), QByteArray("old"));
    EXPECT_EQ(server.checkedOutTo(path), QStringLiteral("dave"));
    EXPECT_FALSE(steps().contains(QStringLiteral("PUT ") + path + QStringLiteral(" 204")));
    EXPECT_TRUE(sp.GetErrors().contains(QStringLiteral("CheckOutFile: the server refused the request")))
        << sp.GetErrors().toStdString();
}

TEST_F(SharePointLists, EndpointIsProbedUpTheFoldersAndCached)
{
    // Below the site nothing answers: the probes climb from the parent of the file's folder.
    const QString file = url(QStringLiteral("/sites/a/Open/deep/free.xlsx"));
    server.clearJournal();
    EXPECT_EQ(TSharePoint::FileUrlToListUrl(file, user, password), url(QStringLiteral("/sites/a/_vti_bin/Lists.asmx")));
    EXPECT_EQ(steps(), (QStringList{QStringLiteral("POST /sites/a/Open/_vti_bin/Lists.asmx 404"), service("GetListCollection")}));
    // The next file of the folder, also in its UNC form, sends nothing.
    server.clearJournal();
    EXPECT_EQ(TSharePoint::FileUrlToListUrl(unc(QStringLiteral("/sites/a/Open/deep/other.xlsx")), user, password),
              url(QStringLiteral("/sites/a/_vti_bin/Lists.asmx")));
    EXPECT_TRUE(steps().isEmpty()) << steps().join(u'\n').toStdString();
    // An address of the service itself is taken as it is.
    EXPECT_EQ(TSharePoint::FileUrlToListUrl(url(QStringLiteral("/x/_vti_bin/Lists.asmx")), user, password),
              url(QStringLiteral("/x/_vti_bin/Lists.asmx")));
    EXPECT_EQ(TSharePoint::FileUrlToListUrl(url(QStringLiteral("/x/_vti_bin/Webs.asmx")), user, password),
              url(QStringLiteral("/x/_vti_bin/Lists.asmx")));
    // No folder up to the root answers: no endpoint, and a service call says so.
    server.setListsSite(QString());
    EXPECT_EQ(TSharePoint::FileUrlToListUrl(url(QStringLiteral("/other/lib/x.xlsx")), user, password), QString());
    EXPECT_FALSE(sp.CheckInFile(url(QStringLiteral("/other/lib/x.xlsx")), QStringLiteral("c"), user, password, spctMajorChecking, ebIgnore));
    EXPECT_TRUE(sp.GetErrors().contains(QStringLiteral("PROGRAMMING ERROR: No URL provided."))) << sp.GetErrors().toStdString();
}

TEST_F(SharePointLists, RequiresCheckoutIsAskedOncePerSite)
{
    server.clearJournal();
    EXPECT_TRUE(sp.RequiresCheckout(unc(path), user, password));
    EXPECT_TRUE(steps().contains(service("GetListItems")));
    // Every folder of the site is answered from the first answer (only the new folder's
    // endpoint is looked for).
    server.clearJournal();
    EXPECT_TRUE(sp.RequiresCheckout(url(QStringLiteral("/sites/a/Open/deep/free.xlsx")), user, password));
    EXPECT_FALSE(steps().contains(service("GetListItems"))) << steps().join(u'\n').toStdString();
    // A file that no list holds requires nothing, and nothing is remembered for it.
    server.setListsSite(QStringLiteral("/"));
    server.putFile(QStringLiteral("/Empty/.keep"), QByteArray());
    EXPECT_FALSE(sp.RequiresCheckout(url(QStringLiteral("/Other/none.xlsx")), user, password));
}

TEST_F(SharePointLists, CheckOutUndoAndCheckInTypes)
{
    const QString address = url(path);
    ASSERT_TRUE(sp.CheckOutFile(unc(path), user, password, ebIgnore)) << sp.GetErrors().toStdString();
    EXPECT_EQ(server.checkedOutTo(path), user);
    ASSERT_TRUE(sp.UndoCheckOut(address, user, password, ebIgnore));
    EXPECT_EQ(server.checkedOutTo(path), QString());
    const struct
    {
        TSharePointCheckingType type;
        const char *sent;
    } types[] = {{spctMinorCheckin, "0"}, {spctMajorChecking, "1"}, {spctOverwriteCheckin, "2"}};
    for (const auto &t : types) {
        ASSERT_TRUE(sp.CheckOutFile(address, user, password, ebIgnore));
        ASSERT_TRUE(sp.CheckInFile(address, QStringLiteral("why"), user, password, t.type, ebIgnore));
        EXPECT_EQ(server.lastCheckInType(path), QLatin1String(t.sent));
        EXPECT_EQ(server.lastCheckInComment(path), QStringLiteral("why"));
    }
}

TEST_F(SharePointLists, AFaultBecomesAFaultEntry)
{
    EXPECT_FALSE(sp.CheckOutFile(url(QStringLiteral("/sites/a/Locked/missing.xlsx")), user, password, ebIgnore));
    const QString errors = sp.GetErrors();
    EXPECT_TRUE(errors.startsWith(QStringLiteral("FaultActor: \r\n FaultCode: soap:Receiver\r\n FaultDetail: The file "
                                                 "/sites/a/Locked/missing.xlsx does not exist.\r\n FaultReason: Exception of "
                                                 "type 'SoapServerException' was thrown.\r\n FaultReasonLang: en\r\n FaultNode: "
                                                 "\r\n FaultRole")))
        << errors.toStdString();
}

TEST_F(SharePointLists, AnAnswerCutShortIsAnErrorEntryAndNoWorkingCopyComesOfIt)
{
    using Cut = testsupport::FakeSharePointServer::Cut;
    const QString folder = testenv::makeTempDir();
    const QString copy = folder + QStringLiteral("/copy.xlsx");
    const QString source = testenv::writeFile(folder + QStringLiteral("/source.xlsx"), "new content");
    const QString library = QStringLiteral("/sites/a/Open/");
    const struct
    {
        const char *what;
        std::function<bool(const QString &document)> call;
    } cases[] = {
        {"GET", [&](const QString &d) { return sp.Download(unc(d), copy, user, password, false, false, true, ebIgnore); }},
        {"PROPFIND", [&](const QString &) {
             TSharePointSearchRec rec;
             return sp.FindFirst(unc(library) + QStringLiteral("*.xlsx"), user, password, faArchive, rec, true, ebIgnore);
         }},
        {"PUT", [&](const QString &d) { return sp.Upload(source, unc(d), user, password, false, true, ebIgnore); }},
        {"MOVE", [&](const QString &d) { return sp.MoveFile(unc(d), unc(d + u'2'), user, password, true, ebIgnore); }},
        {"DELETE", [&](const QString &d) { return sp.DeleteFile(unc(d), user, password, true, ebIgnore); }},
        {"CheckOutFile", [&](const QString &d) { return sp.CheckOutFile(url(d), user, password, ebIgnore); }},
    };
    int n = 0;
    for (const auto &c : cases) {
        for (const Cut how : {Cut::Length, Cut::Chunks}) {
            SCOPED_TRACE(std::string(c.what) + (how == Cut::Length ? " by length" : " in chunks"));
            // A document of its own, with enough in it to cut, and the working copy of an
            // earlier run.
            const QString document = library + QStringLiteral("cut%1.xlsx").arg(++n);
            server.putFile(document, QByteArray(4096, 'd'));
            testenv::writeFile(copy, "earlier");
            server.cutAnswers(QLatin1String(c.what), how);
            const bool ok = c.call(document);
            server.cutAnswers(QLatin1String(c.what), Cut::None);
            EXPECT_FALSE(ok);
            const QString errors = sp.GetErrors();
            EXPECT_TRUE(errors.contains(QStringLiteral("did not arrive whole"))) << errors.toStdString();
            EXPECT_EQ(testenv::readFile(copy), QByteArray("earlier"));
        }
    }
    // Nothing half-written stays beside the working copy.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{QStringLiteral("copy.xlsx"), QStringLiteral("source.xlsx")}));
}

TEST_F(SharePointLists, AnAnswerNestedAMillionLevelsDeepIsAnErrorEntry)
{
    const QByteArray deep = QByteArray("<a>").repeated(1000000) + QByteArray("</a>").repeated(1000000);
    const struct
    {
        const char *what;
        QByteArray answer;
        std::function<bool()> call;
    } cases[] = {
        {"PROPFIND", "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response>" + deep
                         + "</D:response></D:multistatus>",
         [&] {
             TSharePointSearchRec rec;
             return sp.FindFirst(unc(QStringLiteral("/sites/a/Open/*")), user, password, faArchive, rec, true, ebIgnore);
         }},
        {"CheckOutFile",
         "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
         "<CheckOutFileResponse xmlns=\"http://schemas.microsoft.com/sharepoint/soap/\"><CheckOutFileResult>"
             + deep + "</CheckOutFileResult></CheckOutFileResponse></soap:Body></soap:Envelope>",
         [&] { return sp.CheckOutFile(url(path), user, password, ebIgnore); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.replaceAnswers(QLatin1String(c.what), c.answer);
        EXPECT_FALSE(c.call());
        const QString errors = sp.GetErrors();
        EXPECT_TRUE(errors.contains(QStringLiteral("nested deeper than 256 elements"))) << errors.left(2000).toStdString();
    }
}

} // namespace
