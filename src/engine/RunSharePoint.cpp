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
