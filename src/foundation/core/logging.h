#pragma once
// The older logging interface much of the program still calls: message calls with the older
// level type that forward to the default logger, the comma-separated error log that
// LogException also writes, and the command-line switches that set the log level.

#include "foundation/core/Logging_C.h"

#include <QList>
#include <QString>

#include <optional>
#include <QStringList>

#include <exception>
#include <initializer_list>
#include <mutex>

class Exception;

enum TLevels : quint8 { lvNone, lvDebug, lvInfo, lvWarning, lvError, lvLogNothing };

// The default logger's level for an older level (lvLogNothing logs at debug level).
TLogLevel LevelToLogLevel(TLevels level);

// withCallStack appends the current thread's stack trace to the text.
void LogMsg(const QString &text, TLevels level, bool withCallStack = false);
void LogInfo(const QString &text, bool withCallStack = false);
void LogFmt(const QString &format, std::initializer_list<FormatArg> args, TLevels level, bool withCallStack = false);
// Logs through the default logger and appends the entry to the CSV log, both only when the
// level in force admits it. Never throws.
void LogException(TLevels level, const QString &text, const std::exception &e);

// Hooks the application environment replaces at start-up.
// The program name in the CSV log's header. Default: the executable's file name.
extern TGetStringFunc ProgramNameHook;
// The CSV log's file name. Default: "velmora.log" in the temporary folder.
extern TGetStringFunc CsvLogFileNameHook;

// A log that writes nothing; base of the CSV log.
class TNullLog
{
public:
    TNullLog();
    virtual ~TNullLog();
    TNullLog(const TNullLog &) = delete;
    TNullLog &operator=(const TNullLog &) = delete;

    virtual void WriteStampedEntry(TLevels level, const QString &date, const QString &message, const std::exception *e);
    virtual int clear();

    void logStampedErrorToFile(TLevels level, const QString &date, const QString &m, const std::exception *e);
    // Stamps the entry with the current local date and time ("yyyy-mm-dd hh:nn:ss").
    void logErrorToFile(TLevels level, const QString &m, const std::exception *e);

    QString filename; // full file name; empty for a null log
    int refCount = 1; // holders, counted by the log manager

protected:
    std::recursive_mutex cs; // serialises the entries of this log
};

// The comma-separated log file: a header when the file is new, then one unquoted
// "date,level,message" line per entry. Write errors stop the log silently. The file is its
// owner's only, is archived like the main log when it reaches the main log's size limit,
// and never holds an address's credentials.
class TLog : public TNullLog
{
public:
    // An empty name makes a stopped log. Creates the file with its header when it is missing
    // or appendLog is false; raises when that fails.
    TLog(const QString &log_filename, bool appendLog);

    void WriteStampedEntry(TLevels level, const QString &date, const QString &message, const std::exception *e) override;
    // Writes a new file holding only the header; raises when that fails.
    int clear() override;

    bool loggingStopped = false;
};

// The open logs of the process, shared by file name (compared without case).
class TLogManager
{
public:
    static TLogManager &instance();

    // The log of a file, its count of holders raised by one; cleared unless appendLog.
    // A relative name is taken in the default log's folder. Null when the log cannot be made.
    TNullLog *createLog(const QString &filename, bool appendLog);
    // Drops one hold; the last frees the log.
    void releaseLog(TNullLog *log);

    ~TLogManager();

private:
    TLogManager() = default;
    QList<TNullLog *> logList;
    std::mutex lock; // LogException runs on the GUI thread and on workers
};

// A parameter that names an existing file or folder, or holds a "/" after its first
// character, is a path to process and never a switch.
bool IsPathParameter(const QString &parameter);

// Sets the log level from the parameters: "-debug" or "/debug" raises it to llDebug, and each
// "-loglevel=NAME" or "/loglevel=NAME" (any case) sets it, a later one winning. A bad level
// name raises the exception of LogLevelFromName.
void ApplyLogSwitches(const QStringList &parameters);

// The level the switches set, while it governs: settings files do not change it (the user's
// own choice in the window does, and ends it). Empty when no switch set a level.
std::optional<TLogLevel> CommandLineLogLevel();
void ForgetCommandLineLogLevel();

// Start-up of this layer: both hooks back to their defaults, the logging system started,
// the switches applied (may raise, which stops the program's start).
void InitLegacyLogging(const QStringList &parameters);
void FinalizeLegacyLogging();

// Hands "Error during initialization of some unit " and the error to the reporting hook when
// one is set, then raises the error again.
using TReportInitErrorFunc = void (*)(const QString &text, const Exception &e);
extern TReportInitErrorFunc ReportInitErrorHook;
[[noreturn]] void ReportUnitInitError(const Exception &e);
