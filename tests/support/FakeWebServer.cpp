/*
 * Serves HTTP/1.1 for tests on the loopback interface at a port the system picks. The constructor
 * calls serve on each readyRead of every accepted socket. serve builds up the bytes received so
 * far in a property on the socket until the head and the body that Content-Length announces are
 * complete. It then records a Request and answers with the next queued Reply, or 404 when none is
 * queued, and closes. It all runs on the owner's event loop, so replies must be queued before the
 * client's request is handled.
 */
#include "support/FakeWebServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace testweb {

FakeWebServer::FakeWebServer()
    : m_server(new QTcpServer(this))
{
    // Port 0 asks the system for a free port, which address() reads back.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several connections, so the loop takes every
        // pending one.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            // The socket is deleted once either side closes it, after disconnectFromHost or abort.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

FakeWebServer::~FakeWebServer() = default;

QString FakeWebServer::address() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort());
}

QList<QByteArray> FakeWebServer::requestLines() const
{
    QList<QByteArray> lines;
    for (const Request &r : m_requests)
        lines << r.line;
    return lines;
}

void FakeWebServer::serve(QTcpSocket *socket)
{
    // The whole head first, then the body Content-Length announces; either may come in pieces.
    const QByteArray received = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", received);
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    // Splitting on '\n' and then trimming also drops each line's trailing '\r'.
    const QList<QByteArray> lines = received.left(headEnd).split('\n');
    Request request;
    request.line = lines.value(0).trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Names are lower-cased so that the lookups below match any spelling. A repeated header
        // keeps its last value, because QMap::insert replaces.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A missing or non-numeric Content-Length gives 0, so a request without a body is complete at
    // its head.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    // The head ends four bytes after headEnd. With headEnd 40, Content-Length 20 and 54 bytes
    // received, only 10 body bytes are here, so serve waits for the next readyRead.
    if (received.size() - headEnd - 4 < length) {
        // A client that sends Expect: 100-continue holds back the body until this interim reply
        // comes. The "continued" flag sends it once per socket.
        if (request.headers.value("expect").toLower() == "100-continue" && !socket->property("continued").toBool()) {
            socket->setProperty("continued", true);
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return;
    }
    request.body = received.mid(headEnd + 4, length);
    // The request is recorded before the reply is chosen, so hung and dropped requests are
    // recorded too.
    m_requests << request;
    const Reply reply = m_replies.isEmpty() ? Reply{404, QByteArray("not found"), false, false} : m_replies.takeFirst();
    if (reply.hang)
        return;
    if (reply.drop) {
        socket->abort();
        return;
    }
    // Only 200 gets the reason "OK". With `cut`, Content-Length announces the whole body but only
    // the first half is sent, so a 10-byte body sends 5 bytes before the close.
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + (reply.status == 200 ? " OK" : " Error")
                          + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                          + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n"
                          + (reply.cut ? reply.body.left(reply.body.size() / 2) : reply.body);
    socket->write(response);
    socket->disconnectFromHost();
}

} // namespace testweb
