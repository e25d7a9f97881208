// The logger: line format, levels, per-thread overrides, rotation, exception details and the
// critical fallback.

#include "foundation/core/Logging_C.h"
#include "platform/rtl/Exceptions.h"
#include "support/ScopedLogLevel.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QDateTime g_fixedNow;
QDateTime fixedClock()
{
    return g_fixedNow;
}

QStringList linesOf(const QString &path)
{
    QStringList lines = QString::fromUtf8(testenv::readFile(path)).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}


class LoggingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_fixedNow = QDateTime(QDate(2024, 3, 1), QTime(13, 5, 9, 120));
        TLogger::setClock(&fixedClock);
        dir = testenv::makeTempDir(QStringLiteral("log"));
    }
    void TearDown() override { TLogger::setClock(nullptr); }
    const testenv::ScopedLogLevel level{llInfo};
    TLogger *logger(const QString &name, int maxSize = 64 * 1048576)
    {
        return TLogger::GetLogger(dir + QLatin1Char('/') + name, maxSize);
    }
    QString dir;
};

} // namespace

TEST(LogLevelNames, NamesAndLookup)
{
    EXPECT_EQ(LogLevelName(llNone), QStringLiteral("None"));
    EXPECT_EQ(LogLevelName(llFullDebug), QStringLiteral("FullDebug"));
    EXPECT_EQ(LogLevelName(llAll), QStringLiteral("All"));

    const struct {
        const char *name;
        TLogLevel level;
    } cases[] = {{"debug", llDebug}, {"DEBUG", llDebug}, {"fulldebug", llFullDebug}, {"Warn", llWarn},
                 {"none", llNone},   {"all", llAll}};
    for (const auto &c : cases)
        EXPECT_EQ(LogLevelFromName(QString::fromLatin1(c.name)), c.level) << c.name;

    for (const char *bad : {"x", "", "Warning", "llDebug"}) {
        try {
            LogLevelFromName(QString::fromLatin1(bad));
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("LogLevel name \"ll%1\" is not valid.").arg(QLatin1String(bad)));
        }
    }
}

TEST(LoggerConstruction, OnlyThroughGetLogger)
{
    try {
        TLogger direct;
        ADD_FAILURE() << "constructed";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Must use singleton: getLogger(logFile:string; ALogMaxSize:integer)."));
    }
}

TEST_F(LoggingTest, LineFormat)
{
    TLogger *log = logger(QStringLiteral("format.log"));
    log->logInfo(QStringLiteral("started"));
    log->logInfo(QStringLiteral("%s of %d"), {QStringLiteral("two"), 3});
    g_fixedNow = QDateTime(QDate(2024, 3, 2), QTime(0, 0));
    log->logWarning(QStringLiteral("midnight"));

    const QStringList lines = linesOf(log->LogFileName());
    ASSERT_EQ(lines.size(), 3);
    const QString tid = QString::number(CurrentThreadOsId());
    EXPECT_EQ(lines[0], QStringLiteral("Info [2024/03/01 13:05:09:120] :  (ThreadID:%1) started").arg(tid));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(") two of 3")));
    // At exactly midnight the time part is left out.
    EXPECT_EQ(lines[2], QStringLiteral("Warn [2024/03/02] :  (ThreadID:%1) midnight").arg(tid));

    log->setLogProcessID(true);
    log->logInfo(QStringLiteral("with pid"));
    log->setLogProcessID(false);
    EXPECT_TRUE(linesOf(log->LogFileName()).last().contains(QStringLiteral("(ProcessID:%1 ThreadID:").arg(::getpid())));
}

TEST_F(LoggingTest, LevelFiltering)
{
    TLogger *log = logger(QStringLiteral("levels.log"));
    log->logDebug(QStringLiteral("hidden debug"));
    log->logInfo(QStringLiteral("shown info"));
    SetLogLevel(llNone);
    log->logError(QStringLiteral("hidden error"));
    log->log(QStringLiteral("shown at none"), llNone);
    SetLogLevel(llFullDebug);
    log->logFullDebug(QStringLiteral("shown full debug"));

    const QString text = QString::fromUtf8(testenv::readFile(log->LogFileName()));
    EXPECT_FALSE(text.contains(QStringLiteral("hidden")));
    EXPECT_TRUE(text.contains(QStringLiteral("shown info")));
    EXPECT_TRUE(text.contains(QStringLiteral("None [")) && text.contains(QStringLiteral("shown at none")));
    EXPECT_TRUE(text.contains(QStringLiteral("FullDebug [")));
}

TEST_F(LoggingTest, RelativeNamesLiveInTheDefaultDirectoryAndCompareWithoutCase)
{
    TLogger *first = TLogger::GetLogger(QStringLiteral("Foo.LOG"));
    const int count = TLogger::GetLoggerCount();
    EXPECT_EQ(first->LogFileName(), TLogger::GetLogDir() + QStringLiteral("Foo.LOG"));
    EXPECT_EQ(TLogger::GetLogger(QStringLiteral("foo.log")), first);
    EXPECT_EQ(TLogger::GetLogger(TLogger::GetLogDir() + QStringLiteral("FOO.log")), first);
    EXPECT_EQ(TLogger::GetLoggerCount(), count);
    EXPECT_EQ(TLogger::GetLogger(0), TLogger::GetLogger());
}

TEST_F(LoggingTest, ExceptionDetails)
{
    TLogger *log = logger(QStringLiteral("exceptions.log"));
    Exception outer(QStringLiteral("Cannot open list"));
    outer.setInnerException(std::make_shared<EConvertError>(QStringLiteral("bad number")));
    errno = 0;
    log->logError(QStringLiteral("failed:"), &outer);
    errno = ENOENT; // the thread's last system error goes with an error message
    log->logError(QStringLiteral("with errno"));

    const EOleException ole(QStringLiteral("Not found"), HRESULT(0x800A03EC), QStringLiteral("Sheets"),
                            QStringLiteral("xlmain.chm"), 0);
    log->log(ole, llWarn);
    const std::runtime_error foreign("plain");
    log->log(QStringLiteral("foreign"), llWarn, &foreign);

    const QString text = QString::fromUtf8(testenv::readFile(log->LogFileName()));
    EXPECT_TRUE(text.contains(QStringLiteral(") failed: Exception Cannot open list\r\nInner Exception:  EConvertError bad number\r\n")))
        << qPrintable(text.left(400));
    EXPECT_TRUE(text.contains(QStringLiteral(")  EOleException Not found\r\n  Sheets - -2146827284 (800A03EC) - xlmain.chm\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(") foreign std::runtime_error plain\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(") with errno\r\n%1 - %2\r\n").arg(ENOENT).arg(QString::fromLocal8Bit(strerror(ENOENT)))));
    EXPECT_EQ(text.count(QStringLiteral("\r\nStack trace follows:\r\n")), 3);
    EXPECT_TRUE(text.contains(QStringLiteral("System stack trace:")));
}

TEST_F(LoggingTest, BadFormatStillLogs)
{
    TLogger *log = logger(QStringLiteral("badformat.log"));
    log->logInfo(QStringLiteral("count %d"), {QStringLiteral("text")});
    const QString text = QString::fromUtf8(testenv::readFile(log->LogFileName()));
    EXPECT_TRUE(text.contains(QStringLiteral(") count %d EConvertError")));
}

TEST_F(LoggingTest, RotationAtTheLimitUnderAFixedClock)
{
    const QString path = dir + QStringLiteral("/velmora.log");
    testenv::writeFile(path, QByteArray(1048576, 'x'));
    TLogger *log = TLogger::GetLogger(path);
    log->logInfo(QStringLiteral("first of the new file"));

    const QString archive = dir + QStringLiteral("/velmora Archived 2024-03-01 13-05-09.log");
    EXPECT_EQ(QFileInfo(archive).size(), 1048576);
    QStringList lines = linesOf(path);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("log file was cycled due to reaching maximum limit."));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("first of the new file")));

    // A second rotation within the same second cannot take the archive name: the logger says
    // so before each line and keeps writing to the full file.
    testenv::writeFile(path, QByteArray(1048576, 'y'));
    log->logInfo(QStringLiteral("still here"));
    lines = linesOf(path);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(QStringLiteral("yyyERROR - error cycling file.")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("still here")));
    EXPECT_EQ(QFileInfo(archive).size(), 1048576);
    EXPECT_TRUE(testenv::readFile(archive).startsWith("xxxx"));

    g_fixedNow = g_fixedNow.addSecs(1);
    log->logInfo(QStringLiteral("next second"));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/velmora Archived 2024-03-01 13-05-10.log")));
    EXPECT_EQ(linesOf(path).size(), 2);
}

TEST_F(LoggingTest, ThreadOverridesApplyToTheirThreadAndEndWithIt)
{
    TLogger *log = logger(QStringLiteral("threads.log"));
    const int before = log->ThreadSpecificLogLevelCount();
    quint32 workerId = 0;
    std::thread worker([&] {
        workerId = CurrentThreadOsId();
        TLogger::SetThreadLogLevel(llDebug, true);
        log->logDebug(QStringLiteral("worker debug"));
        EXPECT_EQ(log->GetThreadLogLevel(llNone), llDebug);
    });
    worker.join();
    log->logDebug(QStringLiteral("main debug"));

    const QString text = QString::fromUtf8(testenv::readFile(log->LogFileName()));
    EXPECT_TRUE(text.contains(QStringLiteral("worker debug")));
    EXPECT_FALSE(text.contains(QStringLiteral("main debug")));
    EXPECT_TRUE(text.contains(QStringLiteral("Changed Thread specific log level for %1 from Info to Debug").arg(workerId)));
    EXPECT_EQ(log->ThreadSpecificLogLevelCount(), before);

    TLogger::SetThreadLogLevel(llDebug, false);
    TLogger::ClearThreadLogLevel();
    EXPECT_EQ(log->GetThreadLogLevel(llError), llError);
    EXPECT_TRUE(QString::fromUtf8(testenv::readFile(log->LogFileName())).contains(QStringLiteral("Cleared local thread log levels.")));
}

TEST_F(LoggingTest, UnusableFolderFallsBackToTheCriticalFile)
{
    testenv::writeFile(dir + QStringLiteral("/blocker"), "a file where a folder should be");
    const QString wanted = dir + QStringLiteral("/blocker/sub/unusable.log");
    TLogger *log = TLogger::GetLogger(wanted);
    const QString fallback = log->LogFileName();
    EXPECT_TRUE(fallback.endsWith(QStringLiteral("/Criticalunusable.log"))) << qPrintable(fallback);
    EXPECT_TRUE(fallback.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/zandrel/")));
    log->logInfo(QStringLiteral("kept anyway"));
    const QString text = QString::fromUtf8(testenv::readFile(fallback));
    EXPECT_TRUE(text.contains(QStringLiteral("Cannot create log path: ") + dir + QStringLiteral("/blocker/sub")));
    EXPECT_TRUE(text.contains(QStringLiteral("kept anyway")));

    const int count = TLogger::GetLoggerCount();
    EXPECT_EQ(TLogger::GetLogger(wanted), log);
    EXPECT_EQ(TLogger::GetLoggerCount(), count);
}

TEST_F(LoggingTest, UnwritableFileGoesToTheCriticalFile)
{
    TLogger *log = logger(QStringLiteral("gone.log"));
    const QString path = log->LogFileName();
    QFile::remove(path);
    QDir().mkpath(path); // a folder where the log file should be
    const Exception e(QStringLiteral("why"));
    errno = 0;
    log->logError(QStringLiteral("lost line"), &e);

    const QString critical = TLogger::GetLogger(1)->LogFileName();
    const QString text = QString::fromUtf8(testenv::readFile(critical));
    EXPECT_TRUE(text.contains(QStringLiteral("] : critical error: <")));
    EXPECT_TRUE(text.contains(QStringLiteral("> while logging message: <lost line> in file: [") + path
                              + QStringLiteral("] with log level: Error ( Exception why)")))
        << qPrintable(text.right(600));
    EXPECT_TRUE(text.contains(QStringLiteral("Stack trace for logged error follows:")));
}

TEST_F(LoggingTest, EightThreadsKeepEveryLineWhole)
{
    TLogger *log = logger(QStringLiteral("eight.log"));
    constexpr int kThreads = 8;
    constexpr int kLines = 250;
    const QString padding(120, QLatin1Char('p'));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                log->logInfo(QStringLiteral("T%d L%d %s end"), {t, i, padding});
        });
    }
    for (std::thread &t : threads)
        t.join();

    const QRegularExpression shape(QStringLiteral("^Info \\[.+\\] :  \\(ThreadID:\\d+\\) T(\\d) L(\\d+) p{120} end$"));
    QSet<QString> seen;
    for (const QString &line : linesOf(log->LogFileName())) {
        const auto m = shape.match(line);
        ASSERT_TRUE(m.hasMatch()) << qPrintable(line);
        seen.insert(m.captured(1) + QLatin1Char(':') + m.captured(2));
    }
    EXPECT_EQ(seen.size(), kThreads * kLines);
}

TEST_F(LoggingTest, StreamShowsUnprintableCharacters)
{
    TLogger *log = logger(QStringLiteral("stream.log"));
    QBuffer buffer;
    buffer.setData(QByteArray("a\x01" "b"));
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(2);
    log->logStream(&buffer, QStringLiteral("stream: "), llInfo);
    EXPECT_EQ(buffer.pos(), 2);
    EXPECT_TRUE(linesOf(log->LogFileName()).last().endsWith(QStringLiteral(") stream: a[x0001]b")));
}

TEST_F(LoggingTest, FileDetails)
{
    TLogger *log = logger(QStringLiteral("details.log"));
    const QString file = testenv::writeFile(dir + QStringLiteral("/some.txt"), "x");
    log->logFileDetails(file, llInfo);
    log->logFileDetails(dir + QStringLiteral("/missing.txt"), llInfo);
    const QString text = QString::fromUtf8(testenv::readFile(log->LogFileName()));
    EXPECT_TRUE(text.contains(QStringLiteral("File details on \"") + file + QStringLiteral("\"\r\n  File Exists? True\r\n  Dir Exists? True\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("  File Attributes: faNormal\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("  File Exists? False")));
    EXPECT_TRUE(text.contains(QStringLiteral("  File Attributes: faInvalid, faReadOnly, faHidden")));
}

TEST_F(LoggingTest, NoLineCarriesTheCredentialsOfAnAddress)
{
    SetLogLevel(llFullDebug);
    TLogger *log = logger(QStringLiteral("secrets.log"));
    const struct
    {
        const char *message;
        const char *shown;
    } cases[] = {
        {"Processing file: http://ann:s3cret@dav.example.com/lib/a.xlsx", "Processing file: http://dav.example.com/lib/a.xlsx"},
        {"https://ann:p@s3cret@dav.example.com/x and http://bo:s3cret@h2/", "https://dav.example.com/x and http://h2/"},
        {"ftp://ann:s3cret@h/", "ftp://h/"},
        {"mail ann@example.com stays", "mail ann@example.com stays"},
    };
    for (const auto &c : cases)
        log->logDebug(QString::fromUtf8(c.message));
    const Exception failure(QStringLiteral("download of https://ann:s3cret@dav.example.com/b.xlsx failed"));
    log->log(QStringLiteral("at full debug"), llFullDebug, &failure);

    const QString text = QString::fromUtf8(testenv::readFile(log->LogFileName()));
    EXPECT_FALSE(text.contains(QStringLiteral("s3cret"))) << qPrintable(text);
    for (const auto &c : cases)
        EXPECT_TRUE(text.contains(QStringLiteral(") ") + QString::fromUtf8(c.shown) + QStringLiteral("\r\n"))) << c.shown;
    EXPECT_TRUE(text.contains(QStringLiteral("download of https://dav.example.com/b.xlsx failed")));
}

TEST(RemoveUrlCredentials, PasswordsThatHoldAddressCharacters)
{
    // Encoded as the program writes them, and raw as a person may have typed them: none of
    // the password is left; "@" in paths of addresses without credentials stays.
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"x https://ann:pa%2Fss%40w%3Ard%23%25%3F%20%C3%A4@h.example/Lib/a.xlsx y", "x https://h.example/Lib/a.xlsx y"},
        {"https://ann%40corp.example:pw@h:8443/a", "https://h:8443/a"},
        {"https://ann:pa/ss@h.example/Lib/a.xlsx", "https://h.example/Lib/a.xlsx"},
        {"https://ann:pa/s@s/w@h.example/Lib/a.xlsx", "https://h.example/Lib/a.xlsx"},
        {"open https://ann:pa ss wörd@h.example:8080/Lib/ failed", "open https://h.example:8080/Lib/ failed"},
        {"https://ann:pa?ss#x@h.example/a", "https://h.example/a"},
        {"https://ann:p@ss:w%rd@[::1]:8080/a", "https://[::1]:8080/a"},
        {"https://ann:pä/ss@h.example", "https://h.example"},
        {"https://ann@corp.example:p/w@h.example/a", "https://h.example/a"},
        // no credentials: nothing taken
        {"https://h.example/Lib/a@b.xlsx and bob@example.com", "https://h.example/Lib/a@b.xlsx and bob@example.com"},
        {"http://h.example:8080/files/x@y/z@h2.example/q", "http://h.example:8080/files/x@y/z@h2.example/q"},
        {"http://[::1]:8080/a@b/c", "http://[::1]:8080/a@b/c"},
        {"http://h.example:/a@b", "http://h.example:/a@b"},
        // two addresses in one line, one line after another
        {"https://a:b/c@h1/x\nhttp://h2/y@z", "https://h1/x\nhttp://h2/y@z"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RemoveUrlCredentials(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(LoggingTest, LogFilesAreReadableByTheirOwnerOnly)
{
    // A new file, and one an older version left readable by everyone.
    const QString older = testenv::writeFile(dir + QStringLiteral("/older.log"), "old line\r\n");
    QFile::setPermissions(older, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                     | QFileDevice::ReadOther);
    for (const QString &name : {QStringLiteral("private.log"), QStringLiteral("older.log")}) {
        TLogger *log = logger(name);
        log->logInfo(QStringLiteral("a line"));
        const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const QFileDevice::Permissions anyone = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther;
        EXPECT_EQ(QFile::permissions(log->LogFileName()) & (owner | anyone), owner) << qPrintable(name);
    }
    EXPECT_TRUE(QString::fromUtf8(testenv::readFile(older)).startsWith(QStringLiteral("old line\r\n")));
}

// A thread that outlives the program's end may still log while static data is being
// destroyed: the line goes nowhere, and no logger (and no log file) is started again. The end is
// for good, so it happens in a child process.
TEST(LoggingEnd, LinesAfterTheEndWriteNothingAndStartNoLogger)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const testenv::ScopedLogLevel level{llDebug};
            const QString file = TLogger::GetLogger()->LogFileName();
            FinalizeLogging();
            const QByteArray before = testenv::readFile(file);
            TLogger *late = TLogger::GetLogger();
            late->logError(QStringLiteral("a late line"));
            late->logDebug(QStringLiteral("a late debug line"));
            TLogger::SetAllThreadsLogLevel(llDebug, true);
            const bool quiet = TLogger::GetLoggerCount() == 0 && testenv::readFile(file) == before;
            std::_Exit(quiet ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
