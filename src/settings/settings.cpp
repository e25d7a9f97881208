/*
 * Keeps the search lines as objects of a non-owning string list and supplies the product's element
 * names, looked up through productStr, then listStr, officeStr and baseStr. On a load of the older
 * layout, clearBeforeLoad empties the list, TSettings collects SearchLine elements in xmlParsed,
 * and takeLoadedValues then moves the lines from the freshly loaded object into this one.
 */
#include "settings/settings.h"

#include "foundation/core/XmlDocument.h"
#include "settings/SearchLine.h"
#include "settings/SettingsOlderXml.h"

// ---- TSettingsBaseWithList

TSettingsBaseWithList::TSettingsBaseWithList(const QString &defaultExtension) : TOfficeBase(defaultExtension) {}

TSettingsBaseWithList::~TSettingsBaseWithList() = default;

void TSettingsBaseWithList::afterConstruction()
{
    TOfficeBase::afterConstruction();
    // Whoever made the lines frees them: the grid for the window's settings, a run for its copy.
    SearchLines->SetOwnsObjects(false);
}

TSearchLineBase *TSettingsBaseWithList::line(int index) const
{
    return qobject_cast<TSearchLineBase *>(SearchLines->Objects(index));
}

void TSettingsBaseWithList::addLine(TSearchLineBase *line)
{
    SearchLines->AddObject(QString(), line);
}

// The list is emptied before any line is freed, so it never holds a freed pointer; it then gets
// one null entry per freed line. For example, three lines leave a count of 3, and line(0) returns
// null.
void TSettingsBaseWithList::DestroySearchLines()
{
    const qsizetype count = SearchLines->Count();
    QList<QObject *> lines;
    for (qsizetype i = 0; i < count; ++i)
        lines.append(SearchLines->Objects(i));
    SearchLines->Clear();
    for (QObject *line : std::as_const(lines)) {
        delete line;
        SearchLines->AddObject(QString(), nullptr);
    }
}

QString TSettingsBaseWithList::listStr(int number)
{
    return number == 38 ? QStringLiteral("SearchLine") : officeStr(number);
}

void TSettingsBaseWithList::clearBeforeLoad()
{
    TOfficeBase::clearBeforeLoad();
    SearchLines->Clear();
}

// Lines already in this list are dropped, not freed. The loaded object's list is emptied so the
// moved lines are held only here once that object is destroyed.
void TSettingsBaseWithList::takeLoadedValues(TSettingsBase *loaded)
{
    TOfficeBase::takeLoadedValues(loaded);
    auto *from = static_cast<TSettingsBaseWithList *>(loaded);
    SearchLines->Clear();
    for (qsizetype i = 0; i < from->SearchLines->Count(); ++i)
        SearchLines->AddObject(from->SearchLines->Strings(i), from->SearchLines->Objects(i));
    from->SearchLines->Clear();
}

// ---- TSettings

TSettings::TSettings(const QString &defaultExtension) : TSettingsBaseWithList(defaultExtension)
{
    // Overrides the "*.*" default that TOfficeBase registers.
    SetDefaultPropValue(QStringLiteral("DefaultFileType"), QStringLiteral("*.xls*"));
}

TSettings::~TSettings() = default;

QString TSettings::productStr(int number)
{
    // Number 11 overrides officeStr's "WholeWord", so Whole_Word is persisted as "EntireCell";
    // unlisted numbers fall through listStr.
    switch (number) {
    case 0: return QStringLiteral("SOFTWARE\\Velmora\\Zandrel");
    case 11: return QStringLiteral("EntireCell");
    default: return listStr(number);
    }
}

void TSettings::loadXMLHeader(xml::Element *root)
{
    TSettingsBaseWithList::loadXMLHeader(root);
    ProcessHidden = readXmlBoolean(root, str(78), false);
}

void TSettings::clearBeforeLoad()
{
    TSettingsBaseWithList::clearBeforeLoad();
    // Arms xmlParsed, which loadInto calls right after clearBeforeLoad, to collect the older lines
    // once per load.
    FCollectOlderLines = true;
}

namespace {

void collectElements(xml::Element *element, const QString &name, QList<xml::Element *> &found)
{
    // Pre-order and depth-first, with the root included, so matches come out in document order.
    if (element->name() == name)
        found.append(element);
    for (xml::Element *child : element->elements())
        collectElements(child, name, found);
}

} // namespace

void TSettings::xmlParsed(xml::Element *root)
{
    if (!FCollectOlderLines)
        return;
    FCollectOlderLines = false;
    // Lines of the older layout may stand anywhere in the document; they are taken in
    // document order.
    QList<xml::Element *> found;
    collectElements(root, str(38), found);
    for (xml::Element *element : std::as_const(found))
        addLine(TSearchLine::createFromXML(element));
}

void registerSettingsClasses()
{
    setSettingsNameTable(&TSettings::productStr);
    RegisterSerializableClass<TSettings>();
    registerSearchLineClass();
}
