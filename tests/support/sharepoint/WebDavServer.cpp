/*
 * Runs a throwaway lighttpd WebDAV server for tests. start() chooses a port, has writeConfig()
 * write the user file, the configuration and, for TLS, a certificate, then launches lighttpd and
 * polls the port until it accepts connections, retrying on another port up to three times. stop()
 * ends the process and is also called by the destructor, after which the access log can be read.
 * lockAsOtherClient() uses libcurl with the same credentials to take a WebDAV LOCK, so that tests
 * can see how the client reacts to a lock that is not its own.
 */
#include "support/sharepoint/WebDavServer.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <curl/curl.h>

namespace testsupport {

namespace {

// Port 0 lets the system pick a free port. The probe releases it when it goes out of scope, so
// another process may take it before lighttpd binds; start() retries on a new port for that
// reason.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A completed TCP connect within 200 ms counts as the server answering; no HTTP request is sent.
bool answers(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(200);
}

// Write callback for libcurl that accepts and drops every byte. Returning size * count tells curl
// the whole chunk was consumed; any smaller value would abort the transfer.
size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

// Builds 14 random characters and then appends "@:/#". sizeof alphabet - 1 leaves out the
// terminating NUL, so it is never picked.
QString randomSecret()
{
    // Characters that need care in addresses, so that tests see them handled.
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString s;
    for (int i = 0; i < 14; ++i)
        s += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]);
    return s + QStringLiteral("@:/#");
}

} // namespace

// An empty options.password means a fresh random password for each server object.
WebDavServer::WebDavServer(const Options &options)
    : m_options(options), m_root(testenv::makeTempDir(QStringLiteral("webdav"))), m_password(options.password.isEmpty() ? randomSecret() : options.password)
{
    QDir().mkpath(documentRoot());
}

WebDavServer::~WebDavServer()
{
    stop();
}

QString WebDavServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_options.tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_port);
}

QString WebDavServer::baseUnc() const
{
    return QStringLiteral("\\\\127.0.0.1@%1%2").arg(m_options.tls ? QStringLiteral("SSL@") : QString()).arg(m_port);
}

bool WebDavServer::writeConfig(QString *error)
{
    if (m_options.tls && !QFile::exists(certificateFile())) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), m_root + QStringLiteral("/key.pem"), QStringLiteral("-out"),
                       certificateFile(), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) {
            if (error)
                *error = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
            return false;
        }
    }
    // The plain user file: "user:password". lighttpd reads it for Basic and Digest alike.
    testenv::writeFile(m_root + QStringLiteral("/users"), (userName() + u':' + m_password + u'\n').toUtf8());
    const QString method = m_options.signIn == SignIn::Basic ? QStringLiteral("basic") : QStringLiteral("digest");
    // %1 is the state root, %2 the port, %3 adds mod_openssl for TLS and %4 is the sign-in method.
    // "%{remote}p" and the other access-log codes are not numbered placeholders, so arg() leaves
    // them alone.
    QString conf = QStringLiteral(
        "server.document-root = \"%1/docs\"\n"
        "server.bind = \"127.0.0.1\"\n"
        "server.port = %2\n"
        "server.errorlog = \"%1/error.log\"\n"
        "server.modules = (\"mod_webdav\", \"mod_auth\", \"mod_authn_file\", \"mod_accesslog\"%3)\n"
        "server.max-keep-alive-requests = 10000\n"
        "server.max-keep-alive-idle = 30\n"
        // A refused password would otherwise cost each test a second.
        "server.feature-flags = (\"auth.delay-invalid-creds\" => \"disable\")\n"
        "accesslog.filename = \"%1/access.log\"\n"
        "accesslog.format = \"%{remote}p %m %U %s %k\"\n"
        "webdav.activate = \"enable\"\n"
        "webdav.sqlite-db-name = \"%1/webdav.db\"\n"
        "auth.backend = \"plain\"\n"
        "auth.backend.plain.userfile = \"%1/users\"\n"
        "auth.require = (\"/\" => (\"method\" => \"%4\", \"realm\" => \"zandrel-test\", \"require\" => \"valid-user\"))\n")
                       .arg(m_root)
                       .arg(m_port)
                       .arg(m_options.tls ? QStringLiteral(", \"mod_openssl\"") : QString())
                       .arg(method);
    if (m_options.tls)
        conf += QStringLiteral("ssl.engine = \"enable\"\nssl.pemfile = \"%1/cert.pem\"\nssl.privkey = \"%1/key.pem\"\n").arg(m_root);
    testenv::writeFile(m_root + QStringLiteral("/lighttpd.conf"), conf.toUtf8());
    return true;
}

bool WebDavServer::start(QString *error)
{
    // A failure to write the configuration or to launch the process ends start() at once. Only a
    // server that never answers leads to another port.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The port has to be chosen before writeConfig(), because the configuration file contains
        // it.
        m_port = freePort();
        if (!writeConfig(error))
            return false;
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // "-D" keeps lighttpd in the foreground, so the QProcess tracks the server itself and
        // stop() can end it.
        m_process->start(QStringLiteral("/usr/sbin/lighttpd"),
                         {QStringLiteral("-D"), QStringLiteral("-f"), m_root + QStringLiteral("/lighttpd.conf")});
        if (!m_process->waitForStarted(5000)) {
            if (error)
                *error = QStringLiteral("lighttpd did not start: ") + m_process->errorString();
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        // Polls every 20 ms for up to 5 s, and stops early if lighttpd exits, for example because
        // the port is taken.
        while (clock.elapsed() < 5000 && m_process->state() == QProcess::Running) {
            if (answers(m_port))
                return true;
            QThread::msleep(20);
        }
        stop(); // the port was taken meanwhile, or the server failed: try another port
    }
    if (error)
        *error = QStringLiteral("lighttpd did not answer; see ") + m_root + QStringLiteral("/error.log");
    return false;
}

// Safe to call repeatedly: reset() clears m_process, so a later call returns at once.
void WebDavServer::stop()
{
    if (!m_process)
        return;
    // Tries a polite terminate first and gives it 5 s before kill().
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

QStringList WebDavServer::accessLog() const
{
    return QString::fromUtf8(testenv::readFile(m_root + QStringLiteral("/access.log"))).split(u'\n', Qt::SkipEmptyParts);
}

// Sends a LOCK request with an exclusive write lock and a 600-second timeout.
bool WebDavServer::lockAsOtherClient(const QString &path)
{
    CURL *curl = curl_easy_init();
    const QByteArray url = (baseUrl() + path).toUtf8();
    const QByteArray user = userName().toUtf8(), pass = m_password.toUtf8();
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/>"
                            "</D:lockscope><D:locktype><D:write/></D:locktype><D:owner>bob</D:owner></D:lockinfo>";
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/xml");
    headers = curl_slist_append(headers, "Timeout: Second-600");
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "LOCK");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, pass.constData());
    // CURLAUTH_ANY lets curl choose Basic or Digest from the server's challenge, so one code path
    // works for both SignIn settings.
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    if (m_options.tls)
        curl_easy_setopt(curl, CURLOPT_CAINFO, QFile::encodeName(certificateFile()).constData());
    // status stays 0 if no response arrived.
    long status = 0;
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // 201 covers a LOCK on a path that did not exist yet, which WebDAV answers by creating the
    // resource.
    return rc == CURLE_OK && (status == 200 || status == 201);
}

} // namespace testsupport
