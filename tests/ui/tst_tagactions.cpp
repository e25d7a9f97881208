// The help and web commands: each tag opens its page or document through the desktop or the
// help viewer, with its progress text; an unknown tag is refused with the component's name.

#include "tst_help_support.h"
#include "ui/TagActions.h"

#include <QAction>

using uitest::InstalledProgramTest;
using uitest::OpenedRecorder;

namespace {

class TagActions : public InstalledProgramTest
{
protected:
    void SetUp() override
    {
        InstalledProgramTest::SetUp();
        // The release notes installed in lower case: the command's "WhatsNew.Txt" finds it.
        testenv::writeFile(install + QStringLiteral("whatsnew.txt"), "notes");
        testenv::writeFile(install + QStringLiteral("Products.Txt"), "products");
        testenv::writeFile(install + QStringLiteral("help/zandrel/index.html"), "<html/>");
        testenv::writeFile(install + QStringLiteral("help/zandrel/keywords.html"), "<html/>");
        testenv::writeFile(install + QStringLiteral("zandrel.conf"),
                           "[Web]\nSite=https://maker.example/\nSupportEmail=help@maker.example\n"
                           "MailingListService=https://lists.example/g\nMailLinkRecipient=friend@example.org\n");
    }
};

QAction *command(QObject *owner, const char *name, int tag)
{
    auto *a = new QAction(owner);
    a->setObjectName(QLatin1String(name));
    a->setProperty("tag", tag);
    return a;
}

} // namespace

TEST_F(TagActions, EachTagOpensItsTargetWithItsProgressText)
{
    auto form = makeForm();
    GetAppInfo()->EmailAddress = QStringLiteral("me+x@home.example");
    const QString tracking = QStringLiteral("application=Zandrel&ver=") + UrlEncode(GetAppInfo()->version);
    struct Case
    {
        const char *name;
        int tag;
        QString target;   // what the desktop or the help viewer is asked to open
        bool help;        // through the help viewer
        QString progress; // the text the open callback gets; empty for help pages
    };
    const QString document = QStringLiteral("Opening document ");
    const QString page = QStringLiteral("Opening web page ");
    const Case cases[] = {
        {"Contents1", 0, QUrl::fromLocalFile(install + QStringLiteral("help/zandrel/index.html")).toString(), true, {}},
        {"Index1", 9, QUrl::fromLocalFile(install + QStringLiteral("help/zandrel/keywords.html")).toString(), true, {}},
        {"ReleaseNotes1", 1, QUrl::fromLocalFile(install + QStringLiteral("whatsnew.txt")).toString(), false, document},
        {"otherProductsButton", 4, QUrl::fromLocalFile(install + QStringLiteral("Products.Txt")).toString(), false,
         document},
        {"ProductHomePage1", 6,
         QStringLiteral("https://maker.example/zandrel.html?") + tracking + QStringLiteral("&source=ProductHomePage1"),
         false, page},
        {"VelmoraontheWeb1", 7, QStringLiteral("https://maker.example?") + tracking + QStringLiteral("&source=VelmoraontheWeb1"),
         false, page},
        {"OnlineSupportLabel", 8,
         QStringLiteral("https://maker.example/support.html?") + tracking + QStringLiteral("&source=OnlineSupportLabel"),
         false, page},
        {"Subscribe1", 10, QStringLiteral("https://lists.example/g/subscribe/zandrel?user=me%2Bx%40home.example"), false, page},
        {"chatLogLabel", 12,
         QStringLiteral("https://maker.example/chatsupport.html?") + tracking + QStringLiteral("&source=chatLogLabel"),
         false, QStringLiteral("Opening web page %s")},
        {"MoreLanguages", 13,
         QStringLiteral("https://maker.example/languages.html?") + tracking + QStringLiteral("&source=MoreLanguages"),
         false, page},
        {"TellAFriend1", 14, QStringLiteral("mailto:friend@example.org?Subject=Zandrel"), false, page},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QAction *sender = command(form.get(), c.name, c.tag);
        {
            OpenedRecorder opened;
            form->Usermanual1Click(sender);
            const QList<QUrl> &seen = c.help ? opened.helpPages : opened.urls;
            ASSERT_EQ(seen.size(), 1);
            EXPECT_EQ(seen.first().toString(), c.target);
            EXPECT_TRUE((c.help ? opened.urls : opened.helpPages).isEmpty());
        }
        // The same action with a recording open callback shows its progress text.
        QStringList progress;
        {
            OpenedRecorder quiet;
            DoTagAction(sender, [&](const QString &text, const QString &) { progress << text; });
        }
        EXPECT_EQ(progress, c.help ? QStringList() : QStringList{c.progress});
    }
    EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join(QLatin1Char('|')).toStdString();
}

TEST_F(TagActions, HelpThatIsNotCompiledHelpOpensAsADocument)
{
    auto form = makeForm();
    SetApplicationHelpFile(testenv::writeFile(install + QStringLiteral("manual.pdf"), "%PDF"));
    OpenedRecorder opened;
    for (int tag : {0, 9})
        form->Usermanual1Click(command(form.get(), "Contents1", tag));
    const QUrl manual = QUrl::fromLocalFile(install + QStringLiteral("manual.pdf"));
    EXPECT_EQ(opened.urls, (QList<QUrl>{manual, manual}));
    EXPECT_TRUE(opened.helpPages.isEmpty());

    // A help file named in lower case ".chm" is compiled help all the same.
    SetApplicationHelpFile(install + QStringLiteral("zandrel.chm"));
    form->Usermanual1Click(command(form.get(), "Contents1", 0));
    EXPECT_EQ(opened.helpPages.size(), 1);
}

TEST_F(TagActions, UnknownTagIsRefusedAndSupportMailNeedsACallback)
{
    auto form = makeForm();
    OpenedRecorder opened;
    QAction *bogus = command(form.get(), "Bogus1", 99);
    try {
        form->Usermanual1Click(bogus);
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("for tag 99 of Bogus1: QAction"));
    }
    // Tag 11 without an attachment callback does nothing and raises nothing.
    EXPECT_NO_THROW(DoTagAction(command(form.get(), "heading", 11), [](const QString &, const QString &) {}));
    EXPECT_TRUE(opened.urls.isEmpty());
}

// The about box's buttons come back to the help commands: the web site as tag 7, other
// products as tag 4.
TEST_F(TagActions, AboutButtonsOpenTheWebSiteAndTheProductsFile)
{
    auto form = makeForm();
    OpenedRecorder opened;
    QAction *button = command(form.get(), "webSiteButton", 0);
    GetAppInfo()->onButton(button, 3);
    GetAppInfo()->onButton(button, 4);
    ASSERT_EQ(opened.urls.size(), 2);
    EXPECT_TRUE(opened.urls[0].toString().startsWith(QStringLiteral("https://maker.example?application=")));
    EXPECT_EQ(opened.urls[1], QUrl::fromLocalFile(install + QStringLiteral("Products.Txt")));
}
