// Two copies of the program of one user running at the same time: they share the user's
// server, and neither may close, quit or restart what the other has open.

#include "tst_app_support.h"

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

} // namespace
