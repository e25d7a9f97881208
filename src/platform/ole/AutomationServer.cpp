#include "platform/ole/AutomationServer.h"

#include "platform/ole/OleErrors.h"
#include "platform/ole/RunningObjects.h"
#include "platform/UnixSocket.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>

#include <atomic>
#include <optional>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <csignal>
#include <mutex>
#include <algorithm>
#include <system_error>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ole {

namespace {

// A server nobody connects to (its starter died first) does not wait for ever.
constexpr int FirstClientTimeoutMs = 30000;

std::atomic<int> g_signalWakeFd{-1};
volatile std::sig_atomic_t g_signalled = 0;

extern "C" void onTerminateSignal(int)
{
    g_signalled = 1;
    const int fd = g_signalWakeFd.load();
    if (fd >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(fd, &one, sizeof(one));
    }
}

thread_local bool t_inCall = false;
thread_local quint64 t_connection = 0; // the connection whose call runs on this thread
// The call lock held by this thread's call, and what its call does once it has it back (see
// letOthersCallWhile); null outside a call.
thread_local std::timed_mutex *t_callLock = nullptr;
thread_local std::function<bool()> t_callResumed;

struct ObjectTable;

} // namespace

ServerOptions ServerOptions::fromArguments(const QStringList &arguments)
{
    ServerOptions o;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--automation"))
            o.automation = true;
        else if (a == QLatin1String("--keep-alive"))
            o.keepAlive = true;
        else if (a == QLatin1String("--class") && i + 1 < arguments.size())
            o.className = arguments[++i];
        else if (a == QLatin1String("--socket") && i + 1 < arguments.size())
            o.socketPath = arguments[++i];
        else
            o.otherArguments.append(a);
    }
    return o;
}

struct AutomationServer::Private
{
    ServerOptions options;
    DispatchPtr root;
    QString serverName = QStringLiteral("sheetserver");
    QString version = QStringLiteral("16.0");
    wire::PeerCheck peerCheck;
    std::function<void()> shutdownHandler;
    std::function<void(quint64)> connectionEndHandler; // called inside the call lock
    QString error;
    ServerLimits limits;
    std::unique_ptr<wire::BufferBudget> budget;
    int listenFd = -1;
    int wakeFd = -1;

    std::timed_mutex callMutex; // one call at a time across all connections
    std::function<bool(const Dispatch &)> keepsConnection; // called inside the call lock

    std::mutex stateMutex; // guards the members below
    std::condition_variable threadsDone;
    struct Peer
    {
        std::chrono::steady_clock::time_point heard; // when it came, later its last request
        bool said = false;                           // its hello was answered
        bool holds = false;   // it holds an object that keeps it (as of its last request)
        bool busy = false;    // a request of it is waiting or running
        bool closing = false; // shut down by the server; its thread has not ended yet
        quint64 connection = 0; // its number, never given to another connection
        bool ended = false;     // its client was found gone and its end handled
    };
    std::map<int, Peer> peers; // by descriptor
    quint64 lastConnection = 0;
    int threads = 0;
    int clients = 0; // connections that said hello
    bool hadClient = false;
    bool exitRequested = false;
    bool keepAlive = false;
    bool stuck = false;
    // A client quit while others were connected: the server serves only them and ends with
    // the last of them.
    bool quitWhenAlone = false;
    // The server has decided to end: no hello is answered any more.
    bool ending = false;

    void wake()
    {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof(one));
    }
    void serve(int fd);
    void accept();
    void closeSilentConnections();
    bool startServing(int fd);
    int servedCount() const;
    bool holdsSomething(const ObjectTable &table) const;
    bool closeIdleConnection();
    void beganRequest(int fd);
    void endedRequest(int fd, std::optional<bool> holds);
    void endGoneConnections();
    bool hasEnded(int fd);
    int acceptBackoffMs = 0; // the rest after accepting failed for want of descriptors; 0: none
};

namespace {

// The objects one connection holds: the same object keeps its id while held.
struct ObjectTable
{
    QHash<quint64, DispatchPtr> objects;
    QHash<const Dispatch *, quint64> ids;
    quint64 nextId = 1;

    quint64 idOf(const DispatchPtr &object)
    {
        auto it = ids.constFind(object.get());
        if (it != ids.constEnd())
            return *it;
        const quint64 id = nextId++;
        objects.insert(id, object);
        ids.insert(object.get(), id);
        return id;
    }
    DispatchPtr objectOf(quint64 id) const
    {
        DispatchPtr object = objects.value(id);
        if (!object)
            raiseSysError(hr::ObjectDisconnected);
        return object;
    }
    void release(quint64 id)
    {
        auto it = objects.find(id);
        if (it == objects.end())
            return;
        ids.remove(it->get());
        objects.erase(it);
    }
};

InvokeKind kindOf(const QString &kind)
{
    if (kind == QLatin1String("get"))
        return InvokeKind::Get;
    if (kind == QLatin1String("put"))
        return InvokeKind::Put;
    return InvokeKind::Call;
}

// Runs one invoke request of a connection against its table and appends its reply frame.
void invokeRequest(quint64 connection, ObjectTable &table, const QCborValue &request, QByteArray &out)
{
    const qint64 callId = request[QStringLiteral("id")].toInteger();
    const auto objectOf = [&table](quint64 id) { return table.objectOf(id); };
    Variant result;
    std::optional<ErrorInfo> error;
    try {
        const DispatchPtr object = table.objectOf(quint64(request[QStringLiteral("obj")].toInteger()));
        Invocation invocation;
        invocation.kind = kindOf(request[QStringLiteral("kind")].toString());
        invocation.name = request[QStringLiteral("name")].toString();
        for (const QCborValue &arg : request[QStringLiteral("args")].toArray())
            invocation.args.append(wire::decodeValue(arg, objectOf));
        const QCborMap named = request[QStringLiteral("named")].toMap();
        for (auto it = named.constBegin(); it != named.constEnd(); ++it)
            invocation.named.append({it.key().toString(), wire::decodeValue(it.value(), objectOf)});
        if (invocation.kind == InvokeKind::Put)
            invocation.value = wire::decodeValue(request[QStringLiteral("value")], objectOf);
        t_inCall = true;
        t_connection = connection;
        result = object->invoke(invocation);
        t_inCall = false;
        t_connection = 0;
    } catch (...) {
        t_inCall = false;
        t_connection = 0;
        error = errorInfoFromCurrentException();
    }
    wire::FrameWriter frame(out);
    QCborStreamWriter &w = frame.cbor();
    w.startMap(2);
    w.append(QLatin1StringView("id"));
    w.append(callId);
    if (error) {
        w.append(QLatin1StringView("error"));
        w.startMap(5);
        w.append(QLatin1StringView("hr"));
        w.append(qint64(error->code));
        w.append(QLatin1StringView("source"));
        w.append(error->source);
        w.append(QLatin1StringView("description"));
        w.append(error->description);
        w.append(QLatin1StringView("helpFile"));
        w.append(error->helpFile);
        w.append(QLatin1StringView("helpContext"));
        w.append(qint64(error->helpContext));
        w.endMap();
    } else {
        w.append(QLatin1StringView("result"));
        wire::writeValue(w, result, [&table](const DispatchPtr &o) { return table.idOf(o); });
    }
    w.endMap();
}

} // namespace

void AutomationServer::Private::serve(int fd)
{
    ObjectTable table;
    bool said = false;
    quint64 connection;
    {
        std::lock_guard lock(stateMutex);
        connection = peers[fd].connection;
    }
    QCborValue request;
    auto reader = std::make_unique<wire::FrameReader>(limits.frame, budget.get());
    while (reader->read(fd, &request) == wire::ReadStatus::Ok) {
        beganRequest(fd);
        const QString op = request[QStringLiteral("op")].toString();
        QByteArray out;
        std::optional<bool> holds;
        if (op == QLatin1String("hello") && !said) {
            if (request[QStringLiteral("v")].toInteger() != 1 || !root)
                break;
            {
                // Checked and counted under the lock that the decision to end is taken in, so a
                // client is either counted in time to keep the server or refused: never answered
                // by a server that is already going.
                std::lock_guard lock(stateMutex);
                if (ending || exitRequested || quitWhenAlone || g_signalled || peers[fd].closing) {
                    // Told at once, not when the server's last steps let this thread end.
                    ::shutdown(fd, SHUT_RDWR);
                    break;
                }
                peers[fd].said = true;
                ++clients;
                hadClient = true;
            }
            said = true;
            QCborMap reply{{QStringLiteral("ok"), true},
                           {QStringLiteral("root"), QCborValue(QCborTag(wire::TagObject), qint64(table.idOf(root)))},
                           {QStringLiteral("pid"), qint64(::getpid())},
                           {QStringLiteral("server"), serverName},
                           {QStringLiteral("version"), version}};
            wire::appendFrame(out, reply);
        } else if (op == QLatin1String("invoke") && said) {
            std::lock_guard lock(callMutex);
            endGoneConnections();
            // Sent before its client went: nobody waits for its answer any more, and it must
            // not change, save or open anything after the client's end.
            if (hasEnded(fd))
                break;
            t_callLock = &callMutex;
            t_callResumed = [this, fd] {
                endGoneConnections();
                return !hasEnded(fd);
            };
            invokeRequest(connection, table, request, out);
            t_callLock = nullptr;
            t_callResumed = nullptr;
            holds = holdsSomething(table);
        } else if (op == QLatin1String("release") && said) {
            std::lock_guard lock(callMutex);
            table.release(quint64(request[QStringLiteral("obj")].toInteger()));
            endedRequest(fd, holdsSomething(table));
            continue;
        } else {
            break; // a frame out of protocol ends the connection
        }
        if (!wire::writeAll(fd, out))
            break;
        // A long call is not silence: the time counts from its reply.
        endedRequest(fd, holds);
        bool exiting;
        {
            std::lock_guard lock(stateMutex);
            exiting = exitRequested;
        }
        if (exiting)
            wake();
    }
    // Its buffer goes back to the budget now: once the thread count below drops, the server
    // (and the budget with it) may be gone.
    reader.reset();
    {
        // Everything the connection held is released, inside the call lock like any release,
        // and what its client leaves behind goes with it (again, if a call of another
        // connection saw the client gone first: nothing is left then).
        std::lock_guard lock(callMutex);
        if (connectionEndHandler)
            connectionEndHandler(connection);
        table = ObjectTable();
    }
    std::lock_guard lock(stateMutex);
    peers.erase(fd);
    ::close(fd);
    if (said)
        --clients;
    --threads;
    threadsDone.notify_all();
    wake();
}

void AutomationServer::Private::accept()
{
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        // Each rest is longer, up to a second, until a descriptor is free again.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            acceptBackoffMs = std::clamp(acceptBackoffMs * 2, 50, 1000);
        else
            acceptBackoffMs = 0;
        return;
    }
    acceptBackoffMs = 0;
    if (!wire::peerPasses(fd, peerCheck)) {
        ::close(fd);
        return;
    }
    if (!startServing(fd)) {
        // Told why, in place of the answer to its hello: a client then tries again shortly.
        // Unread as yet, its hello is dropped with the connection.
        static const QByteArray busy = [] {
            QByteArray frame;
            wire::appendFrame(frame, QCborMap{{QStringLiteral("ok"), false}, {QStringLiteral("busy"), true}});
            return frame;
        }();
        (void)!::send(fd, busy.constData(), std::size_t(busy.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::close(fd);
    }
}

// A thread for the connection, unless every place is taken and no idle connection gives up its
// own, or no thread can be had.
bool AutomationServer::Private::startServing(int fd)
{
    std::lock_guard lock(stateMutex);
    if (servedCount() >= limits.maxConnections && !closeIdleConnection())
        return false;
    Peer peer{std::chrono::steady_clock::now()};
    peer.connection = ++lastConnection;
    peers.emplace(fd, peer);
    ++threads;
    try {
        std::thread([this, fd] { serve(fd); }).detach();
    } catch (const std::system_error &) {
        peers.erase(fd);
        --threads;
        return false;
    }
    return true;
}

// Connections that have a place: those the server is closing are about to give theirs back.
int AutomationServer::Private::servedCount() const
{
    return int(std::count_if(peers.begin(), peers.end(), [](const auto &p) { return !p.second.closing; }));
}

bool AutomationServer::Private::holdsSomething(const ObjectTable &table) const
{
    for (const DispatchPtr &object : table.objects)
        if (keepsConnection ? keepsConnection(*object) : object != root)
            return true;
    return false;
}

// Closes the connection that has been silent longest, if one has been for the idle time and
// holds nothing that keeps it. Called with the state lock held.
bool AutomationServer::Private::closeIdleConnection()
{
    const auto idleSince = std::chrono::steady_clock::now() - std::chrono::milliseconds(limits.idleTimeoutMs);
    auto victim = peers.end();
    for (auto it = peers.begin(); it != peers.end(); ++it) {
        const Peer &peer = it->second;
        if (peer.closing || peer.busy || peer.heard > idleSince || peer.holds)
            continue;
        if (victim == peers.end() || peer.heard < victim->second.heard)
            victim = it;
    }
    if (victim == peers.end())
        return false;
    ::shutdown(victim->first, SHUT_RDWR);
    victim->second.closing = true;
    return true;
}

void AutomationServer::Private::beganRequest(int fd)
{
    std::lock_guard lock(stateMutex);
    Peer &peer = peers[fd];
    peer.heard = std::chrono::steady_clock::now();
    peer.busy = true;
}

// After a call or a release, holds says whether the connection now holds something that keeps
// it.
void AutomationServer::Private::endedRequest(int fd, std::optional<bool> holds)
{
    std::lock_guard lock(stateMutex);
    Peer &peer = peers[fd];
    peer.heard = std::chrono::steady_clock::now();
    peer.busy = false;
    if (holds)
        peer.holds = *holds;
}

// Called inside the call lock before every call: every client that has gone (its end of the
// socket closed, by itself or by the system when it was killed) has its end handled first, so
// that the call never sees what such a client left behind. The thread of a gone connection may
// not have noticed yet: it may be on its way back from its own last call, or about to serve
// what its client sent before it went (which it then no longer serves).
void AutomationServer::Private::endGoneConnections()
{
    if (!connectionEndHandler)
        return;
    std::vector<quint64> gone;
    {
        // Under the state lock, so that no descriptor is closed (and given to a newcomer) while
        // it is looked at.
        std::lock_guard lock(stateMutex);
        std::vector<pollfd> fds;
        std::vector<Peer *> looked;
        for (auto &[fd, peer] : peers) {
            if (peer.ended || !peer.said)
                continue;
            fds.push_back({fd, 0, 0});
            looked.push_back(&peer);
        }
        if (fds.empty() || ::poll(fds.data(), nfds_t(fds.size()), 0) <= 0)
            return;
        // Hung up in both directions: a client that only shut down its sending side still reads
        // the answer to its last call.
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents & (POLLHUP | POLLERR)) {
                looked[i]->ended = true;
                gone.push_back(looked[i]->connection);
            }
        }
    }
    for (const quint64 connection : gone)
        connectionEndHandler(connection);
}

bool AutomationServer::Private::hasEnded(int fd)
{
    std::lock_guard lock(stateMutex);
    return peers[fd].ended;
}

// Ends the connections that came longer ago than the hello time-out and have not said hello:
// their threads see the end of their stream and close them.
void AutomationServer::Private::closeSilentConnections()
{
    const auto tooOld = std::chrono::steady_clock::now() - std::chrono::milliseconds(limits.helloTimeoutMs);
    std::lock_guard lock(stateMutex);
    for (auto &[fd, peer] : peers) {
        if (!peer.said && !peer.closing && peer.heard < tooOld) {
            ::shutdown(fd, SHUT_RDWR);
            peer.closing = true;
        }
    }
}

AutomationServer::AutomationServer(ServerOptions options) : d(std::make_unique<Private>())
{
    d->options = std::move(options);
    d->keepAlive = d->options.keepAlive;
    d->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    d->budget = std::make_unique<wire::BufferBudget>(d->limits.maxBufferedBytes);
}

AutomationServer::~AutomationServer()
{
    if (d->listenFd >= 0)
        ::close(d->listenFd);
    if (hasStuckCalls()) {
        // A hung call's thread still uses the state: it must outlive the server object.
        (void)d.release();
        return;
    }
    {
        std::unique_lock lock(d->stateMutex);
        for (const auto &peer : d->peers)
            ::shutdown(peer.first, SHUT_RDWR);
        d->threadsDone.wait(lock, [this] { return d->threads == 0; });
    }
    ::close(d->wakeFd);
}

void AutomationServer::setConnectionEndHandler(std::function<void(quint64)> handler)
{
    d->connectionEndHandler = std::move(handler);
}

quint64 AutomationServer::callingConnection()
{
    return t_connection;
}

void AutomationServer::letOthersCallWhile(const std::function<void()> &wait)
{
    std::timed_mutex *lock = t_callLock;
    if (!lock) {
        wait();
        return;
    }
    lock->unlock();
    try {
        wait();
    } catch (...) {
        lock->lock();
        throw;
    }
    lock->lock();
    // Back in turn as if the call had just come: the ends of clients that went meanwhile are
    // handled first, and a call whose own client went goes no further.
    if (!t_callResumed())
        raiseSysError(hr::RpcCallFailed);
}

void AutomationServer::setLimits(const ServerLimits &limits)
{
    d->limits = limits;
    d->budget = std::make_unique<wire::BufferBudget>(limits.maxBufferedBytes);
}

void AutomationServer::setKeepsConnection(std::function<bool(const Dispatch &)> keeps)
{
    d->keepsConnection = std::move(keeps);
}

void AutomationServer::setRoot(DispatchPtr root)
{
    d->root = std::move(root);
}

void AutomationServer::setIdentity(const QString &serverName, const QString &version)
{
    d->serverName = serverName;
    d->version = version;
}

void AutomationServer::setPeerCheck(wire::PeerCheck check)
{
    d->peerCheck = std::move(check);
}

void AutomationServer::setShutdownHandler(std::function<void()> handler)
{
    d->shutdownHandler = std::move(handler);
}

QString AutomationServer::errorString() const
{
    return d->error;
}

bool AutomationServer::listen()
{
    if (d->listenFd >= 0)
        return true;
    if (d->options.socketPath.isEmpty()) {
        d->error = QStringLiteral("No socket path given");
        return false;
    }
    d->listenFd = platform::listenUnixSocket(d->options.socketPath);
    if (d->listenFd < 0) {
        d->error = QStringLiteral("Cannot listen on %1: %2")
                       .arg(d->options.socketPath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

void AutomationServer::requestExit()
{
    {
        std::lock_guard lock(d->stateMutex);
        d->exitRequested = true;
    }
    if (!t_inCall)
        d->wake();
}

bool AutomationServer::requestQuit()
{
    {
        std::lock_guard lock(d->stateMutex);
        // The caller's own connection is one of the clients while it is inside its call.
        const int others = d->clients - (t_inCall ? 1 : 0);
        if (others > 0) {
            d->quitWhenAlone = true;
            d->wake(); // to unregister
            return false;
        }
        d->exitRequested = true;
    }
    if (!t_inCall)
        d->wake();
    return true;
}

void AutomationServer::setKeepAlive(bool keepAlive)
{
    std::lock_guard lock(d->stateMutex);
    d->keepAlive = keepAlive;
}

bool AutomationServer::hasStuckCalls() const
{
    std::lock_guard lock(d->stateMutex);
    return d->stuck;
}

int AutomationServer::exec(bool handleSignals)
{
    if (!listen())
        return 1;
    if (handleSignals) {
        g_signalWakeFd = d->wakeFd;
        struct sigaction action{};
        action.sa_handler = onTerminateSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }
    const bool registers = !d->options.className.isEmpty();
    bool registered = registers && registerRunning(d->options.className, d->options.socketPath);

    QElapsedTimer sinceStart, sinceRegistering;
    sinceStart.start();
    sinceRegistering.start();
    for (;;) {
        bool quitting;
        {
            std::lock_guard lock(d->stateMutex);
            const bool lastGone = d->hadClient && d->clients == 0;
            const bool nobodyCame = !d->hadClient && sinceStart.elapsed() > FirstClientTimeoutMs;
            quitting = d->quitWhenAlone;
            const bool mayEnd = !d->keepAlive || quitting;
            d->ending = d->exitRequested || g_signalled || (mayEnd && (lastGone || nobodyCame));
            if (d->ending)
                break;
        }
        // Quit for everybody but the clients still connected: nobody else finds it any more.
        if (quitting && registered) {
            unregisterRunning(d->options.className);
            registered = false;
        }
        // A server that found another registered when it started (one that was about to end,
        // typically) takes the place once it is free, so that others find it. Once a second:
        // each try looks whether the registered one still answers.
        if (registers && !registered && !quitting && sinceRegistering.elapsed() >= 1000) {
            registered = registerRunning(d->options.className, d->options.socketPath);
            sinceRegistering.restart();
        }
        // While accepting fails for want of descriptors the listening socket stays readable: it
        // is left out of the poll for a rest, then accepting is tried again.
        const bool resting = d->acceptBackoffMs > 0;
        pollfd fds[2] = {{d->wakeFd, POLLIN, 0}, {d->listenFd, POLLIN, 0}};
        if (::poll(fds, resting ? 1 : 2, resting ? d->acceptBackoffMs : 1000) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            (void)!::read(d->wakeFd, &count, sizeof(count));
        }
        if (resting || (fds[1].revents & POLLIN))
            d->accept();
        d->closeSilentConnections();
    }

    // Unregister first: from here on nobody should find this server.
    if (!d->options.className.isEmpty())
        unregisterRunning(d->options.className);
    ::close(d->listenFd);
    d->listenFd = -1;
    QFile::remove(d->options.socketPath);
    if (d->shutdownHandler) {
        std::unique_lock call(d->callMutex, std::defer_lock);
        if (call.try_lock_for(std::chrono::seconds(1)))
            d->shutdownHandler();
    }
    std::unique_lock lock(d->stateMutex);
    for (const auto &peer : d->peers)
        ::shutdown(peer.first, SHUT_RDWR);
    d->stuck = !d->threadsDone.wait_for(lock, std::chrono::seconds(1), [this] { return d->threads == 0; });
    if (handleSignals)
        g_signalWakeFd = -1;
    return 0;
}

int runAutomationServer(int argc, char **argv, const QString &serverName, const QString &version,
                        const std::function<DispatchPtr(AutomationServer &, const ServerOptions &)> &factory,
                        const std::function<void()> &beforeServing)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const ServerOptions options = ServerOptions::fromArguments(arguments);
    if (!options.automation || options.socketPath.isEmpty()) {
        std::fprintf(stderr, "usage: %s --automation --class CLASS --socket PATH [--keep-alive]\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    auto *server = new AutomationServer(options);
    server->setIdentity(serverName, version);
    server->setRoot(factory(*server, options));
    if (!server->listen()) {
        std::fprintf(stderr, "%s\n", qPrintable(server->errorString()));
        return 1;
    }
    if (beforeServing)
        beforeServing();
    const int code = server->exec(true);
    // A call that still hangs keeps its thread: end the process without unwinding under it.
    if (server->hasStuckCalls())
        ::_exit(code);
    delete server;
    return code;
}

} // namespace ole
