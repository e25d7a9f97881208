/*
 * Opens Unix-domain stream sockets on filesystem paths for connecting and listening, and asks a
 * connected socket for its peer's user id. Address builds the sockaddr_un both use, reaching paths
 * too long for sun_path through the parent folder's descriptor; failures give -1 with errno from
 * the call that failed.
 */
#include "platform/UnixSocket.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

void closeKeepingErrno(int fd)
{
    // Saving errno around close lets the caller still read the error of the call that failed, not
    // one from close.
    const int saved = errno;
    if (fd >= 0)
        ::close(fd);
    errno = saved;
}

// The socket address of a path, and the folder descriptor a long one goes through (held until
// the address has been used).
class Address
{
public:
    explicit Address(const QString &path)
    {
        QByteArray bytes = QFile::encodeName(path);
        if (bytes.size() >= qsizetype(sizeof(m_address.sun_path))) {
            const QFileInfo info(path);
            m_dirFd = ::open(QFile::encodeName(info.absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (m_dirFd < 0)
                return;
            bytes = "/proc/self/fd/" + QByteArray::number(m_dirFd) + '/' + QFile::encodeName(info.fileName());
            if (bytes.size() >= qsizetype(sizeof(m_address.sun_path))) {
                errno = ENAMETOOLONG;
                return;
            }
        }
        m_address.sun_family = AF_UNIX;
        // The copy is shorter than sun_path and the struct was zero-initialised, so the path stays
        // zero-terminated.
        std::memcpy(m_address.sun_path, bytes.constData(), std::size_t(bytes.size()));
        m_valid = true;
    }
    ~Address() { closeKeepingErrno(m_dirFd); }
    Address(const Address &) = delete;
    Address &operator=(const Address &) = delete;

    bool isValid() const { return m_valid; }
    const sockaddr *get() const { return reinterpret_cast<const sockaddr *>(&m_address); }
    const char *path() const { return m_address.sun_path; }

private:
    sockaddr_un m_address{};
    int m_dirFd = -1;
    bool m_valid = false;
};

// A new stream socket for a usable address; -1 (errno set) otherwise.
int newSocket(const Address &address)
{
    return address.isValid() ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
}

} // namespace

int connectUnixSocket(const QString &path)
{
    const Address address(path);
    const int fd = newSocket(address);
    if (fd < 0)
        return -1;
    int rc;
    do
        rc = ::connect(fd, address.get(), sizeof(sockaddr_un));
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        closeKeepingErrno(fd);
        return -1;
    }
    return fd;
}

int listenUnixSocket(const QString &path, int backlog)
{
    const Address address(path);
    const int fd = newSocket(address);
    if (fd < 0)
        return -1;
    if (::bind(fd, address.get(), sizeof(sockaddr_un)) != 0) {
        closeKeepingErrno(fd);
        return -1;
    }
    // The folders we serve in are private already; the socket is too, whatever the umask.
    if (::chmod(address.path(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, backlog) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(address.path());
        errno = saved;
        return -1;
    }
    return fd;
}

long long peerUid(int fd)
{
    ucred cred{};
    socklen_t length = sizeof(cred);
    // SO_PEERCRED gives the credentials the peer had when the connection was made; -1 means no
    // answer.
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return -1;
    return static_cast<long long>(cred.uid);
}

} // namespace platform
