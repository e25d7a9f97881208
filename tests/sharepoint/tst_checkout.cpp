// The check-out branch of an upload, against the fake SharePoint server: a library that
// requires check-out refuses to overwrite a document (423) until it is checked out.

#include "foundation/GUISynchronizableThread.h"
#include "foundation/StdRegistry.h"
#include "sharepoint/SharePoint.h"
#include "support/TestEnv.h"
#include "support/sharepoint/FakeSharePointServer.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

// A fake client of the Lists service: it changes the fake server's check-out state directly,
// as the real service would on the server.
class FakeSharePointLists : public ISharePointLists
{
public:
    explicit FakeSharePointLists(testsupport::FakeSharePointServer &server) : m_server(server) {}

    bool CheckOutFile(const QString &url, const QString &user, const QString &) override
    {
        const bool ok = m_server.checkOut(pathOf(url), user);
        if (ok && afterCheckOut)
            afterCheckOut();
        return ok;
    }
    bool UndoCheckOut(const QString &url, const QString &user, const QString &) override
    {
        return m_server.undoCheckOut(pathOf(url), user);
    }
    bool CheckInFile(const QString &url, const QString &comment, const QString &user, const QString &,
                     TSharePointCheckingType type) override
    {
        checkInType = type;
        return m_server.checkIn(pathOf(url), user, comment);
    }

    std::function<void()> afterCheckOut;
    TSharePointCheckingType checkInType = spctMinorCheckin;

private:
    QString pathOf(const QString &url) const { return url.mid(m_server.baseUrl().size()); }
    testsupport::FakeSharePointServer &m_server;
};

class SharePointCheckOut : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TGUISynchronizableThread::Helper();
        ASSERT_TRUE(server.startServer());
        server.requireCheckout(QStringLiteral("/sites/a/Locked"));
        server.putFile(QStringLiteral("/sites/a/Locked/book.xlsx"), "old");
        previous = SetSharePointLists(&lists);
    }
    void TearDown() override { SetSharePointLists(previous); }

    bool upload(const QByteArray &content)
    {
        const QString source = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/book.xlsx"), content);
        return sp.Upload(source, remote(), QStringLiteral("carol"), QStringLiteral("s3cret"), false, true, ebIgnore);
    }

    testsupport::FakeSharePointServer server{QStringLiteral("carol"), QStringLiteral("s3cret")};
    FakeSharePointLists lists{server};
    ISharePointLists *previous = nullptr;
    TSharePoint sp{false, false};
    const QString path = QStringLiteral("/sites/a/Locked/book.xlsx");
    QString remote() const { return server.baseUnc() + QStringLiteral(R"(\sites\a\Locked\book.xlsx)"); }
};

TEST_F(SharePointCheckOut, RefusedCopyIsCheckedOutCopiedAndCheckedIn)
{
    ASSERT_TRUE(server.baseUrl().size() > 0);
    server.clearJournal();
    ASSERT_TRUE(upload("new")) << sp.GetErrors().toStdString();
    EXPECT_EQ(server.file(path), QByteArray("new"));
    EXPECT_EQ(server.checkedOutTo(path), QString());
    EXPECT_EQ(server.lastCheckInComment(path), QStringLiteral("Content replace using ") + GetProgramName());
    EXPECT_EQ(lists.checkInType, spctOverwriteCheckin);
    QStringList steps = server.journal();
    steps.removeIf([](const QString &line) { return line.startsWith(QStringLiteral("PROPFIND")); });
    EXPECT_EQ(steps, (QStringList{QStringLiteral("PUT ") + path + QStringLiteral(" 423"), QStringLiteral("CHECKOUT ") + path,
                                  QStringLiteral("PUT ") + path + QStringLiteral(" 204"), QStringLiteral("CHECKIN ") + path}));
    EXPECT_EQ(sp.GetErrors(), QString());
}

TEST_F(SharePointCheckOut, ASecondFailedCopyUndoesTheCheckOut)
{
    lists.afterCheckOut = [&] { server.failPuts(path, 507); };
    server.clearJournal();
    EXPECT_FALSE(upload("new"));
    EXPECT_EQ(server.file(path), QByteArray("old"));
    EXPECT_EQ(server.checkedOutTo(path), QString());
    EXPECT_TRUE(server.journal().contains(QStringLiteral("UNDOCHECKOUT ") + path));
    EXPECT_FALSE(server.journal().contains(QStringLiteral("CHECKIN ") + path));
    const QString errors = sp.GetErrors();
    // The refusal that started the check-out was answered by it; what failed is the copy.
    EXPECT_TRUE(errors.startsWith(QStringLiteral("112: "))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral(" at Upload\\API:CopyFile"))) << errors.toStdString();
}

TEST_F(SharePointCheckOut, ADocumentCheckedOutToAnotherUserStaysAsItIs)
{
    ASSERT_TRUE(server.checkOut(path, QStringLiteral("dave")));
    server.clearJournal();
    EXPECT_FALSE(upload("new"));
    EXPECT_EQ(server.file(path), QByteArray("old"));
    EXPECT_EQ(server.checkedOutTo(path), QStringLiteral("dave"));
    QStringList steps = server.journal();
    steps.removeIf([](const QString &line) { return line.startsWith(QStringLiteral("PROPFIND")); });
    EXPECT_EQ(steps, (QStringList{QStringLiteral("PUT ") + path + QStringLiteral(" 423"), QStringLiteral("CHECKOUT ") + path}));
    EXPECT_TRUE(sp.GetErrors().contains(QStringLiteral("CheckOutFile"))) << sp.GetErrors().toStdString();
}

} // namespace
