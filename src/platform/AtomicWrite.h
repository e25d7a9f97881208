#pragma once
// All-or-nothing replacement of a file that must never be left half written (settings, backups,
// reports, exports). The bytes go to a temporary file in the target's own folder, which is
// renamed over the target only once every write and the final flush have succeeded; any
// failure removes the temporary file and leaves the target as it was. The new file keeps the
// old one's permissions unless others are given.
//
// Failures carry the system's own text ("No space left on device"): a short write on a full
// disk leaves Qt's text at "Unknown error".

#include <QFileDevice>
#include <QSaveFile>
#include <QString>

namespace platform {

// For content that arrives in pieces (a copy); whole content goes through writeFileAtomically.
class AtomicWriter
{
public:
    explicit AtomicWriter(const QString &fileName);

    // `permissions`, when given, replace the ones the file would otherwise get.
    bool open(QFileDevice::Permissions permissions = {});
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    // Renames the temporary file over the target. Without it the target stays untouched.
    bool commit();

    QString errorString() const { return m_error; }
    QFileDevice::FileError error() const { return m_file.error(); }

private:
    bool fail(const QString &error);

    QSaveFile m_file;
    QString m_error;
};

// Replaces `fileName` with `bytes`; on failure the old file stays and `errorString` says why.
bool writeFileAtomically(const QString &fileName, const QByteArray &bytes, QString *errorString = nullptr,
                         QFileDevice::Permissions permissions = {});

} // namespace platform
