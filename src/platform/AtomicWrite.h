#pragma once
// All-or-nothing replacement of a file that must never be left half written (settings, backups,
// reports, exports). The bytes go to a temporary file in the target's own folder, which is
// renamed over the target only once every write and the flush to disk have succeeded; any
// failure, destruction before the commit included, removes the temporary file and leaves the
// target as it was. The new file keeps the old one's permissions unless others are given; a
// new file gets the process's default ones. A file that must be no more open than another one
// (a backup than its workbook) takes that file's access instead (FileAccess), given to the
// temporary file before a byte is written to it.
//
// A symbolic link at the name is the caller's choice (Options):
// - FollowLinks (the default), for files the user names (a report, a settings file saved under
//   a name of their choice): the link is followed to its end, as far as it goes, and the file
//   there is replaced; the link stays as it is. A link is the user's own way of putting the
//   file elsewhere.
// - ReplaceLinkAtName, for files the program names for itself beside the user's files
//   (backups, temporary files): the new file takes the link's place, by rename, and nothing is
//   ever written through the link. Nobody asked for its target, a file anywhere the user can
//   write, to be replaced.
// Either way a folder where the file would go is an error, and the temporary file is made anew
// under a name nothing else has, so it is never opened through a link either.
//
// Failures carry the system's own text ("No space left on device").

#include "platform/rtl/FileAccess.h"

#include <QFileDevice>
#include <QString>

struct stat;

namespace platform {

// The server writes its saves with the same rule, so it lives with the runtime both link.
using rtl::FileAccess;
using rtl::giveAccess;

// For content that arrives in pieces (a copy, a download); whole content goes through
// writeFileAtomically.
class AtomicWriter
{
public:
    enum Option {
        FollowLinks = 0x0,
        ReplaceLinkAtName = 0x1,
    };
    Q_DECLARE_FLAGS(Options, Option)

    explicit AtomicWriter(const QString &fileName, Options options = FollowLinks);
    ~AtomicWriter();
    AtomicWriter(const AtomicWriter &) = delete;
    AtomicWriter &operator=(const AtomicWriter &) = delete;

    // `permissions`, when given, replace the ones the file would otherwise get.
    bool open(QFileDevice::Permissions permissions = {});
    // The new file gets `access` (giveAccess) whatever was at the name, before anything is
    // written to it: its content is never readable by anyone `access` does not admit.
    bool open(const FileAccess &access);
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    // Renames the temporary file over the target. Without it the target stays untouched.
    bool commit();

    QString errorString() const { return m_error; }
    QFileDevice::FileError error() const { return m_errorKind; }

private:
    bool fail(QFileDevice::FileError kind, const QString &error);
    bool failWithSystemError(QFileDevice::FileError kind);
    void discard();
    // Finds what the commit replaces; `old` is what is there now (`exists` false: nothing).
    bool findTarget(struct stat &old, bool &exists);
    bool createTemporary(uint createMode);

    QString m_fileName;
    Options m_options;
    QString m_target;   // what the commit replaces: the name itself, or a followed link's end
    QString m_tempName; // empty while there is no temporary file
    int m_fd = -1;
    QString m_error;
    QFileDevice::FileError m_errorKind = QFileDevice::NoError;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(AtomicWriter::Options)

// Replaces `fileName` with `bytes`; on failure the old file stays and `errorString` says why.
bool writeFileAtomically(const QString &fileName, const QByteArray &bytes, QString *errorString = nullptr,
                         QFileDevice::Permissions permissions = {},
                         AtomicWriter::Options options = AtomicWriter::FollowLinks);

} // namespace platform
