/*
 * Reads WebDAV multistatus answers into Resource entries and writes the PROPFIND and PROPPATCH
 * request bodies, with conversions between HTTP or ISO dates and nanoseconds since 1970.
 * parseMultistatus walks each response, lets readPropstat gather a Props record from every
 * propstat whose status is 2xx, and passes it to toResource, which picks Win32 times first and the
 * server's own dates second. The request bodies ask for or set the same seven properties that
 * readProp recognises. Reading and writing share the davNs and win32Ns namespace strings and the
 * nanosecond scale nsPerMs.
 */
#include "sharepoint/DavMultistatus.h"

#include "sharepoint/SharePointUri.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace dav {

namespace {

// Compared with namespaceUri() when reading and used as the element namespace when writing, so
// reading and writing name the same properties.
constexpr auto davNs = u"DAV:";
constexpr auto win32Ns = u"urn:schemas-microsoft-com:";
constexpr qint64 nsPerMs = 1000000;

// An unparsable date gives an invalid QDateTime, which becomes nullopt; otherwise milliseconds are
// scaled, so 1500 ms gives 1,500,000,000 ns.
std::optional<std::int64_t> toNs(const QDateTime &dt)
{
    if (!dt.isValid())
        return std::nullopt;
    return dt.toMSecsSinceEpoch() * nsPerMs;
}

// The href's path: an absolute URL loses scheme and host; the path is decoded.
QString hrefPath(const QString &href)
{
    QString path = href.trimmed();
    const qsizetype scheme = path.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        const qsizetype slash = path.indexOf(u'/', scheme + 3);
        path = slash >= 0 ? path.mid(slash) : QStringLiteral("/");
    }
    return sharepoint::percentDecode(path);
}

// Gathered across all accepted propstats of one response; an empty optional means no accepted
// propstat carried that time.
struct Props
{
    bool collection = false;
    qint64 size = 0;
    std::optional<std::int64_t> created, modified, win32Created, win32Modified, win32Accessed;
};

// One <prop> element; the reader stands on its start.
void readProp(QXmlStreamReader &xml, Props &props)
{
    // Properties not listed below are skipped whole; a getcontentlength that is not a number reads
    // as 0.
    while (xml.readNextStartElement()) {
        const auto ns = xml.namespaceUri();
        const auto name = xml.name();
        if (ns == davNs && name == u"resourcetype") {
            // Any child named collection marks the resource as a folder; each child is skipped
            // after it is looked at, including the collection element itself.
            while (xml.readNextStartElement()) {
                if (xml.name() == u"collection")
                    props.collection = true;
                xml.skipCurrentElement();
            }
        } else if (ns == davNs && name == u"getcontentlength") {
            props.size = xml.readElementText().trimmed().toLongLong();
        } else if (ns == davNs && name == u"getlastmodified") {
            props.modified = parseHttpDate(xml.readElementText());
        } else if (ns == davNs && name == u"creationdate") {
            props.created = parseIsoDate(xml.readElementText());
        } else if (ns == win32Ns && name == u"Win32CreationTime") {
            props.win32Created = parseHttpDate(xml.readElementText());
        } else if (ns == win32Ns && name == u"Win32LastModifiedTime") {
            props.win32Modified = parseHttpDate(xml.readElementText());
        } else if (ns == win32Ns && name == u"Win32LastAccessTime") {
            props.win32Accessed = parseHttpDate(xml.readElementText());
        } else {
            xml.skipCurrentElement();
        }
    }
}

// A <propstat>: its props count only when its status is 2xx (a 404 propstat lists what the
// server does not keep).
void readPropstat(QXmlStreamReader &xml, Props &props)
{
    Props read;
    bool ok = false;
    // Props are read into a scratch record first, because the status element may come after the
    // prop element.
    while (xml.readNextStartElement()) {
        if (xml.namespaceUri() == davNs && xml.name() == u"prop")
            readProp(xml, read);
        else if (xml.namespaceUri() == davNs && xml.name() == u"status")
            ok = xml.readElementText().section(u' ', 1, 1).startsWith(u'2');
        else
            xml.skipCurrentElement();
    }
    if (!ok)
        return;
    // Merging only adds: collection is ORed in, a size of 0 never replaces an earlier size, and an
    // absent time keeps the earlier value, so a later propstat cannot erase what an earlier one
    // gave.
    props.collection = props.collection || read.collection;
    if (read.size)
        props.size = read.size;
    for (auto [to, from] : {std::pair{&props.created, &read.created}, {&props.modified, &read.modified},
                            {&props.win32Created, &read.win32Created}, {&props.win32Modified, &read.win32Modified},
                            {&props.win32Accessed, &read.win32Accessed}}) {
        if (*from)
            *to = *from;
    }
}

Resource toResource(const QString &href, const Props &p)
{
    Resource r;
    r.path = hrefPath(href);
    r.isCollection = p.collection;
    r.size = p.size;
    // Fallback chain: lastWrite comes from Win32LastModifiedTime, else getlastmodified. Creation
    // comes from Win32CreationTime, else creationdate, else lastWrite. lastAccess comes from
    // Win32LastAccessTime, else lastWrite. All three stay empty only when neither modification
    // time was read.
    r.times.lastWrite = p.win32Modified ? p.win32Modified : p.modified;
    r.times.creation = p.win32Created ? p.win32Created : (p.created ? p.created : r.times.lastWrite);
    r.times.lastAccess = p.win32Accessed ? p.win32Accessed : r.times.lastWrite;
    return r;
}

} // namespace

QList<Resource> parseMultistatus(const QByteArray &body)
{
    QList<Resource> result;
    QXmlStreamReader xml(body);
    // Element names here are matched by local name alone, in any namespace. A document whose root
    // is not multistatus gives an empty list.
    if (!xml.readNextStartElement() || xml.name() != u"multistatus")
        return result;
    while (xml.readNextStartElement()) {
        if (xml.name() != u"response") {
            xml.skipCurrentElement();
            continue;
        }
        QString href;
        Props props;
        while (xml.readNextStartElement()) {
            if (xml.name() == u"href")
                href = xml.readElementText();
            else if (xml.name() == u"propstat")
                readPropstat(xml, props);
            else
                xml.skipCurrentElement();
        }
        // A response without an href has no path and is dropped.
        if (!href.isEmpty())
            result.append(toResource(href, props));
    }
    return result;
}

bool allPropertiesSet(const QByteArray &body)
{
    QXmlStreamReader xml(body);
    // Every DAV status element at any depth counts, so a single refused property makes the answer
    // false. readElementText moves the reader past the element, and the loop carries on from
    // there.
    while (xml.readNext() != QXmlStreamReader::Invalid && !xml.atEnd()) {
        if (xml.isStartElement() && xml.namespaceUri() == davNs && xml.name() == u"status"
            && !xml.readElementText().section(u' ', 1, 1).startsWith(u'2'))
            return false;
    }
    // XML that breaks off is not counted as a success, even when every status read so far was 2xx.
    return !xml.hasError();
}

// A request body's document with both namespaces declared on its root element.
static void startDocument(QXmlStreamWriter &xml, const char *root)
{
    // The prefixes D and Z are declared once on the root, and every later element in these
    // namespaces reuses them. writeEndDocument closes whatever elements are still open.
    xml.writeStartDocument();
    xml.writeNamespace(QString::fromUtf16(davNs), QStringLiteral("D"));
    xml.writeNamespace(QString::fromUtf16(win32Ns), QStringLiteral("Z"));
    xml.writeStartElement(QString::fromUtf16(davNs), QLatin1String(root));
}

QByteArray propfindBody()
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    startDocument(xml, "propfind");
    xml.writeStartElement(QString::fromUtf16(davNs), QStringLiteral("prop"));
    // Requests exactly the properties that readProp understands.
    for (const char *p : {"resourcetype", "getcontentlength", "creationdate", "getlastmodified"})
        xml.writeEmptyElement(QString::fromUtf16(davNs), QLatin1String(p));
    for (const char *p : {"Win32CreationTime", "Win32LastModifiedTime", "Win32LastAccessTime"})
        xml.writeEmptyElement(QString::fromUtf16(win32Ns), QLatin1String(p));
    xml.writeEndDocument();
    return out;
}

QByteArray proppatchTimesBody(const platform::FileTimes &times)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    startDocument(xml, "propertyupdate");
    // One <set> per property: servers differ in how many properties of one <prop> they keep.
    for (auto [name, value] : {std::pair{"Win32CreationTime", times.creation},
                               {"Win32LastModifiedTime", times.lastWrite},
                               {"Win32LastAccessTime", times.lastAccess}}) {
        // A time the caller left empty is not sent, so the server keeps its value. With all three
        // empty, the body is an empty propertyupdate.
        if (!value)
            continue;
        xml.writeStartElement(QString::fromUtf16(davNs), QStringLiteral("set"));
        xml.writeStartElement(QString::fromUtf16(davNs), QStringLiteral("prop"));
        xml.writeTextElement(QString::fromUtf16(win32Ns), QLatin1String(name), formatHttpDate(*value));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return out;
}

std::optional<std::int64_t> parseHttpDate(const QString &text)
{
    // RFC 1123 as servers write it; the weekday is not checked.
    QString t = text.trimmed();
    // The text up to the comma, the weekday, is dropped. A trailing " GMT" or " UTC" is then cut,
    // and the rest is read in the C locale so that month names are English. The clock time is then
    // taken as UTC.
    const qsizetype comma = t.indexOf(u',');
    if (comma >= 0)
        t = t.mid(comma + 1).trimmed();
    if (t.endsWith(QLatin1String(" GMT")) || t.endsWith(QLatin1String(" UTC")))
        t.chop(4);
    QDateTime dt = QLocale::c().toDateTime(t, QStringLiteral("d MMM yyyy HH:mm:ss"));
    dt.setTimeSpec(Qt::UTC);
    return toNs(dt);
}

std::optional<std::int64_t> parseIsoDate(const QString &text)
{
    // ISODateWithMs accepts fractional seconds; anything unreadable gives nullopt.
    return toNs(QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs));
}

QString formatHttpDate(std::int64_t nanoseconds)
{
    // Integer division drops the sub-millisecond part, so 1,999,999 ns formats as 1 ms past the
    // epoch second.
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(nanoseconds / nsPerMs, Qt::UTC);
    return QLocale::c().toString(dt, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) + QLatin1String(" GMT");
}

} // namespace dav
