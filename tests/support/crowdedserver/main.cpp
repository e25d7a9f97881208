// A stand-in registered as a class's server, in front of the real one: it starts the real
// server at the socket it was given plus ".held", fills every place of that server with
// connections that do nothing (the first `said` of them say hello first, the rest stay
// silent), and only then links the given socket to the real one, so that the client which
// started it finds a server whose every place is taken. When the release file appears (or the
// server ends) it lets go of its places and waits for the server. Ended by SIGTERM, as a client
// ends a server that never answered it, it ends the real server too, so that it stands for one
// server process.
//
//     crowdedserver --automation --class CLASS --socket PATH     (from the client)
//                   --server REAL --config DIR --said N --silent N --release FILE
//
// The real server runs with XDG_CONFIG_HOME=DIR (its limits). Sockets are reached through the
// program's own facility, so any folder depth works.

#include "platform/UnixSocket.h"
#include "platform/ole/Wire.h"

#include <QCborMap>
#include <QFile>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QString valueAfter(QStringList &arguments, const QString &name)
{
    const qsizetype at = arguments.indexOf(name);
    if (at < 0 || at + 1 >= arguments.size())
        return {};
    const QString value = arguments.at(at + 1);
    arguments.remove(at, 2);
    return value;
}

bool serverEnded(pid_t server)
{
    int status = 0;
    return ::waitpid(server, &status, WNOHANG) == server;
}

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

volatile std::sig_atomic_t g_terminated = 0;

void onTerminate(int)
{
    g_terminated = 1;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString server = valueAfter(arguments, QStringLiteral("--server"));
    const QString config = valueAfter(arguments, QStringLiteral("--config"));
    const int said = valueAfter(arguments, QStringLiteral("--said")).toInt();
    const int silent = valueAfter(arguments, QStringLiteral("--silent")).toInt();
    const QString release = valueAfter(arguments, QStringLiteral("--release"));
    const qsizetype socketAt = arguments.indexOf(QStringLiteral("--socket"));
    if (server.isEmpty() || release.isEmpty() || socketAt < 0 || socketAt + 1 >= arguments.size()) {
        std::fprintf(stderr, "crowdedserver: --server, --release and --socket are needed\n");
        return 2;
    }
    const QString published = arguments.at(socketAt + 1);
    const QString held = published + QStringLiteral(".held");
    arguments[socketAt + 1] = held;

    std::vector<QByteArray> storage{QFile::encodeName(server)};
    for (const QString &a : arguments)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> serverArgv;
    for (QByteArray &a : storage)
        serverArgv.push_back(a.data());
    serverArgv.push_back(nullptr);
    if (!config.isEmpty())
        ::setenv("XDG_CONFIG_HOME", QFile::encodeName(config).constData(), 1);
    std::signal(SIGTERM, onTerminate);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(serverArgv[0], serverArgv.data());
        ::_exit(127);
    }
    if (child < 0)
        return 1;

    QByteArray hello;
    ole::wire::appendFrame(hello, QCborMap{{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("v"), 1}});
    std::vector<int> places;
    for (int i = 0; i < said + silent; ++i) {
        int fd;
        while ((fd = platform::connectUnixSocket(held)) < 0) {
            if (serverEnded(child))
                return 1;
            pause(5);
        }
        if (i < said) {
            char reply[4096];
            if (!ole::wire::writeAll(fd, hello) || ::recv(fd, reply, sizeof(reply), 0) <= 0)
                return 1;
        }
        places.push_back(fd);
    }
    if (::symlink(QFile::encodeName(held).constData(), QFile::encodeName(published).constData()) != 0)
        return 1;

    bool ended = false;
    while (!(ended = serverEnded(child)) && !QFile::exists(release) && !g_terminated)
        pause(50);
    for (int fd : places)
        ::close(fd);
    if (g_terminated && !ended)
        ::kill(child, SIGTERM);
    int status = 0;
    if (!ended)
        ::waitpid(child, &status, 0);
    return 0;
}
