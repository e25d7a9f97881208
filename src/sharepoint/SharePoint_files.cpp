// The file operations of TSharePoint: each signs the path in, then runs its requests as
// traced calls, and reports a failure as its caller asked.

#include "sharepoint/SharePoint.h"

#include "foundation/core/StdRegistry.h"
#include "platform/AtomicWrite.h"
#include "platform/rtl/Exceptions.h"
#include "sharepoint/DavTransport.h"
#include "sharepoint/FileMask.h"
#include "sharepoint/SharePointErrors.h"
#include "sharepoint/SharePointUri.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <cerrno>

using namespace sharepoint;

// Holds one listing for a search. FindFirst fills it once, and each TSearchRec that takeNextEntry
// hands out shares it through FindHandle, so the position carries over when the record is
// overwritten.
struct TSharePointFindHandle
{
    QList<TSearchRec> entries; // sorted by name; taken from the front
    // The index of the entry the next takeNextEntry returns; it equals entries.size() once the
    // listing is used up.
    qsizetype next = 0;
};

namespace {

// A download's sink: hands every write straight to the atomic writer, with its reason when it
// fails.
class AtomicWriterDevice : public QIODevice
{
public:
    // The device is opened at once, write-only and unbuffered, so each write of the download
    // reaches writeData with no QIODevice buffer in between. m_file is held by reference and must
    // outlive the device.
    explicit AtomicWriterDevice(platform::AtomicWriter &file) : m_file(file)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    // The device is a sink only, so reading always fails.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // A block is either accepted whole or not at all. A failed write returns -1 and takes the
        // writer's reason as this device's error string, which ends the transfer.
        if (m_file.write(data, size))
            return size;
        setErrorString(m_file.errorString());
        return -1;
    }

private:
    platform::AtomicWriter &m_file;
};

// A name from a listing is used only when it is a plain file or folder name.
bool isPlainName(const QString &name)
{
    // Rejects the empty name, "." and "..", any name holding either slash, and any name holding a
    // NUL character, so each name kept is a single step inside the folder.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\')
           && !name.contains(QChar(0));
}

// The folder's own path, decoded, with a trailing "/", to compare listing entries with.
QString decodedFolderPath(const QString &folderUrl)
{
    // Only the path part of the folder's address is kept, so it can be compared with the path each
    // listing entry carries.
    QString path = percentDecode(Uri(folderUrl).path);
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

// The entries of a depth-1 listing that lie directly in the folder and match mask and
// attributes. Entries outside the folder (a server naming another place) are ignored.
QList<TSearchRec> folderEntries(const QList<dav::Resource> &resources, const QString &folderPath,
                                const QString &mask, int attr)
{
    QList<TSearchRec> result;
    for (const dav::Resource &r : resources) {
        QString path = r.path;
        // A trailing "/" is dropped, so the folder's own entry no longer starts with folderPath
        // and is skipped. With folderPath "/lib/": "/lib/" becomes "/lib" and is skipped;
        // "/lib/sub/" gives the name "sub"; "/lib/sub/x" gives "sub/x", which isPlainName rejects.
        if (path.endsWith(u'/'))
            path.chop(1);
        if (!path.startsWith(folderPath))
            continue;
        const QString name = path.mid(folderPath.size());
        if (!isPlainName(name))
            continue;
        // Folders are kept only when attr asks for faDirectory; files are kept whatever attr
        // holds.
        if (r.isCollection && !(attr & faDirectory))
            continue;
        if (!matchesFileMask(name, mask))
            continue;
        TSearchRec rec;
        rec.Name = name;
        rec.Size = r.size;
        // Folders get faDirectory and files get faArchive. Time is the last-write time, or 0 when
        // the server gave none.
        rec.Attr = r.isCollection ? faDirectory : faArchive;
        rec.FindData = r.times;
        rec.Time = r.times.lastWrite.value_or(0);
        result.append(rec);
    }
    // The entries are sorted by name, case-sensitively by character code, so FindNext returns them
    // in a fixed order.
    std::sort(result.begin(), result.end(), [](const TSearchRec &a, const TSearchRec &b) { return a.Name < b.Name; });
    return result;
}

} // namespace

bool TSharePoint::copyToServer(const QString &ALocalFile, const QString &ARemoteUNCFile, bool AFailIfExists)
{
    const QString url = GetURLFromUNC(ARemoteUNCFile);
    // The upload runs through davCall under the name CopyFile, and its errors are read as those of
    // a file.
    return davCall(QStringLiteral("CopyFile"), int(CallContext::File),
                   [&] { return FSession->put(url, ALocalFile, AFailIfExists); });
}

bool TSharePoint::replaceWithCheckOut(const QString &ARemoteUNCFile, const QString &AUserName,
                                      const QString &APassword, const std::function<bool()> &AReplace)
{
    // Check-out, check-in and undo go to the Lists service with the normalized address, not the
    // WebDAV address that GetURLFromUNC gives.
    const QString url = NormalizeSharePointUrl(ARemoteUNCFile);
    // Each Lists step gets its own traced call frame. The frame is closed on both the normal path
    // and the exception path, so a throw from the step never leaves it open.
    auto listsCall = [this](const QString &name, const std::function<bool()> &call) {
        StartCallFunction(name);
        bool ok = false;
        try {
            ok = call();
        } catch (...) {
            FinishCallFunction(false);
            throw;
        }
        FinishCallFunction(false);
        return ok;
    };
    // Each Lists step runs with ebIgnore, and its outcome comes back only as a bool.
    const bool checkedOut = listsCall(QStringLiteral("CheckOutFile"),
                                      [&] { return CheckOutFile(url, AUserName, APassword, ebIgnore); });
    // Without a check-out the replacement is never attempted, and the check-out's errors stand.
    if (!checkedOut)
        return false;
    // A successful replacement is checked in with spctOverwriteCheckin, with a comment naming the
    // program. The whole operation's result is then the check-in's result.
    if (AReplace()) {
        const QString comment = QStringLiteral("Content replace using ") + GetProgramName();
        return listsCall(QStringLiteral("CheckInFile"), [&] {
            return CheckInFile(url, comment, AUserName, APassword, spctOverwriteCheckin, ebIgnore);
        });
    }
    // The errors of the failed copy are what the caller must see: an undo that works would
    // clear them as every successful step does, so they are put back after it.
    const QStringList copyErrors = FErrors;
    // If the undo fails, its own errors are left in FErrors instead.
    if (listsCall(QStringLiteral("UndoCheckOut"), [&] { return UndoCheckOut(url, AUserName, APassword, ebIgnore); }))
        FErrors = copyErrors;
    return false;
}

bool TSharePoint::Upload(const QString &ALocalFile, const QString &ARemoteUNCFile, const QString &AUserName,
                         const QString &APassword, bool AFailIfExists, bool ARememberLogin,
                         TErrorBehavior AErrorBehavior)
{
    return runOperation(QStringLiteral("Upload"), QStringLiteral("Upload"), ARemoteUNCFile, &ALocalFile, AUserName,
                        APassword, ARememberLogin, AErrorBehavior, [&] {
                            // A plain upload comes first. Only a refusal with errCheckedOut leads
                            // to the check-out path; any other failure ends the operation.
                            if (copyToServer(ALocalFile, ARemoteUNCFile, AFailIfExists))
                                return true;
                            if (FLastOSError != errCheckedOut)
                                return false;
                            // The retry passes false for AFailIfExists: a checked-out file exists,
                            // so refusing an existing file would make the retry fail every time.
                            return replaceWithCheckOut(ARemoteUNCFile, AUserName, APassword, [&] {
                                return copyToServer(ALocalFile, ARemoteUNCFile, false);
                            });
                        });
}

bool TSharePoint::MoveFile(const QString &ARemoteUNCFile, const QString &ATargetUNCFile, const QString &AUserName,
                           const QString &APassword, bool ARememberLogin, TErrorBehavior AErrorBehavior)
{
    return runOperation(QStringLiteral("MoveFile"), QStringLiteral("Move"), ARemoteUNCFile, &ATargetUNCFile,
                        AUserName, APassword, ARememberLogin, AErrorBehavior, [&] {
                            // Both UNC paths are turned into WebDAV addresses before the move.
                            const QString from = GetURLFromUNC(ARemoteUNCFile);
                            const QString to = GetURLFromUNC(ATargetUNCFile);
                            auto move = [&] {
                                return davCall(QStringLiteral("MoveFile"), int(CallContext::File),
                                               [&] { return FSession->move(from, to); });
                            };
                            if (move())
                                return true;
                            if (FLastOSError != errCheckedOut)
                                return false;
                            // The check-out is taken on the target path, and the same move is
                            // retried while it is held.
                            return replaceWithCheckOut(ATargetUNCFile, AUserName, APassword, move);
                        });
}

bool TSharePoint::readRemoteTimes(const QString &ACallName, const QString &ARemoteUNCFile,
                                  platform::FileTimes &ATimes)
{
    const QString url = GetURLFromUNC(ARemoteUNCFile);
    QList<dav::Resource> found;
    StartCallFunction(ACallName);
    // Depth 0 asks for the resource alone; its entry, if there is one, is the first in found.
    const dav::Reply reply = FSession->propfind(url, 0, &found);
    quint32 code = errorCodeFor(reply, CallContext::File);
    // Only a plain file has times to keep: a folder is "not found" as a file.
    if (code == 0 && (found.isEmpty() || found.first().isCollection))
        code = errFileNotFound;
    setSystemError(code, errorDetailFor(reply, code));
    // On failure ATimes is left as it was.
    if (code == 0)
        ATimes = found.first().times;
    FinishCallFunction(true);
    return code == 0;
}

bool TSharePoint::Download(const QString &ARemoteUNCFile, const QString &ALocalFile, const QString &AUserName,
                           const QString &APassword, bool AFailIfExists, bool APreserveFileDate, bool ARememberLogin,
                           TErrorBehavior AErrorBehavior)
{
    return runOperation(
        QStringLiteral("Download"), QStringLiteral("Download"), ARemoteUNCFile, &ALocalFile, AUserName, APassword,
        ARememberLogin, AErrorBehavior, [&] {
            platform::FileTimes times;
            // The remote times are read before anything is written, so a file whose date cannot be
            // read is never downloaded.
            if (APreserveFileDate && !readRemoteTimes(QStringLiteral("GetFileDateTime"), ARemoteUNCFile, times))
                return false;
            // The copy lands in a temporary file beside the target and replaces it only when
            // complete, so a failed transfer never leaves a half-written workbook. The local name
            // is a working copy the program named: a link there is replaced, never written
            // through.
            const QString url = GetURLFromUNC(ARemoteUNCFile);
            const bool copied = davCall(QStringLiteral("CopyFile"), int(CallContext::File), [&] {
                dav::Reply r;
                // A target that already exists is refused as a local error with EEXIST before any
                // request goes to the server.
                if (AFailIfExists && QFileInfo::exists(ALocalFile)) {
                    r.localError = true;
                    r.errnoValue = EEXIST;
                    return r;
                }
                // Its writes are unbuffered, so that a disk that fills up fails the write that
                // hits it and the transfer stops there, with the system's reason.
                platform::AtomicWriter target(ALocalFile, platform::AtomicWriter::ReplaceLinkAtName);
                if (!target.open()) {
                    r.localError = true;
                    // When the writer cannot open, the target's folder decides the code: ENOENT
                    // when the folder is missing, EACCES otherwise. The writer's own reason goes
                    // along as the detail.
                    r.errnoValue = QFileInfo(ALocalFile).absoluteDir().exists() ? EACCES : ENOENT;
                    r.detail = target.errorString();
                    return r;
                }
                AtomicWriterDevice sink(target);
                r = FSession->get(url, sink);
                // The download counts only when the writer commits. A failed commit turns a good
                // reply into a local EIO error with the writer's reason.
                if (r.succeeded() && !target.commit()) {
                    r.localError = true;
                    r.errnoValue = EIO;
                    r.detail = target.errorString();
                }
                return r;
            });
            // The file's date is set only after a good copy, and only when asked for.
            if (!copied || !APreserveFileDate)
                return copied;
            StartCallFunction(QStringLiteral("SetFileDateTime"));
            int error = 0;
            // SetFileDateTime reports failure as an errno value, which is mapped to the error code
            // used everywhere else. The result is read from FLastOSError, so a date that cannot be
            // set fails the download even though the file has arrived.
            if (!SetFileDateTime(ALocalFile, times, &error))
                setSystemError(errorCodeForErrno(error));
            FinishCallFunction(true);
            return FLastOSError == 0;
        });
}

bool TSharePoint::DeleteFile(const QString &ARemoteUNCFile, const QString &AUserName, const QString &APassword,
                             bool ARememberLogin, TErrorBehavior AErrorBehavior)
{
    return runOperation(QStringLiteral("DeleteFile"), QStringLiteral("Delete"), ARemoteUNCFile, nullptr, AUserName,
                        APassword, ARememberLogin, AErrorBehavior, [&] {
                            // The remote file is removed through its WebDAV address, and no
                            // check-out is tried.
                            const QString url = GetURLFromUNC(ARemoteUNCFile);
                            return davCall(QStringLiteral("DeleteFile"), int(CallContext::File),
                                           [&] { return FSession->remove(url); });
                        });
}

bool TSharePoint::RenameFile(const QString &ALocalFile, const QString &ARemoteUNCFile, const QString &AUserName,
                             const QString &APassword, bool ARememberLogin, TErrorBehavior AErrorBehavior)
{
    return runOperation(QStringLiteral("RenameFile"), QStringLiteral("Rename"), ARemoteUNCFile, &ALocalFile,
                        AUserName, APassword, ARememberLogin, AErrorBehavior, [&] {
                            const QString url = GetURLFromUNC(ARemoteUNCFile);
                            return davCall(QStringLiteral("RenameFile"), int(CallContext::File), [&] {
                                // A rename here moves the local file to the server: the file is
                                // uploaded over any file of that name, then removed locally.
                                dav::Reply r = FSession->put(url, ALocalFile, false);
                                // If the local removal fails, the upload has already happened. The
                                // operation then fails with EACCES and a detail naming the local
                                // file that stays.
                                if (r.succeeded() && !QFile::remove(ALocalFile)) {
                                    r.localError = true;
                                    r.errnoValue = EACCES;
                                    r.detail = QStringLiteral("The local file stays: ") + ALocalFile;
                                }
                                return r;
                            });
                        });
}

bool TSharePoint::GetFileDate(const QString &ARemoteUNCFile, const QString &AUserName, const QString &APassword,
                              platform::FileTimes &ATimes, bool ARememberLogin, TErrorBehavior AErrorBehavior)
{
    return runOperation(QStringLiteral("GetFileDate"), QStringLiteral("GetFileDate"), ARemoteUNCFile, nullptr,
                        AUserName, APassword, ARememberLogin, AErrorBehavior, [&] {
                            // This is the same lookup as Download's date reading, traced under
                            // another name.
                            return readRemoteTimes(QStringLiteral("stdRegistry.GetFileDate"), ARemoteUNCFile, ATimes);
                        });
}

bool TSharePoint::SetFileDate(const QString &ARemoteUNCFile, const QString &AUserName, const QString &APassword,
                              const platform::FileTimes &ATimes, bool ARememberLogin, TErrorBehavior AErrorBehavior)
{
    return runOperation(QStringLiteral("SetFileDate"), QStringLiteral("SetFileDate"), ARemoteUNCFile, nullptr,
                        AUserName, APassword, ARememberLogin, AErrorBehavior, [&] {
                            const QString url = GetURLFromUNC(ARemoteUNCFile);
                            return davCall(QStringLiteral("stdRegistry.SetFileDate"), int(CallContext::File), [&] {
                                // A FileTimes with none of its three times set sends nothing. A
                                // reply with status 200 is returned in its place, so the empty
                                // request succeeds without reaching the server.
                                if (ATimes.creation || ATimes.lastWrite || ATimes.lastAccess)
                                    return FSession->setTimes(url, ATimes);
                                dav::Reply nothingToSet;
                                nothingToSet.status = 200;
                                return nothingToSet;
                            });
                        });
}

bool TSharePoint::takeNextEntry(TSearchRec &ARec)
{
    // Works on the handle the record carries. A record with no handle, or whose entries are used
    // up, yields false and is left unchanged.
    const auto handle = ARec.FindHandle;
    if (!handle || handle->next >= handle->entries.size())
        return false;
    // The entry is copied out and given the handle, since the stored entries carry none. ARec is
    // overwritten whole, so its handle is the only state that carries on to the next call.
    TSearchRec next = handle->entries.at(handle->next++);
    next.FindHandle = handle;
    ARec = next;
    return true;
}

bool TSharePoint::FindFirst(const QString &ARemoteUNCFile, const QString &AUserName, const QString &APassword,
                            int AAttr, TSharePointSearchRec &ASearchRec, bool ARememberLogin,
                            TErrorBehavior AErrorBehavior)
{
    return runOperation(
        QStringLiteral("FindFirst"), QStringLiteral("FindFirst"), ARemoteUNCFile, nullptr, AUserName, APassword,
        ARememberLogin, AErrorBehavior, [&] {
            // The path splits at its last backslash: "lib\*.xlsx" gives the folder "lib\" and the
            // mask "*.xlsx". A path ending in a backslash gets the mask "*".
            const qsizetype slash = ARemoteUNCFile.lastIndexOf(u'\\');
            const QString folder = ARemoteUNCFile.left(slash + 1);
            QString mask = ARemoteUNCFile.mid(slash + 1);
            if (mask.isEmpty())
                mask = QStringLiteral("*");
            const QString url = GetURLFromUNC(folder);
            StartCallFunction(QStringLiteral("FindFirst"));
            QList<dav::Resource> found;
            // Depth 1 returns the folder and its direct children; folderEntries picks out the
            // children.
            const dav::Reply reply = FSession->propfind(url, 1, &found);
            quint32 code = errorCodeFor(reply, CallContext::Folder);
            auto handle = std::make_shared<TSharePointFindHandle>();
            if (code == 0) {
                handle->entries = folderEntries(found, decodedFolderPath(url), mask, AAttr);
                // A folder that can be read but has nothing matching counts as errFileNotFound.
                if (handle->entries.isEmpty())
                    code = errFileNotFound;
            }
            FFindResult = int(code);
            setLastError(code, errorDetailFor(reply, code));
            // The record is reset and given the new handle in every case, so a failed search
            // leaves no entry from an earlier search behind.
            ASearchRec.SearchRec = TSearchRec();
            ASearchRec.SearchRec.FindHandle = handle;
            if (code == 0) {
                // The first entry is taken out at once. The login and error settings are stored in
                // the record because FindNext receives nothing else.
                takeNextEntry(ASearchRec.SearchRec);
                ASearchRec.RemoteUNCFile = ARemoteUNCFile;
                ASearchRec.UserName = AUserName;
                ASearchRec.Password = APassword;
                ASearchRec.RememberLogin = ARememberLogin;
                ASearchRec.ErrorBehavior = AErrorBehavior;
            }
            FinishCallFunction(false);
            return code == 0;
        });
}

bool TSharePoint::FindNext(TSharePointSearchRec &ASearchRec)
{
    // FindNext runs in its own work frame rather than through runOperation. The settings that
    // FindFirst stored supply the credentials and error behavior, and the session is signed in
    // again before the next entry is taken.
    StartWork(QStringLiteral("FindNext"));
    bool ok = false;
    try {
        FSession->setCredentials(ASearchRec.UserName, ASearchRec.Password);
        ok = Auth(ASearchRec.RemoteUNCFile, ASearchRec.UserName, ASearchRec.Password, ASearchRec.RememberLogin,
                  ebIgnore, false);
        if (ok) {
            StartCallFunction(QStringLiteral("FindNext"));
            ok = takeNextEntry(ASearchRec.SearchRec);
            // Running out of entries is recorded as errNoMoreFiles. That is the normal end of a
            // search and is not reported.
            FFindResult = ok ? 0 : int(errNoMoreFiles);
            setLastError(quint32(FFindResult));
            FinishCallFunction(false);
        }
        if (!ok && FFindResult != int(errNoMoreFiles))
            ReportFailure(QStringLiteral("FindNext"), ASearchRec.RemoteUNCFile, nullptr, ASearchRec.ErrorBehavior);
    } catch (...) {
        // Any exception closes the work frame as failed and passes on to the caller.
        FinishWork(false);
        throw;
    }
    // The end of the folder is no failure: the error list is cleared then too.
    FinishWork(ok || FFindResult == int(errNoMoreFiles));
    return ok;
}

bool TSharePoint::FindClose(TSharePointSearchRec &ASearchRec)
{
    StartWork(QStringLiteral("FindClose"));
    StartCallFunction(QStringLiteral("FindClose"));
    // Releases this record's hold on the listing. Closing always succeeds and sends no request to
    // the server.
    ASearchRec.SearchRec.FindHandle.reset();
    FinishCallFunction(true);
    FinishWork(true);
    return true;
}
