// One long shared string shown by many cells, run as a user runs it: the real zandrel with -svc
// and the real server over workbooks whose one entry of 1 MiB is shown by 12,000 cells (as they
// stand, and half of them through a format of their own). A line that matches nothing and one
// whose replacement no cell could hold each end in moments: the watchdog, set short here, never
// ends the server.

#include "tst_app_support.h"

namespace {

TEST_F(CommandLine, AnEntryShownByManyCellsIsSearchedOncePerLine)
{
    QDir().mkpath(books);
    const QString script = QStringLiteral(ZANDREL_SOURCE_DIR "/bench/repeat/make-repeat-workbook.py");
    for (const QStringList &args : {QStringList{books + QStringLiteral("/plain.xlsx")},
                                    QStringList{books + QStringLiteral("/formatted.xlsx"), QStringLiteral("--format"), QStringLiteral("\"note: \"@")}}) {
        QProcess make;
        make.start(python, QStringList{script} + args);
        ASSERT_TRUE(make.waitForFinished(60000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    }
    const QString report = root + QStringLiteral("/report.xml");
    // "tempor" is made of letters the entry has, so nothing tells it apart without a look; the
    // entry holds "alpha", and with "ALPHA" in its place it is still longer than a cell holds.
    const QString job = writeJob(QStringLiteral("repeat.zdx"), books,
                                 {{QStringLiteral("tempor"), QStringLiteral("x")}, {QStringLiteral("alpha"), QStringLiteral("ALPHA")}}, false,
                                 [](TSettings *s) { s->AutoKillSeconds = 10; });
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                           QStringLiteral("/G"), QStringLiteral("/Q")});
    ASSERT_TRUE(o.finished) << o.output.toStdString();
    EXPECT_FALSE(o.output.contains(QStringLiteral("stopped answering"))) << o.output.toStdString();
    const QStringList errors = reportSections(report, QStringLiteral("message")).value(QStringLiteral("Errors"));
    EXPECT_EQ(errors.size(), 2) << errors.join(QLatin1Char('\n')).toStdString();
    for (const QString &e : errors)
        EXPECT_TRUE(e.contains(QStringLiteral("longer than the 32767 characters a cell can hold"))) << e.toStdString();
}

} // namespace
