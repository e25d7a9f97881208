/*
 * Runs one GET at a time over a QNetworkAccessManager. get() checks the address, builds a request
 * that bypasses every cache, keeps the reply in m_reply and starts the single-shot timer. The
 * progress, finished and timeout handlers act only while their reply is still m_reply. abort()
 * clears m_reply first, so a dropped reply stays silent, and finished() and fail() each end a
 * request with exactly one signal.
 */
#include "platform/HttpGet.h"

#include "platform/CodePages.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace platform {

HttpGet::HttpGet(QObject *parent)
    : QObject(parent),
      m_manager(new QNetworkAccessManager(this))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("No answer within %1 seconds").arg(m_timeoutMs / 1000.0)); });
}

HttpGet::~HttpGet()
{
    abort();
}

void HttpGet::get(const QString &encodedUrl)
{
    abort();
    // StrictMode keeps the percent-encoding exactly as the caller wrote it.
    const QUrl url = QUrl::fromEncoded(encodedUrl.toUtf8(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        const QString message = QStringLiteral("Not a web address: %1").arg(encodedUrl);
        // A bad address is reported through the event loop, so the error never arrives before
        // get() returns, just as network results don't.
        QMetaObject::invokeMethod(this, [this, message] { Q_EMIT error(message); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    if (!m_agent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, m_agent);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    m_reply = m_manager->get(request);
    QNetworkReply *reply = m_reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // The reply == m_reply test ignores progress from a reply that abort() or a newer get()
        // has already dropped; total is -1 while the size is unknown, so then only the received
        // count can trip the limit.
        if (reply == m_reply && (received > m_maxSize || total > m_maxSize))
            fail(QStringLiteral("The answer is larger than %1 bytes").arg(m_maxSize));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply == m_reply)
            finished();
    });
    m_timer.start(m_timeoutMs);
}

void HttpGet::abort()
{
    m_timer.stop();
    if (QNetworkReply *reply = m_reply) {
        // m_reply is cleared before reply->abort(), because abort emits finished at once and the
        // finished handler must then see a reply that is no longer current.
        m_reply = nullptr;
        reply->abort();
        reply->deleteLater();
    }
}

void HttpGet::fail(const QString &message)
{
    abort();
    Q_EMIT error(message);
}

void HttpGet::finished()
{
    QNetworkReply *reply = m_reply;
    m_timer.stop();
    m_reply = nullptr;
    // deleteLater keeps the reply readable for the rest of this method.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        Q_EMIT error(reply->errorString());
        return;
    }
    const QByteArray body = reply->readAll();
    // The body is checked again because the last bytes can arrive together with finished, after
    // the last progress check.
    if (body.size() > m_maxSize) {
        Q_EMIT error(QStringLiteral("The answer is larger than %1 bytes").arg(m_maxSize));
        return;
    }
    Q_EMIT doneString(TextEncoding::decodeGuessed(body));
}

} // namespace platform
