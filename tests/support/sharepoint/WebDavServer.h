#pragma once
// A real WebDAV server for tests: lighttpd with mod_webdav from the system, started on a free
// loopback port with a generated configuration, its own document folder and a generated
// password, and ended when the object goes. Optionally with TLS (a certificate made at start
// with the openssl command) and Basic instead of Digest sign-in.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace testsupport {

class WebDavServer
{
public:
    enum class SignIn { Digest, Basic };
    struct Options
    {
        SignIn signIn = SignIn::Digest;
        bool tls = false;
        QString password; // empty: a generated one
    };

    explicit WebDavServer(const Options &options);
    WebDavServer() : WebDavServer(Options{}) {}
    ~WebDavServer();
    WebDavServer(const WebDavServer &) = delete;
    WebDavServer &operator=(const WebDavServer &) = delete;

    // Starts the server and waits until it answers; false with the reason otherwise.
    bool start(QString *error = nullptr);
    // Ends the server (its access log is complete afterwards).
    void stop();

    QString documentRoot() const { return m_root + QStringLiteral("/docs"); }
    // "http://127.0.0.1:PORT" or "https://..."; no trailing "/".
    QString baseUrl() const;
    // The UNC form of baseUrl() ("\\127.0.0.1@PORT" or "\\127.0.0.1@SSL@PORT").
    QString baseUnc() const;
    int port() const { return m_port; }
    QString userName() const { return QStringLiteral("alice"); }
    QString password() const { return m_password; }
    // The certificate of a TLS server (PEM), for the client's extra CA file.
    QString certificateFile() const { return m_root + QStringLiteral("/cert.pem"); }
    // Every file the server and its set-up wrote (configuration, logs, certificate, key).
    QString stateFolder() const { return m_root; }
    // The access log's lines "client-port method path status keep-alive-count"; stop() first.
    QStringList accessLog() const;

    // Takes a write lock on a path as another client would; true when the server granted it.
    bool lockAsOtherClient(const QString &path);

private:
    bool writeConfig(QString *error);
    Options m_options;
    QString m_root;
    QString m_password;
    int m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

} // namespace testsupport
