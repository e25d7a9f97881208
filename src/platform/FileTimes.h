#pragma once
// A file's three time stamps, read with statx and written with utimensat. Times are
// nanoseconds since 1970-01-01 UTC; std::nullopt means "unknown" when reading and "leave
// unchanged" when writing. Linux cannot set a file's creation (birth) time: setFileTimes
// ignores it, so a restored file keeps its own creation time and gets back the others.

#include <QString>

#include <cstdint>
#include <optional>

namespace platform {

struct FileTimes
{
    std::optional<std::int64_t> creation; // absent where the file system keeps none
    std::optional<std::int64_t> lastWrite;
    std::optional<std::int64_t> lastAccess;
};

enum class FileKind { Missing, Regular, Directory, Other };

struct FileStatus
{
    FileKind kind = FileKind::Missing;
    FileTimes times;
    int error = 0; // errno of a failed read
};

// Follows symbolic links, as opening the file would.
FileStatus statFile(const QString &path);

// Sets lastWrite and lastAccess where given. Returns 0 or the errno of the failure.
int setFileTimes(const QString &path, const FileTimes &times);

// True when the file system holding `path` is a network file system (NFS, SMB/CIFS, AFS,
// 9P, Ceph, ...).
bool isNetworkFileSystem(const QString &path);

} // namespace platform
