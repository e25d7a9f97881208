#include "sheetserver/ooxml/AtomicFile.h"
#include "platform/rtl/FileAccess.h"
#include "platform/rtl/TemporaryBeside.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ooxml {

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

AtomicFile::CommitObserver g_commitObserver = nullptr;

void observeCommit(AtomicFile::CommitPoint point)
{
    if (g_commitObserver)
        g_commitObserver(point);
}

// The process's umask without changing it (umask() would, for a moment, for every thread).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:"))
                return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
        }
    }
    return 022;
}

} // namespace

QString notTheOpenedFileText()
{
    return QStringLiteral("the file was replaced or changed since it was opened: not saved");
}

AtomicFile::AtomicFile(const QString &target) : m_target(target)
{
    // A link stays a link: the file it points to is the one replaced.
    const QFileInfo info(target);
    if (info.isSymLink() && !info.canonicalFilePath().isEmpty())
        m_target = info.canonicalFilePath();
}

AtomicFile::~AtomicFile()
{
    discard();
}

bool AtomicFile::failWith(const QString &what)
{
    m_error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool AtomicFile::begin()
{
    discard();
    const QFileInfo info(m_target);
    // The name holds nothing of the target's: no workbook mask ("*.xls*") may take an
    // interrupted save's leftover for a workbook. It holds the process's pid instead, by which a
    // client removes the leftover once it knows this process has ended.
    QByteArray pattern = QFile::encodeName(info.absolutePath() + QLatin1Char('/') +
                                           rtl::serverSaveTemporaryPrefix(::getpid()) + QLatin1String("XXXXXX"));
    m_fd = ::mkstemp(pattern.data());
    if (m_fd < 0)
        return failWith(QStringLiteral("cannot create a temporary file beside ") + m_target);
    m_tempName = QFile::decodeName(pattern);
    // The workbook's access before the first byte: the temporary is never readable by anyone
    // the workbook does not let in, not even for the length of the save.
    struct stat old;
    const bool exists = ::stat(QFile::encodeName(m_target).constData(), &old) == 0;
    if (!giveAccessOf(exists ? &old : nullptr))
        return false;
    m_buffer.reserve(kBufferSize);
    m_pos = m_size = 0;
    m_error.clear();
    return true;
}

bool AtomicFile::writeAt(const char *data, std::size_t size, std::int64_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(m_fd, data + done, size - done, off_t(offset + std::int64_t(done)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failWith(QStringLiteral("cannot write ") + m_tempName);
        }
        done += std::size_t(n);
    }
    return true;
}

bool AtomicFile::flush()
{
    const bool ok = writeAt(m_buffer.data(), m_buffer.size(), m_pos - std::int64_t(m_buffer.size()));
    m_buffer.clear();
    return ok;
}

bool AtomicFile::write(const void *data, std::uint64_t size)
{
    if (m_fd < 0)
        return false;
    if (m_buffer.size() + size > kBufferSize && !flush())
        return false;
    if (size >= kBufferSize) {
        if (!writeAt(static_cast<const char *>(data), std::size_t(size), m_pos))
            return false;
    } else {
        m_buffer.append(static_cast<const char *>(data), std::size_t(size));
    }
    m_pos += std::int64_t(size);
    m_size = std::max(m_size, m_pos);
    return true;
}

bool AtomicFile::seek(std::int64_t offset)
{
    if (m_fd < 0 || offset < 0 || !flush())
        return false;
    m_pos = offset;
    return true;
}

bool AtomicFile::commit()
{
    if (m_fd < 0)
        return false;
    if (!flush())
        return false;
    struct stat old;
    const QByteArray target = QFile::encodeName(m_target);
    const bool exists = ::stat(target.constData(), &old) == 0;
    // Checked on the same look that gives the permissions below, so that they are never
    // taken from a file put in the target's place.
    if (m_expected.isValid() && (!exists || rtl::FileIdentity::of(old) != m_expected)) {
        m_error = notTheOpenedFileText();
        discard();
        return false;
    }
    if (exists) {
        if (!S_ISREG(old.st_mode)) {
            errno = EISDIR;
            return failWith(QStringLiteral("cannot replace ") + m_target + QStringLiteral(", which is not a file"));
        }
        // Again, from the file the rename replaces: its mode or group may have changed
        // since begin().
        if (!giveAccessOf(&old))
            return false;
    }
    // The data must be on disk before the rename makes it the target, or a crash could leave
    // a renamed but empty file. The rename itself needs no sync to stay atomic: after a crash
    // the folder names either the old file or the new one.
    if (::fdatasync(m_fd) != 0)
        return failWith(QStringLiteral("cannot write ") + m_tempName);
    ::close(m_fd);
    m_fd = -1;
    observeCommit(CommitPoint::BeforeRename);
    if (::rename(QFile::encodeName(m_tempName).constData(), target.constData()) != 0) {
        failWith(QStringLiteral("cannot rename the temporary file to ") + m_target);
        ::unlink(QFile::encodeName(m_tempName).constData());
        m_tempName.clear();
        return false;
    }
    m_tempName.clear();
    observeCommit(CommitPoint::AfterRename);
    return true;
}

void AtomicFile::setCommitObserver(CommitObserver observer)
{
    g_commitObserver = observer;
}

bool AtomicFile::giveAccessOf(const struct stat *old)
{
    // A file that is no regular one is the commit's to refuse.
    if (old && !S_ISREG(old->st_mode))
        return true;
    QString error;
    if (old) {
        if (rtl::giveAccess(m_fd, rtl::FileAccess::of(*old), &error))
            return true;
    } else {
        // A new file gets what the process gives new files.
        if (::fchmod(m_fd, 0666 & ~currentUmask()) == 0)
            return true;
        error = qt_error_string(errno);
    }
    m_error = QStringLiteral("cannot set the mode of ") + m_tempName + QStringLiteral(": ") + error;
    discard();
    return false;
}

void AtomicFile::discard()
{
    rtl::discardTemporary(m_fd, m_tempName);
    m_buffer.clear();
}

} // namespace ooxml
