// A script that reads an unattended run's output through a pipe, while the server the run
// started outlives the run because another client still uses it.

#include "tst_app_support.h"

#include "platform/ole/Automation.h"
#include "platform/process/Process.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace {

// The pipe ends with the run: the server holds none of the run's streams, and what it says
// goes to its own log.
TEST_F(CommandLine, aScriptReadingTheRunThroughAPipeIsNotHeldByItsServer)
{
    makeBooks(1);
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}}, false);
    // The run's workbook opens slowly, so that another client can come while the run goes on.
    const QString hooks = testenv::writeFile(root + QStringLiteral("/hooks.ini"),
                                             "[rule slow]\nmember=Workbooks.Open\naction=delay\nms=2000\n");
    const QByteArray entry = "class=Excel.Application.16\nserver=" ZANDREL_BIN_DIR "/sheetserver\nargs=--test-hooks \""
                             + hooks.toUtf8() + "\"\n";
    env.insert(QStringLiteral("ZANDREL_AUTOMATION_CLASSES"),
               testenv::writeFile(root + QStringLiteral("/classes.ini"),
                                  "[Excel.Application]\n" + entry + "\n[Excel.Application.16]\n" + entry));

    QProcess script;
    script.setProcessEnvironment(env);
    script.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" 2>&1 | cat"), zandrelPath(),
                                             QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/G"),
                                             QStringLiteral("/Q")});
    ASSERT_TRUE(script.waitForStarted(10000));

    // Another client of the user connects to the server the run started, and stays.
    const QString registered = root + QStringLiteral("/runtime/zandrel/rot/Excel.Application.16.json");
    QJsonObject running;
    for (int i = 0; i < 600 && running.isEmpty(); ++i) {
        QThread::msleep(50);
        running = QJsonDocument::fromJson(testenv::readFile(registered)).object();
    }
    ASSERT_FALSE(running.isEmpty()) << "no server registered";
    const qint64 server = running.value(QStringLiteral("pid")).toInteger();
    ole::DispatchPtr other = ole::connectToServer(running.value(QStringLiteral("socket")).toString());
    ASSERT_TRUE(other);

    const bool ended = script.waitForFinished(30000);
    const QString output = QString::fromUtf8(script.readAll());
    EXPECT_TRUE(ended) << "the pipe stays open while the server lives";
    EXPECT_TRUE(process::isAlive(server)) << "the server outlives the run";
    EXPECT_TRUE(cells(book(1)).contains(QStringLiteral("Notes!B2=The color of the door"))) << output.toStdString();
    EXPECT_TRUE(QString::fromUtf8(testenv::readFile(root + QStringLiteral("/runtime/zandrel/sheetserver.log")))
                    .contains(QStringLiteral(" started: ")));

    other.reset();
    EXPECT_TRUE(process::waitForExit(server, 5000));
    if (!ended) {
        script.kill();
        script.waitForFinished(5000);
    }
}

} // namespace
