#include "platform/AtomicWrite.h"
#include "platform/rtl/TemporaryBeside.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// As many links as the system itself follows before it gives up (ELOOP).
constexpr int kMaxLinks = 40;

// Qt's "user" bits are the owner's, as Qt itself sets them.
mode_t modeOf(QFileDevice::Permissions permissions)
{
    static const struct
    {
        QFileDevice::Permissions qt;
        mode_t mode;
    } bits[] = {
        {QFileDevice::ReadOwner | QFileDevice::ReadUser, S_IRUSR},
        {QFileDevice::WriteOwner | QFileDevice::WriteUser, S_IWUSR},
        {QFileDevice::ExeOwner | QFileDevice::ExeUser, S_IXUSR},
        {QFileDevice::ReadGroup, S_IRGRP},
        {QFileDevice::WriteGroup, S_IWGRP},
        {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH},
        {QFileDevice::WriteOther, S_IWOTH},
        {QFileDevice::ExeOther, S_IXOTH},
    };
    mode_t mode = 0;
    for (const auto &bit : bits)
        if (permissions & bit.qt)
            mode |= bit.mode;
    return mode;
}

// The file a chain of links ends at (it need not exist); empty when the chain goes on for ever.
QString endOfLinks(const QString &fileName)
{
    QString name = fileName;
    for (int i = 0; i <= kMaxLinks; ++i) {
        const QFileInfo info(name);
        if (!info.isSymLink())
            return name;
        name = info.symLinkTarget();
    }
    return QString();
}

// A name of its own beside the target. It holds nothing of the target's name, so that no
// workbook mask ("*.xls*") takes an interrupted write's leftover for a workbook, and it carries
// the pid, so that a later run can remove the leftover of a process that was killed
// (removeStaleWriteTemporaries).
QString temporaryName(const QString &folder)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = folder + QLatin1Char('/') + rtl::ProgramWriteTemporary.prefix(::getpid());
    for (int i = 0; i < rtl::ProgramWriteTemporary.random; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return name;
}

} // namespace

AtomicWriter::AtomicWriter(const QString &fileName, Options options) : m_fileName(fileName), m_options(options)
{
}

AtomicWriter::~AtomicWriter()
{
    discard();
}

void AtomicWriter::discard()
{
    rtl::discardTemporary(m_fd, m_tempName);
}

bool AtomicWriter::fail(QFileDevice::FileError kind, const QString &error)
{
    m_errorKind = kind;
    m_error = error;
    discard();
    return false;
}

bool AtomicWriter::failWithSystemError(QFileDevice::FileError kind)
{
    return fail(kind, qt_error_string(errno));
}

bool AtomicWriter::findTarget(struct stat &old, bool &exists)
{
    discard();
    m_error.clear();
    m_errorKind = QFileDevice::NoError;
    m_target = m_options.testFlag(ReplaceLinkAtName) ? m_fileName : endOfLinks(m_fileName);
    if (m_target.isEmpty()) {
        errno = ELOOP;
        return failWithSystemError(QFileDevice::OpenError);
    }

    // Looked at without following a link: with ReplaceLinkAtName a link at the name is no file
    // of ours to take anything from, and once followed, the name is not a link any more.
    exists = ::lstat(QFile::encodeName(m_target).constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        return failWithSystemError(QFileDevice::OpenError);
    }
    return true;
}

bool AtomicWriter::createTemporary(uint createMode)
{
    // O_EXCL never opens what is already at the name, a link included: a name that is taken
    // is tried again with another.
    const QString folder = QFileInfo(m_target).absolutePath();
    for (int attempt = 0; m_fd < 0; ++attempt) {
        const QString name = temporaryName(folder);
        m_fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(createMode));
        if (m_fd >= 0)
            m_tempName = name;
        else if (errno != EEXIST || attempt == 100)
            return failWithSystemError(QFileDevice::OpenError);
    }
    return true;
}

bool AtomicWriter::open(QFileDevice::Permissions permissions)
{
    struct stat old;
    bool exists = false;
    if (!findTarget(old, exists))
        return false;
    const bool keepsMode = exists && S_ISREG(old.st_mode);
    const bool chmodLater = keepsMode || permissions;
    if (!createTemporary(chmodLater ? 0600 : 0666))
        return false;
    if (chmodLater && ::fchmod(m_fd, permissions ? modeOf(permissions) : old.st_mode & 0777) != 0)
        return failWithSystemError(QFileDevice::PermissionsError);
    return true;
}

bool AtomicWriter::open(const FileAccess &access)
{
    struct stat old;
    bool exists = false;
    // Owner only from the start (the umask can only take bits away), until giveAccess has
    // set what the file is to have.
    if (!findTarget(old, exists) || !createTemporary(0600))
        return false;
    QString error;
    if (!giveAccess(m_fd, access, &error))
        return fail(QFileDevice::PermissionsError, error);
    return true;
}

// Straight to the file, never buffered: a write that runs out of room fails here, with the
// system's reason, instead of leaving a cut-off file behind a commit that succeeds.
bool AtomicWriter::write(const char *data, qint64 size)
{
    if (m_fd < 0)
        return false;
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failWithSystemError(QFileDevice::WriteError);
        }
        done += n;
    }
    return true;
}

bool AtomicWriter::commit()
{
    if (m_fd < 0)
        return false;
    // The data must be on disk before the rename makes it the target, or a crash could leave
    // a renamed but empty file. A file system that cannot sync (EINVAL) has nothing to wait for.
    if (::fsync(m_fd) != 0 && errno != EINVAL)
        return failWithSystemError(QFileDevice::WriteError);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return failWithSystemError(QFileDevice::WriteError);
    // rename() never follows a link at the target's name: it replaces the link itself.
    if (::rename(QFile::encodeName(m_tempName).constData(), QFile::encodeName(m_target).constData()) != 0)
        return failWithSystemError(QFileDevice::RenameError);
    m_tempName.clear();
    return true;
}

bool writeFileAtomically(const QString &fileName, const QByteArray &bytes, QString *errorString,
                         QFileDevice::Permissions permissions, AtomicWriter::Options options)
{
    AtomicWriter file(fileName, options);
    if (file.open(permissions) && file.write(bytes) && file.commit())
        return true;
    if (errorString)
        *errorString = file.errorString();
    return false;
}

} // namespace platform
