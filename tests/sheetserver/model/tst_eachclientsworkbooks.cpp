// Two programs of one user sharing the real server, each through a connection of its own: each
// works as if it had an application instance to itself. A file the other holds open for change
// opens read-only, from its bytes on disk, as a second instance finds it; neither sees, closes,
// changes or saves the other's workbooks. Both connections are made from the test's thread, so
// the order of their calls is the test's.

#include "SheetTest.h"

#include "platform/ole/Apartment.h"
#include "platform/ole/Automation.h"
#include "platform/process/Process.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/ooxml/SpreadsheetDocument.h"

#include <QFileInfo>

using namespace ole;
using namespace sheettest;

namespace {

const QString ProgId = QStringLiteral("SheetTest.EachClient");

// The first cell of the first sheet as the package reader reads the file ("Alpha" in the
// fixture).
QString firstCellOnDisk(const QString &path)
{
    ooxml::SpreadsheetDocument doc;
    if (!doc.open(path).ok())
        return QStringLiteral("(not a workbook)");
    return QString::fromStdString(doc.worksheet(0)->value(ooxml::CellRef{1, 1}).text);
}

QString firstCell(const DispatchPtr &book)
{
    return cell(book, 1, 1, 1)->get(QStringLiteral("Value")).toString();
}

DispatchPtr openIn(const DispatchPtr &app, const QString &path, bool readOnly = false)
{
    return workbooks(app)->call(QStringLiteral("Open"), {}, {{QStringLiteral("FileName"), path},
                                                              {QStringLiteral("ReadOnly"), readOnly}})
        .toDispatch();
}

QString nameOf(const Variant &book)
{
    return book.toDispatch()->get(QStringLiteral("Name")).toString();
}

// A server of the test's own class; `first` starts it, `second` finds it running.
class EachClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString side = testenv::makeTempDir(QStringLiteral("eachclient"));
        const QString classes = testenv::writeFile(side + QStringLiteral("/classes.ini"),
                                                   "[SheetTest.EachClient]\nclass=SheetTest.EachClient\nserver=" ZANDREL_BIN_DIR
                                                   "/sheetserver\n");
        registry = std::make_unique<testenv::ScopedEnv>("ZANDREL_AUTOMATION_CLASSES", classes);
        first = createObject(ProgId);
        second = getActiveObject(ProgId);
        server = serverProcessId(first);
        ASSERT_EQ(serverProcessId(second), server) << "the second client found the first one's server";
    }

    void TearDown() override
    {
        first.reset();
        second.reset();
        if (server > 0 && !process::waitForExit(server, 5000))
            process::terminate(server);
    }

    Apartment apartment;
    std::unique_ptr<testenv::ScopedEnv> registry;
    DispatchPtr first, second;
    qint64 server = 0;
};

// The first client has the file open and changed, not saved. The second client's open gives it
// a workbook of its own: read-only when the first holds the file for change, with the file's
// bytes on disk either way. Whatever the second does with its workbook (save, close) leaves the
// first's alone, and the first's save is the one change the file gets.
TEST_F(EachClient, aFileAnotherClientHasOpenIsOpenedFromDisk)
{
    const struct
    {
        const char *name;
        bool firstReadOnly;
        bool secondReadOnly;
    } cases[] = {
        {"held for change: read-only", false, true},
        {"held read-only: for change", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = copyOf("openpyxl.xlsx", true);
        const DispatchPtr ours = openIn(first, path, c.firstReadOnly);
        cell(ours, 1, 1, 1)->put(QStringLiteral("Value"), QStringLiteral("Gamma"));

        const DispatchPtr theirs = openIn(second, path);
        EXPECT_NE(theirs, ours);
        EXPECT_EQ(theirs->get(QStringLiteral("ReadOnly")).toBool(), c.secondReadOnly);
        EXPECT_EQ(firstCell(theirs), QStringLiteral("Alpha")) << "not the file as on disk";
        EXPECT_EQ(openIn(second, path), theirs) << "its own second open is handed its own workbook";

        cell(theirs, 1, 1, 1)->put(QStringLiteral("Value"), QStringLiteral("Delta"));
        const Raised save = raised([&] { theirs->call(QStringLiteral("Save")); });
        theirs->call(QStringLiteral("Close"), {false});
        if (c.secondReadOnly) {
            EXPECT_EQ(save.message, QStringLiteral("Cannot save as that name. Document was opened as read-only"));
            EXPECT_EQ(firstCellOnDisk(path), QStringLiteral("Alpha"));
        } else {
            EXPECT_EQ(save.message, QStringLiteral("no error"));
            EXPECT_EQ(firstCellOnDisk(path), QStringLiteral("Delta"));
        }

        // Still open, still changed, in the first client.
        EXPECT_EQ(firstCell(ours), QStringLiteral("Gamma"));
        EXPECT_FALSE(ours->get(QStringLiteral("Saved")).toBool());
        if (!c.firstReadOnly) {
            ours->call(QStringLiteral("Save"));
            EXPECT_EQ(firstCellOnDisk(path), QStringLiteral("Gamma"));
        }
        ours->call(QStringLiteral("Close"), {false});
    }
}

// Workbooks lists every client's workbooks, the caller's own first, so that a check before Quit
// sees any unsaved work; Item by name finds the caller's own first. ActiveWorkbook, Workbooks.Close
// and the one-name-at-a-time rule are each client's own. Another client's workbook is read, and
// closed only when closing loses nothing.
TEST_F(EachClient, eachClientWorksOnItsOwnAndSeesTheOthers)
{
    const QString x = copyOf("openpyxl.xlsx", true);
    const QString y = copyOf("shared.xlsx", true);
    const QString sameNameElsewhere = copyOf("openpyxl.xlsx", true);
    ASSERT_NE(QFileInfo(x).absolutePath(), QFileInfo(sameNameElsewhere).absolutePath());

    const DispatchPtr ourX = openIn(first, x);
    const DispatchPtr theirs = openIn(second, sameNameElsewhere);
    const DispatchPtr ourY = openIn(first, y);
    EXPECT_EQ(raised([&] { openIn(first, sameNameElsewhere); }).message,
              QStringLiteral("A document with the name 'openpyxl.xlsx' is already open. You cannot open two documents "
                             "with the same name, even if the documents are in different folders"));

    EXPECT_EQ(workbooks(first)->get(QStringLiteral("Count")).toInt(), 3);
    EXPECT_EQ(workbooks(second)->get(QStringLiteral("Count")).toInt(), 3);
    EXPECT_EQ(workbooks(second)->get(QStringLiteral("Item"), {1}).toDispatch(), theirs) << "its own first";
    EXPECT_EQ(workbooks(second)->get(QStringLiteral("Item"), {QStringLiteral("openpyxl.xlsx")}).toDispatch(), theirs);
    EXPECT_EQ(workbooks(first)->get(QStringLiteral("Item"), {QStringLiteral("openpyxl.xlsx")}).toDispatch(), ourX);
    const DispatchPtr seen = workbooks(second)->get(QStringLiteral("Item"), {QStringLiteral("shared.xlsx")}).toDispatch();
    EXPECT_EQ(seen->get(QStringLiteral("FullName")).toString(), ourY->get(QStringLiteral("FullName")).toString());
    // Ours was opened last, theirs stays their active one.
    EXPECT_EQ(nameOf(first->get(QStringLiteral("ActiveWorkbook"))), QStringLiteral("shared.xlsx"));
    EXPECT_EQ(second->get(QStringLiteral("ActiveWorkbook")).toDispatch(), theirs);
    EXPECT_EQ(object(second, "ActiveSheet")->get(QStringLiteral("Parent")).toDispatch(), theirs);

    // Another client's workbook: read, never changed or saved, closed only while saved.
    cell(ourY, 1, 1, 1)->put(QStringLiteral("Value"), QStringLiteral("Gamma"));
    EXPECT_FALSE(seen->get(QStringLiteral("Saved")).toBool());
    const QString inUse = QStringLiteral("'shared.xlsx' is in use by another program. It cannot be changed, saved or "
                                         "closed from here");
    EXPECT_EQ(raised([&] { seen->call(QStringLiteral("Save")); }).message, inUse);
    EXPECT_EQ(raised([&] { seen->call(QStringLiteral("Close"), {false}); }).message, inUse);
    EXPECT_EQ(raised([&] { seen->put(QStringLiteral("Saved"), true); }).message, inUse);
    EXPECT_EQ(raised([&] { cell(seen, 1, 1, 1)->put(QStringLiteral("Value"), QStringLiteral("Delta")); }).message, inUse);
    EXPECT_EQ(firstCell(ourY), QStringLiteral("Gamma"));

    workbooks(second)->call(QStringLiteral("Close"));
    EXPECT_EQ(workbooks(second)->get(QStringLiteral("Count")).toInt(), 2) << "only its own went";
    EXPECT_TRUE(second->get(QStringLiteral("ActiveWorkbook")).isEmptyNullOrNothing());
    EXPECT_EQ(firstCell(ourX), QStringLiteral("Alpha"));
    EXPECT_EQ(first->get(QStringLiteral("ActiveWorkbook")).toDispatch(), ourY);
    ourY->call(QStringLiteral("Close"), {false});
    EXPECT_EQ(first->get(QStringLiteral("ActiveWorkbook")).toDispatch(), ourX) << "its previous workbook";

    // Saved, it closes for another client too, as a program that takes over the open
    // workbooks' names does.
    workbooks(second)->get(QStringLiteral("Item"), {1}).toDispatch()->call(QStringLiteral("Close"), {false});
    EXPECT_EQ(workbooks(first)->get(QStringLiteral("Count")).toInt(), 0);
}

} // namespace
