#pragma once
// The program's diagnostic log: a process-wide registry of loggers, one per log file; the
// first is the default logger every subsystem writes to. A line is written when its level is
// at most the effective level: the calling thread's override in that logger, else the global
// level. Logging never throws; when a log file cannot be written the line goes to the
// critical file in the per-user runtime folder, and failing that to standard error.

#include "foundation/core/DataFileLocator.h"
#include "platform/rtl/Format.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <initializer_list>
#include <memory>

class QIODevice;

enum TLogLevel : quint8 { llNone, llError, llWarn, llInfo, llDebug, llFullDebug, llDisabled, llAll };

// "None", "Error", ... "All": the value name without its "ll".
QString LogLevelName(TLogLevel level);
// "debug" or "DEBUG" gives llDebug. An unknown name raises Exception
// LogLevel name "llx" is not valid.
TLogLevel LogLevelFromName(const QString &name);

// Logs the change through the default logger (always written), stores the global level and
// gives the calling thread the same level in every logger.
void SetLogLevel(TLogLevel level);
TLogLevel GetLogLevel();

// One operating-system thread's level override in one logger.
struct TThreadSpecificLogLevel
{
    quint32 ThreadID;
    TLogLevel LogLevel;
};

class TLogger
{
public:
    // Loggers are made only by GetLogger: this constructor always raises.
    TLogger();
    ~TLogger();
    TLogger(const TLogger &) = delete;
    TLogger &operator=(const TLogger &) = delete;

    // The logger of a file; an empty name gives the default logger. A relative name is taken
    // in the default directory. Names compare without regard to case and keep their case.
    // Raises only while the logging system starts (no application-data folder).
    static TLogger *GetLogger(const QString &logFile = QString(), int ALogMaxSize = 1048576);
    static int GetLoggerCount();
    static TLogger *GetLogger(int ALoggerIndex);

    // The folder relative log names are taken in, with a trailing "/". An empty dir means
    // the executable's folder.
    static void setDefaultDirectory(const QString &dir);
    static QString GetLogDir();

    // Per-thread levels of the calling thread: SetThreadLogLevel in the loggers of this
    // module, SetAllThreadsLogLevel in every logger; ALogChange logs the change. An override
    // goes away when its thread ends.
    static void SetThreadLogLevel(TLogLevel ALogLevel, bool ALogChange);
    static void SetAllThreadsLogLevel(TLogLevel ALogLevel, bool ALogChange);
    static void ClearThreadLogLevel();

    // "unit:line" (and "[method]") of the caller `depth` frames up; "unkown:? " on failure.
    static QString getCallingPlace(quint8 depth, bool includeMethod);

    // The clock of time stamps and archive names; null restores the system clock.
    using Clock = QDateTime (*)();
    static void setClock(Clock clock);
    static QDateTime now();

    // The one writing operation. callDepth counts frames between the first caller and the
    // logger (for the calling place only).
    void log(const QString &s, TLogLevel level, const std::exception *e = nullptr, quint8 callDepth = 0);
    // The format overloads format before the level check; a bad format logs the format text
    // with the format error.
    void log(const QString &format, std::initializer_list<FormatArg> args, TLogLevel level,
             const std::exception *e = nullptr, quint8 callDepth = 0);
    void log(const std::exception &e, TLogLevel level, quint8 callDepth = 0);

    // Adds the thread's last system error (errno) to the message when it is set.
    void logError(const QString &s, const std::exception *e = nullptr, quint8 callDepth = 0);
    void logError(const QString &format, std::initializer_list<FormatArg> args, const std::exception *e = nullptr,
                  quint8 callDepth = 0);
    // logError(format, {0}) would take the 0 for a null exception: refuse it at compile time.
    void logError(const QString &, int) = delete;
    void logWarning(const QString &s);
    void logWarning(const QString &format, std::initializer_list<FormatArg> args);
    void logInfo(const QString &s);
    void logInfo(const QString &format, std::initializer_list<FormatArg> args);
    void logDebug(const QString &s);
    void logDebug(const QString &format, std::initializer_list<FormatArg> args);
    void logFullDebug(const QString &s);
    void logFullDebug(const QString &format, std::initializer_list<FormatArg> args);

    void logFileDetails(const QString &fn, TLogLevel level);
    // Logs s followed by the device's text, each unprintable character as "[xHHHH]". The
    // device's position is kept.
    void logStream(QIODevice *AStream, const QString &s, TLogLevel level, quint8 callDepth = 0);
    void printStackTrace(TLogLevel logLevel);
    void printThreadStackTrace(quint32 threadID, TLogLevel logLevel);

    // Whether a message of this level would be written for the calling thread; lets callers
    // skip building an expensive message.
    bool IsLevelEnabled(TLogLevel level) const;
    TLogLevel GetThreadLogLevel(TLogLevel ADefault) const;
    int ThreadSpecificLogLevelCount() const;

    bool LogCallingPlace() const;
    void setLogCallingPlace(bool on);
    bool LogProcessID() const;
    void setLogProcessID(bool on);
    QString LogFileName() const;
    int LogMaxSize() const;

    struct Data;

private:
    explicit TLogger(std::unique_ptr<Data> data);
    std::unique_ptr<Data> d;
    friend struct LoggingRegistry;
};

// Module start-up: the log-file base name follows the company-name hook. Called by main()
// before anything logs.
void InitLoggingModule();
// Module end: the default logger's last line, then every logger goes. Logging afterwards
// writes nothing and starts no logger again.
void FinalizeLogging();

// The text a log line carries after its message for an exception: class, message, the OLE
// details and the inner exceptions. stackText receives the stack traces that go on the
// following lines (raising place, then the logging place).
QString LogExceptionText(const std::exception &e, QString *stackText);

// For an automation error from the server: "  source - code (HEXCODE) - help file";
// empty for any other exception.
QString LogOleDetails(const std::exception &e);

// Rotation of a log file that holds at least maxSize bytes: it is renamed in its folder, its
// extension replaced by " Archived yyyy-mm-dd hh-nn-ss.log". 1 rotated, 0 nothing to do, -1
// the file cannot be read or renamed (an archive of the same second is never replaced).
// noFollow refuses a link in the file's place.
int CycleLogFile(const QString &fileName, qint64 maxSize, bool noFollow = false);

// Opens a log file for appending (a file descriptor, -1 with errno on failure), creating it
// readable and writable by its owner only; an existing file that others may read is made
// private. noFollow refuses a link in the file's place.
int OpenPrivateLogFile(const QString &fileName, bool noFollow = false);

// The text with the user name and password taken out of every web address in it
// ("https://ann:pw@host/x" becomes "https://host/x"), encoded or as typed
// ("https://ann:pa/ss@host/x" becomes "https://host/x" as well). Every log line passes
// through it, and rows, reports and the clipboard only ever hold addresses in this form.
QString RemoveUrlCredentials(const QString &text);
// Whether a web address in the text carries a password (user information with a ":"), as
// RemoveUrlCredentials finds it: what settings files keep obscured.
bool HoldsUrlPassword(const QString &text);

// The calling thread's operating-system id, as log lines show it.
quint32 CurrentThreadOsId();
