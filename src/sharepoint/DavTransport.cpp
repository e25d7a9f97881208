/*
 * Carries WebDAV and SOAP requests over one libcurl easy handle per Session, holding credentials,
 * error text and a connection count in Session::Private. Each request first goes through prepare,
 * which applies the shared options and resets those a previous request may have left. It then sets
 * its method-specific options, calls perform, and clears every option that points at a local
 * buffer before that buffer dies. Answers read into memory are capped at MaxAnswerBytes, and XML
 * answers are checked by xmlAnswerFault before anything walks them recursively. Configuration is
 * loaded once from an INI file under configLock and can be replaced with setConfig.
 */
#include "sharepoint/DavTransport.h"

#include "foundation/core/StdRegistry.h"
#include "sharepoint/DavMultistatus.h"
#include "sharepoint/SharePointUri.h"

#include <QFile>
#include <QHostAddress>
#include <QIODevice>
#include <QMutex>
#include <QSettings>
#include <QXmlStreamReader>

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dav {

namespace {

// configLock guards currentConfig: config() hands out a reference to the held object, and
// setConfig replaces that object under the same lock.
QMutex configLock;
std::unique_ptr<Config> currentConfig;

// libcurl's global set-up must happen once, before any handle, and not concurrently.
void globalInit()
{
    // A function-local static is initialised exactly once even when several threads arrive
    // together, which the C++ language guarantees.
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    Q_UNUSED(done);
}

// Frees the header list when the request's scope ends; callers detach it from the handle before
// that happens, because libcurl keeps the pointer.
struct HeaderList
{
    curl_slist *list = nullptr;
    void add(const char *line) { list = curl_slist_append(list, line); }
    ~HeaderList() { curl_slist_free_all(list); }
};

// An answer read into memory; past MaxAnswerBytes the transfer ends (CURLE_WRITE_ERROR).
struct AnswerBuffer
{
    // Points at the caller's buffer; tooLarge lets perform tell an overrun apart from other write
    // errors.
    QByteArray *bytes;
    bool tooLarge = false;
};

size_t appendToBuffer(char *data, size_t size, size_t count, void *target)
{
    auto *buffer = static_cast<AnswerBuffer *>(target);
    // A chunk that would cross the limit is refused whole: with 900 bytes held and a limit of
    // 1000, a 200-byte chunk is not appended, and the buffer keeps its 900.
    if (buffer->bytes->size() + qint64(size * count) > MaxAnswerBytes) {
        buffer->tooLarge = true;
        return 0;
    }
    buffer->bytes->append(data, qsizetype(size * count));
    return size * count;
}

// The body goes to the caller's device only for a successful answer; an error page is dropped.
struct SinkTarget
{
    CURL *curl;
    QIODevice *device;
    bool writeFailed = false;
};

size_t writeToSink(char *data, size_t size, size_t count, void *target)
{
    auto *sink = static_cast<SinkTarget *>(target);
    long status = 0;
    // The status is read for every chunk. Chunks of a non-2xx answer are reported as consumed, so
    // the transfer still ends normally and its status reaches the caller.
    curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300)
        return size * count;
    if (sink->device->write(data, qint64(size * count)) != qint64(size * count)) {
        sink->writeFailed = true;
        return 0; // ends the transfer with CURLE_WRITE_ERROR
    }
    return size * count;
}

size_t readFromFile(char *buffer, size_t size, size_t count, void *file)
{
    // Zero bytes without a stream error means end of file, which ends the upload. A read error
    // aborts it, and put reports that as EIO.
    const size_t n = std::fread(buffer, size, count, static_cast<FILE *>(file));
    if (n == 0 && std::ferror(static_cast<FILE *>(file)))
        return CURL_READFUNC_ABORT;
    return n;
}

int seekFile(void *file, curl_off_t offset, int origin)
{
    // Lets libcurl rewind the upload when it has to send the body again, as after an
    // authentication challenge.
    return fseeko(static_cast<FILE *>(file), off_t(offset), origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// Keeps the reason phrase of the last status line (a 401 before the real answer is replaced).
size_t readHeader(char *data, size_t size, size_t count, void *target)
{
    const QByteArray line(data, qsizetype(size * count));
    // "HTTP/1.1 404 Not Found" keeps "Not Found", rejoined from every word after the code. A
    // status line with no phrase leaves an empty reason.
    if (line.startsWith("HTTP/")) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        *static_cast<QString *>(target) = QString::fromLatin1(parts.mid(2).join(' '));
    }
    return size * count;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

Config Config::load(const QString &fileName)
{
    Config c;
    // Keys live under the SharePoint group. A missing key keeps the Config default, while a value
    // that is not a number reads as 0.
    QSettings ini(fileName, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("SharePoint"));
    c.caFile = ini.value(QStringLiteral("CAFile"), c.caFile).toString();
    c.connectTimeoutSeconds = ini.value(QStringLiteral("ConnectTimeout"), c.connectTimeoutSeconds).toInt();
    c.stallTimeoutSeconds = ini.value(QStringLiteral("StallTimeout"), c.stallTimeoutSeconds).toInt();
    return c;
}

const Config &config()
{
    QMutexLocker lock(&configLock);
    // The first caller loads zandrel.conf from the install folder. Later callers get the cached
    // object until setConfig replaces it.
    if (!currentConfig)
        currentConfig = std::make_unique<Config>(Config::load(InstallFolder() + QStringLiteral("zandrel.conf")));
    return *currentConfig;
}

void setConfig(const Config &c)
{
    QMutexLocker lock(&configLock);
    currentConfig = std::make_unique<Config>(c);
}

QByteArray wireUrl(const QString &url)
{
    // Works byte-wise on UTF-8. "a b" becomes "a%20b", "é" becomes "%C3%A9", a valid "%41" stays,
    // and a stray "%zz" becomes "%25zz". '/', '?' and '&' are kept, while '#' is escaped so that
    // it is not taken as a fragment.
    const QByteArray utf8 = sharepoint::wireAddress(url).toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 16);
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        const auto u = static_cast<unsigned char>(c);
        // i + 2 < size ensures that both hex digits exist before they are read.
        const bool escapeStart = c == '%' && i + 2 < utf8.size() && isHexDigit(utf8.at(i + 1)) && isHexDigit(utf8.at(i + 2));
        // The URL's own delimiters and the unreserved characters stay; so does an escape.
        const bool keep = escapeStart || (u > 0x20 && u < 0x7f && !std::strchr("%\"<>\\^`{|}#", c));
        if (keep) {
            out.append(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out.append('%').append(hex[u >> 4]).append(hex[u & 15]);
        }
    }
    return out;
}

QString xmlAnswerFault(const QByteArray &xml)
{
    // The answer's readers go by elements, some of them recursively: one pass without
    // recursion tells first whether they may.
    QXmlStreamReader reader(xml);
    // Depth is counted on a flat token stream, so any nesting level can be measured without
    // recursion. The scan stops at the first element past MaxAnswerDepth.
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > MaxAnswerDepth)
            return QStringLiteral("The answer is nested deeper than %1 elements.").arg(MaxAnswerDepth);
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    if (reader.hasError())
        return QStringLiteral("The answer is not well-formed XML (line %1): %2").arg(reader.lineNumber()).arg(reader.errorString());
    return QString();
}

bool isLoopbackHost(const QString &host)
{
    // "[::1]" is unwrapped to "::1"; "LOCALHOST" matches in any case. Any other name is not an
    // address literal, so QHostAddress is null and the answer is false.
    QString h = host;
    if (h.startsWith(u'[') && h.endsWith(u']'))
        h = h.mid(1, h.size() - 2);
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(h);
    return !address.isNull() && address.isLoopback();
}

struct Session::Private
{
    // One easy handle per Session, so requests in a Session can reuse its connections. connects
    // adds up CURLINFO_NUM_CONNECTS over every request, across dropConnections as well.
    CURL *curl = nullptr;
    QByteArray user, password;
    long connects = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QString reason;

    void open()
    {
        // globalInit must run before the first curl_easy_init.
        globalInit();
        curl = curl_easy_init();
    }
    void close()
    {
        if (curl)
            curl_easy_cleanup(curl);
        curl = nullptr;
    }

    // The options every request carries; the method-specific ones follow.
    void prepare(const QString &url)
    {
        // The configuration is read for every request, so setConfig takes effect on the next one.
        const Config &c = config();
        const QByteArray wire = wireUrl(url);
        // libcurl copies string options, so the local wire buffer and the encoded CA path may be
        // destroyed after these calls. errorBuffer is not copied, which is why it is a member.
        curl_easy_setopt(curl, CURLOPT_URL, wire.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are not followed: a 3xx comes back to the caller as its status.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!c.caFile.isEmpty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, QFile::encodeName(c.caFile).constData());
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(c.connectTimeoutSeconds));
        // A transfer running under 1 byte per second for stallTimeoutSeconds is aborted.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(c.stallTimeoutSeconds));
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, readHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reason);
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        const sharepoint::Uri uri(url);
        // Basic sends the password in readable form, so it is offered only over https or to a
        // loopback host. Otherwise only Digest is allowed.
        const bool basicAllowed = uri.protocol.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
                                  || isLoopbackHost(uri.host);
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, basicAllowed ? CURLAUTH_BASIC | CURLAUTH_DIGEST : CURLAUTH_DIGEST);
        // Every method sets what it needs; nothing of the previous request may linger.
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        // Undoes get's writeToSink; perform sets WRITEDATA again whenever it is given a buffer.
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToBuffer);
        // Cleared so that a message left by an earlier request cannot be reported for this one.
        errorBuffer[0] = 0;
        reason.clear();
    }

    // Runs the prepared request; `answer` (when given) receives the answer's body, bounded.
    Reply perform(QByteArray *answer = nullptr)
    {
        AnswerBuffer buffer{answer};
        if (answer)
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);
        Reply r;
        r.curlCode = curl_easy_perform(curl);
        // An overrun also leaves curlCode at CURLE_WRITE_ERROR. answerFault gives the reason in
        // the request's own terms.
        if (buffer.tooLarge)
            r.answerFault = QStringLiteral("The answer is larger than %1 bytes.").arg(MaxAnswerBytes);
        // The status is read even after a failure; it stays 0 when no answer arrived.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
        long made = 0;
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &made);
        connects += made;
        r.reason = reason;
        if (r.curlCode != CURLE_OK) {
            r.detail = QString::fromUtf8(errorBuffer);
            if (r.detail.isEmpty())
                r.detail = QString::fromUtf8(curl_easy_strerror(CURLcode(r.curlCode)));
        }
        return r;
    }

    // A request with headers and no body; the answer's body is dropped.
    Reply withoutBody(const QString &url, const char *method, const QList<QByteArray> &headers)
    {
        prepare(url);
        // The header list must outlive perform; it is detached again before h frees it at the end
        // of the scope.
        HeaderList h;
        for (const QByteArray &line : headers)
            h.add(line.constData());
        QByteArray answer;
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, h.list);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
        Reply r = perform(&answer);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        return r;
    }

    Reply withBody(const QString &url, const char *method, const QByteArray &body, const QList<QByteArray> &headers,
                   QByteArray *answer, const QByteArray &contentType = "application/xml; charset=\"utf-8\"")
    {
        prepare(url);
        HeaderList h;
        // curl_slist_append copies the line, so the temporary header string may die right away.
        h.add(QByteArray("Content-Type: " + contentType).constData());
        for (const QByteArray &line : headers)
            h.add(line.constData());
        QByteArray sink;
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, h.list);
        // POSTFIELDS is not copied by libcurl, so body must live until perform returns, and the
        // pointer is cleared afterwards. CUSTOMREQUEST then turns the POST into PROPFIND or
        // PROPPATCH while the body is still sent.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
        // Without a caller buffer, the answer still goes into a bounded local sink and is dropped.
        Reply r = perform(answer ? answer : &sink);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
        return r;
    }
};

Session::Session() : d(std::make_unique<Private>())
{
    // Each Session starts with its own handle; the destructor cleans it up.
    d->open();
}

Session::~Session()
{
    d->close();
}

void Session::setCredentials(const QString &userName, const QString &password)
{
    // Kept as UTF-8 bytes and handed to libcurl by prepare on every request, so they also survive
    // dropConnections.
    d->user = userName.toUtf8();
    d->password = password.toUtf8();
}

Reply Session::propfind(const QString &url, int depth, QList<Resource> *resources)
{
    QByteArray answer;
    // Any depth other than 0 is sent as "Depth: 1".
    Reply r = d->withBody(url, "PROPFIND", propfindBody(), {depth == 0 ? "Depth: 0" : "Depth: 1"}, &answer);
    // A listing that cannot be read whole is no listing: read in part it would hide entries.
    if (r.succeeded())
        r.answerFault = xmlAnswerFault(answer);
    // resources is left untouched unless the reply succeeded.
    if (resources && r.succeeded())
        *resources = parseMultistatus(answer);
    return r;
}

Reply Session::probe(const QString &url)
{
    // A PROPFIND without a body whose answer is dropped: only the status, reason and error detail
    // matter.
    return d->withoutBody(url, "PROPFIND", {"Depth: 0"});
}

Reply Session::soap(const QString &url, const QString &action, const QByteArray &envelope, QByteArray &answer)
{
    // action "urn:x" gives: application/soap+xml; charset=utf-8; action="urn:x".
    const QByteArray type = "application/soap+xml; charset=utf-8; action=\"" + action.toUtf8() + '"';
    Reply r = d->withBody(url, "POST", envelope, {}, &answer, type);
    // An empty answer is not checked as XML.
    if (r.succeeded() && !answer.isEmpty())
        r.answerFault = xmlAnswerFault(answer);
    return r;
}

Reply Session::get(const QString &url, QIODevice &device)
{
    d->prepare(url);
    SinkTarget sink{d->curl, &device};
    // Set after prepare, because prepare restores appendToBuffer. perform is called without a
    // buffer so that WRITEDATA keeps pointing at the sink.
    curl_easy_setopt(d->curl, CURLOPT_WRITEFUNCTION, writeToSink);
    curl_easy_setopt(d->curl, CURLOPT_WRITEDATA, &sink);
    Reply r = d->perform();
    if (sink.writeFailed) {
        r.localError = true;
        // A short write to the device is reported as a local ENOSPC, carrying the device's own
        // error text.
        r.errnoValue = ENOSPC;
        r.detail = device.errorString();
    }
    return r;
}

Reply Session::put(const QString &url, const QString &localFile, bool failIfExists)
{
    FILE *file = std::fopen(QFile::encodeName(localFile).constData(), "rb");
    // When the file cannot be opened, no request is made and the errno of fopen is returned.
    if (!file) {
        Reply r;
        r.localError = true;
        r.errnoValue = errno;
        r.detail = QString::fromLocal8Bit(std::strerror(errno));
        return r;
    }
    // The size is taken by seeking to the end and then rewinding, so the upload starts at byte 0
    // with a known length.
    std::fseek(file, 0, SEEK_END);
    const curl_off_t size = ftello(file);
    std::rewind(file);
    d->prepare(url);
    HeaderList h;
    if (failIfExists)
        h.add("If-None-Match: *");
    QByteArray answer;
    curl_easy_setopt(d->curl, CURLOPT_HTTPHEADER, h.list);
    curl_easy_setopt(d->curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(d->curl, CURLOPT_READFUNCTION, readFromFile);
    curl_easy_setopt(d->curl, CURLOPT_READDATA, file);
    curl_easy_setopt(d->curl, CURLOPT_SEEKFUNCTION, seekFile);
    curl_easy_setopt(d->curl, CURLOPT_SEEKDATA, file);
    curl_easy_setopt(d->curl, CURLOPT_INFILESIZE_LARGE, size);
    Reply r = d->perform(&answer);
    // A read error or an abort from readFromFile is reported as a local EIO instead of a network
    // fault.
    if (r.curlCode == CURLE_READ_ERROR || r.curlCode == CURLE_ABORTED_BY_CALLBACK) {
        r.localError = true;
        r.errnoValue = EIO;
    }
    // Upload mode and the file pointers are cleared before the file is closed, so the handle never
    // holds a closed FILE.
    curl_easy_setopt(d->curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(d->curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(d->curl, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(d->curl, CURLOPT_SEEKDATA, nullptr);
    std::fclose(file);
    return r;
}

Reply Session::remove(const QString &url)
{
    d->prepare(url);
    QByteArray answer;
    // No headers and no body; the answer is read into a bounded buffer and dropped.
    curl_easy_setopt(d->curl, CURLOPT_CUSTOMREQUEST, "DELETE");
    return d->perform(&answer);
}

Reply Session::move(const QString &url, const QString &targetUrl)
{
    // The target gets the same wire encoding as the request URL; "Overwrite: T" lets the move
    // replace an existing target.
    return d->withoutBody(url, "MOVE", {"Destination: " + wireUrl(targetUrl), "Overwrite: T"});
}

Reply Session::setTimes(const QString &url, const platform::FileTimes &times)
{
    QByteArray answer;
    Reply r = d->withBody(url, "PROPPATCH", proppatchTimesBody(times), {}, &answer);
    // A 207 can still refuse single properties: the server's answer decides.
    if (r.status == 207 && !allPropertiesSet(answer))
        r.status = 403;
    return r;
}

void Session::dropConnections()
{
    // Destroying the handle closes its connections; credentials and the connection count stay in
    // Private for the new handle.
    d->close();
    d->open();
}

long Session::connectionsMade() const
{
    // Includes connections made before any dropConnections.
    return d->connects;
}

} // namespace dav
