// A registered server that cannot be started fails with the system's fixed text, which callers
// compare, and names the program and the reason in its inner exception.

#include "platform/ole/Automation.h"
#include "platform/ole/OleErrors.h"
#include "support/TestEnv.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace ole;

namespace {

class ServerStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = qgetenv("ZANDREL_AUTOMATION_CLASSES");
        folder = testenv::makeTempDir(QStringLiteral("serverstart"));
    }
    void TearDown() override { qputenv("ZANDREL_AUTOMATION_CLASSES", previous); }

    // Registers one class whose server is `server`.
    void registerServer(const QString &server)
    {
        qputenv("ZANDREL_AUTOMATION_CLASSES",
                testenv::writeFile(folder + QStringLiteral("/classes.ini"),
                                   "[ZandrelTest.Unstartable]\nclass=ZandrelTest.Unstartable\nserver=" + server.toUtf8() + "\n")
                    .toUtf8());
    }

    QByteArray previous;
    QString folder;
};

TEST_F(ServerStart, theFailureNamesTheProgramAndTheSystemsReason)
{
    const struct
    {
        const char *name;
        QString server;
        QString reason;
    } rows[] = {
        {"missing", QStringLiteral("/nonexistent/zandrel-server"), QStringLiteral("No such file or directory")},
        {"a folder", QDir::tempPath(), QStringLiteral("it is not a file")},
        {"a relative path", QStringLiteral("bin/sheetserver"), QStringLiteral("the path is not absolute")},
        {"a program that ends at once", QStringLiteral("/bin/true"), QStringLiteral("it ended before it answered")},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        registerServer(r.server);
        try {
            createObject(QStringLiteral("ZandrelTest.Unstartable"));
            ADD_FAILURE() << "started";
        } catch (const EOleSysError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Server execution failed"));
            EXPECT_EQ(e.ErrorCode(), hr::ServerExecutionFailed);
            ASSERT_TRUE(e.InnerException());
            const QString cause = e.InnerException()->Message();
            EXPECT_TRUE(cause.startsWith(QStringLiteral("Cannot start the automation server \"") + r.server +
                                         QStringLiteral("\" of ZandrelTest.Unstartable: ") + r.reason))
                << cause.toStdString();
        }
    }
}

} // namespace
