// The protocol as any client in any language sees it: raw frames against the server helper
// running in this process.

#include "platform/ole/Automation.h"
#include "platform/ole/AutomationServer.h"
#include "platform/ole/MemberTable.h"
#include "platform/ole/OleErrors.h"
#include "platform/UnixSocket.h"
#include "support/TestEnv.h"

#include <QCborArray>
#include <QCborMap>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ole;

namespace {

// The parameter list of Echo; indexing it by name yields the slot that the method reads from
// Arguments.
constexpr auto kEcho = params({"Value"});

class EchoRoot : public Dispatch
{
public:
    // Calls go through a member table built once, on the first call. Echo returns its Value
    // argument unchanged, and the property Self returns this object wrapped in a Variant, so a
    // client can get an object reference back.
    Variant invoke(const Invocation &i) override
    {
        static const auto table = MemberTable<EchoRoot>()
            .method(QStringLiteral("Echo"), kEcho, [](EchoRoot &, const Arguments &a) { return a[kEcho["Value"]]; })
            .get(QStringLiteral("Self"), {}, [](EchoRoot &r, const Arguments &) { return Variant(r.shared_from_this()); });
        return table.invoke(*this, i);
    }
};

// The server helper on a socket of its own, served by a thread of this process.
class LocalServer
{
public:
    // The options are parsed as if from a command line, so the server listens on a fresh socket in
    // a temporary directory. m_socket is declared before m_server, so it is built first and is
    // ready when the options read it. listen() runs before the serving thread starts, so the
    // socket accepts connections as soon as the constructor returns.
    explicit LocalServer(wire::PeerCheck check = nullptr)
        : m_socket(testenv::makeTempDir(QStringLiteral("wire")) + QStringLiteral("/s.sock"))
        , m_server(ServerOptions::fromArguments({QStringLiteral("x"), QStringLiteral("--automation"),
                                                 QStringLiteral("--socket"), m_socket}))
    {
        m_server.setRoot(std::make_shared<EchoRoot>());
        m_server.setIdentity(QStringLiteral("wiretest"), QStringLiteral("2.5"));
        m_server.setPeerCheck(std::move(check));
        EXPECT_TRUE(m_server.listen()) << qPrintable(m_server.errorString());
        m_thread = std::thread([this] { m_server.exec(); });
    }
    // requestExit asks exec on the serving thread to return, and join then waits for it, so the
    // server is not destroyed while it is still serving.
    ~LocalServer()
    {
        m_server.requestExit();
        m_thread.join();
    }
    const QString &socket() const { return m_socket; }

private:
    QString m_socket;
    AutomationServer m_server;
    std::thread m_thread;
};

// Sends one request frame and reads exactly one frame back, so it fits only requests that get an
// answer; a fresh FrameReader is used for each call.
QCborValue exchange(int fd, const QCborMap &request)
{
    QByteArray bytes;
    wire::appendFrame(bytes, request);
    EXPECT_TRUE(wire::writeAll(fd, bytes));
    QCborValue reply;
    wire::FrameReader reader;
    EXPECT_EQ(reader.read(fd, &reply), wire::ReadStatus::Ok);
    return reply;
}

// Wraps a value in a CBOR tag, which is how the protocol marks its own value kinds, such as the
// object id carried by hello's root.
QCborValue tagged(quint64 tag, const QCborValue &v)
{
    return QCborValue(QCborTag(tag), v);
}

TEST(Wire, ServerServesOnlyPeersItAccepts)
{
    // check is given the peer's uid, and nullptr means no check at all.
    struct Case
    {
        const char *name;
        wire::PeerCheck check;
        bool served;
    } cases[] = {
        {"own uid", nullptr, true},
        {"expects another uid", [](uid_t uid) { return uid == ::getuid() + 1; }, false},
    };
    // The second case accepts only a uid one above ours, so our own connection is refused and
    // connectToServer must raise the RPC-unavailable error instead of returning a proxy.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer server(c.check);
        if (c.served) {
            EXPECT_EQ(connectToServer(server.socket())->call(QStringLiteral("Echo"), {4}).toInt(), 4);
        } else {
            try {
                connectToServer(server.socket());
                ADD_FAILURE() << "a refused peer was served";
            } catch (const EOleSysError &e) {
                EXPECT_EQ(e.Message(), QStringLiteral("The RPC server is unavailable"));
                EXPECT_EQ(e.ErrorCode(), hr::RpcServerUnavailable);
            }
        }
    }
}

TEST(Wire, HelloInvokeAndReleaseFrames)
{
    LocalServer server;
    const int fd = platform::connectUnixSocket(server.socket());
    ASSERT_GE(fd, 0);

    // The hello must come first on a connection. Its reply names the root object as tagged id 1,
    // which the invokes below address through obj.
    const QCborValue hello = exchange(fd, {{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("v"), 1}});
    EXPECT_EQ(hello[QStringLiteral("ok")], QCborValue(true));
    EXPECT_EQ(hello[QStringLiteral("root")], tagged(40000, 1));
    EXPECT_EQ(hello[QStringLiteral("pid")].toInteger(), ::getpid());
    EXPECT_EQ(hello[QStringLiteral("server")].toString(), QStringLiteral("wiretest"));
    EXPECT_EQ(hello[QStringLiteral("version")].toString(), QStringLiteral("2.5"));

    // Every tagged kind comes back as sent; names are not case-sensitive.
    const QCborArray values{
        QCborValue(QCborSimpleType::Undefined), QCborValue(nullptr), 7, qint64(1) << 40, 0.25, QStringLiteral("t"),
        tagged(40001, 45000.5), tagged(40002, 15000), tagged(40003, qint64(qint32(0x80020004))),
        tagged(40004, QCborArray{QCborArray{1, 2}, QCborArray{0, 2}, QCborArray{1, 2, 3, QStringLiteral("x")}}),
        tagged(40000, 1), tagged(40000, 0)};
    // Ids start at 11 and rise by one per request, and each reply must echo the id of its request.
    qint64 id = 10;
    for (const QCborValue &v : values) {
        SCOPED_TRACE(v.toDiagnosticNotation().toStdString());
        // The method name and the argument name are sent in a case other than the registered one,
        // and Value goes by name rather than by position.
        const QCborValue reply = exchange(fd, {{QStringLiteral("op"), QStringLiteral("invoke")},
                                               {QStringLiteral("id"), ++id},
                                               {QStringLiteral("obj"), 1},
                                               {QStringLiteral("name"), QStringLiteral("echo")},
                                               {QStringLiteral("kind"), QStringLiteral("call")},
                                               {QStringLiteral("args"), QCborArray{}},
                                               {QStringLiteral("named"), QCborMap{{QStringLiteral("VALUE"), v}}}});
        EXPECT_EQ(reply[QStringLiteral("id")].toInteger(), id);
        // The array value carries, for each dimension, a pair of lower bound and count, followed
        // by the elements. Here that is 2 by 2, starting at 1 and 0, with four elements of mixed
        // kinds.
        EXPECT_EQ(reply[QStringLiteral("result")], v);
    }

    // An error reply carries the HRESULT as a signed 32-bit number.
    const QCborValue failed = exchange(fd, {{QStringLiteral("op"), QStringLiteral("invoke")},
                                            {QStringLiteral("id"), 99},
                                            {QStringLiteral("obj"), 1},
                                            {QStringLiteral("name"), QStringLiteral("Nope")},
                                            {QStringLiteral("kind"), QStringLiteral("get")},
                                            {QStringLiteral("args"), QCborArray{}}});
    // No member called Nope exists, so the reply carries an error object in place of a result,
    // under the same id.
    EXPECT_EQ(failed[QStringLiteral("id")].toInteger(), 99);
    // Compared as qint32 because the HRESULT travels as a signed number, so its high bit makes it
    // negative.
    EXPECT_EQ(failed[QStringLiteral("error")][QStringLiteral("hr")].toInteger(), qint32(0x80020006));
    EXPECT_EQ(failed[QStringLiteral("error")][QStringLiteral("description")].toString(), QStringLiteral("Unknown name"));

    // After its release the root's id means nothing on this connection.
    QByteArray release;
    // The release is not sent through exchange: the test writes it and goes straight to the next
    // request, whose answer is the next frame read.
    wire::appendFrame(release, QCborMap{{QStringLiteral("op"), QStringLiteral("release")}, {QStringLiteral("obj"), 1}});
    ASSERT_TRUE(wire::writeAll(fd, release));
    const QCborValue gone = exchange(fd, {{QStringLiteral("op"), QStringLiteral("invoke")},
                                          {QStringLiteral("id"), 100},
                                          {QStringLiteral("obj"), 1},
                                          {QStringLiteral("name"), QStringLiteral("Self")},
                                          {QStringLiteral("kind"), QStringLiteral("get")},
                                          {QStringLiteral("args"), QCborArray{}}});
    // Invoking the released id fails with an error HRESULT instead of reaching EchoRoot.
    EXPECT_EQ(gone[QStringLiteral("error")][QStringLiteral("hr")].toInteger(), qint32(0x80010108));
    ::close(fd);
}

// A connection the server took before it decided to end gets no answer to its hello while the
// server ends (here: held in its shutdown), so its client looks for a server elsewhere instead of
// getting one that goes away under its first call.
TEST(Wire, AServerThatIsEndingAnswersNoHello)
{
    // Built by hand rather than with LocalServer, because the test needs its own shutdown handler
    // and must control when exec ends.
    const QString socket = testenv::makeTempDir(QStringLiteral("wire")) + QStringLiteral("/s.sock");
    AutomationServer server(
        ServerOptions::fromArguments({QStringLiteral("x"), QStringLiteral("--automation"), QStringLiteral("--socket"), socket}));
    server.setRoot(std::make_shared<EchoRoot>());
    std::atomic<bool> ending{false}, release{false};
    // The handler records that shutdown has begun, then holds the server for up to 400 x 5 ms,
    // which is 2 seconds, until the test sets release.
    server.setShutdownHandler([&] {
        ending = true;
        for (int i = 0; i < 400 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_TRUE(server.listen());
    std::thread serving([&] { server.exec(); });

    // Taken in the order connected: once the second has its answer, the first is taken too.
    const int silent = platform::connectUnixSocket(socket);
    ASSERT_GE(silent, 0);
    DispatchPtr client = connectToServer(socket);
    client.reset(); // the last client goes: the server ends
    // Waits up to 2 seconds for the handler to run, which shows that the server is ending.
    for (int i = 0; i < 400 && !ending; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(ending);

    // The late hello goes on the connection that was taken earlier. A 0.5-second SO_RCVTIMEO makes
    // the read give up instead of blocking while the server is held.
    QByteArray hello;
    wire::appendFrame(hello, QCborMap{{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("v"), 1}});
    wire::writeAll(silent, hello);
    timeval wait{0, 500000};
    ::setsockopt(silent, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    QCborValue reply;
    wire::FrameReader reader;
    // Any status other than Ok passes, since both a timeout and a closed connection show that no
    // hello reply came.
    EXPECT_NE(reader.read(silent, &reply), wire::ReadStatus::Ok) << reply.toDiagnosticNotation().toStdString();
    // Letting the handler return lets exec finish, so join does not wait out the full 2 seconds.
    release = true;
    serving.join();
    ::close(silent);
}

TEST(Wire, OversizedOrMalformedFrameClosesTheConnection)
{
    // Each bad input goes on its own connection, since the server closes the one that carried it.
    LocalServer server;
    const QByteArray oversized("\x01\x00\x00\x04", 4); // 64 MiB + 1
    const QByteArray notAMap = QByteArray("\x01\x00\x00\x00", 4) + QByteArray("\x05", 1);
    const QByteArray truncatedCbor = QByteArray("\x02\x00\x00\x00", 4) + QByteArray("\xa1\x61", 2);
    QByteArray invokeBeforeHello;
    // A correctly framed request, but invoke is not accepted before hello.
    wire::appendFrame(invokeBeforeHello, QCborMap{{QStringLiteral("op"), QStringLiteral("invoke")}, {QStringLiteral("id"), 1}});
    for (const QByteArray &bytes : {oversized, notAMap, truncatedCbor, invokeBeforeHello}) {
        SCOPED_TRACE(bytes.toHex().constData());
        const int fd = platform::connectUnixSocket(server.socket());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(wire::writeAll(fd, bytes));
        QCborValue reply;
        wire::FrameReader reader;
        // Closed means the server ended the connection without sending any error reply.
        EXPECT_EQ(reader.read(fd, &reply), wire::ReadStatus::Closed);
        ::close(fd);
    }
}

TEST(Wire, FrameCheckRefusesWhatCannotBeDecodedAndPassesRealCalls)
{
    const auto cbor = [](const QCborValue &v) { return v.toCbor(); };
    // The case at the limit is the 6-byte map prefix followed by 31 repeated nesting bytes and a
    // final zero byte. The case beyond the limit keeps those 6 bytes and repeats the nesting byte
    // 40 times.
    const QByteArray nested = [] {
        QByteArray b = QByteArray::fromHex("a16461726773"); // {"args": ...
        return b + QByteArray(31, char(0x81)) + QByteArray(1, '\0');
    }();
    // These payloads are only checked by isWellFormedFrame, never sent. In the wrapping case each
    // dimension counts 2^32, and 2^32 times 2^32 is 2^64, which wraps to 0 in 64-bit arithmetic.
    // That would match the empty element list if only the product were compared.
    const struct Case
    {
        const char *name;
        QByteArray payload;
        bool passes;
    } cases[] = {
        {"a call with every value kind",
         cbor(QCborMap{{QStringLiteral("args"),
                        QCborArray{QCborValue(QCborValue::Undefined), QCborValue(nullptr), true, 7, 1.5, QStringLiteral("t"),
                                   tagged(wire::TagDate, 45000.0), tagged(wire::TagObject, 3)}}}),
         true},
        {"a 2 x 3 array",
         cbor(QCborMap{{QStringLiteral("value"),
                        tagged(wire::TagArray, QCborArray{QCborArray{1, 2}, QCborArray{1, 3}, QCborArray{1, 2, 3, 4, 5, 6}})}}),
         true},
        {"nesting at the limit", nested, true},
        {"nesting beyond the limit", nested.left(6) + QByteArray(40, char(0x81)) + QByteArray(1, '\0'), false},
        {"array bounds whose product wraps to zero",
         cbor(QCborMap{{QStringLiteral("value"),
                        tagged(wire::TagArray, QCborArray{QCborArray{1, qint64(1) << 32}, QCborArray{1, qint64(1) << 32}, QCborArray{}})}}),
         false},
        {"a negative count", cbor(QCborMap{{QStringLiteral("value"), tagged(wire::TagArray, QCborArray{QCborArray{0, -1}, QCborArray{}})}}), false},
        {"elements short of the bounds",
         cbor(QCborMap{{QStringLiteral("value"), tagged(wire::TagArray, QCborArray{QCborArray{0, 3}, QCborArray{1, 2}})}}), false},
        {"a byte after the map", cbor(QCborMap{{QStringLiteral("op"), QStringLiteral("hello")}}) + QByteArray(1, '\0'), false},
        {"a count beyond the bytes", QByteArray::fromHex("a1646172677399ffff"), false},
        {"not a map", cbor(QCborArray{1}), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wire::isWellFormedFrame(c.payload, wire::Limits()), c.passes) << c.name;
    // cases[0] holds eight values in its array, besides the map, its key and the array itself. So
    // a limit of 8 items refuses a frame that the default limits pass.
    wire::Limits few;
    few.maxItems = 8;
    EXPECT_FALSE(wire::isWellFormedFrame(cases[0].payload, few));
}

} // namespace
