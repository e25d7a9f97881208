// Runs that share one server with other clients of the same user: the code editor that all of
// them see, and connections that take the server's places without doing anything.

#include "emailrun_fixture.h"

#include "foundation/core/LoadStrings.h"
#include "platform/ole/Apartment.h"
#include "platform/ole/Automation.h"

#include <QThread>

using namespace officethreadtest;

namespace {

ole::Variant get(const ole::Variant &object, const QString &name, const ole::VariantList &args = {})
{
    return object.toDispatch()->get(name, args);
}

QString vbaProjectScript()
{
    return QStringLiteral(ZANDREL_TEST_DATA "/../../sheetserver/model/data/vbaproject.py");
}

// A macro workbook whose project is called name and locked with password.
QString lockedBook(const QString &path, const QString &name, const QString &password)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {vbaProjectScript(), QStringLiteral("xlsm"), path, QStringLiteral("--name"),
                                                 name, QStringLiteral("--password"), password});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return path;
}

QString moduleText(const ole::Variant &project)
{
    const ole::Variant module = get(get(get(project, QStringLiteral("VBComponents")), QStringLiteral("Item"),
                                        {QStringLiteral("Module1")}),
                                    QStringLiteral("CodeModule"));
    return get(module, QStringLiteral("Lines"), {1, get(module, QStringLiteral("CountOfLines"))}).toString();
}

// The code modules of a locked project, while another client of the same server has its own
// locked project open, under the same name or another, with the same password: that client
// opened its workbook after ours (so it is the active one), and may make its own project the
// editor's active one right after each time we made ours so. Ours is unlocked and changed;
// theirs stays locked.
TEST(SharedServer, eachClientUnlocksItsOwnCodeProject)
{
    const struct
    {
        const char *name;
        const char *ours;
        const char *theirs;
        int interruptions; // times the other client makes its project the active one after ours
    } cases[] = {
        {"default names, their workbook opened in between", "VBAProject", "VBAProject", 0},
        {"other names, their workbook opened in between", "OurProject", "TheirProject", 0},
        {"default names, their project made active after ours", "VBAProject", "VBAProject", 3},
        {"other names, their project made active after ours", "OurProject", "TheirProject", 3},
    };
    const RunTestClasses classes;
    TGUISynchronizableThread::Helper();
    const QString dir = testenv::makeTempDir(QStringLiteral("sharedserver"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString oursPath = lockedBook(dir + QStringLiteral("/ours.xlsm"), QString::fromLatin1(c.ours), QStringLiteral("Geheim"));
        const QString theirsPath =
            lockedBook(dir + QStringLiteral("/theirs.xlsm"), QString::fromLatin1(c.theirs), QStringLiteral("Geheim"));

        FakeStatusWindow status;
        TestRun run;
        run.setJob(RunJob(newSettings()));
        run.statusForm = &status;
        run.statusShared = status.shared();
        run.settings->UnprotectPassword = QStringLiteral("Geheim");
        TSearchLineBase *line = run.settings->line(0);
        line->Search_Box = QStringLiteral("Acme Ltd");
        line->Replace_Box = QStringLiteral("Zenith");

        run.connectApplication();
        const ole::Variant application = run.officeApplication();
        const ole::Variant ours = application.toDispatch()->get(QStringLiteral("Workbooks")).toDispatch()->call(
            QStringLiteral("Open"), {oursPath});

        const QString oursName = get(ours, QStringLiteral("FullName")).toString();
        const ole::DispatchPtr other = ole::getActiveObject(AppProgId);
        ASSERT_TRUE(other);
        ASSERT_EQ(ole::serverProcessId(other), run.pid()) << "the other client shares the run's server";
        const ole::DispatchPtr theirs =
            other->get(QStringLiteral("Workbooks")).toDispatch()->call(QStringLiteral("Open"), {theirsPath}).toDispatch();
        const ole::Variant theirProject = theirs->get(QStringLiteral("VBProject"));
        const ole::Variant theirEditor = other->get(QStringLiteral("VBE"));

        // Both clients' calls come from this thread: after each call, the other client looks
        // whether our project has just become the active one.
        int interruptions = c.interruptions;
        bool inside = false;
        ole::setCallHook({}, [&] {
            if (inside || interruptions == 0)
                return;
            inside = true;
            try {
                const ole::Variant active = get(theirEditor, QStringLiteral("ActiveVBProject"));
                if (!active.isEmptyNullOrNothing() && get(active, QStringLiteral("FileName")).toString() == oursName) {
                    theirEditor.toDispatch()->put(QStringLiteral("ActiveVBProject"), theirProject);
                    --interruptions;
                }
            } catch (const std::exception &e) {
                ADD_FAILURE() << e.what();
            }
            inside = false;
        });
        run.replaceInCodeModules(ours, line);
        ole::setCallHook({}, {});

        EXPECT_EQ(interruptions, 0);
        const ole::Variant ourProject = get(ours, QStringLiteral("VBProject"));
        EXPECT_EQ(get(ourProject, QStringLiteral("Protection")).toInt(), 0) << "ours is unlocked";
        EXPECT_TRUE(moduleText(ourProject).contains(QLatin1String("Zenith"))) << moduleText(ourProject).toStdString();
        EXPECT_EQ(get(theirProject, QStringLiteral("Protection")).toInt(), 1) << "theirs stays locked";
        EXPECT_TRUE(status.callsStartingWith(QStringLiteral("error ")).isEmpty()) << status.calls.join(QLatin1Char('\n')).toStdString();

        theirs->call(QStringLiteral("Close"), {false});
        ours.toDispatch()->call(QStringLiteral("Close"), {false});
    }
}

class SharedServerRun : public emailrun::EmailRun
{
protected:
    // The run's server comes up behind a stand-in that first fills every place of the server
    // with connections that do nothing (said of them say hello first) and only then lets the
    // run find the socket. The server gives up on silent connections quickly here.
    void registerCrowdedServer(int said, int silent)
    {
        const QString config = dir + QStringLiteral("/config");
        testenv::writeFile(config + QStringLiteral("/zandrel/sheetserver.ini"),
                           "[Limits]\nHelloTimeoutMs=300\nIdleTimeoutMs=300\n");
        // Made when the test is done with the server: the stand-in then lets go of its places.
        releaseServer();
        release = dir + QStringLiteral("/release-%1-%2").arg(said).arg(silent);
        // The stand-in (tests/support/crowdedserver) starts the real server behind it.
        const QByteArray entry = "class=Excel.Application.16\nserver=" ZANDREL_BIN_DIR "/crowdedserver\nargs=--server \""
            + emailrun::privateServer().toUtf8() + "\" --config \"" + config.toUtf8() + "\" --said " + QByteArray::number(said)
            + " --silent " + QByteArray::number(silent) + " --release \"" + release.toUtf8() + "\"\n";
        const QString file = testenv::writeFile(dir + QStringLiteral("/classes.ini"),
                                                "[Excel.Application]\n" + entry + "\n[Excel.Application.16]\n" + entry);
        classes.reset();
        classes = std::make_unique<testenv::ScopedEnv>("ZANDREL_AUTOMATION_CLASSES", file);
    }

    // A run takes its settings: the next run of a test gets new ones, as the fixture makes them.
    void ensureSettings()
    {
        if (settings)
            return;
        settings = create<TSettings>();
        settings->DisableAddins = false;
        settings->RestartDocCount = 0;
        settings->Backup = false;
    }

    void releaseServer()
    {
        if (!release.isEmpty())
            testenv::writeFile(release, "");
    }

    void TearDown() override
    {
        releaseServer();
        EmailRun::TearDown();
    }

    QString release;
};

// Every place of the server the run starts is taken when the run first connects; the run waits
// for one to come free and changes every workbook.
TEST_F(SharedServerRun, idleConnectionsDoNotKeepTheRunOut)
{
    const struct
    {
        const char *name;
        int said;
        int silent;
    } cases[] = {
        {"all said hello", 16, 0},
        {"some said hello, some nothing", 8, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList paths;
        for (const char *name : {"a.xlsx", "b.xlsx", "c.xlsx"})
            paths << book(QString::fromLatin1(c.name).left(3) + QLatin1String(name),
                          R"js({"sheets": [{"name": "S", "cells": {"A1": "alpha"}}]})js");
        registerCrowdedServer(c.said, c.silent);
        ensureSettings();
        addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
        status.calls.clear();

        run(paths);

        EXPECT_EQ(rows(QStringLiteral("changed")).size(), paths.size()) << status.calls.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(rows(QStringLiteral("error")).isEmpty()) << status.calls.join(QLatin1Char('\n')).toStdString();
        releaseServer();
        for (const QString &path : paths)
            EXPECT_EQ(cells(path).value(QStringLiteral("A1")).toString(), QStringLiteral("omega")) << path.toStdString();
    }
}

// A shape whose text cannot be read is an error row in the language of the run.
TEST_F(SharedServerRun, aShapeErrorRowIsTranslated)
{
    const struct
    {
        const char *language; // a shipped language file, or none
        const char *row;
    } cases[] = {
        {nullptr, "Shape \"Comment 1\": The object invoked has disconnected from its clients"},
        {"de-DE.ini", "Form \u201eComment 1\u201c: The object invoked has disconnected from its clients"},
    };
    struct RestoreLanguage
    {
        std::shared_ptr<TStringLoader> loader = GetStringLoader();
        ~RestoreLanguage() { SetStringLoader(loader); }
    } restore;
    const QString hooks = testenv::writeFile(dir + QStringLiteral("/hooks.ini"),
                                             "[rule gone]\nmember=Shape.TextFrame\naction=fail\nhr=0x80010108\n"
                                             "description=The object invoked has disconnected from its clients\n");
    registerServer("--test-hooks " + hooks.toUtf8());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        // A copy: the loader keeps notes beside its file.
        QString file;
        if (c.language) {
            file = dir + QLatin1Char('/') + QLatin1String(c.language);
            QFile::remove(file);
            QFile::copy(QStringLiteral(ZANDREL_TEST_DATA "/../../../resources/Languages/") + QLatin1String(c.language), file);
        }
        SetStringLoader(std::make_shared<TStringLoader>(file));
        ensureSettings();
        addLine(QStringLiteral("colour"), QStringLiteral("color"))->Ranges = lookInShapes;
        status.calls.clear();

        run({serverBook(QStringLiteral("libreoffice_notes.xlsx"))});

        const QStringList errors = rows(QStringLiteral("error"));
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_TRUE(errors.first().contains(QString::fromUtf8(c.row))) << errors.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
