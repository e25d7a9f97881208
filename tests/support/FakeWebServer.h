#pragma once
// A stand-in for the maker's web server, which the tests cannot reach: an HTTP/1.1 server on
// the loopback interface at a free port that answers each request with the next scripted
// reply and records what it was asked. It runs on the test's thread: the test's event
// processing (waiting for the client's result) serves it.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace testweb {

class FakeWebServer : public QObject
{
    Q_OBJECT
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        bool drop = false; // close the connection without answering
        bool hang = false; // keep the connection open without answering
        bool cut = false;  // announce the whole body, send half of it, close the connection
    };
    struct Request
    {
        QByteArray line; // "GET /versions.txt?name=a HTTP/1.1"
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body; // as much as Content-Length announced
    };

    FakeWebServer();
    ~FakeWebServer() override;

    // "http://127.0.0.1:<port>"
    QString address() const;
    // Replies in the order requests come; with none left a request gets 404.
    void addReply(const Reply &reply) { m_replies << reply; }
    void addReply(const QByteArray &body, int status = 200) { m_replies << Reply{status, body, false, false}; }

    const QList<Request> &requests() const { return m_requests; }
    // The request lines only.
    QList<QByteArray> requestLines() const;

private:
    void serve(QTcpSocket *socket);

    QTcpServer *m_server;
    QList<Reply> m_replies;
    QList<Request> m_requests;
};

} // namespace testweb
