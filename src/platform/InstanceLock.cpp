#include "platform/InstanceLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

InstanceLock::~InstanceLock()
{
    release();
}

bool InstanceLock::acquire(const QString &lockFile)
{
    release();
    const QByteArray path = QFile::encodeName(lockFile);
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        m_error = QStringLiteral("Cannot open %1: %2").arg(lockFile, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Exclusive first: it fails while any other copy holds its shared claim.
    m_otherRunning = ::flock(m_fd, LOCK_EX | LOCK_NB) != 0;
    // Then shared for the life of the process, so later copies see this one; a copy that found
    // another running shares the claim too, which keeps the answer right when the first one ends.
    while (::flock(m_fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    return true;
}

void InstanceLock::release()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
    m_otherRunning = false;
}

} // namespace platform
