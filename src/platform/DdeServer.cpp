/*
 * Runs one end of a same-user command channel over a local socket. listen() starts by dropping any
 * earlier state, replaces a stale socket file, binds a non-blocking listening descriptor and
 * watches it with a notifier. onNewConnection() accepts every queued peer, keeps only same-user
 * ones and gives each an empty buffer in m_pending. onReadyRead() collects bytes until one whole
 * frame is there, answers it and emits macroReceived. A socket missing from m_pending is ignored
 * from then on. ddeExecute() is the blocking client that writes the same frame and waits for the
 * answer.
 */
#include "platform/DdeServer.h"

#include "platform/Paths.h"
#include "platform/UnixSocket.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// The only reply ddeExecute accepts as delivery; any other byte, or none, counts as refusal.
constexpr char ackByte = 1;

bool samePeer(int fd)
{
    // Used by both ends, so a peer of another uid is dropped whichever side it is on.
    return peerUid(fd) == static_cast<long long>(::getuid());
}

QString systemError(const QString &path)
{
    // Reads errno, so it must be called straight after the failing system call, before anything
    // can overwrite it.
    return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// A socket file whose server lives takes a connection at once (the kernel queues it until the
// server accepts); one without a server refuses at once.
bool socketAnswers(const QString &path)
{
    const int fd = connectUnixSocket(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

DdeServer::DdeServer(QObject *parent)
    : QObject(parent)
{
}

DdeServer::~DdeServer()
{
    close();
}

QString DdeServer::socketPathFor(const QString &service)
{
    // Lower-casing makes "Zed" and "zed" share one socket, e.g. <runtime folder>/zed.dde.
    return runtimePath() + QLatin1Char('/') + service.toLower() + QStringLiteral(".dde");
}

bool DdeServer::listen(const QString &service, QString *errorString)
{
    // A second listen() drops the earlier socket and its pending connections first.
    close();
    QString runtimeError;
    const QString folder = runtimePath(&runtimeError);
    if (folder.isEmpty()) {
        if (errorString)
            *errorString = runtimeError;
        return false;
    }
    const QString path = socketPathFor(service);
    if (QFileInfo::exists(path)) {
        // A file that answers belongs to a live copy; one that refuses is taken as left by an
        // ended copy and removed.
        if (socketAnswers(path)) {
            if (errorString)
                *errorString = QStringLiteral("another copy serves ") + service;
            return false;
        }
        QFile::remove(path);
    }
    // A copy that starts at the same moment binds first or finds the name taken.
    const int fd = listenUnixSocket(path);
    // Non-blocking, so the accept4 loop in onNewConnection() ends with an error instead of waiting
    // once the queue is empty.
    if (fd < 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        if (errorString)
            *errorString = systemError(path);
        if (fd >= 0) {
            ::close(fd);
            // The file is removed only when this call bound it; a failed bind leaves the path to
            // whoever holds it.
            QFile::remove(path);
        }
        return false;
    }
    m_listenFd = fd;
    m_path = path;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DdeServer::onNewConnection);
    return true;
}

void DdeServer::close()
{
    if (m_listenFd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_listenFd);
    m_listenFd = -1;
    QFile::remove(m_path);
    m_path.clear();
    // Clearing the map makes any readyRead still queued for these sockets find no entry, so
    // onReadyRead() returns at once.
    for (auto it = m_pending.keyBegin(); it != m_pending.keyEnd(); ++it)
        (*it)->deleteLater();
    m_pending.clear();
}

bool DdeServer::isListening() const
{
    return m_listenFd >= 0;
}

void DdeServer::onNewConnection()
{
    // One notifier activation can stand for several queued connections, so this accepts until
    // accept4 fails.
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Out of descriptors the socket stays readable: it rests a moment instead of waking
            // the event loop without pause.
            if (errno == EMFILE || errno == ENFILE) {
                m_notifier->setEnabled(false);
                // The timer's context is the notifier, so if close() deletes it within the 100 ms
                // the lambda never runs.
                QTimer::singleShot(100, m_notifier, [notifier = m_notifier] { notifier->setEnabled(true); });
            }
            return;
        }
        if (!samePeer(fd)) {
            ::close(fd);
            continue;
        }
        auto *socket = new QLocalSocket(this);
        // When the descriptor cannot be adopted it still belongs to this code, so it is closed by
        // hand.
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        m_pending.insert(socket, QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void DdeServer::onReadyRead(QLocalSocket *socket)
{
    auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    QByteArray &buffer = it.value();
    buffer += socket->readAll();
    if (buffer.size() < 4)
        return;
    const quint32 length = qFromLittleEndian<quint32>(buffer.constData());
    if (length > quint32(maxMacroBytes)) {
        // Erasing before abort() matters: abort may emit disconnected, whose handler removes the
        // entry and would leave `it` dangling.
        m_pending.erase(it);
        socket->abort();
        return;
    }
    // Example: a length of 5 needs 9 bytes; with 7 it waits for more, with 10 it aborts.
    if (quint32(buffer.size()) < 4 + length)
        return;
    if (quint32(buffer.size()) > 4 + length) {
        // One frame per connection: anything after it is a broken peer.
        m_pending.erase(it);
        socket->abort();
        return;
    }
    // The text is copied out before erase(), which destroys the buffer that `buffer` refers to.
    const QString macro = QString::fromUtf8(buffer.constData() + 4, int(length));
    m_pending.erase(it);
    socket->write(&ackByte, 1);
    socket->flush();
    // The ack is flushed before disconnecting so the client's wait sees it; the signal comes last,
    // after the peer has its answer.
    socket->disconnectFromServer();
    Q_EMIT macroReceived(macro);
}

bool ddeExecute(const QString &service, const QString &macro, int timeoutMs, QString *errorString)
{
    auto fail = [errorString](const QString &why) {
        if (errorString)
            *errorString = why;
        return false;
    };
    const QByteArray text = macro.toUtf8();
    // Uses the server's own limit, so an oversized macro fails here instead of being dropped by
    // the server without an answer.
    if (text.size() > DdeServer::maxMacroBytes)
        return fail(QStringLiteral("the macro is too long"));
    const QString path = DdeServer::socketPathFor(service);
    const int fd = connectUnixSocket(path);
    if (fd < 0)
        return fail(systemError(path));
    // Checking the server's uid keeps a macro from going to a socket that another user made at
    // that path.
    if (!samePeer(fd)) {
        ::close(fd);
        return fail(QStringLiteral("the server runs as another user"));
    }
    QLocalSocket socket;
    if (!socket.setSocketDescriptor(fd)) {
        ::close(fd);
        return fail(socket.errorString());
    }
    char length[4];
    qToLittleEndian<quint32>(quint32(text.size()), length);
    socket.write(length, 4);
    socket.write(text);
    // Each wait gets the full timeout, so writing the frame can take longer than timeoutMs in all.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMs))
            return fail(socket.errorString());
    if (!socket.waitForReadyRead(timeoutMs))
        return fail(socket.errorString());
    char answer = 0;
    // A server that closes without answering, as for a malformed frame, leaves nothing to read and
    // fails here.
    if (socket.read(&answer, 1) != 1 || answer != ackByte)
        return fail(QStringLiteral("the server did not accept the macro"));
    return true;
}

} // namespace platform
