/*
 * Builds a widget ribbon from a registered element list and its markup file. Load creates one
 * TUICommand per declared command. A command's kind comes from where the layout places it, and
 * plain or recent-items commands are bound to the action manager's action of the same name. Load
 * then fills in the texts and builds the menu button, the tab bar, the pages, the groups and their
 * buttons. Commands report changes through their changed signal, and the ribbon answers by
 * rebuilding gallery menus and the application menu. Load must run before Retranslate or the
 * lookups have anything to work on. Application modes show or hide whole groups.
 */
#include "ui/ribbon/UIRibbon.h"

#include "foundation/core/LoadStrings.h"
#include "foundation/core/Logging_C.h"
#include "platform/rtl/Exceptions.h"
#include "ui/ribbon/ActionManager.Helper.h"
#include "ui/ribbon/ActionManager.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A tab's commands in a row that scrolls sideways when the window is narrower; its size hint is
// the whole row (a plain scroll area caps its hint), so that a window can open wide enough to
// show every group whole.
class TRibbonTabScroller : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        // Reports the page's full hint plus the frame on both sides, so a layout asking for the
        // hint gets the whole row's width.
        return widget() ? widget()->sizeHint() + QSize(2 * frameWidth(), 2 * frameWidth()) : QScrollArea::sizeHint();
    }
};

} // namespace

// --- commands -------------------------------------------------------------------------------

TUICommand::TUICommand(TUIRibbon *ribbon, int commandId, const QString &name, TUICommandType type)
    : QObject(ribbon), m_ribbon(ribbon), m_id(commandId), m_name(name), m_type(type)
{
}

void TUICommand::SetAction(QAction *action)
{
    // Drops only this command's connections from the old action, so the old action's other
    // receivers keep theirs.
    if (m_action)
        disconnect(m_action, nullptr, this, nullptr);
    m_action = action;
    if (action)
        connect(action, &QAction::changed, this, &TUICommand::changed);
    // Emitted even when the same action is set again or the action is cleared, so views refresh in
    // every case.
    Q_EMIT changed();
}

QString TUICommand::Caption() const
{
    // A bound action's text wins over the markup label, so a renamed action shows its new text.
    return m_action ? m_action->text() : LabelTitle;
}

bool TUICommand::Enabled() const
{
    return m_action ? m_action->isEnabled() : m_enabled;
}

void TUICommand::SetEnabled(bool enabled)
{
    // With an action, the state lives in the action. Its QAction::changed is forwarded as this
    // command's changed, so nothing is emitted here.
    if (m_action) {
        m_action->setEnabled(enabled);
        return;
    }
    if (m_enabled != enabled) {
        m_enabled = enabled;
        Q_EMIT changed();
    }
}

void TUICommand::Execute()
{
    // A command without an action, or with a disabled one, does nothing.
    if (m_action && m_action->isEnabled())
        m_action->trigger();
}

TUICommandCollection::TUICommandCollection(TUIRibbon *ribbon, int commandId, const QString &name)
    : TUICommand(ribbon, commandId, name, ctCollection)
{
}

void TUICommandCollection::Add(const TUIGalleryCollectionItem &item)
{
    m_items.append(item);
    notify();
}

void TUICommandCollection::Clear()
{
    m_items.clear();
    m_selected = -1;
    notify();
}

void TUICommandCollection::SetSelectedItem(int index)
{
    // An out-of-range index clears the selection instead of failing. Unlike Select, this method
    // does not call OnSelect.
    m_selected = index >= 0 && index < Count() ? index : -1;
    notify();
}

void TUICommandCollection::EndUpdate()
{
    // Excess EndUpdate calls at zero are ignored. Only the step that brings the nesting count to
    // zero emits, and only if a change was held back meanwhile.
    if (m_updating > 0 && --m_updating == 0 && m_dirty)
        notify();
}

void TUICommandCollection::Select(int index, bool preview)
{
    if (index < 0 || index >= Count())
        return;
    // The selection and the changed signal come before OnSelect, so the callback already sees the
    // new SelectedItem.
    m_selected = index;
    notify();
    if (OnSelect)
        OnSelect(this, index, preview);
}

void TUICommandCollection::notify()
{
    // While an update is open, the change is only recorded, so many edits produce one changed
    // signal at the end.
    if (m_updating > 0) {
        m_dirty = true;
        return;
    }
    m_dirty = false;
    Q_EMIT changed();
}

TUICommandRecentItems::TUICommandRecentItems(TUIRibbon *ribbon, int commandId, const QString &name)
    : TUICommand(ribbon, commandId, name, ctRecentItems)
{
}

void TUICommandRecentItems::Insert(int index, const TUIRecentItem &item)
{
    // Out-of-range positions are pinned to the ends. With 3 items, index 10 appends at position 3,
    // and -1 inserts at the front.
    m_items.insert(std::clamp(index, 0, Count()), item);
    Q_EMIT changed();
}

void TUICommandRecentItems::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    m_items.removeAt(index);
    // Resets the selection only when it has fallen past the new end.
    if (m_selected >= Count())
        m_selected = -1;
    Q_EMIT changed();
}

void TUICommandRecentItems::Clear()
{
    m_items.clear();
    m_selected = -1;
    Q_EMIT changed();
}

void TUICommandRecentItems::Select(int index)
{
    if (index < 0 || index >= Count())
        return;
    m_selected = index;
    // Selecting a recent item runs the command's bound action. Without an action, only the index
    // is stored.
    Execute();
}

// --- the ribbon -----------------------------------------------------------------------------

struct TUIRibbon::Private
{
    QList<TUICommand *> commands;
    QHash<int, TUICommand *> byId;
    // Always one past the largest id added so far. CreateActionCommand takes its ids from here.
    int nextId = 1;

    QToolButton *menuButton = nullptr;
    QMenu *applicationMenu = nullptr;
    QList<TRibbonMarkupMenuGroup> menuGroups;
    QTabBar *tabs = nullptr;
    QStackedWidget *pages = nullptr;
    struct Group
    {
        QWidget *widget;
        quint32 modes;
        QLabel *label;
        TUICommand *command;
        TUICommand *tab;
        // A group without a caption of its own is captioned by its tab.
        QString caption() const { return command->LabelTitle.isEmpty() ? tab->LabelTitle : command->LabelTitle; }
    };
    QList<Group> groups;
    TRibbonMarkup markup; // kept for the texts of the string table
    // Only buttons without an action need their texts reset on retranslation; buttons with an
    // action take their texts from it.
    QList<QPair<QToolButton *, TUICommand *>> plainButtons; // buttons without an action
    QHash<TUICommandCollection *, QToolButton *> galleries;

    void add(TUICommand *c)
    {
        commands.append(c);
        // For a repeated id, the map keeps the last command, while the commands list keeps both.
        byId.insert(c->CommandId(), c);
        // Worked case: after commands 5 and 12 are added, nextId is 13, whatever order they came
        // in.
        nextId = std::max(nextId, c->CommandId() + 1);
    }
};

TUIRibbon::TUIRibbon(QWidget *parent) : QWidget(parent), d(new Private)
{
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 2);
    layout->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    d->menuButton = new QToolButton(this);
    d->menuButton->setFocusPolicy(Qt::NoFocus);
    d->menuButton->setPopupMode(QToolButton::InstantPopup);
    d->applicationMenu = new QMenu(d->menuButton);
    d->menuButton->setMenu(d->applicationMenu);
    d->tabs = new QTabBar(this);
    d->tabs->setFocusPolicy(Qt::NoFocus);
    d->tabs->setDrawBase(false);
    top->addWidget(d->menuButton);
    top->addWidget(d->tabs, 1);
    layout->addLayout(top);
    d->pages = new QStackedWidget(this);
    d->pages->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(d->pages);
    // Tab i shows page i. buildWidgets adds the tabs and pages in the same order to keep this
    // pairing.
    connect(d->tabs, &QTabBar::currentChanged, d->pages, &QStackedWidget::setCurrentIndex);
    // The menu button stays hidden unless the markup has an application menu command.
    d->menuButton->hide();
}

TUIRibbon::~TUIRibbon() = default;

void TUIRibbon::Load()
{
    // A second Load is a no-op, so the widgets are never built twice.
    if (m_loaded)
        return;
    const TRibbonMarkupElementList *list = TRibbonMarkupElementList::LookupListByResourceName(m_resourceName);
    if (!list)
        throw Exception(QStringLiteral("The ribbon element list %1 is not registered").arg(m_resourceName));
    // If either lookup throws, Load stops before any command or widget is made, and m_loaded stays
    // false.
    const TRibbonMarkup markup = TRibbonMarkup::load(RibbonMarkupFolder() + QLatin1Char('/') + m_resourceName +
                                                     QStringLiteral(".xml"));

    // Where each command stands decides its kind.
    QHash<QString, TUICommandType> kinds;
    // Keys are lowercased so the case-insensitive match of the markup holds. Later calls overwrite
    // earlier ones, so a name used both as a tab and as a gallery ends up as a collection.
    auto setKind = [&](const QString &name, TUICommandType t) {
        if (!name.isEmpty())
            kinds.insert(name.toLower(), t);
    };
    setKind(markup.applicationMenuCommand, ctApplicationMenu);
    setKind(markup.recentItemsCommand, ctRecentItems);
    for (const TRibbonMarkupMenuGroup &g : markup.menuGroups)
        setKind(g.command, ctMenuGroup);
    for (const TRibbonMarkupTab &t : markup.tabs) {
        setKind(t.command, ctTab);
        for (const TRibbonMarkupGroup &g : t.groups) {
            setKind(g.command, ctGroup);
            for (const TRibbonMarkupControl &c : g.controls)
                if (c.kind == TRibbonMarkupControl::Gallery)
                    setKind(c.command, ctCollection);
        }
    }

    for (const TRibbonMarkupElement &e : markup.commands) {
        // A declared command that the layout never places, or places only as a button, is a plain
        // action.
        const TUICommandType type = kinds.value(e.Name.toLower(), ctAction);
        // The element list names the action of a command id; the markup's own name is only the
        // fallback for a command the list does not know.
        const TRibbonMarkupElement *element = list->ElementById(e.Id);
        if (!element)
            TLogger::GetLogger()->log(QStringLiteral("Ribbon command %1 (%2) is not in the element list %3")
                                          .arg(e.Name)
                                          .arg(e.Id)
                                          .arg(m_resourceName),
                                      llWarn);
        const QString name = element ? element->Name : e.Name;
        TUICommand *c = nullptr;
        if (type == ctCollection)
            c = new TUICommandCollection(this, e.Id, name);
        else if (type == ctRecentItems)
            c = new TUICommandRecentItems(this, e.Id, name);
        else
            c = new TUICommand(this, e.Id, name, type);
        // Only action and recent-items commands get an action. A missing action leaves it null,
        // and its buttons then show the markup texts disabled.
        if (type == ctAction || type == ctRecentItems)
            c->SetAction(FindActionByName(m_actionManager, name));
        d->add(c);
    }

    // The markup must be stored before takeTexts, which reads its string table. The texts must be
    // in place before buildWidgets, which captions the widgets with them.
    d->markup = markup;
    takeTexts();
    buildWidgets(markup);
    m_loaded = true;
    // Applies the modes set before loading to the newly built groups.
    applyModes();
    Q_EMIT loaded();
}

void TUIRibbon::takeTexts()
{
    // The language file's text of a string-table id, the markup's own text by default.
    auto text = [this](int id) { return id < 0 ? QString() : TranslateStr(id, d->markup.text(id)); };
    for (const TRibbonMarkupElement &e : d->markup.commands) {
        // Commands are found by their markup id. If ids repeat, the command registered last under
        // that id gets the texts.
        TUICommand *c = CommandById(e.Id);
        if (!c)
            continue;
        c->LabelTitle = text(e.LabelTitleResourceId);
        c->LabelDescription = text(e.LabelDescriptionResourceId);
        c->TooltipTitle = text(e.TooltipTitleResourceId);
        c->TooltipDescription = text(e.TooltipDescriptionResourceId);
    }
}

QString TUIRibbon::applicationMenuLabel() const
{
    TUICommand *menu = CommandByName(d->markup.applicationMenuCommand);
    if (!menu)
        return QString();
    // The menu's own label is the first menu group's, as the menu has none of its own.
    QString label = menu->LabelTitle;
    // Groups without a command or with an empty label are passed over, so the first non-empty
    // label wins.
    for (const TRibbonMarkupMenuGroup &g : d->markup.menuGroups)
        if (label.isEmpty())
            if (TUICommand *gc = CommandByName(g.command))
                label = gc->LabelTitle;
    return label;
}

void TUIRibbon::Retranslate()
{
    if (!m_loaded)
        return;
    takeTexts();
    d->menuButton->setText(applicationMenuLabel());
    // Tabs pair with markup tabs by position, bounded by both counts.
    for (int i = 0; i < d->markup.tabs.size() && i < d->tabs->count(); ++i)
        if (TUICommand *tab = CommandByName(d->markup.tabs.at(i).command))
            d->tabs->setTabText(i, tab->LabelTitle);
    for (const Private::Group &g : d->groups)
        g.label->setText(g.caption());
    for (auto it = d->galleries.cbegin(); it != d->galleries.cend(); ++it) {
        it.value()->setText(it.key()->LabelTitle);
        it.value()->setToolTip(it.key()->LabelDescription);
    }
    for (const auto &[button, command] : d->plainButtons) {
        button->setText(command->LabelTitle);
        button->setToolTip(command->TooltipTitle.isEmpty() ? command->LabelTitle : command->TooltipTitle);
    }
    // Rebuilds the application menu, so its placeholder entries and the recent-items section title
    // take the new labels.
    refreshRecentItems();
}

QToolButton *TUIRibbon::makeButton(TUICommand *command, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(command->Name());
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    if (QAction *action = command->Action()) {
        // The default action supplies the button's text, tooltip, enabled state and click
        // handling.
        button->setDefaultAction(action);
        // A tool button follows its action's enabled state but not its visibility.
        auto follow = [button, action] { button->setHidden(!action->isVisible()); };
        follow();
        connect(action, &QAction::changed, button, follow);
    } else {
        button->setText(command->LabelTitle);
        button->setToolTip(command->TooltipTitle.isEmpty() ? command->LabelTitle : command->TooltipTitle);
        // A button without an action can never be pressed.
        button->setEnabled(false);
        d->plainButtons.append({button, command});
    }
    return button;
}

void TUIRibbon::buildWidgets(const TRibbonMarkup &markup)
{
    // The menu button is shown only when the application menu command resolves by name.
    if (TUICommand *menu = CommandByName(markup.applicationMenuCommand)) {
        d->menuButton->setObjectName(menu->Name());
        d->menuButton->setText(applicationMenuLabel());
        d->menuButton->show();
    }
    d->menuGroups = markup.menuGroups;
    // Any change to a menu button's command, such as a new action or a new enabled state, rebuilds
    // the whole application menu.
    for (const TRibbonMarkupMenuGroup &g : markup.menuGroups)
        for (const QString &b : g.buttons)
            if (TUICommand *c = CommandByName(b))
                connect(c, &TUICommand::changed, this, &TUIRibbon::refreshRecentItems);
    if (TUICommandRecentItems *recent = RecentItems())
        connect(recent, &TUICommand::changed, this, &TUIRibbon::refreshRecentItems);
    refreshRecentItems();

    for (const TRibbonMarkupTab &t : markup.tabs) {
        // The tab and group commands are looked up by name. These names are the element list's
        // names where the list knows the id.
        TUICommand *tab = CommandByName(t.command);
        auto *page = new QWidget(d->pages);
        page->setObjectName(tab->Name());
        auto *row = new QHBoxLayout(page);
        row->setContentsMargins(2, 2, 2, 2);
        for (const TRibbonMarkupGroup &g : t.groups) {
            TUICommand *groupCommand = CommandByName(g.command);
            auto *frame = new QFrame(page);
            frame->setObjectName(groupCommand->Name());
            frame->setFrameShape(QFrame::StyledPanel);
            auto *box = new QVBoxLayout(frame);
            box->setContentsMargins(2, 2, 2, 2);
            box->setSpacing(1);
            // The commands stand in columns of two, as on a ribbon, which keeps a tab with long
            // captions (German ones) narrow enough for the window.
            auto *controls = new QGridLayout;
            controls->setSpacing(1);
            // Fills columns top to bottom: controls 0, 1, 2 and 3 go to (row 0, col 0), (1, 0),
            // (0, 1) and (1, 1).
            const auto place = [controls](QWidget *w) {
                const int k = controls->count();
                controls->addWidget(w, k % 2, k / 2, Qt::AlignLeft);
            };
            for (const TRibbonMarkupControl &c : g.controls) {
                TUICommand *command = CommandByName(c.command);
                if (auto *collection = qobject_cast<TUICommandCollection *>(command)) {
                    auto *button = new QToolButton(frame);
                    button->setObjectName(collection->Name());
                    button->setFocusPolicy(Qt::NoFocus);
                    button->setAutoRaise(true);
                    button->setText(collection->LabelTitle);
                    button->setToolTip(collection->LabelDescription);
                    button->setPopupMode(QToolButton::InstantPopup);
                    button->setMenu(new QMenu(button));
                    d->galleries.insert(collection, button);
                    // Each change of the collection rebuilds its popup menu from scratch.
                    connect(collection, &TUICommand::changed, this, [this, collection] { refreshGallery(collection); });
                    refreshGallery(collection);
                    place(button);
                } else {
                    place(makeButton(command, frame));
                }
            }
            box->addLayout(controls);
            auto *label = new QLabel(frame);
            label->setAlignment(Qt::AlignCenter);
            box->addWidget(label);
            row->addWidget(frame);
            // The group is stored before its label is set, because caption() is a member of the
            // stored group.
            d->groups.append({frame, g.applicationModes, label, groupCommand, tab});
            label->setText(d->groups.last().caption());
        }
        row->addStretch();
        // A page keeps its commands' full texts (long in some languages) and scrolls sideways
        // when the window is narrower than the page.
        for (QToolButton *b : page->findChildren<QToolButton *>())
            b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto *scroller = new TRibbonTabScroller(d->pages);
        scroller->setObjectName(page->objectName() + QStringLiteral("Scroller"));
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The page is resized to fill the scroller's viewport, and it scrolls sideways when it is
        // wider than the viewport.
        scroller->setWidgetResizable(true);
        scroller->setWidget(page);
        d->pages->addWidget(scroller);
        // Tabs and pages are added together, keeping index i of each paired.
        d->tabs->addTab(tab->LabelTitle);
    }
    // Inner parts too (the tab bar's scroll buttons): the focus stays where the user works.
    for (QWidget *w : findChildren<QWidget *>())
        w->setFocusPolicy(Qt::NoFocus);
}

void TUIRibbon::refreshGallery(TUICommandCollection *collection)
{
    QToolButton *button = d->galleries.value(collection);
    if (!button)
        return;
    button->setEnabled(collection->Enabled());
    QMenu *menu = button->menu();
    // QMenu::clear deletes the item actions the menu created, which also drops their connections.
    // Rebuilding therefore never stacks duplicate handlers.
    menu->clear();
    for (int i = 0; i < collection->Count(); ++i) {
        QAction *item = menu->addAction(collection->Items(i).Label);
        item->setCheckable(true);
        item->setChecked(i == collection->SelectedItem());
        // Each item remembers its index from the time the menu was built. The menu is rebuilt on
        // every change, so the index stays current.
        connect(item, &QAction::triggered, collection, [collection, i] { collection->Select(i); });
    }
}

void TUIRibbon::refreshRecentItems()
{
    QMenu *menu = d->applicationMenu;
    menu->clear();
    for (const TRibbonMarkupMenuGroup &g : d->menuGroups) {
        // A separator goes only between groups, never at the top of the menu.
        if (!menu->isEmpty())
            menu->addSeparator();
        for (const QString &b : g.buttons) {
            TUICommand *c = CommandByName(b);
            if (!c)
                continue;
            if (QAction *action = c->Action()) {
                // The command's own action is shared with the menu, so its state and handler stay
                // in step with the ribbon buttons.
                menu->addAction(action);
            } else {
                QAction *placeholder = menu->addAction(c->LabelTitle);
                placeholder->setEnabled(false);
            }
        }
    }
    if (TUICommandRecentItems *recent = RecentItems()) {
        // The section comes after all the menu groups. A list with no items still shows its title.
        menu->addSection(recent->LabelTitle);
        for (int i = 0; i < recent->Count(); ++i) {
            QAction *item = menu->addAction(recent->Items(i).LabelText);
            item->setToolTip(recent->Items(i).Description);
            connect(item, &QAction::triggered, recent, [recent, i] { recent->Select(i); });
        }
    }
}

void TUIRibbon::SetApplicationModes(quint32 modes)
{
    m_modes = modes;
    applyModes();
}

void TUIRibbon::applyModes()
{
    // A group is visible when its mode bits meet the current ones. Worked case: group modes 5
    // (modes 0 and 2) against current modes 2 (mode 1) gives 0, so the group is hidden.
    for (const Private::Group &g : d->groups)
        g.widget->setHidden((g.modes & m_modes) == 0);
}

TUICommand *TUIRibbon::CommandById(int commandId) const
{
    return d->byId.value(commandId);
}

TUICommand *TUIRibbon::CommandByName(const QString &name) const
{
    // An empty name never matches, even a command with an empty name.
    if (name.isEmpty())
        return nullptr;
    for (TUICommand *c : d->commands)
        if (c->Name().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

TUICommand *TUIRibbon::CommandForAction(const QAction *action) const
{
    if (!action)
        return nullptr;
    // Returns the first command bound to the action. Several commands may share one action.
    for (TUICommand *c : d->commands)
        if (c->Action() == action)
            return c;
    return nullptr;
}

TUICommand *TUIRibbon::CreateActionCommand(QAction *action)
{
    // The new command takes the next free id. A null action gives an empty name, which
    // CommandByName never finds.
    auto *c = new TUICommand(this, d->nextId, action ? action->objectName() : QString(), ctAction);
    c->SetAction(action);
    d->add(c);
    return c;
}

TUICommandRecentItems *TUIRibbon::RecentItems() const
{
    // Returns the first recent-items command. The markup allows only one recent-items element,
    // which is the usual case.
    for (TUICommand *c : d->commands)
        if (auto *r = qobject_cast<TUICommandRecentItems *>(c))
            return r;
    return nullptr;
}
