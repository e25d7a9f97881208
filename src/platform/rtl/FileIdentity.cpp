/*
 * Fills FileIdentity from a stat result for an open descriptor or for a path (links followed). A
 * failed stat gives the default identity, whose size of -1 makes namesSameFile false.
 */
#include "platform/rtl/FileIdentity.h"

#include <QFile>

#include <sys/stat.h>

namespace rtl {

FileIdentity FileIdentity::of(const struct stat &st)
{
    FileIdentity id;
    id.device = std::uint64_t(st.st_dev);
    id.inode = std::uint64_t(st.st_ino);
    id.size = std::int64_t(st.st_size);
    // One count of nanoseconds: 2 s and 5 ns give 2000000005.
    id.lastWriteNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

FileIdentity FileIdentity::ofDescriptor(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? of(st) : FileIdentity();
}

FileIdentity FileIdentity::ofPath(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? of(st) : FileIdentity();
}

bool namesSameFile(const QString &path, const FileIdentity &opened)
{
    return opened.isValid() && FileIdentity::ofPath(path) == opened;
}

} // namespace rtl
