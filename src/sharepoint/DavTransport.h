#pragma once
// The WebDAV transport of SharePoint document access, on libcurl's easy interface. One
// Session per client object: its handle keeps the connection (and the negotiated sign-in) from
// one request to the next, so a run over a library pays the TCP and TLS set-up once.
//
// Safety rules, kept here in one place:
//  - credentials go only through libcurl's user name and password options, never into a URL;
//  - TLS peers are verified against the system store, plus an optional extra CA file;
//  - Basic sign-in (the password in clear) is offered only over TLS or to a loopback host;
//    elsewhere only Digest;
//  - redirects are never followed (a 3xx is an error), so credentials never travel to another
//    host;
//  - a connection that cannot be made, or a transfer that stalls, ends within the configured
//    timeouts;
//  - an upload reads from its file and can be rewound, so a repeated request (sign-in
//    negotiation) sends the whole body again;
//  - a success counts only when its whole answer arrived: a connection that ends inside the
//    body (before its length, or before the last chunk) fails the request, whatever the
//    status said;
//  - an answer read into memory is bounded in size (MaxAnswerBytes), and an XML answer in
//    nesting (MaxAnswerDepth): a hostile server gets an error, not the memory or the stack.
//
// A Session is used by one thread at a time.

#include "platform/FileTimes.h"

#include <QList>
#include <QString>

#include <memory>

class QIODevice;

namespace dav {

// Configuration items, section [SharePoint] of zandrel.conf beside the executable.
struct Config
{
    QString caFile;                 // CAFile: extra certificate authorities (PEM), beside the system store
    int connectTimeoutSeconds = 20; // ConnectTimeout
    int stallTimeoutSeconds = 60;   // StallTimeout: a transfer slower than 1 byte/s this long ends

    static Config load(const QString &fileName);
};

// The configuration in force: the installed one, read once, unless replaced.
const Config &config();
// Replaces the configuration for this process (tests); sessions made afterwards use it.
void setConfig(const Config &config);

// The bounds of the answers read into memory (listings, the Lists service's answers). A
// library's largest folder listing is some megabytes, and no answer nests more than a dozen
// elements deep.
constexpr qint64 MaxAnswerBytes = 128 * 1024 * 1024;
constexpr int MaxAnswerDepth = 256;

// Why an XML answer may not be read: not well-formed, or nested deeper than MaxAnswerDepth.
// Empty when it may.
QString xmlAnswerFault(const QByteArray &xml);

// One resource of a PROPFIND answer.
struct Resource
{
    QString path;           // the href's path, percent-decoded, without scheme and host
    bool isCollection = false;
    qint64 size = 0;
    platform::FileTimes times; // the server's Win32 time properties where it keeps them, else its own dates
};

// The outcome of one request.
struct Reply
{
    long status = 0;    // HTTP status; 0 when no answer came
    int curlCode = 0;   // CURLcode; 0 when the transfer itself worked
    QString reason;     // reason phrase of the status line
    QString detail;     // libcurl's error text, or what went wrong locally
    bool localError = false; // the local file could not be read or written (errnoValue says why)
    int errnoValue = 0;
    QString answerFault; // the answer arrived but cannot be read (too large, not XML, too deep)

    bool succeeded() const
    {
        return curlCode == 0 && !localError && answerFault.isEmpty() && status >= 200 && status < 300;
    }
};

class Session
{
public:
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The credentials of the following requests.
    void setCredentials(const QString &userName, const QString &password);

    // PROPFIND with depth 0 or 1; `resources` (when given) receives the answer's resources.
    Reply propfind(const QString &url, int depth, QList<Resource> *resources = nullptr);
    // The sign-in probe: PROPFIND depth 0 without a body. Without a body the server can answer
    // the first, unauthenticated try and keep the connection for the signed-in one.
    Reply probe(const QString &url);
    // GET into `sink`; only a successful answer's body is written to it.
    Reply get(const QString &url, QIODevice &sink);
    // PUT of a local file; with failIfExists the server refuses to replace an existing one
    // (If-None-Match: *, answered with 412).
    Reply put(const QString &url, const QString &localFile, bool failIfExists);
    Reply remove(const QString &url);
    // MOVE onto another address of the same server, replacing a file there in one step
    // (Overwrite: T); the server never shows the target missing meanwhile.
    Reply move(const QString &url, const QString &targetUrl);
    // PROPPATCH of the Win32 time properties that `times` holds.
    Reply setTimes(const QString &url, const platform::FileTimes &times);

    // A SOAP 1.2 request (POST); `answer` receives the body also of a fault (status 500).
    Reply soap(const QString &url, const QString &action, const QByteArray &envelope, QByteArray &answer);

    // Closes this session's connections; the next request connects and signs in anew.
    void dropConnections();

    // New connections this session has made so far (for measurements and tests).
    long connectionsMade() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The address as it goes on the wire: its folder and document names in the wire form of
// sharepoint::wireAddress (encoded exactly once, whether they came typed or encoded); any
// other character that may not stand in a URL (in the query, say) is percent-encoded.
QByteArray wireUrl(const QString &url);

// True for "localhost" and the loopback addresses.
bool isLoopbackHost(const QString &host);

} // namespace dav
