#include "platform/AtomicWrite.h"

#include <cerrno>

namespace platform {

namespace {

// The system's reason for the call that just failed, with errno cleared before it; Qt's own
// text where the system gave none.
QString systemErrorText(const QFileDevice &file)
{
    const int error = errno;
    return error != 0 ? qt_error_string(error) : file.errorString();
}

} // namespace

AtomicWriter::AtomicWriter(const QString &fileName) : m_file(fileName)
{
}

bool AtomicWriter::fail(const QString &error)
{
    m_error = error;
    m_file.cancelWriting();
    return false;
}

bool AtomicWriter::open(QFileDevice::Permissions permissions)
{
    // Unbuffered: a buffered write that runs out of room is flushed short at the commit,
    // which still succeeds, leaving a cut-off file in place of a failure.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(m_file.errorString());
    if (permissions && !m_file.setPermissions(permissions))
        return fail(m_file.errorString());
    return true;
}

bool AtomicWriter::write(const char *data, qint64 size)
{
    errno = 0;
    if (m_file.write(data, size) != size)
        return fail(systemErrorText(m_file));
    return true;
}

bool AtomicWriter::commit()
{
    errno = 0;
    if (!m_file.commit()) {
        m_error = systemErrorText(m_file);
        return false;
    }
    return true;
}

bool writeFileAtomically(const QString &fileName, const QByteArray &bytes, QString *errorString,
                         QFileDevice::Permissions permissions)
{
    AtomicWriter file(fileName);
    if (file.open(permissions) && file.write(bytes) && file.commit())
        return true;
    if (errorString)
        *errorString = file.errorString();
    return false;
}

} // namespace platform
