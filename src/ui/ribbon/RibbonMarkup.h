#pragma once
// What a ribbon is built from:
//  - element lists: per ribbon, the command name, id and text ids of each command; a ribbon
//    finds the action that serves a command id through its list, looked up by the ribbon's
//    resource name in a process-wide register;
//  - the markup file: the string table, the commands with their text ids, and the layout
//    (application menu, tabs, groups, buttons, galleries, the application modes of groups).
//    Markup files are XML, named after their ribbon ("<resource name>.xml") in the markup
//    folder, which defaults to "ribbon" beside the executable.

#include <QHash>
#include <QList>
#include <QString>

struct TRibbonMarkupElement
{
    QString Name;                          // the name of the action that serves the command
    int Id = 0;                            // the command id
    int LabelTitleResourceId = -1;         // string-table ids; -1 for none
    int LabelDescriptionResourceId = -1;
    int TooltipTitleResourceId = -1;
    int TooltipDescriptionResourceId = -1;
};

class TRibbonMarkupElementList
{
public:
    // Makes an empty list and enters it in the register under the name (a list registered
    // earlier under the same name, in any case, is replaced and freed).
    static TRibbonMarkupElementList *Create(const QString &resourceName);
    // The registered list of that name (any case), or null.
    static TRibbonMarkupElementList *LookupListByResourceName(const QString &resourceName);

    QString ResourceName() const { return m_resourceName; }
    void Add(const TRibbonMarkupElement &element);
    const QList<TRibbonMarkupElement> &Elements() const { return m_elements; }
    // The element of a command id, or null.
    const TRibbonMarkupElement *ElementById(int commandId) const;

private:
    explicit TRibbonMarkupElementList(const QString &resourceName) : m_resourceName(resourceName) {}
    QString m_resourceName;
    QList<TRibbonMarkupElement> m_elements;
    QHash<int, qsizetype> m_byId;
};

// One entry of the layout: a control standing for a command.
struct TRibbonMarkupControl
{
    enum Kind { Button, Gallery };
    Kind kind = Button;
    QString command;
};

struct TRibbonMarkupGroup
{
    QString command;
    quint32 applicationModes = 1; // bit n: shown in mode n
    QList<TRibbonMarkupControl> controls;
};

struct TRibbonMarkupTab
{
    QString command;
    QList<TRibbonMarkupGroup> groups;
};

struct TRibbonMarkupMenuGroup
{
    QString command; // may be empty
    QList<QString> buttons;
};

// A markup file read whole.
struct TRibbonMarkup
{
    QString resource;
    int language = 0;
    QHash<int, QString> strings;
    QList<TRibbonMarkupElement> commands;     // the file's command table, in file order
    QString applicationMenuCommand;
    QString recentItemsCommand;
    QList<TRibbonMarkupMenuGroup> menuGroups;
    QList<TRibbonMarkupTab> tabs;

    // The command of that name (any case), or null.
    const TRibbonMarkupElement *command(const QString &name) const;
    // The text of a string-table id; empty for -1 or an unknown id.
    QString text(int id) const { return id < 0 ? QString() : strings.value(id); }

    // Reads a markup file; raises Exception naming the file and the line for a file that
    // cannot be read, is no markup, or refers to a command it does not declare.
    static TRibbonMarkup load(const QString &fileName);
};

// Where markup files are looked for; an empty folder restores the default.
QString RibbonMarkupFolder();
void SetRibbonMarkupFolder(const QString &folder);
