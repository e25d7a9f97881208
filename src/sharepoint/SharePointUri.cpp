#include "sharepoint/SharePointUri.h"

#include <QByteArray>
#include <QStringList>

#include <functional>

namespace sharepoint {

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Where the authority ends: the first "/", "?" or "#" after `from`.
qsizetype authorityEnd(const QString &text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'/' || c == u'?' || c == u'#')
            return i;
    }
    return text.size();
}

} // namespace

Uri::Uri(const QString &text)
{
    QString rest = text;
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        fragment = rest.mid(hash + 1);
        rest.truncate(hash);
    }
    const qsizetype scheme = rest.indexOf(QLatin1String("://"));
    qsizetype pathStart = 0;
    if (scheme > 0) {
        protocol = rest.left(scheme);
        const qsizetype from = scheme + 3;
        const qsizetype end = authorityEnd(rest, from);
        QString authority = rest.mid(from, end - from);
        pathStart = end;
        // The password may itself hold "@" when it was written unencoded: the last "@" ends it.
        const qsizetype at = authority.lastIndexOf(u'@');
        if (at >= 0) {
            const QString userInfo = authority.left(at);
            authority = authority.mid(at + 1);
            const qsizetype colon = userInfo.indexOf(u':');
            userName = percentDecode(colon >= 0 ? userInfo.left(colon) : userInfo);
            password = colon >= 0 ? percentDecode(userInfo.mid(colon + 1)) : QString();
        }
        const qsizetype bracket = authority.lastIndexOf(u']');
        const qsizetype colon = authority.lastIndexOf(u':');
        if (colon >= 0 && colon > bracket) {
            host = authority.left(colon);
            port = authority.mid(colon + 1);
        } else {
            host = authority;
        }
    }
    rest = rest.mid(pathStart);
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        params = rest.mid(question + 1);
        rest.truncate(question);
    }
    const qsizetype slash = rest.lastIndexOf(u'/');
    path = slash >= 0 ? rest.left(slash + 1) : QString();
    document = rest.mid(slash + 1);
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
}

QString Uri::fullUri(bool withFragment) const
{
    QString result = protocol + QLatin1String("://");
    if (!userName.isEmpty()) {
        result += encodeCredential(userName);
        if (!password.isEmpty())
            result += u':' + encodeCredential(password);
        result += u'@';
    }
    result += host;
    if (!port.isEmpty())
        result += u':' + port;
    result += path + document;
    if (!params.isEmpty())
        result += u'?' + params;
    if (withFragment && !fragment.isEmpty())
        result += u'#' + fragment;
    return result;
}

QString encodeCredential(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QString percentDecode(const QString &text)
{
    if (!text.contains(u'%'))
        return text;
    QByteArray bytes;
    bytes.reserve(text.size());
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c == '%' && i + 2 < utf8.size()) {
            const int hi = hexValue(QChar::fromLatin1(utf8.at(i + 1)));
            const int lo = hexValue(QChar::fromLatin1(utf8.at(i + 2)));
            if (hi >= 0 && lo >= 0) {
                bytes.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        bytes.append(c);
    }
    return QString::fromUtf8(bytes);
}

namespace {

// Where an address's path begins and ends: after "scheme://authority", before "?". A text
// without "://" is all path.
struct AddressParts
{
    QString head; // "scheme://user:pass@host:port", or empty
    QString path; // from the first "/" after the authority
    QString tail; // "?..." or empty
};

AddressParts splitAddress(const QString &text)
{
    AddressParts parts;
    qsizetype pathStart = 0;
    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    if (scheme > 0) {
        pathStart = text.size();
        for (qsizetype i = scheme + 3; i < text.size(); ++i) {
            if (text.at(i) == u'/' || text.at(i) == u'?') {
                pathStart = i;
                break;
            }
        }
        parts.head = text.left(pathStart);
    }
    const qsizetype question = text.indexOf(u'?', pathStart);
    parts.path = question >= 0 ? text.mid(pathStart, question - pathStart) : text.mid(pathStart);
    parts.tail = question >= 0 ? text.mid(question) : QString();
    return parts;
}

QString mapNames(const QString &address, const std::function<QString(const QString &)> &map)
{
    AddressParts parts = splitAddress(address);
    QStringList names = parts.path.split(u'/');
    for (QString &name : names)
        name = map(name);
    return parts.head + names.join(u'/') + parts.tail;
}

} // namespace

QString encodePathName(const QString &name)
{
    return QString::fromLatin1(name.toUtf8().toPercentEncoding("!$&'()*+,=:@"));
}

QString wireAddress(const QString &typed)
{
    return mapNames(typed, [](const QString &name) { return encodePathName(percentDecode(name)); });
}

QString wireAddressFromDisplay(const QString &display)
{
    return mapNames(display, encodePathName);
}

QString displayAddress(const QString &wire)
{
    return mapNames(wire, percentDecode);
}

} // namespace sharepoint
