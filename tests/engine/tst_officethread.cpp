// The run thread: the order in which a run starts and ends, the shared file list, cancelling,
// failures, and the wait at program end.

#include "officethread_support.h"

#include "support/TestEnv.h"

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/DialogPresenter.h"
#include "platform/process/Process.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"

#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <ostream>

using namespace officethreadtest;

namespace {

// Lets GoogleTest print QString values (and lists of them) in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// The calls of interest, in the order they reached the window.
QStringList milestones(const FakeStatusWindow &status)
{
    QStringList out;
    for (const QString &c : status.calls)
        if (!c.startsWith(QLatin1String("progressTimer")) && !c.startsWith(QLatin1String("timeoutTimer")) &&
            !c.startsWith(QLatin1String("checkOffice")))
            out.append(c);
    return out;
}

class OfficeThreadRun : public ::testing::Test
{
protected:
    RunTestClasses classes;
    FakeMainWindow mainWindow;
};

} // namespace

TEST(OfficeThreadFileList, keepsNamesSortedWithoutDuplicates)
{
    TSortedFileList list;
    EXPECT_TRUE(list.Add(QStringLiteral("/d/b.xlsx")));
    EXPECT_TRUE(list.Add(QStringLiteral("/d/A.xlsx")));
    EXPECT_TRUE(list.Add(QStringLiteral("/d/a.xlsx")));
    EXPECT_FALSE(list.Add(QStringLiteral("/d/b.xlsx")));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Strings(0), QStringLiteral("/d/A.xlsx"));
    EXPECT_EQ(list.Strings(1), QStringLiteral("/d/a.xlsx"));
    EXPECT_EQ(list.Strings(2), QStringLiteral("/d/b.xlsx"));
    list.Delete(0);
    EXPECT_EQ(list.Strings(0), QStringLiteral("/d/a.xlsx"));
}

TEST_F(OfficeThreadRun, emptyReplaceRunReportsNoFilesAndEndsInOrder)
{
    FakeStatusWindow status;
    TSettingsBaseWithList *settings = newSettings();
    const QString folder = testenv::makeTempDir(QStringLiteral("empty"));
    settings->setStartFolder(folder);
    // The run takes the settings over and frees them: keep what the checks need.
    const QString report = folder + QStringLiteral("/report.xml");
    settings->reportFilename = report;
    auto *run = new TestRun;
    run->body = [](TestRun &r) {
        while (r.takeNextFile())
            ;
        return 0;
    };
    ASSERT_TRUE(runToEnd(run, settings, status));

    // The file thread's own row, then the run's rows and its end, in order.
    const QString fileThreadRow = QStringLiteral("error 0||App: Could not find any files of type *.xlsx|");
    QStringList calls = milestones(status);
    EXPECT_EQ(calls.removeAll(fileThreadRow), 1);
    const QString none = QStringLiteral("No files matched your search path of ") + folder + QStringLiteral("/*.xlsx");
    EXPECT_EQ(calls.join(QLatin1Char('\n')).toStdString(),
              QStringList({QStringLiteral("thread set"), QStringLiteral("jobType 0 1"), QStringLiteral("show"),
                           QStringLiteral("progress 0"), QStringLiteral("error 0||") + none + QStringLiteral("|"),
                           QStringLiteral("progress 100"),
                           QStringLiteral("status Complete. 0 documents changed (0 processed)"),
                           QStringLiteral("report 4|") + report, QStringLiteral("complete")})
                  .join(QLatin1Char('\n'))
                  .toStdString());
    EXPECT_EQ(mainWindow.calls,
              QStringList({QStringLiteral("increase"), QStringLiteral("reduce"), QStringLiteral("destroyed")}));
    EXPECT_EQ(TOfficeThread::runThreadCount(), 0);
}

TEST_F(OfficeThreadRun, settingsArePreparedForTheRun)
{
    const struct
    {
        QString startFolder;
        QString prepared;
    } cases[] = {
        {QStringLiteral("/data/books"), QStringLiteral("/data/books/")},
        {QStringLiteral("\"/data/my books\""), QStringLiteral("/data/my books/")},
        {QStringLiteral("/data/books/"), QStringLiteral("/data/books/")},
        {QStringLiteral("C:\\books\\"), QStringLiteral("C:\\books\\")},
        {QString(), QStringLiteral("/")},
    };
    for (const auto &c : cases) {
        FakeStatusWindow status;
        TSettingsBaseWithList *settings = newSettings();
        settings->setStartFolder(c.startFolder);
        settings->LongestFirst = true;
        for (const char *find : {"ab", "", "abcd", "abc"}) {
            auto *line = create<TSearchLine>();
            line->Search_Box = QString::fromLatin1(find);
            settings->addLine(line);
        }
        QString folder;
        QStringList order;
        auto *run = new TestRun;
        run->body = [&](TestRun &r) {
            folder = r.settings->getStartFolder();
            for (int i = 0; i < r.settings->lineCount(); ++i)
                order.append(r.settings->line(i)->Search_Box);
            return 0;
        };
        ASSERT_TRUE(runToEnd(run, settings, status));
        EXPECT_EQ(folder, c.prepared) << qPrintable(c.startFolder);
        // Longest find text first; the line without a find text is gone.
        EXPECT_EQ(order, QStringList({QStringLiteral("alpha"), QStringLiteral("abcd"), QStringLiteral("abc"),
                                      QStringLiteral("ab")}));
    }
}

namespace {

// Queues names in bursts while the run takes them, as the file thread does.
class FeedingThread : public TGUISynchronizableThread
{
public:
    explicit FeedingThread(TOfficeThread *parent) : m_parent(parent) {}

protected:
    void Execute() override
    {
        for (int i = 0; i < 2000 && !Terminated(); ++i) {
            m_parent->fileQueue().push(QStringLiteral("/books/%1.xlsx").arg(i, 4, 10, QLatin1Char('0')));
            if (i % 7 == 0)
                QThread::yieldCurrentThread();
        }
        m_parent->fileQueue().close();
    }

private:
    TOfficeThread *m_parent;
};

} // namespace

TEST_F(OfficeThreadRun, takesEveryQueuedFileOnce)
{
    const auto previous = TOfficeThread::setFilesThreadFactory(
        [](TOfficeThread *parent) -> TGUISynchronizableThread * { return new FeedingThread(parent); });
    FakeStatusWindow status;
    QStringList taken;
    auto *run = new TestRun;
    run->body = [&](TestRun &r) {
        while (r.takeNextFile())
            taken.append(r.currentFilename);
        return 0;
    };
    const bool ended = runToEnd(run, newSettings(), status);
    TOfficeThread::setFilesThreadFactory(previous);
    ASSERT_TRUE(ended);
    EXPECT_EQ(taken.size(), 2000);
    EXPECT_EQ(QSet<QString>(taken.begin(), taken.end()).size(), 2000);
    EXPECT_EQ(taken.first(), QStringLiteral("/books/0000.xlsx"));
}

TEST_F(OfficeThreadRun, cancelledRunSendsNothingMoreToTheWindow)
{
    FakeStatusWindow status;
    bool cancelledSeen = false;
    qint64 pid = 0;
    auto *run = new TestRun;
    run->body = [&](TestRun &r) {
        r.connectApplication();
        pid = r.pid();
        // The Cancel button answered Yes while the run works.
        r.Synchronize([&status] { status.cancelRun(); });
        cancelledSeen = r.isCancelled();
        r.setStatus(QStringLiteral("after cancel"));
        r.addError(QStringLiteral("after cancel"));
        return 0;
    };
    ASSERT_TRUE(runToEnd(run, newSettings(), status));
    EXPECT_TRUE(cancelledSeen);
    const QStringList calls = milestones(status);
    EXPECT_EQ(calls.last(), QStringLiteral("cancelled"));
    EXPECT_EQ(mainWindow.calls,
              QStringList({QStringLiteral("increase"), QStringLiteral("reduce"), QStringLiteral("destroyed")}));
    // This run started the server, so it quit it.
    EXPECT_TRUE(ended(pid));
}

// A Cancel that comes while the server is being started (a restart's start, typically): the
// start it cannot stop goes on, but the run connects to nothing more and quits that server.
TEST_F(OfficeThreadRun, cancelDuringTheStartLeavesTheStartedServerUnusedAndQuit)
{
    class CancelledDuringStart : public TestRun
    {
    protected:
        bool connectionCancelled() override
        {
            const bool cancelled = TestRun::connectionCancelled();
            Terminate(); // answered "not yet"; the Cancel comes right after
            return cancelled;
        }
    };
    FakeStatusWindow status;
    bool aborted = false;
    qint64 pid = 0;
    auto *run = new CancelledDuringStart;
    run->body = [&](TestRun &r) {
        try {
            r.connectApplication();
        } catch (const EAbort &) {
            aborted = true;
        }
        pid = r.pid();
        return 0;
    };
    ASSERT_TRUE(runToEnd(run, newSettings(), status));
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(status.callsStartingWith(QStringLiteral("checkOffice thread")).isEmpty());
    ASSERT_NE(pid, 0);
    EXPECT_TRUE(ended(pid));
}

TEST_F(OfficeThreadRun, failureInsideTheRunIsShownOnceUnlessSilent)
{
    ShownExceptions shown;
    for (const bool silent : {false, true}) {
        shown.clear();
        FakeStatusWindow status;
        qint64 pid = 0;
        auto *run = new TestRun;
        run->body = [&](TestRun &r) -> int {
            r.connectApplication();
            pid = r.pid();
            if (silent)
                throw EAbort(QStringLiteral("quietly"));
            throw Exception(QStringLiteral("boom"));
        };
        ASSERT_TRUE(runToEnd(run, newSettings(), status));
        EXPECT_EQ(shown.messages(), silent ? QStringList() : QStringList({QStringLiteral("boom")}));
        EXPECT_TRUE(ended(pid)) << "the application is still quit";
        EXPECT_EQ(mainWindow.calls.mid(0, 2), QStringList({QStringLiteral("increase"), QStringLiteral("reduce")}));
        EXPECT_TRUE(status.callsStartingWith(QStringLiteral("complete")).isEmpty());
        mainWindow.calls.clear();
    }
}

TEST_F(OfficeThreadRun, programEndWaitsThenEndsTheServerOfAHungRun)
{
    ShownExceptions shown;
    FakeStatusWindow status;
    std::atomic<qint64> pid{0};
    auto *run = new TestRun(HangProgId);
    QPointer<TestRun> alive(run);
    run->body = [&](TestRun &r) {
        r.connectApplication();
        pid = r.pid();
        r.officeApplication().toDispatch()->get(QStringLiteral("Workbooks")); // never answers
        return 0;
    };
    startRun(run, newSettings(), status);
    ASSERT_TRUE(waitUntil([&] { return pid.load() != 0; }));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(TOfficeThread::waitForRunThreads(1500));
    EXPECT_GE(clock.elapsed(), 1400);
    EXPECT_TRUE(process::waitForExit(pid, 3000));
    // The blocked call failed when its server went, and the run ended in order.
    ASSERT_TRUE(waitGone(alive));
    EXPECT_TRUE(TOfficeThread::waitForRunThreads(100));
}

// "/Q" ends the event loop as the run tells the window it has ended, and the program waits
// for the run there. A cancelled run's file thread may still be waiting for room in a full
// queue then; nothing of the run may outlive that wait, or it runs on into main()'s end.
TEST_F(OfficeThreadRun, programEndFindsACancelledRunAndItsFileThreadGone)
{
    FakeStatusWindow status;
    const QString folder = testenv::makeTempDir(QStringLiteral("full"));
    for (int i = 0; i < RunFileQueue::HighWater + 100; ++i)
        testenv::writeFile(folder + QStringLiteral("/%1.xlsx").arg(i, 4, 10, QLatin1Char('0')), QByteArray());
    TSettingsBaseWithList *settings = newSettings();
    settings->setStartFolder(folder);
    QPointer<QThread> filesThread;
    auto *run = new TestRun;
    QPointer<TestRun> alive(run);
    run->body = [&](TestRun &r) {
        filesThread = r.getFilesThread;
        r.takeNextFile();
        // The producer is past the high-water mark: it waits for room.
        while (r.fileQueue().totalFiles() <= RunFileQueue::HighWater)
            QThread::msleep(5);
        r.Synchronize([&status] { status.cancelRun(); });
        return 0;
    };
    startRun(run, settings, status);
    EXPECT_TRUE(TOfficeThread::waitForRunThreads(30000));
    EXPECT_EQ(TOfficeThread::runThreadCount(), 0);
    EXPECT_TRUE(filesThread.isNull() || filesThread->isFinished());
    ASSERT_TRUE(waitGone(alive));
}

TEST_F(OfficeThreadRun, noApplicationReleasesTheWindowAfterTheError)
{
    for (const bool unattended : {false, true}) {
        // Unattended, the questions are only logged and answered 0; the run ends the same way.
        const TCommandLineParamsHook previous = SetCommandLineParamsHook(
            unattended ? TCommandLineParamsHook([] { return QStringList({QStringLiteral("-svc")}); })
                       : TCommandLineParamsHook([] { return QStringList(); }));
        ShownExceptions shown;
        TScopedFakeDialogPresenter presenter;
        presenter.answers = {mrCancel};
        FakeStatusWindow status;
        auto *run = new TestRun(QStringLiteral("RunTest.Missing"));
        run->body = [](TestRun &r) {
            r.connectApplication();
            return 0;
        };
        const bool ended = runToEnd(run, newSettings(), status);
        SetCommandLineParamsHook(previous);
        ASSERT_TRUE(ended);
        if (unattended) {
            EXPECT_TRUE(presenter.shown.isEmpty());
        } else {
            ASSERT_EQ(presenter.shown.size(), 2);
            EXPECT_EQ(presenter.shown[0].request.text,
                      QStringLiteral("Windows error starting Sheet Test.\r\nIf you are sure Sheet Test (RunTest.Missing) "
                                     "is installed, please log off/on again, or restart your computer"));
            EXPECT_EQ(presenter.shown[1].request.text,
                      QStringLiteral("Unable to start Sheet Test automatically. Please start Sheet Test manually, then "
                                     "click Ok to continue, or Cancel to abort"));
        }
        QStringList errors;
        for (const QString &e : status.callsStartingWith(QStringLiteral("error ")))
            if (e.contains(QLatin1String("Sheet Test")))
                errors.append(e);
        ASSERT_EQ(errors.size(), 2);
        EXPECT_TRUE(errors[0].contains(QStringLiteral("Sheet Test is either not installed")));
        EXPECT_TRUE(errors[1].contains(QStringLiteral("Sheet Test is not installed\r\n")));
        ASSERT_EQ(shown.messages().size(), 1);
        EXPECT_TRUE(shown.messages()[0].startsWith(QStringLiteral("Sheet Test is not installed")));
        EXPECT_EQ(status.calls.last(), QStringLiteral("release"));
        EXPECT_TRUE(status.callsStartingWith(QStringLiteral("complete")).isEmpty());
    }
}
