// The ribbon of the office main window: its markup against its element list, commands bound
// to the window's actions by name, galleries, application modes and recent items.

#include "ui/Ribbon.Helper.h"
#include "ui/Ribbon_defaultOfficeForm.h"
#include "ui/ribbon/ActionManager.Helper.h"
#include "ui/ribbon/ActionManager.h"
#include "ui/ribbon/RibbonMarkup.h"
#include "ui/ribbon/UIRibbon.h"

#include "platform/rtl/Exceptions.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QDir>
#include <QFrame>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Resource name that both the element list and the ribbon use; every lookup of the list and every
// Load in these tests go through it.
const QString ribbonName = QStringLiteral("Ribbon_TdefaultOfficeForm");

QString sourceMarkupFolder()
{
    // The markup folder is found from the test data folder: three levels up, then
    // resources/ribbon. SetUp points markup loading at it and TearDown resets it to an empty path.
    return QDir::cleanPath(QStringLiteral(ZANDREL_TEST_DATA "/../../../resources/ribbon"));
}

// A window's actions: one per command that the main window serves, named as the window names
// them, which is not always the letter case of the markup.
struct Window
{
    // Parent of every action that add creates, so the actions live exactly as long as this Window.
    // The ribbon is handed this manager to look commands up in.
    TActionManager actions;
    // Names of the actions in the order they ran, appended by the triggered connection made in
    // add; tests compare it with an expected list.
    QList<QString> triggered;

    // Creates an action named name and shown as caption, whose triggered signal appends name to
    // triggered. The lambda captures this; it stays valid because the action and its connection
    // belong to actions, a member of the same Window.
    QAction *add(const QString &name, const QString &caption)
    {
        auto *a = new QAction(caption, &actions);
        a->setObjectName(name);
        QObject::connect(a, &QAction::triggered, &actions, [this, name] { triggered.append(name); });
        actions.addAction(a);
        return a;
    }
};

class RibbonTest : public ::testing::Test
{
protected:
    // Runs before each test: registers the element lists, then points loading at the source
    // folder, so that both LookupListByResourceName and Load find the default form's list and its
    // markup.
    void SetUp() override
    {
        registerRibbonMarkup();
        SetRibbonMarkupFolder(sourceMarkupFolder());
    }
    // Clears the folder so that no later test inherits it.
    void TearDown() override { SetRibbonMarkupFolder(QString()); }

    // Every action-served command of the list gets an action named in upper case, except the two
    // elements whose names the window has no action for.
    void addEveryAction()
    {
        // Actions are named in upper case, so acnOpen1 gets ACNOPEN1; a command finds its action
        // only if the name lookup ignores case. The two names left out get no action at all.
        for (const TRibbonMarkupElement &e : TRibbonMarkupElementList::LookupListByResourceName(ribbonName)->Elements())
            if (e.Name.startsWith(QLatin1String("acn")) && e.Name != QLatin1String("acnash3") &&
                e.Name != QLatin1String("acnheofaword1"))
                window.add(e.Name.toUpper(), e.Name + QStringLiteral(" caption"));
        // The recent items command runs this action; it is added under the name the markup uses.
        window.add(QStringLiteral("cmdRecent"), QStringLiteral("Recent files"));
        // Actions the galleries use that no markup command names.
        window.add(QStringLiteral("acnClipboardcontentsc1"), QStringLiteral("Clipboard contents (^c)"));
        // The gallery test fills a gallery with these two names; neither has a command of its own
        // in the markup.
        window.add(QStringLiteral("acnEndash3"), QStringLiteral("En dash (^=)"));
    }

    std::unique_ptr<TUIRibbon> loadRibbon()
    {
        // Resource name and action manager are set before Load, because Load binds each command to
        // an action of the manager by name.
        auto r = std::make_unique<TUIRibbon>();
        r->SetResourceName(ribbonName);
        r->SetActionManager(&window.actions);
        r->Load();
        return r;
    }

    Window window;
};

TEST_F(RibbonTest, MarkupFileDeclaresEveryElementOfTheListWithItsIdsAndTexts)
{
    // The markup file is read on its own here and compared with the compiled element list for the
    // same ribbon.
    const TRibbonMarkup markup = TRibbonMarkup::load(sourceMarkupFolder() + QStringLiteral("/Ribbon_TdefaultOfficeForm.xml"));
    EXPECT_EQ(markup.resource, QStringLiteral("RIBBON_TDEFAULTOFFICEFORM_RIBBON"));
    EXPECT_EQ(markup.language, 1033);

    const auto &elements = TRibbonMarkupElementList::LookupListByResourceName(ribbonName)->Elements();
    // Asserted, not expected, so that the loop below never indexes past the shorter list.
    ASSERT_EQ(elements.size(), markup.commands.size());
    // Elements are compared by position, so the markup must also declare them in the list's order.
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const TRibbonMarkupElement &e = elements.at(i);
        const TRibbonMarkupElement &m = markup.commands.at(i);
        EXPECT_EQ(m.Name, e.Name);
        EXPECT_EQ(m.Id, e.Id) << e.Name.toStdString();
        EXPECT_EQ(m.LabelTitleResourceId, e.LabelTitleResourceId) << e.Name.toStdString();
        EXPECT_EQ(m.LabelDescriptionResourceId, e.LabelDescriptionResourceId) << e.Name.toStdString();
        EXPECT_EQ(m.TooltipTitleResourceId, e.TooltipTitleResourceId) << e.Name.toStdString();
        EXPECT_EQ(m.TooltipDescriptionResourceId, e.TooltipDescriptionResourceId) << e.Name.toStdString();
    }

    // Sample string ids with their exact texts. They must match character for character,
    // accelerator ampersands and quotes included.
    const struct
    {
        int id;
        const char *text;
    } texts[] = {
        {60001, "Home"},
        {60007, "Open a Lanthor settings file"},
        {60015, "&Save"},
        {60048, "Copyt Ctrl+C"},
        {60205, "Alt+F4"},
        {60207, "Microsoft \"Find What\" Codes"},
        {60213, "Manual link break (^|)"},
        {60238, "Any single character except those in the range ([!x-z])"},
        {60258, "Complex expressions codes"},
        {60261, "Other codes"},
    };
    for (const auto &t : texts)
        EXPECT_EQ(markup.text(t.id), QString::fromUtf8(t.text)) << t.id;
}

TEST_F(RibbonTest, CommandsAreServedByTheActionOfTheirNameInAnyCase)
{
    addEveryAction();
    auto ribbon = loadRibbon();

    // Every element must produce a command. Only action-type commands are then checked, against
    // the action that the case-insensitive lookup finds for the markup's own name.
    for (const TRibbonMarkupElement &e : TRibbonMarkupElementList::LookupListByResourceName(ribbonName)->Elements()) {
        TUICommand *c = ribbon->CommandById(e.Id);
        ASSERT_NE(c, nullptr) << e.Name.toStdString();
        if (c->CommandType() != ctAction)
            continue;
        QAction *expected = FindActionByName(&window.actions, e.Name);
        EXPECT_EQ(c->Action(), expected) << e.Name.toStdString();
    }
    // An element whose action the window lacks still has a command, only with no action bound.
    EXPECT_EQ(ribbon->CommandByName(QStringLiteral("acnash3"))->Action(), nullptr);
    EXPECT_EQ(ribbon->CommandByName(QStringLiteral("acnheofaword1"))->Action(), nullptr);
    // cmdRecent becomes the recent items command, yet it is still bound to the window's cmdRecent
    // action.
    EXPECT_EQ(ribbon->CommandByName(QStringLiteral("cmdRecent"))->CommandType(), ctRecentItems);
    EXPECT_NE(ribbon->RecentItems()->Action(), nullptr);

    // A button runs its action and shows its caption; no ribbon control takes the focus.
    auto *open = ribbon->findChild<QToolButton *>(QStringLiteral("acnOpen1"));
    ASSERT_NE(open, nullptr);
    // The button shows the caption that add gave the action, not a text from the markup.
    EXPECT_EQ(open->text(), QStringLiteral("acnOpen1 caption"));
    open->click();
    // The recorded name is the action's upper-case object name, which proves that the button ran
    // the window's own action.
    EXPECT_EQ(window.triggered, QList<QString>{QStringLiteral("ACNOPEN1")});
    // Checks every widget the ribbon owns, not only its buttons.
    for (QWidget *w : ribbon->findChildren<QWidget *>())
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->metaObject()->className();

    // A disabled action disables its command.
    FindActionByName(&window.actions, QStringLiteral("acnSave1"))->setEnabled(false);
    // Disabling the action is enough: the command and its button follow it at once, without
    // reloading the ribbon.
    EXPECT_FALSE(ribbon->CommandByName(QStringLiteral("acnSave1"))->Enabled());
    EXPECT_FALSE(ribbon->findChild<QToolButton *>(QStringLiteral("acnSave1"))->isEnabled());
}

TEST_F(RibbonTest, LoadFailsWithoutRegisteredListOrMarkup)
{
    // No list is registered under this name, so Load throws. After an empty list is created under
    // the name, Load still throws because the folder has no markup for it, and the ribbon stays
    // unloaded.
    TUIRibbon ribbon;
    ribbon.SetResourceName(QStringLiteral("NoSuchRibbon"));
    EXPECT_THROW(ribbon.Load(), Exception);
    TRibbonMarkupElementList::Create(QStringLiteral("NoSuchRibbon"));
    EXPECT_THROW(ribbon.Load(), Exception);
    EXPECT_FALSE(ribbon.IsLoaded());
}

TEST(FindActionByNameTest, ComparesNamesWithoutCaseAndTakesTheFirst)
{
    TActionManager list;
    // The actions get no caption and no triggered tracking; only their names matter to
    // FindActionByName.
    auto add = [&](const QString &name) {
        auto *a = new QAction(&list);
        a->setObjectName(name);
        list.addAction(a);
        return a;
    };
    // Added first, so that the empty name matches this unnamed action before any other.
    QAction *unnamed = add(QString());
    QAction *first = add(QStringLiteral("acnOpen1"));
    add(QStringLiteral("ACNOPEN1"));
    // Both named actions match "AcnOpen1" when case is ignored; the first one added is returned.
    EXPECT_EQ(FindActionByName(&list, QStringLiteral("AcnOpen1")), first);
    EXPECT_EQ(FindActionByName(&list, QString()), unnamed);
    // A name that is only a prefix of an action's name finds nothing.
    EXPECT_EQ(FindActionByName(&list, QStringLiteral("acnOpen")), nullptr);
    // A null manager gives a null result.
    EXPECT_EQ(FindActionByName(nullptr, QStringLiteral("acnOpen1")), nullptr);
}

TEST_F(RibbonTest, GalleryShowsTheNamedActionsThatExistAndRunsTheChosenOne)
{
    addEveryAction();
    auto ribbon = loadRibbon();
    // Command id of the gallery whose button, named IDR_GFR_COMMON, is found below.
    const int common = 96;

    // Of these four names, the empty one and the unknown one are dropped. The upper-case name
    // still finds acnClipboardcontentsc1, so the gallery gets 2 items. The final true clears the
    // gallery before filling it.
    FillGallery(ribbon.get(), common,
                {QStringLiteral("acnParagraphmarkp3"), QString(), QStringLiteral("acnNoSuchAction"),
                 QStringLiteral("ACNCLIPBOARDCONTENTSC1")},
                true);
    TUICommandCollection *gallery = GetCollectionCommand(ribbon.get(), common);
    ASSERT_NE(gallery, nullptr);
    ASSERT_EQ(gallery->Count(), 2);
    EXPECT_EQ(gallery->Items(0).Label, QStringLiteral("acnParagraphmarkp3 caption"));
    // An action that already has a markup command reuses that command, here the one with id 52.
    EXPECT_EQ(gallery->Items(0).Command, ribbon->CommandById(52)); // the markup's own command
    EXPECT_EQ(gallery->Items(1).Label, QStringLiteral("Clipboard contents (^c)"));
    // An action with no markup command gets a newly made command whose id lies above 102.
    EXPECT_GT(gallery->Items(1).Command->CommandId(), 102); // made for the action
    // Filling leaves the first item selected.
    EXPECT_EQ(gallery->SelectedItem(), 0);

    // The default selection runs the item's action, never on a preview.
    gallery->Select(1, true);
    EXPECT_TRUE(window.triggered.isEmpty());
    auto *button = ribbon->findChild<QToolButton *>(QStringLiteral("IDR_GFR_COMMON"));
    ASSERT_NE(button, nullptr);
    // The button's menu holds one action per item, in item order; triggering the second one runs
    // the action under its own letter case.
    ASSERT_EQ(button->menu()->actions().size(), 2);
    button->menu()->actions().at(1)->trigger();
    EXPECT_EQ(window.triggered, QList<QString>{QStringLiteral("acnClipboardcontentsc1")});

    // Refilling without clearing appends; with clearing it starts over.
    FillGallery(ribbon.get(), common, {QStringLiteral("acnEndash3")}, false);
    // Without clearing, the one new item is added after the two earlier ones: 2 + 1 = 3.
    EXPECT_EQ(gallery->Count(), 3);
    FillGallery(ribbon.get(), common, {QStringLiteral("acnNoSuchAction")}, true);
    // Clearing first and then naming only an unknown action leaves the gallery empty.
    EXPECT_EQ(gallery->Count(), 0);
    EnableGalleryIfFilled(ribbon.get(), common);
    // EnableGalleryIfFilled disables the gallery's button while the gallery is empty and enables
    // it once the gallery has an item.
    EXPECT_FALSE(button->isEnabled());
    FillGallery(ribbon.get(), common, {QStringLiteral("acnEndash3")}, true);
    EnableGalleryIfFilled(ribbon.get(), common);
    EXPECT_TRUE(button->isEnabled());

    // A given selection event replaces the default one.
    int chosen = -1;
    FillGallery(ribbon.get(), common, {QStringLiteral("acnEndash3")}, true,
                [&](TUICommandCollection *, int index, bool) { chosen = index; });
    gallery->Select(0);
    EXPECT_EQ(chosen, 0);

    // An id that is no gallery is left alone.
    EXPECT_EQ(GetCollectionCommand(ribbon.get(), 1001), nullptr);
    FillGallery(ribbon.get(), 1001, {QStringLiteral("acnEndash3")}, true);
}

TEST_F(RibbonTest, ModeBitsSwitchTheInsertCodeGroup)
{
    addEveryAction();
    auto ribbon = loadRibbon();
    // Bit 1 (value 2) governs the codes group and bit 0 (value 1) governs the file group, as the
    // two visibility checks below read them.
    auto *codes = ribbon->findChild<QFrame *>(QStringLiteral("IDR_GRP_MICROSOFTCODES"));
    auto *file = ribbon->findChild<QFrame *>(QStringLiteral("grpHomeFile"));
    ASSERT_NE(codes, nullptr);
    ASSERT_NE(file, nullptr);

    const struct
    {
        quint32 start;
        int bit;
        bool on;
        quint32 expected;
    } cases[] = {
        {1, 1, true, 3},   // editing starts: codes shown beside mode 0
        {3, 1, false, 1},  // editing ends
        {1, 0, false, 1},  // no mode left: the default mode
        {0, 1, true, 3},   // an empty set is read as mode 0
        {3, 32, true, 3},  // bits beyond 31 change nothing
        {2, 255, false, 2},
    };
    // Each case first sets its own start set, so no case depends on the one before it. For
    // example, {1,0,false} clears bit 0 and leaves 0, which is read as mode 0 and gives 1.
    for (const auto &c : cases) {
        ribbon->SetApplicationModes(c.start);
        SetApplicationModeBit(ribbon.get(), c.bit, c.on);
        EXPECT_EQ(ribbon->ApplicationModes(), c.expected) << c.start << " " << c.bit << " " << c.on;
        // The groups' visibility must follow the resulting set, not only the modes value that the
        // ribbon reports.
        EXPECT_EQ(codes->isHidden(), (c.expected & 2) == 0);
        EXPECT_EQ(file->isHidden(), (c.expected & 1) == 0);
    }
}

TEST_F(RibbonTest, RecentItemsShowInTheApplicationMenuAndRunTheRecentCommand)
{
    addEveryAction();
    auto ribbon = loadRibbon();
    TUICommandRecentItems *recent = ribbon->RecentItems();
    int selectedWhenRun = -1;
    // Records the selected index at the moment the recent command runs, which shows whether the
    // item is selected before the action fires.
    QObject::connect(recent->Action(), &QAction::triggered, [&] { selectedWhenRun = recent->SelectedItem(); });

    recent->Add({QStringLiteral("/w/a.zdx"), QString()});
    recent->Add({QStringLiteral("/w/b.zdx"), QString()});
    // Trace: the two Adds give [a, b]; Insert at 0 gives [c, a, b]; Delete(2) removes b, leaving
    // [c, a].
    recent->Insert(0, {QStringLiteral("/w/c.zdx"), QString()});
    recent->Delete(2);
    ASSERT_EQ(recent->Count(), 2);
    EXPECT_EQ(recent->Items(0).LabelText, QStringLiteral("/w/c.zdx"));
    EXPECT_EQ(recent->Items(1).LabelText, QStringLiteral("/w/a.zdx"));

    auto *menuButton = ribbon->findChild<QToolButton *>(QStringLiteral("CmdApplicationMenu"));
    ASSERT_NE(menuButton, nullptr);
    // The application menu button is labelled "File".
    EXPECT_EQ(menuButton->text(), QStringLiteral("File"));
    QAction *item = nullptr;
    QStringList texts;
    // The menu lists the application commands, the recent files action, and one entry per recent
    // item, each under its label text.
    for (QAction *a : menuButton->menu()->actions()) {
        texts.append(a->text());
        if (a->text() == QLatin1String("/w/a.zdx"))
            item = a;
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("acnExit1 caption"))) << texts.join(u',').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Recent files")));
    ASSERT_NE(item, nullptr);
    item->trigger();
    // Triggering a, which is at index 1, selects it first and then runs the recent command.
    EXPECT_EQ(selectedWhenRun, 1);
}

} // namespace
