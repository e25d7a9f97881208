#pragma once
// Serves one object model over the automation protocol (Wire.h): hello, calls, releases, one
// call at a time across all connections, a per-connection table of the objects handed out,
// registration as the running object of its class and removal at exit.
//
// A server started by a client gets "--automation --class CLASS --socket PATH" (plus its own
// arguments); it ends when its last client disconnects, unless it keeps alive ("--keep-alive",
// or setKeepAlive()), when requestExit() is called, on a client's Quit (requestQuit()), or on
// SIGTERM.
//
// Several programs of the user may share one server (each found it running). So that none of
// them loses the server under its open workbooks, a client's Quit ends the server at once only
// when no other client is connected; otherwise the server is quit for everybody else (it
// unregisters and takes no new client) and ends once the clients still connected have gone.
// And once the server has decided to end, a hello is no longer answered: a client never gets a
// connection to a server that is going away, and starts a server of its own instead.
//
// Each connection is known to the object model by a number of its own (callingConnection), so
// that what a client leaves behind when it goes (a killed program's open workbooks) can go with
// it: see setConnectionEndHandler.

#include "platform/ole/Dispatch.h"
#include "platform/ole/Wire.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace ole {

struct ServerOptions
{
    bool automation = false; // "--automation" was given
    QString className;       // "--class CLASS"
    QString socketPath;      // "--socket PATH"
    bool keepAlive = false;  // "--keep-alive"
    QStringList otherArguments;

    // Reads the options above from a command line (program name first) and keeps the rest.
    static ServerOptions fromArguments(const QStringList &arguments);
};

// What the server lets its peers cost it. A peer over a limit loses its connection; the server
// and its other peers go on.
struct ServerLimits
{
    wire::Limits frame;
    // Connections served at once; one more is closed at once unless an idle connection gives
    // way (idleTimeoutMs). A client needs one or two, and tries again when turned away.
    int maxConnections = 16;
    // Bytes all connections may buffer together (frames in progress and decoded included).
    qint64 maxBufferedBytes = qint64(256) << 20;
    // A connection that has not finished its hello this long after it came is closed, so that
    // silent connections cannot take every place from real clients (which say hello at once).
    int helloTimeoutMs = 5000;
    // A connection that has sent nothing this long and holds nothing that keeps it (see
    // setKeepsConnection) gives its place to a new connection that finds every place taken.
    // Without such a newcomer it stays: a run paused between two workbooks holds none.
    int idleTimeoutMs = 10000;
};

class AutomationServer
{
public:
    explicit AutomationServer(ServerOptions options);
    ~AutomationServer();
    AutomationServer(const AutomationServer &) = delete;
    AutomationServer &operator=(const AutomationServer &) = delete;

    // The object every hello hands out. Set before exec().
    void setRoot(DispatchPtr root);
    // What hello reports as "server" and "version".
    void setIdentity(const QString &serverName, const QString &version);
    // Which peer uids are served; the default serves only our own uid (tests inject others).
    void setPeerCheck(wire::PeerCheck check);
    // Runs before the server ends on a signal or requestExit(), inside the call lock when it
    // can be had within a second (a hung call keeps it), e.g. to close workbooks unsaved.
    void setShutdownHandler(std::function<void()> handler);

    // Runs inside the call lock for a connection whose client has gone (it closed its end, or
    // was killed), with that connection's number (callingConnection). It runs once the
    // connection's own call in progress, if any, has returned, and before any call of another
    // connection is served after the client was seen gone: every call first looks for clients
    // that have gone and runs their ends (and the connection's own end runs it again: it must do
    // nothing the second time). A call that such a client sent before it went is not served,
    // since nobody waits for its answer. Set before exec().
    void setConnectionEndHandler(std::function<void(quint64 connection)> handler);
    // The number of the connection whose call runs on this thread; 0 outside a call (and in a
    // server in the client's own process). Numbers are never given twice by one server.
    static quint64 callingConnection();
    // Inside a call: runs wait with the call lock given up, so that other connections' calls are
    // served meanwhile, then takes the lock back (raising "The remote procedure call failed"
    // when the caller's own client went meanwhile). For test hooks that let another client act
    // in the middle of a call; outside a call it only runs wait.
    static void letOthersCallWhile(const std::function<void()> &wait);

    // Set before exec().
    void setLimits(const ServerLimits &limits);
    // Whether holding this object keeps an idle connection from giving its place away (a
    // workbook the client opened, which would stay open without it). Set before exec(); the
    // default counts every object but the root.
    void setKeepsConnection(std::function<bool(const Dispatch &object)> keeps);

    // Binds the socket; false with errorString() set.
    bool listen();
    QString errorString() const;

    // Registers as running object when none lives, serves until the end, unregisters and
    // removes the socket. Returns the exit code (0). With handleSignals, SIGTERM and SIGINT end
    // it as requestExit() does.
    int exec(bool handleSignals = false);

    // Thread-safe. Inside a call the server ends after that call's reply.
    void requestExit();
    // A client's Quit, called inside its call: ends the server as requestExit() does when no
    // other client is connected and returns true (the caller then closes everything). With
    // other clients connected it returns false: the server unregisters, answers no new hello,
    // goes on serving those clients and ends, keep-alive or not, once the last has gone.
    bool requestQuit();
    void setKeepAlive(bool keepAlive);
    // True when exec() returned while a call was still running (a hung member): the process
    // should then end with _exit (destroying the server then leaves its state to that call).
    bool hasStuckCalls() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The main of a server executable: parses the options, builds the root with the factory (which
// may keep the server to call requestExit or setKeepAlive), listens, runs beforeServing (if any;
// connections are taken by the system meanwhile but nothing is answered), serves, and ends the
// process.
int runAutomationServer(int argc, char **argv, const QString &serverName, const QString &version,
                        const std::function<DispatchPtr(AutomationServer &server, const ServerOptions &)> &factory,
                        const std::function<void()> &beforeServing = {});

} // namespace ole
