// A whole run cancelled from its status window at each point of the run: what it leaves behind.

#include "emailrun_fixture.h"

#include "engine/ReplaceAnswers.h"
#include "engine/statusform.h"
#include "foundation/core/StdRegistry.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>
#include <atomic>

using namespace officethreadtest;
using namespace emailrun;

namespace {

// Where in the run Cancel is clicked and confirmed.
struct CancelPoint
{
    const char *phase;
    int queuedBefore; // the file thread holds back this file until the cancel (-1: never)
    int askedFile;    // the cancel comes while the run asks about this file (-1: never)
    bool inQuestion;  // inside that question, or just after it while the workbook is open
    bool atRestart;   // when the run, restarting the server after the first file, has connected again
    bool restartFails; // that restart's new server cannot start: while it is being tried
    // While the server holds this call for the second file (its test hooks delay it); the
    // workbooks lock their structure, so that protecting it again comes between backup and save.
    const char *heldCall = nullptr;
};

// The status window, told when a run has connected to a server.
class ConnectionWatchingForm : public TTstatusForm
{
public:
    using TTstatusForm::TTstatusForm;
    std::function<void()> connected;
    void setCheckOfficeThread(TOfficeThread *thread) override
    {
        TTstatusForm::setCheckOfficeThread(thread);
        if (thread && connected)
            connected();
    }
};

// What an XML report holds: the run's status line, and the file names and numbers per section.
struct ParsedReport
{
    bool read = false;
    QString status;
    QMap<QString, QStringList> names;
    QSet<int> numbers;
};

ParsedReport parseReport(const QString &path)
{
    ParsedReport r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return r;
    QXmlStreamReader xml(&f);
    QString section;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QStringLiteral("Status")) {
            r.status = xml.readElementText();
        } else if (xml.name() == QStringLiteral("file")) {
            r.names[section] << xml.attributes().value(QStringLiteral("name")).toString();
            if (const int n = xml.attributes().value(QStringLiteral("number")).toInt(); n > 0)
                r.numbers.insert(n);
            xml.skipCurrentElement();
        } else if (xml.name() != QStringLiteral("Results")) {
            section = xml.name().toString();
        }
    }
    r.read = !xml.hasError();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return r;
}

// "a.xlsm" and "a.xlsx" would both be backed up as "a.bak"; the run takes "a.xlsm" first.
// Wherever the cancel comes, the run ends within seconds and asks nothing more; every file is
// as it was or fully changed; a file has a backup exactly when it changed, which keeps its
// original, stays listed and puts it back from the window. The window says the run was
// cancelled, and its changed list, its count and its saved report name every changed file.
// The counters agree with the lists and the disk (a workbook the cancel left untouched counts
// nowhere), the report the command line named is written with every row and the run's end,
// and the run ends as cancelled, never as completed.
TEST_F(EmailRun, aCancelAtAnyPointOfTheRunEndsItCleanly)
{
    TAppInfo::Create(QStringLiteral("Zandrel"), QStringLiteral("zandrel"), QStringLiteral("http://127.0.0.1:9/z.html"),
                     QStringLiteral("http://127.0.0.1:9"), QStringLiteral("zandrel.chm"));
    const CancelPoint points[] = {
        {"before the first file", 0, -1, false, false, false},
        {"while waiting for the file thread", 1, -1, false, false, false},
        {"during a server restart", -1, -1, false, true, false},
        {"during a restart whose new server fails to start", -1, -1, false, true, true},
        {"while a workbook is open", -1, 1, false, false, false},
        {"in the question about a cell", -1, 2, true, false, false},
        {"while a workbook opens", -1, -1, false, false, false, "Workbooks.Open"},
        {"while a line replaces", -1, -1, false, false, false, "Range.Replace"},
        {"after a workbook's backup, before its save", -1, -1, false, false, false, "Workbook.Protect"},
        {"while a workbook is saved", -1, -1, false, false, false, "Workbook.Save"},
    };
    for (const CancelPoint &point : points) {
        SCOPED_TRACE(point.phase);
        dir = testenv::makeTempDir(QStringLiteral("books"));
        const QString journal = dir + QStringLiteral("/calls.log");
        const QByteArray member = point.heldCall;
        registerServer(member.isEmpty() ? QByteArray()
                                        : "--test-hooks " + testenv::writeFile(dir + QStringLiteral("/hooks.ini"),
                                                                               "[server]\njournal=" + journal.toUtf8() +
                                                                                   "\n[rule hold]\nmember=" + member +
                                                                                   "\nfile=a.xlsx\naction=delay\nms=1500\n")
                                                               .toUtf8());
        const QByteArray layout = member.isEmpty()
                                      ? R"js({"sheets": [{"name": "S", "cells": {"A1": "x", "A2": "x"}}]})js"
                                      : R"js({"sheets": [{"name": "S", "cells": {"A1": "x", "A2": "x"}}],
                                              "structure_locked": true})js";
        if (!settings) {
            settings = create<TSettings>();
            settings->DisableAddins = false;
        }
        settings->Backup = true;
        settings->RestartDocCount = point.atRestart ? 2 : 0;
        addLine(QStringLiteral("x"), QStringLiteral("y"))->Prompt = true;
        const QStringList files = {book(QStringLiteral("a.xlsm"), layout), book(QStringLiteral("a.xlsx"), layout),
                                   book(QStringLiteral("b.xlsx"), layout)};
        const QStringList backupNames = {QStringLiteral("a.bak"), QStringLiteral("a.xlsx.bak"), QStringLiteral("b.bak")};
        QList<QByteArray> before;
        for (const QString &f : files)
            before << fileBytes(f);

        const QString commandLineReport = dir + QStringLiteral("/cmdline.xml");
        settings->reportFilename = commandLineReport;
        FakeMainWindow owner;
        QPointer<ConnectionWatchingForm> form = CreateForm<ConnectionWatchingForm>();
        form->setJobType(false, true);
        dialogs.shown.clear();
        dialogs.answers = {msgbox::IDYES}; // "Cancel job - are you sure?"
        std::atomic<bool> confirmed{false};
        QElapsedTimer sinceConfirmed;
        const auto cancel = [&] {
            form->cancelButtonClick();
            sinceConfirmed.start();
            confirmed = true;
        };

        // The only connection after the first file is saved is the restart's.
        form->connected = [&] {
            if (point.atRestart && !point.restartFails && !confirmed && fileBytes(files.at(0)) != before.at(0))
                cancel();
        };
        // The restart before the third file finds only a server that says it has started and
        // ends without listening; the cancel comes while the run waits for it.
        const QString starting = dir + QStringLiteral("/starting");
        const QString failing = testenv::writeFile(dir + QStringLiteral("/failing-server"),
                                                   "#!/bin/sh\ntouch '" + starting.toUtf8() + "'\nsleep 0.5\nexit 1\n");
        QFile::setPermissions(failing, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const auto breakServer = [&] {
            const QByteArray entry = "class=Excel.Application.16\nserver=" + failing.toUtf8() + "\n";
            testenv::writeFile(dir + QStringLiteral("/classes.ini"),
                               "[Excel.Application]\n" + entry + "\n[Excel.Application.16]\n" + entry);
        };
        QTimer startWatch;
        QObject::connect(&startWatch, &QTimer::timeout, [&] {
            if (!confirmed && QFile::exists(starting))
                cancel();
        });
        if (point.restartFails)
            startWatch.start(5);
        // The server journals a call before it holds it.
        QTimer heldWatch;
        const auto held = [&] {
            const QList<QByteArray> calls = testenv::readFile(journal).split('\n');
            return std::any_of(calls.begin(), calls.end(), [&](const QByteArray &call) {
                return call.contains("\t" + member + "\t") && call.endsWith("\t" + files.at(1).toUtf8());
            });
        };
        QObject::connect(&heldWatch, &QTimer::timeout, [&] {
            if (!confirmed && held())
                cancel();
        });
        if (!member.isEmpty())
            heldWatch.start(5);
        // The file thread asks the window for the cancel and waits for it before queuing on.
        g_beforeQueuing = [&](int index) {
            if (index != point.queuedBefore)
                return;
            const auto waitFor = [](const std::function<bool()> &done) {
                for (int i = 0; i < 4000 && !done(); ++i)
                    QThread::msleep(5);
            };
            // The file before is done: saved by the run.
            if (index > 0)
                waitFor([&] { return fileBytes(files.at(index - 1)) != before.at(index - 1); });
            QMetaObject::invokeMethod(form.data(), cancel, Qt::QueuedConnection);
            waitFor([&] { return confirmed.load(); });
        };
        TOfficeThread::setReplacePrompt([&](const QString &, const QString &, const QString &, QString &, int,
                                            const QString &, const QString &filename) {
            EXPECT_FALSE(confirmed) << "a question after the cancel";
            // The run waits for this answer: nothing reads the class registry meanwhile.
            if (point.restartFails && filename.startsWith(files.at(1)))
                breakServer();
            if (point.askedFile >= 0 && filename.startsWith(files.at(point.askedFile)) && !confirmed) {
                if (point.inQuestion)
                    cancel();
                else // once the run has the answer and goes on with the workbook
                    QTimer::singleShot(0, form.data(), cancel);
            }
            return int(TReplaceAnswers::Replace);
        });

        run(files, form.data());

        ASSERT_TRUE(confirmed);
        EXPECT_LT(sinceConfirmed.elapsed(), 5000) << "the run ended late";
        ASSERT_TRUE(form);
        EXPECT_EQ(dialogs.shown.size(), 1) << "only the confirmation";
        EXPECT_EQ(form->cancelKind(), TTstatusForm::ckClose);
        EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Interrupted by user. "))) << form->windowTitle().toStdString();
        EXPECT_EQ(form->statusText->text(), form->windowTitle());
        qsizetype backedUp = 0;
        QSet<QString> changedOnDisk;
        for (int i = 0; i < files.size(); ++i) {
            const bool unchanged = fileBytes(files.at(i)) == before.at(i);
            if (!unchanged) {
                changedOnDisk.insert(files.at(i));
                const QJsonObject c = cells(files.at(i));
                EXPECT_EQ(c.value(QStringLiteral("A1")).toString() + c.value(QStringLiteral("A2")).toString(),
                          QStringLiteral("yy"))
                    << files.at(i).toStdString() << " is half changed";
            }
            const QString backup = dir + QLatin1Char('/') + backupNames.at(i);
            EXPECT_EQ(QFile::exists(backup), !unchanged) << files.at(i).toStdString() << " and its backup";
            if (QFile::exists(backup)) {
                ++backedUp;
                EXPECT_EQ(fileBytes(backup), before.at(i)) << backup.toStdString();
            }
        }
        EXPECT_EQ(form->backups().entries().size(), backedUp);
        QSet<QString> listed;
        const TResultListModel *changedList = form->model(rlChanged);
        for (int r = 0; r < changedList->topLevelCount(); ++r)
            listed.insert(changedList->topLevelRow(r).filename);
        const auto names = [](const QSet<QString> &files) {
            QStringList sorted = files.values();
            sorted.sort();
            return sorted.join(QLatin1Char(' ')).toStdString();
        };
        EXPECT_EQ(names(listed), names(changedOnDisk)) << "the changed list against the files changed on disk";
        EXPECT_TRUE(form->statusText->text().startsWith(
            QStringLiteral("Interrupted by user. %1 documents changed").arg(changedOnDisk.size())))
            << form->statusText->text().toStdString();
        // The counters count what the lists hold: the files with rows, the changes of the
        // changed rows.
        QSet<int> numbered;
        int listedChanges = 0;
        for (TResultListKind list : {rlChanged, rlNotChanged, rlErrors}) {
            for (int r = 0; r < form->model(list)->topLevelCount(); ++r) {
                const TResultRow &row = form->model(list)->topLevelRow(r);
                if (row.number > 0)
                    numbered.insert(row.number);
                if (list == rlChanged && row.count > 0)
                    listedChanges += row.count;
            }
        }
        EXPECT_EQ(form->statusText->text().toStdString(),
                  QStringLiteral("Interrupted by user. %1 documents changed (%2 processed)")
                      .arg(changedOnDisk.size())
                      .arg(numbered.size())
                      .toStdString());
        EXPECT_EQ(form->windowTitle().toStdString(), form->statusText->text().toStdString());
        if (!form->ChangesMade->text().isEmpty() || listedChanges > 0) {
            EXPECT_EQ(form->ChangesMade->text().toStdString(),
                      QStringLiteral("At least %1 change(s) made").arg(listedChanges).toStdString());
        }
        ASSERT_FALSE(owner.ends.isEmpty());
        EXPECT_EQ(owner.ends.last().code, TRunEnd::Cancelled) << owner.ends.last().reason.toStdString();
        const ParsedReport written = parseReport(commandLineReport);
        EXPECT_TRUE(written.read) << "no report after the cancel";
        EXPECT_EQ(written.status.toStdString(), form->statusText->text().toStdString());
        EXPECT_EQ(written.numbers, numbered);
        const QStringList found = written.names.value(QStringLiteral("Found"));
        EXPECT_EQ(names(QSet<QString>(found.begin(), found.end())), names(changedOnDisk));
        const QString report = dir + QStringLiteral("/report.xml");
        form->formattedResult(TTstatusForm::rfXML, report);
        for (const QString &f : std::as_const(changedOnDisk))
            EXPECT_TRUE(testenv::readFile(report).contains(f.toUtf8())) << f.toStdString() << " is not in the report";
        if (backedUp > 0) {
            EXPECT_TRUE(form->restoreBakButton->isEnabled());
            form->restoreBakButtonClick();
            for (int i = 0; i < files.size(); ++i)
                EXPECT_EQ(fileBytes(files.at(i)), before.at(i)) << files.at(i).toStdString();
            EXPECT_TRUE(form->backups().isEmpty());
        }
        TOfficeThread::setReplacePrompt({});
        g_beforeQueuing = {};
        delete form.data();
    }
    FreeAppInfo();
}

} // namespace

namespace {

// Every report format of a cancelled run's window starts with the run's status; a run that
// was not cancelled writes none.
TEST(CancelledRunReport, EveryFormatSaysHowFarTheRunGot)
{
    const QString status = QStringLiteral("Interrupted by user. 1 documents changed (2 processed)");
    const struct
    {
        int format;
        QString line;
    } rows[] = {
        {TTstatusForm::rfHTML, QStringLiteral("<p>") + status + QStringLiteral("</p>")},
        {TTstatusForm::rfCSV, QStringLiteral("\"##") + status + QLatin1Char('"')},
        {TTstatusForm::rfTAB, QStringLiteral("##") + status},
        {TTstatusForm::rfXML, QStringLiteral("  <Status>") + status + QStringLiteral("</Status>")},
    };
    for (const bool cancelled : {false, true}) {
        QPointer<TTstatusForm> form = CreateForm<TTstatusForm>();
        form->setJobType(false, false);
        form->addChangedFile(1, QStringLiteral("/w/a.xlsx"), QStringLiteral("/w/a.xlsx - At least 1 change(s) made"), 1,
                             QString());
        form->addNotChangedFile(2, QStringLiteral("/w/b.xlsx"), QString());
        form->shared()->terminated = cancelled;
        form->setStatus(cancelled ? status : QStringLiteral("Complete. 1 documents changed (2 processed)"));
        for (const auto &r : rows) {
            SCOPED_TRACE(r.format);
            const QStringList lines = form->formattedResult(r.format, QString()).split(QStringLiteral("\r\n"));
            EXPECT_EQ(lines.contains(r.line), cancelled) << lines.join(QLatin1Char('\n')).toStdString();
            // Before the first section, after the title.
            if (cancelled) {
                EXPECT_LT(lines.indexOf(r.line), lines.indexOf(QStringLiteral("  <Found>")) < 0
                                                    ? int(lines.size())
                                                    : int(lines.indexOf(QStringLiteral("  <Found>"))));
            }
        }
        delete form.data();
    }
}

} // namespace

namespace {

// A window closed while its run goes on stops the run as Cancel does; it stays, hidden, until
// the run has written the report the command line named through it, and then goes.
TEST_F(EmailRun, aWindowClosedDuringTheRunStillGetsItsReportWritten)
{
    const QString journal = dir + QStringLiteral("/calls.log");
    registerServer("--test-hooks " + testenv::writeFile(dir + QStringLiteral("/hooks.ini"),
                                                        "[server]\njournal=" + journal.toUtf8() +
                                                            "\n[rule hold]\nmember=Workbook.Save\nfile=b.xlsx\n"
                                                            "action=delay\nms=1500\n")
                                          .toUtf8());
    addLine(QStringLiteral("x"), QStringLiteral("y"));
    const QByteArray layout = R"js({"sheets": [{"name": "S", "cells": {"A1": "x"}}]})js";
    const QStringList files = {book(QStringLiteral("a.xlsx"), layout), book(QStringLiteral("b.xlsx"), layout),
                               book(QStringLiteral("c.xlsx"), layout)};
    const QByteArray lastBefore = fileBytes(files.at(2));
    const QString report = dir + QStringLiteral("/cmdline.xml");
    settings->reportFilename = report;
    FakeMainWindow owner;
    QPointer<TTstatusForm> form = CreateForm<TTstatusForm>();
    form->setJobType(false, false);
    QTimer heldWatch;
    QObject::connect(&heldWatch, &QTimer::timeout, [&] {
        // While the server holds the save of the second workbook.
        const QList<QByteArray> calls = testenv::readFile(journal).split('\n');
        const bool held = std::any_of(calls.begin(), calls.end(), [&](const QByteArray &call) {
            return call.contains("\tWorkbook.Save\t") && call.endsWith("\t" + files.at(1).toUtf8());
        });
        if (form && form->isVisible() && held)
            form->close();
    });
    heldWatch.start(5);
    run(files, form.data());
    EXPECT_TRUE(waitUntil([&] { return form.isNull(); }, 5000)) << "the closed window stayed";
    ASSERT_FALSE(owner.ends.isEmpty());
    EXPECT_EQ(owner.ends.last().code, TRunEnd::Cancelled);
    EXPECT_EQ(fileBytes(files.at(2)), lastBefore);
    const ParsedReport written = parseReport(report);
    ASSERT_TRUE(written.read) << "no report";
    EXPECT_EQ(written.status.toStdString(), "Interrupted by user. 2 documents changed (2 processed)");
    // The save under way completed and is listed; the third workbook was never touched.
    EXPECT_TRUE(written.names.value(QStringLiteral("Found")) == QStringList({files.at(0), files.at(1)}))
        << written.names.value(QStringLiteral("Found")).join(QLatin1Char(' ')).toStdString();
}

} // namespace
