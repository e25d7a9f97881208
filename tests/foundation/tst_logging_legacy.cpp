// The older logging interface: the log switches, the CSV error log, the level labels of the
// log-level dialog and the crash report.

#include "foundation/core/CrashHandler.h"
#include "foundation/gui/LogLevelLabels.h"
#include "foundation/core/logging.h"
#include "platform/rtl/Exceptions.h"
#include "support/ScopedLogLevel.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSlider>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QDateTime fixedClock()
{
    return QDateTime(QDate(2024, 3, 1), QTime(13, 5, 9, 500));
}

QString g_csvPath;
QString csvPath()
{
    return g_csvPath;
}
QString programName()
{
    return QStringLiteral("Zandrel");
}

class LegacyLoggingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TLogger::setClock(&fixedClock);
        dir = testenv::makeTempDir(QStringLiteral("legacy"));
        g_csvPath = dir + QStringLiteral("/Velmora.log");
        m_savedCsvName = CsvLogFileNameHook;
        m_savedProgramName = ProgramNameHook;
        CsvLogFileNameHook = &csvPath;
        ProgramNameHook = &programName;
    }
    void TearDown() override
    {
        CsvLogFileNameHook = m_savedCsvName;
        ProgramNameHook = m_savedProgramName;
        TLogger::setClock(nullptr);
    }
    TGetStringFunc m_savedCsvName = nullptr;
    TGetStringFunc m_savedProgramName = nullptr;
    // The switches also fix the level for the rest of the run: the guard forgets that again.
    const testenv::ScopedLogLevel level{llInfo};
    QString dir;
};

QString defaultLogText()
{
    return QString::fromUtf8(testenv::readFile(TLogger::GetLogger()->LogFileName()));
}

} // namespace

TEST_F(LegacyLoggingTest, Switches)
{
    const QString folder = testenv::makeTempDir(QStringLiteral("cwd"));
    testenv::writeFile(folder + QStringLiteral("/-debug"), "a file named like the switch");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder);

    const struct {
        TLogLevel start;
        QStringList parameters;
        TLogLevel expected;
    } cases[] = {
        {llInfo, {QStringLiteral("/debug")}, llDebug},
        {llInfo, {QStringLiteral("/DEBUG")}, llDebug},
        {llFullDebug, {QStringLiteral("/debug")}, llFullDebug},
        {llInfo, {QStringLiteral("-LogLevel=Warn")}, llWarn},
        {llInfo, {QStringLiteral("/loglevel=fulldebug")}, llFullDebug},
        // A later switch wins over an earlier one and over "debug".
        {llInfo, {QStringLiteral("/loglevel=error"), QStringLiteral("/debug"), QStringLiteral("-LOGLEVEL=warn")}, llWarn},
        {llInfo, {QStringLiteral("debug"), QStringLiteral("loglevel=debug")}, llInfo},
        // Paths are never switches: an existing file, or a "/" after the first character.
        {llInfo, {QStringLiteral("-debug")}, llInfo},
        {llInfo, {QStringLiteral("/home/u/debug"), QStringLiteral("/debug/x")}, llInfo},
        {llInfo, {QStringLiteral("-loglevel=no/such")}, llInfo},
    };
    for (const auto &c : cases) {
        SetLogLevel(c.start);
        ApplyLogSwitches(c.parameters);
        EXPECT_EQ(GetLogLevel(), c.expected) << qPrintable(c.parameters.join(QLatin1Char(' ')));
    }

    SetLogLevel(llInfo);
    try {
        ApplyLogSwitches({QStringLiteral("-loglevel=loud")});
        ADD_FAILURE() << "bad level name accepted";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("LogLevel name \"llloud\" is not valid."));
    }
    EXPECT_EQ(GetLogLevel(), llInfo);
    QDir::setCurrent(previous);
}

TEST_F(LegacyLoggingTest, MessagesFollowTheMappedLevel)
{
    ApplyLogSwitches({QStringLiteral("-LogLevel=Warn")});
    LogInfo(QStringLiteral("legacy info hidden"));
    LogMsg(QStringLiteral("legacy warning shown"), lvWarning);
    LogFmt(QStringLiteral("legacy %s %d"), {QStringLiteral("error"), 7}, lvError, true);
    const QString text = defaultLogText();
    EXPECT_FALSE(text.contains(QStringLiteral("legacy info hidden")));
    EXPECT_TRUE(text.contains(QStringLiteral("Warn [")) && text.contains(QStringLiteral(") legacy warning shown\r\n")));
    // With the call stack, the message is followed by the trace on the next lines.
    EXPECT_TRUE(text.contains(QStringLiteral(") legacy error 7\r\n")));
}

TEST_F(LegacyLoggingTest, CsvLogHeaderEntriesAndRecreation)
{
    LogException(lvError, QStringLiteral("Cannot open list, twice"), Exception(QStringLiteral("Access denied")));
    QByteArray bytes = testenv::readFile(g_csvPath);
    const QByteArray header = "\xEF\xBB\xBF\r\n"
                              "Zandrel Log File\r\n"
                              "\r\n"
                              "datetime,level,message\r\n"
                              "2024-03-01 13:05:09,Info,Log file started\r\n"
                              "2024-03-01 13:05:09,Info,Zandrel\r\n";
    ASSERT_TRUE(bytes.startsWith(header)) << bytes.left(200).constData();
    // Commas in the message stay unquoted.
    EXPECT_TRUE(bytes.mid(header.size()).startsWith("2024-03-01 13:05:09,Error,Cannot open list, twice Access denied\r\n"));
    EXPECT_TRUE(defaultLogText().contains(QStringLiteral(") Cannot open list, twice Exception Access denied\r\n")));

    const EOleException ole(QStringLiteral("Bad"), HRESULT(0x800A03EC), QStringLiteral("Sheets"), QStringLiteral("xl.chm"), 0);
    LogException(lvWarning, QStringLiteral("second"), ole);
    bytes = testenv::readFile(g_csvPath);
    EXPECT_TRUE(bytes.contains("\r\n2024-03-01 13:05:09,Warning,second Bad\r\n"));
    EXPECT_TRUE(bytes.contains("\r\n2024-03-01 13:05:09,Warning,  Sheets - -2146827284 (800A03EC) - xl.chm\r\n"));
    EXPECT_EQ(bytes.count("Log file started"), 1);

    QFile::remove(g_csvPath);
    SetLogLevel(llDebug);
    LogException(lvDebug, QStringLiteral("after delete"), Exception(QStringLiteral("x")));
    bytes = testenv::readFile(g_csvPath);
    EXPECT_TRUE(bytes.startsWith(header));
    EXPECT_TRUE(bytes.contains("\r\n2024-03-01 13:05:09,Debug,after delete x\r\n"));
}

TEST_F(LegacyLoggingTest, CsvLogWritesOnlyWhatTheLevelAdmits)
{
    const struct
    {
        TLogLevel inForce;
        TLevels entry;
        bool written;
    } cases[] = {
        {llInfo, lvDebug, false}, // a missing document property, say: thousands per run
        {llInfo, lvLogNothing, false},
        {llInfo, lvInfo, true},
        {llInfo, lvError, true},
        {llWarn, lvInfo, false},
        {llError, lvWarning, false},
        {llError, lvError, true},
        {llDebug, lvDebug, true},
        {llNone, lvError, false},
        {llNone, lvNone, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SetLogLevel(c.inForce);
        const QString text = QStringLiteral("entry %1").arg(++n);
        LogException(c.entry, text, Exception(QStringLiteral("boom")));
        const QString csv = QString::fromUtf8(testenv::readFile(g_csvPath));
        EXPECT_EQ(csv.contains(QLatin1Char(',') + text + QLatin1Char(' ')), c.written) << qPrintable(text);
        EXPECT_EQ(defaultLogText().contains(QStringLiteral(") ") + text + QLatin1Char(' ')), c.written) << qPrintable(text);
    }
}

TEST_F(LegacyLoggingTest, CsvLogIsArchivedAtTheMainLogsLimit)
{
    // A file at the main log's limit, as a long run leaves it.
    const QByteArray old = "\xEF\xBB\xBF\r\nZandrel Log File\r\n" + QByteArray(TLogger::GetLogger()->LogMaxSize(), 'x');
    testenv::writeFile(g_csvPath, old);
    LogException(lvError, QStringLiteral("after the limit"), Exception(QStringLiteral("x")));

    const QString archive = dir + QStringLiteral("/Velmora Archived 2024-03-01 13-05-09.log");
    EXPECT_EQ(testenv::readFile(archive), old);
    const QByteArray bytes = testenv::readFile(g_csvPath);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF\r\nZandrel Log File\r\n\r\ndatetime,level,message\r\n"));
    EXPECT_TRUE(bytes.contains("\r\n2024-03-01 13:05:09,Error,after the limit x\r\n"));
    EXPECT_LT(bytes.size(), 64 * 1024);

    // Below the limit the file simply grows.
    LogException(lvError, QStringLiteral("next"), Exception(QStringLiteral("y")));
    EXPECT_TRUE(testenv::readFile(g_csvPath).startsWith(bytes));
}

TEST_F(LegacyLoggingTest, CsvLogIsPrivateAndHoldsNoAddressCredentials)
{
    // An older, world-readable file is made private by the next entry.
    LogException(lvError, QStringLiteral("first"), Exception(QStringLiteral("x")));
    QFile::setPermissions(g_csvPath, QFile::permissions(g_csvPath) | QFileDevice::ReadOther | QFileDevice::ReadGroup);
    LogException(lvError, QStringLiteral("Cannot open https://ann:s3cret@dav.example.com/a.xlsx"),
                 Exception(QStringLiteral("GET http://ann:s3cret@dav.example.com/a.xlsx refused")));
    const QFileDevice::Permissions anyone = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther;
    EXPECT_EQ(QFile::permissions(g_csvPath) & anyone, QFileDevice::Permissions());

    const QByteArray bytes = testenv::readFile(g_csvPath);
    EXPECT_FALSE(bytes.contains("s3cret"));
    EXPECT_TRUE(bytes.contains(
        ",Error,Cannot open https://dav.example.com/a.xlsx GET http://dav.example.com/a.xlsx refused\r\n"));
    EXPECT_FALSE(defaultLogText().contains(QStringLiteral("s3cret")));
}

TEST_F(LegacyLoggingTest, CsvLogErrorsNeverReachTheCaller)
{
    g_csvPath = testenv::writeFile(dir + QStringLiteral("/blocker"), "x") + QStringLiteral("/Velmora.log");
    LogException(lvError, QStringLiteral("no csv possible"), Exception(QStringLiteral("x")));
    EXPECT_TRUE(defaultLogText().contains(QStringLiteral(") no csv possible Exception x")));
}

TEST_F(LegacyLoggingTest, LogManagerSharesLogsByName)
{
    TLogManager &manager = TLogManager::instance();
    TNullLog *first = manager.createLog(dir + QStringLiteral("/Shared.csv"), true);
    ASSERT_NE(first, nullptr);
    TNullLog *second = manager.createLog(dir + QStringLiteral("/SHARED.CSV"), true);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->refCount, 2);
    manager.releaseLog(second);
    EXPECT_EQ(first->refCount, 1);
    manager.releaseLog(first);

    // A bare name lives beside the default log; an empty name is a log that writes nothing.
    TNullLog *bare = manager.createLog(QStringLiteral("bare.csv"), true);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->filename, QFileInfo(TLogger::GetLogger()->LogFileName()).absolutePath() + QStringLiteral("/bare.csv"));
    manager.releaseLog(bare);
    TNullLog *null = manager.createLog(QString(), true);
    ASSERT_NE(null, nullptr);
    EXPECT_TRUE(null->filename.isEmpty());
    manager.releaseLog(null);
}

TEST(ReportUnitInitError, ReportsAndRaisesTheSameError)
{
    static QString reported;
    ReportInitErrorHook = [](const QString &text, const Exception &e) { reported = text + e.Message(); };
    EXPECT_THROW(ReportUnitInitError(EConvertError(QStringLiteral("broken"))), EConvertError);
    EXPECT_EQ(reported, QStringLiteral("Error during initialization of some unit broken"));
    ReportInitErrorHook = nullptr;
}

TEST(LogLevelLabels, OneCentredLabelPerLevel)
{
    QWidget panel;
    panel.setObjectName(QStringLiteral("pnlLevel"));
    panel.resize(500, 100);
    auto *trackBar = new QSlider(Qt::Horizontal, &panel);
    trackBar->setObjectName(QStringLiteral("tbLogLevel"));
    trackBar->setGeometry(10, 10, 375, 20);
    auto *notification = new QLabel(QStringLiteral("Level"), &panel);
    notification->setObjectName(QStringLiteral("stLogLevelNotification"));
    notification->move(0, 40);
    panel.show();

    AddLogLevelLabels(&panel);
    EXPECT_EQ(trackBar->minimum(), 0);
    EXPECT_EQ(trackBar->maximum(), 7);
    auto centresAt = [&](int spacing) {
        for (int level = llNone; level <= llAll; ++level) {
            const QString name = LogLevelName(TLogLevel(level));
            auto *label = panel.findChild<QLabel *>(QStringLiteral("lblpnlLevel_") + name);
            ASSERT_NE(label, nullptr) << qPrintable(name);
            EXPECT_EQ(label->text(), name);
            EXPECT_EQ(label->y(), 40);
            EXPECT_EQ(label->x(), 10 + 13 + spacing * level - label->width() / 2) << qPrintable(name);
        }
    };
    // Too narrow for the labels to stand apart at 375 pixels, the track bar grows until they do.
    EXPECT_GT(trackBar->width(), 375);
    centresAt(int(std::lround(double(trackBar->width() - 25) / 7)));
    for (int level = llNone; level < llAll; ++level) {
        auto *label = panel.findChild<QLabel *>(QStringLiteral("lblpnlLevel_") + LogLevelName(TLogLevel(level)));
        auto *next = panel.findChild<QLabel *>(QStringLiteral("lblpnlLevel_") + LogLevelName(TLogLevel(level + 1)));
        EXPECT_LT(label->geometry().right(), next->x()) << qPrintable(label->text());
    }
    trackBar->resize(725, 20);
    centresAt(100);
}

TEST(CrashHandler, FatalSignalWritesTheBugReport)
{
    const QString report = testenv::makeTempDir(QStringLiteral("crash")) + QStringLiteral("/bugreport.txt");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SetBugReportFile(report);
        InstallCrashHandler();
        ::close(STDERR_FILENO);
        ::raise(SIGSEGV);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
    const QByteArray text = testenv::readFile(report);
    EXPECT_TRUE(text.startsWith("Zandrel crashed: SIGSEGV")) << text.left(200).constData();
    EXPECT_TRUE(text.contains("\r\nStack trace:\r\n"));
    EXPECT_TRUE(text.contains("test_foundation"));
}
