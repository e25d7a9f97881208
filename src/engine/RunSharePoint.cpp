/*
 * Links runs to SharePoint libraries: it lists folders, makes local working copies of documents,
 * keeps backups beside a document on its library and gets sign-in credentials. Credentials are
 * looked up per server in a process-wide cache, otherwise asked for in a dialog run on the GUI
 * thread and then cached. Working copies go into subfolders of the process's temporary folder
 * named from a hash of the address; the root is recorded with the first copy, and the cleanup
 * functions do nothing before that. libraryBackupName gives a backup's address, backupOnLibrary
 * makes it, and restoreBackup moves it over the document or removeBackup deletes it.
 */
#include "engine/RunSharePoint.h"

#include "engine/RunOutput.h"
#include "foundation/core/DialogPresenter.h"
#include "foundation/core/logging.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/gui/GUISynchronizableThread.h"
#include "foundation/gui/ThreadGUISyncHelper.h"
#include "platform/rtl/Exceptions.h"
#include "settings/SettingsSharePoint.h"
#include "sharepoint/EasySharePoint.h"
#include "sharepoint/SharePointAuthForm.h"
#include "sharepoint/SharePointUri.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace runsharepoint {

bool isAddress(const QString &path)
{
    return path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Credentials are removed before the display form is made, so a shown address never carries them.
QString shownPath(const QString &path)
{
    // Without the length check of the SharePoint layer: showing a path never aborts anything.
    return isAddress(path) ? sharepoint::displayAddress(RemoveUrlCredentials(path)) : path;
}

FindStatus findEntries(const QString &folderUrl, const QString &mask, bool directoriesOnly,
                       QList<TGetFilesThread::FoundEntry> &entries, QString &error)
{
    // A client per folder: the sign-in is remembered process-wide, so only the first folder
    // of a library signs in.
    TEasySharePoint client(sharepoint::wireAddress(folderUrl), true, ebIgnore, false, false);
    TSharePointSearchRec rec;
    // The listing's names are decoded; a mask cut from an address is encoded like the address.
    if (!client.FindFirst(sharepoint::percentDecode(mask), faAnyFile, rec, ebIgnore)) {
        // Result codes 2 and 18 give FileNotFound and 3 gives PathNotFound; any other code is
        // Failed, and only then is error set.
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
        // In wire form, so that folder + name is the wire form of the entry's address.
        e.name = sharepoint::encodePathName(rec.SearchRec.Name);
        e.isDirectory = (rec.SearchRec.Attr & faDirectory) != 0;
        // continue in a do-while jumps to the FindNext condition, so skipped files still advance
        // the listing.
        if (directoriesOnly && !e.isDirectory)
            continue;
        e.isReadOnly = (rec.SearchRec.Attr & faReadOnly) != 0;
        e.lastWriteNs = rec.SearchRec.Time;
        entries.append(e);
    } while (client.FindNext(rec));
    client.FindClose(rec);
    std::sort(entries.begin(), entries.end(),
              [](const TGetFilesThread::FoundEntry &a, const TGetFilesThread::FoundEntry &b) { return a.name < b.name; });
    // A listing whose entries were all skipped by directoriesOnly also reports FileNotFound.
    return entries.isEmpty() ? FileNotFound : Found;
}

namespace {

// removeAllWorkingCopies deletes only folders whose names start with this prefix.
const QString WorkingCopyPrefix = QStringLiteral("sp-");

// The temporary folder working copies were made in; empty while none was, so that cleaning up
// never makes a folder.
QMutex workingCopyRootLock;
QString workingCopyRoot;

QString workingCopyFolder(const QString &root, const QString &urlNoCredentials)
{
    // Named after the first 16 hex digits of the SHA-1 of the wire address, so one document always
    // maps to one folder and removeWorkingCopy finds it again from the address alone.
    const QByteArray key = QCryptographicHash::hash(sharepoint::wireAddress(urlNoCredentials).toUtf8(),
                                                    QCryptographicHash::Sha1)
                               .toHex()
                               .left(16);
    return root + WorkingCopyPrefix + QString::fromLatin1(key);
}

QString usedWorkingCopyRoot()
{
    QMutexLocker locker(&workingCopyRootLock);
    return workingCopyRoot;
}

} // namespace

QString workingCopyName(const QString &urlNoCredentials)
{
    // Without a process temporary folder there is no working copy, and no root is recorded.
    const QString root = ProcessTempFolder();
    if (root.isEmpty())
        return QString();
    {
        QMutexLocker locker(&workingCopyRootLock);
        workingCopyRoot = root;
    }
    const QString folder = workingCopyFolder(root, urlNoCredentials);
    if (!QDir().mkpath(folder))
        return QString();
    // The decoded document part of the address; slashes become underscores so it stays one file in
    // the folder, e.g. "x/y.docx" is stored as "x_y.docx".
    QString name = sharepoint::percentDecode(sharepoint::Uri(sharepoint::wireAddress(urlNoCredentials)).document);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (name.isEmpty() || name == u"." || name == u"..")
        name = QStringLiteral("document");
    return folder + QLatin1Char('/') + name;
}

void removeWorkingCopy(const QString &urlNoCredentials)
{
    // Before the first working copy no root is known and nothing is removed; a failed removal is
    // only logged.
    const QString root = usedWorkingCopyRoot();
    if (root.isEmpty())
        return;
    const QString folder = workingCopyFolder(root, urlNoCredentials);
    if (QFileInfo(folder).isDir() && !QDir(folder).removeRecursively())
        LogMsg(QStringLiteral("could not remove the working copy folder ") + folder, lvWarning);
}

void removeAllWorkingCopies()
{
    const QString temp = usedWorkingCopyRoot();
    if (temp.isEmpty())
        return;
    // Only direct subfolders carrying the prefix are removed; their failures are ignored.
    const QStringList folders = QDir(temp).entryList({WorkingCopyPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &folder : folders)
        QDir(temp + folder).removeRecursively();
    // The process's own temporary folder goes too when nothing else of the program is in it.
    QDir().rmdir(temp);
}

bool askCredentials(QString &url)
{
    // Unattended runs never show a dialog; the warning names the address without credentials.
    if (IsServiceMode()) {
        LogMsg(QStringLiteral("SharePoint sign-in not asked for in unattended mode: ") + SharePointUrlNoCredentials(url),
               lvWarning);
        return false;
    }
    QString answer;
    bool confirmed = false;
    // The dialog reports through answer and confirmed by reference, so the same code serves the
    // direct and the synchronized call; an exception is logged and leaves confirmed false.
    auto dialog = [&] {
        try {
            TEasySharePointUI client(url, true, ebShowMessage, false, false);
            // Both user name and password must be non-empty; a cancelled or half-filled dialog
            // counts as no answer.
            if (client.ShowUIAuth() && !client.UserName().isEmpty() && !client.Password().isEmpty()) {
                answer = SharePointUrlWithCredentials(client.UrlNoCredentials(), client.UserName(), client.Password());
                confirmed = true;
            }
        } catch (const std::exception &e) {
            LogException(lvError, QStringLiteral("SharePoint sign-in dialog"), e);
        }
    };
    // On another thread the dialog runs on the GUI thread through Synchronize; if that call fails,
    // url stays as it was.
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
    // Keyed by serverKey, so all libraries on one server share one sign-in.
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
    // Addresses lacking either part are not cached; a later insert for the same server replaces
    // the stored pair.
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
        // The lock is released before asking, so other threads are not held while the dialog waits
        // for the user.
        const auto it = store.byServer.constFind(serverKey(urlNoCredentials));
        if (it != store.byServer.constEnd()) {
            urlWithCredentials = SharePointUrlWithCredentials(urlNoCredentials, it->first, it->second);
            return true;
        }
    }
    QString url = urlNoCredentials;
    if (!askCredentials(url))
        return false;
    // Asked credentials are cached, so further documents on the same server are not asked for
    // again.
    rememberCredentials(url);
    urlWithCredentials = url;
    return true;
}

QString libraryBackupName(const QString &urlNoCredentials)
{
    const QString url = sharepoint::wireAddress(urlNoCredentials);
    const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = url.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? url.left(dot) : url) + QStringLiteral(".bak");
}

bool backupOnLibrary(const QString &workingCopy, const QString &urlWithCredentials, const QString &backupUrl,
                     QString &error)
{
    QString user, password;
    SharePointUrlSplitCredentials(urlWithCredentials, user, password);
    TEasySharePoint client(SharePointUrlWithCredentials(sharepoint::wireAddress(backupUrl), user, password), true,
                           ebIgnore, false, false);
    if (!client.Upload(workingCopy, false, ebIgnore)) {
        error = client.GetErrors();
        return false;
    }
    // The working copy carries the document's times; the backup keeps them where the server
    // lets it (a server that refuses them still has the backup's content).
    platform::FileTimes times;
    // A refused date change is logged at debug level only; the backup still counts as made.
    if (GetFileDate(workingCopy, times) && !client.SetFileDate(times, ebIgnore))
        LogMsg(QStringLiteral("backup ") + sharepoint::displayAddress(SharePointUrlNoCredentials(backupUrl))
                   + QStringLiteral(" keeps the server's dates: ") + client.GetErrors(),
               lvDebug);
    return true;
}

bool restoreBackup(const QString &urlNoCredentials, const QString &backupUrl, QString &error,
                   const std::function<void(const QString &step)> &progress)
{
    QString url;
    // Credentials come from the server cache or the dialog; without them nothing on the library is
    // touched.
    if (!withCredentials(urlNoCredentials, url)) {
        error = QStringLiteral("no user/pass provided for SharePoint");
        return false;
    }
    if (progress)
        progress(TranslateStr(61041, QStringLiteral("Renaming")));
    // One move puts the backup in the document's place: the library never shows the document
    // missing, and a failed move leaves both as they were.
    TEasySharePoint client(sharepoint::wireAddress(url), true, ebIgnore, false, false);
    // Moves from the backup's UNC form to the document's, with the signed-in client's user and
    // password.
    if (!client.MoveFile(SharePointUrlToUnc(sharepoint::wireAddress(backupUrl)), client.UNC(), client.UserName(),
                         client.Password(), true, ebIgnore)) {
        error = client.GetErrors();
        return false;
    }
    return true;
}

bool removeBackup(const QString &urlNoCredentials, const QString &backupUrl, QString &error)
{
    QString url;
    if (!withCredentials(urlNoCredentials, url)) {
        error = QStringLiteral("no user/pass provided for SharePoint");
        return false;
    }
    QString user, password;
    SharePointUrlSplitCredentials(url, user, password);
    // The delete goes to the backup address with the user and password obtained for the document's
    // server.
    TEasySharePoint client(SharePointUrlWithCredentials(sharepoint::wireAddress(backupUrl), user, password), true,
                           ebIgnore, false, false);
    if (!client.DeleteFile(ebIgnore)) {
        error = client.GetErrors();
        return false;
    }
    return true;
}

QString openableCopy(const QString &displayUrl)
{
    const QString urlNoCredentials = sharepoint::wireAddressFromDisplay(displayUrl);
    QString url;
    const QString copy = workingCopyName(urlNoCredentials);
    // An empty result means no copy: no temporary folder, no folder made, or no credentials.
    if (copy.isEmpty() || !withCredentials(urlNoCredentials, url))
        return QString();
    TEasySharePoint client(url, true, ebShowMessage, false, false);
    // The caller gets the local path only when the download succeeded.
    return client.Download(copy, false, true, ebDefault) ? copy : QString();
}

namespace {

class RunSettingsSharePoint : public ISettingsSharePoint
{
public:
    bool isSharePointAddress(const QString &folder) const override
    {
        // Only http(s) addresses that the SharePoint layer takes as plain library addresses count.
        return isAddress(folder) && IsPlainSharePointAddress(sharepoint::wireAddress(folder));
    }

    QString actualFolder(const QString &address) override
    {
        QString url = sharepoint::wireAddress(address);
        QString user, password;
        const QString plain = sharepoint::displayAddress(SharePointUrlSplitCredentials(url, user, password));
        // Asks only when user or password is missing; the exception text uses the display address
        // without credentials.
        if ((user.isEmpty() || password.isEmpty()) && !askCredentials(url))
            throw Exception(plain + QStringLiteral(" - skipped because no user/pass provided for SharePoint"));
        TEasySharePoint client(url, true, ebIgnore, false, false);
        if (!client.Auth(ebIgnore, false))
            throw Exception(plain + QStringLiteral(" - ") + client.GetErrors());
        // Reached only after a successful sign-in; the address returned carries the credentials
        // the client used.
        return client.UrlWithCredentials();
    }
};

} // namespace

void installRunSharePoint()
{
    // The static instance lives until exit, so the registered pointer stays valid for every later
    // caller.
    static RunSettingsSharePoint implementation;
    SetSettingsSharePoint(&implementation);
    // Working copies the window opened, or a run left when it could not clean up, go at the
    // latest with the program.
    static bool cleanUpInstalled = false;
    // exchange returns the old flag, so only the first call registers the exit handler; later
    // calls only register the settings implementation again.
    if (!std::exchange(cleanUpInstalled, true))
        std::atexit([] { removeAllWorkingCopies(); });
}

} // namespace runsharepoint
