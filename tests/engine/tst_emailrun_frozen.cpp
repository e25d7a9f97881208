// A server that stops answering in the middle of a run: the status window's watchdog ends it,
// and the run goes on with a new one.

#include "emailrun_fixture.h"

#include "engine/ReplaceAnswers.h"
#include "engine/officeThread.h"
#include "engine/statusform.h"
#include "foundation/core/StdRegistry.h"
#include "platform/process/Process.h"

#include <QRegularExpression>
#include <QTimer>

#include <signal.h>

using namespace officethreadtest;
using namespace emailrun;

namespace {

// Nobody answers the unresponsive-server window of an unattended run, so "wait for a person"
// (0) becomes a minute there; a chosen time is kept either way.
TEST(UnresponsiveServer, anUnattendedRunNeverWaitsForAPerson)
{
    const struct
    {
        int setting;
        bool unattended;
        int seconds;
    } cases[] = {{0, false, 0}, {0, true, 60}, {5, false, 5}, {5, true, 5}};
    for (const auto &c : cases)
        EXPECT_EQ(TOfficeThread::autoKillSeconds(c.setting, c.unattended), c.seconds)
            << c.setting << (c.unattended ? " unattended" : " attended");
}

// The server is stopped (SIGSTOP) while the run asks about "b.xlsx". With a watchdog of one
// second the window ends that server, the run connects to a new one and "c.xlsx" is changed;
// "b.xlsx" is either as it was or fully changed, never half, and its error row says that the
// server stopped answering and was ended, not only that the call failed.
TEST_F(EmailRun, aFrozenServerIsEndedByTheWatchdogAndTheRunFinishes)
{
    TAppInfo::Create(QStringLiteral("Zandrel"), QStringLiteral("zandrel"), QStringLiteral("http://127.0.0.1:9/z.html"),
                     QStringLiteral("http://127.0.0.1:9"), QStringLiteral("zandrel.chm"));
    addLine(QStringLiteral("x"), QStringLiteral("y"))->Prompt = true;
    settings->AutoKillSeconds = 1;
    const QByteArray layout = R"js({"sheets": [{"name": "S", "cells": {"A1": "x"}}]})js";
    const QString first = book(QStringLiteral("a.xlsx"), layout);
    const QString frozenBook = book(QStringLiteral("b.xlsx"), layout);
    const QString last = book(QStringLiteral("c.xlsx"), layout);
    const QByteArray frozenBefore = fileBytes(frozenBook);

    QPointer<TTstatusForm> form = CreateForm<TTstatusForm>();
    form->setJobType(false, true);
    form->TimeoutTimer->setInterval(200); // the window's "no progress" check, not ten seconds
    QList<qint64> frozen;
    TOfficeThread::setReplacePrompt([&](const QString &, const QString &, const QString &, QString &, int,
                                        const QString &, const QString &filename) {
        if (filename.startsWith(frozenBook) && frozen.isEmpty()) {
            frozen = process::findProcesses(privateServer());
            for (qint64 pid : std::as_const(frozen))
                ::kill(pid_t(pid), SIGSTOP);
        }
        return int(TReplaceAnswers::Replace);
    });

    QElapsedTimer clock;
    clock.start();
    run({first, frozenBook, last}, form.data());
    const qint64 took = clock.elapsed();
    bool ended = true;
    for (qint64 pid : std::as_const(frozen)) {
        ended = process::waitForExit(pid, 1000) && ended;
        // Whatever the outcome, nothing stays stopped.
        ::kill(pid_t(pid), SIGCONT);
        process::terminate(pid);
    }

    ASSERT_FALSE(frozen.isEmpty());
    EXPECT_TRUE(ended) << "the watchdog ended the frozen server";
    EXPECT_LT(took, 30000);
    EXPECT_EQ(cells(first).value(QStringLiteral("A1")).toString(), QStringLiteral("y"));
    EXPECT_EQ(cells(last).value(QStringLiteral("A1")).toString(), QStringLiteral("y")) << "the run went on";
    const bool unchanged = fileBytes(frozenBook) == frozenBefore;
    EXPECT_TRUE(unchanged || cells(frozenBook).value(QStringLiteral("A1")).toString() == QStringLiteral("y"));
    ASSERT_TRUE(form);
    QString frozenRows;
    const TResultListModel *errors = form->model(rlErrors);
    for (int r = 0; r < errors->topLevelCount(); ++r)
        if (errors->topLevelRow(r).filename == frozenBook)
            frozenRows += errors->topLevelRow(r).text + QLatin1Char('\n');
    const QRegularExpressionMatch why =
        QRegularExpression(QStringLiteral("Microsoft Excel stopped answering and was ended after (\\d+) seconds \\(.+\\)"))
            .match(frozenRows);
    ASSERT_TRUE(why.hasMatch()) << frozenRows.toStdString();
    EXPECT_GE(why.captured(1).toInt(), 1) << "the server was ended once it had not answered for the watchdog's second";
    delete form.data();
    FreeAppInfo();
}

} // namespace
