#pragma once
// The running objects of this user: one file per class, rot/CLASS.json =
// {"socket": PATH, "pid": N, "uid": N}, in $XDG_RUNTIME_DIR/zandrel/rot (else
// /tmp/zandrel-UID/rot), a folder of mode 0700 that must belong to us.

#include <QString>

#include <optional>
#include <sys/types.h>

namespace ole {

struct RunningEntry
{
    QString socket;
    qint64 pid = 0;
    qint64 uid = -1;
};

// The folder, made when missing; empty when it cannot be made or is not ours.
QString runningObjectFolder();

// A fresh socket path for a server of the class: rot/CLASS-<random>.sock.
QString newSocketPath(const QString &className);

// The registered entry of a class when its process lives (not a zombie, our uid) and its socket
// answers: *fd then holds the connected socket (close-on-exec). A stale entry is removed.
std::optional<RunningEntry> connectRunning(const QString &className, int *fd);

// Registers this process as the running object of the class unless a live one is registered
// (the file is written aside and linked into place, so two servers never both win).
bool registerRunning(const QString &className, const QString &socketPath);
// Removes the class's entry when it is this process's own.
void unregisterRunning(const QString &className);

// Whether a process exists and is not a zombie.
bool processLives(qint64 pid);

} // namespace ole
