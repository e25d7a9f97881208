// Unix sockets at any path length: the program's sockets live in folders (the runtime folder,
// a test root inside a checkout) that may be far longer than a socket address holds.

#include "platform/UnixSocket.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A new folder whose path is at least `length` characters long (nested, as no name may pass
// 255 bytes).
QString folderOfLength(int length)
{
    QString folder = testenv::makeTempDir(QStringLiteral("unixsocket"));
    while (folder.size() < length)
        folder += QLatin1Char('/') + QString(std::min<qsizetype>(100, std::max<qsizetype>(1, length - folder.size() - 1)), QLatin1Char('d'));
    EXPECT_TRUE(QDir().mkpath(folder));
    return folder;
}

} // namespace

TEST(UnixSocket, ListensAndConnectsAtAnyPathLength)
{
    for (const int length : {0, 108, 200, 1000}) {
        SCOPED_TRACE(length);
        const QString path = folderOfLength(length) + QStringLiteral("/s.sock");
        const int listening = platform::listenUnixSocket(path);
        ASSERT_GE(listening, 0) << std::strerror(errno);
        struct stat info;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        const int client = platform::connectUnixSocket(path);
        ASSERT_GE(client, 0) << std::strerror(errno);
        const int served = ::accept(listening, nullptr, nullptr);
        ASSERT_GE(served, 0);
        EXPECT_EQ(platform::peerUid(served), static_cast<long long>(::getuid()));
        EXPECT_EQ(platform::peerUid(client), static_cast<long long>(::getuid()));
        char byte = 'x';
        EXPECT_EQ(::write(client, &byte, 1), 1);
        byte = 0;
        EXPECT_EQ(::read(served, &byte, 1), 1);
        EXPECT_EQ(byte, 'x');
        EXPECT_NE(::fcntl(client, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_NE(::fcntl(listening, F_GETFD) & FD_CLOEXEC, 0);

        // The name is taken while the socket file stays; without a server nobody answers.
        EXPECT_EQ(platform::listenUnixSocket(path), -1);
        EXPECT_EQ(errno, EADDRINUSE);
        for (int fd : {served, client, listening})
            ::close(fd);
        EXPECT_EQ(platform::connectUnixSocket(path), -1);
        EXPECT_EQ(errno, ECONNREFUSED);
        QFile::remove(path);
        EXPECT_EQ(platform::connectUnixSocket(path), -1);
        EXPECT_EQ(errno, ENOENT);
    }
}

TEST(UnixSocket, ANameThatAloneDoesNotFitIsRefused)
{
    const QString path = testenv::makeTempDir(QStringLiteral("unixsocket")) + QLatin1Char('/') + QString(120, QLatin1Char('n'));
    EXPECT_EQ(platform::listenUnixSocket(path), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(platform::connectUnixSocket(path), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(platform::peerUid(-1), -1);
}
