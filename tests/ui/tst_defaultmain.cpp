#include "ui/defaultmain.h"

#include "foundation/gui/ShellExc.h"
#include "platform/DdeServer.h"
#include "tst_defaultmain_support.h"

#include <QAction>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>

#include <future>

using uitest::MainWindowTest;

namespace {

// The base window with the smallest product part: no controls, its own application
// information, and an application end that is only counted.
class TTestMainForm : public TdefaultForm
{
public:
    explicit TTestMainForm(const QStringList &parameters)
    {
        setCommandLine(parameters);
    }
    void saveSettings(TSettingsBase *) override { ++controlsSaved; }
    void drop(QDropEvent *event) { dropEvent(event); }
    int controlsSaved = 0;
    int terminations = 0;

protected:
    void createAppInfo() override
    {
        TAppInfo::Create(QStringLiteral("Zandrel"), QStringLiteral("zandrel"), QString(),
                         QStringLiteral("https://maker.example"), QStringLiteral("zandrel.chm"));
    }
    void prepareEmailAttachments(TEmailAttachments &, QString &, QString &) override {}
    void terminateApplication() override { ++terminations; }
};

class DefaultMain : public MainWindowTest
{
protected:
    std::unique_ptr<TTestMainForm> make(const QStringList &parameters = {})
    {
        FreeAppInfo(); // each window is the first of its process
        std::unique_ptr<TTestMainForm> form(new TTestMainForm(parameters));
        form->afterConstruction();
        pump(); // afterCreate
        return form;
    }
    static TOfficeBase *office(TdefaultForm &form) { return static_cast<TOfficeBase *>(form.settings()); }
};

} // namespace

TEST_F(DefaultMain, CaptionShowsFileNameModifiedStateAndProgram)
{
    auto form = make();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Untitled - Zandrel"));
    form->changeOccured();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Untitled (modified) - Zandrel"));
    EXPECT_EQ(ApplicationTitle(), form->windowTitle());

    form->SaveFile(dir + QStringLiteral("/mine.zdx"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("mine.zdx - Zandrel"));
    EXPECT_EQ(form->controlsSaved, 1);
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/mine.zdx")));
}

// Opening another file while the document is modified: the answer to "Save current
// settings?" and what happens to the save decide whether the other file opens.
TEST_F(DefaultMain, OpeningAnotherFileAsksToSaveTheModifiedDocument)
{
    struct Case
    {
        const char *name;
        bool titled;          // the document has a file
        std::vector<int> answers; // the question, then the save dialog when there is one
        bool chooseSaveName;  // the save dialog gets a name
        bool opened;
        bool saved;
    };
    const Case cases[] = {
        {"cancel", true, {mrCancel}, false, false, false},
        {"no", true, {mrNo}, false, true, false},
        {"yes, titled", true, {mrYes}, false, true, true},
        {"yes, untitled, dialog cancelled", false, {mrYes, mrCancel}, false, false, false},
        {"yes, untitled, name chosen", false, {mrYes, mrOk}, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        freshStart();
        presenter.shown.clear();
        const QString other = settingsFile(QStringLiteral("other.zdx"), QStringLiteral("*.other"));
        const QString own = dir + QStringLiteral("/own.zdx");
        QFile::remove(own);
        auto form = make();
        if (c.titled)
            form->SaveFile(own);
        office(*form)->FileType = QStringLiteral("*.own");
        form->changeOccured();
        const int savesBefore = form->controlsSaved;

        presenter.answers = QList<int>(c.answers.begin(), c.answers.end());
        if (c.chooseSaveName)
            answerFileDialog(own);
        form->openFile(other);

        ASSERT_FALSE(presenter.shown.isEmpty());
        EXPECT_EQ(presenter.shown.first().request.text, QStringLiteral("Save current settings?"));
        EXPECT_EQ(form->controlsSaved > savesBefore, c.saved);
        EXPECT_EQ(form->settings()->current_filename() == other, c.opened);
        EXPECT_EQ(office(*form)->FileType, c.opened ? QStringLiteral("*.other") : QStringLiteral("*.own"));
        EXPECT_EQ(form->hasChanged(), !c.opened);
        EXPECT_EQ(form->recentFileList().contains(other), c.opened);
        EXPECT_EQ(QFileInfo::exists(own), c.saved || c.titled);
    }
}

TEST_F(DefaultMain, SaveOnAnUntitledDocumentAsksForAName)
{
    auto form = make();
    script({mrCancel});
    form->Save1Click();
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_EQ(presenter.shown.first().request.kind, TDialogRequest::Form);
    EXPECT_EQ(presenter.shown.first().request.text, QStringLiteral("Save Zandrel settings"));
    EXPECT_TRUE(form->settings()->current_filename().isEmpty());

    const QString chosen = dir + QStringLiteral("/named.zdx");
    script({mrOk});
    answerFileDialog(chosen);
    form->Save1Click();
    EXPECT_EQ(form->settings()->current_filename(), chosen);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("named.zdx - Zandrel"));
}

TEST_F(DefaultMain, RecentFilesKeepOrderWithoutDuplicatesAndSurviveARestart)
{
    const QString a = settingsFile(QStringLiteral("a.zdx"), QStringLiteral("*.a"));
    const QString b = settingsFile(QStringLiteral("b.zdx"), QStringLiteral("*.b"));
    {
        auto form = make();
        form->openFile(a);
        form->openFile(b);
        form->openFile(a);
        EXPECT_EQ(form->recentFileList(), (QStringList{a, b}));
        for (int i = 0; i < TdefaultForm::maxRecentFiles + 2; ++i)
            form->AddToRecent(dir + QStringLiteral("/n%1.zdx").arg(i));
        EXPECT_EQ(form->recentFileList().size(), TdefaultForm::maxRecentFiles);
        form->setfRecentFiles(a + QStringLiteral("\r\n") + b);
        EXPECT_EQ(form->recentFileList(), (QStringList{a, b}));
        EXPECT_EQ(form->findChild<QMenu *>(QStringLiteral("Recentfiles1"))->actions().size(), 2);
    }
    ClearFileRegistryCache();
    FreeAppInfo();
    auto again = make();
    EXPECT_EQ(again->recentFileList(), (QStringList{a, b}));
}

TEST_F(DefaultMain, ARecentFileThatCannotBeOpenedLeavesTheList)
{
    const QString a = settingsFile(QStringLiteral("a.zdx"), QStringLiteral("*.a"));
    const QString gone = dir + QStringLiteral("/gone.zdx");
    auto form = make();
    form->setfRecentFiles(gone + QLatin1Char('\n') + a);
    form->recentFilesClick(gone);
    EXPECT_EQ(form->recentFileList(), QStringList{a});
    EXPECT_FALSE(QFileInfo::exists(gone)); // not made anew with defaults
    EXPECT_TRUE(presenter.shown.isEmpty());
}

TEST_F(DefaultMain, OlderRegistryValuesAreMigratedOnce)
{
    const QString key = QStringLiteral("SOFTWARE\\Velmora\\Zandrel");
    // Twenty tips beside the program: start-up shows the stored tip and moves the number on.
    const QString install = testenv::makeTempDir(QStringLiteral("install"));
    testenv::writeFile(install + QStringLiteral("/TIPS.TXT"), QByteArray("*tip\r\n").repeated(20));
    SetRunningModuleFileName(install + QStringLiteral("/zandrel"));
    {
        TRegistry reg(store);
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteString(QStringLiteral("RecentFiles"), QStringLiteral("/x/a.zdx\r\n/x/b.zdx"));
        reg.WriteString(QStringLiteral("Language"), QStringLiteral("English"));
        reg.WriteInteger(QStringLiteral("ShowTips"), 0);
        reg.WriteInteger(QStringLiteral("CurrentTip"), 5);
    }
    {
        auto form = make();
        EXPECT_EQ(form->recentFileList(), (QStringList{QStringLiteral("/x/a.zdx"), QStringLiteral("/x/b.zdx")}));
        EXPECT_TRUE(form->showTips());
        EXPECT_EQ(form->currentTip(), 6);
        EXPECT_FALSE(store->keyExists(platform::RegistryRoot::CurrentUser, key));
    }
    // A later start reads the file registry, even when older values appear again.
    {
        TRegistry reg(store);
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteInteger(QStringLiteral("CurrentTip"), 9);
    }
    ClearFileRegistryCache();
    FreeAppInfo();
    auto again = make();
    EXPECT_EQ(again->currentTip(), 7);
    EXPECT_TRUE(store->keyExists(platform::RegistryRoot::CurrentUser, key));
}

TEST_F(DefaultMain, TheLastOfTheCountedRunsEndsTheProgramWhenAsked)
{
    auto form = make({QStringLiteral("/Q")});
    EXPECT_TRUE(form->exitOnCompletion);
    form->increaseThreadCount();
    form->increaseThreadCount();
    form->reduceThreadCount();
    EXPECT_EQ(form->terminations, 0);
    form->reduceThreadCount();
    EXPECT_EQ(form->terminations, 1);
    EXPECT_EQ(form->threadCount, 0);
    form->reduceThreadCount();
    EXPECT_EQ(form->threadCount, 0);
    EXPECT_EQ(form->terminations, 1);
}

TEST_F(DefaultMain, MacrosFromAnotherProgramOpenSettingsFiles)
{
    const QString a = settingsFile(QStringLiteral("a.zdx"), QStringLiteral("*.a"));
    auto form = make();
    ASSERT_TRUE(form->appDDE()->isListening());

    auto sent = std::async(std::launch::async, [&] {
        return platform::ddeExecute(QStringLiteral("Zandrel"), QStringLiteral("[FileOpen(\"") + a + QStringLiteral("\")]"));
    });
    QElapsedTimer timer;
    timer.start();
    while (form->settings()->current_filename() != a && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(form->settings()->current_filename(), a);

    // Without a closing quote the rest of the text names the file.
    const QString b = settingsFile(QStringLiteral("b.zdx"), QStringLiteral("*.b"));
    form->AppDDEExecuteMacro(QStringLiteral("[FileOpen(\"") + b);
    EXPECT_EQ(form->settings()->current_filename(), b);

    form->AppDDEExecuteMacro(QStringLiteral("[FileClose()]"));
    EXPECT_EQ(shownTexts().last(), QStringLiteral("Invalid DDE message [FileClose()]"));
    EXPECT_EQ(form->settings()->current_filename(), b);
}

TEST_F(DefaultMain, DroppedSettingsFilesOpenAndOtherFilesAreIgnored)
{
    const QString a = settingsFile(QStringLiteral("a.zdx"), QStringLiteral("*.a"));
    const QString other = testenv::writeFile(dir + QStringLiteral("/book.xlsx"), "x");
    auto form = make();
    ASSERT_TRUE(form->acceptDrops());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(other), QUrl::fromLocalFile(a)});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    form->drop(&drop);
    EXPECT_EQ(form->settings()->current_filename(), a) << shownTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(form->recentFileList(), QStringList{a});
}

TEST_F(DefaultMain, ClosingAModifiedDocumentAsksAndCanBeStopped)
{
    auto form = make();
    form->show();
    form->changeOccured();
    script({mrCancel});
    EXPECT_FALSE(form->close());
    // Yes, then cancelling the save dialog, keeps the window open too.
    script({mrYes, mrCancel});
    EXPECT_FALSE(form->close());
    script({mrNo});
    EXPECT_TRUE(form->close());
    // The options still go to the default settings file, untitled.
    EXPECT_EQ(form->controlsSaved, 1);
    EXPECT_TRUE(QFileInfo::exists(form->settings()->GetCurrentFileName(QString())));
}

TEST_F(DefaultMain, CommandLineSwitches)
{
    const QString a = settingsFile(QStringLiteral("a.zdx"), QStringLiteral("*.a"));
    const QString list = testenv::writeFile(dir + QStringLiteral("/params.txt"),
                                            (QStringLiteral("/F=") + a + QStringLiteral("\n\n/Z=x\n")).toUtf8());
    auto form = make({QStringLiteral("/HIDDEN"), QStringLiteral("/Z=") + list, QStringLiteral("/bogus"),
                      QStringLiteral("-debug")});
    EXPECT_EQ(form->settings()->current_filename(), a);
    EXPECT_EQ(shownTexts(), (QStringList{QStringLiteral("Invalid command line parameter /Z=x"),
                                         QStringLiteral("Invalid command line parameter /bogus")}));
    EXPECT_TRUE(form->findChild<QAction *>(QStringLiteral("Setapplicaitonloglevel1"))->isVisible());
}

TEST_F(DefaultMain, WindowLimitsAndSizeInTheStatusBar)
{
    auto form = make();
    // Never smaller than 750 x 500, nor than its pages need.
    EXPECT_EQ(form->minimumSize().expandedTo(QSize(750, 500)), form->minimumSize());
    form->resize(900, 700);
    form->show();
    pump();
    EXPECT_EQ(form->findChild<QStatusBar *>()->currentMessage(),
              QStringLiteral("Width: %1  Height: %2").arg(form->width()).arg(form->height()));
}

TEST_F(DefaultMain, UninstallOpensItsPageAndEndsBeforeAnythingIsLoaded)
{
    QList<QUrl> opened;
    SetDesktopUrlOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    {
        auto form = make({QStringLiteral("/UNINSTALL")});
        EXPECT_EQ(form->terminations, 1);
        EXPECT_EQ(form->settings(), nullptr);
        EXPECT_EQ(form->formData(), nullptr);
    } // destruction copes with what was never made
    SetDesktopUrlOpener({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().toString().startsWith(QStringLiteral("https://maker.example/templates/uninstall.html")))
        << opened.first().toString().toStdString();
}

namespace {
class TRibbonMainForm : public TTestMainForm, public IRibbonAware
{
public:
    TRibbonMainForm() : TTestMainForm({}) {}
    void RecentFileAdded(const QString &fileName) override { added << fileName; }
    QStringList added;
};
} // namespace

TEST_F(DefaultMain, AWindowWithARibbonHearsOfEveryRecentFile)
{
    FreeAppInfo();
    std::unique_ptr<TRibbonMainForm> form(new TRibbonMainForm);
    form->afterConstruction();
    pump();
    EXPECT_TRUE(form->IsRibbonAware());
    const QString a = settingsFile(QStringLiteral("a.zdx"), QStringLiteral("*.a"));
    form->openFile(a);
    form->AddToRecent(QStringLiteral("/x/b.zdx"));
    EXPECT_EQ(form->added, (QStringList{a, QStringLiteral("/x/b.zdx")}));
    EXPECT_FALSE(make()->IsRibbonAware());
}

TEST_F(DefaultMain, EditCommandsGoToTheFocusedControl)
{
    auto form = make();
    auto *edit = new QLineEdit(form->findChild<QWidget *>(QStringLiteral("mainPanel")));
    edit->setText(QStringLiteral("some text"));
    form->show();
    QApplication::setActiveWindow(form.get());
    edit->setFocus();
    pump();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    form->findChild<QAction *>(QStringLiteral("SelectAll1"))->trigger();
    EXPECT_EQ(edit->selectedText(), QStringLiteral("some text"));
    form->findChild<QAction *>(QStringLiteral("Cut1"))->trigger();
    pump(); // cut is posted
    EXPECT_EQ(edit->text(), QString());
    form->findChild<QAction *>(QStringLiteral("Paste1"))->trigger();
    pump();
    EXPECT_EQ(edit->text(), QStringLiteral("some text"));
}

TEST_F(DefaultMain, TheTipsMenuItemTogglesAndShowsTheSetting)
{
    auto form = make();
    auto *item = form->findChild<QAction *>(QStringLiteral("ShowTipoftheDay1"));
    EXPECT_TRUE(item->isChecked()); // tips are on for a new user
    item->trigger();
    EXPECT_FALSE(form->showTips());
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    EXPECT_TRUE(form->showTips());
    EXPECT_TRUE(item->isChecked());
    // Another caller only switches them on.
    form->ShowTipoftheDay1Click(nullptr);
    EXPECT_TRUE(form->showTips());
}

TEST_F(DefaultMain, LanguageFilesThatKnowTheWebMenuItemByItsFormerNameStillTranslateIt)
{
    const struct
    {
        const char *keys;
        const char *caption;
    } cases[] = {
        {"CompanyontheWeb1.Caption=Der Hersteller im Web\r\n", "Der Hersteller im Web"},
        // The current name wins over the former one.
        {"CompanyontheWeb1.Caption=alt\r\nVelmoraontheWeb1.Caption=neu\r\n", "neu"},
        {"", "Velmora on the Web"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        for (const QString &name : {LocalLanguageName(), QStringLiteral("English")})
            testenv::writeFile(languageFolder() + name + QStringLiteral(".ini"),
                               QByteArray("[global]\r\n[TdefaultForm]\r\n") + c.keys);
        auto form = make();
        EXPECT_EQ(form->findChild<QAction *>(QStringLiteral("VelmoraontheWeb1"))->text(), QLatin1String(c.caption));
    }
}
