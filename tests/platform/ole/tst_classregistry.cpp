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

    auto shared = findClass(QStringLiteral("SHARED.APP"));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->className, QStringLiteral("FromTest"));
    EXPECT_EQ(shared->server, QStringLiteral("/t/server"));
    EXPECT_EQ(shared->args, (QStringList{QStringLiteral("--test-hooks"), QStringLiteral("/a b/hooks.ini"), QStringLiteral("-x")}));

    auto user = findClass(QStringLiteral("User.Only"));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->className, QStringLiteral("User.Only")) << "the class defaults to the ProgID";
    EXPECT_EQ(findClass(QStringLiteral("Excel.Application"))->className, QStringLiteral("UserExcel"));

    // Without the files, the spreadsheet ProgIDs reach the sheetserver beside the executable.
    qunsetenv("ZANDREL_AUTOMATION_CLASSES");
    qputenv("XDG_CONFIG_HOME", (dir + QStringLiteral("/none")).toUtf8());
    const QString beside = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath()
        + QStringLiteral("/sheetserver");
    for (const char *progId : {"Excel.Application", "excel.application.8"}) {
        auto builtIn = findClass(QString::fromLatin1(progId));
        ASSERT_TRUE(builtIn) << progId;
        EXPECT_EQ(builtIn->className, QStringLiteral("Excel.Application.16"));
        EXPECT_EQ(builtIn->server, beside);
        EXPECT_TRUE(builtIn->args.isEmpty());
    }
    EXPECT_FALSE(findClass(QStringLiteral("Excel.Application.12")));
    EXPECT_FALSE(findClass(QStringLiteral("User.Only")));
    EXPECT_FALSE(findClass(QString()));
}

} // namespace
