/*
 * Detects a second running copy through a file lock in the program's runtime folder, reads older
 * registry values with fallbacks, and reads and sets file time stamps through the platform layer.
 * The lock is a single process-wide object shared by CreateInstanceMutexes and
 * ReleaseInstanceMutexes. The registry readers fall back to the default on read errors and can
 * delete the value afterwards.
 */
#include "foundation/core/StdRegistry.h"

#include "platform/InstanceLock.h"

#include <QDir>
#include <QFileInfo>

bool AlreadyRunning = false;

namespace {
// The lock lives as long as the process keeps it; released at program end.
platform::InstanceLock &instanceLock()
{
    // Function-local static: it is built on first use and destroyed at program end.
    static platform::InstanceLock lock;
    return lock;
}
} // namespace

void CreateInstanceMutexes(const QString &name, const QString &runtimeFolder)
{
    // The folder is created so the lock file can be made there. The result of mkpath is not
    // checked.
    QDir().mkpath(runtimeFolder);
    platform::InstanceLock &lock = instanceLock();
    // One lock file per program folder: the runtime folder is the program's own.
    Q_UNUSED(name);
    // AlreadyRunning is updated only when acquire succeeds; otherwise it keeps its earlier value.
    if (lock.acquire(runtimeFolder + QStringLiteral("/instance.lock")))
        AlreadyRunning = lock.otherInstanceRunning();
}

void ReleaseInstanceMutexes()
{
    instanceLock().release();
}

// --- Registry values -------------------------------------------------------------------------

namespace {

template<typename T, typename Read>
T readDef(TRegistry &registry, const QString &name, const T &def, bool deleteAfter, Read read)
{
    T result = def;
    try {
        if (registry.ValueExists(name))
            result = read(name);
    } catch (const ERegistryException &) {
        result = def;
    }
    if (deleteAfter)
        registry.DeleteValue(name);
    return result;
}

} // namespace

int RegReadIntegerDef(TRegistry &registry, const QString &name, int def, bool deleteAfter)
{
    return readDef(registry, name, def, deleteAfter, [&](const QString &n) { return registry.ReadInteger(n); });
}

bool RegReadBoolDef(TRegistry &registry, const QString &name, bool def, bool deleteAfter)
{
    return readDef(registry, name, def, deleteAfter, [&](const QString &n) { return registry.ReadBool(n); });
}

QString RegReadStringDef(TRegistry &registry, const QString &name, const QString &def, bool deleteAfter)
{
    return readDef(registry, name, def, deleteAfter, [&](const QString &n) { return registry.ReadString(n); });
}

void RegCloseKeyDeleteIfEmpty(TRegistry &registry, bool deleteIfEmpty, const QString &key)
{
    TRegKeyInfo info;
    // The key information must be read before CloseKey, because it describes the open key. Without
    // deleteIfEmpty, GetKeyInfo is never called, and if it fails the key is not deleted.
    const bool haveInfo = deleteIfEmpty && registry.GetKeyInfo(info);
    registry.CloseKey();
    if (haveInfo && info.NumSubKeys == 0 && info.NumValues == 0)
        registry.DeleteKey(key);
}

void RegFreeDeleteIfEmpty(std::unique_ptr<TRegistry> &registry, bool deleteIfEmpty, const QString &key)
{
    // A null registry is left as it is.
    if (!registry)
        return;
    try {
        RegCloseKeyDeleteIfEmpty(*registry, deleteIfEmpty, key);
    } catch (...) {
        // The registry object is freed on both paths, and the exception is rethrown after the
        // reset.
        registry.reset();
        throw;
    }
    registry.reset();
}

// --- File times ------------------------------------------------------------------------------

bool GetFileDateTime(const QString &path, platform::FileTimes &times)
{
    // Names that begin with "." are rejected before any stat. Anything statFile does not report as
    // a regular file is also not found.
    if (QFileInfo(path).fileName().startsWith(QLatin1Char('.')))
        return false;
    const platform::FileStatus status = platform::statFile(path);
    if (status.kind != platform::FileKind::Regular)
        return false;
    times = status.times;
    return true;
}

bool SetFileDateTime(const QString &path, const platform::FileTimes &times, int *error)
{
    // The result is 0 on success, otherwise an error code. It is copied to error only when a
    // pointer was given.
    const int result = platform::setFileTimes(path, times);
    if (error)
        *error = result;
    return result == 0;
}

bool GetFileDate(const QString &path, platform::FileTimes &times)
{
    return GetFileDateTime(path, times);
}

bool SetFileDate(const QString &path, const platform::FileTimes &times)
{
    return SetFileDateTime(path, times);
}

bool IsNetworkDrive(const QString &path)
{
    return platform::isNetworkFileSystem(path);
}
