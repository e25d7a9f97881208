/*
 * Tests how web addresses are built from the web configuration and how help pages are found and
 * opened. WebLinksTest writes a configuration file with known addresses into the install folder
 * prepared by AppInfoTest, and its TearDown releases the instance mutexes before the base class
 * cleans up. HelpDisplayTest lays out a help folder with a contexts map from topic numbers to
 * pages, and points the application's help file at it. It replaces the viewer's opener with one
 * that records the paths it is asked to open, so no browser starts. The last test clears the
 * opener and puts a failing xdg-open first on PATH.
 */
#include "tst_appinfo_env.h"

#include "foundation/core/DialogPresenter.h"
#include "foundation/gui/HelpKey.h"
#include "platform/HelpViewer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

// Letters, digits and * - . _ stay as they are. Every other byte of the UTF-8 form becomes %XX in
// upper-case hex, ~ and + included, so a two-byte character gives two escapes. Empty text stays
// empty.
TEST(WebLinks, UrlEncodeKeepsOnlyUnreservedBytes)
{
    const struct
    {
        const char16_t *text;
        const char *encoded;
    } cases[] = {
        {u"a b/c", "a%20b%2Fc"},
        {u"Zandrel", "Zandrel"},
        {u"\u00e4", "%C3%A4"},
        {u"*-._~+&=?", "*-._%7E%2B%26%3D%3F"},
        {u"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UrlEncode(QString::fromUtf16(c.text)), QLatin1String(c.encoded)) << c.encoded;
}

class WebLinksTest : public AppInfoTest
{
protected:
    void SetUp() override
    {
        AppInfoTest::SetUp();
        // The site is written with a trailing slash, and the expected addresses below have only
        // one slash before each page path, so the slash is dropped when the configuration is read.
        testenv::writeFile(install + QStringLiteral("/zandrel.conf"),
                           "[Web]\r\n"
                           "Site=http://127.0.0.1:8081/velmora/\r\n"
                           "SupportEmail=help@127.0.0.1\r\n"
                           "MailingListService=http://127.0.0.1:8082/groups\r\n"
                           "MailLinkRecipient=someone@127.0.0.1\r\n");
    }

    void TearDown() override
    {
        ReleaseInstanceMutexes(); // taken by the program's own creation
        AppInfoTest::TearDown();
    }
};

TEST_F(WebLinksTest, PagesCarryProgramVersionAndSource)
{
    // Each page is the configured site plus a page path, followed by the tracking query with the
    // program name, the version set here and the source URL-encoded, so the blank in the source
    // becomes %20.
    TAppInfo *info = CreateZandrelAppInfo();
    info->version = QStringLiteral("3.1");
    const QString track = QStringLiteral("?application=Zandrel&ver=3.1&source=about%20box");
    const QString site = QStringLiteral("http://127.0.0.1:8081/velmora");
    const QString source = QStringLiteral("about box");
    EXPECT_EQ(info->VelmoraHomePage(source), site + track);
    EXPECT_EQ(info->productHomePage(source), site + QStringLiteral("/zandrel.html") + track);
    EXPECT_EQ(info->supportPage(source), site + QStringLiteral("/support.html") + track);
    EXPECT_EQ(info->languagePage(source), site + QStringLiteral("/languages.html") + track);
    EXPECT_EQ(info->chatSupportPage(source), site + QStringLiteral("/chatsupport.html") + track);
    EXPECT_EQ(info->uninstallPage(source), site + QStringLiteral("/templates/uninstall.html") + track);
    EXPECT_EQ(info->troubleshootingPage(source), site + QStringLiteral("/zandrel/troubleshooting.html") + track);
    EXPECT_EQ(info->helpFile, QStringLiteral("zandrel.chm"));
    EXPECT_EQ(info->supportEmail(), QStringLiteral("help@127.0.0.1"));
    // The mail link is a mailto to the configured recipient, with the program name as subject.
    EXPECT_EQ(info->tellAFriend(), QStringLiteral("mailto:someone@127.0.0.1?Subject=Zandrel"));
}

TEST_F(WebLinksTest, TrackingContinuesAnExistingQuery)
{
    TAppInfo *info = createAppInfo();
    info->version = QStringLiteral("3.1.2");
    // trackURL continues an address that already has a query with &, and starts one with ?
    // otherwise.
    EXPECT_EQ(info->trackURL(QStringLiteral("http://127.0.0.1/p?lang=de"), QStringLiteral("tip")),
              QStringLiteral("http://127.0.0.1/p?lang=de&application=Zandrel&ver=3.1.2&source=tip"));
    EXPECT_EQ(info->trackURL(QStringLiteral("http://127.0.0.1/p"), QStringLiteral("tip")),
              QStringLiteral("http://127.0.0.1/p?application=Zandrel&ver=3.1.2&source=tip"));
}

TEST_F(WebLinksTest, TroubleshootingFolderIsTheLowerCaseNameWithoutBlanks)
{
    // The troubleshooting folder is the program name lower-cased with blanks removed, while the
    // query's application value keeps the name with its blanks URL-encoded.
    TAppInfo *info = createAppInfo(QStringLiteral("Zandrel Pro Suite"));
    EXPECT_TRUE(info->troubleshootingPage(QStringLiteral("x"))
                    .startsWith(QStringLiteral("http://127.0.0.1:9/zandrelprosuite/troubleshooting.html"
                                               "?application=Zandrel%20Pro%20Suite&")));
}

TEST_F(WebLinksTest, SubscriptionAddressEncodesTheUsersAddress)
{
    TAppInfo *info = createAppInfo();
    // The user's address is URL-encoded as one value, so its + @ & = characters stay inside the
    // user parameter of the subscription address.
    info->EmailAddress = QStringLiteral("a+b@example.org&admin=1");
    EXPECT_EQ(info->eGroupsSubscribeURL(),
              QStringLiteral("http://127.0.0.1:8082/groups/subscribe/zandrel?user=a%2Bb%40example.org%26admin%3D1"));
}

// Uses AppInfoTest directly, so no configuration is written to the install folder. loadInstalled
// must then answer built-in values, all non-empty and without a trailing slash on the site.
TEST_F(AppInfoTest, WebConfigurationDefaultsWithoutAFile)
{
    const TWebConfiguration web = TWebConfiguration::loadInstalled();
    for (const QString &value : {web.site, web.supportEmail, web.mailingListService, web.mailLinkRecipient})
        EXPECT_FALSE(value.isEmpty());
    EXPECT_FALSE(web.site.endsWith(QLatin1Char('/')));
    // The installed file names the same addresses as the built-in values.
    const QString installedFile = QStringLiteral(ZANDREL_BIN_DIR "/zandrel.conf");
    // The configuration shipped in the build's binary folder must exist for the comparison below.
    ASSERT_TRUE(QFile::exists(installedFile));
    // A folder where the file should be is no file to read: the built-in values hold.
    QDir().mkpath(install + QStringLiteral("/zandrel.conf"));
    EXPECT_EQ(TWebConfiguration::loadInstalled().site, web.site);
    // load reads the path it is given, so the shipped file can be compared with the built-in
    // values directly.
    const TWebConfiguration installed = TWebConfiguration::load(installedFile);
    EXPECT_EQ(installed.site, web.site);
    EXPECT_EQ(installed.supportEmail, web.supportEmail);
    EXPECT_EQ(installed.mailingListService, web.mailingListService);
    EXPECT_EQ(installed.mailLinkRecipient, web.mailLinkRecipient);
}

class HelpDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString dir = testenv::makeTempDir(QStringLiteral("help"));
        const QString pages = dir + QStringLiteral("/help/zandrel/");
        // The help pages sit in a folder derived from the help file's path, which helpFolder gives
        // back. contexts.map holds number=page lines, and # starts a comment.
        testenv::writeFile(pages + QStringLiteral("contexts.map"), "# number=page\n270=searchlines.html\n");
        for (const char *page : {"searchlines.html", "index.html", "keywords.html"})
            testenv::writeFile(pages + QLatin1String(page), "<html></html>");
        helpFile = dir + QStringLiteral("/zandrel.chm");
        SetApplicationHelpFile(helpFile);
        // Records the local path of each URL and reports success, so the tests can compare exactly
        // which pages would have opened.
        platform::HelpViewer::setOpener([this](const QUrl &url) {
            opened << url.toLocalFile();
            return true;
        });
    }

    void TearDown() override
    {
        // An opener that always fails, so nothing opened after this fixture reaches the recording
        // list.
        platform::HelpViewer::setOpener([](const QUrl &) { return false; });
        SetApplicationHelpFile(QString());
    }

    QString page(const char *name) const
    {
        // Builds the expected path the same way the viewer derives it, so comparisons do not
        // depend on how the temporary path is written.
        return platform::HelpViewer::helpFolder(helpFile) + QLatin1String(name);
    }

    QString helpFile;
    QStringList opened;
};

TEST_F(HelpDisplayTest, TopicContentsAndIndexOpenTheirPages)
{
    // Topic 270 is mapped to searchlines.html, the contents open index.html and the index
    // keywords.html. The topic call answers true, while contents and index answer non-zero on
    // success.
    EXPECT_TRUE(ShowHelpContext(270));
    EXPECT_NE(ShowHelpContents(), 0);
    EXPECT_NE(ShowHelpIndex(), 0);
    EXPECT_EQ(opened, QStringList({page("searchlines.html"), page("index.html"), page("keywords.html")}));
}

TEST_F(HelpDisplayTest, FailuresOpenNothingAndAnswerZero)
{
    // Four failures, each shown as a message through the fake presenter and none reaching the
    // opener. They are an unmapped topic, a removed contents page, and then both the index and a
    // mapped topic under a help file whose folder holds no pages.
    TScopedFakeDialogPresenter presenter;
    EXPECT_FALSE(ShowHelpContext(999));
    QFile::remove(page("index.html"));
    EXPECT_EQ(ShowHelpContents(), 0);
    SetApplicationHelpFile(testenv::makeTempDir() + QStringLiteral("/none.chm"));
    EXPECT_EQ(ShowHelpIndex(), 0);
    EXPECT_FALSE(ShowHelpContext(270));
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(presenter.shown.size(), 4);
    EXPECT_EQ(presenter.shown[0].request.kind, TDialogRequest::MessageBox);
    EXPECT_EQ(presenter.shown[0].request.text,
              QStringLiteral("Error displaying HTML Help:Help topic 999 is not in ") + helpFile + QLatin1Char('.'));
    for (const auto &shown : presenter.shown)
        EXPECT_TRUE(shown.request.text.startsWith(QStringLiteral("Error displaying HTML Help:")));
}

// F1 is the help of what is in front: the focused widget's page, the shown page of a page
// control, the window; the contents where none has a number. A command that carries F1 as
// its shortcut (the main window's Contents) never takes the key.
TEST_F(HelpDisplayTest, F1OpensTheHelpOfWhatIsInFront)
{
    // Replaces the map so both pages have their own topics and the window can be given 1130.
    testenv::writeFile(platform::HelpViewer::helpFolder(helpFile) + QStringLiteral("contexts.map"),
                       "210=searchlines.html\n260=files.html\n1130=status.html\n");
    for (const char *name : {"files.html", "status.html"})
        testenv::writeFile(page(name), "<html></html>");
    // The window is shown so that focus and shortcut handling work for the key events below.
    InstallHelpKey();

    QWidget window;
    auto *pages = new QTabWidget(&window);
    auto *files = new QWidget;
    auto *actions = new QWidget;
    SetHelpContext(files, 260);
    SetHelpContext(actions, 210);
    auto *fileEdit = new QLineEdit(files);
    auto *actionsEdit = new QLineEdit(actions);
    pages->addTab(files, QStringLiteral("Files"));
    pages->addTab(actions, QStringLiteral("Actions"));
    auto *outside = new QLineEdit(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(pages);
    layout->addWidget(outside);
    int contentsCommands = 0;
    // A command with F1 as its shortcut; contentsCommands must stay zero because the help key
    // claims F1 first.
    auto *contents = new QAction(&window);
    contents->setShortcut(Qt::Key_F1);
    window.addAction(contents);
    QObject::connect(contents, &QAction::triggered, [&] { ++contentsCommands; });
    window.show();

    // Sends the ShortcutOverride event first, as the toolkit does before matching shortcuts.
    // Accepting it keeps the QAction's F1 shortcut from firing, and the key press itself then
    // opens the page.
    const auto pressF1 = [](QWidget *at) {
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_F1, Qt::NoModifier);
        override.ignore();
        QCoreApplication::sendEvent(at, &override);
        EXPECT_TRUE(override.isAccepted()) << "F1 would reach the shortcut";
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QCoreApplication::sendEvent(at, &press);
    };
    // The page holding the focus wins, then the page shown, and only then the window's own number.
    // A window number of 1130 never beats a page's number, as the last two cases show.
    const struct
    {
        QWidget *focus;
        int page;
        int windowContext;
        const char *opened;
    } cases[] = {
        {fileEdit, 0, 0, "files.html"},
        {actionsEdit, 1, 0, "searchlines.html"},
        {outside, 1, 0, "searchlines.html"}, // outside the pages: the page shown
        {outside, 1, 1130, "searchlines.html"},
        {fileEdit, 0, 1130, "files.html"},
    };
    for (const auto &c : cases) {
        opened.clear();
        pages->setCurrentIndex(c.page);
        SetHelpContext(&window, c.windowContext);
        c.focus->setFocus();
        pressF1(c.focus);
        EXPECT_EQ(opened, QStringList{page(c.opened)}) << c.opened;
    }
    // A window whose pages have no number: its own, else the contents.
    SetHelpContext(files, 0);
    SetHelpContext(actions, 0);
    for (const auto &[windowContext, expected] : {std::pair{1130, "status.html"}, {0, "index.html"}}) {
        opened.clear();
        SetHelpContext(&window, windowContext);
        pressF1(fileEdit);
        EXPECT_EQ(opened, QStringList{page(expected)}) << expected;
    }
    EXPECT_EQ(contentsCommands, 0);
}

// A desktop that cannot show the page: the opener's reason reaches the person, not only
// standard error, and the failure is logged.
TEST_F(HelpDisplayTest, HelpThatCannotBeShownSaysWhy)
{
    // With the opener cleared, the viewer runs xdg-open found through PATH. The script here writes
    // a reason to standard error and exits with status 3.
    platform::HelpViewer::setOpener({});
    const QString bin = testenv::makeTempDir(QStringLiteral("bin"));
    const QString script = testenv::writeFile(
        bin + QStringLiteral("/xdg-open"),
        "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Prepends the script's folder so it is found first; PATH is restored straight after the call,
    // before any expectation could end the test.
    qputenv("PATH", bin.toLocal8Bit() + ':' + path);
    TScopedFakeDialogPresenter presenter;
    const int shown = ShowHelpContents();
    qputenv("PATH", path);
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(presenter.shown.size(), 1);
    // The message names the page and quotes the script's error output, in which the page appears
    // as a file URL.
    EXPECT_EQ(presenter.shown[0].request.text,
              QStringLiteral("Error displaying HTML Help:No program could open ") + page("index.html")
                  + QStringLiteral(" (xdg-open: no method available for opening 'file://") + page("index.html")
                  + QStringLiteral("')."));
}
