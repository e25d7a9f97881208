/*
 * An in-process HTTP server for tests that imitates a document-library server: PROPFIND, GET, PUT,
 * DELETE and MOVE on an in-memory tree of folders and files, Basic authentication for one user,
 * per-library check-out rules and a SOAP Lists service. It runs on its own thread with its own
 * event loop. FakeConnection parses requests there and passes each one to handle(), and spoiled()
 * may then replace or truncate the answer as the test arranged. Tests call the setup and
 * inspection methods from their own thread, so m_lock guards all shared state: files, folders,
 * check-outs, the journal and the arranged faults. Each request that gets answered adds one line
 * to the journal.
 */
#include "support/sharepoint/FakeSharePointServer.h"

#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

namespace testsupport {

namespace {

QString normalFolder(QString path)
{
    // Folder keys always end in '/', so "/a" and "/a/" name the same folder, and a prefix test
    // against "/a/" does not match "/ab".
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

// Any status not listed here gets the generic phrase "Status".
QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 207: return "Multi-Status";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 423: return "Locked";
    default: return "Status";
    }
}

} // namespace

// One client connection: reads requests (keep-alive), answers each through the server.
class FakeConnection : public QObject
{
public:
    // Lives as a child of its socket, which goes when the client disconnects.
    FakeConnection(QTcpSocket *socket, FakeSharePointServer *server) : QObject(socket), m_socket(socket), m_server(server)
    {
        // One readyRead may carry part of a request or several requests, so the data collects in
        // m_buffer.
        connect(socket, &QTcpSocket::readyRead, this, [this] { readMore(); });
        // The socket deletes itself on disconnect, and this object, being its child, goes with it.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void readMore()
    {
        m_buffer += m_socket->readAll();
        for (;;) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Lines are split on '\n' and trimmed, which removes the '\r'. Header names are
            // lowercased so lookups match any case. A repeated header keeps its last value, and a
            // line without a colon is ignored.
            const QList<QByteArray> lines = m_buffer.left(end).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            QHash<QByteArray, QByteArray> headers;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            // Without Content-Length the body is taken as zero bytes.
            const qsizetype length = headers.value("content-length").toLongLong();
            // "100 Continue" is sent only while none of the body has arrived, and only once per
            // request, because the client waits for it before sending the body.
            if (headers.value("expect").toLower() == "100-continue" && m_buffer.size() == end + 4 && length > 0
                && !m_continued) {
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                m_continued = true;
            }
            // The body is incomplete, so the method returns; the next readyRead parses the headers
            // again from the buffer.
            if (m_buffer.size() < end + 4 + length)
                return;
            const QByteArray body = m_buffer.mid(end + 4, length);
            // The request is removed from the buffer, and the loop goes on to any pipelined
            // request behind it.
            m_buffer.remove(0, end + 4 + length);
            m_continued = false;
            // The path is percent-decoded: "PUT /lib/a%20b.docx HTTP/1.1" gives "/lib/a b.docx".
            const QString path = QUrl::fromPercentEncoding(requestLine.value(1));
            const QByteArray method = requestLine.value(0);
            // handle and spoiled each take the lock on their own.
            const auto answer = m_server->spoiled(method, m_server->handle(method, path, headers, body));
            QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonOf(answer.status) + "\r\n";
            // With a Content-Length cut, the header still announces the whole body while only half
            // of it is sent, so the client sees a body that ends short.
            if (answer.cut == FakeSharePointServer::Cut::Chunks)
                out += "Transfer-Encoding: chunked\r\n";
            else
                out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
            if (!answer.contentType.isEmpty())
                out += "Content-Type: " + answer.contentType + "\r\n";
            for (const QByteArray &h : answer.headers)
                out += h + "\r\n";
            out += "\r\n";
            if (answer.cut == FakeSharePointServer::Cut::None) {
                m_socket->write(out + answer.body);
                continue;
            }
            // For a 10-byte body, "Chunks" sends "5\r\n", five bytes and "\r\n", without a final
            // zero-length chunk; the other cut sends five of the ten announced bytes.
            const QByteArray half = answer.body.left(answer.body.size() / 2);
            if (answer.cut == FakeSharePointServer::Cut::Chunks)
                out += QByteArray::number(half.size(), 16) + "\r\n" + half + "\r\n";
            else
                out += half;
            m_socket->write(out);
            // After this return, any requests still in the buffer get no answer.
            m_socket->disconnectFromHost(); // after what was written, before the rest
            return;
        }
    }

    QTcpSocket *m_socket;
    FakeSharePointServer *m_server;
    QByteArray m_buffer;
    bool m_continued = false;
};

FakeSharePointServer::FakeSharePointServer(const QString &userName, const QString &password)
    : m_user(userName), m_password(password)
{
}

FakeSharePointServer::~FakeSharePointServer()
{
    // quit ends exec() in run() and wait joins the thread. The QTcpServer local to run() is then
    // destroyed together with its sockets and their connections.
    quit();
    wait();
}

bool FakeSharePointServer::startServer()
{
    start();
    // Blocks until run() has tried to listen. A port of 0 means listening failed.
    m_ready.acquire(); // run() releases once it listens
    return m_port != 0;
}

void FakeSharePointServer::run()
{
    // Created on the server thread, so the listener and its sockets are served by this thread's
    // event loop. Port 0 lets the system choose a free port.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    m_port = server.serverPort();
    connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
        // Takes every pending connection, because one signal may stand for several.
        while (QTcpSocket *socket = server.nextPendingConnection())
            new FakeConnection(socket, this);
    });
    // Released only after m_port is set, so startServer reads the real port.
    m_ready.release();
    exec();
}

QString FakeSharePointServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString FakeSharePointServer::baseUnc() const
{
    return QStringLiteral("\\\\127.0.0.1@%1").arg(m_port);
}

void FakeSharePointServer::addFolder(const QString &path)
{
    QMutexLocker lock(&m_lock);
    // Adds the folder and every ancestor except "/": "/a/b" inserts "/a/b/", then "/a/", then
    // stops at "/".
    QString p = normalFolder(path);
    while (p.size() > 1) {
        m_folders.insert(p);
        p = p.left(p.lastIndexOf(u'/', p.size() - 2) + 1);
    }
}

void FakeSharePointServer::putFile(const QString &path, const QByteArray &content)
{
    // addFolder takes the lock itself, so it runs before this method locks; QMutex is not
    // recursive.
    addFolder(path.left(path.lastIndexOf(u'/') + 1));
    QMutexLocker lock(&m_lock);
    m_files.insert(path, content);
}

QByteArray FakeSharePointServer::file(const QString &path) const
{
    QMutexLocker lock(&m_lock);
    return m_files.value(path);
}

bool FakeSharePointServer::hasFile(const QString &path) const
{
    QMutexLocker lock(&m_lock);
    return m_files.contains(path);
}

void FakeSharePointServer::requireCheckout(const QString &libraryPath)
{
    addFolder(libraryPath);
    QMutexLocker lock(&m_lock);
    // Stored with a trailing '/' so that the prefix checks match only paths inside the library.
    m_checkoutLibraries.append(normalFolder(libraryPath));
}

bool FakeSharePointServer::requiresCheckout(const QString &path) const
{
    QMutexLocker lock(&m_lock);
    for (const QString &library : m_checkoutLibraries)
        if (path.startsWith(library))
            return true;
    return false;
}

bool FakeSharePointServer::checkOut(const QString &path, const QString &user)
{
    QMutexLocker lock(&m_lock);
    // The public forms lock and delegate to the *Locked forms. soap() calls those directly because
    // handle() already holds the lock.
    return checkOutLocked(path, user);
}

bool FakeSharePointServer::undoCheckOut(const QString &path, const QString &user)
{
    QMutexLocker lock(&m_lock);
    return undoCheckOutLocked(path, user);
}

bool FakeSharePointServer::checkIn(const QString &path, const QString &user, const QString &comment)
{
    QMutexLocker lock(&m_lock);
    return checkInLocked(path, user, comment);
}

bool FakeSharePointServer::checkOutLocked(const QString &path, const QString &user)
{
    // An empty holder means the file is not checked out. The same user checking out again
    // succeeds. A file that does not exist cannot be checked out.
    const QString holder = m_checkedOut.value(path);
    if (!m_files.contains(path) || (!holder.isEmpty() && holder != user))
        return false;
    m_checkedOut.insert(path, user);
    // A failure waiting for the check-out becomes active now, so later PUTs to this path fail with
    // the stored status. take makes it apply to one check-out only.
    if (m_failPutsAfterCheckOut.contains(path))
        m_failPuts.insert(path, m_failPutsAfterCheckOut.take(path));
    return true;
}

bool FakeSharePointServer::undoCheckOutLocked(const QString &path, const QString &user)
{
    if (m_checkedOut.value(path) != user)
        return false;
    m_checkedOut.remove(path);
    return true;
}

bool FakeSharePointServer::checkInLocked(const QString &path, const QString &user, const QString &comment)
{
    if (m_checkedOut.value(path) != user)
        return false;
    m_checkedOut.remove(path);
    // A later check-in of the same path replaces the comment.
    m_comments.insert(path, comment);
    return true;
}

void FakeSharePointServer::failPutsAfterCheckOut(const QString &path, int status)
{
    QMutexLocker lock(&m_lock);
    m_failPutsAfterCheckOut.insert(path, status);
}

void FakeSharePointServer::setListsSite(const QString &sitePath)
{
    QMutexLocker lock(&m_lock);
    // An empty site turns the Lists service off, and POST then answers 404. "/s" is stored as
    // "/s/", which puts the service at "/s/_vti_bin/Lists.asmx".
    m_listsSite = sitePath.isEmpty() ? QString() : normalFolder(sitePath);
}

QString FakeSharePointServer::lastCheckInType(const QString &path) const
{
    QMutexLocker lock(&m_lock);
    return m_checkInTypes.value(path);
}

// The Lists service. The request's operation is the first element inside the SOAP body; its
// parameters are that element's children.
FakeSharePointServer::Answer FakeSharePointServer::soap(const QString &path, const QByteArray &body)
{
    // The operation is the first start element outside the envelope namespace, which skips
    // Envelope and Body. Each later start element becomes a parameter, from name to text; a
    // repeated name keeps its last value.
    static const QString envNs = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");
    static const QByteArray spNs = "http://schemas.microsoft.com/sharepoint/soap/";
    QXmlStreamReader xml(body);
    QString operation;
    QHash<QString, QString> params;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (operation.isEmpty() && xml.namespaceUri() != envNs)
            operation = xml.name().toString();
        else if (!operation.isEmpty())
            params.insert(xml.name().toString(), xml.readElementText());
    }
    auto reply = [&](int status, const QByteArray &inner) {
        // Runs under the lock that handle() holds.
        m_journal.append(QStringLiteral("POST ") + path + u' ' + operation + u' ' + QString::number(status));
        Answer a(status,
                 "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" + envNs.toUtf8()
                     + "\"><soap:Body>" + inner + "</soap:Body></soap:Envelope>",
                 "application/soap+xml; charset=utf-8");
        // Recording the operation lets spoiled() match cuts and replacements by SOAP operation
        // instead of by "POST".
        a.operation = operation;
        return a;
    };
    auto result = [&](const QByteArray &value) {
        const QByteArray op = operation.toUtf8();
        // For CheckOutFile the value is wrapped as CheckOutFileResponse, then CheckOutFileResult,
        // then the value.
        return reply(200, "<" + op + "Response xmlns=\"" + spNs + "\"><" + op + "Result>" + value + "</" + op
                              + "Result></" + op + "Response>");
    };
    auto fault = [&](const QByteArray &why) {
        // Status 500. spoiled() leaves answers outside the 2xx range alone, so faults are never
        // replaced or cut.
        return reply(500, "<soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason>"
                          "<soap:Text xml:lang=\"en\">Exception of type 'SoapServerException' was thrown.</soap:Text>"
                          "</soap:Reason><soap:Detail><errorstring xmlns=\"" + spNs + "\">" + why
                              + "</errorstring></soap:Detail></soap:Fault>");
    };
    auto documentPath = [&](const QString &url) {
        const qsizetype slash = url.indexOf(u'/', url.indexOf(QLatin1String("://")) + 3);
        return QUrl::fromPercentEncoding(url.mid(slash).toUtf8());
    };
    auto boolean = [](bool b) { return QByteArray(b ? "true" : "false"); };

    if (operation == u"GetListCollection") {
        QByteArray lists = "<Lists>";
        for (const QString &folder : std::as_const(m_folders)) {
            // Only folders exactly one level below the site are lists: with site "/s/", "/s/Docs/"
            // is the list "Docs" and "/s/Docs/sub/" is skipped. ItemCount also counts files in
            // subfolders.
            if (!folder.startsWith(m_listsSite) || folder == m_listsSite || folder.mid(m_listsSite.size()).chopped(1).contains(u'/'))
                continue;
            int items = 0;
            for (auto it = m_files.constBegin(); it != m_files.constEnd(); ++it)
                items += it.key().startsWith(folder) ? 1 : 0;
            const QString name = folder.mid(m_listsSite.size()).chopped(1);
            const bool checkout = std::any_of(m_checkoutLibraries.cbegin(), m_checkoutLibraries.cend(),
                                              [&](const QString &l) { return l == folder; });
            // The name is wrapped in braces as the list's Name, and GetListItems strips them
            // again.
            lists += "<List Name=\"{" + name.toUtf8() + "}\" Title=\"" + name.toUtf8() + "\" RequireCheckout=\""
                     + (checkout ? "True" : "False") + "\" ItemCount=\"" + QByteArray::number(items) + "\"/>";
        }
        return result(lists + "</Lists>");
    }
    if (operation == u"GetListItems") {
        // listName "{Docs}" gives library "/s/Docs/" when the site is "/s/".
        const QString library = m_listsSite + params.value(QStringLiteral("listName")).mid(1).chopped(1) + u'/';
        QByteArray rows = "<listitems xmlns:rs=\"urn:schemas-microsoft-com:rowset\" xmlns:z=\"#RowsetSchema\"><rs:data>";
        int id = 0;
        for (auto it = m_files.constBegin(); it != m_files.constEnd(); ++it) {
            if (it.key().startsWith(library))
                rows += "<z:row ows_FileRef=\"" + QByteArray::number(++id) + ";#" + it.key().mid(1).toHtmlEscaped().toUtf8() + "\"/>";
        }
        return result(rows + "</rs:data></listitems>");
    }
    const QString document = documentPath(params.value(QStringLiteral("pageUrl")));
    // The remaining operations need an existing file at pageUrl. A missing file causes a fault
    // before the operation name is even checked.
    if (!m_files.contains(document))
        return fault("The file " + document.toUtf8() + " does not exist.");
    if (operation == u"CheckOutFile")
        return result(boolean(checkOutLocked(document, m_user)));
    if (operation == u"UndoCheckOut")
        return result(boolean(undoCheckOutLocked(document, m_user)));
    if (operation == u"CheckInFile") {
        // Recorded before the check-in is tried, so the type is kept even when the check-in fails.
        m_checkInTypes.insert(document, params.value(QStringLiteral("CheckinType")));
        return result(boolean(checkInLocked(document, m_user, params.value(QStringLiteral("comment")))));
    }
    return fault("Unknown operation " + operation.toUtf8());
}

QString FakeSharePointServer::checkedOutTo(const QString &path) const
{
    QMutexLocker lock(&m_lock);
    return m_checkedOut.value(path);
}

QString FakeSharePointServer::lastCheckInComment(const QString &path) const
{
    QMutexLocker lock(&m_lock);
    return m_comments.value(path);
}

void FakeSharePointServer::failPuts(const QString &path, int status)
{
    QMutexLocker lock(&m_lock);
    // A status of 0 removes the arranged failure.
    if (status)
        m_failPuts.insert(path, status);
    else
        m_failPuts.remove(path);
}

void FakeSharePointServer::cutAnswers(const QString &what, Cut how)
{
    QMutexLocker lock(&m_lock);
    m_cuts.insert(what, how);
}

void FakeSharePointServer::replaceAnswers(const QString &what, const QByteArray &body)
{
    QMutexLocker lock(&m_lock);
    m_replacements.insert(what, body);
}

FakeSharePointServer::Answer FakeSharePointServer::spoiled(const QByteArray &method, Answer a) const
{
    QMutexLocker lock(&m_lock);
    // The key is the SOAP operation when there is one, otherwise the HTTP method, for example
    // "GET" or "CheckInFile".
    const QString what = a.operation.isEmpty() ? QString::fromLatin1(method) : a.operation;
    // Only successful answers are spoiled, so 401, 404, 409 and 423 always go out unchanged.
    if (a.status < 200 || a.status >= 300)
        return a;
    if (m_replacements.contains(what))
        a.body = m_replacements.value(what);
    // Resets the cut to the one arranged for this key, or None.
    a.cut = m_cuts.value(what, Cut::None);
    // An answer without a body has nothing to cut: it gets one, as many servers send.
    if (a.cut != Cut::None && a.body.isEmpty()) {
        // A 204 cannot carry a body, so it becomes 200 with a short HTML page.
        a.status = a.status == 204 ? 200 : a.status;
        a.body = "<html><body><h1>" + reasonOf(a.status) + "</h1></body></html>";
    }
    return a;
}

QStringList FakeSharePointServer::journal() const
{
    QMutexLocker lock(&m_lock);
    return m_journal;
}

void FakeSharePointServer::clearJournal()
{
    QMutexLocker lock(&m_lock);
    m_journal.clear();
}

void FakeSharePointServer::note(const QString &line)
{
    QMutexLocker lock(&m_lock);
    m_journal.append(line);
}

bool FakeSharePointServer::authorized(const QHash<QByteArray, QByteArray> &headers) const
{
    // The comparison is exact: user "u" and password "p" need "Basic dTpw".
    const QByteArray expected = "Basic " + (m_user + u':' + m_password).toUtf8().toBase64();
    return headers.value("authorization") == expected;
}

bool FakeSharePointServer::isFolder(const QString &path) const
{
    // The root is always a folder; other paths are looked up in normalized form.
    return path == u"/" || m_folders.contains(normalFolder(path));
}

FakeSharePointServer::Answer FakeSharePointServer::propfind(const QString &path, int depth) const
{
    auto response = [](const QString &href, bool folder, qint64 size) {
        // The href is percent-encoded with '/' kept.
        QByteArray r = "<D:response><D:href>" + QUrl::toPercentEncoding(href, "/") + "</D:href><D:propstat><D:prop>";
        r += folder ? "<D:resourcetype><D:collection/></D:resourcetype>" : "<D:resourcetype/>";
        r += "<D:getcontentlength>" + QByteArray::number(size) + "</D:getcontentlength>";
        r += "<D:getlastmodified>Wed, 03 Feb 2021 04:05:06 GMT</D:getlastmodified>";
        r += "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
        return r;
    };
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">";
    // A file wins over a folder of the same name. Depth 0 lists only the item itself. Deeper
    // requests add the direct child files and folders: for "/a/", that includes "/a/x" and
    // "/a/b/", but not "/a/b/y" or "/a/b/c/".
    if (m_files.contains(path)) {
        body += response(path, false, m_files.value(path).size());
    } else if (isFolder(path)) {
        const QString folder = normalFolder(path);
        body += response(folder, true, 0);
        if (depth > 0) {
            for (auto it = m_files.constBegin(); it != m_files.constEnd(); ++it)
                if (it.key().startsWith(folder) && !it.key().mid(folder.size()).contains(u'/'))
                    body += response(it.key(), false, it.value().size());
            for (const QString &sub : m_folders)
                if (sub.startsWith(folder) && sub != folder && !sub.mid(folder.size()).chopped(1).contains(u'/'))
                    body += response(sub, true, 0);
        }
    } else {
        // Only the status is set, so the body and type are empty.
        return {404};
    }
    body += "</D:multistatus>";
    return {207, body, "application/xml; charset=\"utf-8\""};
}

FakeSharePointServer::Answer FakeSharePointServer::handle(const QByteArray &method, const QString &path,
                                                          const QHash<QByteArray, QByteArray> &headers,
                                                          const QByteArray &body)
{
    QMutexLocker lock(&m_lock);
    Answer a;
    if (!authorized(headers)) {
        a = {401, {}, {}, {"WWW-Authenticate: Basic realm=\"fake\""}};
    } else if (method == "PROPFIND") {
        // Only a Depth of "0" stays at the item. Anything else, including a missing header, lists
        // one level.
        a = propfind(path, headers.value("depth") == "0" ? 0 : 1);
    } else if (method == "GET") {
        a = m_files.contains(path) ? Answer{200, m_files.value(path), "application/octet-stream"} : Answer{404};
    } else if (method == "PUT") {
        // The order of checks is: arranged failure, then a missing parent folder (409), then a
        // lock (423). The lock applies only to an existing file in a check-out library not held by
        // m_user, so new files need no check-out.
        const QString folder = path.left(path.lastIndexOf(u'/') + 1);
        bool needsCheckout = false;
        for (const QString &library : m_checkoutLibraries)
            needsCheckout = needsCheckout || path.startsWith(library);
        if (m_failPuts.contains(path))
            a = {m_failPuts.value(path)};
        else if (!isFolder(folder))
            a = {409};
        else if (needsCheckout && m_files.contains(path) && m_checkedOut.value(path) != m_user)
            a = {423};
        else {
            a = {m_files.contains(path) ? 204 : 201};
            m_files.insert(path, body);
        }
    } else if (method == "POST") {
        if (!m_listsSite.isEmpty() && path == m_listsSite + QStringLiteral("_vti_bin/Lists.asmx"))
            return soap(path, body); // journals itself, with the operation
        a = {404};
    } else if (method == "DELETE") {
        // Only files can be deleted; a folder path answers 404.
        a = {m_files.remove(path) ? 204 : 404};
    } else if (method == "MOVE") {
        // Onto a file of this server, replacing it in one step; a checked-out target as PUT.
        const QByteArray destination = headers.value("destination");
        const qsizetype slash = destination.indexOf('/', destination.indexOf("://") + 3);
        // The absolute Destination URL becomes a path, the same way documentPath does it. The
        // target's folder is not checked, and take removes the source.
        const QString target = QUrl::fromPercentEncoding(destination.mid(slash));
        bool needsCheckout = false;
        for (const QString &library : m_checkoutLibraries)
            needsCheckout = needsCheckout || target.startsWith(library);
        if (!m_files.contains(path))
            a = {404};
        else if (needsCheckout && m_files.contains(target) && m_checkedOut.value(target) != m_user)
            a = {423};
        else {
            a = {m_files.contains(target) ? 204 : 201};
            m_files.insert(target, m_files.take(path));
        }
    } else {
        // Any other method answers 405.
        a = {405};
    }
    // Each request gets a line such as "PUT /lib/a.docx 201", unauthorized ones included.
    m_journal.append(QString::fromLatin1(method) + u' ' + path + u' ' + QString::number(a.status));
    return a;
}

} // namespace testsupport
