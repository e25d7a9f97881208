/*
 * Checks findClass, which looks up a ProgID without regard to case: first in the file named by
 * ZANDREL_AUTOMATION_CLASSES, then in zandrel/automation.ini under XDG_CONFIG_HOME, and last among
 * built-in entries for spreadsheet ProgIDs. The tests write these files into a temporary folder
 * and point the variables at them.
 */
#include "platform/ole/ClassRegistry.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace ole;

namespace {


TEST(ClassRegistry, FilesAreReadInOrderAndTheBuiltInComesLast)
{
    testenv::ScopedEnv classes("ZANDREL_AUTOMATION_CLASSES");
    testenv::ScopedEnv config("XDG_CONFIG_HOME");
    const QString dir = testenv::makeTempDir(QStringLiteral("registry"));
    const QString testFile = testenv::writeFile(dir + QStringLiteral("/classes.ini"),
                                                "[Shared.App]\nclass=FromTest\nserver=/t/server\n"
                                                "args=--test-hooks \"/a b/hooks.ini\" -x\n");
    testenv::writeFile(dir + QStringLiteral("/config/zandrel/automation.ini"),
                       "# user classes\n[shared.app]\nclass=FromUser\n[User.Only]\nserver=/u/server\n"
                       "[Excel.Application]\nclass=UserExcel\nserver=/u/excel\n");
    qputenv("ZANDREL_AUTOMATION_CLASSES", testFile.toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir + QStringLiteral("/config")).toUtf8());

    // "Shared.App" is in both files; the entry from the test file wins, and its args line is split
    // at blanks, with the quoted path kept as one argument.
    auto shared = findClass(QStringLiteral("SHARED.APP"));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->className, QStringLiteral("FromTest"));
    EXPECT_EQ(shared->server, QStringLiteral("/t/server"));
    EXPECT_EQ(shared->args, (QStringList{QStringLiteral("--test-hooks"), QStringLiteral("/a b/hooks.ini"), QStringLiteral("-x")}));

    auto user = findClass(QStringLiteral("User.Only"));
    ASSERT_TRUE(user);
    // The user file's Excel.Application entry takes the place of the built-in one.
    EXPECT_EQ(user->className, QStringLiteral("User.Only")) << "the class defaults to the ProgID";
    EXPECT_EQ(findClass(QStringLiteral("Excel.Application"))->className, QStringLiteral("UserExcel"));

    // Without the files, the spreadsheet ProgIDs reach the sheetserver beside the executable.
    qunsetenv("ZANDREL_AUTOMATION_CLASSES");
    qputenv("XDG_CONFIG_HOME", (dir + QStringLiteral("/none")).toUtf8());
    // The built-in server path is the folder of the running executable, resolved through
    // /proc/self/exe, with "/sheetserver" after it.
    const QString beside = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath()
        + QStringLiteral("/sheetserver");
    for (const char *progId : {"Excel.Application", "excel.application.8"}) {
        auto builtIn = findClass(QString::fromLatin1(progId));
        ASSERT_TRUE(builtIn) << progId;
        EXPECT_EQ(builtIn->className, QStringLiteral("Excel.Application.16"));
        EXPECT_EQ(builtIn->server, beside);
        EXPECT_TRUE(builtIn->args.isEmpty());
    }
    // Only the listed spreadsheet ProgIDs are built in, and User.Only is gone along with the files
    // that named it.
    EXPECT_FALSE(findClass(QStringLiteral("Excel.Application.12")));
    EXPECT_FALSE(findClass(QStringLiteral("User.Only")));
    EXPECT_FALSE(findClass(QString()));
}

// Tests shorten how long a server may take to answer; anything but a whole number of seconds
// above 0 keeps the 30 s that users get.
TEST(ClassRegistry, TheAnswerTimeIsTheEntrysWholeSecondsOrThirty)
{
    testenv::ScopedEnv classes("ZANDREL_AUTOMATION_CLASSES");
    const QString dir = testenv::makeTempDir(QStringLiteral("timeout"));
    const struct
    {
        const char *line;
        int ms;
    } rows[] = {
        {"timeout=2", 2000}, {"", 30000}, {"timeout=0", 30000}, {"timeout=-5", 30000},
        {"timeout=1.5", 30000}, {"timeout=soon", 30000}, {"TIMEOUT = 7", 7000},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        // Each row rewrites the same file before the lookup, so findClass must read the file again
        // on each call.
        qputenv("ZANDREL_AUTOMATION_CLASSES",
                testenv::writeFile(dir + QStringLiteral("/classes.ini"),
                                   QByteArray("[Timed.App]\nserver=/t/server\n") + r.line + "\n")
                    .toUtf8());
        const auto entry = findClass(QStringLiteral("Timed.App"));
        ASSERT_TRUE(entry);
        // The value is in milliseconds: "timeout=2" gives 2000, and "TIMEOUT = 7" shows that the
        // key ignores case and the blanks around "=" are dropped.
        EXPECT_EQ(entry->answerTimeoutMs, r.ms);
    }
}

} // namespace
