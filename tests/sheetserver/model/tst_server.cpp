// The sheetserver executable across processes, started by ProgID through a test class registry:
// opening, reading, changing and saving, error texts over the wire, the process's life (last
// client, Visible, keep-alive, Quit, SIGTERM, a kill during Save) and the test hooks.

#include "SheetTest.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "platform/ole/ClassRegistry.h"
#include "platform/ole/OleErrors.h"
#include "platform/ole/RunningObjects.h"
#include "platform/Paths.h"
#include "platform/process/Process.h"
#include "sheetserver/ooxml/SpreadsheetDocument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace ole;
using namespace sheettest;

namespace {

// ProgId is what tests pass to createObject; ClassName is the class the registry maps it to, and
// the running-object file checked after Quit and after termination is named after ClassName, not
// ProgId.
const QString ProgId = QStringLiteral("SheetTest.Application");
const QString ClassName = QStringLiteral("SheetTest.Application.16");
// Starts the same executable with --keep-alive, so the server stays after its last client lets it
// go.
const QString KeepAliveProgId = QStringLiteral("SheetTest.KeepAlive");
const QString HooksProgId = QStringLiteral("SheetTest.Hooks");
// Registered with a hooks file that does not exist: the server says so and ends.
const QString BadHooksProgId = QStringLiteral("SheetTest.BadHooks");

// The hooks file names this as its journal; TestHooksActAsConfigured removes it first and then
// looks for the lines the server wrote for its calls.
QString journalPath()
{
    return testenv::root() + QStringLiteral("/sheetserver-calls.log");
}

// Writes a hooks file and a class file under testenv::root() and points ZANDREL_AUTOMATION_CLASSES
// at the class file. SetUpTestSuite calls it once, before any test starts a server.
void installClasses()
{
    const QByteArray server = QByteArrayLiteral(ZANDREL_BIN_DIR "/sheetserver");
    // The server section sets the Version the hooks server reports (15.0, where the plain class
    // reports 16.0) and the journal path. Each rule pairs a member with a file pattern: Open of
    // ".../reject.xlsx" is rejected, and Save of a path containing "/fail/" fails with the given
    // hr and description.
    const QString hooks = testenv::writeFile(testenv::root() + QStringLiteral("/sheetserver-hooks.ini"),
                                             "[server]\nversion=15.0\njournal=" + journalPath().toUtf8() + "\n\n"
                                             "[rule hang]\nmember=Workbooks.Open\nfile=*hang*\naction=hang\n\n"
                                             "[rule reject]\nmember=Open\nfile=*reject*\naction=reject\n\n"
                                             "[rule crash]\nmember=Open\nfile=*crash*\naction=crash\n\n"
                                             "[rule fail]\nmember=Save\nfile=*/fail/*\naction=fail\nhr=0x800A9C68\n"
                                             "description=The disk is full.\n");
    // Each section maps a ProgId to a class name, the server executable and optional extra
    // arguments; the BadHooks arguments name a hooks file that does not exist.
    const QString file = testenv::writeFile(
        testenv::root() + QStringLiteral("/sheetserver-classes.ini"),
        "[SheetTest.Application]\nclass=SheetTest.Application.16\nserver=" + server + "\n\n"
        "[SheetTest.KeepAlive]\nclass=SheetTest.KeepAlive\nserver=" + server + "\nargs=--keep-alive\n\n"
        "[SheetTest.Hooks]\nclass=SheetTest.Hooks\nserver=" + server + "\nargs=--test-hooks " + hooks.toUtf8() + "\n\n"
        "[SheetTest.BadHooks]\nclass=SheetTest.BadHooks\nserver=" + server + "\nargs=--test-hooks /nonexistent/hooks.ini\n");
    // Set in the test process before the first createObject, getActiveObject or findClass, all of
    // which resolve these ProgIds.
    qputenv("ZANDREL_AUTOMATION_CLASSES", file.toUtf8());
}

class Server : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { installClasses(); }

    // Records each started server's process id, so tests can reach the newest one through
    // pids.last() and TearDown can end it. If createObject throws, nothing is recorded.
    DispatchPtr start(const QString &progId)
    {
        DispatchPtr app = createObject(progId);
        pids.append(serverProcessId(app));
        return app;
    }

    // No server a test started outlives it.
    void TearDown() override
    {
        for (qint64 pid : pids)
            if (!process::waitForExit(pid, 3000))
                process::terminate(pid);
    }

    // One process id per start, in order; it may hold servers that have already exited.
    QList<qint64> pids;
};

TEST_F(Server, OpensReadsAndSavesAcrossProcesses)
{
    const QString path = copyOf("openpyxl.xlsx", true);
    {
        DispatchPtr app = start(ProgId);
        // The plain class reports 16.0; only the hooks class is configured to report 15.0.
        EXPECT_EQ(app->get(QStringLiteral("Version")).toString(), QStringLiteral("16.0"));
        // The arguments the run passes, by name.
        const DispatchPtr book = workbooks(app)->call(
            QStringLiteral("Open"), {},
            {{QStringLiteral("FileName"), path}, {QStringLiteral("Password"), QStringLiteral("quamt")},
             {QStringLiteral("WriteResPassword"), QStringLiteral("quamt")}, {QStringLiteral("ReadOnly"), false},
             {QStringLiteral("IgnoreReadOnlyRecommended"), true}, {QStringLiteral("UpdateLinks"), 0},
             {QStringLiteral("Editable"), true}, {QStringLiteral("Notify"), false}}).toDispatch();
        EXPECT_EQ(workbooks(app)->get(QStringLiteral("Count")).toInt(), 1);
        EXPECT_EQ(book->get(QStringLiteral("FullName")).toString(), path);
        const DispatchPtr sheet = object(app, "ActiveSheet");
        EXPECT_EQ(object(sheet, "Cells", {1, 1})->get(QStringLiteral("Value")).toString(), QStringLiteral("Alpha"));
        object(sheet, "Cells", {1, 1})->put(QStringLiteral("Value"), QStringLiteral("Beta"));
        // A put makes the workbook unsaved; Save then writes it to the same path.
        EXPECT_FALSE(book->get(QStringLiteral("Saved")).toBool());
        book->call(QStringLiteral("Save"));
        book->call(QStringLiteral("Close"), {false});
        EXPECT_EQ(workbooks(app)->get(QStringLiteral("Count")).toInt(), 0);
        app->call(QStringLiteral("Quit"));
        // Quit ends the process within a second and leaves no running-object entry.
        EXPECT_TRUE(process::waitForExit(pids.last(), 1000));
        // Quit also removes the running-object file that getActiveObject would find.
        EXPECT_FALSE(QFile::exists(runningObjectFolder() + QLatin1Char('/') + ClassName + QStringLiteral(".json")));
    }
    // Another process reads what the first saved.
    DispatchPtr app = start(ProgId);
    const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    EXPECT_EQ(cell(book, 1, 1, 1)->get(QStringLiteral("Value")).toString(), QStringLiteral("Beta"));
    // B1 was never written: reading 42 shows Save kept the cells it did not change.
    EXPECT_EQ(cell(book, 1, 1, 2)->get(QStringLiteral("Value")).toDouble(), 42.0);
    app->call(QStringLiteral("Quit"));
    // openpyxl reads the saved file outside any server, as a check independent of the server's own
    // reader.
    EXPECT_EQ(openpyxlCells(path, QStringLiteral("Data"), {QStringLiteral("A1"), QStringLiteral("B1")}),
              QStringLiteral("A1='Beta'\nB1=42"));
}

// Each failing Open carries the same code and exception class but a message of its own, which must
// reach the client unchanged across the process boundary.
TEST_F(Server, ErrorsCrossTheWireWithTheirTexts)
{
    DispatchPtr app = start(ProgId);
    const DispatchPtr books = workbooks(app);
    // Seven bytes that start like a zip archive and end there.
    const QString broken = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/broken.xlsx"), QByteArray("PK\x03\x04\x00\x01\x02", 7));
    const struct
    {
        QString file;
        QString message;
    } cases[] = {
        {fixture("legacy.xls", true), QStringLiteral("This file format is not supported: legacy.xls")},
        {broken, QStringLiteral("Unable to read file")},
        {fixture("encrypted.xlsx", true), QStringLiteral("The password you supplied is not correct")},
    };
    for (const auto &c : cases) {
        const Raised r = raised([&] {
            // The same password goes with each file; for encrypted.xlsx it is refused.
            books->call(QStringLiteral("Open"), {c.file}, {{QStringLiteral("Password"), QStringLiteral("quamt")}});
        });
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.code, HRESULT(0x800A03EC));
        EXPECT_EQ(r.className, QStringLiteral("EOleException"));
    }
    // Item 1 of an empty collection and an unknown member name each come back as an error with a
    // text, not a failed process.
    EXPECT_EQ(raised([&] { books->get(QStringLiteral("Item"), {1}); }).message, QStringLiteral("Invalid index"));
    EXPECT_EQ(raised([&] { app->get(QStringLiteral("NoSuchMember")); }).message, QStringLiteral("Unknown name"));
}

TEST_F(Server, EndsWithItsLastClientUnlessVisibleOrKeptAlive)
{
    // Dropping the only reference right away: with no Visible and no keep-alive, the server must
    // end within 3 s.
    start(ProgId).reset();
    EXPECT_TRUE(process::waitForExit(pids.last(), 3000));

    for (const QString &progId : {ProgId, KeepAliveProgId}) {
        SCOPED_TRACE(progId.toStdString());
        DispatchPtr app = start(progId);
        if (progId == ProgId)
            app->put(QStringLiteral("Visible"), true);
        app.reset();
        // Gives the server time to act on the release before checking that it is still alive.
        QThread::msleep(300);
        ASSERT_TRUE(process::isAlive(pids.last()));
        // Found running, as a user's instance is.
        const DispatchPtr found = getActiveObject(progId);
        ASSERT_TRUE(found);
        // The same process id shows the client reached the server already running, not a newly
        // started one.
        EXPECT_EQ(serverProcessId(found), pids.last());
        found->call(QStringLiteral("Quit"));
        EXPECT_TRUE(process::waitForExit(pids.last(), 1000));
    }
}

TEST_F(Server, TerminationClosesWorkbooksUnsaved)
{
    const QString path = copyOf("shared.xlsx", true);
    DispatchPtr app = start(ProgId);
    const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    cell(book, 1, 1, 1)->put(QStringLiteral("Value"), QStringLiteral("not saved"));
    // After a close request the server ends within a second without saving the change, and it
    // removes its running-object entry.
    process::close(pids.last());
    EXPECT_TRUE(process::waitForExit(pids.last(), 1000));
    // No differing zip entries: the file on disk is still the fixture.
    EXPECT_TRUE(ziptest::differingEntries(fixture("shared.xlsx", true), path).empty());
    EXPECT_FALSE(QFile::exists(runningObjectFolder() + QLatin1Char('/') + ClassName + QStringLiteral(".json")));
}

TEST_F(Server, KillDuringSaveLeavesTheWorkbookWhole)
{
    // A workbook big enough for a save to take a while: three sheets of 20,000 cells.
    const QString big = testenv::makeTempDir() + QStringLiteral("/big.xlsx");
    // 3 sheets × 2,000 rows × 10 columns, written with xlsxwriter by the system python3; a nonzero
    // exit fails the test before any server starts.
    ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"),
                                 QStringLiteral("import sys, xlsxwriter\nwb = xlsxwriter.Workbook(sys.argv[1])\n"
                                                "for s in range(3):\n    ws = wb.add_worksheet()\n"
                                                "    for r in range(2000):\n        for c in range(10):\n"
                                                "            ws.write_string(r, c, 'text %d %d %d' % (s, r, c))\nwb.close()\n"),
                                 big}),
              0);
    // Each delay tries to land the termination at a different point of the save.
    for (int delayMs : {0, 2, 5, 10, 20, 40}) {
        SCOPED_TRACE(delayMs);
        // A fresh copy per delay, so a file left by one run cannot decide the next.
        const QString path = QFileInfo(big).absolutePath() + QStringLiteral("/copy%1.xlsx").arg(delayMs);
        QFile::copy(big, path);
        DispatchPtr app = start(ProgId);
        const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
        // A1 changes on all three sheets, so a saved file differs from the original on every
        // sheet.
        for (int s = 1; s <= 3; ++s)
            cell(book, s, 1, 1)->put(QStringLiteral("Value"), QStringLiteral("changed"));
        const qint64 pid = pids.last();
        // Terminates the server after delayMs while this thread waits in Save.
        std::thread killer([pid, delayMs] {
            QThread::msleep(delayMs);
            process::terminate(pid);
        });
        // Save may finish before the termination and return normally; only EOleSysError is
        // expected otherwise, and any other exception fails the test.
        try {
            book->call(QStringLiteral("Save"));
        } catch (const EOleSysError &) {
            // Killed before the reply.
        }
        killer.join();
        EXPECT_TRUE(process::waitForExit(pid, 3000));
        // Either the old workbook or the new one, whole.
        ooxml::SpreadsheetDocument doc;
        ASSERT_TRUE(doc.open(path).ok());
        // The old text comes from s = 2, r = 0, c = 0 in the writer, so worksheet(2) is the third
        // sheet while CellRef{1, 1} is A1.
        const std::string a1 = doc.worksheet(2)->value(ooxml::CellRef{1, 1}).text;
        EXPECT_TRUE(a1 == "text 2 0 0" || a1 == "changed") << a1;
    }
}

TEST_F(Server, TestHooksActAsConfigured)
{
    QFile::remove(journalPath());
    DispatchPtr app = start(HooksProgId);
    EXPECT_EQ(app->get(QStringLiteral("Version")).toString(), QStringLiteral("15.0"));
    const DispatchPtr books = workbooks(app);
    const QString folder = testenv::makeTempDir();

    // The reject rule answers before any file is read, so reject.xlsx need not exist.
    Raised r = raised([&] { books->call(QStringLiteral("Open"), {folder + QStringLiteral("/reject.xlsx")}); });
    EXPECT_EQ(r.message, QStringLiteral("Call was rejected by callee"));
    EXPECT_EQ(r.code, HRESULT(0x80010001));

    // The path must contain "/fail/" to match the fail rule; Open of it succeeds, as no rule
    // covers it for Open.
    QDir().mkpath(folder + QStringLiteral("/fail"));
    const QString failing = folder + QStringLiteral("/fail/book.xlsx");
    QFile::copy(fixture("shared.xlsx", true), failing);
    const DispatchPtr book = books->call(QStringLiteral("Open"), {failing}).toDispatch();
    r = raised([&] { book->call(QStringLiteral("Save")); });
    EXPECT_EQ(r.message, QStringLiteral("The disk is full"));
    EXPECT_EQ(r.code, HRESULT(0x800A9C68));

    const QString journal = QString::fromUtf8(testenv::readFile(journalPath()));
    // A journal line holds a tab, the member as Workbooks.Open or Workbook.Save, a tab, "call", a
    // tab and the file path.
    EXPECT_TRUE(journal.contains(QStringLiteral("\tWorkbooks.Open\tcall\t") + failing + QLatin1Char('\n'))) << qPrintable(journal);
    EXPECT_TRUE(journal.contains(QStringLiteral("\tWorkbook.Save\tcall\t") + failing + QLatin1Char('\n'))) << qPrintable(journal);

    // A hung server blocks its caller until it is ended.
    const qint64 pid = pids.last();
    // Without this thread the Open of hang.xlsx would never return; it is joined only after raised
    // has caught the failure.
    std::thread killer([pid] {
        QThread::msleep(300);
        process::terminate(pid);
    });
    r = raised([&] { books->call(QStringLiteral("Open"), {folder + QStringLiteral("/hang.xlsx")}); });
    killer.join();
    EXPECT_EQ(r.message, QStringLiteral("The remote procedure call failed"));
    EXPECT_EQ(r.code, HRESULT(0x800706BE));

    // The first hooks server was terminated, so a new one, also added to pids, takes the crash
    // rule; a crash in the call gives the same message as a termination.
    DispatchPtr again = start(HooksProgId);
    r = raised([&] { workbooks(again)->call(QStringLiteral("Open"), {folder + QStringLiteral("/crash.xlsx")}); });
    EXPECT_EQ(r.message, QStringLiteral("The remote procedure call failed"));
}

// A server may outlive the program that started it by far (other clients keep it, or it keeps
// alive). It holds none of the starter's standard streams: a script that reads the starter's
// output through a pipe sees its end when the starter ends, not when the server does.
TEST_F(Server, AServerStartedDetachedHoldsNoneOfTheStartersStreams)
{
    // For each standard stream in turn, a pipe end replaces it only while the server starts, and
    // the real stream is restored before any check.
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        SCOPED_TRACE(stream);
        int ends[2];
        // The pipe's own descriptors are close-on-exec; only the stream that dup2 sets lacks the
        // flag, since dup2 clears it on its target.
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        // The starter's stream is one end of the pipe; the test keeps the other.
        const int theirs = stream == STDIN_FILENO ? ends[0] : ends[1];
        const int ours = stream == STDIN_FILENO ? ends[1] : ends[0];
        // Flushes stdio buffers before the swap, so earlier output reaches the real stream, and
        // again after it, so output buffered while swapped goes into the pipe.
        std::fflush(nullptr);
        // A close-on-exec copy of the real stream, so the server cannot inherit it either.
        const int saved = ::fcntl(stream, F_DUPFD_CLOEXEC, 0);
        ::dup2(theirs, stream);
        ::close(theirs);
        DispatchPtr app;
        // Any exception is swallowed so the stream is restored first; the ASSERT below then fails
        // the test.
        try {
            app = start(KeepAliveProgId);
        } catch (...) {
        }
        std::fflush(nullptr);
        ::dup2(saved, stream);
        ::close(saved);
        ASSERT_TRUE(app);

        // The starter has let go of its end: with nobody else holding it, a reader sees the end
        // of its input, and a writer sees that nobody reads.
        pollfd end{ours, short(stream == STDIN_FILENO ? POLLOUT : POLLIN), 0};
        // poll returns 1 within 3 s only if no process but the test still holds the pipe.
        ASSERT_EQ(::poll(&end, 1, 3000), 1) << "the server holds the stream";
        if (stream == STDIN_FILENO) {
            EXPECT_TRUE(end.revents & POLLERR);
        } else {
            char byte;
            EXPECT_EQ(::read(ours, &byte, 1), 0);
        }
        ::close(ours);
        // The server is still running, so the end seen above comes from its never holding the
        // stream, not from its exit.
        EXPECT_TRUE(process::isAlive(pids.last()));
        app->call(QStringLiteral("Quit"));
        EXPECT_TRUE(process::waitForExit(pids.last(), 3000));
    }
}

// What a started server has to say goes to its own log, one file per server executable in the
// runtime folder, each start introduced by a line of its own.
TEST_F(Server, WhatAStartedServerSaysGoesToItsOwnLog)
{
    const std::optional<ClassEntry> entry = findClass(BadHooksProgId);
    ASSERT_TRUE(entry);
    const QString log = serverLogPath(*entry);
    // The log path depends on the executable, not on the class: runtimePath() followed by
    // "/sheetserver.log".
    EXPECT_EQ(log, platform::runtimePath() + QStringLiteral("/sheetserver.log"));
    // Removed first, so the text read below comes from this start alone.
    QFile::remove(log);

    // The server ends on the missing hooks file, so createObject fails; the message is printed if
    // the code differs.
    const Raised r = raised([] { createObject(BadHooksProgId); });
    EXPECT_EQ(r.code, HRESULT(0x80080005)) << r.message.toStdString();
    const QString text = QString::fromUtf8(testenv::readFile(log));
    // The starter writes a start line with the server path and the --automation and --class
    // arguments it adds; the server's own message names the missing file.
    EXPECT_TRUE(text.contains(QStringLiteral(" started: ") + entry->server + QStringLiteral(" --automation --class SheetTest.BadHooks")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("sheetserver: ")) && text.contains(QStringLiteral("/nonexistent/hooks.ini")))
        << text.toStdString();
    // Group and others get no read permission on the log.
    EXPECT_EQ(QFileInfo(log).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

} // namespace
