// The automation layer across two real processes: the oleserver test executable started by
// ProgID through a test class registry.

#include "platform/ole/Apartment.h"
#include "platform/ole/Automation.h"
#include "platform/ole/OleErrors.h"
#include "platform/ole/RunningObjects.h"
#include "platform/ole/Wire.h"
#include "platform/process/Process.h"
#include "support/oleserver/TestClasses.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ole;

namespace {

// Each test starts its own server process through the test class registry and gets that server's
// root object. TearDown makes sure the process is gone.
class Remote : public ::testing::Test
{
protected:
    // Installed once for the suite, before any SetUp creates an object by ProgID.
    static void SetUpTestSuite() { oletest::installTestClasses(); }

    void SetUp() override { root = createObject(oletest::ProgId); }
    void TearDown() override
    {
        // The pid must be read while root still holds the connection, because releasing root is
        // what lets the server end.
        const qint64 pid = root ? serverProcessId(root) : 0;
        root.reset();
        // The server ends with its last client; a test that left it hanging ends it here.
        if (pid && !process::waitForExit(pid, 3000))
            process::terminate(pid);
    }

    // Passes only if f throws EOleSysError with exactly this text and code. Throwing nothing, or
    // throwing an EOleException, counts as a failure.
    template <class F>
    static void expectSysError(F &&f, const char *text, HRESULT code)
    {
        try {
            f();
            ADD_FAILURE() << "no exception, expected " << text;
        } catch (const EOleException &e) {
            ADD_FAILURE() << "EOleException " << qPrintable(e.Message()) << ", expected EOleSysError " << text;
        } catch (const EOleSysError &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(text));
            EXPECT_EQ(e.ErrorCode(), code);
        }
    }

    DispatchPtr root;
};

TEST_F(Remote, NamedArgumentsLandOnTheirDeclaredPositions)
{
    ASSERT_TRUE(root);
    EXPECT_GT(serverProcessId(root), 0);
    EXPECT_NE(serverProcessId(root), qint64(::getpid()));
    // Parameter names match regardless of case: D lands in the fourth slot and h in the eighth.
    // Unfilled slots show as "-", giving 1,x,-,2.5,-,-,-,True.
    const Variant text = root->call(QStringLiteral("describe"), {1, QStringLiteral("x")},
                                    {{QStringLiteral("h"), true}, {QStringLiteral("D"), 2.5}});
    EXPECT_EQ(text.toString(), QStringLiteral("1,x,-,2.5,-,-,-,True"));
    // A get with arguments is the same request as a call.
    EXPECT_EQ(root->get(QStringLiteral("Describe"), {}, {{QStringLiteral("B"), 7}}).toString(),
              QStringLiteral("-,7,-,-,-,-,-,-"));
    // Z is not one of Describe's parameters, so the lookup fails the same way as an unknown member
    // does.
    expectSysError([&] { root->call(QStringLiteral("Describe"), {}, {{QStringLiteral("Z"), 1}}); }, "Unknown name",
                   hr::UnknownName);
    expectSysError([&] { root->call(QStringLiteral("NoSuchMember")); }, "Unknown name", hr::UnknownName);
    // Property names also match regardless of case.
    root->put(QStringLiteral("VALUE"), QStringLiteral("kept"));
    EXPECT_EQ(root->get(QStringLiteral("value")).toString(), QStringLiteral("kept"));
}

TEST_F(Remote, EveryVariantKindRoundTrips)
{
    // The server returns its own object, and the client maps it to the proxy it already has
    // instead of making a second one.
    const DispatchPtr self = root->get(QStringLiteral("Self")).toDispatch();
    EXPECT_EQ(self, root) << "one proxy per object";
    struct Case
    {
        Variant sent;
        Variant expected; // what comes back (Int16 travels as an integer)
        const char *serverType;
    };
    // Each value goes to Echo and to TypeName. An Int16 comes back as a plain int, a missing
    // argument travels as an Error, and Variant::nothing() travels as a Dispatch.
    const Case cases[] = {
        {Variant(), Variant(), "Empty"},
        {Variant::null(), Variant::null(), "Null"},
        {Variant(true), Variant(true), "Boolean"},
        {Variant(std::int16_t(-7)), Variant(-7), "Integer"},
        {Variant(2147483647), Variant(2147483647), "Integer"},
        {Variant(std::int64_t(1) << 40), Variant(std::int64_t(1) << 40), "Int64"},
        {Variant(2.0), Variant(2.0), "Double"},
        {Variant(-1.5e-300), Variant(-1.5e-300), "Double"},
        {Variant::currency(-123456789), Variant::currency(-123456789), "Currency"},
        {Variant::date(45000.75), Variant::date(45000.75), "Date"},
        {Variant(QStringLiteral("zä\U0001F600\n")), Variant(QStringLiteral("zä\U0001F600\n")), "OleStr"},
        {Variant::error(HRESULT(0x800A07FA)), Variant::error(HRESULT(0x800A07FA)), "Error"},
        {Variant::missing(), Variant::missing(), "Error"},
        {Variant::nothing(), Variant::nothing(), "Dispatch"},
        {Variant(root), Variant(root), "Dispatch"},
        {Variant::array({1, QStringLiteral("b"), Variant::null()}, 5),
         Variant::array({1, QStringLiteral("b"), Variant::null()}, 5), "Array Variant"},
        {Variant::array2D(2, 3, {1, 2.5, QStringLiteral("c"), Variant::date(1), Variant(), Variant(root)}, 0, -1),
         Variant::array2D(2, 3, {1, 2.5, QStringLiteral("c"), Variant::date(1), Variant(), Variant(root)}, 0, -1),
         "Array Variant"},
        // A lone surrogate, which a cell's "_xD800_" escape gives and UTF-8 has no form for.
        {Variant(QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b\U0001F600")),
         Variant(QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b\U0001F600")), "OleStr"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.serverType);
        EXPECT_EQ(root->call(QStringLiteral("Echo"), {c.sent}), c.expected);
        EXPECT_EQ(root->call(QStringLiteral("TypeName"), {c.sent}).toString(), QString::fromLatin1(c.serverType));
    }
    // cases[16] is the 2-by-3 array with lower bounds 0 and -1, filled row by row. Row 0 holds 1,
    // 2.5 and "c" at columns -1, 0 and 1; row 1 holds date(1), Empty and root. So (0,1) is "c",
    // (1,-1) is date(1), and (1,1) comes back as the root proxy.
    const Variant back = root->call(QStringLiteral("Echo"), {cases[16].sent});
    EXPECT_EQ(back.at(0, 1).toString(), QStringLiteral("c"));
    EXPECT_EQ(back.at(1, -1), Variant::date(1));
    EXPECT_EQ(back.at(1, 1).toDispatch(), root);
}

TEST_F(Remote, NestedObjectsAreReleasedWhenTheirLastProxyGoes)
{
    // The count is compared with its value before the block, not with zero.
    const int before = root->get(QStringLiteral("LiveChildren")).toInt();
    {
        DispatchPtr child = root->call(QStringLiteral("Child"), {QStringLiteral("a")}).toDispatch();
        ASSERT_TRUE(child);
        EXPECT_EQ(child->get(QStringLiteral("Name")).toString(), QStringLiteral("a"));
        EXPECT_EQ(child->get(QStringLiteral("Parent")).toDispatch(), root);
        EXPECT_TRUE(root->call(QStringLiteral("Same"), {child, child}).toBool());
        EXPECT_FALSE(root->call(QStringLiteral("Same"), {child, root}).toBool());
        EXPECT_EQ(root->get(QStringLiteral("LiveChildren")).toInt(), before + 1);
    }
    // The next call already sees the child gone, so releasing the last proxy reached the server
    // before it.
    EXPECT_EQ(root->get(QStringLiteral("LiveChildren")).toInt(), before);

    // A child released on another thread is released as well.
    DispatchPtr other = root->call(QStringLiteral("Child"), {QStringLiteral("b")}).toDispatch();
    // Unlike a call, a release made from another thread is carried out.
    std::thread([o = std::move(other)]() mutable { o.reset(); }).join();
    EXPECT_EQ(root->get(QStringLiteral("LiveChildren")).toInt(), before);
}

TEST_F(Remote, CollectionDefaultMemberIsItem)
{
    const DispatchPtr items = root->get(QStringLiteral("Items")).toDispatch();
    EXPECT_EQ(items->get(QStringLiteral("Count")).toInt(), 3);
    // The empty name reaches the default member, and item 2 is the child named second.
    EXPECT_EQ(items->get(QString(), {2}).toDispatch()->get(QStringLiteral("Name")).toString(), QStringLiteral("second"));
    // Arguments to a property that takes none go to the default member of its value.
    EXPECT_EQ(root->get(QStringLiteral("Items"), {3}).toDispatch()->get(QStringLiteral("Name")).toString(),
              QStringLiteral("third"));
    // Asking for item 1 by name or through the default member gives the same proxy.
    EXPECT_EQ(items->get(QStringLiteral("Item"), {1}).toDispatch(), items->get(QString(), {1}).toDispatch());
}

TEST_F(Remote, MemberErrorsBecomeExceptions)
{
    try {
        // Fail raises the given code, text and source. The help file and help context are not
        // passed in, so they come from the server itself.
        root->call(QStringLiteral("Fail"), {int(0x800A03EC), QStringLiteral("Unable to read file."), QStringLiteral("App")});
        ADD_FAILURE();
    } catch (const EOleException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unable to read file"));
        EXPECT_EQ(e.ErrorCode(), HRESULT(0x800A03EC));
        EXPECT_EQ(e.Source(), QStringLiteral("App"));
        EXPECT_EQ(e.HelpFile(), QStringLiteral("help.chm"));
        EXPECT_EQ(e.HelpContext(), 17);
    }
    try {
        // Without a description, the message is built from the code in hexadecimal.
        root->call(QStringLiteral("Fail"), {int(0x800A03EC)});
        ADD_FAILURE();
    } catch (const EOleException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("OLE error 800A03EC"));
    }
    expectSysError([&] { root->call(QStringLiteral("Reject")); }, "Call was rejected by callee", hr::CallRejected);
    expectSysError([&] { root->call(QStringLiteral("Crash")); }, "The server threw an exception", hr::ServerFault);
    // The server lives on after a member threw.
    EXPECT_EQ(root->call(QStringLiteral("Echo"), {5}).toInt(), 5);
}

TEST_F(Remote, ServerDyingInsideACallFailsThatCall)
{
    const qint64 pid = serverProcessId(root);
    // The call in progress when the server exits fails with RpcCallFailed, and later calls find
    // the server unavailable.
    expectSysError([&] { root->call(QStringLiteral("Die")); }, "The remote procedure call failed", hr::RpcCallFailed);
    expectSysError([&] { root->get(QStringLiteral("Value")); }, "The RPC server is unavailable", hr::RpcServerUnavailable);
    EXPECT_TRUE(process::waitForExit(pid, 3000));
}

TEST_F(Remote, KilledServerFailsTheBlockedCall)
{
    const qint64 pid = serverProcessId(root);
    // The server is terminated 200 ms later while Hang still keeps the call blocked.
    std::thread killer([pid] {
        QThread::msleep(200);
        process::terminate(pid);
    });
    expectSysError([&] { root->call(QStringLiteral("Hang")); }, "The remote procedure call failed", hr::RpcCallFailed);
    killer.join();
}

TEST_F(Remote, CallFromAnotherThreadIsRefused)
{
    // Objects are bound to the thread that created them. The refusal leaves the connection usable,
    // as the later Echo on the main thread shows.
    std::thread([this] {
        expectSysError([&] { root->get(QStringLiteral("Value")); },
                       "The application called an interface that was marshalled for a different thread", hr::WrongThread);
    }).join();
    EXPECT_EQ(root->call(QStringLiteral("Echo"), {1}).toInt(), 1);
}

TEST_F(Remote, DroppedConnectionFailsLocallyAndFreesTheServer)
{
    const qint64 pid = serverProcessId(root);
    DispatchPtr items = root->get(QStringLiteral("Items")).toDispatch();
    // Dropping from another thread is accepted. It cuts the whole connection, so items, fetched
    // through root, fails as well.
    std::thread([this] { dropConnection(root); }).join();
    expectSysError([&] { root->get(QStringLiteral("Value")); }, "The RPC server is unavailable", hr::RpcServerUnavailable);
    expectSysError([&] { items->get(QStringLiteral("Count")); }, "The RPC server is unavailable", hr::RpcServerUnavailable);
    // Its only client gone, the server ends.
    EXPECT_TRUE(process::waitForExit(pid, 5000));
}

TEST_F(Remote, HooksRunAroundEveryCallOfTheirThread)
{
    int before = 0, after = 0;
    // Hooks belong to the thread that sets them. The Value get and the throwing Crash each run
    // both hooks, so after also runs when a call throws. The refused call on the other thread and
    // the get after clearing run neither, hence 2 and 2.
    setCallHook([&] { ++before; }, [&] {
        ++after;
        EXPECT_EQ(before, after);
    });
    root->get(QStringLiteral("Value"));
    EXPECT_THROW(root->call(QStringLiteral("Crash")), EOleSysError);
    std::thread([this] { EXPECT_THROW(root->get(QStringLiteral("Value")), EOleSysError); }).join();
    setCallHook(nullptr, nullptr);
    root->get(QStringLiteral("Value"));
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 2);
}

TEST_F(Remote, EndOfApartmentDropsItsConnections)
{
    DispatchPtr inner;
    {
        // Objects created while the Apartment lives belong to it. Its end drops their connections
        // but leaves those made outside it untouched.
        Apartment apartment;
        inner = createObject(oletest::VersionedProgId);
        EXPECT_EQ(inner->call(QStringLiteral("Echo"), {3}).toInt(), 3);
    }
    expectSysError([&] { inner->get(QStringLiteral("Value")); }, "The RPC server is unavailable", hr::RpcServerUnavailable);
    EXPECT_EQ(root->call(QStringLiteral("Echo"), {4}).toInt(), 4) << "the outer connection is untouched";
}

TEST_F(Remote, ActivationFailures)
{
    // An unknown ProgID fails the same way for both functions. A registered class whose server
    // cannot start fails at creation with Server execution failed, but a lookup only reports it as
    // not running.
    expectSysError([] { createObject(QStringLiteral("No.Such.Class")); }, "Invalid class string", hr::InvalidClassString);
    expectSysError([] { getActiveObject(QStringLiteral("No.Such.Class")); }, "Invalid class string", hr::InvalidClassString);
    expectSysError([] { createObject(oletest::BrokenProgId); }, "Server execution failed", hr::ServerExecutionFailed);
    expectSysError([] { getActiveObject(oletest::BrokenProgId); }, "Operation unavailable", hr::OperationUnavailable);
    HRESULT failure = 0;
    // With an out-parameter, the lookup returns null instead of throwing.
    EXPECT_FALSE(getActiveObject(oletest::BrokenProgId, &failure));
    EXPECT_EQ(failure, hr::OperationUnavailable);
}

TEST_F(Remote, RunningObjectIsFoundByEveryProgIdOfItsClass)
{
    // Starts non-zero, so the check below shows that success wrote 0.
    HRESULT failure = 1;
    const DispatchPtr found = getActiveObject(oletest::VersionedProgId, &failure);
    ASSERT_TRUE(found);
    EXPECT_EQ(failure, 0);
    // The object found through another ProgID of the class reports the pid of the fixture's
    // server.
    EXPECT_EQ(found->get(QStringLiteral("Pid")).toInt64(), serverProcessId(root));
    EXPECT_NE(found, root) << "a second connection has its own proxies";

    // A second server of the class does not take the place of the live one.
    const DispatchPtr second = createObject(oletest::ProgId);
    // createObject starts a new process rather than reusing the running one.
    EXPECT_NE(serverProcessId(second), serverProcessId(root));
    // The server that was already live stays the one found as running.
    EXPECT_EQ(serverProcessId(getActiveObject(oletest::ProgId)), serverProcessId(root));
}

TEST_F(Remote, KeepAliveServerOutlivesItsClientsUntilQuit)
{
    DispatchPtr app = createObject(oletest::KeepAliveProgId);
    const qint64 pid = serverProcessId(app);
    // Nothing ends this server but Quit: a failing test must not leave it behind.
    const std::unique_ptr<void, std::function<void(void *)>> reaper(reinterpret_cast<void *>(1), [pid](void *) {
        if (!process::waitForExit(pid, 100))
            process::terminate(pid);
    });
    app.reset();
    // Gives a server that would end with its last client time to do so.
    QThread::msleep(100);
    ASSERT_TRUE(process::isAlive(pid));
    DispatchPtr again = getActiveObject(oletest::KeepAliveProgId);
    ASSERT_TRUE(again);
    EXPECT_EQ(serverProcessId(again), pid);
    // Quit lets the keep-alive server end once its last proxy is released, after which its
    // running-object entry file is gone too.
    again->call(QStringLiteral("Quit"));
    again.reset();
    EXPECT_TRUE(process::waitForExit(pid, 3000));
    expectSysError([] { getActiveObject(oletest::KeepAliveProgId); }, "Operation unavailable", hr::OperationUnavailable);
    EXPECT_FALSE(QFile::exists(runningObjectFolder() + QStringLiteral("/ZandrelTest.KeepAlive.json")));
}

// Another program that found the server running works on in it after a Quit, kept alive or
// not, while nobody else finds the server any more; it ends once that program has gone too.
TEST_F(Remote, QuitEndsTheServerOnlyOnceItsOtherClientsHaveGone)
{
    // The fixture's server would be the one found running.
    const qint64 fixtureServer = serverProcessId(root);
    // The fixture's server must be gone first, so that getActiveObject below can only find the
    // server this loop starts.
    root.reset();
    ASSERT_TRUE(process::waitForExit(fixtureServer, 3000));
    for (const QString &progId : {oletest::ProgId, oletest::KeepAliveProgId}) {
        SCOPED_TRACE(progId.toStdString());
        DispatchPtr quitting = createObject(progId);
        const qint64 pid = serverProcessId(quitting);
        const std::unique_ptr<void, std::function<void(void *)>> reaper(reinterpret_cast<void *>(1), [pid](void *) {
            if (!process::waitForExit(pid, 100))
                process::terminate(pid);
        });
        // A second connection to the same server, standing for another program.
        DispatchPtr other = getActiveObject(progId);
        ASSERT_TRUE(other);
        ASSERT_EQ(serverProcessId(other), pid);
        quitting->call(QStringLiteral("Quit"));
        quitting.reset();
        HRESULT failure = 0;
        // After Quit the server is no longer found as running.
        EXPECT_FALSE(getActiveObject(progId, &failure));
        // Yet it is still alive 200 ms after Quit, because other still holds a connection.
        EXPECT_FALSE(process::waitForExit(pid, 200));
        other->put(QStringLiteral("Value"), 7);
        EXPECT_EQ(other->get(QStringLiteral("Value")).toInt(), 7);
        other.reset();
        EXPECT_TRUE(process::waitForExit(pid, 3000));
    }
}

TEST_F(Remote, StaleRunningObjectEntriesAreRemoved)
{
    // The child exits at once and is reaped, so its pid no longer belongs to a running child of
    // this test.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const QString folder = runningObjectFolder();
    const QString entry = folder + QStringLiteral("/ZandrelTest.KeepAlive.json");
    const QByteArray uid = QByteArray::number(::getuid());
    // Three entries that getActiveObject must reject: a dead pid, a live pid (this test's own)
    // with no listening socket, and unparsable content. Each must fail as not running and delete
    // the entry file.
    const QByteArray cases[] = {
        // a process that is gone
        "{\"socket\":\"" + folder.toUtf8() + "/gone.sock\",\"pid\":" + QByteArray::number(dead) + ",\"uid\":" + uid + "}",
        // a live process whose socket does not answer
        "{\"socket\":\"" + folder.toUtf8() + "/none.sock\",\"pid\":" + QByteArray::number(::getpid()) + ",\"uid\":" + uid + "}",
        // not an entry at all
        "garbage",
    };
    for (const QByteArray &content : cases) {
        SCOPED_TRACE(content.constData());
        testenv::writeFile(entry, content);
        HRESULT failure = 0;
        EXPECT_FALSE(getActiveObject(oletest::KeepAliveProgId, &failure));
        EXPECT_EQ(failure, hr::OperationUnavailable);
        EXPECT_FALSE(QFile::exists(entry));
    }
}

TEST_F(Remote, ForeignPeerIsRefusedByTheClient)
{
    // Reads the socket path from the fixture server's running-object entry. The probe connection
    // is not needed, so it is closed.
    const QString socket = [] {
        int fd = -1;
        auto entry = connectRunning(oletest::ClassName, &fd);
        if (fd >= 0)
            ::close(fd);
        return entry ? entry->socket : QString();
    }();
    ASSERT_FALSE(socket.isEmpty());
    // The check accepts only a uid one above the test's own, so a server running as the same user
    // is refused.
    wire::setClientPeerCheck([](uid_t uid) { return uid == ::getuid() + 1; });
    expectSysError([&] { connectToServer(socket); }, "The RPC server is unavailable", hr::RpcServerUnavailable);
    // Removing the check lets the same socket connect again.
    wire::setClientPeerCheck(nullptr);
    EXPECT_EQ(connectToServer(socket)->call(QStringLiteral("Echo"), {9}).toInt(), 9);
}

} // namespace
