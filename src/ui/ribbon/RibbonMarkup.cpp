/*
 * Holds two kinds of ribbon data. The first is a process-wide register of element lists, looked up
 * case-insensitively by resource name. The second is a reader that parses one XML markup file into
 * a TRibbonMarkup and checks that every command named in the layout is declared in the file's
 * command table. One mutex guards both the register and the markup-folder override, so the lookups
 * and the folder functions can be called from different threads. A list must be created and filled
 * before a ribbon of that resource name loads, because the ribbon finds it through
 * LookupListByResourceName.
 */
#include "ui/ribbon/RibbonMarkup.h"

#include "platform/rtl/Exceptions.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QXmlStreamReader>

#include <memory>
#include <vector>

namespace {

// This one lock serialises the register and the folder override alike.
QMutex registerLock;

// The register owns its lists. Erasing an entry frees that list.
std::vector<std::unique_ptr<TRibbonMarkupElementList>> &listRegister()
{
    static std::vector<std::unique_ptr<TRibbonMarkupElementList>> lists;
    return lists;
}

// Empty means no override is set, and RibbonMarkupFolder then uses the default folder.
QString &markupFolderOverride()
{
    static QString folder;
    return folder;
}

// A missing, empty or non-integer attribute gives `def`. A negative number that parses, such as
// "-3", is returned as is, and callers reject it where an id is required.
int intAttribute(const QXmlStreamAttributes &attrs, const char *name, int def)
{
    const QStringView v = attrs.value(QLatin1String(name));
    if (v.isEmpty())
        return def;
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : def;
}

// "0,1" -> bits 0 and 1; modes above 31 cannot be switched and are dropped.
quint32 modesAttribute(QStringView v)
{
    // An absent attribute means mode 0 only, which is bit value 1.
    if (v.isEmpty())
        return 1;
    quint32 bits = 0;
    // Worked case: "0, 2" sets bits 0 and 2, giving 5. Parts that do not parse, such as "x", are
    // ignored. If nothing valid remains the result is 0, and the group is then hidden in every
    // mode.
    for (QStringView part : v.split(u',')) {
        bool ok = false;
        const int mode = part.trimmed().toInt(&ok);
        if (ok && mode >= 0 && mode < 32)
            bits |= quint32(1) << mode;
    }
    return bits;
}

} // namespace

TRibbonMarkupElementList *TRibbonMarkupElementList::Create(const QString &resourceName)
{
    QMutexLocker lock(&registerLock);
    auto &lists = listRegister();
    // At most one list per name, in any case, is removed before the new one is added. A pointer
    // obtained earlier for that name must not be used afterwards.
    for (auto it = lists.begin(); it != lists.end(); ++it)
        if ((*it)->m_resourceName.compare(resourceName, Qt::CaseInsensitive) == 0) {
            lists.erase(it);
            break;
        }
    lists.emplace_back(new TRibbonMarkupElementList(resourceName));
    return lists.back().get();
}

TRibbonMarkupElementList *TRibbonMarkupElementList::LookupListByResourceName(const QString &resourceName)
{
    QMutexLocker lock(&registerLock);
    // The first list whose name matches in any case wins. The lock is released on return, so the
    // caller holds the pointer without it.
    for (const auto &list : listRegister())
        if (list->m_resourceName.compare(resourceName, Qt::CaseInsensitive) == 0)
            return list.get();
    return nullptr;
}

void TRibbonMarkupElementList::Add(const TRibbonMarkupElement &element)
{
    // The index is taken before the append, so it equals the new element's position. For a
    // repeated id, QHash::insert replaces the entry: ElementById then finds the later element,
    // while both remain in Elements().
    m_byId.insert(element.Id, m_elements.size());
    m_elements.append(element);
}

const TRibbonMarkupElement *TRibbonMarkupElementList::ElementById(int commandId) const
{
    const auto it = m_byId.constFind(commandId);
    // The pointer refers into m_elements. A later Add may reallocate that storage, so the pointer
    // should be fetched again after adding.
    return it == m_byId.constEnd() ? nullptr : &m_elements.at(*it);
}

const TRibbonMarkupElement *TRibbonMarkup::command(const QString &name) const
{
    // This is a linear scan in file order, and the first case-insensitive match wins.
    for (const TRibbonMarkupElement &e : commands)
        if (e.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

TRibbonMarkup TRibbonMarkup::load(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read the ribbon markup %1: %2").arg(fileName, file.errorString()));

    TRibbonMarkup m;
    QXmlStreamReader xml(&file);
    // The lambda reads the line number at the moment it is called, so each error names the line
    // the reader had reached.
    auto fail = [&](const QString &what) -> Exception {
        return Exception(QStringLiteral("Ribbon markup %1, line %2: %3").arg(fileName).arg(xml.lineNumber()).arg(what));
    };
    auto commandAttr = [&]() {
        const QString name = xml.attributes().value(QLatin1String("command")).toString();
        // Any layout element without a command attribute aborts the whole load.
        if (name.isEmpty())
            throw fail(QStringLiteral("<%1> names no command").arg(xml.name()));
        return name;
    };

    // The first start element must be <Ribbon>. Everything else is read as its children.
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("Ribbon"))
        throw fail(QStringLiteral("not a ribbon markup file"));
    m.resource = xml.attributes().value(QLatin1String("resource")).toString();
    m.language = intAttribute(xml.attributes(), "language", 0);

    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("StringTable")) {
            // Every child of <StringTable> must be a <String> with an id of 0 or more. A repeated
            // id keeps the last text. readElementText consumes the element up to its end tag.
            while (xml.readNextStartElement()) {
                const int id = intAttribute(xml.attributes(), "id", -1);
                if (xml.name() != QLatin1String("String") || id < 0)
                    throw fail(QStringLiteral("a string needs an id"));
                m.strings.insert(id, xml.readElementText());
            }
        } else if (xml.name() == QLatin1String("Commands")) {
            while (xml.readNextStartElement()) {
                const QXmlStreamAttributes a = xml.attributes();
                TRibbonMarkupElement e;
                e.Name = a.value(QLatin1String("name")).toString();
                e.Id = intAttribute(a, "id", -1);
                // This check comes after the attributes are read but before the element is
                // accepted. A non-Command child, a missing name or a missing or negative id fails
                // the load.
                if (xml.name() != QLatin1String("Command") || e.Name.isEmpty() || e.Id < 0)
                    throw fail(QStringLiteral("a command needs a name and an id"));
                e.LabelTitleResourceId = intAttribute(a, "labelTitle", -1);
                e.LabelDescriptionResourceId = intAttribute(a, "labelDescription", -1);
                e.TooltipTitleResourceId = intAttribute(a, "tooltipTitle", -1);
                e.TooltipDescriptionResourceId = intAttribute(a, "tooltipDescription", -1);
                m.commands.append(e);
                // Moves the reader past the command's end tag and any children, so the next
                // readNextStartElement finds the next sibling.
                xml.skipCurrentElement();
            }
        } else if (xml.name() == QLatin1String("ApplicationMenu")) {
            // The application menu must name its command. Only <RecentItems> and <MenuGroup> may
            // appear inside it.
            m.applicationMenuCommand = commandAttr();
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("RecentItems")) {
                    m.recentItemsCommand = commandAttr();
                    xml.skipCurrentElement();
                } else if (xml.name() == QLatin1String("MenuGroup")) {
                    TRibbonMarkupMenuGroup g;
                    // A menu group's command is optional, so it is read without commandAttr and
                    // may stay empty.
                    g.command = xml.attributes().value(QLatin1String("command")).toString();
                    // Every child of a menu group counts as a button, whatever its tag, but each
                    // must name a command.
                    while (xml.readNextStartElement()) {
                        g.buttons.append(commandAttr());
                        xml.skipCurrentElement();
                    }
                    m.menuGroups.append(g);
                } else {
                    throw fail(QStringLiteral("unexpected <%1> in the application menu").arg(xml.name()));
                }
            }
        } else if (xml.name() == QLatin1String("Tabs")) {
            // Children of <Tabs> are taken as tabs, and their children as groups, whatever their
            // tags. Tabs and groups both require a command.
            while (xml.readNextStartElement()) {
                TRibbonMarkupTab tab;
                tab.command = commandAttr();
                while (xml.readNextStartElement()) {
                    TRibbonMarkupGroup group;
                    group.command = commandAttr();
                    group.applicationModes = modesAttribute(xml.attributes().value(QLatin1String("applicationModes")));
                    while (xml.readNextStartElement()) {
                        TRibbonMarkupControl c;
                        // Only a <Gallery> tag makes a gallery. Any other control tag becomes a
                        // button.
                        c.kind = xml.name() == QLatin1String("Gallery") ? TRibbonMarkupControl::Gallery
                                                                        : TRibbonMarkupControl::Button;
                        c.command = commandAttr();
                        group.controls.append(c);
                        xml.skipCurrentElement();
                    }
                    tab.groups.append(group);
                }
                m.tabs.append(tab);
            }
        } else {
            // Unknown top-level sections are skipped whole, children included.
            xml.skipCurrentElement();
        }
    }
    // readNextStartElement returns false on a parse error as well as at an end tag. The loops
    // above therefore end quietly, and the error is reported here.
    if (xml.hasError())
        throw fail(xml.errorString());

    // Every command the layout names must be declared.
    QList<QString> used{m.applicationMenuCommand, m.recentItemsCommand};
    for (const TRibbonMarkupMenuGroup &g : m.menuGroups) {
        used.append(g.command);
        used.append(g.buttons);
    }
    for (const TRibbonMarkupTab &t : m.tabs) {
        used.append(t.command);
        for (const TRibbonMarkupGroup &g : t.groups) {
            used.append(g.command);
            for (const TRibbonMarkupControl &c : g.controls)
                used.append(c.command);
        }
    }
    // The lookup is case-insensitive, so a layout name that differs only in case from a declared
    // command is accepted. This error carries no line number, because the whole file has been read
    // by now.
    for (const QString &name : used)
        if (!name.isEmpty() && !m.command(name))
            throw Exception(QStringLiteral("Ribbon markup %1: the command %2 is not declared").arg(fileName, name));
    return m;
}

QString RibbonMarkupFolder()
{
    QMutexLocker lock(&registerLock);
    const QString &folder = markupFolderOverride();
    // An override, once set to a non-empty path, replaces the default entirely.
    if (!folder.isEmpty())
        return folder;
    // The default is a "ribbon" folder inside the directory of the executable.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ribbon");
}

void SetRibbonMarkupFolder(const QString &folder)
{
    QMutexLocker lock(&registerLock);
    markupFolderOverride() = folder;
}
