// The start of the zandrel program: data-folder names, the logging system and the log
// switches, seen from outside by running the built program.

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <functional>

namespace {

// exitCode stays -1 unless the program ends normally within the wait.
struct ProgramRun
{
    int exitCode = -1;
    QString standardError;
    QString appData; // LOCALAPPDATA + "/Velmora/Zandrel"
    QString runtime; // XDG_RUNTIME_DIR
};

// Each call works in a new temporary root. prepare runs after the runtime folder exists and before
// the program starts, so a test can put files where the program will look.
ProgramRun runZandrel(const QStringList &arguments,
                      const std::function<void(const QString &appData, const QString &runtime)> &prepare = {})
{
    ProgramRun run;
    const QString root = testenv::makeTempDir(QStringLiteral("start"));
    run.appData = root + QStringLiteral("/local/Velmora/Zandrel");
    run.runtime = root + QStringLiteral("/runtime");
    QDir().mkpath(run.runtime);
    if (prepare)
        prepare(run.appData, run.runtime);

    // The system environment is copied, with the data and runtime folders pointed into the root.
    // The offscreen platform means no display is needed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LOCALAPPDATA"), root + QStringLiteral("/local"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run.runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(root);
    // "/UNINSTALL" ends the program right after the start-up steps seen here, before its
    // window would wait for a person.
    process.start(QStringLiteral(ZANDREL_BIN_DIR "/zandrel"), arguments + QStringList{QStringLiteral("/UNINSTALL")});
    // The wait is 60 seconds. A crash or a timeout leaves exitCode at -1, so the ASSERT on 0 fails
    // for either.
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    // Standard error is read in every case, so a failing check can print it.
    run.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

QString textOf(const QString &path)
{
    return QString::fromUtf8(testenv::readFile(path));
}

} // namespace

// The log goes to the logs folder under the data folder. Its start line carries the canonical path
// of the binary and " x64 ". Lines end in "\r\n", and the last line is the finalizing one. No bug
// report file is left behind.
TEST(AppStart, DebugSwitchWritesTheStartLinesToTheDefaultLog)
{
    const ProgramRun run = runZandrel({QStringLiteral("-debug")});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.standardError);
    const QString log = textOf(run.appData + QStringLiteral("/logs/velmora.log"));
    EXPECT_TRUE(log.contains(QStringLiteral("This is just an information message that the Logging system is up and running (module: ")
                             + QFileInfo(QStringLiteral(ZANDREL_BIN_DIR "/zandrel")).canonicalFilePath() + QStringLiteral(" x64 ")))
        << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("Current log level is: Info\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("Changed log level from Info to Debug\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("Debug [")) && log.contains(QStringLiteral(") logging unit finalized\r\n")));
    EXPECT_TRUE(log.endsWith(QStringLiteral(") Finalizing logging unit. No more entries after this line.\r\n")));
    EXPECT_FALSE(QFileInfo::exists(run.appData + QStringLiteral("/bugreport.txt")));
}

TEST(AppStart, WithoutSwitchesDebugLinesStayOut)
{
    // The argument is a path that only contains "-debug", so it is not taken as the switch and the
    // level stays Info.
    const ProgramRun run = runZandrel({QStringLiteral("/home/u/-debug")});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.standardError);
    const QString log = textOf(run.appData + QStringLiteral("/logs/velmora.log"));
    EXPECT_TRUE(log.contains(QStringLiteral("Current log level is: Info")));
    EXPECT_FALSE(log.contains(QStringLiteral("Debug [")));
}

TEST(AppStart, BadLevelNameStopsTheStart)
{
    // An unknown level name makes the exit code non-zero and puts a message on standard error. The
    // test checks that message text exactly as the program prints it.
    const ProgramRun run = runZandrel({QStringLiteral("/LogLevel=loud")});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.standardError.contains(QStringLiteral("LogLevel name \"llloud\" is not valid."))) << qPrintable(run.standardError);
}

TEST(AppStart, UnusableLogFolderFallsBackToTheCriticalFiles)
{
    const ProgramRun run = runZandrel({}, [](const QString &appData, const QString &) {
        // A file named logs stands where the log folder would be created, so the folder cannot be
        // made.
        testenv::writeFile(appData + QStringLiteral("/logs"), "a file where the log folder should be");
    });
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.standardError);
    // With the log folder blocked, the critical file and the fallback log are both written under
    // the runtime folder's zandrel subfolder.
    const QString folder = run.runtime + QStringLiteral("/zandrel/");
    const QString critical = textOf(folder + QStringLiteral("velmora_logger_critical_zandrel.log"));
    EXPECT_TRUE(critical.contains(QStringLiteral("ProjectAppDir = ") + run.appData + QStringLiteral("/\r\n")));
    EXPECT_TRUE(critical.contains(QStringLiteral("Cannot force default log folder: ") + run.appData + QStringLiteral("/logs/")));
    const QString fallback = textOf(folder + QStringLiteral("Criticalvelmora.log"));
    EXPECT_TRUE(fallback.contains(QStringLiteral("Cannot create log path: ") + run.appData + QStringLiteral("/logs")));
    EXPECT_TRUE(fallback.contains(QStringLiteral("Current log level is: Info")));
}

TEST(AppStart, CriticalFileIsNeverOpenedThroughALink)
{
    QString victim;
    const ProgramRun run = runZandrel({}, [&](const QString &appData, const QString &runtime) {
        testenv::writeFile(appData + QStringLiteral("/logs"), "a file where the log folder should be");
        victim = testenv::writeFile(runtime + QStringLiteral("/victim.txt"), "");
        QDir().mkpath(runtime + QStringLiteral("/zandrel"));
        // A symbolic link is placed at the critical file's path, pointing at another file in the
        // runtime folder.
        QFile::link(victim, runtime + QStringLiteral("/zandrel/velmora_logger_critical_zandrel.log"));
    });
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.standardError);
    // The linked file must stay empty. The lines go instead to a file named after the critical
    // file with "Critical" in front.
    EXPECT_TRUE(testenv::readFile(victim).isEmpty());
    const QString critical = textOf(run.runtime + QStringLiteral("/zandrel/Criticalvelmora_logger_critical_zandrel.log"));
    EXPECT_TRUE(critical.contains(QStringLiteral("Error initializing log file: ")));
    EXPECT_TRUE(critical.contains(QStringLiteral("Cannot force default log folder: ")));
}

TEST(AppStart, WithNowhereToWriteLinesGoToStandardError)
{
    const ProgramRun run = runZandrel({}, [](const QString &appData, const QString &runtime) {
        testenv::writeFile(appData + QStringLiteral("/logs"), "a file where the log folder should be");
        // Both the log folder and the runtime subfolder are blocked by plain files. The start
        // still exits 0 and writes its lines to standard error.
        testenv::writeFile(runtime + QStringLiteral("/zandrel"), "a file where the runtime folder should be");
    });
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.standardError);
    EXPECT_TRUE(run.standardError.contains(QStringLiteral("Current log level is: Info"))) << qPrintable(run.standardError);
}
