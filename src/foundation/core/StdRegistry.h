#pragma once
// The application's identity and places on disk: the application information (name, version,
// help file, web pages, per-user values kept between runs), the folder functions built on it,
// the copying of installed files into the user's folders, the web links and the help display.
// Beside them, the environment services: detection of a second running copy, tolerant readers
// of the older registry values that are migrated once, and a file's time stamps.
//
// Folder results end with "/". Installed files live beside the executable, as an installation
// keeps them; the web addresses come from zandrel.conf there (section [Web]), with built-in
// defaults for every key that is missing.

#include "foundation/core/DataFileLocator.h"
#include "foundation/core/Serializable.h"
#include "platform/FileTimes.h"
#include "platform/LegacyRegistry.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

// --- Start-up and end ------------------------------------------------------------------------

// Points the hooks of the lower layers at this module: the program name and the CSV log of
// the older logging layer, the folder macros of the common utilities and the application name
// of the window-placement store. Runs after the logging layers have started (their start-up
// puts their hooks back to the defaults). The hooks look at the application information each
// time they are called, so it may be created later.
void InitStdRegistry();
// Program end: releases the instance lock, removes the per-process temporary folder when it is
// empty and frees the application information.
void FinalizeStdRegistry();

// The application name of the window-placement store: set by InitStdRegistry to the program
// name without blanks. Default: the executable's file name without extension.
extern TGetStringFunc FormInfoApplicationNameHook;

// --- Application information -----------------------------------------------------------------

enum TCopyInstallFileMode { cifmFirstRun, cifmUpgradeKeepExisting, cifmUpgradeOverwrite };

// The main form's handler for the about box's buttons.
using TAboutButtonEvent = std::function<void(QObject *source, int button)>;

// The web addresses that are configuration items (zandrel.conf beside the executable).
struct TWebConfiguration
{
    QString site;                // the maker's web site, without a trailing "/"
    QString supportEmail;        // the maker's support e-mail address
    QString mailingListService;  // the mailing-list service's web address, without a trailing "/"
    QString mailLinkRecipient;   // the placeholder recipient of the "tell a friend" mail link
    QString server;              // the web server of the update check and the support chat
    QString downloadPage;        // the page an update offer opens when the server names none

    // Reads `fileName` (an INI file, section [Web]: Site, SupportEmail, MailingListService,
    // MailLinkRecipient, Server, DownloadPage); a missing file or key gives the built-in
    // default (Server: the site; DownloadPage: the site + "/download.html").
    static TWebConfiguration load(const QString &fileName);
    // InstallFolder() + "zandrel.conf".
    static TWebConfiguration loadInstalled();
};

// One per process (GetAppInfo). Persisted per user in the data file
// <LOCALAPPDATA>/Velmora/<program name>/AppInfo.xml: DateForUpdateCheck, IsFirstDay,
// EmailAddress and RootDir.
class TAppInfo : public TSerializableObject
{
    Q_OBJECT
    Q_PROPERTY(double DateForUpdateCheck MEMBER DateForUpdateCheck)
    Q_PROPERTY(bool IsFirstDay MEMBER IsFirstDay)
    Q_PROPERTY(QString EmailAddress MEMBER EmailAddress)
    // Reads as InstallFolder(), so the saved values carry the install folder; values written
    // to it (also when loading) are ignored.
    Q_PROPERTY(QString RootDir READ RootDir WRITE SetRootDir)

public:
    // Makes the application information, loads the per-user values over the defaults and makes
    // it the singleton (an earlier one is freed). A data file that cannot be read is kept as a
    // backup copy (".old") and the values start afresh. The web configuration is read from the
    // install folder.
    static TAppInfo *Create(const QString &AProgramName, const QString &AEGroupName, const QString &AProductHomePage,
                            const QString &AVelmoraHomePage, const QString &AHelpFile,
                            const TAboutButtonEvent &AOnButton = {});

    ~TAppInfo() override;

    // The per-user values' data file, relative to the per-user folder.
    static QString DataFileName(const QString &AProgramName);

    QString programName;         // "Zandrel"
    QString version;             // the executable's short file version
    QString BitNess;             // "x64"
    QString helpFile;            // "zandrel.chm"
    QString logFilenameBaseName; // "Velmora": base name of the CSV log
    QString eGroupName;          // "zandrel": the product's mailing-list group
    QString fproductHomePage;    // the maker's web site + "/zandrel.html"
    QString fVelmoraHomePage;    // the maker's web site, without a trailing "/"
    QString fsupportPage;        // the maker's web site + "/support.html"
    QString fUserFolder;         // cache of userFolder()
    TAboutButtonEvent onButton;
    QString threadId;            // the support chat's conversation of this run; not persisted

    // Persisted.
    double DateForUpdateCheck = 0; // the day on or after which the next update check is due
    bool IsFirstDay = true;        // true until the per-user values have been saved once
    QString EmailAddress;          // as last given in the support chat

    QString RootDir() const;
    void SetRootDir(const QString &) {}

    // The current year, four digits.
    static QString getYear();
    // Sets IsFirstDay to false and saves the per-user values.
    void StdSaveRegistry();
    // False when no check is planned (DateForUpdateCheck 0), when the program was started with
    // command-line parameters, or before the due day; otherwise plans the next check seven days
    // from today and answers true.
    bool updateRequired();

    // Folders.
    static QString myDocuments();
    QString userDataFolder() const;
    QString userFolder();
    QString UserLanguageFolder();
    static QString programFilesX64();
    static QString programFilesX86();

    // Copies InstallFolder + offset + the files matching `wildcard` (no folders) into
    // `newFolder` (created), keeping each file's modification time. An existing file there is
    // replaced only in cifmUpgradeOverwrite mode and only when it is older than the installed
    // one. Copy failures are not reported.
    void copyInstallFiles(const QString &offset, const QString &wildcard, const QString &newFolder,
                          TCopyInstallFileMode ACopyMode);

    // Web pages. Every address carries application, version and the caller's source tag.
    QString trackURL(const QString &url, const QString &source) const;
    QString VelmoraHomePage(const QString &source) const;
    QString productHomePage(const QString &source) const;
    QString supportPage(const QString &source) const;
    QString languagePage(const QString &source) const;
    QString chatSupportPage(const QString &source) const;
    QString uninstallPage(const QString &source) const;
    QString troubleshootingPage(const QString &source) const;
    // The mailing-list service + "/subscribe/" + group + "?user=" + the URL-encoded e-mail address.
    QString eGroupsURL(const QString &AGroupName) const;
    QString eGroupsSubscribeURL() const;
    QString supportEmail() const;
    // "mailto:" + the placeholder recipient + "?Subject=" + the program name (URL-encoded).
    QString tellAFriend() const;
    // The configured web server (without a trailing "/") and default download page.
    QString webServer() const { return FWeb.server; }
    QString downloadPage() const { return FWeb.downloadPage; }

    int GetVersion() const override { return 1; }

private:
    TAppInfo(const QString &AProgramName, const QString &AEGroupName, const QString &AProductHomePage,
             const QString &AVelmoraHomePage, const QString &AHelpFile, const TAboutButtonEvent &AOnButton);
    static TAppInfo *build(const QString &AProgramName, const QString &AEGroupName, const QString &AProductHomePage,
                           const QString &AVelmoraHomePage, const QString &AHelpFile,
                           const TAboutButtonEvent &AOnButton, const QString &dataFile);

    TWebConfiguration FWeb;
};

// The program's own creation at start-up: takes the instance lock "Zandrel" (AlreadyRunning)
// in the per-user runtime folder, then creates the application information of Zandrel with
// the web site of the installed configuration.
TAppInfo *CreateZandrelAppInfo(const TAboutButtonEvent &AOnButton = {});

// The singleton. Used before it exists: logs the error with the call stack and raises.
TAppInfo *GetAppInfo();
// The singleton or null.
TAppInfo *AppInfoExists();
// Frees the singleton (program end; tests).
void FreeAppInfo();

// The program name, else the executable's file name with its extension.
QString GetProgramName();

// The file version of `fileName` (this executable when empty) as GetFileVersion gives it with
// error codes. `shortForm` with build 0: "major.minor.release", or "major.minor" when release
// is 0 too. An empty result becomes "-0.0".
QString FileVersionString(const QString &fileName = QString(), bool shortForm = true);
QString FileVersionString(const QString &fullText, quint16 major, quint16 minor, quint16 release, quint16 build,
                          bool shortForm);

// The value of an environment variable; empty when unset or empty.
QString GetEnvVar(const QString &name);

// --- Folders ---------------------------------------------------------------------------------

// The folder of the running program (RunningModuleFileName), made absolute; a last folder
// named "x64" (any case) is dropped so that a 64-bit build kept there shares the install folder.
QString InstallFolder();
// The temporary folder (TMPDIR, else /tmp).
QString TempFolder();
// This process's private temporary folder, "<program name>-<pid>-XXXXXX" made by mkdtemp
// (mode 0700) in TempFolder() on first use, and again when it has gone. Empty when it cannot
// be made (the reason is logged).
QString ProcessTempFolder();
// Creates `dir` with its parents; true when it exists afterwards. A failure is logged.
bool ForceFolder(const QString &dir);

// Replaces, without regard to case and in this order, %MyDocuments%, %ZqUserFolder%,
// %ZqAppFolder% and %ZqUserDataFolder% by those folders (without the trailing "/").
QString ExpandFolderMacros(const QString &text);


// --- Web links and help ----------------------------------------------------------------------

// Percent-encoding of the UTF-8 bytes: A-Z a-z 0-9 * - . _ stay; every other byte becomes
// "%XX" (upper-case hexadecimal).
QString UrlEncode(const QString &text);

// The application's help file (the install folder joined with the help file name); set at
// start-up.
QString ApplicationHelpFile();
void SetApplicationHelpFile(const QString &fileName);

// Help display. A failure is shown as "Error displaying HTML Help:" followed by the reason;
// the contents and index then answer 0 (non-zero on success). `window` is only a parent hint.
bool ShowHelpContext(int context);
int ShowHelpContents(QWidget *window = nullptr);
int ShowHelpIndex(QWidget *window = nullptr);

// --- Second running copy ---------------------------------------------------------------------

// Set by CreateInstanceMutexes when another copy held the instance lock.
extern bool AlreadyRunning;

// Takes the per-user instance lock (the file "instance.lock" in the program's per-user runtime
// folder `runtimeFolder`) and sets AlreadyRunning when another copy holds it. `name` is the
// program's name, kept for the callers' sake: the runtime folder is already the program's own.
void CreateInstanceMutexes(const QString &name, const QString &runtimeFolder);
void ReleaseInstanceMutexes();

// --- Registry values -------------------------------------------------------------------------
// Each reader answers the default when the value is missing or of another type; with
// deleteAfter the value is deleted afterwards whether or not it could be read.

int RegReadIntegerDef(TRegistry &registry, const QString &name, int def, bool deleteAfter);
bool RegReadBoolDef(TRegistry &registry, const QString &name, bool def, bool deleteAfter);
QString RegReadStringDef(TRegistry &registry, const QString &name, const QString &def, bool deleteAfter);

// Closes the open key; with deleteIfEmpty, removes `key` (relative to the root) when the key
// held neither values nor subkeys.
void RegCloseKeyDeleteIfEmpty(TRegistry &registry, bool deleteIfEmpty, const QString &key);
// RegCloseKeyDeleteIfEmpty, then frees the registry object (also when the first step raised).
void RegFreeDeleteIfEmpty(std::unique_ptr<TRegistry> &registry, bool deleteIfEmpty, const QString &key);

// --- File times ------------------------------------------------------------------------------
// Times are those of platform::FileTimes (nanoseconds since 1970, absent = unknown / unchanged).
// The creation time cannot be set on Linux: it is read where the file system keeps it and
// ignored when setting.

// Finds `path` as a plain file: folders and hidden files (names beginning with ".") are not
// found. On success fills `times` and returns true; otherwise leaves `times` alone.
bool GetFileDateTime(const QString &path, platform::FileTimes &times);
// Sets the given times; absent ones stay. `error` (when given) receives 0 or the errno.
bool SetFileDateTime(const QString &path, const platform::FileTimes &times, int *error = nullptr);
bool GetFileDate(const QString &path, platform::FileTimes &times);
// The run has already chosen which times to pass from its settings; they are set as given.
bool SetFileDate(const QString &path, const platform::FileTimes &times);

// True when `path` lies on a network file system.
bool IsNetworkDrive(const QString &path);
