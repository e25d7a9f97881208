#include "platform/rtl/FileAccess.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl {

FileAccess FileAccess::of(const struct stat &st)
{
    return FileAccess{uint(st.st_mode & 0777), uint(st.st_uid), uint(st.st_gid)};
}

std::optional<FileAccess> FileAccess::ofDescriptor(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return of(st);
}

std::optional<FileAccess> FileAccess::ofRegularFile(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return of(st);
}

bool giveAccess(int fd, const FileAccess &access, QString *error)
{
    struct stat now;
    if (::fstat(fd, &now) != 0) {
        if (error)
            *error = qt_error_string(errno);
        return false;
    }
    // Owner and group together where the process may (root); else the group alone, which a
    // user may give to a file of theirs when they belong to it. Refusals are no error: the
    // bits below then make up for them.
    if (now.st_uid != access.owner || now.st_gid != access.group) {
        if (::fchown(fd, uid_t(access.owner), gid_t(access.group)) != 0)
            ::fchown(fd, uid_t(-1), gid_t(access.group));
        ::fstat(fd, &now);
    }
    mode_t mode = mode_t(access.mode & 0777);
    if (now.st_gid != access.group)
        mode &= ~mode_t(S_IRWXG);
    // An owner that could not be given leaves the file to the process's user, who could read
    // the original anyway; the owner's bits stay as they are.
    if (::fchmod(fd, mode) != 0) {
        if (error)
            *error = qt_error_string(errno);
        return false;
    }
    return true;
}

} // namespace rtl
