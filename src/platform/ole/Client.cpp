// The client side of the automation layer: proxies of a server's objects over one socket
// connection each, in-process proxies for tests, and activation by ProgID.

#include "platform/ole/Automation.h"

#include "platform/ole/ClassRegistry.h"
#include "platform/ole/Connection_p.h"
#include "platform/ole/OleErrors.h"
#include "platform/ole/RunningObjects.h"
#include "platform/ole/Wire.h"
#include "platform/Paths.h"
#include "platform/UnixSocket.h"
#include "platform/process/Process.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <cerrno>
#include <functional>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ole {

namespace {

// A server at its connection limit turns a newcomer away until a place comes free: the pause
// before the next try, doubled each time up to this.
constexpr int RetryPauseMaxMs = 100;

// ---------------------------------------------------------------------------------------------
// Remote objects

class RemoteProxy;

class RemoteConnection final : public detail::Connection, public std::enable_shared_from_this<RemoteConnection>
{
public:
    explicit RemoteConnection(int fd) : m_fd(fd) {}
    ~RemoteConnection() override { ::close(m_fd); }

    void drop() override
    {
        Connection::drop();
        // Wakes a call in progress; the descriptor itself is closed only when the last proxy
        // is gone, so it can never be reused under a thread that still reads it.
        ::shutdown(m_fd, SHUT_RDWR);
    }
    qint64 serverPid() const override { return m_pid; }

    // The root object; nullptr when the server is busy (every place taken).
    DispatchPtr hello(int timeoutMs);
    Variant invoke(quint64 object, const Invocation &invocation);
    DispatchPtr proxyFor(quint64 id);
    void released(quint64 id, const RemoteProxy *proxy);

private:
    [[noreturn]] void fail(HRESULT code)
    {
        m_broken = true;
        raiseSysError(code);
    }
    quint64 idOf(const DispatchPtr &object);

    const int m_fd;
    bool m_broken = false; // touched by the owner thread only
    qint64 m_nextCall = 1;
    qint64 m_pid = 0;
    wire::FrameReader m_reader;

    std::mutex m_mutex; // guards the two members below; proxies die on any thread
    QHash<quint64, std::pair<const RemoteProxy *, std::weak_ptr<RemoteProxy>>> m_proxies;
    QList<quint64> m_pendingReleases;
};

class RemoteProxy final : public detail::Proxy
{
public:
    RemoteProxy(std::shared_ptr<RemoteConnection> connection, quint64 id)
        : m_connection(std::move(connection)), m_id(id)
    {
    }
    ~RemoteProxy() override { m_connection->released(m_id, this); }

    Variant invoke(const Invocation &invocation) override
    {
        m_connection->checkUsable();
        return detail::callWithHooks([&] { return m_connection->invoke(m_id, invocation); });
    }
    detail::Connection &connection() const override { return *m_connection; }
    const RemoteConnection *remote() const { return m_connection.get(); }
    quint64 id() const { return m_id; }

private:
    std::shared_ptr<RemoteConnection> m_connection;
    quint64 m_id;
};

DispatchPtr RemoteConnection::proxyFor(quint64 id)
{
    std::lock_guard lock(m_mutex);
    auto it = m_proxies.find(id);
    if (it != m_proxies.end()) {
        if (auto existing = it->second.lock())
            return existing;
    }
    // A release of this id that is still queued belongs to a proxy that died after the server
    // handed the object out again: the server must keep it for the new proxy.
    m_pendingReleases.removeAll(id);
    auto proxy = std::make_shared<RemoteProxy>(shared_from_this(), id);
    m_proxies.insert(id, {proxy.get(), proxy});
    return proxy;
}

void RemoteConnection::released(quint64 id, const RemoteProxy *proxy)
{
    std::lock_guard lock(m_mutex);
    auto it = m_proxies.find(id);
    // A newer proxy of the same id takes over the server's reference.
    if (it == m_proxies.end() || it->first != proxy)
        return;
    m_proxies.erase(it);
    m_pendingReleases.append(id);
}

quint64 RemoteConnection::idOf(const DispatchPtr &object)
{
    auto *proxy = dynamic_cast<const RemoteProxy *>(object.get());
    if (!proxy || proxy->remote() != this)
        raiseSysError(hr::TypeMismatch);
    return proxy->id();
}

DispatchPtr RemoteConnection::hello(int timeoutMs)
{
    // Hello is not a call: a server that takes the connection but never answers must not hold
    // its caller for ever.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    QByteArray frame;
    wire::appendFrame(frame, QCborMap{{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("v"), 1}});
    QCborValue reply;
    // A server whose every place is taken answers {"ok": false, "busy": true} and closes the
    // connection, possibly before the hello could be sent: its answer is read all the same.
    const bool sent = wire::writeAll(m_fd, frame);
    if (m_reader.read(m_fd, &reply) == wire::ReadStatus::Ok && reply[QStringLiteral("busy")].toBool())
        return nullptr;
    if (!sent || !reply[QStringLiteral("ok")].toBool())
        fail(hr::RpcServerUnavailable);
    tv = {0, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    m_pid = reply[QStringLiteral("pid")].toInteger();
    const QCborValue root = reply[QStringLiteral("root")];
    if (!root.isTag() || quint64(root.tag()) != wire::TagObject || root.taggedValue().toInteger() <= 0)
        fail(hr::RpcServerUnavailable);
    return proxyFor(quint64(root.taggedValue().toInteger()));
}

static QString kindName(InvokeKind kind)
{
    switch (kind) {
    case InvokeKind::Get: return QStringLiteral("get");
    case InvokeKind::Put: return QStringLiteral("put");
    case InvokeKind::Call: return QStringLiteral("call");
    }
    return QString();
}

Variant RemoteConnection::invoke(quint64 object, const Invocation &invocation)
{
    // A server that has gone is found by the write below (a Unix socket whose peer is closed
    // refuses it at once), without a poll ahead of every call.
    if (m_broken)
        fail(hr::RpcServerUnavailable);

    const auto objectId = [this](const DispatchPtr &o) { return idOf(o); };
    const qint64 callId = m_nextCall++;
    // The request first: an argument that cannot be sent raises before anything is taken.
    QByteArray request;
    {
        wire::FrameWriter frame(request);
        QCborStreamWriter &w = frame.cbor();
        const bool put = invocation.kind == InvokeKind::Put;
        const bool named = !invocation.named.isEmpty();
        w.startMap(6 + (named ? 1 : 0) + (put ? 1 : 0));
        w.append(QLatin1StringView("op"));
        w.append(QLatin1StringView("invoke"));
        w.append(QLatin1StringView("id"));
        w.append(callId);
        w.append(QLatin1StringView("obj"));
        w.append(object);
        w.append(QLatin1StringView("name"));
        w.append(invocation.name);
        w.append(QLatin1StringView("kind"));
        w.append(kindName(invocation.kind));
        w.append(QLatin1StringView("args"));
        w.startArray(quint64(invocation.args.size()));
        for (const Variant &arg : invocation.args)
            wire::writeValue(w, arg, objectId);
        w.endArray();
        if (named) {
            w.append(QLatin1StringView("named"));
            w.startMap(quint64(invocation.named.size()));
            for (const auto &[name, value] : invocation.named) {
                w.append(name);
                wire::writeValue(w, value, objectId);
            }
            w.endMap();
        }
        if (put) {
            w.append(QLatin1StringView("value"));
            wire::writeValue(w, invocation.value, objectId);
        }
        w.endMap();
    }
    // Releases queued by any thread go out ahead of the call, in the same write.
    QByteArray bytes;
    {
        std::lock_guard lock(m_mutex);
        for (quint64 id : std::as_const(m_pendingReleases)) {
            wire::FrameWriter frame(bytes);
            QCborStreamWriter &w = frame.cbor();
            w.startMap(2);
            w.append(QLatin1StringView("op"));
            w.append(QLatin1StringView("release"));
            w.append(QLatin1StringView("obj"));
            w.append(id);
            w.endMap();
        }
        m_pendingReleases.clear();
    }
    bytes += request;
    if (!wire::writeAll(m_fd, bytes))
        fail(hr::RpcServerUnavailable);

    QCborValue reply;
    for (;;) {
        if (m_reader.read(m_fd, &reply) != wire::ReadStatus::Ok)
            fail(hr::RpcCallFailed);
        if (reply[QStringLiteral("id")].toInteger(-1) == callId)
            break;
    }
    const QCborValue error = reply[QStringLiteral("error")];
    if (error.isMap()) {
        ErrorInfo info;
        info.code = HRESULT(qint32(error[QStringLiteral("hr")].toInteger(hr::Fail)));
        info.source = error[QStringLiteral("source")].toString();
        info.description = error[QStringLiteral("description")].toString();
        info.helpFile = error[QStringLiteral("helpFile")].toString();
        info.helpContext = int(error[QStringLiteral("helpContext")].toInteger());
        raiseErrorInfo(info);
    }
    try {
        return wire::decodeValue(reply[QStringLiteral("result")], [this](quint64 id) { return proxyFor(id); });
    } catch (const EConvertError &) {
        fail(hr::RpcCallFailed);
    }
}

// Says hello on a connected socket (taking it over): the root, or nullptr when the server is
// busy. Raises "The RPC server is unavailable" on any other failure.
DispatchPtr openConnection(int fd, int helloTimeoutMs)
{
    if (fd < 0)
        raiseSysError(hr::RpcServerUnavailable);
    if (!wire::clientAcceptsPeer(fd)) {
        ::close(fd);
        raiseSysError(hr::RpcServerUnavailable);
    }
    auto connection = std::make_shared<RemoteConnection>(fd);
    DispatchPtr root = connection->hello(helloTimeoutMs);
    if (root)
        detail::registerWithThread(connection);
    return root;
}

// Connects with connect() (a socket, or -1 to give up) and says hello, trying again after a
// short pause while the server is busy, for at most timeoutMs in all. `connect` may raise;
// nullptr when it gave up or the time ran out.
DispatchPtr connectPatiently(const std::function<int()> &connect, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (int pause = 5;; pause = std::min(pause * 2, RetryPauseMaxMs)) {
        const int fd = connect();
        if (fd < 0)
            return nullptr;
        if (DispatchPtr root = openConnection(fd, int(std::max<qint64>(timeoutMs - timer.elapsed(), 1))))
            return root;
        if (timer.elapsed() + pause >= timeoutMs)
            return nullptr;
        QThread::msleep(pause);
    }
}

// ---------------------------------------------------------------------------------------------
// In-process objects (tests): the same thread binding, hooks and error mapping as remote ones.

class InprocProxy;

class InprocConnection final : public detail::Connection, public std::enable_shared_from_this<InprocConnection>
{
public:
    DispatchPtr wrap(const DispatchPtr &target);
    Variant wrapValue(const Variant &value);
    Variant unwrapValue(const Variant &value) const;
    void released(const Dispatch *target, const InprocProxy *proxy);

private:
    std::mutex m_mutex;
    QHash<const Dispatch *, std::pair<const InprocProxy *, std::weak_ptr<InprocProxy>>> m_proxies;
};

class InprocProxy final : public detail::Proxy
{
public:
    InprocProxy(std::shared_ptr<InprocConnection> connection, DispatchPtr target)
        : m_connection(std::move(connection)), m_target(std::move(target))
    {
    }
    ~InprocProxy() override { m_connection->released(m_target.get(), this); }

    Variant invoke(const Invocation &invocation) override
    {
        m_connection->checkUsable();
        return detail::callWithHooks([&] {
            Invocation inner = invocation;
            for (Variant &arg : inner.args)
                arg = m_connection->unwrapValue(arg);
            for (auto &named : inner.named)
                named.second = m_connection->unwrapValue(named.second);
            inner.value = m_connection->unwrapValue(inner.value);
            Variant result;
            try {
                result = m_target->invoke(inner);
            } catch (...) {
                raiseErrorInfo(errorInfoFromCurrentException());
            }
            return m_connection->wrapValue(result);
        });
    }
    detail::Connection &connection() const override { return *m_connection; }
    const InprocConnection *owner() const { return m_connection.get(); }
    const DispatchPtr &target() const { return m_target; }

private:
    std::shared_ptr<InprocConnection> m_connection;
    DispatchPtr m_target;
};

DispatchPtr InprocConnection::wrap(const DispatchPtr &target)
{
    if (!target)
        return nullptr;
    std::lock_guard lock(m_mutex);
    auto it = m_proxies.find(target.get());
    if (it != m_proxies.end()) {
        if (auto existing = it->second.lock())
            return existing;
    }
    auto proxy = std::make_shared<InprocProxy>(shared_from_this(), target);
    m_proxies.insert(target.get(), {proxy.get(), proxy});
    return proxy;
}

void InprocConnection::released(const Dispatch *target, const InprocProxy *proxy)
{
    std::lock_guard lock(m_mutex);
    auto it = m_proxies.find(target);
    if (it != m_proxies.end() && it->first == proxy)
        m_proxies.erase(it);
}

bool holdsObject(const Variant &value)
{
    if (value.type() == Variant::Type::Dispatch)
        return true;
    if (value.type() != Variant::Type::Array)
        return false;
    for (const Variant &element : value.arrayValue().elements)
        if (holdsObject(element))
            return true;
    return false;
}

// Applies f to every object inside a value (arrays included). An array without objects (the
// cell values of a range, typically) is passed on as it is, not copied element by element.
template <class F>
Variant mapObjects(const Variant &value, F f)
{
    if (value.type() == Variant::Type::Dispatch)
        return Variant(f(value.toDispatch()));
    if (!holdsObject(value))
        return value;
    VariantArray a = value.arrayValue();
    for (Variant &element : a.elements)
        element = mapObjects(element, f);
    return Variant(a);
}

Variant InprocConnection::wrapValue(const Variant &value)
{
    return mapObjects(value, [this](const DispatchPtr &o) { return wrap(o); });
}

Variant InprocConnection::unwrapValue(const Variant &value) const
{
    return mapObjects(value, [this](const DispatchPtr &o) -> DispatchPtr {
        auto *proxy = dynamic_cast<const InprocProxy *>(o.get());
        return proxy && proxy->owner() == this ? proxy->target() : o;
    });
}

QMutex g_inprocMutex;
QHash<QString, InprocFactory> g_inprocServers; // lower-cased ProgID -> factory

InprocFactory inprocFactory(const QString &progId)
{
    QMutexLocker lock(&g_inprocMutex);
    return g_inprocServers.value(progId.toLower());
}

// ---------------------------------------------------------------------------------------------
// Starting a server

[[noreturn]] void executionFailed()
{
    raiseSysError(hr::ServerExecutionFailed);
}

// "Server execution failed", the text callers compare, with the cause (which program, and the
// system's reason) as its inner exception of class Cause, for the log and whoever runs the
// program unattended.
template <typename Cause = Exception>
[[noreturn]] void executionFailed(const ClassEntry &entry, const QString &reason)
{
    EOleSysError error(systemErrorText(hr::ServerExecutionFailed), hr::ServerExecutionFailed);
    error.setInnerException(std::make_shared<Cause>(QStringLiteral("Cannot start the automation server \"%1\" of %2: %3")
                                                        .arg(entry.server, entry.className, reason)));
    throw error;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why the registered program cannot be run, or empty when it can be tried.
QString serverFileProblem(const QString &path)
{
    if (!QFileInfo(path).isAbsolute())
        return QStringLiteral("the path is not absolute");
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::stat(name.constData(), &info) != 0)
        return systemReason(errno);
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("it is not a file");
    if (::access(name.constData(), X_OK) != 0)
        return systemReason(errno);
    return QString();
}

// A server's log is begun anew once it has grown past this (the one before is kept as ".old").
constexpr qint64 ServerLogMaxBytes = 1024 * 1024;

// Opens the server's log for appending (close-on-exec) and writes a line naming the start, so
// that what the server says can be told from what earlier ones said. -1 when it cannot be had.
int openServerLog(const QString &path, const QString &program, const QStringList &arguments)
{
    if (path.isEmpty())
        return -1;
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= ServerLogMaxBytes)
        ::rename(name.constData(), (name + ".old").constData());
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const QString line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QStringLiteral(" started: ")
            + QStringList(QStringList{program} + arguments).join(QLatin1Char(' ')) + QLatin1Char('\n');
        const QByteArray bytes = line.toUtf8();
        (void)!::write(fd, bytes.constData(), std::size_t(bytes.size()));
    }
    return fd;
}

DispatchPtr startServer(const ClassEntry &entry)
{
    if (const QString problem = serverFileProblem(entry.server); !problem.isEmpty())
        executionFailed(entry, problem);
    if (runningObjectFolder().isEmpty())
        executionFailed(entry, QStringLiteral("there is no private runtime folder for its socket"));
    const QString socketPath = newSocketPath(entry.className);
    QString startError;
    const qint64 pid = startServerProcess(entry, socketPath, &startError);
    if (pid <= 0)
        executionFailed(entry, startError);

    // Until the server listens, and while it is busy, the socket is tried again as long as the
    // server lives.
    QElapsedTimer timer;
    timer.start();
    int pause = 2;
    const auto connect = [&]() -> int {
        for (;;) {
            const int fd = platform::connectUnixSocket(socketPath);
            if (fd >= 0)
                return fd;
            if (!process::isAlive(pid) || timer.elapsed() >= entry.answerTimeoutMs)
                return -1;
            QThread::msleep(pause);
            pause = std::min(pause * 2, 50);
        }
    };
    try {
        if (DispatchPtr root = connectPatiently(connect, entry.answerTimeoutMs))
            return root;
    } catch (const EOleSysError &) {
    }
    const QString log = serverLogPath(entry);
    const QString messages = log.isEmpty() ? QString() : QStringLiteral(" (its messages are in %1)").arg(log);
    if (!process::isAlive(pid))
        executionFailed<ServerEndedBeforeAnswer>(entry, QStringLiteral("it ended before it answered") + messages);
    const QString silent = QStringLiteral("it did not answer within %1 s").arg(entry.answerTimeoutMs / 1000);
    if (!endServerThatNeverAnswered(pid, socketPath))
        executionFailed<ServerDidNotAnswer>(entry, silent + QStringLiteral(" and could not be ended") + messages);
    executionFailed<ServerDidNotAnswer>(entry, silent + QStringLiteral(" and was ended") + messages);
}

} // namespace

QString serverLogPath(const ClassEntry &entry)
{
    const QString folder = platform::runtimePath();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QFileInfo(entry.server).fileName() + QStringLiteral(".log");
}

bool endServerThatNeverAnswered(qint64 pid, const QString &socketPath)
{
    // Asked first, so that a server that merely hung at its start can still clean up; killed
    // when it does not end within a second.
    process::close(pid);
    if (!process::waitForExit(pid, 1000)) {
        process::terminate(pid);
        if (!process::waitForExit(pid, 5000))
            return false;
    }
    QFile::remove(socketPath);
    return true;
}

qint64 startServerProcess(const ClassEntry &entry, const QString &socketPath, QString *errorString)
{
    const auto failed = [errorString](int error) -> qint64 {
        if (errorString)
            *errorString = systemReason(error);
        return 0;
    };
    const QStringList arguments = QStringList{QStringLiteral("--automation"), QStringLiteral("--class"), entry.className,
                                              QStringLiteral("--socket"), socketPath}
        + entry.args;
    const QByteArray path = QFile::encodeName(entry.server);
    std::vector<QByteArray> storage;
    storage.push_back(path);
    for (const QString &a : arguments)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Everything the child needs is opened here: after fork only async-signal-safe calls.
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull < 0)
        return failed(errno);
    const int log = openServerLog(serverLogPath(entry), entry.server, arguments);
    const int errorTarget = log >= 0 ? log : devnull;
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(devnull);
        if (log >= 0)
            ::close(log);
        return failed(error);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            if (grandchild > 0)
                (void)!::write(channel[1], &grandchild, sizeof(grandchild));
            ::_exit(0);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // A server may outlive its caller by far (other clients keep it): it holds none of the
        // caller's standard streams, so a script reading the caller's output through a pipe sees
        // its end when the caller ends, and none of the caller's other descriptors either.
        ::dup2(devnull, STDIN_FILENO);
        ::dup2(devnull, STDOUT_FILENO);
        ::dup2(errorTarget, STDERR_FILENO);
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execv(path.constData(), argv.data());
        const int error = errno;
        (void)!::write(channel[1], &error, sizeof(error));
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(devnull);
    if (log >= 0)
        ::close(log);
    ::close(channel[1]);
    if (child < 0) {
        ::close(channel[0]);
        return failed(forkError);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t pid = 0;
    int execError = 0;
    const bool gotPid = ::read(channel[0], &pid, sizeof(pid)) == sizeof(pid);
    const bool execFailed = ::read(channel[0], &execError, sizeof(execError)) == sizeof(execError);
    ::close(channel[0]);
    if (execFailed)
        return failed(execError);
    if (!gotPid)
        return failed(EAGAIN); // the intermediate child could not fork
    return qint64(pid);
}

DispatchPtr connectToServer(const QString &socketPath)
{
    DispatchPtr root = connectPatiently([&socketPath] {
        const int fd = platform::connectUnixSocket(socketPath);
        if (fd < 0)
            raiseSysError(hr::RpcServerUnavailable);
        return fd;
    }, ClassEntry::DefaultAnswerTimeoutMs);
    if (!root)
        raiseSysError(hr::RpcServerUnavailable);
    return root;
}

DispatchPtr createObject(const QString &progId)
{
    if (InprocFactory factory = inprocFactory(progId)) {
        auto connection = std::make_shared<InprocConnection>();
        DispatchPtr root = connection->wrap(factory());
        if (!root)
            executionFailed();
        detail::registerWithThread(connection);
        return root;
    }
    const std::optional<ClassEntry> entry = findClass(progId);
    if (!entry)
        raiseSysError(hr::InvalidClassString);
    return startServer(*entry);
}

DispatchPtr getActiveObject(const QString &progId, HRESULT *failure)
{
    const auto unavailable = [failure]() -> DispatchPtr {
        if (!failure)
            raiseSysError(hr::OperationUnavailable);
        *failure = hr::OperationUnavailable;
        return nullptr;
    };
    if (failure)
        *failure = 0;
    if (inprocFactory(progId))
        return unavailable();
    const std::optional<ClassEntry> entry = findClass(progId);
    if (!entry)
        raiseSysError(hr::InvalidClassString);
    // Each try reads the registration again.
    const QString className = entry->className;
    DispatchPtr root;
    try {
        root = connectPatiently(
            [&className] {
                int fd = -1;
                connectRunning(className, &fd);
                return fd;
            },
            entry->answerTimeoutMs);
    } catch (const EOleSysError &) {
    }
    return root ? root : unavailable();
}

void registerInprocServer(const QString &progId, InprocFactory factory)
{
    QMutexLocker lock(&g_inprocMutex);
    if (factory)
        g_inprocServers.insert(progId.toLower(), std::move(factory));
    else
        g_inprocServers.remove(progId.toLower());
}

void dropConnection(const DispatchPtr &object)
{
    if (auto *proxy = dynamic_cast<detail::Proxy *>(object.get()))
        proxy->connection().drop();
}

qint64 serverProcessId(const DispatchPtr &object)
{
    auto *proxy = dynamic_cast<detail::Proxy *>(object.get());
    return proxy ? proxy->connection().serverPid() : 0;
}

} // namespace ole
