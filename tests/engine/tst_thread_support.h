#pragma once
// What the spreadsheet-run tests share: a class registry that points the spreadsheet ProgID
// (and one reporting an old version) at the built server, a run object that is never started
// (its steps are called on the test's own thread, where GUI steps run at once), and workbooks
// written by openpyxl.

#include "engine/thread.h"
#include "platform/ole/Automation.h"
#include "settings/settings.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <sys/stat.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace threadtest {

// ProgID of a server that reports version "11.0".
inline const QString OldProgId = QStringLiteral("ThreadTest.Old");

// For its lifetime the class registry of the tests is the one in force.
class ClassRegistry
{
public:
    ClassRegistry() : m_env("ZANDREL_AUTOMATION_CLASSES", file()) {}

private:
    static QString file()
    {
        static const QString path = [] {
            const QByteArray server = QByteArrayLiteral(ZANDREL_BIN_DIR "/sheetserver");
            const QString root = testenv::makeTempDir(QStringLiteral("threadtest"));
            const QString hooks = testenv::writeFile(root + QStringLiteral("/old.ini"), "[server]\nversion=11.0\n");
            return testenv::writeFile(root + QStringLiteral("/classes.ini"),
                                      "[Excel.Application]\nclass=ThreadTest.Application.16\nserver=" + server +
                                          "\n\n[ThreadTest.Old]\nclass=ThreadTest.Old\nserver=" + server +
                                          "\nargs=--test-hooks " + hooks.toUtf8() + "\n");
        }();
        return path;
    }
    testenv::ScopedEnv m_env;
};

// A spreadsheet run that is never started: its steps run on the calling thread.
class TestedRun : public TEmailThread
{
public:
    TestedRun()
    {
        registerSettingsClasses();
        setJob(RunJob(::create<TSettings>()));
    }
    TSettings *runSettings() const { return static_cast<TSettings *>(settings); }

    // The run's state the tests look at.
    using TEmailThread::job;
    using TEmailThread::ActiveDocument;
    using TEmailThread::CurrentFileIsReadOnly;
    using TEmailThread::currentFilename;
    using TEmailThread::fileChanges;
    using TEmailThread::hiddenItems;
    using TEmailThread::oldCalculation;
    using TEmailThread::sheetStates;

    // Connects to a new server of the ProgID (it ends once nothing holds it).
    void connect(const QString &progId = QStringLiteral("Excel.Application"))
    {
        connection().FApplication = ole::Variant(ole::createObject(progId));
    }

    // Opens a workbook as the current document.
    void open(const QString &path)
    {
        currentFilename = path;
        ActiveDocument = connection().FApplication.toDispatch()->get(QStringLiteral("Workbooks")).toDispatch()->call(
            QStringLiteral("Open"), {path});
    }
};

inline mode_t fileMode(const QString &path)
{
    struct stat st{};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Runs a Python script with openpyxl; its standard output, or the failure.
inline QString python(const QString &script, const QStringList &args = {})
{
    // The system interpreter carries the distribution's openpyxl; a user's own python may not.
    const QString python3 = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                : QStringLiteral("python3");
    QProcess p;
    p.start(python3, QStringList{QStringLiteral("-c"), script} + args);
    p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (p.exitCode() != 0)
        ADD_FAILURE() << "python3 failed: " << p.readAllStandardError().toStdString();
    return out;
}

} // namespace threadtest
