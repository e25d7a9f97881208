#pragma once
// Who may use a file, and giving that to another file: a file written in place of another one
// (a saved workbook) or beside it (its backup) must never be open to more people than that one.

#include <QString>

#include <optional>

struct stat;

namespace rtl {

// Who may use a file: its permission bits, its owner and its group.
struct FileAccess
{
    uint mode = 0; // the permission bits (0777); set-id and sticky bits are never given
    uint owner = 0;
    uint group = 0;

    static FileAccess of(const struct stat &st);
    // The file open as fd; nullopt when it cannot be looked at.
    static std::optional<FileAccess> ofDescriptor(int fd);
    // The regular file at path, the name itself and not what a link there leads to; nullopt
    // for a link, a folder, anything else or nothing.
    static std::optional<FileAccess> ofRegularFile(const QString &path);
};

// Gives the file open as fd the access asked for: the owner and then the group where the process
// may give them (root any, other users only a group they belong to), then the permission bits,
// whatever the umask. A group that cannot be given takes the group's bits with it: they would
// let in the process's own group, which the access asked for never admitted. So the file is
// never open to more people than access says. False with the system's reason when the bits
// cannot be set.
bool giveAccess(int fd, const FileAccess &access, QString *error = nullptr);

} // namespace rtl
