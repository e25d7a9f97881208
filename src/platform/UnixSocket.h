#pragma once
// Unix stream sockets at any path length, for every socket of the program (the automation
// protocol, the single-instance hand-over) and of its tests.
//
// A socket address holds at most 107 bytes of path, less than a runtime or checkout folder may
// take. A longer path is reached through a descriptor of its folder: the address becomes
// "/proc/self/fd/N/name", and the descriptor is held only while binding or connecting. Nothing
// changes the process's current folder, so threads may bind and connect at the same time.

#include <QString>

namespace platform {

// Connects a stream socket to `path`. Returns the descriptor (blocking, close-on-exec) or -1
// with errno set (ENAMETOOLONG only when even the file name alone does not fit).
int connectUnixSocket(const QString &path);

// Binds a stream socket at `path`, makes it owner-only (mode 0600) and listens. Returns the
// descriptor (blocking, close-on-exec) or -1 with errno set; a file already at `path` makes it
// fail with EADDRINUSE. The caller removes the socket file when it stops serving.
int listenUnixSocket(const QString &path, int backlog = 64);

// The uid of a connected socket's peer (SO_PEERCRED), or -1 when it cannot be read.
long long peerUid(int fd);

} // namespace platform
