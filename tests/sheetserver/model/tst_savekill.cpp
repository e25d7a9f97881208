// A server killed in the last step of a save (its test hooks end it right before or right after
// the rename): the workbook is the old file or the new one, whole, and the temporary beside it
// carries the server's pid, so that a client can tell it from every other server's.

#include "SheetTest.h"

#include "platform/ole/Automation.h"
#include "platform/ole/OleErrors.h"
#include "platform/process/Process.h"
#include "platform/rtl/TemporaryBeside.h"
#include "sheetserver/ooxml/SpreadsheetDocument.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

using namespace ole;
using namespace sheettest;

namespace {

// The text of the first cell of the first sheet, as the package reader reads the file.
std::string firstCell(const QString &path)
{
    ooxml::SpreadsheetDocument doc;
    if (!doc.open(path).ok())
        return "(not a workbook)";
    return doc.worksheet(0)->value(ooxml::CellRef{1, 1}).text;
}

TEST(ServerSaveKill, theWorkbookIsWholeAndOnlyAKillBeforeTheRenameLeavesTheServersTemporary)
{
    const struct
    {
        const char *action;
        bool renamed;
    } cases[] = {{"crash-before-rename", false}, {"crash-after-rename", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        const QString path = copyOf("openpyxl.xlsx", true);
        const QString folder = QFileInfo(path).absolutePath();
        const QByteArray before = testenv::readFile(path);
        const QString side = testenv::makeTempDir(QStringLiteral("savekill"));
        const QString hooks = testenv::writeFile(side + QStringLiteral("/hooks.ini"),
                                                 QByteArray("[rule kill]\nmember=Save\naction=") + c.action + "\n");
        const QString classes = testenv::writeFile(
            side + QStringLiteral("/classes.ini"),
            "[SheetTest.SaveKill]\nclass=SheetTest.SaveKill\nserver=" ZANDREL_BIN_DIR "/sheetserver\nargs=--test-hooks " +
                hooks.toUtf8() + "\n");
        testenv::ScopedEnv registry("ZANDREL_AUTOMATION_CLASSES", classes);

        const DispatchPtr app = createObject(QStringLiteral("SheetTest.SaveKill"));
        const qint64 pid = serverProcessId(app);
        const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
        cell(book, 1, 1, 1)->put(QStringLiteral("Value"), QStringLiteral("Beta"));
        const Raised r = raised([&] { book->call(QStringLiteral("Save")); });
        EXPECT_EQ(r.code, hr::RpcCallFailed) << "no answer: " << r.message.toStdString();
        EXPECT_TRUE(process::waitForExit(pid, 3000));

        const QStringList left = QDir(folder).entryList({QStringLiteral(".~*")}, QDir::Files | QDir::Hidden | QDir::System);
        if (c.renamed) {
            EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(firstCell(path), "Beta");
        } else {
            EXPECT_EQ(testenv::readFile(path), before) << "the workbook is as it was";
            ASSERT_EQ(left.size(), 1);
            const QRegularExpression named(QRegularExpression::anchoredPattern(
                QRegularExpression::escape(rtl::serverSaveTemporaryPrefix(pid)) + QStringLiteral("[A-Za-z0-9]{6}")));
            EXPECT_TRUE(named.match(left.first()).hasMatch()) << left.first().toStdString();
            EXPECT_EQ(firstCell(folder + QLatin1Char('/') + left.first()), "Beta") << "a whole copy of the new workbook";
        }
    }
}

} // namespace
