// The update check against a stand-in for the maker's web server: the exact request, each
// kind of version-list line, server errors, the postponement, and the weekly due date that
// every activation of the application advances.

#include "platform/HttpGet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FloatText.h"
#include "support/FakeWebServer.h"
#include "tst_help_support.h"
#include "ui/updateForm.h"

#include <QAction>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

using testweb::FakeWebServer;
using uitest::InstalledProgramTest;
using uitest::OpenedRecorder;

namespace {

const double B = 45000.5; // the build time the dialog compares with

class UpdateCheck : public InstalledProgramTest
{
protected:
    void SetUp() override
    {
        InstalledProgramTest::SetUp();
        // The server address gets a trailing slash, and the request line checked below starts with
        // /versions.txt.
        testenv::writeFile(install + QStringLiteral("zandrel.conf"),
                           "[Web]\nSite=https://maker.example\nServer=" + server.address().toUtf8()
                               + "/\nDownloadPage=https://maker.example/download.html\n");
        // FreeAppInfo drops the current app info, so CreateZandrelAppInfo builds a new one. The
        // address set here is the one expected as email=me%40home.example in the request.
        FreeAppInfo();
        CreateZandrelAppInfo()->EmailAddress = QStringLiteral("me@home.example");
    }
    QPointer<TupdateForm> openDialog()
    {
        QPointer<TupdateForm> form = CreateForm<TupdateForm>();
        form->setBuildTime(B);
        return form;
    }
    // Presses OK and waits until the request has ended.
    static void check(TupdateForm *form)
    {
        form->okButton->click();
        QElapsedTimer t;
        t.start();
        // Waits in slices of at most 20 ms until the request is no longer running, or until 10
        // seconds have passed, so a hung server cannot stall the suite.
        while (form && form->HTTPGet1->isRunning() && t.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        pump();
    }
    // Gives the address the dialog is expected to open, passed through trackURL with the source
    // "updater", the same source the request carries.
    QString tracked(const QString &url) const { return GetAppInfo()->trackURL(url, QStringLiteral("updater")); }

    FakeWebServer server;
};

} // namespace

TEST_F(UpdateCheck, AsksTheServerForTheVersionListWithNameAndAddress)
{
    server.addReply(QByteArray("Zandrel,1,,\r\n"));
    auto form = openDialog();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Zandrel update"));
    EXPECT_EQ(form->GroupBox1->title(),
              QStringLiteral(" This copy of Zandrel v") + GetAppInfo()->version + QStringLiteral(" may be out of date "));
    check(form);
    ASSERT_EQ(server.requests().size(), 1);
    // The user name and the version are URL-encoded like the e-mail, whose @ becomes %40.
    EXPECT_EQ(server.requests()[0].line,
              "GET /versions.txt?name=" + UrlEncode(GetNetworkUserName()).toUtf8()
                  + "&email=me%40home.example&application=Zandrel&ver=" + UrlEncode(GetAppInfo()->version).toUtf8()
                  + "&source=updater HTTP/1.1");
    EXPECT_EQ(server.requests()[0].headers.value("user-agent"), QByteArray("Zandrel"));
    form->close();
}

TEST_F(UpdateCheck, EachKindOfVersionLineGivesItsAnswer)
{
    // These two dates bracket the threshold: 1.5 seconds after B counts as an update, while
    // exactly 1 second after B is still answered as the latest version.
    const QByteArray newer = FloatToStr(B + 1.5 / 86400).toUtf8();
    const QByteArray oneSecond = FloatToStr(B + 1.0 / 86400).toUtf8();
    const QString latest = QStringLiteral("You already have the latest version of Zandrel - no download is necessary");
    const QString download = QStringLiteral("https://maker.example/download.html");
    struct Case
    {
        const char *name;
        FakeWebServer::Reply reply;
        QString message;   // what the dialog shows (the update offer is answered Yes)
        QString opened;    // the page opened, if any
        QString statusBar; // the status bar afterwards
    };
    // The third flag drops the connection (see the drop check below). The abort test sets the
    // fourth, so the request is still running when Abort is pressed.
    const auto reply = [](const QByteArray &body) { return FakeWebServer::Reply{200, body, false, false}; };
    // The first case shows that the name is matched without regard to letter case and that lines
    // for other programs are skipped. The quoted "45000,6" stays one field and is rejected as a
    // date. An empty or non-web address falls back to the download page.
    const Case cases[] = {
        {"name in other letter case, 1.5 s newer",
         reply("Other,45100,https://other.example,9\r\nzANDREL," + newer + ",https://maker.example/new.html,2.0\r\n"),
         QStringLiteral("A Zandrel v2.0 update is available - would you like to see What's New?"),
         tracked(QStringLiteral("https://maker.example/new.html")), {}},
        {"exactly one second newer", reply("Zandrel," + oneSecond + ",https://maker.example/new.html,2.0"), latest, {}, {}},
        {"name only", reply("Zandrel,\n"), latest, {}, {}},
        {"empty date", reply("Zandrel,,https://maker.example/new.html,3.0"), latest, {}, {}},
        {"comma as decimal separator", reply("Zandrel,\"45000,6\",https://maker.example/new.html,3.0"),
         QStringLiteral("Zandrel date information found in invalid format 45000,6"), {}, {}},
        {"empty url and version", reply("Zandrel,45001,,"),
         QStringLiteral("A Zandrel vUnknown update is available - would you like to see What's New?"), tracked(download), {}},
        {"address that is not a web page", reply("Zandrel,45001,file:///etc/passwd,2.0"),
         QStringLiteral("A Zandrel v2.0 update is available - would you like to see What's New?"), tracked(download), {}},
        {"no line of this program", reply("Other,45001,,\r\nZandrel\r\n"),
         QStringLiteral("Zandrel update information not found"), {}, {}},
        {"server error", FakeWebServer::Reply{500, "boom", false, false}, {}, {},
         QStringLiteral("Error connecting to web site")},
        {"dropped connection", FakeWebServer::Reply{200, {}, true, false}, {}, {},
         QStringLiteral("Error connecting to web site")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.addReply(c.reply);
        if (c.reply.drop)
            server.addReply(c.reply); // a dropped connection is tried twice
        // Clears the messages from the previous case and scripts the answer Yes, so an update
        // offer opens a page that the recorder can catch.
        presenter.shown.clear();
        script({mrYes});
        OpenedRecorder opened;
        auto form = openDialog();
        check(form);
        ASSERT_TRUE(form);
        // Error cases show no message box; they only report in the status bar.
        EXPECT_EQ(shownTexts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(opened.urls.size(), c.opened.isEmpty() ? 0 : 1);
        if (!c.opened.isEmpty() && !opened.urls.isEmpty())
            EXPECT_EQ(opened.urls.first().toString(QUrl::FullyEncoded), c.opened);
        EXPECT_EQ(form->StatusBar->currentMessage(), c.statusBar);
        // The button stays in its abort state until pressed again.
        EXPECT_EQ(form->okButton->text(), QStringLiteral("Abort"));
        // The second click is what returns the button to OK and re-arms the dialog for another
        // check.
        form->okButton->click();
        EXPECT_EQ(form->okButton->text(), QStringLiteral("OK"));
        form->close();
        pump();
    }
}

// A hidden dialog checks without any message box. When the check succeeds it stays open, but when
// it fails it closes itself.
TEST_F(UpdateCheck, AHiddenDialogShowsNoMessageAndClosesOnAnError)
{
    server.addReply(QByteArray("Zandrel,1,,"));
    auto form = openDialog();
    form->hide();
    check(form);
    EXPECT_TRUE(presenter.shown.isEmpty());
    ASSERT_TRUE(form);

    server.addReply(QByteArray("boom"), 500);
    form->okButton->click(); // back to OK
    check(form);
    // Runs the pending deleteLater, so the QPointer becomes null if the dialog freed itself.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form); // closed and freed
}

TEST_F(UpdateCheck, AbortStopsTheRequestAndReturnsTheButton)
{
    server.addReply(FakeWebServer::Reply{200, {}, false, true});
    auto form = openDialog();
    form->okButton->click();
    EXPECT_EQ(form->okButton->text(), QStringLiteral("Abort"));
    EXPECT_EQ(form->StatusBar->currentMessage(), QStringLiteral("Checking for update...please wait"));
    EXPECT_TRUE(form->HTTPGet1->isRunning());
    form->okButton->click();
    EXPECT_FALSE(form->HTTPGet1->isRunning());
    EXPECT_EQ(form->okButton->text(), QStringLiteral("OK"));
    pump();
    EXPECT_TRUE(presenter.shown.isEmpty());
    form->close();
}

TEST_F(UpdateCheck, PostponingStoresTheDateAndTheWeeklyCheckWaitsForIt)
{
    // Any extra command-line argument would make the due-date checks below meaningless.
    if (QCoreApplication::arguments().size() > 1)
        GTEST_SKIP() << "the weekly check is never due for a program started with parameters";
    auto form = openDialog();
    EXPECT_FALSE(form->nextDate->isEnabled());
    form->dontAsk->setChecked(true);
    EXPECT_TRUE(form->nextDate->isEnabled());
    const QDate later = QDate::currentDate().addMonths(1);
    form->nextDate->setDate(later);
    // With dontAsk checked, OK stores the date and closes the dialog without sending a request, so
    // the server sees nothing.
    form->okButton->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form);
    EXPECT_TRUE(server.requests().isEmpty());
    TAppInfo *info = GetAppInfo();
    // The stored value is the start of the chosen day. Because that day is in the future,
    // CheckUpdateDue leaves the value unchanged.
    EXPECT_EQ(info->DateForUpdateCheck, QDateTimeToDateTime(later.startOfDay()));
    CheckUpdateDue();
    EXPECT_EQ(info->DateForUpdateCheck, QDateTimeToDateTime(later.startOfDay()));

    // Once due, an activation of the application plans the next check a week ahead.
    auto window = makeForm();
    // One day in the past makes the check overdue. The activation signal then moves the next check
    // to today plus 7.
    GetAppInfo()->DateForUpdateCheck = Date() - 1;
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(GetAppInfo()->DateForUpdateCheck, Date() + 7);
}

TEST_F(UpdateCheck, TheHelpMenuCommandOpensTheDialog)
{
    auto window = makeForm();
    // The dialog is a top-level widget rather than a child of the main window, so it is found
    // among all top-level widgets.
    window->findChild<QAction *>(QStringLiteral("Checkwebforupdates1"))->trigger();
    TupdateForm *dialog = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<TupdateForm *>(w))
            dialog = d;
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    dialog->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A picture of the dialog after a failed check, for a person to look at: run with
// --gtest_also_run_disabled_tests; it goes to the test root's "pictures" folder.
TEST_F(UpdateCheck, DISABLED_WritesPicture)
{
    // A 503 reply produces a failed check, and the picture captures the dialog in that error
    // state.
    server.addReply(QByteArray("down"), 503);
    auto form = openDialog();
    check(form);
    const QString folder = testenv::root() + QStringLiteral("/pictures/");
    QDir().mkpath(folder);
    EXPECT_TRUE(form->grab().save(folder + QStringLiteral("update.png")));
    form->close();
}
