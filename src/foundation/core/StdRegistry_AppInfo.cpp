// The application information, its per-user values, the folder functions, the copying of
// installed files and the start-up hooks.

#include "foundation/core/StdRegistry.h"


#include "foundation/core/CommonUtils.h"
#include "foundation/core/Logging_C.h"
#include "foundation/core/ZqApplication.h"
#include "foundation/core/ZqIniFiles.h"
#include "foundation/core/logging.h"
#include "platform/AtomicWrite.h"
#include "platform/Paths.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cmath>

#include <unistd.h>

namespace {

// The maker name is the first folder level under each per-user folder below. It is also the log
// file's base name and the first part of DataFileName.
const QString Maker = QStringLiteral("Velmora");

// The singleton is made and freed on the GUI thread at start-up and at the end; other threads
// only read it in between.
TAppInfo *g_appInfo = nullptr;

// The trailing delimiter is added only to a non-empty folder, so an unknown folder stays empty
// instead of becoming a bare delimiter.
QString withDelimiter(const QString &folder)
{
    return folder.isEmpty() ? folder : IncludeTrailingPathDelimiter(folder);
}

// LOCALAPPDATA, else APPDATA (else the desktop's per-user data folder, as the paths layer
// gives it); raises when none is known.
QString localAppDataRoot()
{
    QString base = GetEnvVar(QStringLiteral("LOCALAPPDATA"));
    if (base.isEmpty())
        base = platform::appDataPath();
    if (base.isEmpty())
        throw Exception(QStringLiteral("Neither LOCALAPPDATA nor APPDATA environment variables are set."));
    return IncludeTrailingPathDelimiter(base);
}

QString defaultFormInfoApplicationName()
{
    return QFileInfo(RunningModuleFileName()).completeBaseName();
}

// Once the application information exists, this is its program name with every space removed ("My
// App" gives "MyApp"). Before that, it is the base name of the running executable.
QString formInfoApplicationName()
{
    if (TAppInfo *info = AppInfoExists())
        return QString(info->programName).remove(QLatin1Char(' '));
    return defaultFormInfoApplicationName();
}

// Logging never raises: without a known per-user data folder the log goes to the documents.
QString csvLogFileName()
{
    if (TAppInfo *info = AppInfoExists()) {
        // userDataFolder throws when no per-user data root is known. The exception is swallowed
        // here so that the documents fallback below is used instead.
        try {
            return info->userDataFolder() + info->logFilenameBaseName + QStringLiteral(".log");
        } catch (const std::exception &) {
        }
    }
    return TAppInfo::myDocuments() + QStringLiteral("velmora.log");
}

// The parameters the program was started with (without its own name).
QStringList programParameters()
{
    // Without a QCoreApplication instance, the list is empty instead of the arguments being read.
    return QCoreApplication::instance() ? QCoreApplication::arguments().mid(1) : QStringList();
}

// Shared by every thread that calls ProcessTempFolder. The mutex guards the folder name, which
// FinalizeStdRegistry also clears.
struct ProcessTemp
{
    QMutex lock;
    QString folder; // with a trailing "/"; empty until made
};

ProcessTemp &processTemp()
{
    // A function-local static is built on first use, so the mutex exists before any thread locks
    // it.
    static ProcessTemp temp;
    return temp;
}

} // namespace

// Until InitStdRegistry runs, this hook gives the executable's base name, even after the
// application information exists.
TGetStringFunc FormInfoApplicationNameHook = &defaultFormInfoApplicationName;

// --- Start-up and end ------------------------------------------------------------------------

void InitStdRegistry()
{
    // Points the shared hooks at this file's functions. Code that goes through the hooks reaches
    // the application information only after this has run.
    ProgramNameHook = &GetProgramName;
    CsvLogFileNameHook = &csvLogFileName;
    ExpandFolderMacrosHook = &ExpandFolderMacros;
    FormInfoApplicationNameHook = &formInfoApplicationName;
}

void FinalizeStdRegistry()
{
    // The instance mutexes are released first, then the process temporary folder is dealt with,
    // and the application information is freed last.
    ReleaseInstanceMutexes();
    {
        ProcessTemp &temp = processTemp();
        QMutexLocker guard(&temp.lock);
        // rmdir fails on a folder that still holds files, so such a folder stays on disk. The name
        // is cleared either way, so a later ProcessTempFolder call makes a new folder.
        if (!temp.folder.isEmpty())
            QDir().rmdir(temp.folder); // only when empty
        temp.folder.clear();
    }
    FreeAppInfo();
}

// --- The singleton ---------------------------------------------------------------------------

TAppInfo *GetAppInfo()
{
    // This logs the error and throws rather than returning null. The hooks in this file use
    // AppInfoExists instead, so they never meet this throw.
    if (!g_appInfo) {
        const QString text = QStringLiteral("The application information was used before it was created.");
        LogMsg(text, lvError, true);
        throw Exception(text);
    }
    return g_appInfo;
}

TAppInfo *AppInfoExists()
{
    return g_appInfo;
}

void FreeAppInfo()
{
    // Deleting null does nothing, so a second call only clears the pointer again.
    delete g_appInfo;
    g_appInfo = nullptr;
}

QString GetProgramName()
{
    if (g_appInfo)
        return g_appInfo->programName;
    // Before the application information exists, this gives the executable's file name with its
    // extension.
    return QFileInfo(RunningModuleFileName()).fileName();
}

QString GetEnvVar(const QString &name)
{
    // The result is empty both when the variable is unset and when it is set to an empty value.
    // The name is converted through the local 8-bit encoding.
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

QString FileVersionString(const QString &fullText, quint16 major, quint16 minor, quint16 release, quint16 build,
                          bool shortForm)
{
    QString result = fullText;
    // Only a short form with a zero build number is shortened. Major 3, minor 1, release 2 give
    // "3.1.2", and release 0 gives "3.1". A nonzero build keeps the full text.
    if (shortForm && build == 0 && !fullText.isEmpty())
        result = release != 0 ? Format(QStringLiteral("%d.%d.%d"), {major, minor, release})
                              : Format(QStringLiteral("%d.%d"), {major, minor});
    // An empty full text falls back to "-0.0".
    return result.isEmpty() ? QStringLiteral("-0.0") : result;
}

QString FileVersionString(const QString &fileName, bool shortForm)
{
    // GetFileVersion fills the four numbers. An empty file name means the running module itself.
    std::uint16_t major, minor, release, build;
    const QString text =
        GetFileVersion(fileName.isEmpty() ? GetLongModuleFileName() : fileName, major, minor, release, build, true);
    return FileVersionString(text, major, minor, release, build, shortForm);
}

// --- TAppInfo --------------------------------------------------------------------------------

TAppInfo::TAppInfo(const QString &AProgramName, const QString &AEGroupName, const QString &AProductHomePage,
                   const QString &AVelmoraHomePage, const QString &AHelpFile, const TAboutButtonEvent &AOnButton)
    : programName(AProgramName),
      version(FileVersionString()),
      BitNess(GetPlatformText()),
      helpFile(AHelpFile),
      logFilenameBaseName(Maker),
      eGroupName(AEGroupName),
      fproductHomePage(AProductHomePage),
      fVelmoraHomePage(AVelmoraHomePage),
      fsupportPage(AVelmoraHomePage + QStringLiteral("/support.html")),
      onButton(AOnButton),
      FWeb(TWebConfiguration::loadInstalled())
{
    // These are default values: the first update check falls five days after today, and the first
    // day is marked.
    SetDefaultPropValue(QStringLiteral("DateForUpdateCheck"), Date() + 5);
    SetDefaultPropValue(QStringLiteral("IsFirstDay"), true);
}

TAppInfo::~TAppInfo() = default;

QString TAppInfo::DataFileName(const QString &AProgramName)
{
    // The path is relative to a registry root: maker, program name, then AppInfo.xml. Create
    // resolves it for the user scope through GetRegistryFileName.
    return Maker + QLatin1Char('/') + AProgramName + QStringLiteral("/AppInfo.xml");
}

TAppInfo *TAppInfo::build(const QString &AProgramName, const QString &AEGroupName, const QString &AProductHomePage,
                          const QString &AVelmoraHomePage, const QString &AHelpFile,
                          const TAboutButtonEvent &AOnButton, const QString &dataFile)
{
    // The unique_ptr frees the half-built object if preparing the registry or loading the file
    // throws. release hands ownership to the caller only on success.
    std::unique_ptr<TAppInfo> info(
        new TAppInfo(AProgramName, AEGroupName, AProductHomePage, AVelmoraHomePage, AHelpFile, AOnButton));
    info->PrepareFileRegistry(dataFile);
    info->afterConstruction(); // loads the data file when it exists
    return info.release();
}

TAppInfo *TAppInfo::Create(const QString &AProgramName, const QString &AEGroupName, const QString &AProductHomePage,
                           const QString &AVelmoraHomePage, const QString &AHelpFile,
                           const TAboutButtonEvent &AOnButton)
{
    const QString dataFile = GetRegistryFileName(DataFileName(AProgramName), frftUser);
    TAppInfo *info = nullptr;
    try {
        // A failed read is retried once after the data file is renamed to its backup name, so the
        // second build finds no file and starts from defaults. An exception from that second build
        // reaches the caller.
        info = build(AProgramName, AEGroupName, AProductHomePage, AVelmoraHomePage, AHelpFile, AOnButton, dataFile);
    } catch (const std::exception &e) {
        // Losing these few values is better than a program that cannot start; the file is kept
        // for whoever wants to look at it.
        const QString backup = GetBackupFileName(dataFile);
        TLogger::GetLogger()->logError(QStringLiteral("Cannot read %s, starting afresh (kept as %s)"),
                                       {dataFile, backup}, &e);
        QFile::rename(dataFile, backup);
        info = build(AProgramName, AEGroupName, AProductHomePage, AVelmoraHomePage, AHelpFile, AOnButton, dataFile);
    }
    // Any earlier singleton is freed before the new one is installed, so a second Create replaces
    // the first.
    delete g_appInfo;
    g_appInfo = info;
    return info;
}

TAppInfo *CreateZandrelAppInfo(const TAboutButtonEvent &AOnButton)
{
    const QString name = QStringLiteral("Zandrel");
    // The instance mutexes are made under the runtime folder before the application information.
    // The installed web configuration is read here for the page addresses and read again by the
    // TAppInfo constructor.
    CreateInstanceMutexes(name, platform::runtimePath());
    const TWebConfiguration web = TWebConfiguration::loadInstalled();
    return TAppInfo::Create(name, QStringLiteral("zandrel"), web.site + QStringLiteral("/zandrel.html"), web.site,
                            QStringLiteral("zandrel.chm"), AOnButton);
}

QString TAppInfo::RootDir() const
{
    return InstallFolder();
}

QString TAppInfo::getYear()
{
    return FormatDateTime(QStringLiteral("yyyy"), Date());
}

void TAppInfo::StdSaveRegistry()
{
    // The flag is cleared before saving, so the file written records that the first day is over.
    // The file is saved in the XML format.
    IsFirstDay = false;
    SaveToFileRegistry(smXML, {});
}

bool TAppInfo::updateRequired()
{
    // No check is due when checking is switched off (due date zero) or when the program was
    // started with any parameters.
    if (DateForUpdateCheck == 0 || !programParameters().isEmpty())
        return false;
    // floor drops the time of day. With the due day at 45000 and today at 45002, the check runs
    // and the next one falls on 45009.
    const TDateTime today = std::floor(Now());
    if (today < DateForUpdateCheck)
        return false;
    DateForUpdateCheck = today + 7;
    return true;
}

// --- Folders ---------------------------------------------------------------------------------

QString InstallFolder()
{
    // This is the running executable's folder, with a trailing delimiter.
    QString folder = IncludeTrailingPathDelimiter(QFileInfo(RunningModuleFileName()).absolutePath());
    // A 64-bit build kept in an "x64" subfolder shares the install folder of the other one.
    if (folder.endsWith(QStringLiteral("/x64/"), Qt::CaseInsensitive))
        folder.chop(4);
    // chop(4) removes "x64/" and keeps the slash before it, so ".../app/x64/" becomes ".../app/".
    return folder;
}

QString TempFolder()
{
    return IncludeTrailingPathDelimiter(QDir::tempPath());
}

QString ProcessTempFolder()
{
    ProcessTemp &temp = processTemp();
    QMutexLocker guard(&temp.lock);
    // A folder is made on the first call, and again whenever the stored one has gone from disk.
    if (temp.folder.isEmpty() || !QFileInfo(temp.folder).isDir()) {
        // A private folder with a name nobody can take first: the shared temporary folder is
        // writable by everyone.
        QString error;
        const QString made =
            platform::makeTempDir(Format(QStringLiteral("%s-%d-"), {GetProgramName(), qint64(::getpid())}), &error);
        // On failure the error is logged and the stored name becomes empty. The caller then gets
        // an empty text, and the next call tries again.
        if (made.isEmpty())
            TLogger::GetLogger()->logError(error);
        temp.folder = withDelimiter(made);
    }
    return temp.folder;
}

bool ForceFolder(const QString &dir)
{
    const QString folder = ExcludeTrailingPathDelimiter(dir);
    // mkpath also succeeds for a folder that already exists. The result says whether the folder
    // exists afterwards, not whether this call made it.
    if (!QDir().mkpath(folder))
        TLogger::GetLogger()->logError(QStringLiteral("cannot force directories for %s"), {folder});
    return QFileInfo(folder).isDir();
}

QString TAppInfo::myDocuments()
{
    const QString folder = platform::documentsPath();
    // An unknown documents folder gives an empty text, which userFolder checks before building
    // paths on it.
    if (folder.isEmpty())
        return QString();
    if (!QFileInfo(folder).isDir())
        ForceFolder(folder);
    return IncludeTrailingPathDelimiter(folder);
}

QString TAppInfo::userDataFolder() const
{
    // Nothing is cached: each call builds the path again and checks the disk. It throws whenever
    // localAppDataRoot does.
    const QString folder = localAppDataRoot() + Maker + QLatin1Char('/') + programName + QLatin1Char('/');
    if (!QFileInfo(folder).isDir())
        ForceFolder(folder);
    return folder;
}

QString TAppInfo::userFolder()
{
    // The folder is cached after the first success. A throw leaves the cache empty, so the next
    // call tries again.
    if (fUserFolder.isEmpty()) {
        const QString documents = myDocuments();
        if (documents.isEmpty())
            throw Exception(QStringLiteral("'My Documents' folder does not exist - nowhere to copy settings"));
        const QString folder = documents + Maker + QLatin1Char('/') + programName + QLatin1Char('/');
        if (!QFileInfo(folder).isDir()) {
            ForceFolder(folder);
            // The current directory moves to the user folder only on the call that creates the
            // folder.
            QDir::setCurrent(folder);
        }
        fUserFolder = folder;
    }
    return fUserFolder;
}

QString TAppInfo::UserLanguageFolder()
{
    return userFolder() + QStringLiteral("Languages/");
}

// The environment variables that name these folders on the other platform; nothing on this
// system sets them unless the user does, and then the answer is empty.
QString TAppInfo::programFilesX64()
{
    // ProgramW6432 is tried first, then ProgramFiles; the result is empty when neither is set.
    QString folder = GetEnvVar(QStringLiteral("ProgramW6432"));
    if (folder.isEmpty())
        folder = GetEnvVar(QStringLiteral("ProgramFiles"));
    return withDelimiter(folder);
}

QString TAppInfo::programFilesX86()
{
    QString folder = GetEnvVar(QStringLiteral("ProgramFiles(x86)"));
    if (folder.isEmpty())
        folder = GetEnvVar(QStringLiteral("ProgramFiles"));
    return withDelimiter(folder);
}

void TAppInfo::copyInstallFiles(const QString &offset, const QString &wildcard, const QString &newFolder,
                                TCopyInstallFileMode ACopyMode)
{
    // The target is made first, and its trailing delimiter lets file names be appended directly.
    ForceFolder(newFolder);
    const QString target = IncludeTrailingPathDelimiter(newFolder);
    QString source = InstallFolder();
    if (!offset.isEmpty())
        source = IncludeTrailingPathDelimiter(platform::joinPath(source, offset));
    // Hidden and system files match the wildcard too, and the matches are copied in name order.
    const QFileInfoList files = QDir(source).entryInfoList(
        {wildcard}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &file : files) {
        const QString to = target + file.fileName();
        const QFileInfo existing(to);
        if (existing.exists()) {
            // An existing copy is replaced only in cifmUpgradeOverwrite mode, and only when it is
            // older than the installed file. In any other mode an existing file is kept.
            const bool mayReplace = ACopyMode == cifmUpgradeOverwrite
                && existing.lastModified() < file.lastModified();
            if (!mayReplace)
                continue;
        }
        // The copy is whole or absent, and keeps the installed file's modification time, so a
        // later upgrade sees the user's copy as no older than what it came from.
        QFile in(file.filePath());
        // A file that cannot be read or written is skipped without a report, and the remaining
        // files are still copied.
        if (!in.open(QIODevice::ReadOnly) || !platform::writeFileAtomically(to, in.readAll()))
            continue;
        QFile copied(to);
        // Qt sets a file time only on an open file.
        if (copied.open(QIODevice::ReadWrite))
            copied.setFileTime(file.lastModified(), QFileDevice::FileModificationTime);
    }
}

// --- Folder macros ---------------------------------------------------------------------------

QString ExpandFolderMacros(const QString &text)
{
    struct Macro
    {
        const char *name;
        QString (*folder)();
    };
    // Each entry pairs a macro with the function that gives its folder. The two entries that call
    // GetAppInfo throw when the application information does not exist yet.
    static const Macro macros[] = {
        {"%MyDocuments%", [] { return TAppInfo::myDocuments(); }},
        {"%ZqUserFolder%", [] { return GetAppInfo()->userFolder(); }},
        {"%ZqAppFolder%", [] { return InstallFolder(); }},
        {"%ZqUserDataFolder%", [] { return GetAppInfo()->userDataFolder(); }},
    };
    QString result = text;
    for (const Macro &m : macros) {
        const QString name = QLatin1String(m.name);
        // Folders are looked up only for macros the text holds: most texts hold none.
        if (result.contains(name, Qt::CaseInsensitive))
            result.replace(name, ExcludeTrailingPathDelimiter(m.folder()), Qt::CaseInsensitive);
    }
    return result;
}
