// Two copies of the program of one user running at the same time: they share the user's
// server, and neither may close, quit or restart what the other has open.

#include "tst_app_support.h"

#include <QSet>

namespace {

// Each run restarts the server after every second workbook; both runs end with every workbook
// changed and no error row, whichever of them started the server the other one uses, and
// whichever ends first.
TEST_F(CommandLine, twoRunsSideBySideEachFinishEveryFile)
{
    constexpr int runs = 2;
    constexpr int count = 5;
    std::array<QString, runs> folders;
    std::array<QString, runs> reports;
    std::array<std::unique_ptr<QProcess>, runs> processes;
    for (int r = 0; r < runs; ++r) {
        folders[r] = root + QStringLiteral("/books%1").arg(r);
        makeBooks(count, folders[r]);
        const QString job = writeJob(QStringLiteral("job%1.zdx").arg(r), folders[r],
                                     {{QStringLiteral("colour"), QStringLiteral("color")}}, false,
                                     [](TSettings *s) { s->RestartDocCount = 2; });
        reports[r] = root + QStringLiteral("/report%1.xml").arg(r);
        processes[r] = std::make_unique<QProcess>();
        processes[r]->setProcessEnvironment(env);
        processes[r]->setProcessChannelMode(QProcess::MergedChannels);
    }
    // Started together, so that the restarts of one fall among the workbooks of the other.
    for (int r = 0; r < runs; ++r) {
        processes[r]->start(zandrelPath(), {QStringLiteral("-svc"), QStringLiteral("/F=") + root +
                                                QStringLiteral("/job%1.zdx").arg(r),
                                            QStringLiteral("/REPORT=") + reports[r], QStringLiteral("/G"),
                                            QStringLiteral("/Q")});
        ASSERT_TRUE(processes[r]->waitForStarted(10000));
    }
    for (int r = 0; r < runs; ++r) {
        QProcess &p = *processes[r];
        const bool finished = p.waitForFinished(120000);
        if (!finished)
            p.kill();
        const std::string output = p.readAll().toStdString();
        ASSERT_TRUE(finished) << "run " << r << " did not end: " << output;
        EXPECT_EQ(p.exitCode(), 0) << "run " << r << ": " << output;
    }

    for (int r = 0; r < runs; ++r) {
        const QMap<QString, QStringList> sections = reportSections(reports[r]);
        EXPECT_TRUE(sections.value(QStringLiteral("Errors")).isEmpty())
            << "run " << r << ": " << sections.value(QStringLiteral("Errors")).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(sections.value(QStringLiteral("Found")).size(), count) << "run " << r << ": "
                                                                         << logs().toStdString();
        for (int i = 1; i <= count; ++i) {
            const QString path = folders[r] + QStringLiteral("/book%1.xlsx").arg(i, 4, 10, QLatin1Char('0'));
            EXPECT_TRUE(cells(path).contains(QStringLiteral("Notes!B2=The color of the door"))) << path.toStdString();
        }
    }
}

// Two runs over one folder. The first run's save of book 2 is kept waiting by the server's test
// hooks (which serve other clients meanwhile) until the second run has ended, so the second
// run's open of book 2 comes while the first holds it changed and not saved. The second run gets
// the file as another instance of the application would, read-only from disk, and says so; the
// first saves it. Every workbook is changed by exactly one run, its backup holding it as it was,
// and no run lists as not found a workbook that still holds the text.
TEST_F(CommandLine, aWorkbookOneRunHoldsIsOpenedReadOnlyByTheOther)
{
    makeBooks(3);
    const QString journal = root + QStringLiteral("/calls.log");
    const QString go = root + QStringLiteral("/go");
    const QString hooks = testenv::writeFile(root + QStringLiteral("/hooks.ini"),
                                             "[server]\njournal=" + journal.toUtf8() +
                                                 "\n[rule first save waits]\nmember=Workbook.Save\nfile=book0002.xlsx\n"
                                                 "action=wait\nuntil=" + go.toUtf8() + "\n");
    const QByteArray entry = "class=Excel.Application.16\nserver=" ZANDREL_BIN_DIR "/sheetserver\nargs=--test-hooks " +
                             hooks.toUtf8() + "\n";
    testenv::writeFile(root + QStringLiteral("/config/zandrel/automation.ini"),
                       "[Excel.Application]\n" + entry + "\n[Excel.Application.16]\n" + entry);
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}});
    QMap<QString, QByteArray> original;
    for (int i = 1; i <= 3; ++i)
        original.insert(book(i), digest(book(i)));
    const auto arguments = [&](const QString &report) {
        return QStringList{QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                           QStringLiteral("/G"), QStringLiteral("/Q")};
    };
    const QString firstReport = root + QStringLiteral("/first.xml");
    const QString secondReport = root + QStringLiteral("/second.xml");

    auto first = start(arguments(firstReport));
    const bool waiting =
        waitFor([&] { return testenv::readFile(journal).contains("\tWorkbook.Save\tcall\t" + book(2).toUtf8()); }, 60000);
    Outcome second;
    if (waiting)
        second = run(arguments(secondReport), 60000);
    testenv::writeFile(go, "");
    ASSERT_TRUE(first->waitForFinished(60000)) << "the first run did not end";
    ASSERT_TRUE(waiting) << "the first run did not get to its save of book 2: " << logs().right(3000).toStdString();
    ASSERT_TRUE(second.finished) << second.output.toStdString();
    EXPECT_EQ(first->exitCode(), 0) << first->readAll().toStdString();
    EXPECT_EQ(second.exitCode, 1) << "the read-only workbook is an error row: " << second.output.toStdString();

    // Each section's file names, one line each, as a failure shows them readably.
    const auto listed = [](const QString &report, const char *section) {
        return reportSections(report).value(QLatin1String(section)).join(u'\n').toStdString();
    };
    EXPECT_EQ(listed(firstReport, "Errors"), "");
    EXPECT_EQ(listed(secondReport, "Errors"), book(2).toStdString());
    const QStringList secondMessages = reportSections(secondReport, QStringLiteral("message")).value(QStringLiteral("Errors"));
    EXPECT_TRUE(secondMessages.join(u'\n').contains(QStringLiteral("was opened read-only: not changed")))
        << secondMessages.join(u'\n').toStdString();
    EXPECT_EQ(listed(firstReport, "Found"), (book(1) + u'\n' + book(2)).toStdString());
    EXPECT_EQ(listed(secondReport, "Found"), book(3).toStdString());

    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(book(i).toStdString());
        const QString text = cells(book(i)).join(u'\n');
        EXPECT_FALSE(text.contains(QStringLiteral("colour"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("The color of the door"))) << text.toStdString();
        // Changed once: the one backup holds the workbook as it was before any run.
        EXPECT_EQ(digest(books + QStringLiteral("/book%1.bak").arg(i, 4, 10, QLatin1Char('0'))), original.value(book(i)));
    }
    for (const QString &report : {firstReport, secondReport})
        for (const QString &name : reportSections(report).value(QStringLiteral("NotFound")))
            EXPECT_FALSE(cells(name).join(u'\n').contains(QStringLiteral("colour"))) << "listed as not found: " << name.toStdString();
}

} // namespace
