// The HTTP GET of the update check and the chat against a local stand-in web server: the
// exact request bytes and headers, the reply as text, and each way a request fails.

#include "platform/HttpGet.h"
#include "support/FakeWebServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using platform::HttpGet;
using testweb::FakeWebServer;

namespace {

struct Outcome
{
    QStringList replies;
    QStringList errors;
    bool ended() const { return !replies.isEmpty() || !errors.isEmpty(); }
};

// Runs one request to its end (at most 10 s).
Outcome fetch(HttpGet &get, const QString &url)
{
    Outcome outcome;
    QObject::connect(&get, &HttpGet::doneString, [&](const QString &r) { outcome.replies << r; });
    QObject::connect(&get, &HttpGet::error, [&](const QString &e) { outcome.errors << e; });
    get.get(url);
    QElapsedTimer t;
    t.start();
    while (!outcome.ended() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QCoreApplication::processEvents();
    QObject::disconnect(&get, nullptr, nullptr, nullptr);
    return outcome;
}

} // namespace

TEST(HttpGet, SendsTheAddressAsEncodedWithAgentAndNoCache)
{
    FakeWebServer server;
    server.addReply(QByteArray("\xEF\xBB\xBFZandrel,45000,u,1.0\r\n"));
    HttpGet get;
    get.setAgent(QStringLiteral("Zandrel"));
    const Outcome o = fetch(get, server.address() + QStringLiteral("/versions.txt?name=a%7Eb%20c&email=x%40y.z&q=%2A*-._%2F"));
    ASSERT_EQ(o.replies, QStringList{QStringLiteral("Zandrel,45000,u,1.0\r\n")});
    ASSERT_EQ(server.requests().size(), 1);
    // Every escape arrives as written, except that Qt's URL layer writes the unreserved "~"
    // for "%7E" (the same address by RFC 3986).
    EXPECT_EQ(server.requests()[0].line, QByteArray("GET /versions.txt?name=a~b%20c&email=x%40y.z&q=%2A*-._%2F HTTP/1.1"));
    const auto &headers = server.requests()[0].headers;
    EXPECT_EQ(headers.value("user-agent"), QByteArray("Zandrel"));
    EXPECT_EQ(headers.value("accept"), QByteArray("*/*"));
    EXPECT_EQ(headers.value("cache-control"), QByteArray("no-cache"));
}

TEST(HttpGet, FailuresEndInOneError)
{
    using Reply = FakeWebServer::Reply;
    const struct
    {
        const char *name;
        Reply reply;
    } cases[] = {
        {"server error", Reply{500, QByteArray("boom"), false, false}},
        {"dropped connection", Reply{200, {}, true, false}},
        {"reply too large", Reply{200, QByteArray(4096, 'x'), false, false}},
        {"no answer in time", Reply{200, {}, false, true}},
        {"answer cut short", Reply{200, QByteArray(1000, 'x'), false, false, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWebServer server;
        server.addReply(c.reply);
        server.addReply(c.reply); // Qt sends a request again once when the connection drops
        HttpGet get;
        get.setMaxReplySize(1024);
        get.setTimeout(150);
        const Outcome o = fetch(get, server.address() + QStringLiteral("/versions.txt"));
        EXPECT_TRUE(o.replies.isEmpty());
        EXPECT_EQ(o.errors.size(), 1);
        EXPECT_FALSE(get.isRunning());
    }
    // The update check and the chat read lines; an answer of a million nested elements is more
    // than they ever read, refused at the default bound before either sees it.
    {
        FakeWebServer server;
        server.addReply(QByteArray("<a>").repeated(1000000) + QByteArray("</a>").repeated(1000000));
        HttpGet get;
        const Outcome o = fetch(get, server.address() + QStringLiteral("/chatstatus.php"));
        EXPECT_TRUE(o.replies.isEmpty());
        EXPECT_EQ(o.errors, QStringList{QStringLiteral("The answer is larger than 1048576 bytes")});
    }
    // Only web addresses are asked for.
    HttpGet get;
    const Outcome o = fetch(get, QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(o.errors, QStringList{QStringLiteral("Not a web address: file:///etc/passwd")});
}
