#pragma once
// All-or-nothing replacement of a file: the bytes go to a temporary file in the target's own
// folder (".~sheetserver-save-<pid>.XXXXXX", rtl::serverSaveTemporaryPrefix) (so the final
// rename stays on one file system), which is synced and renamed over the target on commit. The temporary takes the old file's permissions, owner and group from the
// start, as far as the process may give them (rtl::giveAccess: a group it cannot give takes the
// group's bits along), so the new file is never open to more people than the old one; a new
// target gets the default permissions of the process's umask. A symbolic link is followed:
// the file it names is replaced and the link stays. Anything short of a
// successful commit, destruction included, removes the temporary file and leaves the target
// as it was.
//
// A save over a file that was read earlier names it by setExpectedTarget: the commit then
// replaces only that file. Whatever took its place meanwhile (another file, a link to one)
// stays as it is, and the commit fails. The rename never follows a link itself, so a link put
// in place after that last look is replaced, never written through.

#include "platform/rtl/FileIdentity.h"

#include <QString>

#include <cstdint>
#include <string>

struct stat;

namespace ooxml {

class AtomicFile
{
public:
    explicit AtomicFile(const QString &target);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    bool begin();
    bool write(const void *data, std::uint64_t size);
    bool seek(std::int64_t offset);
    std::int64_t pos() const { return m_pos; }
    std::int64_t size() const { return m_size; }
    void setExpectedTarget(const rtl::FileIdentity &identity) { m_expected = identity; }
    bool commit();
    void discard();

    // For the server's test hooks only: called in every commit right before and right after the
    // rename, so that a test can end the process at either point. Nothing else sets it.
    enum class CommitPoint { BeforeRename, AfterRename };
    using CommitObserver = void (*)(CommitPoint);
    static void setCommitObserver(CommitObserver observer);

    QString target() const { return m_target; }
    QString temporaryName() const { return m_tempName; }
    QString errorString() const { return m_error; }

private:
    bool flush();
    bool writeAt(const char *data, std::size_t size, std::int64_t offset);
    bool failWith(const QString &what);
    // Gives the temporary the access of the file `old` describes (nullptr: none there yet).
    bool giveAccessOf(const struct stat *old);

    QString m_target;
    QString m_tempName;
    QString m_error;
    int m_fd = -1;
    std::string m_buffer; // writes not yet handed to the kernel; they start at m_pos - size
    std::int64_t m_pos = 0;
    std::int64_t m_size = 0;
    rtl::FileIdentity m_expected; // not valid: any target
};

// Why a save refused a target that is no longer the file that was read.
QString notTheOpenedFileText();

} // namespace ooxml
