#include "foundation/core/Logging_C.h"

#include "foundation/core/DataFileLocator.h"
#include "platform/Paths.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StackTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// The default maximum size of a log file, in bytes, before it is rotated.
constexpr int kOneMiB = 1048576;

// Indexed by TLogLevel, so the order must follow the enum from llNone to llAll; both LogLevelName
// and LogLevelFromName depend on it.
constexpr std::array<const char *, llAll + 1> kLevelNames = {"None",  "Error",    "Warn",     "Info",
                                                             "Debug", "FullDebug", "Disabled", "All"};

// The process-wide level. A line is written when its level is at or below this value, or below the
// thread's override when it has one.
std::atomic<quint8> g_globalLevel{llInfo};
// Null means the system clock; setClock installs another, which both stamps and archive names then
// use.
std::atomic<TLogger::Clock> g_clock{nullptr};

QString defaultLogBaseName()
{
    return GetCompanyNameHook();
}

// Where the default log's base name comes from; start-up points it at the company name.
TGetStringFunc g_logFileBaseNameHook = &defaultLogBaseName;

QString systemError(int code)
{
    // The system's text for an errno value, read in the local 8-bit encoding.
    return QString::fromLocal8Bit(std::strerror(code));
}

// The executable's full name: identifies the module that made a logger.
QString moduleLongFileName()
{
    return platform::executablePath();
}

// The per-user runtime folder with a trailing "/": crash-time files live here rather than in
// a shared temporary folder, where another user could plant a link under the expected name.
// Empty when even that folder is unusable (then standard error is the last resort).
QString runtimeFolder()
{
    const QString dir = platform::runtimePath();
    return dir.isEmpty() ? QString() : IncludeTrailingPathDelimiter(dir);
}

// Appends bytes to a file, creating it readable by its owner only: a log line may name what
// a person typed. Files in the runtime folder are also opened without following links.
bool appendToFile(const QString &path, const QByteArray &bytes, bool inRuntimeFolder, QString *error)
{
    // On failure errno still holds the open error, which is turned into text right away.
    const int fd = OpenPrivateLogFile(path, inRuntimeFolder);
    if (fd < 0) {
        if (error)
            *error = systemError(errno);
        return false;
    }
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    // write may store fewer bytes than asked. The loop goes on from where it stopped, retries on
    // EINTR, and gives up on any other error or a zero return.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            if (error)
                *error = systemError(errno);
            break;
        }
        p += n;
        left -= n;
    }
    ::close(fd);
    return ok;
}

// A log file an older version made for everyone to read becomes its owner's only.
void makeOwnerOnly(int fd)
{
    struct stat st{};
    // Only the group and other bits are cleared, so 0644 becomes 0600; the owner's bits stay as
    // they were.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 0700);
}

void writeToStandardError(const QString &text)
{
    // Credentials are removed here too, because this is the last resort for any text.
    const QByteArray bytes = RemoveUrlCredentials(text).toUtf8() + '\n';
    // The result is ignored: there is nowhere left to report a failed write to standard error.
    [[maybe_unused]] auto n = ::write(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
}

// "[date time] : " in the runtime's date-time text ("c" layout), which leaves the time out at
// exactly midnight; the time carries milliseconds.
QString timeStamp(const QDateTime &when)
{
    // Built once, on first use; only the long time layout differs from the defaults, and it adds
    // milliseconds.
    static const TFormatSettings settings = [] {
        TFormatSettings s;
        s.LongTimeFormat = QStringLiteral("hh:nn:ss:zzz");
        return s;
    }();
    return QLatin1Char('[') + DateTimeToStr(QDateTimeToDateTime(when), settings) + QLatin1String("] : ");
}

// Serialises every write to the critical file. Nothing else is taken while it is held, so it
// cannot take part in a lock-order cycle.
std::mutex &criticalFileMutex()
{
    // Allocated and never freed, so it still exists while static destructors run and a late line
    // arrives.
    static auto *m = new std::mutex;
    return *m;
}

QString &criticalFilePath()
{
    // Set at start-up to the critical logger's file and cleared by FinalizeLogging; while it is
    // empty, writeCritical works out the path again each time.
    static auto *path = new QString;
    return *path;
}

} // namespace

quint32 CurrentThreadOsId()
{
    // Asked on every level check: keep the system call to once per thread.
    thread_local const quint32 id = quint32(::gettid());
    return id;
}

QString LogLevelName(TLogLevel level)
{
    // A value beyond llAll is shown as its number.
    return level <= llAll ? QString::fromLatin1(kLevelNames[level]) : QString::number(int(level));
}

TLogLevel LogLevelFromName(const QString &name)
{
    // Both sides carry the "ll" prefix and are compared without regard to case, so "debug",
    // "DEBUG" and "Debug" all give llDebug. The error message shows the prefixed name, such as
    // "llFoo".
    const QString valueName = QStringLiteral("ll") + name;
    for (int i = 0; i <= llAll; ++i) {
        if (valueName.compare(QLatin1String("ll") + QLatin1String(kLevelNames[size_t(i)]), Qt::CaseInsensitive) == 0)
            return TLogLevel(i);
    }
    throw Exception(Format(QStringLiteral("LogLevel name \"%s\" is not valid."), {valueName}));
}

// ---------------------------------------------------------------------------------------------

struct TLogger::Data
{
    QString FLogFile;
    // GetLogger matches on this name as well as on FLogFile.
    QString requestedName; // the name asked for, which a fallback logger no longer carries
    QString FLogID;
    int FLogMaxSize = kOneMiB;
    bool isCriticalLogger = false;
    QList<TThreadSpecificLogLevel> FThreadSpecificLogLevels;
    std::atomic<int> overrideCount{0}; // lets the level check skip tsll when nobody overrides
    // cs guards the file and its name, and tsll guards the override list. Both are recursive
    // because setThreadLevel calls log while it holds tsll, and log's level check takes tsll again
    // on the same thread.
    mutable std::recursive_mutex cs;
    mutable std::recursive_mutex tsll;
    std::atomic<bool> FLogCallingPlace{false};
    std::atomic<bool> FLogProcessID{false};
    // The stand-in after the module's end: writes nothing anywhere.
    bool closed = false;

    int cycleLogFile();
    void writeCritical(const QString &stamp, const QString &error, const QString &s, TLogLevel level,
                       const QString &exceptionText, const QString &stackText);
};

// The registry of loggers and the module's shared state. Lock order: registry lock, then a
// logger's tsll, then its cs, then the critical-file mutex; a logger never takes the registry
// lock while it holds cs.
struct LoggingRegistry
{
    static std::recursive_mutex &lock()
    {
        static auto *m = new std::recursive_mutex;
        return *m;
    }
    static std::vector<TLogger *> *&loggers()
    {
        // Null before startUp and again after FinalizeLogging; GetLogger takes null to mean the
        // registry has not started.
        static std::vector<TLogger *> *list = nullptr;
        return list;
    }
    static QString &defaultDir()
    {
        // The folder, with a trailing "/", in which relative names passed to GetLogger are placed.
        static auto *dir = new QString;
        return *dir;
    }
    // Set by the module's end for good: a late line from a thread that outlived it must not
    // start the loggers again while the program's static data is being destroyed.
    static std::atomic<bool> &finalized()
    {
        static std::atomic<bool> done{false};
        return done;
    }
    static TLogger *closedLogger();

    static void startUp();
    static TLogger *create(const QString &file, int maxSize, bool critical, TLogger *criticalLogger);
    static void setThreadLevel(TLogger *logger, quint32 tid, TLogLevel level, bool change);
    static void removeThread(quint32 tid);
};

namespace {

// Removes a thread's overrides when the thread ends, so that the lists do not grow with
// every worker that ever changed its level.
struct ThreadOverrideCleanup
{
    // Set by SetAllThreadsLogLevel. A thread that never overrode its level leaves it false and
    // never takes the registry lock at exit.
    bool armed = false;
    ~ThreadOverrideCleanup()
    {
        if (armed)
            LoggingRegistry::removeThread(CurrentThreadOsId());
    }
};
thread_local ThreadOverrideCleanup t_overrideCleanup;

QString criticalLogFileName()
{
    // The company name, "_Logger_Critical_", the executable's base name and ".log", all in lower
    // case.
    return (GetCompanyNameHook() + QLatin1String("_Logger_Critical_") + QFileInfo(moduleLongFileName()).completeBaseName()
            + QLatin1String(".log"))
        .toLower();
}

} // namespace

TLogger *LoggingRegistry::create(const QString &file, int maxSize, bool critical, TLogger *criticalLogger)
{
    auto data = std::make_unique<TLogger::Data>();
    data->FLogID = moduleLongFileName();
    data->FLogMaxSize = maxSize;
    data->isCriticalLogger = critical;
    data->requestedName = file;

    struct Recorded
    {
        QString text;
        std::shared_ptr<Exception> e;
    };
    std::vector<Recorded> errors;

    const QFileInfo info(file);
    const QString folder = file.isEmpty() ? QString() : info.absolutePath();
    if (file.isEmpty()) {
        // An empty name means there was no runtime folder. The error is recorded, and the critical
        // logger itself logs it once it exists.
        errors.push_back({QStringLiteral("Cannot create log path: no folder for the critical log"), nullptr});
    } else if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        errors.push_back({QStringLiteral("Cannot create log path: ") + folder + QLatin1String("\r\n")
                              + rtl::currentStackTrace(),
                          nullptr});
    } else {
        std::lock_guard guard(data->cs);
        // O_CREAT makes the file at once, readable by its owner only. Only the critical file,
        // which is in the runtime folder, is never followed through a link.
        const int flags = O_RDONLY | O_CREAT | O_CLOEXEC | (critical ? O_NOFOLLOW : 0);
        const int fd = ::open(QFile::encodeName(info.absoluteFilePath()).constData(), flags, 0600);
        if (fd >= 0) {
            makeOwnerOnly(fd);
            ::close(fd);
        } else {
            const QString message = systemError(errno);
            auto e = std::make_shared<EInOutError>(message);
            // The critical logger records its own failure and then takes the fallback name.
            // Another logger only reports the failure to the critical logger and keeps its file
            // name, so each later write that fails goes through writeCritical.
            if (critical)
                errors.push_back({QStringLiteral("Error initializing log file: ") + file + QLatin1String(" (") + message
                                      + QLatin1Char(')'),
                                  e});
            else if (criticalLogger)
                criticalLogger->log(QStringLiteral("  Error initializing log file: ") + file, llError, e.get());
        }
    }

    if (errors.empty()) {
        data->FLogFile = info.absoluteFilePath();
    } else {
        const QString folder = runtimeFolder();
        // The fallback is the runtime folder + "Critical" + the file name, so "app.log" becomes
        // "Criticalapp.log" there. It is empty without a runtime folder, and lines then go to the
        // critical path or to standard error.
        data->FLogFile = folder.isEmpty() ? QString() : folder + QLatin1String("Critical") + info.fileName();
    }
    auto *logger = new TLogger(std::move(data));
    // Recorded errors are logged only now, through the new logger itself, because it did not exist
    // while they happened.
    for (const Recorded &r : errors)
        logger->log(r.text, llError, r.e.get());
    return logger;
}

void LoggingRegistry::startUp()
{
    const QString appDataFolder = GetAppDataFolder();
    const QString logDir = appDataFolder + QLatin1String("logs/");

    // Without a usable runtime folder the critical logger has no file and its lines go to
    // standard error.
    const QString runtime = runtimeFolder();
    const QString criticalFile = runtime.isEmpty() ? QString() : runtime + criticalLogFileName();
    // The critical logger is made first so that the default logger can report its own file errors
    // to it.
    std::unique_ptr<TLogger> criticalLogger(create(criticalFile, kOneMiB, true, nullptr));
    {
        std::lock_guard guard(criticalFileMutex());
        // writeCritical reads this path under the same mutex.
        criticalFilePath() = criticalLogger->LogFileName();
    }
    criticalLogger->log(QStringLiteral("ProjectAppDir = ") + appDataFolder, llInfo);
    if (!QFileInfo(logDir).isDir() && !QDir().mkpath(logDir)) {
        const EInOutError e(QStringLiteral("Unable to create directory ") + logDir);
        criticalLogger->log(QStringLiteral("Cannot force default log folder: ") + logDir, llError, &e);
    }
    // The default log's file name is the company name in lower case ("velmora.log").
    std::unique_ptr<TLogger> defaultLogger(
        create(logDir + g_logFileBaseNameHook().toLower() + QLatin1String(".log"), kOneMiB, false, criticalLogger.get()));

    defaultDir() = logDir;
    // This order fixes the indexes: 0 is the default logger and 1 the critical one. GetLogger
    // passes list[1] as the critical logger for every later logger.
    loggers() = new std::vector<TLogger *>{defaultLogger.release(), criticalLogger.release()};
}

TLogger *LoggingRegistry::closedLogger()
{
    // Never freed: it may be asked for while static destructors run.
    static TLogger *const logger = [] {
        auto data = std::make_unique<TLogger::Data>();
        // Because of closed, IsLevelEnabled answers false for every level, so nothing is ever
        // formatted or written.
        data->closed = true;
        return new TLogger(std::move(data));
    }();
    return logger;
}

void LoggingRegistry::setThreadLevel(TLogger *logger, quint32 tid, TLogLevel level, bool change)
{
    TLogger::Data &d = *logger->d;
    std::lock_guard guard(d.tsll);
    // When the thread has no entry yet, the "from" level in the message is the global one.
    TLogLevel previous = TLogLevel(g_globalLevel.load());
    bool found = false;
    for (TThreadSpecificLogLevel &entry : d.FThreadSpecificLogLevels) {
        if (entry.ThreadID == tid) {
            previous = entry.LogLevel;
            entry.LogLevel = level;
            found = true;
            break;
        }
    }
    if (!found) {
        d.FThreadSpecificLogLevels.append({tid, level});
        // overrideCount grows with the list so that GetThreadLogLevel can skip the lock when the
        // list is empty.
        ++d.overrideCount;
    }
    if (change) {
        // llNone is the lowest level, so this message passes any threshold unless the logger is
        // closed. It is logged while tsll is held, and the recursive mutex lets log's level check
        // take tsll again.
        logger->log(QStringLiteral("Changed Thread specific log level for %d from %s to %s"),
                    {tid, LogLevelName(previous), LogLevelName(level)}, llNone);
    }
}

void LoggingRegistry::removeThread(quint32 tid)
{
    // Called at thread exit by ThreadOverrideCleanup. It takes the registry lock before any tsll,
    // keeping the lock order.
    std::lock_guard guard(lock());
    if (!loggers())
        return;
    for (TLogger *logger : *loggers()) {
        TLogger::Data &d = *logger->d;
        std::lock_guard tsllGuard(d.tsll);
        // removeIf returns the number of entries removed, which keeps overrideCount equal to the
        // list's size.
        d.overrideCount -= int(d.FThreadSpecificLogLevels.removeIf(
            [tid](const TThreadSpecificLogLevel &entry) { return entry.ThreadID == tid; }));
    }
}

// ---------------------------------------------------------------------------------------------

TLogger::TLogger()
{
    // Always throws: loggers are made only through the Data constructor, by the registry, and are
    // obtained with GetLogger.
    throw Exception(QStringLiteral("Must use singleton: getLogger(logFile:string; ALogMaxSize:integer)."));
}

TLogger::TLogger(std::unique_ptr<Data> data)
    : d(std::move(data))
{
}

TLogger::~TLogger() = default;

TLogger *TLogger::GetLogger(const QString &logFile, int ALogMaxSize)
{
    bool started = false;
    TLogger *result = nullptr;
    {
        std::lock_guard guard(LoggingRegistry::lock());
        if (LoggingRegistry::finalized().load())
            return LoggingRegistry::closedLogger();
        if (!LoggingRegistry::loggers()) {
            LoggingRegistry::startUp();
            started = true;
        }
        auto &list = *LoggingRegistry::loggers();
        if (logFile.isEmpty()) {
            // An empty name gives the default logger, which is index 0.
            result = list.front();
        } else {
            QString name = logFile;
            // A relative name is placed in the default folder: "sync.log" becomes the logs folder
            // + "sync.log".
            if (QDir::isRelativePath(name))
                name = LoggingRegistry::defaultDir() + name;
            const QString moduleName = moduleLongFileName();
            for (TLogger *logger : list) {
                // A logger matches by the file it writes or by the name it was asked for, since a
                // fallback logger writes elsewhere. Case is ignored, and the logger must have been
                // made by the same executable.
                if (logger->d->FLogID == moduleName
                    && (logger->d->FLogFile.compare(name, Qt::CaseInsensitive) == 0
                        || logger->d->requestedName.compare(name, Qt::CaseInsensitive) == 0)) {
                    result = logger;
                    break;
                }
            }
            if (!result) {
                // The critical logger at index 1, when present, receives any error from creating
                // the new file.
                result = LoggingRegistry::create(name, ALogMaxSize, false, list.size() > 1 ? list[1] : nullptr);
                list.push_back(result);
            }
        }
    }
    // The start-up messages are logged after the registry lock is left; GetLogger(0) takes the
    // lock again only briefly.
    if (started) {
        TLogger *defaultLogger = GetLogger(0);
        defaultLogger->logInfo(QStringLiteral("This is just an information message that the Logging system is up and "
                                              "running (module: %s %s %s)."),
                               {moduleLongFileName(), QString::fromLatin1(QT_POINTER_SIZE == 8 ? "x64" : "x86"),
#ifdef NDEBUG
                                QStringLiteral("RELEASE")
#else
                                QStringLiteral("DEBUG")
#endif
                               });
        defaultLogger->logInfo(QStringLiteral("Current log level is: %s"), {LogLevelName(GetLogLevel())});
        defaultLogger->logInfo(QStringLiteral("MadExcept in CommonUtils package is: %s"), {QStringLiteral("enabled")});
    }
    return result;
}

int TLogger::GetLoggerCount()
{
    std::lock_guard guard(LoggingRegistry::lock());
    return LoggingRegistry::loggers() ? int(LoggingRegistry::loggers()->size()) : 0;
}

TLogger *TLogger::GetLogger(int ALoggerIndex)
{
    std::lock_guard guard(LoggingRegistry::lock());
    auto *list = LoggingRegistry::loggers();
    // An index out of range, or a registry that has not started, gives null rather than an
    // exception.
    if (!list || ALoggerIndex < 0 || size_t(ALoggerIndex) >= list->size())
        return nullptr;
    return (*list)[size_t(ALoggerIndex)];
}

void TLogger::setDefaultDirectory(const QString &dir)
{
    std::lock_guard guard(LoggingRegistry::lock());
    // An empty dir means the executable's folder. Only loggers asked for afterwards are affected;
    // existing ones keep their files.
    LoggingRegistry::defaultDir() = IncludeTrailingPathDelimiter(dir.isEmpty() ? QFileInfo(moduleLongFileName()).absolutePath() : dir);
}

QString TLogger::GetLogDir()
{
    std::lock_guard guard(LoggingRegistry::lock());
    return LoggingRegistry::defaultDir();
}

void TLogger::SetThreadLogLevel(TLogLevel ALogLevel, bool ALogChange)
{
    // Every logger of the registry belongs to this module here, so both operations agree.
    SetAllThreadsLogLevel(ALogLevel, ALogChange);
}

void TLogger::SetAllThreadsLogLevel(TLogLevel ALogLevel, bool ALogChange)
{
    // Starting the registry first means the overrides below reach every logger, the default and
    // critical ones included.
    GetLogger(); // the registry exists from here on, unless the module has ended
    // Arms the removal of this thread's overrides when the thread ends.
    t_overrideCleanup.armed = true;
    const quint32 tid = CurrentThreadOsId();
    std::lock_guard guard(LoggingRegistry::lock());
    if (!LoggingRegistry::loggers())
        return;
    for (TLogger *logger : *LoggingRegistry::loggers())
        LoggingRegistry::setThreadLevel(logger, tid, ALogLevel, ALogChange);
}

void TLogger::ClearThreadLogLevel()
{
    std::lock_guard guard(LoggingRegistry::lock());
    if (!LoggingRegistry::loggers())
        return;
    const quint32 tid = CurrentThreadOsId();
    for (TLogger *logger : *LoggingRegistry::loggers()) {
        // This is logged while the registry lock is held, which is allowed because log never takes
        // that lock.
        logger->log(QStringLiteral("Cleared local thread log levels."), llNone);
        std::lock_guard tsllGuard(logger->d->tsll);
        logger->d->overrideCount -= int(logger->d->FThreadSpecificLogLevels.removeIf(
            [tid](const TThreadSpecificLogLevel &entry) { return entry.ThreadID == tid; }));
    }
}

QString TLogger::getCallingPlace(quint8 depth, bool includeMethod)
{
    // Skipping one frame leaves this function out. depth then counts frames from the caller, and
    // each log overload adds one to it.
    const QStringList frames = rtl::currentStackTrace(1).split(QLatin1String("\r\n"));
    if (depth >= frames.size())
        return QStringLiteral("unkown:? ");
    // address offset module unit line lineoffset method (the method may contain blanks)
    const QStringList fields = frames[depth].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A frame with fewer than seven fields has no unit or line to report.
    if (fields.size() < 7)
        return QStringLiteral("unkown:? ");
    // The unit and the line joined by ":"; with includeMethod, the method follows in brackets,
    // blanks and all.
    QString place = fields[3] + QLatin1Char(':') + fields[4];
    if (includeMethod)
        place += QLatin1Char('[') + fields.mid(6).join(QLatin1Char(' ')) + QLatin1Char(']');
    return place;
}

void TLogger::setClock(Clock clock)
{
    g_clock.store(clock);
}

QDateTime TLogger::now()
{
    const Clock clock = g_clock.load();
    return clock ? clock() : QDateTime::currentDateTime();
}

TLogLevel TLogger::GetThreadLogLevel(TLogLevel ADefault) const
{
    // Relaxed read: when this logger holds no override at all, neither the lock nor the thread id
    // is needed.
    if (d->overrideCount.load(std::memory_order_relaxed) == 0)
        return ADefault;
    const quint32 tid = CurrentThreadOsId();
    std::lock_guard guard(d->tsll);
    for (const TThreadSpecificLogLevel &entry : d->FThreadSpecificLogLevels) {
        if (entry.ThreadID == tid)
            return entry.LogLevel;
    }
    return ADefault;
}

int TLogger::ThreadSpecificLogLevelCount() const
{
    std::lock_guard guard(d->tsll);
    return int(d->FThreadSpecificLogLevels.size());
}

bool TLogger::IsLevelEnabled(TLogLevel level) const
{
    // The thread's override, when it has one, replaces the global level. With the global level at
    // llInfo and a thread override of llDebug, llDebug lines pass for that thread only.
    return !d->closed && level <= GetThreadLogLevel(TLogLevel(g_globalLevel.load(std::memory_order_relaxed)));
}

bool TLogger::LogCallingPlace() const { return d->FLogCallingPlace; }
void TLogger::setLogCallingPlace(bool on) { d->FLogCallingPlace = on; }
bool TLogger::LogProcessID() const { return d->FLogProcessID; }
void TLogger::setLogProcessID(bool on) { d->FLogProcessID = on; }
int TLogger::LogMaxSize() const { return d->FLogMaxSize; }

QString TLogger::LogFileName() const
{
    std::lock_guard guard(d->cs);
    return d->FLogFile;
}

// ---------------------------------------------------------------------------------------------

QString LogOleDetails(const std::exception &e)
{
    const auto *ole = dynamic_cast<const EOleException *>(&e);
    if (!ole)
        return QString();
    // The error code is shown in decimal and again as at least four hex digits.
    return Format(QStringLiteral("  %s - %d (%.4x) - %s"), {ole->Source(), ole->ErrorCode(), ole->ErrorCode(), ole->HelpFile()});
}

static QString exceptionTextWithStack(const std::exception &e, QString &stackText, QString &loggingPlace)
{
    QString text = QLatin1Char(' ') + rtl::exceptionClassName(e) + QLatin1Char(' ') + rtl::exceptionMessage(e);
    const QString oleDetails = LogOleDetails(e);
    if (!oleDetails.isEmpty())
        text += QLatin1String("\r\n") + oleDetails;
    // The place where the error is being logged, then where the exception was made.
    if (loggingPlace.isEmpty())
        loggingPlace = rtl::currentStackTrace(2);
    const auto *ours = dynamic_cast<const Exception *>(&e);
    const QString trace = loggingPlace + QLatin1String("\r\nSystem stack trace:\r\n") + (ours ? ours->StackTrace() : QString());
    // Each exception's trace is appended to those before it, separated by blank lines, and the
    // whole is trimmed.
    stackText = (stackText + QLatin1String("\r\n\n\n") + trace).trimmed();
    if (ours && ours->InnerException())
        text += QLatin1String("\r\nInner Exception: ") + exceptionTextWithStack(*ours->InnerException(), stackText, loggingPlace);
    return text;
}

QString LogExceptionText(const std::exception &e, QString *stackText)
{
    QString stack;
    QString place;
    QString text = exceptionTextWithStack(e, stack, place);
    if (stackText)
        *stackText = stack;
    return text;
}

int CycleLogFile(const QString &fileName, qint64 maxSize, bool noFollow)
{
    const QByteArray native = QFile::encodeName(fileName);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    struct stat st{};
    // Only a regular file is rotated; anything else answers -1.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!ok)
        return -1;
    // Rotation starts at maxSize or above; with the default that is 1048576 bytes.
    if (st.st_size < maxSize)
        return 0;
    const QFileInfo info(fileName);
    // The archive sits beside the file: the base name, " Archived ", the time from TLogger::now in
    // yyyy-mm-dd hh-nn-ss form, and ".log".
    const QString archive = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(" Archived ")
        + FormatDateTime(QStringLiteral("yyyy-mm-dd hh-nn-ss"), QDateTimeToDateTime(TLogger::now())) + QLatin1String(".log");
    // Never replaces an archive: two rotations within one second fail like the first.
    return QFile::rename(fileName, archive) ? 1 : -1;
}

int TLogger::Data::cycleLogFile()
{
    // Only the critical logger refuses links, the same way its file is opened.
    return CycleLogFile(FLogFile, FLogMaxSize, isCriticalLogger);
}

int OpenPrivateLogFile(const QString &fileName, bool noFollow)
{
    // Append mode puts each write at the current end of the file, even when another process writes
    // to it too.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
    const int fd = ::open(QFile::encodeName(fileName).constData(), flags, 0600);
    // A file that already existed with wider rights is narrowed here as well.
    if (fd >= 0)
        makeOwnerOnly(fd);
    return fd;
}

namespace {

// The user name and password of "scheme://user:pa/ss word@host/..." as a person may have
// typed them, unencoded: the host part from `start` to the first "/" or space is "user:..."
// with something that is no port after its ":", so the address cannot end there. The user
// information then runs to the last "@" followed by a host name in the same word that holds
// the first such "@" (in the same line, within a password's length). -1 when the text at
// `start` is no such address.
qsizetype rawUserInfoEnd(const QString &s, qsizetype start, qsizetype authorityEnd)
{
    // notAPort matches text up to its first ":", with no "[" before it, when what follows the ":"
    // is not a run of digits that ends the part. "user:pa" qualifies, and "host:8080" does not.
    static const QRegularExpression notAPort(QStringLiteral("^[^\\[:]*:(?![0-9]*(?:[?#]|$))"));
    // atHost matches "@", a host name or a bracketed address, an optional port, and then a path,
    // query, fragment, blank or the end.
    static const QRegularExpression atHost(
        QStringLiteral("@(?:\\[[0-9A-Fa-f:.]*\\]|[A-Za-z0-9._~-]+)(?::[0-9]*)?(?=[/?#\\s]|$)"));
    // The search for an ending "@host" reaches at most 512 characters past start.
    constexpr qsizetype longestUserInfo = 512;
    if (!QStringView(s).mid(start, authorityEnd - start).toString().contains(notAPort))
        return -1;
    qsizetype lineEnd = s.indexOf(QLatin1Char('\n'), start);
    if (lineEnd < 0)
        lineEnd = s.size();
    const QString scope = s.left(std::min(lineEnd, start + longestUserInfo));
    // The search starts at authorityEnd, beyond the "/" or blank that cut the address short.
    QRegularExpressionMatch m = atHost.match(scope, authorityEnd);
    if (!m.hasMatch())
        return -1;
    qsizetype at = m.capturedStart();
    qsizetype wordEnd = at;
    while (wordEnd < scope.size() && !scope.at(wordEnd).isSpace())
        ++wordEnd;
    // Later "@host" matches within the same word move the end on, so a password that itself holds
    // "@" and a host-like word is still removed as a whole.
    for (m = atHost.match(scope, at + 1); m.hasMatch() && m.capturedStart() < wordEnd; m = atHost.match(scope, at + 1))
        at = m.capturedStart();
    return at;
}

// Where the user information of every web address in the text lies: from its first
// character to the "@" that ends it, inclusive, in the order of the text.
QList<std::pair<qsizetype, qsizetype>> urlCredentialSpans(const QString &s)
{
    static const QRegularExpression scheme(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://"));
    QList<std::pair<qsizetype, qsizetype>> spans;
    // Quick exit for the common text that holds no address at all.
    if (!s.contains(QLatin1Char('@')) || !s.contains(QLatin1String("://")))
        return spans;
    qsizetype from = 0;
    for (auto m = scheme.match(s, from); m.hasMatch(); m = scheme.match(s, from)) {
        const qsizetype start = m.capturedEnd();
        qsizetype end = start;
        // The authority runs to the first "/" or blank.
        while (end < s.size() && s.at(end) != QLatin1Char('/') && !s.at(end).isSpace())
            ++end;
        // The user information ends at the last "@" before the path (a password may hold an
        // "@" of its own), unless what follows is no host: then it is a password typed with
        // "/" or spaces in it.
        qsizetype at = QStringView(s).mid(start, end - start).lastIndexOf(QLatin1Char('@'));
        if (at >= 0)
            at += start;
        const qsizetype raw = rawUserInfoEnd(s, at >= 0 ? at + 1 : start, end);
        if (raw >= 0)
            at = raw;
        if (at >= 0)
            spans.append({start, at + 1});
        // The next address is looked for behind this one's user information.
        from = at >= 0 ? at + 1 : start;
    }
    return spans;
}

} // namespace

QString RemoveUrlCredentials(const QString &text)
{
    const QList<std::pair<qsizetype, qsizetype>> spans = urlCredentialSpans(text);
    QString s = text;
    for (auto it = spans.crbegin(); it != spans.crend(); ++it) // last first, so offsets hold
        s.remove(it->first, it->second - it->first);
    return s;
}

bool HoldsUrlPassword(const QString &text)
{
    for (const auto &[start, end] : urlCredentialSpans(text))
        if (QStringView(text).mid(start, end - start).contains(QLatin1Char(':')))
            return true;
    return false;
}

void TLogger::Data::writeCritical(const QString &stamp, const QString &error, const QString &s, TLogLevel level,
                                  const QString &exceptionText, const QString &stackText)
{
    // Credentials are removed from both the message and the exception text; FLogFile names the
    // file that could not be written.
    QString text = stamp + QLatin1String("critical error: <") + error + QLatin1String("> while logging message: <")
        + RemoveUrlCredentials(s) + QLatin1String("> in file: [") + FLogFile + QLatin1String("] with log level: ")
        + LogLevelName(level) + QLatin1String(" (") + RemoveUrlCredentials(exceptionText) + QLatin1String(")\r\n");
    if (!stackText.isEmpty())
        text += QLatin1String("Stack trace for logged error follows:\r\n") + stackText + QLatin1String("\r\n");
    std::lock_guard guard(criticalFileMutex());
    QString path = criticalFilePath();
    // Before start-up or after finalization, the path is worked out from the runtime folder on
    // each call.
    if (path.isEmpty() && !runtimeFolder().isEmpty())
        path = runtimeFolder() + criticalLogFileName();
    QString writeError = QStringLiteral("no runtime folder");
    // The critical file is always opened without following links. Any failure there ends on
    // standard error, together with the reason.
    if (path.isEmpty() || !appendToFile(path, text.toUtf8(), true, &writeError))
        writeToStandardError(text + QLatin1String(" / critical file ") + path + QLatin1String(": ") + writeError);
}

void TLogger::log(const QString &s, TLogLevel level, const std::exception *e, quint8 callDepth)
{
    // Checked first, so that a disabled line costs no formatting at all.
    if (!IsLevelEnabled(level))
        return;
    // errno is restored at the end, so logging between a failing call and the check of its error
    // leaves errno as the caller had it.
    const int savedErrno = errno;
    try {
        const QString stamp = timeStamp(now());
        QString stackText;
        const QString exceptionText = e ? LogExceptionText(*e, &stackText) : QString();
        QString line;
        if (d->FLogCallingPlace)
            line = getCallingPlace(quint8(callDepth + 1), false) + QLatin1Char(' ');
        line += LogLevelName(level) + QLatin1Char(' ') + stamp + QLatin1String(" (");
        if (d->FLogProcessID)
            line += QLatin1String("ProcessID:") + QString::number(::getpid()) + QLatin1Char(' ');
        // Whatever a caller passes, an address never carries its user name and password into
        // a log file (an exception's message may hold one too).
        line += QLatin1String("ThreadID:") + QString::number(CurrentThreadOsId()) + QLatin1String(") ")
            + RemoveUrlCredentials(s + exceptionText) + QLatin1String("\r\n");
        if (e)
            line += QLatin1String("Stack trace follows:\r\n") + stackText + QLatin1String("\r\n");

        std::lock_guard guard(d->cs);
        // Rotation is checked before every write, under cs, so two threads of one logger never
        // rotate its file at once.
        const int cycled = d->cycleLogFile();
        QByteArray block;
        // The note goes ahead of the line, into the file the line is written to.
        if (cycled == 1)
            block = "log file was cycled due to reaching maximum limit.\r\n";
        else if (cycled == -1)
            block = "ERROR - error cycling file.\r\n";
        block += line.toUtf8();
        QString error = QStringLiteral("no log file");
        bool written = false;
        // Up to five tries, 20 ms apart after the first. An empty file name skips the loop and
        // goes straight to the critical file.
        for (int attempt = 0; attempt < 5 && !written && !d->FLogFile.isEmpty(); ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            written = appendToFile(d->FLogFile, block, d->isCriticalLogger, &error);
        }
        if (!written)
            d->writeCritical(stamp, error, s, level, exceptionText, stackText);
    } catch (const std::exception &failure) {
        writeToStandardError(QStringLiteral("log failure: ") + rtl::exceptionMessage(failure) + QLatin1String(" while logging: ") + s);
    } catch (...) {
        writeToStandardError(QStringLiteral("log failure while logging: ") + s);
    }
    errno = savedErrno;
}

// Formats a message; a broken format (from a language file) is logged as it stands with the
// format error, so the message is not lost. Returns whether `text` holds the message.
static bool formatMessage(TLogger *logger, const QString &format, std::initializer_list<FormatArg> args, TLogLevel level,
                          quint8 callDepth, QString &text)
{
    try {
        text = Format(format, args);
        return true;
    } catch (const std::exception &formatError) {
        // The unformatted format is logged at the same level, with the format error as its
        // exception.
        logger->log(format, level, &formatError, quint8(callDepth + 1));
        return false;
    }
}

void TLogger::log(const QString &format, std::initializer_list<FormatArg> args, TLogLevel level, const std::exception *e,
                  quint8 callDepth)
{
    QString text;
    // The level is checked before formatting, so a disabled message is never formatted.
    if (IsLevelEnabled(level) && formatMessage(this, format, args, level, callDepth, text))
        log(text, level, e, quint8(callDepth + 1));
}

void TLogger::log(const std::exception &e, TLogLevel level, quint8 callDepth)
{
    log(QString(), level, &e, quint8(callDepth + 1));
}

void TLogger::logError(const QString &s, const std::exception *e, quint8 callDepth)
{
    // errno is read before any other call can change it. A nonzero value adds its number and the
    // system's text on a new line after the message.
    const int code = errno;
    if (code != 0)
        log(s + QLatin1String("\r\n") + QString::number(code) + QLatin1String(" - ") + systemError(code), llError, e,
            quint8(callDepth + 1));
    else
        log(s, llError, e, quint8(callDepth + 1));
}

void TLogger::logError(const QString &format, std::initializer_list<FormatArg> args, const std::exception *e,
                       quint8 callDepth)
{
    const int code = errno;
    QString text;
    if (IsLevelEnabled(llError) && formatMessage(this, format, args, llError, callDepth, text)) {
        // formatMessage may have changed errno, so the value read on entry is put back for the
        // call below.
        errno = code;
        logError(text, e, quint8(callDepth + 1));
    }
}

// A callDepth of 1 makes the calling place name the caller of logWarning rather than logWarning
// itself; the other short forms do the same.
void TLogger::logWarning(const QString &s) { log(s, llWarn, nullptr, 1); }
void TLogger::logWarning(const QString &format, std::initializer_list<FormatArg> args) { log(format, args, llWarn, nullptr, 1); }
void TLogger::logInfo(const QString &s) { log(s, llInfo, nullptr, 1); }
void TLogger::logInfo(const QString &format, std::initializer_list<FormatArg> args) { log(format, args, llInfo, nullptr, 1); }
void TLogger::logDebug(const QString &s) { log(s, llDebug, nullptr, 1); }
void TLogger::logDebug(const QString &format, std::initializer_list<FormatArg> args) { log(format, args, llDebug, nullptr, 1); }
void TLogger::logFullDebug(const QString &s) { log(s, llFullDebug, nullptr, 1); }
void TLogger::logFullDebug(const QString &format, std::initializer_list<FormatArg> args)
{
    log(format, args, llFullDebug, nullptr, 1);
}

// ---------------------------------------------------------------------------------------------

namespace {

QString boolText(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

QString fileSystemAttributes(const QString &path)
{
    struct statfs fs{};
    QString probe = path;
    // The path need not exist: statfs is tried on each parent in turn until one answers. When even
    // the root fails, the error text is returned.
    while (::statfs(QFile::encodeName(probe).constData(), &fs) != 0) {
        const QString parent = QFileInfo(probe).absolutePath();
        if (parent == probe)
            return systemError(errno);
        probe = parent;
    }
    constexpr long kMsdos = 0x4d44, kNfs = 0x6969, kSmb = 0x517B, kCifs = 0xFF534D42, kSmb2 = 0xFE534D42,
                   kFuse = 0x65735546;
    const long type = long(fs.f_type);
    QStringList names;
    // Case sensitivity and links are reported for every type except kMsdos. The listed network and
    // FUSE types count as network, and any other type as local.
    if (type != kMsdos)
        names << QStringLiteral("fsCaseSensitive");
    names << QStringLiteral("fsCasePreserving");
    const bool network = type == kNfs || type == kSmb || type == kCifs || type == kSmb2 || type == kFuse;
    names << (network ? QStringLiteral("fsNetwork") : QStringLiteral("fsLocal"));
    if (type != kMsdos)
        names << QStringLiteral("fsSymLink");
    return QLatin1String("[ ") + names.join(QLatin1String(", ")) + QLatin1Char(']');
}

QString fileTimes(const QString &path)
{
    struct statx stx{};
    // Some file systems do not know the birth time; the returned mask says whether statx filled
    // it.
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME | STATX_ATIME | STATX_MTIME, &stx) != 0)
        return systemError(errno);
    auto text = [](const struct statx_timestamp &ts, bool known) {
        if (!known)
            return QStringLiteral("?");
        // Shown in local time, with milliseconds.
        return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz"));
    };
    return Format(QStringLiteral("Created: %s | Last Access: %s | Time Stamp: %s"),
                  {text(stx.stx_btime, stx.stx_mask & STATX_BTIME), text(stx.stx_atime, true), text(stx.stx_mtime, true)});
}

QString fileAttributes(const QString &path)
{
    // The attribute bits of the runtime, derived from what this file system knows.
    struct stat st{};
    qint64 attributes = -1;
    // lstat describes a link itself rather than its target.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        attributes = 0;
        // The runtime's attribute bits are derived from the mode and the name: no owner write
        // permission gives read-only, and a leading "." gives hidden.
        if (!(st.st_mode & S_IWUSR))
            attributes |= 0x1;
        if (QFileInfo(path).fileName().startsWith(QLatin1Char('.')))
            attributes |= 0x2;
        if (S_ISDIR(st.st_mode))
            attributes |= 0x10;
        if (S_ISLNK(st.st_mode))
            attributes |= 0x400;
        // A file with none of these bits set is shown as faNormal.
        if (attributes == 0)
            attributes = 0x80;
    }
    static const struct {
        qint64 bit;
        const char *name;
    } kBits[] = {{0x1, "faReadOnly"},  {0x2, "faHidden"},     {0x4, "faSysFile"},      {0x8, "faVolumeID"},
                 {0x10, "faDirectory"}, {0x20, "faArchive"},  {0x80, "faNormal"},      {0x100, "faTemporary"},
                 {0x400, "faSymLink"}, {0x800, "faCompressed"}, {0x4000, "faEncrypted"}, {0x10000, "faVirtual"}};
    QStringList names;
    if (attributes == -1)
        names << QStringLiteral("faInvalid");
    for (const auto &b : kBits) {
        if (attributes & b.bit)
            names << QLatin1String(b.name);
    }
    if ((attributes & 0x1FF) == 0x1FF)
        names << QStringLiteral("faAnyFile");
    return names.join(QLatin1String(", "));
}

bool isPrintable(QChar c)
{
    switch (c.category()) {
    case QChar::Letter_Lowercase:
    case QChar::Letter_Other:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Uppercase:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Mark_NonSpacing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_Other:
    case QChar::Punctuation_Open:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Math:
    case QChar::Separator_Line:
    case QChar::Separator_Space:
        return true;
    default:
        break;
    }
    const ushort u = c.unicode();
    // Besides the categories above, tab, line feed, vertical tab, form feed, carriage return and
    // U+0085 count as printable, so line breaks stay as they are.
    return u == 0x09 || u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85;
}

} // namespace

void TLogger::logFileDetails(const QString &fn, TLogLevel level)
{
    if (!IsLevelEnabled(level))
        return;
    const QFileInfo info(fn);
    QString text = QLatin1String("File details on \"") + fn + QLatin1String("\"\r\n");
    text += Format(QStringLiteral("  File Exists? %s"), {boolText(info.exists() && !info.isDir())}) + QLatin1String("\r\n");
    text += Format(QStringLiteral("  Dir Exists? %s"), {boolText(QFileInfo(info.absolutePath()).isDir())})
        + QLatin1String("\r\n");
    text += Format(QStringLiteral("  Is readonly? %s"), {boolText(info.exists() && !info.isWritable())})
        + QLatin1String("\r\n");
    text += Format(QStringLiteral("  File System Attributes: %s"), {fileSystemAttributes(info.absoluteFilePath())})
        + QLatin1String("\r\n");
    text += Format(QStringLiteral("  File DateTime Info: %s"), {fileTimes(fn)}) + QLatin1String("\r\n");
    text += Format(QStringLiteral("  File Attributes: %s"), {fileAttributes(fn)}) + QLatin1String("\r\n");
    log(text, level, nullptr, 1);
}

void TLogger::logStream(QIODevice *AStream, const QString &s, TLogLevel level, quint8 callDepth)
{
    if (!AStream || !IsLevelEnabled(level))
        return;
    // The position is saved and restored, so the caller's reading or writing goes on where it was.
    const qint64 position = AStream->pos();
    AStream->seek(0);
    const QByteArray bytes = AStream->readAll();
    AStream->seek(position);
    QString text = QString::fromUtf8(bytes);
    // Bytes that do not survive a round trip through UTF-8 are taken one byte per character, as
    // Latin-1.
    if (text.toUtf8() != bytes) // not UTF-8: a byte per character
        text = QString::fromLatin1(bytes);
    QString shown;
    shown.reserve(text.size());
    for (QChar c : std::as_const(text)) {
        if (isPrintable(c))
            shown += c;
        else
            shown += QLatin1String("[x") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'))
                + QLatin1Char(']');
    }
    log(s + shown, level, nullptr, quint8(callDepth + 1));
}

void TLogger::printStackTrace(TLogLevel logLevel)
{
    if (!IsLevelEnabled(logLevel))
        return;
    log(QStringLiteral("printing stacktrace"), logLevel, nullptr, 1);
    log(QLatin1String("\r\n") + rtl::currentStackTrace(1), logLevel, nullptr, 1);
    log(QStringLiteral("done with stacktrace."), logLevel, nullptr, 1);
}

void TLogger::printThreadStackTrace(quint32 threadID, TLogLevel logLevel)
{
    if (!IsLevelEnabled(logLevel))
        return;
    // Only the calling thread's stack can be walked here; another thread's is not available.
    if (threadID != CurrentThreadOsId()) {
        log(QStringLiteral("<COULD NOT GET THREAD INFO>"), logLevel, nullptr, 1);
        return;
    }
    // "Is it suspended?" always answers False, since the thread asking is running.
    log(Format(QStringLiteral("Thread with ID %d has priority %d. Is it suspended? %s"),
               {threadID, ::getpriority(PRIO_PROCESS, threadID), boolText(false)}),
        logLevel, nullptr, 1);
    log(QLatin1String("\r\n") + rtl::currentStackTrace(1), logLevel, nullptr, 1);
}

// ---------------------------------------------------------------------------------------------

void SetLogLevel(TLogLevel level)
{
    const TLogLevel old = TLogLevel(g_globalLevel.load());
    try {
        // Logged at llNone before the level changes, so the message passes any threshold and names
        // the old level as it was.
        TLogger::GetLogger()->log(QStringLiteral("Changed log level from %s to %s"), {LogLevelName(old), LogLevelName(level)},
                                  llNone);
    } catch (const std::exception &e) {
        writeToStandardError(QStringLiteral("log failure: ") + rtl::exceptionMessage(e));
    }
    // Stored after the message and before the override below, so the override repeats the new
    // global level.
    g_globalLevel.store(level);
    try {
        // Also records the new level as the calling thread's override in every logger, replacing
        // any earlier override of that thread.
        TLogger::SetAllThreadsLogLevel(level, false);
    } catch (const std::exception &e) {
        writeToStandardError(QStringLiteral("log failure: ") + rtl::exceptionMessage(e));
    }
}

TLogLevel GetLogLevel()
{
    return TLogLevel(g_globalLevel.load());
}

void InitLoggingModule()
{
    // Creates the registry's mutex now, so that its static exists before any thread starts
    // logging.
    LoggingRegistry::lock();
    // Resets the base name of the default log to the company name.
    g_logFileBaseNameHook = &defaultLogBaseName;
}

void FinalizeLogging()
{
    std::vector<TLogger *> *list = nullptr;
    {
        std::lock_guard guard(LoggingRegistry::lock());
        LoggingRegistry::finalized() = true;
        list = LoggingRegistry::loggers();
        if (!list)
            return;
        // The default logger writes the last line while it is still registered and its file is
        // still known.
        list->front()->logDebug(QStringLiteral("Finalizing logging unit. No more entries after this line."));
        // Detaching the list makes removeThread and the thread-level calls return early from now
        // on.
        LoggingRegistry::loggers() = nullptr;
        LoggingRegistry::defaultDir().clear();
    }
    {
        std::lock_guard guard(criticalFileMutex());
        // With the path cleared, writeCritical works its path out from the runtime folder again.
        criticalFilePath().clear();
    }
    // The loggers are deleted after both locks have been released.
    for (TLogger *logger : *list)
        delete logger;
    delete list;
}
