// The whole program from its command line: the real zandrel process, started offscreen in a
// private home, runs real workbooks through the real sheetserver. Workbooks are written by
// xlsxwriter and read back by openpyxl, so neither side of the check is our own code.

#include "support/TestEnv.h"
#include "foundation/core/Serializable.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString python = QStringLiteral("/usr/bin/python3");

QString zandrelPath()
{
    return QStringLiteral(ZANDREL_BIN_DIR "/zandrel");
}

QString workbookTool()
{
    return QStringLiteral(ZANDREL_SOURCE_DIR "/tools/make-workbooks.py");
}

struct JobLine
{
    QString find;
    QString replace;
    int searchType = 0;
    int ranges = 1; // look in cells; patterns look elsewhere (2048: sheet names)
};

struct Outcome
{
    bool finished = false; // ended by itself within the time allowed
    int exitCode = -1;
    QString output;
};

class CommandLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool registered = false;
        if (!registered) {
            registerSettingsClasses();
            registered = true;
        }
        root = testenv::makeTempDir(QStringLiteral("app"));
        books = root + QStringLiteral("/books");
        env = QProcessEnvironment::systemEnvironment();
        // Each test is a user of its own: own home, own data, own running copies.
        const QStringList folders = {QStringLiteral("home"), QStringLiteral("config"), QStringLiteral("data"),
                                     QStringLiteral("runtime"), QStringLiteral("tmp"),
                                     QStringLiteral("localappdata"), QStringLiteral("appdata")};
        for (const QString &f : folders)
            QDir().mkpath(root + QLatin1Char('/') + f);
        QFile::setPermissions(root + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("TEMP"), root + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("LOCALAPPDATA"), root + QStringLiteral("/localappdata"));
        env.insert(QStringLiteral("APPDATA"), root + QStringLiteral("/appdata"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The built-in class registry: the sheetserver beside zandrel.
        env.remove(QStringLiteral("ZANDREL_AUTOMATION_CLASSES"));
        // The user's default settings, which the window holds until "/F=", log at Info.
        writeJob(root + QStringLiteral("/localappdata/Velmora/Zandrel/settings.zdx"), root, {});
    }

    void makeBooks(int count)
    {
        QProcess p;
        p.start(python, {workbookTool(), books, QStringLiteral("--count"), QString::number(count)});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    QString book(int i) const
    {
        return books + QStringLiteral("/book%1.xlsx").arg(i, 4, 10, QLatin1Char('0'));
    }

    // A settings file of the settings layer itself: the files of `folder`, these lines.
    // Loading it sets the log level to Info, so that what an unattended run only logs can be
    // checked. A relative name is below the test's root.
    QString writeJob(const QString &name, const QString &folder, const QList<JobLine> &lines, bool backup = true)
    {
        std::unique_ptr<TSettings> s(create<TSettings>());
        s->setLogLevel(TSettingsBase::llInfo);
        s->setStartFolder(folder);
        s->FileType = QStringLiteral("*.xlsx");
        s->Search_Subdir = false;
        s->FileMode = 0;
        s->Backup = backup;
        for (const JobLine &l : lines)
            s->addLine(TSearchLine::create2(l.find, l.replace, l.searchType, l.ranges, false, false, false, 0, 65535, false,
                                            true));
        const QString path = QDir(root).absoluteFilePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        s->saveToFile(path);
        s->DestroySearchLines();
        return path;
    }

    Outcome run(const QStringList &args, int timeoutMs = 120000)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(zandrelPath(), args);
        Outcome o;
        if (!p.waitForStarted(10000))
            return o;
        o.finished = p.waitForFinished(timeoutMs);
        if (!o.finished) {
            p.kill();
            p.waitForFinished(5000);
        }
        o.exitCode = p.exitCode();
        o.output = QString::fromUtf8(p.readAll());
        return o;
    }

    // Every cell text of a workbook, "sheet!A1=value", read by openpyxl.
    QStringList cells(const QString &path)
    {
        QProcess p;
        p.start(python, {QStringLiteral("-c"), QStringLiteral("import sys, openpyxl\n"
                                                              "wb = openpyxl.load_workbook(sys.argv[1])\n"
                                                              "for ws in wb.worksheets:\n"
                                                              "    for row in ws.iter_rows():\n"
                                                              "        for c in row:\n"
                                                              "            if c.value is not None:\n"
                                                              "                print('%s!%s=%s' % (ws.title, c.coordinate, c.value))\n"),
                         path});
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Everything the copies of this test logged.
    QString logs() const
    {
        QString all;
        QDirIterator it(root, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            all += QString::fromUtf8(testenv::readFile(it.next()));
        return all;
    }

    static QByteArray digest(const QString &path)
    {
        return QCryptographicHash::hash(testenv::readFile(path), QCryptographicHash::Sha256);
    }

    QString root;
    QString books;
    QProcessEnvironment env;
};

TEST_F(CommandLine, replaceRunChangesTheWorkbooksWritesTheReportAndKeepsBackups)
{
    makeBooks(3);
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}});
    const QString report = root + QStringLiteral("/out.xml");
    const Outcome o = run({QStringLiteral("/svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                           QStringLiteral("/G"), QStringLiteral("/Q")});
    ASSERT_TRUE(o.finished) << o.output.toStdString();
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();

    for (int i = 1; i <= 3; ++i) {
        const QStringList c = cells(book(i));
        EXPECT_TRUE(c.contains(QStringLiteral("Notes!B2=The color of the door"))) << c.join(' ').toStdString();
        EXPECT_TRUE(c.contains(QStringLiteral("Notes!B3=color: dark blue")));
        EXPECT_FALSE(c.join(QLatin1Char('\n')).contains(QStringLiteral("colour")));
        const QString backup = books + QStringLiteral("/book%1.bak").arg(i, 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(QFileInfo::exists(backup)) << backup.toStdString();
        // openpyxl goes by the extension.
        const QString readable = root + QStringLiteral("/backup%1.xlsx").arg(i);
        ASSERT_TRUE(QFile::copy(backup, readable));
        EXPECT_TRUE(cells(readable).contains(QStringLiteral("Notes!B2=The colour of the door")));
    }
    const QString xml = QString::fromUtf8(testenv::readFile(report));
    ASSERT_FALSE(xml.isEmpty());
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(xml.contains(QFileInfo(book(i)).fileName())) << xml.toStdString();
}

TEST_F(CommandLine, searchRunLeavesEveryFileAsItWasAndReportsTheFinds)
{
    makeBooks(2);
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}});
    const QByteArray before1 = digest(book(1)), before2 = digest(book(2));
    const QString report = root + QStringLiteral("/finds.xml");
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/report=") + report,
                           QStringLiteral("/gs"), QStringLiteral("/Q")});
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
    EXPECT_EQ(digest(book(1)), before1);
    EXPECT_EQ(digest(book(2)), before2);
    EXPECT_EQ(QDir(books).entryList({QStringLiteral("*.bak")}, QDir::Files), QStringList());
    const QString xml = QString::fromUtf8(testenv::readFile(report));
    EXPECT_TRUE(xml.contains(QStringLiteral("book0001.xlsx"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("book0002.xlsx")));
    EXPECT_TRUE(xml.contains(QStringLiteral("colour")));
}

// "/Z=" lines are parameters; "/I=" brings the lines; a parameter that names a file is a file
// to process even though it begins with "/".
TEST_F(CommandLine, parameterFileLineFileAndAbsolutePathChooseWhatRuns)
{
    makeBooks(2);
    // The job itself has no lines and looks in a folder without workbooks.
    const QString empty = testenv::makeTempDir(QStringLiteral("empty"));
    const QString job = writeJob(QStringLiteral("job.zdx"), empty, {});
    const QString lines = testenv::writeFile(root + QStringLiteral("/lines.csv"),
                                             "Find what,Replace with,Search type\r\n"
                                             "colour,color\r\n");
    const QString params = testenv::writeFile(
        root + QStringLiteral("/params.txt"),
        (QStringLiteral("/F=") + job + QStringLiteral("\n\n/I=") + lines + QLatin1Char('\n') + book(2)
         + QStringLiteral("\n/G\n"))
            .toUtf8());
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/Z=") + params, QStringLiteral("/Q")});
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();

    const QStringList changed = cells(book(2));
    EXPECT_TRUE(changed.contains(QStringLiteral("Notes!B2=The color of the door"))) << changed.join(' ').toStdString();
    EXPECT_TRUE(cells(book(1)).contains(QStringLiteral("Notes!B2=The colour of the door"))); // not named: untouched
}

TEST_F(CommandLine, anInvalidLineEndsAnUnattendedRunWithExitCodeTwo)
{
    makeBooks(1);
    const QString job = writeJob(QStringLiteral("bad.zdx"), books, {{QStringLiteral("(unclosed"), QString(), 2, 2048}});
    const QByteArray before = digest(book(1));
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/G"),
                           QStringLiteral("/Q")},
                          60000);
    ASSERT_TRUE(o.finished) << "the program waited instead of ending";
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(digest(book(1)), before);
    EXPECT_TRUE(logs().contains(QStringLiteral("missing closing parenthesis"))) << logs().toStdString();
}

// The lines of a "/Z=" file are parameters in their own right, empty lines skipped.
TEST_F(CommandLine, aParameterFileStandsForItsLines)
{
    const QString job = writeJob(QStringLiteral("job.zdx"), testenv::makeTempDir(QStringLiteral("empty")),
                                 {{QStringLiteral("colour"), QStringLiteral("color")}});
    const QString report = root + QStringLiteral("/from-z.xml");
    const QString params = testenv::writeFile(
        root + QStringLiteral("/params.txt"),
        (QStringLiteral("/F=") + job + QStringLiteral("\n\n/REPORT=") + report + QStringLiteral("\n/G\n")).toUtf8());
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/Z=") + params, QStringLiteral("/Q")});
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(report));
}

// "/I=" lines are the run's lines: an invalid one stops the run before it starts.
TEST_F(CommandLine, importedLinesAreValidatedBeforeTheRun)
{
    makeBooks(1);
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {});
    const QString lines = testenv::writeFile(root + QStringLiteral("/lines.csv"), "(unclosed,x,2,2048\r\n");
    const QByteArray before = digest(book(1));
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/I=") + lines,
                           QStringLiteral("/G"), QStringLiteral("/Q")},
                          60000);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(digest(book(1)), before);
    EXPECT_TRUE(logs().contains(QStringLiteral("missing closing parenthesis")));
}

TEST_F(CommandLine, uninstallEndsTheStartAtOnce)
{
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/UNINSTALL")}, 30000);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
}

TEST_F(CommandLine, aSecondCopyFindsTheFirstRunning)
{
    makeBooks(1);
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}});

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(zandrelPath(), {QStringLiteral("-svc")});
    ASSERT_TRUE(first.waitForStarted(10000));
    // The first copy holds the instance lock from the moment its lock file appears.
    const QString lockFile = root + QStringLiteral("/runtime/zandrel/instance.lock");
    for (int i = 0; i < 300 && !QFileInfo::exists(lockFile); ++i)
        QThread::msleep(100);
    QThread::msleep(500);
    const QString logsBefore = logs();

    const Outcome second = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/G"),
                                QStringLiteral("/Q")});
    first.terminate();
    if (!first.waitForFinished(10000))
        first.kill();
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 0) << second.output.toStdString();
    EXPECT_FALSE(logsBefore.contains(QStringLiteral("is already running")));
    EXPECT_TRUE(logs().contains(QStringLiteral("Zandrel is already running"))) << logs().toStdString();
}

} // namespace
