// A server that stops answering in the middle of a run: the status window's watchdog ends it,
// and the run goes on with a new one.
//
// The server is frozen at a chosen call by its test hooks (a rule that never returns), and the
// watchdog is made to look only once the server's journal shows that call: the window's own
// timer is set never to fire, so a slow machine cannot have a healthy call ended, and which
// call the freeze meets never depends on which thread is faster.

#include "emailrun_fixture.h"

#include "engine/officeThread.h"
#include "engine/statusform.h"
#include "foundation/core/StdRegistry.h"
#include "platform/process/Process.h"

#include <QRegularExpression>
#include <QTimer>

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

const QString EndedText = QStringLiteral("Microsoft Excel stopped answering and was ended after \\d+ seconds \\(.+\\)");
const QString RestartText = QStringLiteral("Microsoft Excel restarted, reinit commencing");

class FrozenServerRun : public EmailRun
{
protected:
    void SetUp() override
    {
        EmailRun::SetUp();
        TAppInfo::Create(QStringLiteral("Zandrel"), QStringLiteral("zandrel"), QStringLiteral("http://127.0.0.1:9/z.html"),
                         QStringLiteral("http://127.0.0.1:9"), QStringLiteral("zandrel.chm"));
    }
    void TearDown() override
    {
        FreeAppInfo();
        EmailRun::TearDown();
    }

    // The server of the next run never answers the call "Class.Member" about the workbook of
    // that file name.
    void freezeAt(const QByteArray &call, const QString &fileName)
    {
        journal = dir + QStringLiteral("/calls.log");
        QFile::remove(journal);
        registerServer("--test-hooks " +
                       testenv::writeFile(dir + QStringLiteral("/hooks.ini"),
                                          "[server]\njournal=" + journal.toUtf8() + "\n[rule freeze]\nmember=" + call +
                                              "\nfile=" + fileName.toUtf8() + "\naction=hang\n")
                           .toUtf8());
        frozenCall = QString::fromLatin1(call);
        frozenFile = fileName;
    }

    // Runs over the files with a status window whose watchdog looks once the frozen call has
    // reached the server; the window, still open, for its lists.
    QPointer<TTstatusForm> runWithWatchdog(const QStringList &paths)
    {
        settings->AutoKillSeconds = 1;
        QPointer<TTstatusForm> form = CreateForm<TTstatusForm>();
        form->setJobType(false, false);
        form->TimeoutTimer->setInterval(24 * 3600 * 1000);
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!frozenCallReached())
                return;
            poll.stop();
            frozenServers = process::findProcesses(privateServer());
            // Two looks without progress show the unresponsive-server window, which ends the
            // server when its second is up; a third in case the first saw a person's dialog.
            for (int tick = 0; tick < 3 && form; ++tick)
                form->TimeoutTimerTimer();
        });
        poll.start();
        run(paths, form.data());
        EXPECT_FALSE(poll.isActive()) << "the run never reached " << frozenCall.toStdString();
        return form;
    }

    // The frozen server was ended (and whatever else, nothing stays behind).
    void expectFrozenServerEnded()
    {
        EXPECT_FALSE(frozenServers.isEmpty());
        for (qint64 pid : std::as_const(frozenServers)) {
            EXPECT_TRUE(process::waitForExit(pid, 10000)) << pid;
            process::terminate(pid);
        }
        frozenServers.clear();
    }

    bool frozenCallReached() const
    {
        QFile f(journal);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() >= 4 && QString::fromUtf8(fields.at(1)).compare(frozenCall, Qt::CaseInsensitive) == 0 &&
                QFileInfo(QString::fromUtf8(fields.at(3))).fileName() == frozenFile)
                return true;
        }
        return false;
    }

    static QList<TResultRow> errorRows(const TTstatusForm *form)
    {
        QList<TResultRow> rows;
        const TResultListModel *errors = form->model(rlErrors);
        for (int r = 0; r < errors->topLevelCount(); ++r)
            rows.append(errors->topLevelRow(r));
        return rows;
    }

    static std::string shown(const QList<TResultRow> &rows)
    {
        QString text;
        for (const TResultRow &row : rows)
            text += QString::number(row.number) + QLatin1Char(' ') + row.filename + QStringLiteral(": ") + row.text +
                    QLatin1Char('\n');
        return text.toStdString();
    }

    QString journal;
    QList<qint64> frozenServers;
    QString frozenCall;
    QString frozenFile;
};

// The server freezes at one call of the second of three workbooks. The watchdog ends it; the
// row of that call says that the server stopped answering and was ended, with the call's own
// error; that workbook stays as it was, the others are changed; the restart's row stands under
// the workbook whose server was ended, not under the one that reconnects.
TEST_F(FrozenServerRun, theRowOfTheCallTheServerFrozeAtSaysItWasEnded)
{
    const QByteArray plain = R"js({"sheets": [{"name": "S", "cells": {"A1": "x"}}]})js";
    const QByteArray locked = R"js({"sheets": [{"name": "S", "cells": {"A1": "x"}}], "structure_locked": true})js";
    const struct
    {
        const char *call;
        QByteArray layout;
        const char *row; // %1: the workbook's name, ENDED: the reason
    } cases[] = {
        {"Workbooks.Open", plain, "%1-ENDED"},
        {"Range.Replace", plain, "%1 worksheet:1 term:x-ENDED"},
        {"Workbook.Protect", locked, "Error reprotecting file-ENDED-%1"},
        {"Workbook.Save", plain, "Error saving file-ENDED-%1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        nextCase();
        addLine(QStringLiteral("x"), QStringLiteral("y"));
        const QString first = book(QStringLiteral("a.xlsx"), c.layout);
        const QString frozenBook = book(QStringLiteral("b.xlsx"), c.layout);
        const QString last = book(QStringLiteral("c.xlsx"), c.layout);
        const QByteArray frozenBefore = fileBytes(frozenBook);
        freezeAt(c.call, QStringLiteral("b.xlsx"));

        QPointer<TTstatusForm> form = runWithWatchdog({first, frozenBook, last});
        ASSERT_TRUE(form);
        EXPECT_EQ(cells(first).value(QStringLiteral("A1")).toString(), QStringLiteral("y"));
        EXPECT_EQ(cells(last).value(QStringLiteral("A1")).toString(), QStringLiteral("y")) << "the run went on";
        EXPECT_EQ(fileBytes(frozenBook), frozenBefore);

        const QList<TResultRow> rows = errorRows(form);
        const QRegularExpression callRow(QRegularExpression::anchoredPattern(
            QString::fromLatin1(c.row).arg(QRegularExpression::escape(frozenBook)).replace(QLatin1String("ENDED"), EndedText)));
        bool called = false, restart = false;
        for (const TResultRow &row : rows) {
            EXPECT_NE(row.filename, last) << "nothing of the ended server is filed under the next workbook";
            if (row.filename != frozenBook)
                continue;
            EXPECT_EQ(row.number, 2) << row.text.toStdString();
            called = called || callRow.match(row.text).hasMatch();
            restart = restart || row.text == RestartText;
        }
        EXPECT_TRUE(called) << shown(rows);
        EXPECT_TRUE(restart) << shown(rows);
        delete form.data();
        expectFrozenServerEnded();
    }
}

// The server is ended at the last call of a workbook, its Close: the restart falls between
// that workbook and the next, and is noticed only when the next one starts (by the closing of
// the workbooks the run left open, or by the question whether the server still answers). Its
// row is the workbook's whose server was ended, with that workbook's number.
TEST_F(FrozenServerRun, aRestartBetweenTwoWorkbooksIsFiledUnderTheOneWhoseServerWasEnded)
{
    for (const bool closeLeftOpen : {true, false}) {
        SCOPED_TRACE(closeLeftOpen ? "closing what the run left open" : "asking whether the server answers");
        nextCase();
        settings->DisableAddins = closeLeftOpen;
        addLine(QStringLiteral("x"), QStringLiteral("y"));
        const QByteArray layout = R"js({"sheets": [{"name": "S", "cells": {"A1": "x"}}]})js";
        const QString first = book(QStringLiteral("a.xlsx"), layout);
        const QString ended = book(QStringLiteral("b.xlsx"), layout);
        const QString next = book(QStringLiteral("c.xlsx"), layout);
        freezeAt("Workbook.Close", QStringLiteral("b.xlsx"));

        QPointer<TTstatusForm> form = runWithWatchdog({first, ended, next});
        ASSERT_TRUE(form);
        for (const QString &f : {first, ended, next})
            EXPECT_EQ(cells(f).value(QStringLiteral("A1")).toString(), QStringLiteral("y")) << f.toStdString();

        const QList<TResultRow> rows = errorRows(form);
        int restarts = 0;
        for (const TResultRow &row : rows) {
            if (row.text != RestartText)
                continue;
            ++restarts;
            EXPECT_EQ(row.filename, ended) << shown(rows);
            EXPECT_EQ(row.number, 2) << shown(rows);
        }
        EXPECT_EQ(restarts, 1) << shown(rows);
        delete form.data();
        expectFrozenServerEnded();
    }
}

} // namespace
