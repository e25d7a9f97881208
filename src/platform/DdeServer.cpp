#include "platform/DdeServer.h"

#include "platform/Paths.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char ackByte = 1;

bool samePeer(qintptr descriptor)
{
    return peerUid(descriptor) == static_cast<long long>(::getuid());
}

// A connection to an existing socket answers within a moment when its server lives; a socket
// file without a server refuses at once.
bool socketAnswers(const QString &path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool alive = probe.waitForConnected(1000);
    probe.abort();
    return alive;
}

} // namespace

long long peerUid(qintptr socketDescriptor)
{
    struct ucred cred = {};
    socklen_t len = sizeof cred;
    if (socketDescriptor < 0 || ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return static_cast<long long>(cred.uid);
}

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
    return runtimePath() + QLatin1Char('/') + service.toLower() + QStringLiteral(".dde");
}

bool DdeServer::listen(const QString &service, QString *errorString)
{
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
        if (socketAnswers(path)) {
            if (errorString)
                *errorString = QStringLiteral("another copy serves ") + service;
            return false;
        }
        QLocalServer::removeServer(path);
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        if (errorString)
            *errorString = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &DdeServer::onNewConnection);
    return true;
}

void DdeServer::close()
{
    if (!m_server)
        return;
    const QString path = m_server->fullServerName();
    m_server->close();
    delete m_server;
    m_server = nullptr;
    // close() removes the socket file; make sure a half-made one does not stay either.
    QLocalServer::removeServer(path);
    for (auto it = m_pending.keyBegin(); it != m_pending.keyEnd(); ++it)
        (*it)->deleteLater();
    m_pending.clear();
}

bool DdeServer::isListening() const
{
    return m_server && m_server->isListening();
}

void DdeServer::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!samePeer(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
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
        m_pending.erase(it);
        socket->abort();
        return;
    }
    if (quint32(buffer.size()) < 4 + length)
        return;
    if (quint32(buffer.size()) > 4 + length) {
        // One frame per connection: anything after it is a broken peer.
        m_pending.erase(it);
        socket->abort();
        return;
    }
    const QString macro = QString::fromUtf8(buffer.constData() + 4, int(length));
    m_pending.erase(it);
    socket->write(&ackByte, 1);
    socket->flush();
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
    if (text.size() > DdeServer::maxMacroBytes)
        return fail(QStringLiteral("the macro is too long"));
    QLocalSocket socket;
    socket.connectToServer(DdeServer::socketPathFor(service));
    if (!socket.waitForConnected(timeoutMs))
        return fail(socket.errorString());
    if (!samePeer(socket.socketDescriptor())) {
        socket.abort();
        return fail(QStringLiteral("the server runs as another user"));
    }
    char length[4];
    qToLittleEndian<quint32>(quint32(text.size()), length);
    socket.write(length, 4);
    socket.write(text);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMs))
            return fail(socket.errorString());
    if (!socket.waitForReadyRead(timeoutMs))
        return fail(socket.errorString());
    char answer = 0;
    if (socket.read(&answer, 1) != 1 || answer != ackByte)
        return fail(QStringLiteral("the server did not accept the macro"));
    return true;
}

} // namespace platform
