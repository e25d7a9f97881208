#include "tst_appinfo_env.h"

#include "foundation/core/DialogPresenter.h"
#include "platform/HelpViewer.h"

#include <QDir>
#include <QFile>
#include <QUrl>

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
    EXPECT_EQ(info->tellAFriend(), QStringLiteral("mailto:someone@127.0.0.1?Subject=Zandrel"));
}

TEST_F(WebLinksTest, TrackingContinuesAnExistingQuery)
{
    TAppInfo *info = createAppInfo();
    info->version = QStringLiteral("3.1.2");
    EXPECT_EQ(info->trackURL(QStringLiteral("http://127.0.0.1/p?lang=de"), QStringLiteral("tip")),
              QStringLiteral("http://127.0.0.1/p?lang=de&application=Zandrel&ver=3.1.2&source=tip"));
    EXPECT_EQ(info->trackURL(QStringLiteral("http://127.0.0.1/p"), QStringLiteral("tip")),
              QStringLiteral("http://127.0.0.1/p?application=Zandrel&ver=3.1.2&source=tip"));
}

TEST_F(WebLinksTest, TroubleshootingFolderIsTheLowerCaseNameWithoutBlanks)
{
    TAppInfo *info = createAppInfo(QStringLiteral("Zandrel Pro Suite"));
    EXPECT_TRUE(info->troubleshootingPage(QStringLiteral("x"))
                    .startsWith(QStringLiteral("http://127.0.0.1:9/zandrelprosuite/troubleshooting.html"
                                               "?application=Zandrel%20Pro%20Suite&")));
}

TEST_F(WebLinksTest, SubscriptionAddressEncodesTheUsersAddress)
{
    TAppInfo *info = createAppInfo();
    info->EmailAddress = QStringLiteral("a+b@example.org&admin=1");
    EXPECT_EQ(info->eGroupsSubscribeURL(),
              QStringLiteral("http://127.0.0.1:8082/groups/subscribe/zandrel?user=a%2Bb%40example.org%26admin%3D1"));
}

TEST_F(AppInfoTest, WebConfigurationDefaultsWithoutAFile)
{
    const TWebConfiguration web = TWebConfiguration::loadInstalled();
    for (const QString &value : {web.site, web.supportEmail, web.mailingListService, web.mailLinkRecipient})
        EXPECT_FALSE(value.isEmpty());
    EXPECT_FALSE(web.site.endsWith(QLatin1Char('/')));
    // The installed file names the same addresses as the built-in values.
    const QString installedFile = QStringLiteral(ZANDREL_BIN_DIR "/zandrel.conf");
    ASSERT_TRUE(QFile::exists(installedFile));
    // A folder where the file should be is no file to read: the built-in values hold.
    QDir().mkpath(install + QStringLiteral("/zandrel.conf"));
    EXPECT_EQ(TWebConfiguration::loadInstalled().site, web.site);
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
        testenv::writeFile(pages + QStringLiteral("contexts.map"), "# number=page\n270=searchlines.html\n");
        for (const char *page : {"searchlines.html", "index.html", "keywords.html"})
            testenv::writeFile(pages + QLatin1String(page), "<html></html>");
        helpFile = dir + QStringLiteral("/zandrel.chm");
        SetApplicationHelpFile(helpFile);
        platform::HelpViewer::setOpener([this](const QUrl &url) {
            opened << url.toLocalFile();
            return true;
        });
    }

    void TearDown() override
    {
        platform::HelpViewer::setOpener([](const QUrl &) { return false; });
        SetApplicationHelpFile(QString());
    }

    QString page(const char *name) const
    {
        return platform::HelpViewer::helpFolder(helpFile) + QLatin1String(name);
    }

    QString helpFile;
    QStringList opened;
};

TEST_F(HelpDisplayTest, TopicContentsAndIndexOpenTheirPages)
{
    EXPECT_TRUE(ShowHelpContext(270));
    EXPECT_NE(ShowHelpContents(), 0);
    EXPECT_NE(ShowHelpIndex(), 0);
    EXPECT_EQ(opened, QStringList({page("searchlines.html"), page("index.html"), page("keywords.html")}));
}

TEST_F(HelpDisplayTest, FailuresOpenNothingAndAnswerZero)
{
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
