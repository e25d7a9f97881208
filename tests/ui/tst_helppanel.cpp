// The help and chat panel: docked at the right of the main window with its width kept across
// a restart, its links routed to the help commands, and the chat against a stand-in for the
// maker's web server, its polling timer driven through its slot.

#include "platform/HttpGet.h"
#include "support/FakeWebServer.h"
#include "tst_help_support.h"
#include "ui/Ribbon_defaultOfficeForm.h"
#include "ui/helpPanel.h"
#include "ui/main.h"
#include "ui/ribbon/RibbonMarkup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>

using testweb::FakeWebServer;
using uitest::InstalledProgramTest;
using uitest::OpenedRecorder;

namespace {

class HelpPanel : public InstalledProgramTest
{
protected:
    void SetUp() override
    {
        InstalledProgramTest::SetUp();
        testenv::writeFile(install + QStringLiteral("zandrel.conf"),
                           "[Web]\nSite=https://maker.example\nServer=" + server.address().toUtf8() + "\n");
        testenv::writeFile(install + QStringLiteral("help/zandrel/index.html"), "<html/>");
    }
    // A screen that holds the window whole.
    uitest::ScreenArea screen{QRect(0, 0, 1280, 800)};
    std::unique_ptr<uitest::THelpTestForm> shownForm()
    {
        auto form = makeForm();
        form->resize(1200, 700);
        form->show();
        pump();
        GetAppInfo()->EmailAddress = QStringLiteral("me@home.example");
        return form;
    }
    static void click(QWidget *w)
    {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }
    // Waits until the panel's web request of `get` has ended.
    static void waitFor(platform::HttpGet *get)
    {
        QElapsedTimer t;
        t.start();
        while (get->isRunning() && t.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        pump();
    }
    void ask(ThelpPanelForm *panel, const QString &text)
    {
        panel->question->setPlainText(text);
        panel->sendButton->click();
        waitFor(panel->HTTPGet);
    }
    QString chatLines(ThelpPanelForm *panel) const { return panel->chatLog->toPlainText(); }

    FakeWebServer server;
};

} // namespace

TEST_F(HelpPanel, DockedAtTheRightWithItsWidthKeptAcrossARestart)
{
    {
        auto form = shownForm();
        ThelpPanelForm *panel = form->helpPanel();
        ASSERT_NE(panel, nullptr);
        auto *splitter = form->findChild<QSplitter *>(QStringLiteral("helpPanelSplitter"));
        ASSERT_NE(splitter, nullptr);
        EXPECT_EQ(splitter->widget(0)->objectName(), QStringLiteral("ScrollBox1"));
        EXPECT_EQ(splitter->widget(1)->objectName(), QStringLiteral("helpPanelLocation"));
        EXPECT_EQ(splitter->sizes().value(1), 190);
        EXPECT_GT(panel->mapTo(form.get(), QPoint(0, 0)).x(), form->width() / 2);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_TRUE(panel->pnlChat->isVisible());
        EXPECT_EQ(panel->prompt->text(),
                  QStringLiteral("Click here to email your questions and Zandrel settings directly to Velmora Support"));
        EXPECT_EQ(panel->questionLabel->text(), QStringLiteral("Your Zandrel question:"));

        // The user drags the splitter.
        splitter->setSizes({938, 260});
        Q_EMIT splitter->splitterMoved(938, 1);
    }
    ClearFileRegistryCache();
    auto form = shownForm();
    auto *splitter = form->findChild<QSplitter *>(QStringLiteral("helpPanelSplitter"));
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->sizes().value(1), 260);

    // Closing the panel gives its width back to the main area.
    QWidget *main = form->findChild<QScrollArea *>(QStringLiteral("ScrollBox1"));
    const int before = main->width();
    form->helpPanel()->bClose->click();
    pump();
    EXPECT_FALSE(form->helpPanel()->isVisible());
    EXPECT_GE(main->width(), before + 260);
}

TEST_F(HelpPanel, LinksGoToTheHelpCommandsByTheirTags)
{
    auto form = shownForm();
    ThelpPanelForm *panel = form->helpPanel();
    OpenedRecorder opened;
    click(panel->helpLabel);
    click(panel->OnlineSupportLabel);
    click(panel->chatLogLabel);
    ASSERT_EQ(opened.helpPages.size(), 1);
    EXPECT_EQ(opened.helpPages.first(), QUrl::fromLocalFile(install + QStringLiteral("help/zandrel/index.html")));
    ASSERT_EQ(opened.urls.size(), 2);
    EXPECT_TRUE(opened.urls[0].toString().startsWith(QStringLiteral("https://maker.example/support.html?")));
    EXPECT_TRUE(opened.urls[0].toString().endsWith(QStringLiteral("&source=OnlineSupportLabel")));
    EXPECT_TRUE(opened.urls[1].toString().startsWith(QStringLiteral("https://maker.example/chatsupport.html?")));
    EXPECT_TRUE(shownTexts().isEmpty());
}

TEST_F(HelpPanel, AQuestionIsSentWithinTheLengthLimitAndAFailureLeavesItForAnotherTry)
{
    auto form = shownForm();
    ThelpPanelForm *panel = form->helpPanel();
    const QByteArray start = "GET /templates/chatsend.php?chatid=&application=Zandrel&ver="
                             + UrlEncode(GetAppInfo()->version).toUtf8() + "&email=me%40home.example&q=";

    // Over the limit: refused with its length, nothing sent.
    ask(panel, QString(1025, QLatin1Char('q')));
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("Text cannot exceed 1024 characters - current length is 1025")});
    EXPECT_TRUE(server.requests().isEmpty());

    // A reply that is not "OK" with three fields, and a server error: the question stays.
    presenter.shown.clear();
    server.addReply(QByteArray("FAIL"));
    server.addReply(QByteArray("down"), 503);
    ask(panel, QStringLiteral("Größe?"));
    ask(panel, QStringLiteral("Größe?"));
    EXPECT_EQ(shownTexts(), QStringList(2, QStringLiteral("Error sending question to server - please try again")));
    EXPECT_EQ(panel->question->toPlainText(), QStringLiteral("Größe?"));
    EXPECT_TRUE(panel->sendButton->isEnabled());
    EXPECT_FALSE(panel->timer()->isActive());

    // Exactly at the limit it goes, and the conversation starts polling.
    presenter.shown.clear();
    server.addReply(QByteArray("OK,1,T42\r\n"));
    const QString longest = QString(1023, QLatin1Char('q')) + QLatin1Char('?');
    ask(panel, longest);
    EXPECT_TRUE(presenter.shown.isEmpty());
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(server.requests()[0].line, start + "Gr%C3%B6%C3%9Fe%3F HTTP/1.1");
    EXPECT_EQ(server.requests()[2].line, start + QByteArray(1023, 'q') + "%3F HTTP/1.1");
    EXPECT_EQ(server.requests()[2].headers.value("user-agent"), QByteArray("HelpPanelChat"));
    EXPECT_TRUE(chatLines(panel).endsWith(QStringLiteral("\nYou> ") + longest));
    EXPECT_TRUE(panel->question->toPlainText().isEmpty());
    EXPECT_TRUE(panel->questionAsked);
    EXPECT_EQ(GetAppInfo()->threadId, QStringLiteral("T42"));
    EXPECT_TRUE(panel->timer()->isActive());
    EXPECT_EQ(panel->timer()->interval(), 30000);
}

TEST_F(HelpPanel, StatusRepliesShowMessagesStoreTheAddressAndPaceThePolling)
{
    auto form = shownForm();
    ThelpPanelForm *panel = form->helpPanel();
    GetAppInfo()->threadId = QStringLiteral("T42");
    panel->timer()->setInterval(30000);

    // One tick asks for the news of the conversation.
    server.addReply(QByteArray("1Hello from support\r\n2my question\r\n4new@addr.example\r\n5ignored\r\n"
                               "ID,T42,1\r\n1after the status line\r\n"));
    panel->TimerTimer();
    waitFor(panel->RequestHTTP);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].line,
              QByteArray("GET /templates/chatstatus.php?chatid=&application=Zandrel&from=T42 HTTP/1.1"));
    EXPECT_TRUE(chatLines(panel).endsWith(QStringLiteral("\nVelmora> Hello from support\nYou> my question")));
    EXPECT_EQ(GetAppInfo()->EmailAddress, QStringLiteral("new@addr.example"));
    EXPECT_EQ(panel->timer()->interval(), 60000); // the same state: twice as long

    // Nothing new doubles the interval up to 30 minutes; a new state starts again at 30 s.
    QList<int> intervals;
    for (int i = 0; i < 7; ++i) {
        panel->RequestHTTPDoneString(QStringLiteral("ID,T42,1"));
        intervals << panel->timer()->interval() / 1000;
    }
    EXPECT_EQ(intervals, (QList<int>{120, 240, 480, 960, 1800, 1800, 1800}));
    panel->RequestHTTPDoneString(QStringLiteral("ID,T43,1\r\n"));
    EXPECT_EQ(panel->timer()->interval(), 30000);
    EXPECT_EQ(GetAppInfo()->threadId, QStringLiteral("T43"));
    EXPECT_TRUE(panel->questionAsked);
    panel->RequestHTTPDoneString(QStringLiteral("ID,T43,0"));
    EXPECT_FALSE(panel->questionAsked);

    // An implausible address is not stored.
    panel->RequestHTTPDoneString(QStringLiteral("4not an address&x=1\r\n"));
    EXPECT_EQ(GetAppInfo()->EmailAddress, QStringLiteral("new@addr.example"));

    // The stop line ends the chat: later lines are not shown, later questions stay local.
    const QString before = chatLines(panel);
    panel->RequestHTTPDoneString(QStringLiteral("3\r\n1staff after the stop"));
    EXPECT_EQ(chatLines(panel), before);
    EXPECT_TRUE(panel->stopped());
    panel->question->setPlainText(QStringLiteral("still there?"));
    panel->sendButton->click();
    pump();
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(chatLines(panel).endsWith(QStringLiteral("\nYou> still there?")));
}

TEST(EmailAddressCheck, OnlyPlausibleAddressesPass)
{
    for (const char *good : {"a@b.c", "first.last+tag@mail.example.org"})
        EXPECT_TRUE(IsPlausibleEmailAddress(QLatin1String(good))) << good;
    for (const char *bad : {"", "plain", "a@b", "a b@c.d", "a@b@c.d", "a@b.c&x=1", "<a@b.c>", "a@b.c,d@e.f"})
        EXPECT_FALSE(IsPlausibleEmailAddress(QLatin1String(bad))) << bad;
}

// A picture of the product window with the panel and the tips, for a person to look at: run
// with --gtest_also_run_disabled_tests; it goes to the test root's "pictures" folder.
TEST_F(HelpPanel, DISABLED_WritesPictureOfTheProductWindow)
{
    registerRibbonMarkup();
    SetRibbonMarkupFolder(QDir::cleanPath(QStringLiteral(ZANDREL_TEST_DATA "/../../../resources/ribbon")));
    QFile::copy(QStringLiteral(ZANDREL_BIN_DIR "/TIPS.TXT"), install + QStringLiteral("TIPS.TXT"));
    FreeAppInfo();
    std::unique_ptr<TForm1> form(CreateForm<TForm1>());
    form->resize(1150, 860);
    form->show();
    pump();
    if (auto *strip = form->findChild<TfTipOfTheDay *>())
        for (int i = 0; i < 500; ++i)
            strip->ScrollTimerTimer();
    form->helpPanel()->chatLog->appendPlainText(QStringLiteral("Velmora> Hello, how can we help?"));
    pump();
    const QString folder = testenv::root() + QStringLiteral("/pictures/");
    QDir().mkpath(folder);
    EXPECT_TRUE(form->grab().save(folder + QStringLiteral("product-window.png")));
    form.reset();
    SetRibbonMarkupFolder(QString());
}
