/*
 * Keeps a per-user registry of running automation servers, one JSON file per class inside a
 * private folder under the runtime path. A server first takes a socket path from newSocketPath.
 * registerRunning then writes its entry aside and hard-links it into place, so only one server per
 * class can hold the name, and unregisterRunning removes it again. A client calls connectRunning,
 * which trusts an entry only when it names our uid, a socket inside the folder and a live process.
 * Otherwise connectRunning deletes the entry and its socket as stale.
 */
#include "platform/ole/RunningObjects.h"

#include "platform/Paths.h"
#include "platform/ole/Wire.h"
#include "platform/UnixSocket.h"
#include "platform/process/Process.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace ole {

namespace {

// Makes a private folder (0700) or accepts an existing one that is a real folder of ours.
bool ensurePrivateFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    // lstat is used rather than stat, so a symlink planted at the path is refused instead of
    // followed. The owner check rejects a folder that another user made.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // chmod runs only when the mode bits differ; for example, an existing 0755 folder is tightened
    // to 0700.
    return (st.st_mode & 0777) == 0700 || ::chmod(path.constData(), 0700) == 0;
}

QString safeName(QString className)
{
    // Once every slash is replaced, the class name stays a single file-name component inside the
    // folder.
    return className.replace(QLatin1Char('/'), QLatin1Char('_'));
}

QString entryPath(const QString &folder, const QString &className)
{
    return folder + QLatin1Char('/') + safeName(className) + QStringLiteral(".json");
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // At most 64 KiB are read. A missing or unreadable file yields an empty array, which callers
    // treat as no entry.
    return file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray();
}

std::optional<RunningEntry> parseEntry(const QByteArray &bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    RunningEntry entry;
    entry.socket = o.value(QStringLiteral("socket")).toString();
    entry.pid = qint64(o.value(QStringLiteral("pid")).toDouble());
    // A missing uid reads as -1, which can never equal a getuid() value, so such an entry is never
    // trusted.
    entry.uid = qint64(o.value(QStringLiteral("uid")).toDouble(-1));
    if (entry.socket.isEmpty() || entry.pid <= 0)
        return std::nullopt;
    return entry;
}

// True when socket names an entry directly inside folder: a registration is a file anybody of
// the user could have written, and its socket path is connected to and removed.
bool socketInFolder(const QString &socket, const QString &folder)
{
    if (!socket.startsWith(folder + QLatin1Char('/')))
        return false;
    const QString name = socket.mid(folder.size() + 1);
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..") && !name.contains(QChar(0));
}

// Removes a stale entry unless it changed since it was read (a new server took the place).
void removeStale(const QString &path, const QByteArray &readContent, const std::optional<RunningEntry> &entry,
                 const QString &folder)
{
    // Comparing the full contents keeps any registration that another server wrote between our
    // read and now.
    if (readBytes(path) != readContent)
        return;
    QFile::remove(path);
    if (entry && socketInFolder(entry->socket, folder))
        QFile::remove(entry->socket);
}

} // namespace

QString runningObjectFolder()
{
    const QString base = platform::runtimePath();
    if (base.isEmpty())
        return QString();
    const QByteArray rot = QFile::encodeName(base) + "/rot";
    return ensurePrivateFolder(rot) ? QFile::decodeName(rot) : QString();
}

QString newSocketPath(const QString &className)
{
    const QString folder = runningObjectFolder();
    const quint32 random = QRandomGenerator::system()->generate();
    // The 32-bit random value is zero-padded to eight hex digits; for example, 0x1a2b gives
    // CLASS-00001a2b.sock.
    return folder + QLatin1Char('/') + safeName(className) + QLatin1Char('-')
        + QString::number(random, 16).rightJustified(8, QLatin1Char('0')) + QStringLiteral(".sock");
}

bool processLives(qint64 pid)
{
    return process::isAlive(pid);
}

std::optional<RunningEntry> connectRunning(const QString &className, int *fd)
{
    *fd = -1;
    const QString folder = runningObjectFolder();
    if (folder.isEmpty())
        return std::nullopt;
    const QString path = entryPath(folder, className);
    const QByteArray bytes = readBytes(path);
    if (bytes.isEmpty())
        return std::nullopt;
    const std::optional<RunningEntry> entry = parseEntry(bytes);
    // Every check must pass before the socket is connected. A failed connect also falls through,
    // so an entry whose socket no longer answers is deleted as well.
    if (entry && entry->uid == qint64(::getuid()) && socketInFolder(entry->socket, folder) && processLives(entry->pid)
        && !process::executablePath(entry->pid).isEmpty()) {
        *fd = platform::connectUnixSocket(entry->socket);
        if (*fd >= 0)
            return entry;
    }
    removeStale(path, bytes, entry, folder);
    return std::nullopt;
}

bool registerRunning(const QString &className, const QString &socketPath)
{
    const QString folder = runningObjectFolder();
    if (folder.isEmpty())
        return false;
    const QString path = entryPath(folder, className);
    // The pid in the temporary name keeps two processes that register the same class from writing
    // the same file.
    const QString temporary = folder + QStringLiteral("/.") + safeName(className) + QLatin1Char('.')
        + QString::number(::getpid()) + QStringLiteral(".tmp");
    QJsonObject o;
    o.insert(QStringLiteral("socket"), socketPath);
    o.insert(QStringLiteral("pid"), qint64(::getpid()));
    o.insert(QStringLiteral("uid"), qint64(::getuid()));
    {
        // The enclosing scope closes the file, which flushes it, before it is linked.
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(QJsonDocument(o).toJson(QJsonDocument::Compact)) < 0)
            return false;
    }
    bool registered = false;
    for (int attempt = 0; attempt < 3 && !registered; ++attempt) {
        // link fails with EEXIST when an entry already exists, so checking and claiming the name
        // happen in one atomic step.
        if (::link(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0) {
            registered = true;
            break;
        }
        if (errno != EEXIST)
            break;
        int fd = -1;
        // If a live server answers, it keeps its entry and this call gives up. A stale entry was
        // just removed by connectRunning, so the loop retries the link, up to three times in all.
        if (connectRunning(className, &fd)) {
            ::close(fd);
            break;
        }
    }
    QFile::remove(temporary);
    return registered;
}

void unregisterRunning(const QString &className)
{
    const QString folder = runningObjectFolder();
    if (folder.isEmpty())
        return;
    const QString path = entryPath(folder, className);
    const QByteArray bytes = readBytes(path);
    const std::optional<RunningEntry> entry = parseEntry(bytes);
    // Only an entry carrying this process's pid is removed, so a successor's registration
    // survives.
    if (entry && entry->pid == qint64(::getpid()))
        QFile::remove(path);
}

} // namespace ole
