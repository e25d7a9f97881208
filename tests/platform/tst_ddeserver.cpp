/*
 * Tests DdeServer, which takes macros over a Unix socket at the path socketPathFor gives for each
 * name, together with the ddeExecute client. It covers delivery, one server per name, a leftover
 * file at the socket path, failure with no server, an oversized frame and a runtime folder too
 * long for a socket address. The client side blocks, so whileServing runs it on another thread
 * while this thread pumps the events the server needs.
 */
#include "platform/DdeServer.h"
#include "platform/Paths.h"
#include "platform/UnixSocket.h"

#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStringList>

#include <gtest/gtest.h>

#include <future>

namespace {

using platform::DdeServer;

// Runs the blocking client on its own thread while this thread serves the socket.
template <class F> auto whileServing(F client, const std::function<bool()> &done = {})
{
    auto result = std::async(std::launch::async, client);
    QElapsedTimer timer;
    timer.start();
    // Events are pumped in 20 ms slices for up to 10 s. The loop ends once the client has finished
    // and, if done is given, once done reports true. This is needed because the client can return
    // before the server's signal is processed here.
    while (timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready && (!done || done()))
            break;
    }
    // After the time limit, get still blocks until the client returns, so the client's own timeout
    // bounds the wait.
    return result.get();
}

} // namespace

TEST(DdeServer, DeliversAMacroFromAClientOfTheSameUser)
{
    DdeServer server;
    ASSERT_TRUE(server.listen(QStringLiteral("DdeTest1")));
    QStringList received;
    QObject::connect(&server, &DdeServer::macroReceived, [&](const QString &m) { received << m; });

    // The path has a non-ASCII letter, a space and quotes, all of which must arrive unchanged.
    const QString macro = QStringLiteral("[FileOpen(\"/home/ü/a b.zdx\")]");
    QString error;
    const bool sent = whileServing([&] { return platform::ddeExecute(QStringLiteral("DdeTest1"), macro, 5000, &error); },
                                   [&] { return !received.isEmpty(); });
    EXPECT_TRUE(sent) << error.toStdString();
    EXPECT_EQ(received, QStringList{macro});
}

TEST(DdeServer, TheFirstCopyServesAndALaterOneDoesNotTakeOver)
{
    DdeServer first;
    ASSERT_TRUE(first.listen(QStringLiteral("DdeTest2")));
    DdeServer second;
    // The second server fails while the first holds the name. Once the first closes, its socket
    // file is gone and the name is free again.
    EXPECT_FALSE(second.listen(QStringLiteral("DdeTest2")));
    EXPECT_FALSE(second.isListening());
    EXPECT_TRUE(first.isListening());

    first.close();
    EXPECT_FALSE(QFileInfo::exists(DdeServer::socketPathFor(QStringLiteral("DdeTest2"))));
    EXPECT_TRUE(second.listen(QStringLiteral("DdeTest2")));
}

TEST(DdeServer, ASocketLeftBehindIsReplaced)
{
    const QString path = DdeServer::socketPathFor(QStringLiteral("DdeTest3"));
    // A plain file at the socket path, with no live server behind it, must not block listening.
    testenv::writeFile(path, "left by a copy that crashed");
    DdeServer server;
    EXPECT_TRUE(server.listen(QStringLiteral("DdeTest3")));
}

TEST(DdeServer, ClientWithoutServerFails)
{
    QString error;
    EXPECT_FALSE(platform::ddeExecute(QStringLiteral("DdeNobody"), QStringLiteral("[x]"), 500, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(DdeServer, AnOversizedFrameIsDroppedUnanswered)
{
    DdeServer server;
    ASSERT_TRUE(server.listen(QStringLiteral("DdeTest4")));
    bool received = false;
    QObject::connect(&server, &DdeServer::macroReceived, [&] { received = true; });

    const QString path = DdeServer::socketPathFor(QStringLiteral("DdeTest4"));
    const bool answered = whileServing([&] {
        const int fd = platform::connectUnixSocket(path);
        QLocalSocket socket;
        // A failed connection returns true so that the test fails instead of passing unnoticed.
        if (fd < 0 || !socket.setSocketDescriptor(fd))
            return true;
        // Read as a little-endian 32-bit length, these bytes give 0x10000000, far more than the
        // 1000 bytes sent after them.
        const char length[4] = {0, 0, 0, 0x10}; // 256 MiB announced
        socket.write(length, 4);
        socket.write(QByteArray(1000, 'x'));
        socket.waitForBytesWritten(2000);
        // The server closes the connection instead of answering.
        return socket.waitForReadyRead(2000) && socket.bytesAvailable() > 0;
    });
    EXPECT_FALSE(answered);
    EXPECT_FALSE(received);
}

// A desktop may give a runtime folder longer than a socket address holds (107 bytes): the
// hand-over still serves there, and only the first copy serves.
TEST(DdeServer, ServesInARuntimeFolderOf150Characters)
{
    QString xdg = testenv::makeTempDir(QStringLiteral("deep-runtime")) + QLatin1Char('/');
    // Pads the folder so that, with the 8 characters of "/zandrel", the runtime path reaches 150,
    // adding at least one 'r': a 40-character folder gets 102.
    xdg += QString(std::max<qsizetype>(1, 150 - qsizetype(sizeof("/zandrel") - 1) - xdg.size()), QLatin1Char('r'));
    ASSERT_TRUE(QDir().mkpath(xdg));
    testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", xdg);
    ASSERT_GE(platform::runtimePath().size(), 150);
    const QString path = DdeServer::socketPathFor(QStringLiteral("DdeDeep"));
    ASSERT_GT(QFile::encodeName(path).size(), 107);

    DdeServer first;
    QString error;
    ASSERT_TRUE(first.listen(QStringLiteral("DdeDeep"), &error)) << error.toStdString();
    QStringList received;
    QObject::connect(&first, &DdeServer::macroReceived, [&](const QString &m) { received << m; });
    DdeServer second;
    EXPECT_FALSE(second.listen(QStringLiteral("DdeDeep")));

    const QString macro = QStringLiteral("[FileOpen(\"/deep/a.zdx\")]");
    const bool sent = whileServing([&] { return platform::ddeExecute(QStringLiteral("DdeDeep"), macro, 5000, &error); },
                                   [&] { return !received.isEmpty(); });
    EXPECT_TRUE(sent) << error.toStdString();
    EXPECT_EQ(received, QStringList{macro});

    first.close();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(second.listen(QStringLiteral("DdeDeep"), &error)) << error.toStdString();
}
