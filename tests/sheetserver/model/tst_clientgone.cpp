// A client that goes away (killed, or its connection cut) while the server is inside its call:
// once that call has returned, the workbooks the client opened close without saving, before the
// server serves any other client's call. A program started after a killed one then reads the
// file as it is on disk, never the dead one's unsaved changes. The test hooks hold the call
// until the test lets it go, so the order of events is the test's, not the machine's.

#include "SheetTest.h"

#include "platform/ole/Apartment.h"
#include "platform/ole/Automation.h"
#include "platform/ole/OleErrors.h"
#include "platform/process/Process.h"
#include "sheetserver/ooxml/SpreadsheetDocument.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <future>
#include <thread>

using namespace ole;
using namespace sheettest;

namespace {

const QString ProgId = QStringLiteral("SheetTest.ClientGone");

// The text of the first cell of the first sheet as the package reader reads the file ("Alpha" in
// the fixture).
std::string firstCell(const QString &path)
{
    ooxml::SpreadsheetDocument doc;
    if (!doc.open(path).ok())
        return "(not a workbook)";
    return doc.worksheet(0)->value(ooxml::CellRef{1, 1}).text;
}

ole::NamedArguments replacing(const char *what, const char *replacement)
{
    return {{QStringLiteral("What"), QString::fromLatin1(what)},
            {QStringLiteral("Replacement"), QString::fromLatin1(replacement)},
            {QStringLiteral("LookAt"), 2}};
}

bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// A server of its own class whose every Range.Replace is journaled and held until the file
// `go` exists.
class ClientGone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString side = testenv::makeTempDir(QStringLiteral("clientgone"));
        journal = side + QStringLiteral("/calls.log");
        go = side + QStringLiteral("/go");
        const QString hooks = testenv::writeFile(side + QStringLiteral("/hooks.ini"),
                                                 "[server]\njournal=" + journal.toUtf8() +
                                                     "\n[rule hold]\nmember=Range.Replace\naction=hold\nuntil=" +
                                                     go.toUtf8() + "\n");
        const QString classes = testenv::writeFile(side + QStringLiteral("/classes.ini"),
                                                   "[SheetTest.ClientGone]\nclass=SheetTest.ClientGone\nserver=" ZANDREL_BIN_DIR
                                                   "/sheetserver\nargs=--test-hooks " +
                                                       hooks.toUtf8() + "\n");
        registry = std::make_unique<testenv::ScopedEnv>("ZANDREL_AUTOMATION_CLASSES", classes);
        path = copyOf("openpyxl.xlsx", true);
    }

    void TearDown() override
    {
        testenv::writeFile(go, "");
        if (first.joinable())
            cutFirstClient();
        if (server > 0 && !process::waitForExit(server, 3000))
            process::terminate(server);
    }

    // The first client, on a thread of its own: starts the server, runs `prepare` (which may
    // set firstBook) and hands back its root object, then runs `then` (which may wait for
    // letFirstGo, or be held in the server until the test cuts the connection).
    void startFirstClient(std::function<void(const DispatchPtr &app)> prepare, std::function<void()> then)
    {
        std::promise<DispatchPtr> ready;
        std::future<DispatchPtr> app = ready.get_future();
        first = std::thread([ready = std::move(ready), prepare = std::move(prepare), then = std::move(then)]() mutable {
            Apartment apartment;
            try {
                const DispatchPtr app = createObject(ProgId);
                prepare(app);
                ready.set_value(app);
            } catch (...) {
                ready.set_exception(std::current_exception());
                return;
            }
            then();
        });
        firstRoot = app.get();
        server = serverProcessId(firstRoot);
    }

    void letFirstGo()
    {
        if (!firstLetGo) {
            firstLetGo = true;
            firstMayGo.set_value();
        }
    }

    // Cuts the first client's connection as a killed program's is cut (a call of it under way
    // fails at once), and waits for its thread.
    void cutFirstClient()
    {
        if (firstRoot)
            dropConnection(firstRoot);
        letFirstGo();
        first.join();
    }

    bool replaceIsHeld() const
    {
        return testenv::readFile(journal).contains("\tRange.Replace\t");
    }

    QString journal, go, path;
    qint64 server = 0;
    std::unique_ptr<testenv::ScopedEnv> registry;

    std::thread first;
    DispatchPtr firstRoot;
    DispatchPtr firstBook;   // used on the first client's thread only
    Raised firstCall;        // what the first client's last call (in `then`) raised
    std::promise<void> firstMayGo;
    bool firstLetGo = false;
};

// What the second client saw of the workbook and did with it.
struct SecondClient
{
    QString openedWith;  // the first cell's text when it opened the file
    QString error;       // what failed, if anything
    bool sameServer = false;
};

// The second client, on a thread of its own: finds the running server as a second program does,
// says when it is connected, then opens the file, changes "Alpha" to "Beta", saves and quits.
SecondClient secondClient(const QString &path, qint64 server, std::promise<void> &connected)
{
    Apartment apartment;
    SecondClient seen;
    try {
        const DispatchPtr app = getActiveObject(ProgId);
        seen.sameServer = serverProcessId(app) == server;
        connected.set_value();
        const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
        seen.openedWith = cell(book, 1, 1, 1)->get(QStringLiteral("Value")).toString();
        cell(book, 1, 1, 1)->call(QStringLiteral("Replace"), {}, replacing("Alpha", "Beta"));
        book->call(QStringLiteral("Save"));
        book->call(QStringLiteral("Close"), {false});
        app->call(QStringLiteral("Quit"));
    } catch (const std::exception &e) {
        seen.error = rtl::exceptionMessage(e);
        try {
            connected.set_value();
        } catch (const std::future_error &) {
        }
    }
    return seen;
}

// The first client's replace is held in the server when its connection is cut; a second client,
// connected meanwhile and waiting for its own open, gets the workbook as on disk once the held
// call has returned, and its change is saved.
TEST_F(ClientGone, aClientCutInItsReplaceLeavesTheNextTheFileAsOnDisk)
{
    const QByteArray before = testenv::readFile(path);
    startFirstClient([&](const DispatchPtr &app) { firstBook = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch(); },
                     [&] { firstCall = raised([&] { cell(firstBook, 1, 1, 1)->call(QStringLiteral("Replace"), {}, replacing("Alpha", "Gamma")); }); });
    ASSERT_TRUE(waitFor([&] { return replaceIsHeld(); })) << "the first client's replace never reached the server";

    // The server is still inside the replace.
    cutFirstClient();
    EXPECT_EQ(firstCall.code, hr::RpcCallFailed) << firstCall.message.toStdString();

    std::promise<void> connected;
    auto second = std::async(std::launch::async, [&] { return secondClient(path, server, connected); });
    connected.get_future().wait();
    // The held replace goes on, makes its change in memory, and answers nobody.
    testenv::writeFile(go, "");
    const SecondClient seen = second.get();

    EXPECT_TRUE(seen.error.isEmpty()) << seen.error.toStdString();
    EXPECT_TRUE(seen.sameServer) << "the second client found the first one's server";
    EXPECT_EQ(seen.openedWith, QStringLiteral("Alpha")) << "not the file as on disk";
    EXPECT_NE(testenv::readFile(path), before);
    EXPECT_EQ(firstCell(path), "Beta");
    EXPECT_TRUE(process::waitForExit(server, 3000));
}

// The workbook belongs to the client that opened it, and is never handed to another: another
// client that opens the same file while the opener is connected gets a workbook of its own,
// read-only, as the file is on disk. When the opener goes, its workbook closes unsaved and the
// other's stays open; the other's next open of the file is for change.
TEST_F(ClientGone, aWorkbookIsNeverHandedToAnotherClientAndGoesWithItsOpener)
{
    QString handedBack;
    startFirstClient(
        [&](const DispatchPtr &app) {
            const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
            cell(book, 1, 1, 1)->put(QStringLiteral("Value"), QStringLiteral("Gamma"));
            // Its own second open of the file is handed the workbook it has open.
            const DispatchPtr again = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
            handedBack = cell(again, 1, 1, 1)->get(QStringLiteral("Value")).toString();
        },
        [&] { firstMayGo.get_future().wait(); });
    EXPECT_EQ(handedBack, QStringLiteral("Gamma"));

    Apartment apartment;
    const DispatchPtr app = getActiveObject(ProgId);
    ASSERT_EQ(serverProcessId(app), server);
    const DispatchPtr own = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    EXPECT_EQ(cell(own, 1, 1, 1)->get(QStringLiteral("Value")).toString(), QStringLiteral("Alpha"))
        << "not the file as on disk";
    EXPECT_TRUE(own->get(QStringLiteral("ReadOnly")).toBool());

    cutFirstClient();
    EXPECT_EQ(cell(own, 1, 1, 1)->get(QStringLiteral("Value")).toString(), QStringLiteral("Alpha"));
    EXPECT_EQ(workbooks(app)->get(QStringLiteral("Count")).toInt(), 1);
    EXPECT_EQ(firstCell(path), "Alpha") << "the gone client's change was saved";
    own->call(QStringLiteral("Close"), {false});
    const DispatchPtr fresh = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    EXPECT_FALSE(fresh->get(QStringLiteral("ReadOnly")).toBool());
    app->call(QStringLiteral("Quit"));
}

// A client killed while its Save waits for another client's held call: once the server gets to
// it, nobody waits for its answer any more, so it is not served, and the workbook closes
// unsaved as the client's other changes do.
TEST_F(ClientGone, aCallOfAClientThatWentBeforeItWasServedIsNotServed)
{
    const QByteArray before = testenv::readFile(path);
    // Another file of another name: two open workbooks may not share one.
    const QString other = QFileInfo(path).absolutePath() + QStringLiteral("/other.xlsx");
    ASSERT_TRUE(QFile::copy(path, other));
    startFirstClient(
        [&](const DispatchPtr &app) {
            firstBook = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
            cell(firstBook, 1, 1, 1)->put(QStringLiteral("Value"), QStringLiteral("Gamma"));
        },
        [&] {
            firstMayGo.get_future().wait();
            firstCall = raised([&] { firstBook->call(QStringLiteral("Save")); });
        });

    // The second client's replace is held: every other call waits for it.
    Raised secondReplace;
    std::thread second([&] {
        Apartment apartment;
        secondReplace = raised([&] {
            const DispatchPtr app = getActiveObject(ProgId);
            const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {other}).toDispatch();
            cell(book, 1, 1, 1)->call(QStringLiteral("Replace"), {}, replacing("Alpha", "Beta"));
            book->call(QStringLiteral("Close"), {false});
            app->call(QStringLiteral("Quit"));
        });
    });
    // (No ASSERT while the second client's thread runs: it ends once the hold is let go.)
    EXPECT_TRUE(waitFor([&] { return replaceIsHeld(); })) << "the second client's replace never reached the server";
    letFirstGo();
    // Time for the Save to reach the server, where it waits behind the held replace.
    QThread::msleep(300);
    cutFirstClient();
    EXPECT_EQ(firstCall.code, hr::RpcCallFailed) << firstCall.message.toStdString();

    testenv::writeFile(go, "");
    second.join();
    EXPECT_EQ(secondReplace.message, QStringLiteral("no error"));
    EXPECT_EQ(testenv::readFile(path), before) << "the gone client's save was served";
    EXPECT_FALSE(testenv::readFile(journal).contains("\tWorkbook.Save\t")) << "the gone client's save was served";
}

} // namespace
