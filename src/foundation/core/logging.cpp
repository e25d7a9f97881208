/*
 * Routes messages to the main logger, and sends exceptions also to a separate CSV log file.
 * LogMsg, LogFmt and LogException map TLevels to TLogLevel, check that the level is enabled, and
 * swallow failures of the logger itself. TLogManager hands out one TNullLog or TLog per absolute
 * file name, compared without case. It counts users and deletes a log on its last release. A TLog
 * writes a header when created or cleared, rotates with the main log's limit, and stops for good
 * at its first write failure. The rest reads the "debug" and "loglevel=" command-line switches,
 * sets the level and remembers it.
 */
#include "foundation/core/logging.h"

#include "foundation/core/ZqApplication.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StackTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

#include <sys/file.h>

namespace {

QString defaultProgramName()
{
    // The running module's file name without its folder.
    return QFileInfo(RunningModuleFileName()).fileName();
}

QString defaultCsvLogFileName()
{
    return QDir::tempPath() + QStringLiteral("/velmora.log");
}

QString csvLevelName(TLevels level)
{
    switch (level) {
    case lvDebug:
        return QStringLiteral("Debug");
    case lvInfo:
        return QStringLiteral("Info");
    case lvWarning:
        return QStringLiteral("Warning");
    case lvError:
        return QStringLiteral("Error");
    default:
        return QStringLiteral("**");
    }
}

QString csvNow()
{
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), QDateTimeToDateTime(TLogger::now()));
}

// The size at which the CSV log is archived: the main log's limit.
qint64 csvLogMaxSize()
{
    try {
        return TLogger::GetLogger()->LogMaxSize();
    } catch (...) {
        // 1048576 bytes, that is 1 MiB, used when the main logger cannot be reached.
        return 1048576;
    }
}

// Opens the CSV log for appending, creating it readable by its owner only.
bool openPrivate(QFile &file, const QString &fileName)
{
    const int fd = OpenPrivateLogFile(fileName);
    if (fd < 0) {
        file.setFileName(fileName);
        return file.open(QIODevice::WriteOnly | QIODevice::Append); // fails again, with its reason
    }
    // With a valid descriptor, AutoCloseHandle makes the QFile close it when the file is closed.
    return file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle);
}

TLogManager *&managerInstance()
{
    // A raw pointer, so that FinalizeLegacyLogging can delete the manager at a chosen point and
    // instance() can create a new one afterwards.
    static TLogManager *manager = nullptr;
    return manager;
}

std::mutex &managerCreationMutex()
{
    // Never deleted, so the mutex stays usable even after static destructors have run.
    static auto *m = new std::mutex;
    return *m;
}

} // namespace

// InitLegacyLogging resets both hooks to these defaults.
TGetStringFunc ProgramNameHook = &defaultProgramName;
TGetStringFunc CsvLogFileNameHook = &defaultCsvLogFileName;
TReportInitErrorFunc ReportInitErrorHook = nullptr;

TLogLevel LevelToLogLevel(TLevels level)
{
    switch (level) {
    case lvNone:
        return llNone;
    case lvInfo:
        return llInfo;
    case lvWarning:
        return llWarn;
    case lvError:
        return llError;
    default: // lvDebug, lvLogNothing
        return llDebug;
    }
}

void LogMsg(const QString &text, TLevels level, bool withCallStack)
{
    try {
        TLogger *logger = TLogger::GetLogger();
        const TLogLevel mapped = LevelToLogLevel(level);
        // The level is checked before the stack trace is built, so a disabled level costs no
        // trace.
        if (!logger->IsLevelEnabled(mapped))
            return;
        logger->log(withCallStack ? text + QLatin1String("\r\n") + rtl::currentStackTrace(1) : text, mapped, nullptr, 1);
    } catch (...) {
        // The logging system could not start; the message has nowhere to go.
    }
}

void LogInfo(const QString &text, bool withCallStack)
{
    LogMsg(text, lvInfo, withCallStack);
}

void LogFmt(const QString &format, std::initializer_list<FormatArg> args, TLevels level, bool withCallStack)
{
    QString text;
    try {
        // If the format fails, the raw format text is logged with the exception and no call stack,
        // and LogMsg is not reached.
        text = Format(format, args);
    } catch (const std::exception &e) {
        // A broken format from a language file must not lose the message.
        try {
            TLogger::GetLogger()->log(format, LevelToLogLevel(level), &e, 1);
        } catch (...) {
        }
        return;
    }
    LogMsg(text, level, withCallStack);
}

void LogException(TLevels level, const QString &text, const std::exception &e)
{
    // The CSV log follows the level in force like the main log: an entry it does not admit
    // (with its stack traces) would fill the disk over a long run.
    try {
        TLogger *logger = TLogger::GetLogger();
        // Returning here keeps the CSV log from getting any entry the main log refused.
        if (!logger->IsLevelEnabled(LevelToLogLevel(level)))
            return;
        logger->log(text, LevelToLogLevel(level), &e, 1);
    } catch (...) {
        return;
    }
    // An empty name makes createLog return a TNullLog, which writes nothing.
    const QString fileName = CsvLogFileNameHook ? CsvLogFileNameHook() : QString();
    TLogManager &manager = TLogManager::instance();
    // appendLog is true, so an existing CSV file keeps its earlier entries. Unless another user
    // holds the log, it is created and deleted on each call.
    TNullLog *log = manager.createLog(fileName, true);
    if (!log)
        return;
    try {
        log->logErrorToFile(level, text, &e);
        const QString oleDetails = LogOleDetails(e);
        if (!oleDetails.isEmpty())
            log->logErrorToFile(level, oleDetails, nullptr);
    } catch (...) {
        // The CSV log is a convenience: its errors never reach the caller.
    }
    // Reached after write errors as well, so the reference is always given back.
    manager.releaseLog(log);
}

// ---------------------------------------------------------------------------------------------

TNullLog::TNullLog() = default;
TNullLog::~TNullLog() = default;

void TNullLog::WriteStampedEntry(TLevels, const QString &, const QString &, const std::exception *)
{
}

int TNullLog::clear()
{
    return 0;
}

void TNullLog::logStampedErrorToFile(TLevels level, const QString &date, const QString &m, const std::exception *e)
{
    // cs serialises entries from threads of this process; TLog also locks the file against other
    // processes.
    std::lock_guard guard(cs);
    WriteStampedEntry(level, date, m, e);
}

void TNullLog::logErrorToFile(TLevels level, const QString &m, const std::exception *e)
{
    logStampedErrorToFile(level, csvNow(), m, e);
}

TLog::TLog(const QString &log_filename, bool appendLog)
{
    // An empty name stops logging from the start. A new file, or appendLog false, gets a fresh
    // header; clear may throw, and createLog turns that into nullptr.
    filename = log_filename.isEmpty() ? QString() : QFileInfo(log_filename).absoluteFilePath();
    if (filename.isEmpty())
        loggingStopped = true;
    else if (!QFileInfo::exists(filename) || !appendLog)
        clear();
}

// The file is opened for appending, so resize(0) is what truncates it. The header holds a title
// line with the program name, the column line, then two Info rows. Failures raise EInOutError.
int TLog::clear()
{
    std::lock_guard guard(cs);
    const QString program = ProgramNameHook ? ProgramNameHook() : QString();
    const QString now = csvNow();
    QByteArray header = "\xEF\xBB\xBF\r\n";
    header += (program + QLatin1String(" Log File\r\n\r\ndatetime,level,message\r\n")).toUtf8();
    header += (Format(QStringLiteral("%s,%s,Log file started"), {now, QStringLiteral("Info")}) + QLatin1String("\r\n")).toUtf8();
    header += (Format(QStringLiteral("%s,%s,%s"), {now, QStringLiteral("Info"), program}) + QLatin1String("\r\n")).toUtf8();
    QFile file;
    if (!openPrivate(file, filename) || !file.resize(0) || file.write(header) != header.size())
        throw EInOutError(QStringLiteral("Cannot write ") + filename + QLatin1String(": ") + file.errorString());
    return 0;
}

// Any failure sets loggingStopped, and every later entry is dropped silently.
void TLog::WriteStampedEntry(TLevels level, const QString &date, const QString &message, const std::exception *e)
{
    if (loggingStopped)
        return;
    try {
        QString entry = Format(QStringLiteral("%s,%s,%s"), {date, csvLevelName(level), message});
        if (e) {
            QString stackText;
            LogExceptionText(*e, &stackText);
            entry += QLatin1Char(' ') + rtl::exceptionMessage(*e) + QLatin1String("\r\n") + stackText;
        }
        // Credentials are removed from the whole entry, stack text included.
        entry = RemoveUrlCredentials(entry);
        // Kept to the main log's size and rotation; the new file starts with its header.
        CycleLogFile(filename, csvLogMaxSize());
        if (!QFileInfo::exists(filename))
            clear();
        QFile file;
        if (!openPrivate(file, filename))
            throw EInOutError(file.errorString());
        // Another copy of the program may append to the same file: one entry at a time.
        ::flock(file.handle(), LOCK_EX);
        const QByteArray bytes = (entry + QLatin1String("\r\n")).toUtf8();
        const bool ok = file.write(bytes) == bytes.size();
        // Flushed before unlocking, so that the bytes reach the file while the lock is still held.
        file.flush();
        ::flock(file.handle(), LOCK_UN);
        if (!ok)
            throw EInOutError(file.errorString());
    } catch (...) {
        loggingStopped = true;
    }
}

// ---------------------------------------------------------------------------------------------

TLogManager &TLogManager::instance()
{
    // Created on first use under the mutex; after FinalizeLegacyLogging the next call creates a
    // new manager.
    std::lock_guard guard(managerCreationMutex());
    if (!managerInstance())
        managerInstance() = new TLogManager;
    return *managerInstance();
}

TLogManager::~TLogManager()
{
    // Frees every log still in the list, whatever its count.
    qDeleteAll(logList);
}

TNullLog *TLogManager::createLog(const QString &filename, bool appendLog)
{
    QString fullName;
    if (!filename.isEmpty()) {
        // Only the file-name part of a relative name is kept, placed in the main log's folder:
        // "sub/errors.csv" becomes "<main log folder>/errors.csv".
        if (QDir::isRelativePath(filename)) {
            try {
                fullName = QFileInfo(TLogger::GetLogger()->LogFileName()).absolutePath() + QLatin1Char('/')
                    + QFileInfo(filename).fileName();
            } catch (...) {
                return nullptr;
            }
        } else {
            fullName = QFileInfo(filename).absoluteFilePath();
        }
    }
    std::lock_guard guard(lock);
    for (TNullLog *log : std::as_const(logList)) {
        if (log->filename.compare(fullName, Qt::CaseInsensitive) == 0) {
            // A log already open is shared. With appendLog false its file is also cleared, and
            // errors from that are ignored.
            ++log->refCount;
            if (!appendLog) {
                try {
                    log->clear();
                } catch (...) {
                }
            }
            return log;
        }
    }
    try {
        TNullLog *log = fullName.isEmpty() ? new TNullLog : new TLog(fullName, appendLog);
        logList.append(log);
        return log;
    } catch (...) {
        return nullptr;
    }
}

void TLogManager::releaseLog(TNullLog *log)
{
    std::lock_guard guard(lock);
    // Pointers not in the list are ignored.
    if (!logList.contains(log))
        return;
    if (--log->refCount <= 0) {
        logList.removeOne(log);
        delete log;
    }
}

// ---------------------------------------------------------------------------------------------

bool IsPathParameter(const QString &parameter)
{
    // "/tmp/x" has a "/" past its first character, so it is a path. "/debug" is a path only if
    // something by that name exists.
    return parameter.indexOf(QLatin1Char('/'), 1) > 0 || (!parameter.isEmpty() && QFileInfo::exists(parameter));
}

namespace {
// Set and read on the GUI thread (start-up, settings files, the window).
std::optional<TLogLevel> &commandLineLevel()
{
    static std::optional<TLogLevel> level;
    return level;
}
} // namespace

void ApplyLogSwitches(const QStringList &parameters)
{
    auto isSwitch = [](const QString &p) {
        // A switch starts with "-" or "/" and is not a path.
        return p.size() > 1 && (p.front() == QLatin1Char('-') || p.front() == QLatin1Char('/')) && !IsPathParameter(p);
    };
    bool debug = false;
    for (const QString &p : parameters) {
        if (isSwitch(p) && p.mid(1).compare(QLatin1String("debug"), Qt::CaseInsensitive) == 0)
            debug = true;
    }
    // "-debug" only raises the level, never lowers it.
    if (debug && GetLogLevel() < llDebug) {
        SetLogLevel(llDebug);
        commandLineLevel() = llDebug;
    }

    const QLatin1String logLevelSwitch("loglevel=");
    // Applied after "-debug", so a "loglevel=" switch wins over it; among several, the last one
    // wins.
    for (const QString &p : parameters) {
        if (isSwitch(p) && p.mid(1).startsWith(logLevelSwitch, Qt::CaseInsensitive)) {
            const TLogLevel level = LogLevelFromName(p.mid(1 + logLevelSwitch.size()));
            SetLogLevel(level);
            commandLineLevel() = level;
        }
    }
}

std::optional<TLogLevel> CommandLineLogLevel()
{
    return commandLineLevel();
}

void ForgetCommandLineLogLevel()
{
    commandLineLevel().reset();
}

void InitLegacyLogging(const QStringList &parameters)
{
    ProgramNameHook = &defaultProgramName;
    CsvLogFileNameHook = &defaultCsvLogFileName;
    // Creates the logger before the switches change its level.
    TLogger::GetLogger();
    ApplyLogSwitches(parameters);
}

void FinalizeLegacyLogging()
{
    {
        // Deleted under the creation mutex, so a concurrent instance() waits rather than returning
        // the deleted manager.
        std::lock_guard guard(managerCreationMutex());
        delete managerInstance();
        managerInstance() = nullptr;
    }
    try {
        TLogger::GetLogger()->logDebug(QStringLiteral("logging unit finalized"));
    } catch (...) {
    }
}

void ReportUnitInitError(const Exception &e)
{
    if (ReportInitErrorHook)
        ReportInitErrorHook(QStringLiteral("Error during initialization of some unit "), e);
    // After the hook has seen it, the exception is raised again; this function never returns.
    e.raise();
    std::terminate(); // raise() does not return; the compiler cannot see that through the override
}
