#pragma once
// Hands a command text ("macro") from one program to the running copy that serves a service
// name, where the platform's DDE conversation used to do it (opening a settings file in the
// copy that already runs).
//
// The server is a local socket in the per-user runtime folder (runtimePath()), named after
// the service, made and reached through platform/UnixSocket.h so that a runtime folder of any
// length serves. The first copy that listens serves; a later copy finds the socket answering
// and does not take it over. Both ends check that the peer runs as the same user
// (SO_PEERCRED) and drop anybody else.
//
// Wire form: the client sends one frame, a 4-byte little-endian length and the macro as
// UTF-8 (at most maxMacroBytes); the server answers one byte, 1, once the frame is complete,
// and then hands the macro to its handler. A malformed or oversized frame closes the
// connection without an answer.

#include <QHash>
#include <QObject>
#include <QString>

class QLocalSocket;
class QSocketNotifier;

namespace platform {

class DdeServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxMacroBytes = 64 * 1024;

    explicit DdeServer(QObject *parent = nullptr);
    ~DdeServer() override;

    // Starts serving `service` unless another live copy serves it already. True when this
    // object now serves; false when another copy does or the socket cannot be made (the reason
    // goes to errorString). A socket file left behind by a copy that ended is replaced.
    bool listen(const QString &service, QString *errorString = nullptr);
    void close();
    bool isListening() const;

    // The socket of a service: <runtime folder>/<service, lower case>.dde.
    static QString socketPathFor(const QString &service);

Q_SIGNALS:
    // A macro arrived from a peer of the same user; emitted on this object's thread after the
    // peer has been answered, so a handler may show dialogs.
    void macroReceived(const QString &macro);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);

    int m_listenFd = -1;
    QString m_path; // the socket file this object made, removed when it stops serving
    QSocketNotifier *m_notifier = nullptr;
    QHash<QLocalSocket *, QByteArray> m_pending;
};

// The client side: sends `macro` to the copy that serves `service` and waits up to timeoutMs
// for its answer. True when the macro was delivered; otherwise false with the reason in
// errorString. Blocks the calling thread.
bool ddeExecute(const QString &service, const QString &macro, int timeoutMs = 5000, QString *errorString = nullptr);

} // namespace platform
