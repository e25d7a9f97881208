#pragma once
// The ribbon control: tabs of groups of command buttons, galleries whose items are filled at
// run time, an application menu with recent items, and application modes that show or hide
// groups. It is built from a markup file (RibbonMarkup.h) and serves each command by the
// action of the command's name in its action list: the action's caption, hint, enabled state
// and execution become the command's. Commands without an action show their markup label
// and are disabled.
//
// Nothing on the ribbon takes the keyboard focus, so that an editor that has it (a grid cell
// being edited) stays open while a ribbon command works on it.

#include "ui/ribbon/ActionManager.h"
#include "ui/ribbon/RibbonMarkup.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;
class TUIRibbon;

enum TUICommandType { ctUnknown, ctTab, ctGroup, ctAction, ctCollection, ctRecentItems, ctApplicationMenu, ctMenuGroup };

class TUICommand : public QObject
{
    Q_OBJECT
public:
    TUICommand(TUIRibbon *ribbon, int commandId, const QString &name, TUICommandType type);

    int CommandId() const { return m_id; }
    QString Name() const { return m_name; }
    TUICommandType CommandType() const { return m_type; }
    TUIRibbon *Ribbon() const { return m_ribbon; }

    // The action that serves the command, or null.
    QAction *Action() const { return m_action.data(); }
    void SetAction(QAction *action);

    // The action's caption when an action serves the command, else the markup label.
    QString Caption() const;
    QString LabelTitle;
    QString LabelDescription;
    QString TooltipTitle;
    QString TooltipDescription;

    bool Enabled() const;
    void SetEnabled(bool enabled);
    // Runs the action, when there is one and it is enabled.
    void Execute();

Q_SIGNALS:
    void changed();

private:
    TUIRibbon *m_ribbon;
    int m_id;
    QString m_name;
    TUICommandType m_type;
    QPointer<QAction> m_action;
    bool m_enabled = true; // for commands without an action
};

struct TUIGalleryCollectionItem
{
    QString Label;
    TUICommand *Command = nullptr;
};

class TUICommandCollection;
// A collection's selection event: the index chosen and whether it is only a preview.
using TUICollectionSelectEvent = std::function<void(TUICommandCollection *sender, int index, bool preview)>;

// A gallery: items that each hold a command, and the item selected.
class TUICommandCollection : public TUICommand
{
    Q_OBJECT
public:
    TUICommandCollection(TUIRibbon *ribbon, int commandId, const QString &name);

    int Count() const { return int(m_items.size()); }
    const TUIGalleryCollectionItem &Items(int index) const { return m_items.at(index); }
    void Add(const TUIGalleryCollectionItem &item);
    void Clear();

    // -1 when no item is selected.
    int SelectedItem() const { return m_selected; }
    void SetSelectedItem(int index);

    // Updates between these two calls are shown once, at the end.
    void BeginUpdate() { ++m_updating; }
    void EndUpdate();

    TUICollectionSelectEvent OnSelect;
    // The user chooses an item: it becomes the selected one and the selection event runs.
    void Select(int index, bool preview = false);

private:
    void notify();
    QList<TUIGalleryCollectionItem> m_items;
    int m_selected = -1;
    int m_updating = 0;
    bool m_dirty = false;
};

struct TUIRecentItem
{
    QString LabelText;   // the file name
    QString Description;
};

// The recent items of the application menu. Choosing one makes it the selected item and runs
// the command's action, which reads SelectedItem.
class TUICommandRecentItems : public TUICommand
{
    Q_OBJECT
public:
    TUICommandRecentItems(TUIRibbon *ribbon, int commandId, const QString &name);

    int Count() const { return int(m_items.size()); }
    const TUIRecentItem &Items(int index) const { return m_items.at(index); }
    void Add(const TUIRecentItem &item) { Insert(Count(), item); }
    void Insert(int index, const TUIRecentItem &item);
    void Delete(int index);
    void Clear();

    int SelectedItem() const { return m_selected; }
    void Select(int index);

private:
    QList<TUIRecentItem> m_items;
    int m_selected = -1;
};

class TUIRibbon : public QWidget
{
    Q_OBJECT
public:
    explicit TUIRibbon(QWidget *parent = nullptr);
    ~TUIRibbon() override;

    // The ribbon's name: its element list is registered under it and its markup file is
    // "<ResourceName>.xml" in the markup folder.
    QString ResourceName() const { return m_resourceName; }
    void SetResourceName(const QString &name) { m_resourceName = name; }

    TActionManager *ActionManager() const { return m_actionManager; }
    void SetActionManager(TActionManager *actions) { m_actionManager = actions; }

    // Reads the markup, builds the ribbon, binds each command to the action of its element's
    // name and emits loaded(). Raises Exception when the element list is not registered or the
    // markup cannot be read; the ribbon is then empty. A loaded ribbon is not loaded again.
    void Load();
    bool IsLoaded() const { return m_loaded; }
    // Takes the labels and tool tips of the string table again from the current language
    // file (texts by their string-table ids) and shows them.
    void Retranslate();

    // The set of application modes (bit n: mode n). A group shows when it shares a mode with
    // the set; 0 hides every group.
    quint32 ApplicationModes() const { return m_modes; }
    void SetApplicationModes(quint32 modes);

    TUICommand *CommandById(int commandId) const;
    TUICommand *CommandByName(const QString &name) const;
    // The first command bound to the action, or null.
    TUICommand *CommandForAction(const QAction *action) const;
    // A new command bound to the action (for actions no markup command names), with an id
    // above every markup id.
    TUICommand *CreateActionCommand(QAction *action);
    TUICommandRecentItems *RecentItems() const;

Q_SIGNALS:
    void loaded();

private:
    // The commands' labels and tool tips from the string table, through the language file.
    void takeTexts();
    QString applicationMenuLabel() const;
    struct Private;
    friend class TUICommand;
    void buildWidgets(const TRibbonMarkup &markup);
    void refreshGallery(TUICommandCollection *collection);
    void refreshRecentItems();
    void applyModes();
    QToolButton *makeButton(TUICommand *command, QWidget *parent);

    QString m_resourceName;
    QPointer<TActionManager> m_actionManager;
    quint32 m_modes = 1;
    bool m_loaded = false;
    std::unique_ptr<Private> d;
};
