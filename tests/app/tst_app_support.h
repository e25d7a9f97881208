#pragma once
// The whole program from its command line: the real zandrel process, started offscreen in a
// private home, runs real workbooks through the real sheetserver. Workbooks are written by
// xlsxwriter and read back by openpyxl, so neither side of the check is our own code.

#include "support/ReportSections.h"
#include "support/TestEnv.h"
#include "foundation/core/Serializable.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

const QString python = QStringLiteral("/usr/bin/python3");

inline QString zandrelPath()
{
    return QStringLiteral(ZANDREL_BIN_DIR "/zandrel");
}

inline QString workbookTool()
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
    QString output; // standard output and standard error
    QString errors; // standard error alone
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

    void makeBooks(int count, const QString &folder = QString())
    {
        QProcess p;
        p.start(python, {workbookTool(), folder.isEmpty() ? books : folder, QStringLiteral("--count"),
                         QString::number(count)});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    // Runs python code with arguments (a workbook's path first) to its end; fails the test
    // when it fails.
    static void runPython(const char *code, const QStringList &arguments)
    {
        QProcess p;
        p.start(python, QStringList{QStringLiteral("-c"), QString::fromLatin1(code)} + arguments);
        ASSERT_TRUE(p.waitForFinished(120000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    QString book(int i) const
    {
        return books + QStringLiteral("/book%1.xlsx").arg(i, 4, 10, QLatin1Char('0'));
    }

    // A settings file of the settings layer itself: the files of `folder`, these lines.
    // Loading it sets the log level to Info, so that what an unattended run only logs can be
    // checked. A relative name is below the test's root.
    QString writeJob(const QString &name, const QString &folder, const QList<JobLine> &lines, bool backup = true,
                     const std::function<void(TSettings *)> &tweak = {})
    {
        std::unique_ptr<TSettings> s(create<TSettings>());
        s->setLogLevel(TSettingsBase::llInfo);
        s->setStartFolder(folder);
        s->FileType = QStringLiteral("*.xlsx");
        s->Search_Subdir = false;
        s->FileMode = 0;
        s->Backup = backup;
        // Last, so that it may change any of the above too.
        if (tweak)
            tweak(s.get());
        for (const JobLine &l : lines)
            s->addLine(TSearchLine::create2(l.find, l.replace, l.searchType, l.ranges, false, false, false, 0, 65535, false,
                                            true));
        const QString path = QDir(root).absoluteFilePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        s->saveToFile(path);
        s->DestroySearchLines();
        return path;
    }

    // Runs the program to its end (killed after timeoutMs), in `folder` when given.
    Outcome run(const QStringList &args, int timeoutMs = 120000, const QString &folder = QString())
    {
        QProcess p;
        p.setProcessEnvironment(env);
        if (!folder.isEmpty())
            p.setWorkingDirectory(folder);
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
        o.errors = QString::fromUtf8(p.readAllStandardError());
        o.output = QString::fromUtf8(p.readAllStandardOutput()) + o.errors;
        return o;
    }

    // Starts the program and leaves it running.
    std::unique_ptr<QProcess> start(const QStringList &args)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(zandrelPath(), args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    static bool waitFor(const std::function<bool()> &done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    // The server a run started, from its running-object entry; 0 when there is none.
    qint64 serverPid() const
    {
        const QDir rot(root + QStringLiteral("/runtime/zandrel/rot"));
        for (const QString &name : rot.entryList({QStringLiteral("*.json")}, QDir::Files))
            if (const qint64 pid = QJsonDocument::fromJson(testenv::readFile(rot.filePath(name))).object().value(QStringLiteral("pid")).toInteger())
                return pid;
        return 0;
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
