#include "platform/FileTimes.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace platform {

namespace {

std::int64_t toNanoseconds(const struct statx_timestamp &t)
{
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct timespec toTimespec(const std::optional<std::int64_t> &ns)
{
    struct timespec ts{};
    if (!ns) {
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    // Floor division keeps times before 1970 right.
    std::int64_t sec = *ns / 1000000000;
    std::int64_t rem = *ns % 1000000000;
    if (rem < 0) {
        rem += 1000000000;
        --sec;
    }
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(rem);
    return ts;
}

} // namespace

FileStatus statFile(const QString &path)
{
    FileStatus status;
    struct statx sx{};
    const QByteArray name = QFile::encodeName(path);
    if (::statx(AT_FDCWD, name.constData(), 0, STATX_TYPE | STATX_ATIME | STATX_MTIME | STATX_BTIME, &sx) != 0) {
        status.error = errno;
        return status;
    }
    status.kind = S_ISREG(sx.stx_mode) ? FileKind::Regular : S_ISDIR(sx.stx_mode) ? FileKind::Directory : FileKind::Other;
    if (sx.stx_mask & STATX_BTIME)
        status.times.creation = toNanoseconds(sx.stx_btime);
    status.times.lastWrite = toNanoseconds(sx.stx_mtime);
    status.times.lastAccess = toNanoseconds(sx.stx_atime);
    return status;
}

int setFileTimes(const QString &path, const FileTimes &times)
{
    // With nothing to set the kernel does not even look for the file; the caller still wants to
    // know whether it is there.
    if (!times.lastAccess && !times.lastWrite)
        return statFile(path).error;
    // utimensat takes access time first, then modification time.
    const struct timespec ts[2] = {toTimespec(times.lastAccess), toTimespec(times.lastWrite)};
    const QByteArray name = QFile::encodeName(path);
    return ::utimensat(AT_FDCWD, name.constData(), ts, 0) == 0 ? 0 : errno;
}

bool isNetworkFileSystem(const QString &path)
{
    struct statfs fs{};
    const QByteArray name = QFile::encodeName(path);
    if (::statfs(name.constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x5346414F: // AFS
    case 0x01021997: // 9P
    case 0x00C36400: // Ceph
    case 0x73757245: // Coda
    case 0x564C:     // NCP
        return true;
    default:
        return false;
    }
}

} // namespace platform
