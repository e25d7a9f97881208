#include "engine/RunSharePoint.h"

#include "foundation/core/DialogPresenter.h"
#include "foundation/core/logging.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/gui/GUISynchronizableThread.h"
#include "foundation/gui/ThreadGUISyncHelper.h"
#include "platform/rtl/Exceptions.h"
#include "settings/SettingsSharePoint.h"
#include "sharepoint/EasySharePoint.h"
#include "sharepoint/SharePointAuthForm.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace runsharepoint {

bool isAddress(const QString &path)
{
    return path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

FindStatus findEntries(const QString &folderUrl, const QString &mask, bool directoriesOnly,
                       QList<TGetFilesThread::FoundEntry> &entries, QString &error)
{
    // A client per folder: the sign-in is remembered process-wide, so only the first folder
    // of a library signs in.
    TEasySharePoint client(folderUrl, true, ebIgnore, false, false);
    TSharePointSearchRec rec;
    if (!client.FindFirst(mask, faAnyFile, rec, ebIgnore)) {
        switch (client.FindResult()) {
        case 2:
        case 18:
            return FileNotFound;
        case 3:
            return PathNotFound;
        default:
            error = client.GetErrors();
            return Failed;
        }
    }
    do {
        TGetFilesThread::FoundEntry e;
        e.name = rec.SearchRec.Name;
        e.isDirectory = (rec.SearchRec.Attr & faDirectory) != 0;
        if (directoriesOnly && !e.isDirectory)
            continue;
        e.isReadOnly = (rec.SearchRec.Attr & faReadOnly) != 0;
        e.lastWriteNs = rec.SearchRec.Time;
        entries.append(e);
    } while (client.FindNext(rec));
    client.FindClose(rec);
    std::sort(entries.begin(), entries.end(),
              [](const TGetFilesThread::FoundEntry &a, const TGetFilesThread::FoundEntry &b) { return a.name < b.name; });
    return entries.isEmpty() ? FileNotFound : Found;
}

QString workingCopyName(const QString &urlNoCredentials)
{
    const QString temp = ProcessTempFolder();
    if (temp.isEmpty())
        return QString();
    const QByteArray key = QCryptographicHash::hash(urlNoCredentials.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    const QString folder = temp + QStringLiteral("/sp-") + QString::fromLatin1(key);
    if (!QDir().mkpath(folder))
        return QString();
    QString name = QUrl(urlNoCredentials).fileName();
    if (name.isEmpty())
        name = QStringLiteral("document");
    return folder + QLatin1Char('/') + name;
}

bool askCredentials(QString &url)
{
    if (IsServiceMode()) {
        LogMsg(QStringLiteral("SharePoint sign-in not asked for in unattended mode: ") + SharePointUrlNoCredentials(url),
               lvWarning);
        return false;
    }
    QString answer;
    bool confirmed = false;
    auto dialog = [&] {
        try {
            TEasySharePointUI client(url, true, ebShowMessage, false, false);
            if (client.ShowUIAuth() && !client.UserName().isEmpty() && !client.Password().isEmpty()) {
                answer = SharePointUrlWithCredentials(client.UrlNoCredentials(), client.UserName(), client.Password());
                confirmed = true;
            }
        } catch (const std::exception &e) {
            LogException(lvError, QStringLiteral("SharePoint sign-in dialog"), e);
        }
    };
    if (IsGUIThread())
        dialog();
    else if (!TGUISynchronizableThread::Helper()->Synchronize(TMethodRef<TThreadMethod>{QThread::currentThread(), dialog}, true))
        return false;
    if (confirmed)
        url = answer;
    return confirmed;
}

namespace {

struct CredentialStore
{
    QMutex lock;
    QHash<QString, std::pair<QString, QString>> byServer; // "scheme://host:port" -> user, password
};

CredentialStore &credentialStore()
{
    static CredentialStore store;
    return store;
}

QString serverKey(const QString &url)
{
    const QUrl u(url);
    return u.scheme().toLower() + QStringLiteral("://") + u.host().toLower() + QLatin1Char(':')
           + QString::number(u.port(u.scheme().toLower() == u"https" ? 443 : 80));
}

} // namespace

void rememberCredentials(const QString &urlWithCredentials)
{
    QString user, password;
    SharePointUrlSplitCredentials(urlWithCredentials, user, password);
    if (user.isEmpty() || password.isEmpty())
        return;
    CredentialStore &store = credentialStore();
    QMutexLocker locker(&store.lock);
    store.byServer.insert(serverKey(urlWithCredentials), {user, password});
}

bool withCredentials(const QString &urlNoCredentials, QString &urlWithCredentials)
{
    {
        CredentialStore &store = credentialStore();
        QMutexLocker locker(&store.lock);
        const auto it = store.byServer.constFind(serverKey(urlNoCredentials));
        if (it != store.byServer.constEnd()) {
            urlWithCredentials = SharePointUrlWithCredentials(urlNoCredentials, it->first, it->second);
            return true;
        }
    }
    QString url = urlNoCredentials;
    if (!askCredentials(url))
        return false;
    rememberCredentials(url);
    urlWithCredentials = url;
    return true;
}

bool restoreBackup(const QString &urlNoCredentials, const QString &backupName, QString &error)
{
    if (!QFileInfo(backupName).isFile()) {
        error = QStringLiteral("the backup file is missing");
        return false;
    }
    QString url;
    if (!withCredentials(urlNoCredentials, url)) {
        error = QStringLiteral("no user/pass provided for SharePoint");
        return false;
    }
    // The backup replaces the document in one upload rather than after deleting it, so a
    // failed upload never leaves the library without the document.
    TEasySharePoint client(url, true, ebIgnore, false, false);
    if (!client.Upload(backupName, false, ebIgnore)) {
        error = client.GetErrors();
        return false;
    }
    QFile::remove(backupName);
    return true;
}

QString openableCopy(const QString &urlNoCredentials)
{
    QString url;
    const QString copy = workingCopyName(urlNoCredentials);
    if (copy.isEmpty() || !withCredentials(urlNoCredentials, url))
        return QString();
    TEasySharePoint client(url, true, ebShowMessage, false, false);
    return client.Download(copy, false, true, ebDefault) ? copy : QString();
}

namespace {

class RunSettingsSharePoint : public ISettingsSharePoint
{
public:
    bool isSharePointAddress(const QString &folder) const override
    {
        return isAddress(folder) && IsPlainSharePointAddress(folder);
    }

    QString actualFolder(const QString &address) override
    {
        QString url = address;
        QString user, password;
        const QString plain = SharePointUrlSplitCredentials(url, user, password);
        if ((user.isEmpty() || password.isEmpty()) && !askCredentials(url))
            throw Exception(plain + QStringLiteral(" - skipped because no user/pass provided for SharePoint"));
        TEasySharePoint client(url, true, ebIgnore, false, false);
        if (!client.Auth(ebIgnore, false))
            throw Exception(plain + QStringLiteral(" - ") + client.GetErrors());
        return client.UrlWithCredentials();
    }
};

} // namespace

void installRunSharePoint()
{
    static RunSettingsSharePoint implementation;
    SetSettingsSharePoint(&implementation);
}

} // namespace runsharepoint
