// The address rules of TSharePoint: which paths are SharePoint addresses, the URL and UNC forms
// of an address, credentials inside addresses, and the length limits SharePoint imposes.

#include "sharepoint/SharePoint.h"

#include "foundation/gui/GUISynchronizableThread.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/core/logging.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "sharepoint/SharePointModule_p.h"
#include "sharepoint/SharePointUri.h"

#include <QFileInfo>

using namespace sharepoint;

namespace {

const QString uncPrefix = QStringLiteral("\\\\");
const QString sslMarker = QStringLiteral("SSL");
const QString davRoot = QStringLiteral("DavWWWRoot");

bool isWebScheme(const QString &protocol)
{
    return protocol.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
           || protocol.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool startsWithWebScheme(const QString &text)
{
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

[[noreturn]] void failLimit(const QString &name, int limit)
{
    const QString message =
        Format(QStringLiteral("CheckUrlLimits: %s is longer than maximum %d UCS2 characters imposed by SharePoint."),
               {name, limit});
    LogMsg(message + QStringLiteral("\r\n") + rtl::currentStackTrace(), lvError);
    TGUISynchronizableThread::dlgInfoFromThread(message, false);
    throw EAbort(message);
}

void checkLength(const QString &text, int limit, const QString &name)
{
    if (text.size() > limit)
        failLimit(name, limit);
}

} // namespace

bool TSharePoint::isSharePointURL(const QString &APath)
{
    if (APath.isEmpty() || QFileInfo::exists(APath))
        return false;
    const qsizetype slash = APath.lastIndexOf(u'/');
    if (slash >= 0 && QFileInfo::exists(APath.left(slash + 1)))
        return false;
    if (IsNetworkDrive(APath))
        return false;
    const Uri uri(APath);
    if (uri.host.isEmpty() || !isWebScheme(uri.protocol))
        return false;
    CheckUrlLimits(uri);
    return true;
}

void TSharePoint::CheckUrlLimits(const QString &AUrl)
{
    CheckUrlLimits(Uri(AUrl));
}

void TSharePoint::CheckUrlLimits(const Uri &AUri)
{
    const QString key = (AUri.host + AUri.path + AUri.document).toUpper();
    Module &m = module();
    {
        QMutexLocker lock(&m.lock);
        if (m.checkedAddresses.contains(key))
            return;
    }
    const QString path = percentDecode(AUri.path);
    const QString document = percentDecode(AUri.document);
    const QString host = percentDecode(AUri.host);
    for (const QString &folder : path.split(u'/'))
        checkLength(folder, 128, folder);
    checkLength(document, 128, document);
    checkLength(path, 256, QStringLiteral("the full path"));
    checkLength(path + document, 260, QStringLiteral("the full file path"));
    checkLength(host + path + document, 260, QStringLiteral("the full file path with domain/server"));
    QMutexLocker lock(&m.lock);
    m.checkedAddresses.insert(key);
}

QString TSharePoint::GetUNCFromURL(const QString &AUrl)
{
    if (AUrl.isEmpty())
        return QString();
    CheckUrlLimits(AUrl);
    const Uri uri(GetUrlNoCredentials(AUrl));
    // The server part keeps the scheme and port: "host", "host@SSL", "host@SSL@443", "host@8080".
    QString server = uri.host;
    if (uri.protocol.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        server += u'@' + sslMarker;
    if (!uri.port.isEmpty())
        server += u'@' + uri.port;
    QString rest = uri.path + uri.document;
    if (!uri.params.isEmpty())
        rest += u'?' + uri.params;
    return uncPrefix + server + rest.replace(u'/', u'\\');
}

QString TSharePoint::GetURLFromUNC(const QString &ARemoteUNCFile)
{
    if (ARemoteUNCFile.isEmpty())
        return QString();
    QStringList parts = ARemoteUNCFile.mid(2).split(u'\\');
    QStringList server = parts.takeFirst().split(u'@');
    QString scheme = QStringLiteral("http://");
    QString authority = server.takeFirst();
    for (const QString &item : std::as_const(server)) {
        if (item.compare(sslMarker, Qt::CaseInsensitive) == 0)
            scheme = QStringLiteral("https://");
        else if (!item.isEmpty())
            authority += u':' + item;
    }
    if (!parts.isEmpty() && parts.first().compare(davRoot, Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    QString url = scheme + authority;
    if (!parts.isEmpty())
        url += u'/' + parts.join(u'/');
    CheckUrlLimits(url);
    return url;
}

QString TSharePoint::NormalizeSharePointUrl(const QString &APath)
{
    QString url;
    if (APath.startsWith(uncPrefix))
        url = GetURLFromUNC(APath);
    else if (startsWithWebScheme(APath))
        url = APath;
    else
        throw Exception(QStringLiteral("Not implemented: ") + APath);
    CheckUrlLimits(url);
    return url;
}

QString TSharePoint::GetUrlNoCredentials(const QString &AUrl, QString &AUserName, QString &APassword)
{
    AUserName.clear();
    APassword.clear();
    if (AUrl.isEmpty())
        return QString();
    Uri uri(AUrl);
    CheckUrlLimits(uri);
    AUserName = std::exchange(uri.userName, QString());
    APassword = std::exchange(uri.password, QString());
    return uri.fullUri();
}

QString TSharePoint::GetUrlNoCredentials(const QString &AUrl)
{
    QString user, password;
    return GetUrlNoCredentials(AUrl, user, password);
}

QString TSharePoint::GetUrlWithCredentials(const QString &AUrl, const QString &AUserName, const QString &APassword)
{
    if (AUrl.isEmpty())
        return QString();
    Uri uri(AUrl);
    CheckUrlLimits(uri);
    uri.userName = AUserName;
    uri.password = APassword;
    return uri.fullUri(false);
}
