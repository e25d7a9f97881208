/*
 * Shared helpers that stand alone, apart from a few process-wide settings: two hook pointers
 * filled at start-up, and function-local statics holding the charset detector and the busy notice
 * that DetectCharacterEncoding consults. Encoding detection first reads the encodings.cfg cache
 * beside the language file. Otherwise it shows the notice, runs the detector or takes the
 * hard-wired Arabic page, and writes the resulting page back to the cache. File opening raises
 * EFCreateError or EFOpenError carrying errno, and the retrying opener catches only the creation
 * errors that its busy test accepts. The folder helpers read environment variables and the
 * desktop's user-dirs.dirs file, and create the folders they return.
 */
#include "foundation/core/CommonUtils.h"

#include "foundation/core/Logging_C.h"
#include "foundation/core/ZqIniFiles.h"
#include "platform/CharsetDetector.h"
#include "platform/FileVersion.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <cstdlib>


using platform::TextEncoding;

namespace {

// The default for ExpandFolderMacrosHook until start-up installs another: it returns the text with
// any macros left in place.
QString defaultExpandFolderMacros(const QString &text)
{
    return text;
}

QString systemErrorMessage(int error)
{
    return qt_error_string(error);
}

} // namespace

TExpandFolderMacrosFunc ExpandFolderMacrosHook = defaultExpandFolderMacros;
// Stays null until InitAppCompiledDateTime sets it, so callers must test it before calling.
TBuildStampFunc BuildStampHook = nullptr;

// ---- This executable ---------------------------------------------------------------------------

QString GetLongModuleFileName()
{
    // Filled on first use (start-up, GUI thread); a failure leaves it to be tried again.
    static const QString name = [] {
        const QString path = platform::executablePath();
        if (path.isEmpty())
            throw Exception(QStringLiteral("Cannot get module name"));
        // Resolves every link and raises when the path does not resolve.
        return ShortToLongName(path);
    }();
    return name;
}

QString ShortToLongName(const QString &shortPath)
{
    // realpath allocates what the answer needs, so the name can never be cut short.
    char *resolved = ::realpath(QFile::encodeName(shortPath).constData(), nullptr);
    if (!resolved)
        throw Exception(QStringLiteral("ShortToLongName: ") + systemErrorMessage(errno));
    const QString result = QFile::decodeName(resolved);
    // realpath's buffer comes from malloc, so it is released with std::free once the name has been
    // decoded.
    std::free(resolved);
    return result;
}

QString GetFileVersion(const QString &fileName, std::uint16_t &major, std::uint16_t &minor, std::uint16_t &release,
                       std::uint16_t &build, bool errorCodes)
{
    // The numbers are preset so that both failure returns leave them set: 255 each with
    // errorCodes, 0 without.
    major = minor = release = build = errorCodes ? 255 : 0;
    const QFileInfo info(fileName);
    // An empty name, a missing file and a folder all count as not found.
    if (fileName.isEmpty() || !info.exists() || info.isDir()) {
        TLogger::GetLogger()->logError(QStringLiteral("File \"%s\" not found"), {fileName});
        return errorCodes ? QStringLiteral("-2.1") : QString();
    }
    const std::optional<platform::FileVersion> version = platform::fileVersion(fileName);
    if (!version) {
        TLogger::GetLogger()->logError(QStringLiteral("GetFileVersionInfoSizeW failed: ")
                                       + QStringLiteral("The file has no version information."));
        return errorCodes ? QStringLiteral("-2.4") : QString();
    }
    major = version->major;
    minor = version->minor;
    release = version->release;
    build = version->build;
    return version->toString();
}

QString GetFileVersionText(const QString &fileName, bool errorCodes)
{
    std::uint16_t major, minor, release, build;
    return GetFileVersion(fileName, major, minor, release, build, errorCodes);
}

QString GetPlatformText()
{
    return QStringLiteral("x64");
}

// ---- Language file encodings -----------------------------------------------------------------

namespace {

TCharsetDetectFunc &charsetDetector()
{
    // Empty until SetCharsetDetector installs one; runDetector then falls back to the built-in
    // detector.
    static TCharsetDetectFunc detect;
    return detect;
}

platform::DetectedCharset runDetector(const QByteArray &bytes)
{
    if (const TCharsetDetectFunc &detect = charsetDetector())
        return detect(bytes);
    // The built-in detector is reset, fed the whole file at once, and told the data has ended
    // unless it has already decided.
    platform::CharsetDetector detector;
    detector.reset();
    detector.feed(bytes);
    TLogger::GetLogger()->logInfo(QStringLiteral("  handled"));
    if (!detector.isDone())
        detector.dataEnd();
    return detector.result();
}

// The notice shown while a detection runs; none until the user interface installs one.
TBusyNoticeFunc &busyNotice()
{
    static TBusyNoticeFunc notice;
    return notice;
}

// Compared without regard to case, so ARABIC.INI and ar.ini match as well.
bool isHardWiredArabic(const QString &name)
{
    return name.compare(QLatin1String("arabic.ini"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("AR.ini"), Qt::CaseInsensitive) == 0;
}

const QString kCodePagesSection = QStringLiteral("CodePages");

} // namespace

void SetEncodingDetectionNotice(TBusyNoticeFunc notice)
{
    busyNotice() = std::move(notice);
}

void SetCharsetDetector(TCharsetDetectFunc detect)
{
    charsetDetector() = std::move(detect);
}

std::optional<TextEncoding> DetectCharacterEncoding(const QString &fileName, bool AForce)
{
    TLogger *log = TLogger::GetLogger();
    const QFileInfo info(fileName);
    const QString cfg = info.path() + QStringLiteral("/encodings.cfg");
    const QString name = info.fileName();

    // The cache is consulted only when not forced and the file exists; a missing entry reads as -1
    // and falls through to detection.
    if (!AForce && QFileInfo::exists(cfg)) {
        try {
            TZqMemIniFile cache(cfg);
            const int cached = cache.ReadInteger(kCodePagesSection, name, -1);
            if (cached >= 0) {
                log->logInfo(QStringLiteral("DetectCharacterEncoding returning cached codepage %d"), {cached});
                return TextEncoding::fromCodePage(cached);
            }
        } catch (const std::exception &e) {
            // An unreadable cache only costs a detection.
            log->logError(QStringLiteral("Error reading ") + cfg, &e);
        }
    }

    // Held in a shared_ptr so the notice is released when the function returns, on every path,
    // including the early return for an unreadable file.
    const std::shared_ptr<void> notice =
        busyNotice() ? busyNotice()(QStringLiteral("Detecting language charset for \"") + name
                                    + QStringLiteral("\". This may take a couple minutes, but is only done once per language."))
                     : nullptr;
    log->logInfo(QStringLiteral("DetectCharacterEncoding Starting for file ") + fileName);

    int codePage;
    std::optional<TextEncoding> result;
    // The hard-wired page skips reading the file, so it applies even when the language file is
    // absent, and it is still written to the cache.
    if (isHardWiredArabic(name)) {
        codePage = 1256;
        log->logInfo(QStringLiteral("DetectCharacterEncoding returning hard coded codepage %d"), {codePage});
        result = TextEncoding::fromCodePage(codePage);
    } else {
        log->logInfo(QStringLiteral("  loading from file ") + fileName);
        QFile file(fileName);
        // A missing or unreadable file returns before the cache is written, giving nullopt.
        if (!info.isFile() || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.readAll();
        log->logInfo(QStringLiteral("  loaded %d characters"), {int(bytes.size())});
        const platform::DetectedCharset found = runDetector(bytes);
        log->logInfo(QStringLiteral("  returning"));
        codePage = found.codePage;
        // Page 0 means plain ASCII, and a valid page gives its encoding. A negative page leaves
        // the result empty. A positive page the platform does not know is logged as invalid but is
        // still turned into an encoding.
        if (codePage >= 0 && (codePage == 0 || TextEncoding::isValidCodePage(codePage))) {
            log->logDebug(QStringLiteral("CharsetDetector: file %s -> %s (language: %s) CodePage: %d"),
                          {name, found.name, found.language, codePage});
            result = codePage == 0 ? TextEncoding::ascii() : TextEncoding::fromCodePage(codePage);
        } else if (codePage < 0) {
            log->logError(QStringLiteral("CharsetDetector: file %s -> FAILED %s (language: %s) CodePage: %d"),
                          {name, found.name, found.language, codePage});
        } else {
            log->logWarning(QStringLiteral("CharsetDetector: file %s -> INVALID %s (language: %s) CodePage: %d"),
                            {name, found.name, found.language, codePage});
            result = TextEncoding::fromCodePage(codePage);
        }
    }

    // A negative page is stored too; lookups take it as missing, so detection runs again.
    log->logInfo(QStringLiteral("saving language codepage to: ") + cfg);
    try {
        TZqMemIniFile cache(cfg);
        // The entry is keyed by the bare file name, since the cache lives in the file's own
        // folder; a write failure is only logged.
        cache.WriteInteger(kCodePagesSection, name, codePage);
        cache.UpdateFile();
    } catch (const std::exception &e) {
        log->logError(QStringLiteral("Error writing ") + cfg, &e);
    }
    log->logInfo(QStringLiteral("DetectCharacterEncoding done"));
    return result;
}

// ---- Folders and files ----------------------------------------------------------------------

namespace {

QString withSlash(const QString &folder)
{
    // Adds a slash only when one is missing: "/a" becomes "/a/", while "/a/" stays as it is.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The desktop's folder for sharing files with others (XDG PUBLICSHARE), empty without a home.
QString publicShareFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return {};
    // XDG_CONFIG_HOME defaults to ~/.config, where user-dirs.dirs is looked for.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = home + QStringLiteral("/.config");
    QString folder = home + QStringLiteral("/Public");
    QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
    if (dirs.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Matches lines such as XDG_PUBLICSHARE_DIR="$HOME/Shared" and captures the quoted value;
        // a later matching line replaces an earlier one.
        static const QRegularExpression line(QStringLiteral("^\\s*XDG_PUBLICSHARE_DIR\\s*=\\s*\"(.*)\"\\s*$"));
        while (!dirs.atEnd()) {
            const auto m = line.match(QString::fromUtf8(dirs.readLine()).trimmed());
            if (!m.hasMatch())
                continue;
            QString value = m.captured(1);
            // Only a leading $HOME is expanded, e.g. "$HOME/Shared" becomes home + "/Shared"; a
            // value that is still not absolute is ignored and the ~/Public default stays.
            if (value.startsWith(QLatin1String("$HOME")))
                value = home + value.mid(5);
            // The desktop marks a disabled folder by pointing it at the home folder itself.
            if (value.startsWith(QLatin1Char('/')) && QDir(value) != QDir(home))
                folder = value;
        }
    }
    return folder;
}

} // namespace

QString GetPublicDocumentsFolder()
{
    // The system's shared documents folder: $PUBLIC/Documents when an administrator (or a
    // test) points PUBLIC at a folder all users share, as on the platform this program
    // comes from; otherwise the desktop's public-share folder, the nearest Linux has.
    const QString publicVar = qEnvironmentVariable("PUBLIC");
    // With PUBLIC=/srv/pub the candidate is /srv/pub/Documents; without PUBLIC it is the
    // public-share folder, which is empty when HOME is unset.
    const QString system = publicVar.isEmpty() ? publicShareFolder() : publicVar + QStringLiteral("/Documents");
    // The candidate is returned only if it exists or can be created; otherwise the fallback below
    // returns a path without creating it.
    if (!system.isEmpty() && QDir().mkpath(system) && QFileInfo(system).isDir())
        return withSlash(system);

    // PUBLIC, when set, also heads the fallback, so a PUBLIC whose Documents folder could not be
    // made still yields PUBLIC/Documents/.
    QString root = publicVar;
    if (root.isEmpty())
        root = qEnvironmentVariable("ALLUSERSPROFILE");
    if (root.isEmpty())
        throw Exception(QStringLiteral("ALLUSERSPROFILE environment variable not set."));
    return withSlash(root) + QStringLiteral("Documents/");
}

std::unique_ptr<QFile> OpenFileStream(const QString &fileName, QIODevice::OpenMode mode)
{
    auto file = std::make_unique<QFile>(fileName);
    // Truncate names no access mode, so WriteOnly is added; the same flag chooses which exception
    // a failure raises.
    const bool create = mode.testFlag(QIODevice::Truncate);
    if (create)
        mode |= QIODevice::WriteOnly;
    // errno is cleared so that a stale value from an earlier call is not reported, and it is read
    // before errorString and Format can change it.
    errno = 0;
    if (!file->open(mode)) {
        const int error = errno;
        if (create)
            throw EFCreateError(Format(QStringLiteral("Cannot create file \"%s\". %s"), {fileName, file->errorString()}), error);
        throw EFOpenError(Format(QStringLiteral("Cannot open file \"%s\". %s"), {fileName, file->errorString()}), error);
    }
    return file;
}

std::unique_ptr<QFile> OpenFileStreamWithRetry(const QString &fileName, QIODevice::OpenMode mode, int retries,
                                               int delayMs, const TFileStreamOpener &open,
                                               const TFileBusyTest &isBusy)
{
    // With retries 2 and delayMs 100 there are attempts 0, 1 and 2, with waits of 100 ms and 200
    // ms between them; the third failure is rethrown.
    for (int attempt = 0;; ++attempt) {
        try {
            return open(fileName, mode);
        } catch (const EFCreateError &e) {
            // Only creation errors are caught; EFOpenError and any other exception leave at once.
            if (attempt >= retries || !isBusy(e))
                throw;
        }
        // The wait grows linearly with the attempt, and the product is computed in ulong rather
        // than int.
        QThread::msleep(ulong(delayMs) * ulong(attempt + 1));
    }
}

std::unique_ptr<QFile> OpenFileStreamWithRetry(const QString &fileName, QIODevice::OpenMode mode, int retries,
                                               int delayMs)
{
    // The default busy test accepts only ETXTBSY.
    return OpenFileStreamWithRetry(fileName, mode, retries, delayMs, OpenFileStream,
                                   [](const EFCreateError &e) { return e.OsError() == ETXTBSY; });
}

QString GetBackupFileName(const QString &fileName, const QString &folder)
{
    const QFileInfo info(fileName);
    QString dir = folder.isEmpty() ? info.absolutePath() : folder;
    // Trailing slashes are trimmed, but a lone "/" is kept so the root folder stays usable.
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    // A failure to create the folder is not reported here.
    QDir().mkpath(dir);
    const QString base = withSlash(dir) + info.fileName();
    QString candidate = base + QStringLiteral(".old");
    // Numbering starts at 1 after the plain name and stops at the first free name, e.g. x.ini.old,
    // then x.ini.1.old, then x.ini.2.old.
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = base + QLatin1Char('.') + QString::number(n) + QStringLiteral(".old");
    return candidate;
}

// ---- Strings ---------------------------------------------------------------------------------

QString IfThenStr(bool condition, const QString &ifTrue, const QString &ifFalse)
{
    return condition ? ifTrue : ifFalse;
}

QString StripEnclosingChar(const QString &text, QChar c)
{
    QString result = text;
    // A text "a" in quotes gives a; a lone quote gives an empty text, because nothing is left to
    // chop after the leading one goes.
    if (result.startsWith(c))
        result.remove(0, 1);
    if (result.endsWith(c))
        result.chop(1);
    return result;
}

int IndexOfListText(const QStringList &list, const QString &text, bool endsMode)
{
    for (int i = 0; i < list.size(); ++i) {
        // The roles are reversed between modes: by default the entry must contain the text, while
        // in endsMode the text must end with the entry, e.g. "Lang.INI" matches ".ini". An empty
        // text matches the first entry in the default mode.
        const bool hit = endsMode ? text.endsWith(list[i], Qt::CaseInsensitive) : list[i].contains(text, Qt::CaseInsensitive);
        if (hit)
            return i;
    }
    return -1;
}

void RaiseFmt(const QString &format, std::initializer_list<FormatArg> args)
{
    throw Exception(Format(format, args));
}

bool IsDebugging()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!status.atEnd()) {
        const QByteArray line = status.readLine();
        // The field holds the tracing process's id, 0 when there is none; the ten characters of
        // "TracerPid:" are skipped before parsing. An unreadable file or a missing line gives
        // false.
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed().toLongLong() != 0;
    }
    return false;
}
