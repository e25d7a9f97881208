// The status window with a real run thread: what a run leaves in it, and Cancel while the
// worker is busy.

#include "officethread_support.h"
#include "tst_statusform_support.h"

#include "support/TestEnv.h"

#include "foundation/core/DialogPresenter.h"
#include "settings/settings.h"

#include <QLabel>
#include <QPushButton>
#include <QThread>

using namespace officethreadtest;

namespace {

class StatusFormRun : public StatusFormTest
{
protected:
    void SetUp() override
    {
        StatusFormTest::SetUp();
        TGUISynchronizableThread::Helper();
    }
    RunTestClasses classes;
    FakeMainWindow mainWindow;
};

} // namespace

TEST_F(StatusFormRun, ARunWithoutFilesLeavesItsRowsReportAndCompletion)
{
    TSettingsBaseWithList *settings = newSettings();
    const QString folder = testenv::makeTempDir(QStringLiteral("empty"));
    settings->setStartFolder(folder);
    settings->reportFilename = folder + QStringLiteral("/report.xml");
    auto *run = new TestRun;
    QPointer<TestRun> alive(run);
    run->body = [](TestRun &r) {
        while (r.takeNextFile())
            ;
        return 0;
    };
    run->create(settings, form.data(), true);
    ASSERT_TRUE(waitGone(alive));

    const QString none = QStringLiteral("No files matched your search path of ") + folder + QStringLiteral("/*.xlsx");
    // The text stands once, in the errors: no file was changed or left unchanged.
    ASSERT_TRUE(form->model(rlErrors)->topLevelCount() >= 1);
    EXPECT_EQ(form->model(rlErrors)->topLevelRow(form->model(rlErrors)->topLevelCount() - 1).text, none);
    for (TResultListKind list : {rlChanged, rlNotChanged})
        for (int i = 0; i < form->model(list)->topLevelCount(); ++i)
            EXPECT_NE(form->model(list)->topLevelRow(i).text, none) << "list " << int(list);
    EXPECT_EQ(form->model(rlNotChanged)->topLevelCount(), 0);
    EXPECT_EQ(form->statusText->text(), QStringLiteral("Complete. 0 documents changed (0 processed)"));
    EXPECT_EQ(form->cancelKind(), TTstatusForm::ckOK);
    EXPECT_EQ(form->thread(), nullptr);
    EXPECT_FALSE(form->timeoutTimerEnabled());
    const QByteArray report = testenv::readFile(folder + QStringLiteral("/report.xml"));
    EXPECT_TRUE(report.startsWith("<Results>\r\n  <Found>\r\n\r\n  </Found>\r\n\r\n  <NotFound>\r\n\r\n  </NotFound>"))
        << report.toStdString();
    EXPECT_TRUE(report.contains("<file number=\"\" message=\"" + none.toUtf8()));
    EXPECT_EQ(mainWindow.calls.count(QStringLiteral("reduce")), 1);
}

TEST_F(StatusFormRun, CancelHoldsTheBusyWorkerAtItsGateAndYesEndsTheRun)
{
    TSettingsBaseWithList *settings = newSettings();
    auto *run = new TestRun;
    QPointer<TestRun> alive(run);
    std::atomic<int> rounds{0};
    run->body = [&rounds](TestRun &r) {
        while (!r.isCancelled()) {
            r.setStatus(QStringLiteral("working %1").arg(++rounds));
            QThread::msleep(5);
        }
        return 0;
    };
    run->create(settings, form.data(), true);
    ASSERT_TRUE(waitUntil([&] { return rounds > 3; }));

    // No: the worker waits at its gate while the question is up, then goes on.
    TScopedFakeDialogPresenter presenter;
    bool held = false;
    int roundsWhileHeld = 0;
    presenter.whileShown = [&](const TDialogRequest &) {
        held = waitUntil([&] { return alive && alive->HeldAtGate(); }, 5000);
        roundsWhileHeld = rounds;
        QThread::msleep(50);
        EXPECT_EQ(rounds, roundsWhileHeld);
    };
    presenter.answers = {msgbox::IDNO};
    form->cancelButtonClick();
    EXPECT_TRUE(held);
    ASSERT_TRUE(waitUntil([&] { return rounds > roundsWhileHeld + 3; }));
    EXPECT_EQ(form->thread(), alive.data());

    // Yes: the run stops at its next check, and nothing more reaches the window.
    presenter.whileShown = {};
    presenter.answers = {msgbox::IDYES};
    form->cancelButtonClick();
    const QString lastStatus = form->statusText->text();
    ASSERT_TRUE(waitGone(alive));
    EXPECT_EQ(form->thread(), nullptr);
    EXPECT_EQ(form->cancelKind(), TTstatusForm::ckClose);
    EXPECT_EQ(form->statusText->text(), lastStatus);
    EXPECT_TRUE(form->shared()->terminated);
    EXPECT_EQ(mainWindow.calls.count(QStringLiteral("reduce")), 1);
}
