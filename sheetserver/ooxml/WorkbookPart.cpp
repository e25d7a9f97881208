/*
 * Reads and edits a workbook's main part, holding pugixml nodes into it. The constructor records
 * each sheet once, with its part and kind taken from the workbook's relationships; defined names
 * are read again from their nodes whenever they are asked for. Every edit marks the part changed.
 * unlock returns the protection element's text as it was, so that restoreWorkbookProtection can
 * put that exact text back later; protect writes new locks over it.
 */
#include "sheetserver/ooxml/WorkbookPart.h"

#include "sheetserver/ooxml/ElementOrder.h"

#include <cstdlib>
#include <cstring>

namespace ooxml {

namespace {

// Tells a sheet's kind by the last segment of its relationship type, e.g.
// ".../relationships/chartsheet" gives Chartsheet.
SheetInfo::Kind kindOf(std::string_view type)
{
    const auto endsWith = [type](std::string_view s) {
        // The suffix must follow a '/' and the type must be longer than it, so a bare "worksheet"
        // or a type ending in "xlworksheet" is Other.
        return type.size() > s.size() && type.substr(type.size() - s.size()) == s && type[type.size() - s.size() - 1] == '/';
    };
    if (endsWith("worksheet"))
        return SheetInfo::Kind::Worksheet;
    if (endsWith("chartsheet"))
        return SheetInfo::Kind::Chartsheet;
    if (endsWith("dialogsheet"))
        return SheetInfo::Kind::Dialogsheet;
    if (endsWith("xlMacrosheet") || endsWith("xlIntlMacrosheet"))
        return SheetInfo::Kind::Macrosheet;
    return SheetInfo::Kind::Other;
}

} // namespace

WorkbookPart::WorkbookPart(XmlPart &part, const Relationships &relationships) : m_part(part), m_n(part.main())
{
    const pugi::xml_node sheets = m_n.child(part.root(), "sheets");
    // Sheets are kept in their order in <sheets>, which is what the int index of setSheetName
    // counts.
    for (pugi::xml_node s = m_n.child(sheets, "sheet"); s; s = m_n.next(s, "sheet")) {
        SheetInfo info;
        info.node = s;
        info.name = s.attribute("name").value();
        // A missing sheetId reads as an empty string, which strtoul turns into 0.
        info.sheetId = unsigned(std::strtoul(s.attribute("sheetId").value(), nullptr, 10));
        info.state = s.attribute("state") ? s.attribute("state").value() : "visible";
        // The r:id is looked up under either the transitional or the strict relationships
        // namespace.
        info.relationshipId = attributeNS(s, "id", ns::Relationships, ns::RelationshipsStrict).value();
        // When the id names no relationship, partName and kind keep their defaults.
        if (const auto rel = relationships.byId(info.relationshipId)) {
            info.partName = rel->part;
            info.kind = kindOf(rel->type);
        }
        m_sheets.push_back(std::move(info));
    }
}

namespace {

DefinedName readDefinedName(pugi::xml_node d)
{
    DefinedName n;
    n.node = d;
    n.name = d.attribute("name").value();
    n.text = d.text().get();
    // -1 marks a workbook-wide name, as opposed to one scoped to a sheet.
    n.localSheetId = d.attribute("localSheetId") ? d.attribute("localSheetId").as_int() : -1;
    n.hidden = d.attribute("hidden").as_bool();
    return n;
}

} // namespace

std::vector<DefinedName> WorkbookPart::definedNames() const
{
    std::vector<DefinedName> list;
    const pugi::xml_node names = m_n.child(m_part.root(), "definedNames");
    for (pugi::xml_node d = m_n.child(names, "definedName"); d; d = m_n.next(d, "definedName"))
        list.push_back(readDefinedName(d));
    return list;
}

DefinedName WorkbookPart::definedName(const DefinedName &name) const
{
    // Reads the node again, so the result shows edits made since the list was built.
    return readDefinedName(name.node);
}

void WorkbookPart::setDefinedNameText(const DefinedName &name, std::string_view text)
{
    name.node.text().set(std::string(text).c_str());
    m_part.setChanged();
}

void WorkbookPart::renameDefinedName(const DefinedName &name, std::string_view newName)
{
    name.node.attribute("name").set_value(std::string(newName).c_str());
    m_part.setChanged();
}

bool WorkbookPart::setDefinedNameHidden(const DefinedName &name, bool hidden)
{
    pugi::xml_node node = name.node;
    // An absent attribute reads as false, so un-hiding a name that has no attribute changes
    // nothing and returns false.
    if (hidden == node.attribute("hidden").as_bool())
        return false;
    node.remove_attribute("hidden");
    // Un-hiding removes the attribute rather than writing "0".
    if (hidden)
        node.append_attribute("hidden").set_value("1");
    m_part.setChanged();
    return true;
}

void WorkbookPart::setSheetName(int index, std::string_view name)
{
    SheetInfo &sheet = m_sheets.at(std::size_t(index));
    sheet.name = std::string(name);
    sheet.node.attribute("name").set_value(sheet.name.c_str());
    m_part.setChanged();
}

namespace {

// What Workbook.Protect sets and Unprotect lifts: the structure and windows locks and the
// password that guards them. The revision lock and its own password are not among them.
constexpr const char *LockAttributes[] = {
    "lockStructure",         "lockWindows",
    "workbookPassword",      "workbookPasswordCharacterSet",
    "workbookAlgorithmName", "workbookHashValue", "workbookSaltValue", "workbookSpinCount",
};

void removeLocks(pugi::xml_node element)
{
    for (const char *name : LockAttributes)
        element.remove_attribute(name);
}

void writeLocks(pugi::xml_node element, const PasswordHash &hash, bool structure, bool windows)
{
    // The hash attributes go first, then only the locks that are set; a lock that is off is left
    // out.
    writePasswordHash(element, WorkbookHashAttributes, hash);
    if (structure)
        element.append_attribute("lockStructure").set_value("1");
    if (windows)
        element.append_attribute("lockWindows").set_value("1");
}

// Nothing but namespace declarations: the element says nothing any more.
bool isBare(pugi::xml_node element)
{
    // A child element or text would still carry meaning, so the element is not bare.
    if (element.first_child())
        return false;
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name = a.name();
        if (name != "xmlns" && name.substr(0, 6) != "xmlns:")
            return false;
    }
    return true;
}

} // namespace

std::string WorkbookPart::unlock()
{
    const pugi::xml_node element = workbookProtection();
    if (!element)
        return {};
    // The text is taken before any lock is removed, so it holds the full element for
    // restoreWorkbookProtection.
    std::string before = elementText(element);
    removeLocks(element);
    // The element stays when other attributes remain (such as the revision lock), and only those
    // are kept.
    if (isBare(element))
        order::takeElement(m_part, element);
    m_part.setChanged();
    return before;
}

void WorkbookPart::restoreWorkbookProtection(std::string_view xml)
{
    // In the place of what Unprotect left, so that the text around it stays as it was.
    if (const pugi::xml_node left = workbookProtection()) {
        // When the insert fails, the leftover element stays and the part is not marked changed.
        if (insertElementText(m_part.root(), left, xml)) {
            m_part.root().remove_child(left);
            m_part.setChanged();
        }
        return;
    }
    order::restoreElement(m_part, order::Workbook, "workbookProtection", xml);
}

void WorkbookPart::protect(const PasswordHash &hash, bool structure, bool windows)
{
    if (const pugi::xml_node element = workbookProtection()) {
        // Old locks go first so that no stale lock or hash attribute survives next to the new
        // ones; other attributes stay.
        removeLocks(element);
        writeLocks(element, hash, structure, windows);
        m_part.setChanged();
        return;
    }
    pugi::xml_document scratch;
    // Built in a scratch document under the main namespace's qualified name, then put into the
    // part as text in schema order.
    const pugi::xml_node element = scratch.append_child(m_n.q("workbookProtection").c_str());
    writeLocks(element, hash, structure, windows);
    order::restoreElement(m_part, order::Workbook, "workbookProtection", elementText(element));
}

std::string WorkbookPart::updateLinks() const
{
    const pugi::xml_attribute a = workbookPr().attribute("updateLinks");
    // "userSet" is what an absent attribute means; setUpdateLinks writes that value by leaving the
    // attribute out.
    return a ? a.value() : "userSet";
}

void WorkbookPart::setUpdateLinks(std::string_view value)
{
    if (value == updateLinks())
        return;
    pugi::xml_node pr = order::childInOrder(m_part.root(), m_n, order::Workbook, "workbookPr");
    pr.remove_attribute("updateLinks");
    if (value != "userSet")
        pr.append_attribute("updateLinks").set_value(std::string(value).c_str());
    m_part.setChanged();
}

int WorkbookPart::activeTab() const
{
    // Reads the first workbookView only; 0 when the view or the attribute is missing.
    return m_n.child(m_n.child(m_part.root(), "bookViews"), "workbookView").attribute("activeTab").as_int(0);
}

void WorkbookPart::setFullCalcOnLoad()
{
    pugi::xml_node calc = order::childInOrder(m_part.root(), m_n, order::Workbook, "calcPr");
    pugi::xml_attribute a = calc.attribute("fullCalcOnLoad");
    if (a && a.as_bool())
        return;
    // An attribute that is present but false is reused and set to "1", not added a second time.
    if (!a)
        a = calc.append_attribute("fullCalcOnLoad");
    a.set_value("1");
    m_part.setChanged();
}

} // namespace ooxml
