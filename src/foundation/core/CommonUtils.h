#pragma once
// Small helpers many modules share: this executable's name and version, the encoding of a
// language file (with its encodings.cfg cache), the public documents folder, opening a file
// with retries, free backup names and a few string helpers. Opening documents with the
// desktop is in ShellExc.h.

#include "platform/CharsetDetector.h"
#include "platform/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

class QFile;

// ---- Hooks the application environment fills at start-up ---------------------------------

// Expands the folder macros of a text ("%MyDocuments%", ...). Default: the text unchanged.
using TExpandFolderMacrosFunc = QString (*)(const QString &text);
extern TExpandFolderMacrosFunc ExpandFolderMacrosHook;

// The date and time the program was built, as a text. Default: none (null).
using TBuildStampFunc = QString (*)();
extern TBuildStampFunc BuildStampHook;

// ---- This executable -----------------------------------------------------------------------

// This executable's absolute path with every link resolved; computed once.
// Raises "Cannot get module name" when the system cannot name it.
QString GetLongModuleFileName();

// The long form of a path: on Linux the canonical absolute path (links resolved). Raises
// "ShortToLongName: " + the system's message when the path cannot be resolved.
QString ShortToLongName(const QString &shortPath);

// The version text "major.minor.release.build" of a file. Only our own executable has a
// version; for any other file the answer is the "no version" result.
// Error codes (with errorCodes set; else the text is empty and the numbers 0):
//   "-2.1" the file does not exist, "-2.4" it has no version (numbers 255 each).
QString GetFileVersion(const QString &fileName, std::uint16_t &major, std::uint16_t &minor,
                       std::uint16_t &release, std::uint16_t &build, bool errorCodes);
QString GetFileVersionText(const QString &fileName, bool errorCodes);

// "x64".
QString GetPlatformText();

// ---- Language file encodings ---------------------------------------------------------------

// The encoding to read a language file with. The answer is cached per file name in
// encodings.cfg beside the file (section "CodePages"); AForce detects again. "arabic.ini" and
// "AR.ini" are always Windows-1256. Nothing (nullopt) when the file is missing or its
// encoding cannot be detected; never raises for that.
std::optional<platform::TextEncoding> DetectCharacterEncoding(const QString &fileName, bool AForce = false);

// The detector DetectCharacterEncoding runs over a file's bytes: uchardet (after a byte-order
// mark check) unless replaced; tests replace it. An empty function restores the default.
using TCharsetDetectFunc = std::function<platform::DetectedCharset(const QByteArray &)>;
void SetCharsetDetector(TCharsetDetectFunc detect);

// What tells the user that a detection may take a while: made with the text when a
// detection starts, released when it ends. The user interface installs one (a splash line);
// without one nothing is shown.
using TBusyNoticeFunc = std::function<std::shared_ptr<void>(const QString &text)>;
void SetEncodingDetectionNotice(TBusyNoticeFunc notice);

// ---- Folders and files ---------------------------------------------------------------------

// The folder that all users of this machine share for documents, with a trailing "/":
// $PUBLIC/Documents/ when PUBLIC is set, else the desktop's public-share folder (XDG
// PUBLICSHARE, by default ~/Public), else $ALLUSERSPROFILE/Documents/. The folder is made
// when missing. Raises "ALLUSERSPROFILE environment variable not set." when none is known.
QString GetPublicDocumentsFolder();

// A file that could not be opened, with the system's error number (errno).
class EFileStreamOSError : public EFileStreamError
{
public:
    EFileStreamOSError(const QString &message, int osError) : EFileStreamError(message), m_osError(osError) {}
    int OsError() const { return m_osError; }
    const char *ClassName() const override { return "EFileStreamOSError"; }
    std::shared_ptr<Exception> clone() const override { return std::make_shared<EFileStreamOSError>(*this); }
    [[noreturn]] void raise() const override { throw *this; }

private:
    int m_osError;
};

// Creating (opening with truncation) failed / opening failed.
RTL_DECLARE_EXCEPTION(EFCreateError, EFileStreamOSError)
RTL_DECLARE_EXCEPTION(EFOpenError, EFileStreamOSError)

// Opens a file: with QIODevice::Truncate in mode the file is created or emptied (failure:
// EFCreateError "Cannot create file "%s". %s"), otherwise opened (failure: EFOpenError
// "Cannot open file "%s". %s"). Raises; never returns null.
std::unique_ptr<QFile> OpenFileStream(const QString &fileName, QIODevice::OpenMode mode);

// Opens a file stream like OpenFileStream, retrying a creation that fails because another
// process holds the file busy: attempt i waits delayMs * (i + 1) ms before attempt i + 1, at
// most `retries` times; the last error, and any other error at once, passes to the caller.
// On Linux "busy" is ETXTBSY (a program being run cannot be written), the one condition
// where a later attempt can succeed.
std::unique_ptr<QFile> OpenFileStreamWithRetry(const QString &fileName, QIODevice::OpenMode mode, int retries,
                                               int delayMs);

// The same with the opener and the busy test given (tests use it to stand in for the file
// system).
using TFileStreamOpener = std::function<std::unique_ptr<QFile>(const QString &, QIODevice::OpenMode)>;
using TFileBusyTest = std::function<bool(const EFCreateError &)>;
std::unique_ptr<QFile> OpenFileStreamWithRetry(const QString &fileName, QIODevice::OpenMode mode, int retries,
                                               int delayMs, const TFileStreamOpener &open,
                                               const TFileBusyTest &isBusy);

// A name ending in ".old" that no file has yet, in `folder` (empty: the file's own folder),
// which is created: folder/name.old, else folder/name.1.old, folder/name.2.old, ...
QString GetBackupFileName(const QString &fileName, const QString &folder = QString());

// ---- Strings ---------------------------------------------------------------------------------

QString IfThenStr(bool condition, const QString &ifTrue, const QString &ifFalse);

// The text without one leading and one trailing `c` (each removed only when present).
QString StripEnclosingChar(const QString &text, QChar c);

// The index of the first entry that contains `text` (endsMode: the first entry with which
// `text` ends), both without regard to case; -1 when none.
int IndexOfListText(const QStringList &list, const QString &text, bool endsMode = false);

// Raises Exception with the formatted message.
[[noreturn]] void RaiseFmt(const QString &format, std::initializer_list<FormatArg> args);

// Whether a debugger is attached to this process (TracerPid of /proc/self/status).
bool IsDebugging();
