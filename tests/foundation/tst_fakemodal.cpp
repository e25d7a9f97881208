// The progress dialog that blocks the other windows while its caller works on the GUI thread.

#include "foundation/gui/FakeModalProgressDialog.h"
#include "platform/rtl/Exceptions.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Two ordinary windows of the program, shown, the first one active.
class FakeModalTest : public ::testing::Test
{
protected:
    // Shows other first and main last, then activates main, so tests start with main as the active
    // window.
    void SetUp() override
    {
        main = std::make_unique<QWidget>();
        main->setObjectName(QStringLiteral("main"));
        other = std::make_unique<QWidget>();
        other->setObjectName(QStringLiteral("other"));
        other->show();
        main->show();
        main->activateWindow();
        // Events are processed so the activation has taken effect before the tests read
        // activeWindow.
        QApplication::processEvents();
    }

    std::unique_ptr<QWidget> main;
    std::unique_ptr<QWidget> other;
};

TEST_F(FakeModalTest, DisablesTheOtherWindowsUntilFinished)
{
    ASSERT_EQ(QApplication::activeWindow(), main.get());
    TfrmFakeModalProgressDialog dlg(main.get());
    // StartModal returns at once; the dialog stays visible and enabled while every other window of
    // the program is disabled.
    dlg.StartModal(mrOk);
    // StartModal has returned: the caller works on while the dialog is up.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.isEnabled());
    EXPECT_FALSE(main->isEnabled());
    EXPECT_FALSE(other->isEnabled());
    // ProgressWork sets the status label while the cycle is running.
    dlg.ProgressWork(QStringLiteral("Reading folder 1 of 3"));
    EXPECT_EQ(dlg.lblStatusMessage->text(), QStringLiteral("Reading folder 1 of 3"));
    QApplication::processEvents();

    // No click on Cancel: the result given to StartModal.
    EXPECT_EQ(dlg.FinishModal(), mrOk);
    // FinishModal returns the result given to StartModal when Cancel was not clicked, hides the
    // dialog and enables the windows again; main becomes active again.
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(main->isEnabled());
    EXPECT_TRUE(other->isEnabled());
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), main.get());
}

TEST_F(FakeModalTest, CancelButtonGivesCancelAndAnotherCycleMayFollow)
{
    TfrmFakeModalProgressDialog dlg(main.get());
    dlg.StartModal(mrOk);
    // A click on Cancel changes the cycle's result to mrCancel; the next StartModal starts over
    // with its own mrOk.
    dlg.btnCancel->click();
    QApplication::processEvents();
    EXPECT_EQ(dlg.FinishModal(), mrCancel);

    dlg.StartModal(mrOk);
    EXPECT_FALSE(main->isEnabled());
    EXPECT_EQ(dlg.FinishModal(), mrOk);
    EXPECT_TRUE(main->isEnabled());
}

TEST_F(FakeModalTest, WindowActiveBeforeHasGoneAnotherIsActivated)
{
    // No parent here; the window that was active at the start is closed during the cycle, so
    // FinishModal activates the remaining one.
    TfrmFakeModalProgressDialog dlg;
    dlg.StartModal(mrOk);
    main->close();
    dlg.FinishModal();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), other.get());
}

TEST_F(FakeModalTest, ApplicationQuittingGivesCancel)
{
    TfrmFakeModalProgressDialog dlg(main.get());
    int result = -1;
    // The cycle runs inside the event loop; a quit requested during the cycle makes FinishModal
    // return mrCancel, and main is still enabled again afterwards.
    QTimer::singleShot(0, [&] {
        dlg.StartModal(mrOk);
        QCoreApplication::quit();
        result = dlg.FinishModal();
    });
    QApplication::exec();
    EXPECT_EQ(result, mrCancel);
    EXPECT_TRUE(main->isEnabled());
}

TEST_F(FakeModalTest, MisuseRaisesAndChangesNothing)
{
    TfrmFakeModalProgressDialog dlg(main.get());
    try {
        // ShowModal is refused with EInvalidOperation, since only StartModal begins a cycle.
        dlg.ShowModal();
        FAIL() << "ShowModal returned";
    } catch (const EInvalidOperation &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Call StartModal instead."));
    }

    dlg.StartModal(mrOk);
    // A second StartModal raises while the first cycle keeps going: the windows stay disabled and
    // FinishModal still returns the first result.
    EXPECT_THROW(dlg.StartModal(mrOk), EInvalidOperation);
    EXPECT_FALSE(main->isEnabled());
    EXPECT_EQ(dlg.FinishModal(), mrOk);
    EXPECT_TRUE(main->isEnabled());
}

TEST_F(FakeModalTest, DestroyedDuringACycleOrNeverStarted)
{
    {
        // A dialog destroyed without ever starting a cycle changes nothing.
        TfrmFakeModalProgressDialog unused(main.get());
    }
    auto *dlg = new TfrmFakeModalProgressDialog(main.get());
    dlg->StartModal(mrOk);
    dlg->btnCancel->click();
    // Deleting the dialog in the middle of a cycle enables the windows again without a FinishModal
    // call.
    delete dlg;
    EXPECT_TRUE(main->isEnabled());
    EXPECT_TRUE(other->isEnabled());
}

} // namespace
