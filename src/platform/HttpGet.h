#pragma once
// One HTTP GET at a time for the update check and the support chat, on Qt Network. The
// address is sent as given: its query must already be percent-encoded (the callers encode
// every value), and nothing re-encodes it. One normalisation of Qt's URL layer remains: an
// escaped unreserved character goes out plain ("%7E" as "~"), the same address by RFC 3986.
// The reply is read as text (byte-order mark, else UTF-8, else the ANSI page).
//
//     platform::HttpGet get;
//     get.setAgent(QStringLiteral("Zandrel"));
//     QObject::connect(&get, &platform::HttpGet::doneString, ...);
//     QObject::connect(&get, &platform::HttpGet::error, ...);
//     get.get(QStringLiteral("https://maker.example/versions.txt?name=a%20b"));
//
// The request never blocks the caller: doneString or error follows on the thread that owns
// the object, exactly once per request that was not aborted. A new get() or abort() drops
// the running request without a signal. Nothing is cached.

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QNetworkAccessManager;

namespace platform {

class HttpGet : public QObject
{
    Q_OBJECT
public:
    explicit HttpGet(QObject *parent = nullptr);
    ~HttpGet() override;

    // The User-Agent header. Default: empty (Qt's own).
    void setAgent(const QString &agent) { m_agent = agent; }
    QString agent() const { return m_agent; }
    // A request that has not ended after this many milliseconds fails. Default 30 s.
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    // A reply longer than this fails, so a wrong address cannot fill the memory. Default 1 MiB.
    void setMaxReplySize(qint64 bytes) { m_maxSize = bytes; }

    // Starts a request for `encodedUrl` (http or https only; anything else fails at once,
    // delivered from the event loop like every other result).
    void get(const QString &encodedUrl);
    void abort();
    bool isRunning() const { return m_reply != nullptr; }

Q_SIGNALS:
    void doneString(const QString &reply);
    void error(const QString &message);

private:
    void finished();
    void fail(const QString &message);

    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
    QString m_agent;
    int m_timeoutMs = 30000;
    qint64 m_maxSize = 1024 * 1024;
};

} // namespace platform
