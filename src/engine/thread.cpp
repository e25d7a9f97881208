#include "engine/thread.h"

#include "engine/officeThreadCalls.h"

#include "engine/CellMatch.h"
#include "engine/ReplaceAnswers.h"
#include "engine/RunSharePoint.h"
#include "engine/ServerSaveWatch.h"
#include "foundation/core/LoadStrings.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/core/ZqIniFiles.h"
#include "foundation/core/logging.h"
#include "platform/ole/Automation.h"
#include "platform/ole/ClassRegistry.h"
#include "platform/ole/Dispatch.h"
#include "platform/StaleTempFolders.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

using engineole::ignoringFailure;
using engineole::member;
using engineole::objectOf;
using engineole::textOf;

namespace {

const QString SpreadsheetProgId = QStringLiteral("Excel.Application");

// The server holds one workbook of a name at a time. Runs side by side share it, so a workbook
// of the same name in another run's folder blocks an open only until that run closes it: the
// open is tried again for a while before it counts as failed.
constexpr int SameNameWaitMs = 15000;

bool sameNameOpenElsewhere(const std::exception &e)
{
    return rtl::exceptionMessage(e).contains(QLatin1String("You cannot open two documents with the same name"));
}

} // namespace

// ---------------------------------------------------------------------------------------
// THidden

void THidden::rehide(const ole::Variant &sheet) const
{
    const ole::Variant line = member(sheet, isRow ? QStringLiteral("Rows") : QStringLiteral("Columns"), {index});
    objectOf(line)->put(QStringLiteral("Hidden"), true);
}

// ---------------------------------------------------------------------------------------
// TEmailThread: class functions

TEmailThread::TEmailThread() = default;
TEmailThread::~TEmailThread() = default;

QString TEmailThread::ApplicationClassString(int appVersion) const
{
    if (appVersion >= 1 && appVersion <= 8)
        return SpreadsheetProgId + QLatin1Char('.') + QString::number(appVersion + 7);
    return SpreadsheetProgId;
}

QString TEmailThread::websitefolder() const
{
    return QStringLiteral("zandrel");
}

QString TEmailThread::msapp() const
{
    return QStringLiteral("Microsoft Excel");
}

QString TEmailThread::ProcessName() const
{
    // Whatever server the class registry starts for the spreadsheet is the process that a
    // restart has to end.
    if (const auto entry = ole::findClass(SpreadsheetProgId); entry && !entry->server.isEmpty())
        return QFileInfo(entry->server).fileName();
    return QStringLiteral("sheetserver");
}

// ---------------------------------------------------------------------------------------
// Configuring and restoring the application

namespace {
// Version "12.0" keeps its calculation settings as they are.
bool changesCalculation(const QString &version)
{
    return version != QLatin1String("12.0");
}
} // namespace

void TEmailThread::configureApp()
{
    TOfficeThread::configureApp();
    const ole::Variant app = connection().FApplication;
    const bool calculation = changesCalculation(connection().FOfficeApplicationVersion);
    ignoringFailure("configure Calculation", [&] {
        if (calculation) {
            oldCalculation = member(app, QStringLiteral("Calculation"));
            objectOf(app)->put(QStringLiteral("Calculation"), -4135); // manual
        }
    });
    ignoringFailure("configure CalculateBeforeSave", [&] {
        if (calculation) {
            oldCalculateBeforeSave = member(app, QStringLiteral("CalculateBeforeSave"));
            objectOf(app)->put(QStringLiteral("CalculateBeforeSave"), false);
        }
    });
    ignoringFailure("configure background error checking", [&] {
        const ole::Variant options = member(app, QStringLiteral("ErrorCheckingOptions"));
        oldErrorCheckingOptions = member(options, QStringLiteral("BackgroundChecking")).toBool();
        objectOf(options)->put(QStringLiteral("BackgroundChecking"), false);
    });
}

void TEmailThread::beforeDisconnect()
{
    TOfficeThread::beforeDisconnect();
    // Without a connection there is nothing to put back, and reconnecting only to restore
    // would start an application.
    const ole::Variant app = connection().FApplication;
    if (app.isEmptyNullOrNothing())
        return;
    const bool calculation = changesCalculation(connection().FOfficeApplicationVersion);
    ignoringFailure("restore Calculation", [&] {
        if (calculation)
            objectOf(app)->put(QStringLiteral("Calculation"), oldCalculation);
    });
    ignoringFailure("restore CalculateBeforeSave", [&] {
        if (calculation)
            objectOf(app)->put(QStringLiteral("CalculateBeforeSave"), oldCalculateBeforeSave);
    });
    ignoringFailure("restore background error checking", [&] {
        objectOf(member(app, QStringLiteral("ErrorCheckingOptions")))
            ->put(QStringLiteral("BackgroundChecking"), oldErrorCheckingOptions);
    });
}

// ---------------------------------------------------------------------------------------
// Configuration of the run

namespace {

struct TRunConfiguration
{
    QString substituteOpenPassword;
    QString suggestionUrl;
};

const TRunConfiguration &runConfiguration()
{
    static const TRunConfiguration configuration = [] {
        const QString fileName = InstallFolder() + QStringLiteral("zandrel.conf");
        // An unreadable file must not stop a run: its items fall back to the built-in values.
        std::unique_ptr<TZqMemIniFile> ini;
        try {
            if (QFileInfo::exists(fileName))
                ini = std::make_unique<TZqMemIniFile>(fileName);
        } catch (const std::exception &e) {
            LogException(lvWarning, QStringLiteral("Cannot read ") + fileName, e);
        }
        auto read = [&](const char *key, const QString &def) {
            const QString value = ini ? ini->ReadString(QStringLiteral("Run"), QLatin1String(key), QString()) : QString();
            return value.isEmpty() ? def : value;
        };
        return TRunConfiguration{read("SubstituteOpenPassword", QStringLiteral("quamt")),
                                 read("SuggestionUrl", QStringLiteral("https://www.velmora.example/quorvix/")).trimmed()};
    }();
    return configuration;
}

// The application's constants.
constexpr int xlValues = -4163;
constexpr int xlFormulas = -4123;
constexpr int xlWhole = 1;
constexpr int xlByRows = 1;
constexpr int xlNext = 1;
constexpr int xlColorIndexNone = -4142;
constexpr int xlCellTypeLastCell = 11;
constexpr int xlUpdateLinksNever = 2;
constexpr int msoAutomationSecurityByUI = 2;
constexpr int msoAutomationSecurityForceDisable = 3;
constexpr int PaletteSize = 56;
constexpr int MaxRow = 1048576;

// Open failures after which the application is not trusted with the next workbook.
bool applicationBroken(const QString &message)
{
    return message == QLatin1String("Call was rejected by callee") ||
           message == QLatin1String("The server threw an exception") ||
           message == QLatin1String("Unable to read file");
}

bool answered(int response, std::initializer_list<int> answers)
{
    return std::find(answers.begin(), answers.end(), response) != answers.end();
}

// The LookAt argument of the line; the run's lines are full search lines.
int lookAtOf(const TSearchLineBase *line)
{
    const auto *full = dynamic_cast<const TSearchLine *>(line);
    return full ? full->lookAt() : 2;
}

ole::NamedArguments replaceArguments(const TSearchLineBase *line, const QString &replacement)
{
    return {{QStringLiteral("What"), line->Search_Box},
            {QStringLiteral("Replacement"), replacement},
            {QStringLiteral("LookAt"), lookAtOf(line)},
            {QStringLiteral("SearchOrder"), xlByRows},
            {QStringLiteral("MatchCase"), line->Match_Case},
            {QStringLiteral("MatchByte"), line->MatchByte},
            {QStringLiteral("ReplaceFormat"), line->Highlight == 1 || line->Highlight == 2}};
}

} // namespace

QString TEmailThread::substituteOpenPassword()
{
    return runConfiguration().substituteOpenPassword;
}

QString TEmailThread::suggestionUrl()
{
    return runConfiguration().suggestionUrl;
}

// ---------------------------------------------------------------------------------------
// The run

int TEmailThread::runProcess()
{
    setStatus(TranslateStr(5000, QStringLiteral("Connecting to Excel...")));
    LogMsg(QStringLiteral("connecting to application"), lvDebug);
    connectApplication();

    if (!settings->Password.isEmpty())
        FOpenPassword = settings->Password;
    else if (settings->AllowAlerts)
        FOpenPassword.clear();
    else
        FOpenPassword = substituteOpenPassword();

    sheetStates.clear();
    documentsChanged = 0;
    LogMsg(QStringLiteral("checking for open documents"), lvDebug);
    if (interactive && member(member(officeApplication(), QStringLiteral("Workbooks")), QStringLiteral("Count")).toInt() > 1)
        askFromThread(TranslateStr(5062, QStringLiteral("** Microsoft Excel might be open.\r\nPlease close Microsoft Excel first")),
                      mtWarning, mbOK);

    FLookIn = lookInUnion();
    restartTimeoutTimer();
    LogMsg(QStringLiteral("now we start working"), lvDebug);

    createSharePointClient();
    const auto freeClient = qScopeGuard([this] { freeSharePointClient(); });
    while (takeNextFile()) {
        LogFmt(QStringLiteral("got file %s from %d total files"),
               {runsharepoint::shownPath(currentFilename), int(fileQueue().count())}, lvDebug);
        if (isCancelled())
            break;
        // A SharePoint document is processed in its working copy; one that cannot be had
        // has its row already.
        if (!SharePointCheckCurrentFileName())
            continue;
        // Only in a server this run started: in one it found running, the open workbooks may
        // be another run's or a person's.
        if (settings->DisableAddins && connection().weCreatedApplication && FMayHaveLeftOpen)
            closeOpenWorkbooks();
        processCurrentFile();
    }
    return 0;
}

int TEmailThread::lookInUnion() const
{
    int lookIn = 0;
    for (int i = 0; i < settings->lineCount(); ++i)
        if (const TSearchLineBase *line = settings->line(i))
            lookIn |= line->Ranges;
    if (settings->LinkReport)
        lookIn |= lookInHyperlinks | lookInLinks;
    return lookIn;
}

bool TEmailThread::processHidden() const
{
    const auto *full = dynamic_cast<const TSettings *>(settings);
    return full && full->ProcessHidden;
}

void TEmailThread::closeOpenWorkbooks()
{
    FMayHaveLeftOpen = false;
    try {
        const ole::Variant books = member(officeApplication(), QStringLiteral("Workbooks"));
        const int open = member(books, QStringLiteral("Count")).toInt();
        if (open <= 0)
            return;
        LogFmt(QStringLiteral("closing %d open workbooks"), {open}, lvDebug);
        int index = 1;
        while (member(books, QStringLiteral("Count")).toInt() >= index) {
            const ole::Variant book = member(books, QStringLiteral("Item"), {index});
            // Another run of this user may have found our server running and be working on
            // its own workbooks in it: only what this run opened (and failed to close) goes.
            const QString fullName = member(book, QStringLiteral("FullName")).toString();
            if (!FOpenedByRun.contains(QDir::cleanPath(fullName))) {
                ++index;
                continue;
            }
            try {
                objectOf(book)->call(QStringLiteral("Close"), {false});
            } catch (const std::exception &) {
                FMayHaveLeftOpen = true;
                LogMsg(QStringLiteral("Cannot close workbook: ") + member(book, QStringLiteral("Name")).toString(), lvDebug);
                ++index;
            }
        }
    } catch (const std::exception &e) {
        FMayHaveLeftOpen = true;
        LogException(lvDebug, QStringLiteral("closing open workbooks stopped"), e);
    }
}

void TEmailThread::removeStaleTemporariesBeside(const QString &fileName)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    if (FSweptFolders.contains(folder))
        return;
    FSweptFolders.insert(folder);
    for (const QString &name : platform::removeStaleWriteTemporaries(folder))
        LogMsg(QStringLiteral("removed the temporary file of an ended process: ") + folder + QLatin1Char('/') + name, lvInfo);
}

void TEmailThread::processCurrentFile()
{
    const int processed = ++documentsProcessed;
    if (const int total = fileQueue().totalFiles(); total > 0)
        setTaskProgressPercentage(processed * 100 / total);
    LogMsg(QStringLiteral("Processing file: ") + RemoveUrlCredentials(currentFilename), lvDebug);
    startNewFile(currentFilename);

    const QString extension = QLatin1Char('.') + QFileInfo(currentFilename).suffix().toUpper();
    if (!CSVFoundAlready && (extension == QLatin1String(".CSV") || extension == QLatin1String(".TAB"))) {
        const QString suggestion =
            TranslateFmt(7010, QStringLiteral("Suggestion - to process %s files use Quorvix Pro - it is 1000x faster than %s"),
                         {extension, GetProgramName()});
        const QString url = suggestionUrl();
        toOutput([url, suggestion](IStatusWindow &w) { w.addErrorFile(0, url, suggestion, QString()); });
        CSVFoundAlready = true;
    }

    FFileTimes = platform::FileTimes();
    GetFileDate(currentFilename, FFileTimes);

    if (fileQueue().isClosed())
        setStatus(TranslateFmt(5010, QStringLiteral("Document %d of %d [Folders processed so far: %d]: %s"),
                               {processed, fileQueue().totalFiles(), fileQueue().totalFolders(), currentFileOrUrl()}));
    else
        setStatus(TranslateFmt(5012, QStringLiteral("Document %d of %d (more pending) [Folders processed so far: %d]: %s"),
                               {processed, fileQueue().totalFiles(), fileQueue().totalFolders(), currentFileOrUrl()}));

    if (!QFileInfo::exists(currentFilename)) {
        addErrorFile(currentFilename + QStringLiteral("-File no longer exists"));
        return;
    }

    removeStaleTemporariesBeside(currentFilename);
    CurrentFileIsReadOnly = false;
    FOpenedFile = rtl::FileIdentity();
    FCurrentSheet = 0;
    FCurrentLine = nullptr;
    ActiveDocument = ole::Variant();
    try {
        checkIfReadOnly(currentFilename);
        // A server that ended since the last file (killed, or crashed on it) is started again.
        try {
            member(officeApplication(), QStringLiteral("Version"));
        } catch (const std::exception &e) {
            LogException(lvWarning, QStringLiteral("the application does not answer; connecting again"), e);
            connection().weCreatedApplication = true;
            connectApplication();
        }
        if (openCurrentWorkbook())
            processOpenWorkbook();
    } catch (const std::exception &e) {
        const QString failure = currentFileDisplayName() + QStringLiteral(" worksheet:") + QString::number(FCurrentSheet) +
                   QStringLiteral(" term:") + (FCurrentLine ? FCurrentLine->Search_Box : QStringLiteral("nil")) +
                   QLatin1Char('-') + failedCallMessage(e);
        LogException(lvError, failure, e);
        addErrorFile(failure);
        addLineRows(rlErrors);
    }
    // Also after a failure: the workbook is closed and the file gets back what the run changed
    // about it (times, read-only), so that one bad workbook leaves nothing behind.
    closeCurrentWorkbook(FFileTimes);
    countFileEnd();
}

bool TEmailThread::openCurrentWorkbook()
{
    stopTimeoutTimer();
    if (statusShared)
        statusShared->openingDoc = true;
    checkRestartCount();
    ignoringFailure("AutomationSecurity", [&] {
        engineole::setMember(officeApplication(), QStringLiteral("AutomationSecurity"), msoAutomationSecurityForceDisable);
    });
    LogMsg(QStringLiteral("  opening document"), lvDebug);

    ole::NamedArguments named{{QStringLiteral("FileName"), currentFilename},
                              {QStringLiteral("Password"), FOpenPassword},
                              {QStringLiteral("WriteResPassword"), FOpenPassword},
                              {QStringLiteral("ReadOnly"), false},
                              {QStringLiteral("IgnoreReadOnlyRecommended"), true},
                              {QStringLiteral("UpdateLinks"), 0}};
    // An add-in cannot be opened for editing.
    if (QFileInfo(currentFilename).suffix().toUpper() != QLatin1String("XLA"))
        named.append({QStringLiteral("Editable"), true});
    named.append({QStringLiteral("Notify"), false});
    // Taken as close to the server's open as the run gets: a file put in its place later is
    // then never taken for it.
    FOpenedFile = rtl::FileIdentity::ofPath(currentFilename);
    try {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            try {
                ActiveDocument =
                    objectOf(member(officeApplication(), QStringLiteral("Workbooks")))->call(QStringLiteral("Open"), {}, named);
                FOpenedByRun.insert(QDir::cleanPath(currentFilename));
                break;
            } catch (const std::exception &e) {
                if (!sameNameOpenElsewhere(e) || waited.elapsed() > SameNameWaitMs || isCancelled())
                    throw;
                QThread::msleep(100);
            }
        }
    } catch (const std::exception &e) {
        FMayHaveLeftOpen = true;
        LogException(lvError, QStringLiteral("cannot open document ") + currentFilename, e);
        const QString message = rtl::exceptionMessage(e);
        const QString status = TranslateFmt(5021, QStringLiteral("%s-%s"), {currentFileDisplayName(), failedCallMessage(e)});
        if (applicationBroken(message)) {
            try {
                connection().restartApplication(AppConnection::RestartBroken);
            } catch (const std::exception &failure) {
                // The next file's probe connects again.
                LogException(lvError, QStringLiteral("cannot restart the application"), failure);
            }
        }
        addErrorFile(status);
        return false;
    }
    startTimeoutTimer();
    if (statusShared)
        statusShared->openingDoc = false;
    ignoringFailure("AutomationSecurity", [&] {
        engineole::setMember(officeApplication(), QStringLiteral("AutomationSecurity"), msoAutomationSecurityByUI);
    });
    return true;
}

void TEmailThread::processOpenWorkbook()
{
    // A file on disk that was read-only has been made writable before opening, so a workbook
    // that opens read-only is in use elsewhere (another program or another run): changing
    // it here would lose one side's changes.
    if (!settings->justfind && member(ActiveDocument, QStringLiteral("ReadOnly")).toBool()) {
        addErrorFile(currentFileDisplayName() +
                     QStringLiteral("-The file is open elsewhere and was opened read-only: not changed"));
        return;
    }
    FWorkbookProtected = false;
    try {
        FWorkbookProtected = member(ActiveDocument, QStringLiteral("ProtectWindows")).toBool() ||
                             member(ActiveDocument, QStringLiteral("ProtectStructure")).toBool();
    } catch (const std::exception &e) {
        addErrorFile(QStringLiteral("Error getting document protection type-") + failedCallMessage(e) +
                   QLatin1Char('-') + currentFileDisplayName());
    }

    if (FWorkbookProtected || !settings->Password.isEmpty()) {
        try {
            unprotectWorkbook();
        } catch (const std::exception &e) {
            addErrorFile(QStringLiteral("Error unprotecting document -") + failedCallMessage(e) + QLatin1Char('-') +
                       currentFileDisplayName());
            LogException(lvError, QStringLiteral("was not able to unprotect document "), e);
            return;
        }
    }

    if (processHidden())
        unHideRowsColumns();
    const bool replaceRun = !settings->justfind;
    const bool savedAfterPass = linePass(replaceRun);
    // A cancel confirmed meanwhile is final: the workbook is closed without saving (and
    // without a backup), so it stays exactly as it was.
    if (Terminated())
        return;

    const bool changed = fileChanges > 0 || !savedAfterPass;
    if (changed) {
        QString changedText;
        if (!replaceRun) {
            changedText = currentFileOrUrl();
        } else {
            // A changed workbook is only saved when the backup asked for is there: without it
            // the file stays as it was, and its row says why.
            if (settings->Backup && !backupCurrentFile(FFileTimes))
                return;
            if (!settings->ISOName.trimmed().isEmpty())
                bumpRevisionProperty(ActiveDocument);
            LogMsg(QStringLiteral("  restoring workbook protection"), lvDebug);
            // A workbook protected without a password is protected again too, or the save would
            // drop a protection its owner set.
            if (FWorkbookProtected) {
                ole::NamedArguments password;
                if (!settings->Password.isEmpty())
                    password.append({QStringLiteral("Password"), settings->Password});
                try {
                    objectOf(ActiveDocument)->call(QStringLiteral("Protect"), {}, password);
                } catch (const std::exception &e) {
                    LogException(lvError, QStringLiteral("cannot restore workbook protection"), e);
                    addErrorFile(QStringLiteral("Error reprotecting file-") + failedCallMessage(e) + QLatin1Char('-') +
                               currentFileDisplayName());
                }
            }
            LogMsg(QStringLiteral("  saving document"), lvDebug);
            // A save whose answer was lost after it had replaced the file (the server killed
            // between its rename and its reply) returns as saved: the file is changed on disk
            // and its backup holds what it was. The server that holds the workbook is the one
            // whose save it is.
            ServerSaveWatch saveWatch(currentFilename, ole::serverProcessId(objectOf(ActiveDocument)), FOpenedFile);
            try {
                // A Cancel confirmed up to the moment the save would go out still finds the
                // file as it was; once the save is sent, the file is changed and gets its row.
                const auto save = [this] { objectOf(ActiveDocument)->call(QStringLiteral("Save")); };
                if (!callUnlessCancelled([&] { saveWatch.save(save); })) {
                    LogMsg(QStringLiteral("  not saved: the run is cancelled"), lvDebug);
                    if (settings->Backup)
                        dropCurrentBackup();
                    return;
                }
                FOpenedFile = rtl::FileIdentity::ofPath(currentFilename);
            } catch (const std::exception &e) {
                // The file on disk is as it was: it stands in the errors only, and the run
                // does not count it as changed.
                addErrorFile(QStringLiteral("Error saving file-") + failedCallMessage(e) + QLatin1Char('-') +
                           currentFileDisplayName());
                return;
            }
            changedText = fileChanges > 0
                              ? TranslateFmt(10040, QStringLiteral("%s - At least %d change(s) made"),
                                             {currentFileOrUrl(), fileChanges})
                              : TranslateFmt(61013, QStringLiteral("%s - Changes made, number unknown"), {currentFileOrUrl()});
            LogMsg(changedText, lvDebug);
        }
        ++documentsChanged;
        addChangedFile(changedText);
    } else {
        addNotChangedFile();
    }
    LogMsg(QStringLiteral("closing file"), lvDebug);
}

bool TEmailThread::linePass(bool replaceRun)
{
    const ole::DispatchPtr book = objectOf(ActiveDocument);
    sheetStates.clear();
    // The workbook's own link-update setting, put back at the end instead of a fixed value;
    // a workbook that never updates its links already is left alone.
    ole::Variant ownUpdateLinks;
    bool linksChanged = false;
    const QList<ole::Variant> &sheets = worksheets();
    if (replaceRun) {
        recordSheetProtection(sheets);
        ignoringFailure("link updates off", [&] {
            ownUpdateLinks = book->get(QStringLiteral("UpdateLinks"));
            if (ownUpdateLinks.isEmpty() || ownUpdateLinks.toInt() != xlUpdateLinksNever) {
                book->put(QStringLiteral("UpdateLinks"), xlUpdateLinksNever);
                linksChanged = true;
            }
            engineole::setMember(officeApplication(), QStringLiteral("AskToUpdateLinks"), false);
        });
    }
    // From here on a change of the workbook shows as Saved turning false.
    book->put(QStringLiteral("Saved"), true);
    LogFmt(QStringLiteral("  operating over %d searchlines"), {settings->lineCount()}, lvDebug);

    auto skipped = [&](int s) { return replaceRun && sheetStates.value(s - 1) == sheetstate::UnprotectFailed; };
    if (FLookIn != lookInHyperlinks) {
        for (int i = 0; i < settings->lineCount(); ++i) {
            if (isCancelled())
                break;
            TSearchLineBase *line = settings->line(i);
            if (!line)
                continue;
            FCurrentLine = line;
            for (int s = 1; s <= sheets.size(); ++s) {
                if (skipped(s))
                    continue;
                FCurrentSheet = s;
                applyLineToSheet(sheets.at(s - 1), line);
            }
            applyLineToWorkbook(line);
        }
    }
    LogMsg(QStringLiteral("  processing ranges for all sheets"), lvDebug);
    if (FLookIn & lookInHyperlinks) {
        for (int s = 1; s <= sheets.size(); ++s) {
            if (skipped(s))
                continue;
            FCurrentSheet = s;
            replaceInHyperlinks(sheets.at(s - 1));
        }
    }

    const bool saved = book->get(QStringLiteral("Saved")).toBool();
    // Whether what follows can turn Saved false: only then it is put back.
    bool touched = false;
    if (processHidden()) {
        touched = hiddenItems && !hiddenItems->empty();
        reHideRowsColumns();
    }
    LogMsg(QStringLiteral("reprotecting sheets"), lvDebug);
    if (replaceRun) {
        touched = touched || sheetStates.contains(sheetstate::Unprotected);
        reprotectSheets();
        ignoringFailure("link updates back", [&] {
            if (linksChanged) {
                touched = true;
                if (!ownUpdateLinks.isEmpty())
                    book->put(QStringLiteral("UpdateLinks"), ownUpdateLinks);
            }
            engineole::setMember(officeApplication(), QStringLiteral("AskToUpdateLinks"), true);
        });
    }
    sheetStates.clear();
    // Re-hiding and re-protecting alone are no change. A workbook that is changed already
    // stays so whatever they did.
    if (saved && touched)
        book->put(QStringLiteral("Saved"), true);
    return saved;
}

bool TEmailThread::backupCurrentFile(const platform::FileTimes &times)
{
    // Made and listed on the run's own backups whether or not a window is attached, so that a
    // run the window let go never overwrites another file's backup.
    QString reason;
    const QList<TBackupEntry> listed = statusShared->backups.entries();
    FBackupIsNew = std::none_of(listed.begin(), listed.end(),
                                [this](const TBackupEntry &e) { return e.fileName == currentFilename; });
    // A read-only file was made writable for the run: its backup is read-only as the file is.
    FBackupName = statusShared->backups.backupFile(currentFilename, FSharePointUrlWithCredentials, &reason, FOpenedFile,
                                                   CurrentFileIsReadOnly ? std::optional<uint>(LastFileAttr & 0777)
                                                                         : std::nullopt);
    if (FBackupName.isEmpty()) {
        addErrorFile(Format(QStringLiteral("%s-Not saved: its backup copy could not be made (%s)"),
                            {currentFileDisplayName(), reason}));
        return false;
    }
    SetFileDate(FBackupName, times);
    return true;
}

void TEmailThread::dropCurrentBackup()
{
    // A backup listed before holds what an earlier pass found: it stays.
    if (FBackupName.isEmpty() || !FBackupIsNew)
        return;
    statusShared->backups.discardBackup(FBackupName);
    FBackupName.clear();
}

void TEmailThread::closeCurrentWorkbook(const platform::FileTimes &times)
{
    if (!ActiveDocument.isEmptyNullOrNothing()) {
        try {
            objectOf(ActiveDocument)->call(QStringLiteral("Close"), {false});
        } catch (const std::exception &e) {
            FMayHaveLeftOpen = true;
            LogException(lvDebug, QStringLiteral("closing the workbook"), e);
        }
    }
    ActiveDocument = ole::Variant();
    FReplaceFormat = ole::Variant();
    FSheets.clear();
    FSheetCells.clear();
    FSheetsOf.reset();
    hiddenItems.reset();
    sheetStates.clear();
    if (statusShared && statusShared->openingDoc.load()) {
        // A failed open leaves the watchdog off until the next open switches it anyway; it
        // must not stay off for the steps in between.
        statusShared->openingDoc = false;
        startTimeoutTimer();
    }
    restoreFileDates(times);
}

// ---------------------------------------------------------------------------------------
// Cells

void TEmailThread::doReplacePart(const ole::Variant &range, TSearchLineBase *searchLine, bool recordChanges)
{
    if (answered(job().state(searchLine).lastResponse, {TReplaceAnswers::Cancel, TReplaceAnswers::SkipFile, TReplaceAnswers::SkipJob}))
        return;

    const ole::DispatchPtr cells = objectOf(sheetCells(range));
    auto find = [&](int lookIn) {
        return cells->call(QStringLiteral("Find"), {},
                           {{QStringLiteral("What"), searchLine->Search_Box},
                            {QStringLiteral("LookAt"), lookAtOf(searchLine)},
                            {QStringLiteral("LookIn"), lookIn},
                            {QStringLiteral("SearchOrder"), xlByRows},
                            {QStringLiteral("SearchDirection"), xlNext},
                            {QStringLiteral("MatchCase"), searchLine->Match_Case},
                            {QStringLiteral("MatchByte"), searchLine->MatchByte}});
    };
    const bool walk = searchLine->Prompt &&
                      !answered(job().state(searchLine).lastResponse, {TReplaceAnswers::ReplaceFile, TReplaceAnswers::ReplaceJob});
    const ole::Variant inValues = find(xlValues);
    // Last, so that FindNext of the prompt walk searches formulas. Without a walk a hit in
    // the values decides alone: the search counts one find, the Replace goes over the whole
    // sheet either way, and a Find answers a single cell, so the count stays one.
    const ole::Variant inFormulas = walk || inValues.isEmptyNullOrNothing() ? find(xlFormulas) : ole::Variant();
    if (inValues.isEmptyNullOrNothing() && inFormulas.isEmptyNullOrNothing())
        return;

    setReplaceFormat(searchLine);

    if (!walk) {
        if (settings->justfind) {
            changeMade(searchLine, 1);
            return;
        }
        // Over the whole worksheet: Replace over the two hit cells alone would change only
        // those, and not the rest of the sheet's matches.
        cells->call(QStringLiteral("Replace"), {},
                    replaceArguments(searchLine, searchLine->replace_box_Substituted(currentFilename)));
        const ole::DispatchPtr book = objectOf(ActiveDocument);
        if (book->get(QStringLiteral("Saved")).toBool())
            return; // nothing was replaced after all
        book->put(QStringLiteral("Saved"), true);
        // Each hit is a single cell: the larger of their Counts is one.
        if (recordChanges)
            changeMade(searchLine, 1);
        return;
    }
    promptWalk(range, searchLine, recordChanges);
}

ole::Variant TEmailThread::sheetCells(const ole::Variant &range)
{
    // A worksheet of the current workbook keeps its Cells for the workbook's time in the run.
    const qsizetype s = FSheetsOf && FSheetsOf == objectOf(ActiveDocument) ? FSheets.indexOf(range) : -1;
    if (s < 0)
        return member(range, QStringLiteral("Cells"));
    FSheetCells.resize(FSheets.size());
    if (FSheetCells.at(s).isEmptyNullOrNothing())
        FSheetCells[s] = member(range, QStringLiteral("Cells"));
    return FSheetCells.at(s);
}

void TEmailThread::setReplaceFormat(const TSearchLineBase *searchLine)
{
    ignoringFailure("replace format", [&] {
        if (FReplaceFormat.isEmptyNullOrNothing())
            FReplaceFormat = member(officeApplication(), QStringLiteral("ReplaceFormat"));
        const ole::Variant &format = FReplaceFormat;
        switch (searchLine->Highlight) {
        case 0:
            objectOf(format)->call(QStringLiteral("Clear"));
            break;
        case 1: {
            const ole::Variant interior = member(format, QStringLiteral("Interior"));
            try {
                engineole::setMember(interior, QStringLiteral("Color"), searchLine->ReplaceHighlightColor);
            } catch (const std::exception &) {
                engineole::setMember(interior, QStringLiteral("ColorIndex"),
                                     nearestPaletteIndex(searchLine->ReplaceHighlightColor, PaletteSize));
            }
            break;
        }
        case 2:
            engineole::setMember(member(format, QStringLiteral("Interior")), QStringLiteral("ColorIndex"),
                                 ole::Variant(std::int16_t(xlColorIndexNone)));
            break;
        default:
            break;
        }
    });
}

void TEmailThread::promptWalk(const ole::Variant &range, TSearchLineBase *searchLine, bool recordChanges)
{
    const ole::Variant app = officeApplication();
    ignoringFailure("Visible", [&] { engineole::setMember(app, QStringLiteral("Visible"), true); });
    // The walk goes over the application's active sheet: that must be the sheet being processed.
    objectOf(range)->call(QStringLiteral("Activate"));

    // FindNext wraps around: the walk ends when it comes back to a cell it has visited, or it
    // would ask about a skipped cell forever.
    QSet<QString> visited;
    ole::Variant cell; // the active match
    auto nextMatch = [&]() -> bool {
        try {
            const ole::Variant after = member(app, QStringLiteral("ActiveCell"));
            cell = objectOf(member(app, QStringLiteral("Cells")))->call(QStringLiteral("FindNext"), {after});
            if (cell.isEmptyNullOrNothing())
                return false;
            const QString address = member(cell, QStringLiteral("Address")).toString();
            if (visited.contains(address))
                return false;
            visited.insert(address);
            objectOf(cell)->call(QStringLiteral("Activate"));
            return true;
        } catch (const std::exception &e) {
            LogException(lvDebug, QStringLiteral("the prompt walk ends"), e);
            return false;
        }
    };

    // What the active cell's match becomes: the line's replacement, or the text the person
    // left in the prompt, which then holds for the matches not asked about.
    QString cellReplacement = searchLine->replace_box_Substituted(currentFilename);
    bool active = nextMatch();
    while (active) {
        if (!answered(job().state(searchLine).lastResponse, {TReplaceAnswers::ReplaceFile, TReplaceAnswers::ReplaceJob})) {
            ignoringFailure("ScreenUpdating", [&] { engineole::setMember(app, QStringLiteral("ScreenUpdating"), true); });
            ignoringFailure("Selection", [&] { objectOf(member(app, QStringLiteral("Selection")))->call(QStringLiteral("Select")); });
            TReplaceQuestion question =
                replaceQuestion(searchLine, searchLine->Search_Box, searchLine->replace_box_Substituted(currentFilename));
            question.showDocument = true;
            showCellInQuestion(cell, searchLine, question);
            job().state(searchLine).lastResponse = prepareReplaceQuery(question);
            cellReplacement = question.replacement;
        }
        const int response = job().state(searchLine).lastResponse;
        if (response == TReplaceAnswers::Cancel) {
            if (statusShared)
                statusShared->terminated = true;
            break;
        }
        if (answered(response, {TReplaceAnswers::SkipFile, TReplaceAnswers::SkipJob}))
            break;
        if (answered(response, {TReplaceAnswers::Replace, TReplaceAnswers::ReplaceFile, TReplaceAnswers::ReplaceJob})) {
            if (response != TReplaceAnswers::Replace)
                ignoringFailure("ScreenUpdating", [&] { engineole::setMember(app, QStringLiteral("ScreenUpdating"), false); });
            replaceActiveCell(app, searchLine, cellReplacement);
            if (recordChanges)
                changeMade(searchLine);
        }
        active = nextMatch();
    }
    ignoringFailure("ScreenUpdating", [&] { engineole::setMember(app, QStringLiteral("ScreenUpdating"), false); });
}

void TEmailThread::showCellInQuestion(const ole::Variant &cell, const TSearchLineBase *searchLine,
                                      TReplaceQuestion &question)
{
    // The application would show the cell in its own window; without one the question itself
    // names the cell and shows its text. The walk searches formulas, so the match is in what
    // the cell holds: its formula, or its constant as entered.
    ignoringFailure("the found cell", [&] {
        const QString text = textOf(member(cell, QStringLiteral("Formula")));
        const QString sheet = textOf(member(member(cell, QStringLiteral("Worksheet")), QStringLiteral("Name")));
        const QString address = textOf(member(cell, QStringLiteral("Address"), {false, false}));
        const TFoundInCell at = locateCellMatch(text, searchLine->Search_Box, lookAtOf(searchLine) == xlWhole,
                                                searchLine->Match_Case);
        question.prelim = at.prelim;
        question.found = at.found;
        question.postlim = at.postlim;
        question.filename = TranslateFmt(10060, QStringLiteral("%s - worksheet %s, cell %s"),
                                         {currentFilename, sheet, address});
    });
}

void TEmailThread::replaceActiveCell(const ole::Variant &app, const TSearchLineBase *searchLine,
                                     const QString &replacement)
{
    // Replace on a one-cell range works on the whole sheet, as Find does. United with one
    // cell outside the used range, which no search text can match, the range has two areas
    // and the application's own Replace (wildcards, case, whole cell) changes the active cell
    // only.
    const ole::Variant cell = member(app, QStringLiteral("ActiveCell"));
    const ole::Variant sheetCells = member(member(cell, QStringLiteral("Worksheet")), QStringLiteral("Cells"));
    const ole::Variant last = objectOf(sheetCells)->call(QStringLiteral("SpecialCells"), {xlCellTypeLastCell});
    const int lastRow = member(last, QStringLiteral("Row")).toInt();
    const ole::Variant outside = lastRow < MaxRow
                                     ? member(sheetCells, QStringLiteral("Item"), {lastRow + 1, 1})
                                     : member(sheetCells, QStringLiteral("Item"), {1, member(last, QStringLiteral("Column")).toInt() + 1});
    const ole::Variant target = objectOf(app)->call(QStringLiteral("Union"), {cell, outside});
    objectOf(target)->call(QStringLiteral("Replace"), {}, replaceArguments(searchLine, replacement));
}

QString TEmailThread::currentFileDisplayName() const
{
    if (FSharePointUrlNoCredentials.isEmpty())
        return currentFilename;
    return currentFilename + QStringLiteral(" (") + FSharePointUrlNoCredentials + QLatin1Char(')');
}

// ---------------------------------------------------------------------------------------
// The file on disk

namespace {
// "Read-only" is the owner's write permission.
constexpr quint32 OwnerWrite = S_IWUSR;
constexpr quint32 ModeBits = 07777;
} // namespace

void TEmailThread::checkIfReadOnly(const QString &FileName)
{
    struct stat st{};
    if (::stat(QFile::encodeName(FileName).constData(), &st) != 0)
        throw Exception(qt_error_string(errno) + QLatin1Char(' ') + FileName);
    LastFileAttr = quint32(st.st_mode) & ModeBits;
    CurrentFileIsReadOnly = (LastFileAttr & OwnerWrite) == 0;
    if (CurrentFileIsReadOnly)
        ::chmod(QFile::encodeName(FileName).constData(), mode_t(LastFileAttr | OwnerWrite));
}

void TEmailThread::restoreIfReadOnly(const QString &FileName)
{
    if (CurrentFileIsReadOnly)
        ::chmod(QFile::encodeName(FileName).constData(), mode_t(LastFileAttr));
}

void TEmailThread::restoreFileDates(const platform::FileTimes &times)
{
    try {
        // A SharePoint document's times are the library's: its working copy goes back there.
        if (!FSharePointUrlNoCredentials.isEmpty()) {
            uploadCurrentFile(times);
            return;
        }
        if (FOpenedFile.isValid() && !rtl::namesSameFile(currentFilename, FOpenedFile)) {
            LogMsg(currentFilename + QStringLiteral(" is no longer the file that was opened: its times are left alone"), lvWarning);
            return;
        }
        if (settings->RetainLastAccess)
            SetFileDate(currentFilename, platform::FileTimes{std::nullopt, std::nullopt, times.lastAccess});
        if (!settings->justfind && settings->RetainFileDates)
            SetFileDate(currentFilename, times);
        restoreIfReadOnly(currentFilename);
    } catch (const std::exception &e) {
        LogException(lvDebug, QStringLiteral("restoring file dates"), e);
    }
}

// ---------------------------------------------------------------------------------------
// Protection

bool TEmailThread::versionAtLeast12()
{
    bool ok = false;
    const double version = member(officeApplication(), QStringLiteral("Version")).toString().toDouble(&ok);
    return ok && version >= 12;
}

ole::Variant TEmailThread::worksheet(int index)
{
    const QList<ole::Variant> &sheets = worksheets();
    if (index < 1 || index > sheets.size())
        throw Exception(QStringLiteral("Subscript out of range"));
    return sheets.at(index - 1);
}

int TEmailThread::worksheetCount()
{
    return int(worksheets().size());
}

bool TEmailThread::sheetIsProtected(const ole::Variant &aSheet)
{
    bool isProtected = false;
    // The first flag that is set answers; the rest are not asked.
    for (const char *flag : {"ProtectContents", "ProtectDrawingObjects", "ProtectScenarios"}) {
        if (isProtected)
            break;
        ignoringFailure(flag, [&] {
            if (member(aSheet, QLatin1String(flag)).toBool())
                isProtected = true;
        });
    }
    return isProtected;
}

void TEmailThread::unprotectWorkbook()
{
    const ole::DispatchPtr book = objectOf(ActiveDocument);
    try {
        if (versionAtLeast12())
            book->call(QStringLiteral("Unprotect"));
        else
            book->call(QStringLiteral("Unprotect"), {QString()});
    } catch (const std::exception &) {
        if (settings->Password.isEmpty())
            throw;
        // A workbook protected with its open password.
        book->call(QStringLiteral("Unprotect"), {settings->Password});
    }
}

const QList<ole::Variant> &TEmailThread::worksheets()
{
    const ole::DispatchPtr book = objectOf(ActiveDocument);
    if (book != FSheetsOf) {
        FSheets.clear();
        FSheetCells.clear();
        FSheetsOf.reset();
        const ole::DispatchPtr all = objectOf(member(ActiveDocument, QStringLiteral("Worksheets")));
        QList<ole::Variant> sheets;
        for (int s = 1, count = all->get(QStringLiteral("Count")).toInt(); s <= count; ++s)
            sheets.append(all->get(QStringLiteral("Item"), {s}));
        FSheets = std::move(sheets);
        FSheetsOf = book;
    }
    return FSheets;
}

void TEmailThread::recordSheetProtection(const QList<ole::Variant> &sheets)
{
    sheetStates.clear();
    for (const ole::Variant &sheet : sheets) {
        if (!sheetIsProtected(sheet)) {
            sheetStates.append(sheetstate::NotProtected);
            continue;
        }
        try {
            objectOf(sheet)->call(QStringLiteral("Unprotect"), {settings->UnprotectPassword});
            sheetStates.append(sheetstate::Unprotected);
        } catch (const std::exception &e) {
            sheetStates.append(sheetstate::UnprotectFailed);
            addErrorFile(currentFileDisplayName() + QStringLiteral(" worksheet:") +
                       member(sheet, QStringLiteral("Name")).toString() + QLatin1Char('-') + failedCallMessage(e));
        }
    }
}

void TEmailThread::reprotectSheets()
{
    for (qsizetype i = 0; i < sheetStates.size(); ++i) {
        if (sheetStates.at(i) != sheetstate::Unprotected)
            continue;
        const ole::DispatchPtr sheet = objectOf(worksheet(int(i) + 1));
        const QString &password = settings->UnprotectPassword;
        if (!password.isEmpty())
            sheet->call(QStringLiteral("Protect"), {}, {{QStringLiteral("Password"), password}});
        else if (versionAtLeast12())
            sheet->call(QStringLiteral("Protect"), {},
                        {{QStringLiteral("DrawingObjects"), true}, {QStringLiteral("Contents"), true}});
        else
            sheet->call(QStringLiteral("Protect"), {}, {{QStringLiteral("Password"), QString()}});
    }
}

// ---------------------------------------------------------------------------------------
// Hidden rows and columns

void TEmailThread::unhideWalk(int sheetIndex, const ole::Variant &sheet, int bound, bool rows)
{
    const QString collection = rows ? QStringLiteral("Rows") : QStringLiteral("Columns");
    const QString progress = rows ? QStringLiteral(", row: ") : QStringLiteral(", col: ");
    try {
        for (int k = 1; k <= bound; ++k) {
            if (k % 1000 == 0)
                setStatus(currentFilename + QStringLiteral(": Unhiding worksheet: ") + QString::number(sheetIndex) +
                          progress + QString::number(k));
            const ole::Variant line = member(sheet, collection, {k});
            if (!member(line, QStringLiteral("Hidden")).toBool())
                continue;
            objectOf(line)->put(QStringLiteral("Hidden"), false);
            hiddenItems->emplace_back(sheetIndex, k, rows);
            // A run of hidden rows or columns past the used range is followed to its end.
            if (k == bound)
                ++bound;
        }
    } catch (const std::exception &e) {
        LogException(lvDebug, QStringLiteral("unhiding stopped at a failing call"), e);
    }
}

void TEmailThread::unHideRowsColumns()
{
    if (hiddenItems)
        hiddenItems->clear(); // what a failed earlier workbook left behind
    else
        hiddenItems.emplace();
    const int count = worksheetCount();
    for (int i = 1; i <= count; ++i) {
        setStatus(currentFilename + QStringLiteral(": Hi Unhiding rows/cols in worksheet: ") + QString::number(i));
        const ole::Variant sheet = worksheet(i);
        // One past the last used cell, so that hidden lines just below or beside it are found;
        // the first 1000 of each when the sheet has no last cell.
        int rowBound = 1000, columnBound = 1000;
        try {
            const ole::Variant last = objectOf(member(sheet, QStringLiteral("Cells")))
                                          ->call(QStringLiteral("SpecialCells"), {11});
            if (!last.isEmptyNullOrNothing()) {
                const int lastRow = member(last, QStringLiteral("Row")).toInt();
                const int lastColumn = member(last, QStringLiteral("Column")).toInt();
                rowBound = lastRow + 1;
                columnBound = lastColumn + 1;
            }
        } catch (const std::exception &e) {
            LogException(lvDebug, QStringLiteral("no last cell"), e);
        }
        unhideWalk(i, sheet, rowBound, true);
        unhideWalk(i, sheet, columnBound, false);
    }
    setStatus(currentFilename);
}

void TEmailThread::reHideRowsColumns()
{
    if (!hiddenItems)
        return;
    while (!hiddenItems->empty()) {
        const THidden &item = hiddenItems->back();
        item.rehide(worksheet(item.worksheet));
        hiddenItems->pop_back();
    }
    hiddenItems.reset();
}
