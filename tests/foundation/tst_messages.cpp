// User messages: the version caption around dialogs, unattended mode, the plain message
// box, silent aborts and delayed messages. Nothing here shows a real window: a fake
// presenter stands in for the dialogs.

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/gui/GUISynchronizableThread.h"
#include "foundation/gui/WidgetsDialogPresenter.h"
#include "foundation/core/Logging_C.h"
#include "platform/rtl/Exceptions.h"
#include "support/ScopedLogLevel.h"
#include "support/TestEnv.h"
#include "tst_guibridge_support.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace guitest;

namespace {

// What the default log gained since the watch began.
class LogWatch
{
public:
    LogWatch() : m_path(TLogger::GetLogger()->LogFileName()), m_start(QFileInfo(m_path).size()) {}
    QString added() const
    {
        return QFileInfo::exists(m_path) ? QString::fromUtf8(testenv::readFile(m_path).mid(m_start)) : QString();
    }

private:
    QString m_path;
    qint64 m_start;
};

QStringList serviceParams()
{
    return {QStringLiteral("-svc")};
}

// Unattended mode for the lifetime of the object.
struct ServiceMode
{
    ServiceMode() : previous(SetCommandLineParamsHook(serviceParams)) {}
    ~ServiceMode() { SetCommandLineParamsHook(previous); }
    TCommandLineParamsHook previous;
};

class MessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetApplicationTitle(QStringLiteral("Zandrel"));
    }
    const testenv::ScopedLogLevel level{llInfo};
    TScopedFakeDialogPresenter fake;
};

} // namespace

TEST(ServiceModeSwitch, SvcAfterDashOrSlashInAnyCaseButNeverInAPath)
{
    const QString existing = testenv::makeTempDir(QStringLiteral("svc"));
    const struct
    {
        QStringList params;
        bool service;
    } cases[] = {
        {{"-svc"}, true},
        {{"a.xlsx", "/SVC"}, true},
        {{"-SvcLater"}, true}, // the switch is a prefix
        {{"svc"}, false},
        {{"/svcdata/x.xlsx"}, false}, // a path, never a switch
        {{"/F=svc.zdx"}, false},
        {{"-debug", "/loglevel=info"}, false},
        {{existing}, false},
        {{}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsServiceModeIn(c.params), c.service) << c.params.join(' ').toStdString();
}

TEST_F(MessagesTest, WarningCarriesTheVersionCaptionWhileShownAndTheTitleComesBack)
{
    fake.answers = {mrOk};
    EXPECT_EQ(ShowWarningMessage(QStringLiteral("careful"), false), mrOk);
    ASSERT_EQ(fake.shown.size(), 1);
    const auto &shown = fake.shown[0];
    EXPECT_EQ(shown.request.kind, TDialogRequest::MessageDialog);
    EXPECT_EQ(shown.request.type, mtWarning);
    EXPECT_EQ(shown.request.buttons, TMsgDlgButtons(mbOK));
    EXPECT_EQ(shown.request.text, QStringLiteral("careful"));
    const QRegularExpression caption(QStringLiteral("^Zandrel test_foundation - v\\d+\\.\\d+\\.\\d+\\.\\d+ : x64$"));
    EXPECT_TRUE(caption.match(shown.request.caption).hasMatch()) << shown.request.caption.toStdString();
    EXPECT_EQ(shown.applicationTitle, shown.request.caption);
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("Zandrel"));
}

TEST_F(MessagesTest, FormattedWarningIsFormattedBeforeItIsShown)
{
    ShowWarningMessageFmt(QStringLiteral("Invalid command line parameter %s"), {QStringLiteral("/X")}, false);
    ASSERT_EQ(fake.shown.size(), 1);
    EXPECT_EQ(fake.shown[0].request.text, QStringLiteral("Invalid command line parameter /X"));
    EXPECT_THROW(ShowWarningMessageFmt(QStringLiteral("%d files"), {QStringLiteral("x")}, false), EConvertError);
    EXPECT_EQ(fake.shown.size(), 1) << "a bad format must not show anything";
}

TEST_F(MessagesTest, TitleComesBackWhenTheDialogFails)
{
    fake.whileShown = [](const TDialogRequest &) { throw EInvalidOperation(QStringLiteral("no screen")); };
    EXPECT_THROW(ShowErrorMessage(QStringLiteral("x"), false), EInvalidOperation);
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("Zandrel"));
}

TEST_F(MessagesTest, DialogWithAbortRaisesTheSilentAbortAfterItWasShown)
{
    try {
        ShowErrorMessage(QStringLiteral("cannot go on"), true);
        FAIL() << "expected EAbort";
    } catch (const EAbort &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Operation aborted cannot go on"));
        EXPECT_EQ(fake.shown.size(), 1);
    }
    try {
        AbortOperation();
        FAIL() << "expected EAbort";
    } catch (const EAbort &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Operation aborted"));
    }
}

TEST_F(MessagesTest, MessageBoxesReturnThePressedButtonAndCarryTheCaption)
{
    fake.answers = {msgbox::IDNO};
    EXPECT_EQ(AppMessageBox(QStringLiteral("Go on?"), msgbox::MB_YESNO | msgbox::MB_ICONQUESTION), msgbox::IDNO);
    ShowInfoMessage(QStringLiteral("note"));
    ASSERT_EQ(fake.shown.size(), 2);
    EXPECT_EQ(fake.shown[0].request.kind, TDialogRequest::MessageBox);
    EXPECT_EQ(fake.shown[0].request.flags, unsigned(msgbox::MB_YESNO | msgbox::MB_ICONQUESTION));
    EXPECT_EQ(fake.shown[0].request.caption, QStringLiteral("Zandrel ") + GetVersionCaption());
    EXPECT_EQ(fake.shown[1].request.flags, unsigned(msgbox::MB_OK));
    EXPECT_EQ(fake.shown[1].request.text, QStringLiteral("note"));
}

TEST_F(MessagesTest, ServiceModeLogsEveryMessageShowsNothingAndAnswersZero)
{
    ServiceMode svc;
    LogWatch log;
    fake.defaultAnswer = mrYes;
    EXPECT_EQ(ShowErrorMessage(QStringLiteral("disk full"), false), 0);
    EXPECT_EQ(ShowWarningMessage(QStringLiteral("slow disk"), false), 0);
    EXPECT_EQ(AppMessageBox(QStringLiteral("Replace all?"), msgbox::MB_YESNO), 0);
    EXPECT_THROW(ShowInfoDialog(QStringLiteral("stopping"), true), EAbort);
    EXPECT_EQ(MessageDlg(QStringLiteral("Shorten the text?"), mtConfirmation, mbYes | mbNo | mbCancel), 0);
    QDialog prompt;
    EXPECT_EQ(PresentForm(prompt, QStringLiteral("Replace 'a' with 'b'?")), 0);

    // A worker's dialog is answered the same way.
    std::atomic<int> workerAnswer{-1};
    Worker worker([&] { workerAnswer = TGUISynchronizableThread::dlgWarningFromThread(QStringLiteral("from worker"), false); });
    ASSERT_TRUE(processUntil([&] { return workerAnswer != -1; }));
    EXPECT_EQ(workerAnswer, 0);

    // A delayed message is logged with its heading.
    PushMessage(QStringLiteral("queued"), 0);
    ASSERT_TRUE(processUntil([&] { return log.added().contains(QStringLiteral("queued")); }, 4000));

    EXPECT_TRUE(fake.shown.isEmpty());
    const QString text = log.added();
    const struct
    {
        const char *level;
        const char *message;
    } expected[] = {
        {"Error", "disk full"},
        {"Warn", "slow disk"},
        {"Info", "Replace all?"},
        {"Info", "stopping"},
        {"Info", "Shorten the text?"},
        {"Info", "Replace 'a' with 'b'?"},
        {"Warn", "from worker"},
        {"Info", "Showing delayed message 1 of 1:\r\nqueued"},
    };
    for (const auto &e : expected) {
        const QRegularExpression line(QStringLiteral("(^|\n)%1 \\[[^\n]*\\) %2")
                                          .arg(QLatin1String(e.level), QRegularExpression::escape(QLatin1String(e.message))));
        EXPECT_TRUE(line.match(text).hasMatch()) << e.level << " " << e.message << "\n" << text.toStdString();
    }
}

TEST_F(MessagesTest, DelayedMessageAppearsOnlyAfterItsTime)
{
    QElapsedTimer timer;
    timer.start();
    PushMessage(QStringLiteral("placement not loaded"), 1500);
    ASSERT_TRUE(processUntil([&] { return !fake.shown.isEmpty(); }, 5000));
    EXPECT_GE(timer.elapsed(), 1500);
    EXPECT_EQ(fake.shown[0].request.kind, TDialogRequest::MessageBox);
    EXPECT_EQ(fake.shown[0].request.text, QStringLiteral("Showing delayed message 1 of 1:\r\nplacement not loaded"));
}

TEST_F(MessagesTest, DueMessagesShowOneAtATimeAndNeverOnTopOfEachOther)
{
    int shownDuringFirst = -1;
    fake.whileShown = [&](const TDialogRequest &) {
        if (shownDuringFirst == -1) {
            // The first message stays "on screen" across the next ticks.
            shownDuringFirst = 0;
            processUntil([] { return false; }, 1300);
            shownDuringFirst = int(fake.shown.size());
        }
    };
    PushMessage(QStringLiteral("a"), 0);
    PushMessage(QStringLiteral("b"), 0);
    ASSERT_TRUE(processUntil([&] { return fake.shown.size() == 2; }, 6000));
    EXPECT_EQ(shownDuringFirst, 1);
    EXPECT_EQ(fake.shown[0].request.text, QStringLiteral("Showing delayed message 1 of 2:\r\na"));
    EXPECT_EQ(fake.shown[1].request.text, QStringLiteral("Showing delayed message 1 of 1:\r\nb"));
}

TEST(WidgetsPresenter, BoxesHaveTheRequestedButtonsIconAndAnswers)
{
    auto dialog = [](TMsgDlgType type, TMsgDlgButtons buttons) {
        TDialogRequest r;
        r.kind = TDialogRequest::MessageDialog;
        r.type = type;
        r.buttons = buttons;
        return r;
    };
    auto box = [](unsigned flags) {
        TDialogRequest r;
        r.kind = TDialogRequest::MessageBox;
        r.flags = flags;
        return r;
    };
    const struct
    {
        TDialogRequest request;
        QMessageBox::Icon icon;
        int buttonCount;
        QString click; // the text of the button to press ("" closes the box without one)
        int answer;
    } cases[] = {
        {box(msgbox::MB_YESNOCANCEL | msgbox::MB_ICONWARNING), QMessageBox::Warning, 3, "&No", msgbox::IDNO},
        {box(msgbox::MB_YESNOCANCEL), QMessageBox::NoIcon, 3, "", msgbox::IDCANCEL},
        {box(msgbox::MB_OK), QMessageBox::NoIcon, 1, "", msgbox::IDOK},
        {dialog(mtConfirmation, mbYes | mbNo | mbCancel | mbNoToAll | mbYesToAll), QMessageBox::Question, 5, "Yes to &All",
         mrYesToAll},
        {dialog(mtError, mbOK | mbAll), QMessageBox::Critical, 2, "&All", mrAll},
        {dialog(mtWarning, mbOK), QMessageBox::Warning, 1, "", mrCancel},
    };
    for (const auto &c : cases) {
        TMessageBoxForm form = BuildMessageBox(c.request);
        SCOPED_TRACE(c.click.toStdString());
        EXPECT_EQ(form.box->icon(), c.icon);
        ASSERT_EQ(form.box->buttons().size(), c.buttonCount);
        if (!c.click.isEmpty()) {
            QAbstractButton *button = nullptr;
            for (QAbstractButton *b : form.box->buttons())
                if (b->text() == c.click)
                    button = b;
            ASSERT_TRUE(button) << "no button " << c.click.toStdString();
            button->click();
        }
        EXPECT_EQ(form.answer(), c.answer);
    }
}

TEST(WidgetsPresenter, MessageBoxDefaultButtonFollowsTheFlags)
{
    TDialogRequest r;
    r.kind = TDialogRequest::MessageBox;
    r.flags = msgbox::MB_YESNOCANCEL | msgbox::MB_DEFBUTTON2;
    TMessageBoxForm form = BuildMessageBox(r);
    ASSERT_TRUE(form.box->defaultButton());
    EXPECT_EQ(form.answers.value(form.box->defaultButton()), msgbox::IDNO);
}

TEST_F(MessagesTest, ApplicationExceptionDisplayShowsErrorsButNotSilentAborts)
{
    HandleApplicationException(EAbort(QStringLiteral("quiet")));
    EXPECT_TRUE(fake.shown.isEmpty());
    HandleApplicationException(EConvertError(QStringLiteral("'x' is not a valid integer value")));
    ASSERT_EQ(fake.shown.size(), 1);
    EXPECT_EQ(fake.shown[0].request.type, mtError);
    EXPECT_EQ(fake.shown[0].request.text, QStringLiteral("'x' is not a valid integer value"));
}

TEST(UnattendedLine, OneLineWithoutTheCredentialsOfAnAddress)
{
    testing::internal::CaptureStderr();
    WriteUnattendedLine(QStringLiteral("Invalid folder http://ann:s3cret@127.0.0.1:8080/lib/\r\nSee the help file"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid folder http://127.0.0.1:8080/lib/ See the help file\n");
}
