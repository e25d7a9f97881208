#pragma once
// Which file a path named when it was looked at, so that a later write can make sure it still
// replaces that file. Device and inode tell the file itself: a path that now names another
// file, or a symbolic link to one, gives another pair (an inode cannot be reused while the
// file is held open, as an open workbook's is). Size and last-write time tell a file written
// since by someone else. The status-change time is left out: renaming, linking or changing
// permissions change it without touching the content.

#include <QString>

#include <cstdint>

struct stat;

namespace rtl {

struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1; // -1: nothing was there, or it could not be looked at
    std::int64_t lastWriteNs = 0;

    bool isValid() const { return size >= 0; }
    bool operator==(const FileIdentity &) const = default;

    static FileIdentity of(const struct stat &st);
    // The file open as fd.
    static FileIdentity ofDescriptor(int fd);
    // The file path names now, following symbolic links as opening it does.
    static FileIdentity ofPath(const QString &path);
};

// True when path still names the file `opened` was taken from, unchanged. Always false for an
// identity that is not valid.
bool namesSameFile(const QString &path, const FileIdentity &opened);

} // namespace rtl
