#include "engine/RunBackups.h"

#include "engine/RunOutput.h"
#include "engine/RunSharePoint.h"

#include "foundation/core/logging.h"
#include "platform/AtomicWrite.h"
#include "sharepoint/SharePointUri.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The name with its extension (after the last "." of the file name part) changed to ext.
QString changeFileExt(const QString &name, const QString &ext)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return (dot > slash ? name.left(dot) : name) + ext;
}

// A library's names compare without case ("Report.bak" and "report.bak" are one document
// there), its addresses by their names as decoded; local names with case, as the file system
// compares them.
bool sameBackupName(const QString &a, const QString &b, bool onLibrary)
{
    if (!onLibrary)
        return a == b;
    return sharepoint::displayAddress(a).compare(sharepoint::displayAddress(b), Qt::CaseInsensitive) == 0;
}

QString notTheOpenedFile()
{
    return QStringLiteral("the file was replaced or changed since it was opened");
}

} // namespace

QString TBackupEntry::text() const
{
    return sharePointUrl.isEmpty() ? fileName
                                   : fileName + QLatin1Char('=') + sharepoint::displayAddress(sharePointUrl);
}

bool RunBackups::copyFileReplacing(const QString &source, const QString &target, QString &error,
                                   const rtl::FileIdentity &expected, std::optional<uint> filePermissions)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
        return false;
    }
    if (expected.isValid() && rtl::FileIdentity::ofDescriptor(in.handle()) != expected) {
        error = notTheOpenedFile();
        return false;
    }
    // Whoever may not read the file may not read its copy either: an older backup's access
    // and the umask have no say.
    std::optional<platform::FileAccess> access = platform::FileAccess::ofDescriptor(in.handle());
    if (!access) {
        error = qt_error_string(errno);
        return false;
    }
    if (filePermissions)
        access->mode = *filePermissions;
    // The backup's name is ours, beside the user's file: whatever is there, a link included,
    // is replaced, and nothing is ever written through a link.
    platform::AtomicWriter out(target, platform::AtomicWriter::ReplaceLinkAtName);
    if (!out.open(*access)) {
        error = out.errorString();
        return false;
    }
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            error = in.errorString();
            return false;
        }
        if (n == 0)
            break;
        if (!out.write(buffer, n)) {
            error = out.errorString();
            return false;
        }
    }
    if (!out.commit()) {
        error = out.errorString();
        return false;
    }
    return true;
}

QString RunBackups::backupFile(const QString &filename, const QString &sharePointUrl, QString *error,
                               const rtl::FileIdentity &opened, std::optional<uint> filePermissions)
{
    // A library document's backup goes on the library beside it, named after its address; a
    // local file's beside the file.
    const QString address = sharePointUrl.isEmpty() ? QString() : sharepoint::wireAddress(RemoveUrlCredentials(sharePointUrl));
    const QString original = address.isEmpty() ? filename : address;
    QString backup;
    bool listed = false;
    {
        QMutexLocker locker(&FLock);
        for (const TBackupEntry &entry : std::as_const(FEntries)) {
            if (entry.fileName == filename) {
                backup = entry.backupName;
                listed = true;
                break;
            }
        }
        if (!listed) {
            backup = changeFileExt(original, QStringLiteral(".bak"));
            for (const TBackupEntry &entry : std::as_const(FEntries)) {
                if (sameBackupName(entry.backupName, backup, !address.isEmpty())) {
                    backup = original + QStringLiteral(".bak");
                    break;
                }
            }
            // Claimed before the copy, so that a second file of the same base name never
            // picks the same name meanwhile.
            FEntries.append(TBackupEntry{filename, address, backup});
        }
    }
    QString reason;
    bool copied;
    if (address.isEmpty()) {
        copied = copyFileReplacing(filename, backup, reason, opened, filePermissions);
    } else if (opened.isValid() && !rtl::namesSameFile(filename, opened)) {
        reason = notTheOpenedFile();
        copied = false;
    } else {
        copied = runsharepoint::backupOnLibrary(filename, sharePointUrl, backup, reason);
    }
    if (!copied) {
        LogMsg(QStringLiteral("could not back up ") + (address.isEmpty() ? filename : sharepoint::displayAddress(address))
                   + QStringLiteral(" to ") + (address.isEmpty() ? backup : sharepoint::displayAddress(backup))
                   + QStringLiteral(": ") + reason,
               lvError);
        if (!listed) {
            QMutexLocker locker(&FLock);
            for (qsizetype i = FEntries.size() - 1; i >= 0; --i)
                if (FEntries.at(i).fileName == filename) {
                    FEntries.removeAt(i);
                    break;
                }
        }
        if (error)
            *error = reason;
        return QString();
    }
    if (!listed)
        Q_EMIT added();
    return backup;
}

bool RunBackups::discardBackup(const QString &backupName, QString *error)
{
    std::optional<TBackupEntry> entry;
    {
        QMutexLocker locker(&FLock);
        for (const TBackupEntry &e : std::as_const(FEntries))
            if (e.backupName == backupName)
                entry = e;
    }
    if (!entry)
        return true;
    QString reason;
    bool removed;
    if (entry->sharePointUrl.isEmpty()) {
        QFile bak(entry->backupName);
        // A backup that is gone already is not still there.
        removed = bak.remove() || !bak.exists();
        reason = bak.errorString();
    } else {
        removed = runsharepoint::removeBackup(entry->sharePointUrl, entry->backupName, reason);
    }
    if (!removed) {
        LogMsg(QStringLiteral("cannot remove the backup ") + runsharepoint::shownPath(backupName) + QStringLiteral(": ")
                   + reason,
               lvWarning);
        if (error)
            *error = reason;
        return false;
    }
    QMutexLocker locker(&FLock);
    FEntries.removeIf([&](const TBackupEntry &e) { return e.backupName == backupName; });
    return true;
}

bool RunBackups::restoreLocalBackup(const TBackupEntry &entry, QString &error)
{
    const QFileInfo backup(entry.backupName);
    if (backup.isSymLink() || !backup.isFile()) {
        error = backup.isSymLink() ? QStringLiteral("the backup file was replaced by a link")
                                   : QStringLiteral("the backup file is missing");
        return false;
    }
    // The file as it is now says who may read it, and so who may read what takes its place.
    // When the backup cannot be given that, it still has the access the file had when it was
    // made.
    if (const std::optional<platform::FileAccess> access = platform::FileAccess::ofRegularFile(entry.fileName)) {
        const int fd = ::open(QFile::encodeName(entry.backupName).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        QString reason = fd < 0 ? qt_error_string(errno) : QString();
        if (fd >= 0) {
            platform::giveAccess(fd, *access, &reason);
            ::close(fd);
        }
        if (!reason.isEmpty())
            LogMsg(QStringLiteral("the backup ") + entry.backupName + QStringLiteral(" keeps its own access: ") + reason,
                   lvDebug);
    }
    if (std::rename(QFile::encodeName(entry.backupName).constData(), QFile::encodeName(entry.fileName).constData()) != 0) {
        error = qt_error_string(errno);
        return false;
    }
    return true;
}

QList<TBackupEntry> RunBackups::entries() const
{
    QMutexLocker locker(&FLock);
    return FEntries;
}

bool RunBackups::isEmpty() const
{
    QMutexLocker locker(&FLock);
    return FEntries.isEmpty();
}

void RunBackups::setEntries(const QList<TBackupEntry> &entries)
{
    QMutexLocker locker(&FLock);
    FEntries = entries;
}
