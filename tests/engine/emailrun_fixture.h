#pragma once
// Whole spreadsheet runs on the real server over folders of workbooks written by openpyxl;
// the saved files are read by openpyxl (or python's zipfile) again, so that what a run
// changed, and what it left alone, is what another program reads.

#include "officethread_support.h"

#include "engine/thread.h"
#include "foundation/core/DialogPresenter.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>

#include <functional>

namespace emailrun {

using namespace officethreadtest;

// A copy of the server under a name of this process only: a restart ends "the application"
// by its file name, which must never reach another test binary's server.
inline QString privateServer()
{
    static const QString path = [] {
        const QString p = testenv::makeTempDir(QStringLiteral("emailrun-server")) + QStringLiteral("/sheetsrv-emailrun-") +
                          QString::number(QCoreApplication::applicationPid());
        QFile::copy(QStringLiteral(ZANDREL_BIN_DIR "/sheetserver"), p);
        QFile::setPermissions(p, QFile::permissions(p) | QFile::ExeOwner);
        return p;
    }();
    return path;
}

inline QString pythonRun(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(ZANDREL_TEST_DATA "/emailrun_books.py")} + args);
    p.waitForFinished(60000);
    if (p.exitCode() != 0)
        ADD_FAILURE() << "python3 failed: " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Python run on a workbook: "path" is bound to it; the script's output.
inline QString pythonOn(const QString &path, const char *code)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral("import sys\npath = sys.argv[1]\n") + QLatin1String(code), path});
    p.waitForFinished(60000);
    if (p.exitCode() != 0)
        ADD_FAILURE() << "python3 failed: " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The files of the next run, queued by its file thread in this order.
inline QStringList g_queued;
// Called on the file thread before it queues the file at that index (and with the count
// before it closes the queue): a test holds the run there.
inline std::function<void(int)> g_beforeQueuing;

class QueueingThread : public TGUISynchronizableThread
{
public:
    explicit QueueingThread(TOfficeThread *parent) : m_parent(parent) {}

protected:
    void Execute() override
    {
        for (int i = 0; i < g_queued.size(); ++i) {
            if (g_beforeQueuing)
                g_beforeQueuing(i);
            m_parent->fileQueue().push(g_queued.at(i));
        }
        if (g_beforeQueuing)
            g_beforeQueuing(int(g_queued.size()));
        m_parent->fileQueue().close();
    }

private:
    TOfficeThread *m_parent;
};


class EmailRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = testenv::makeTempDir(QStringLiteral("books"));
        registerServer();
        previousFactory = TOfficeThread::setFilesThreadFactory(
            [](TOfficeThread *parent) -> TGUISynchronizableThread * { return new QueueingThread(parent); });
        registerSettingsClasses();
        settings = runSettings();
    }

    // Settings for a run that leaves the server's workbooks and the files alone beyond its lines.
    static TSettings *runSettings()
    {
        auto *s = create<TSettings>();
        s->DisableAddins = false;
        s->RestartDocCount = 0;
        s->Backup = false;
        return s;
    }

    // The next case of a table: a folder of its own, and settings again when the last run took
    // them.
    void nextCase()
    {
        dir = testenv::makeTempDir(QStringLiteral("books"));
        if (!settings)
            settings = runSettings();
    }

    void TearDown() override
    {
        TOfficeThread::setFilesThreadFactory(previousFactory);
        TOfficeThread::setReplacePrompt({});
        g_beforeQueuing = {};
        delete settings;
    }

    void registerServer(const QByteArray &args = {})
    {
        const QByteArray entry = "class=Excel.Application.16\nserver=" + privateServer().toUtf8() + "\n" +
                                 (args.isEmpty() ? QByteArray() : "args=" + args + "\n");
        const QString file = testenv::writeFile(dir + QStringLiteral("/classes.ini"),
                                                "[Excel.Application]\n" + entry + "\n[Excel.Application.16]\n" + entry);
        classes.reset(); // it puts back the value from before it
        classes = std::make_unique<testenv::ScopedEnv>("ZANDREL_AUTOMATION_CLASSES", file);
    }

    TSearchLine *addLine(const QString &find, const QString &replace)
    {
        auto *line = create<TSearchLine>();
        line->Search_Box = find;
        line->Replace_Box = replace;
        line->Ranges = lookInCells;
        settings->addLine(line);
        return line;
    }

    QString book(const QString &name, const QByteArray &json)
    {
        const QString path = dir + QLatin1Char('/') + name;
        pythonRun({QStringLiteral("write"), path, QString::fromUtf8(json)});
        return path;
    }

    // The sheets of a workbook as openpyxl reads them.
    QJsonArray sheets(const QString &path)
    {
        return QJsonDocument::fromJson(pythonRun({QStringLiteral("read"), path}).toUtf8())
            .object()
            .value(QStringLiteral("sheets"))
            .toArray();
    }
    QString workbookProtection(const QString &path)
    {
        return QJsonDocument::fromJson(pythonRun({QStringLiteral("read"), path}).toUtf8())
            .object()
            .value(QStringLiteral("workbook_protection"))
            .toString();
    }
    QJsonObject cells(const QString &path, int sheet = 0)
    {
        return sheets(path).at(sheet).toObject().value(QStringLiteral("cells")).toObject();
    }

    // The whole workbook as openpyxl reads it.
    QJsonObject readBook(const QString &path)
    {
        return QJsonDocument::fromJson(pythonRun({QStringLiteral("read"), path}).toUtf8()).object();
    }
    // One part of the package, as python's zipfile reads it.
    QString part(const QString &path, const QString &name)
    {
        return pythonRun({QStringLiteral("part"), path, name});
    }
    // A copy of one of the server's own test workbooks, for parts that openpyxl cannot write.
    QString serverBook(const QString &name)
    {
        const QString path = dir + QLatin1Char('/') + name;
        QFile::remove(path);
        QFile::copy(QStringLiteral(ZANDREL_TEST_DATA "/../../sheetserver/model/data/") + name, path);
        QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner);
        return path;
    }

    // Runs over the files in the order given (the list sorts them) and waits for the end.
    // The run reports to window, or to the recorder status.
    void run(const QStringList &paths, IStatusWindow *window = nullptr, bool interactive = false)
    {
        auto *thread = new TEmailThread;
        QPointer<TEmailThread> alive(thread);
        g_queued = paths;
        TSettingsBaseWithList *handed = settings;
        settings = nullptr;
        TGUISynchronizableThread::Helper();
        thread->create(handed, window ? window : &status, interactive);
        ASSERT_TRUE(waitUntil([&] { return alive.isNull(); }, 90000)) << "the run did not end";
    }

    QStringList rows(const QString &kind) const { return status.callsStartingWith(kind + QLatin1Char(' ')); }

    QString dir;
    std::unique_ptr<testenv::ScopedEnv> classes;
    TOfficeThread::TFilesThreadFactory previousFactory = nullptr;
    TSettings *settings = nullptr;
    FakeStatusWindow status;
    // No dialog of a run may wait for a person here.
    TScopedFakeDialogPresenter dialogs;
};

// The bytes of a file, for checks that a run left it as it was.
inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace emailrun
