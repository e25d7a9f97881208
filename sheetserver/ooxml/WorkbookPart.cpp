#include "sheetserver/ooxml/WorkbookPart.h"

#include "sheetserver/ooxml/ElementOrder.h"

#include <cstdlib>
#include <cstring>

namespace ooxml {

namespace {

SheetInfo::Kind kindOf(std::string_view type)
{
    const auto endsWith = [type](std::string_view s) {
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
    for (pugi::xml_node s = m_n.child(sheets, "sheet"); s; s = m_n.next(s, "sheet")) {
        SheetInfo info;
        info.node = s;
        info.name = s.attribute("name").value();
        info.sheetId = unsigned(std::strtoul(s.attribute("sheetId").value(), nullptr, 10));
        info.state = s.attribute("state") ? s.attribute("state").value() : "visible";
        info.relationshipId = attributeNS(s, "id", ns::Relationships, ns::RelationshipsStrict).value();
        if (const auto rel = relationships.byId(info.relationshipId)) {
            info.partName = rel->part;
            info.kind = kindOf(rel->type);
        }
        m_sheets.push_back(std::move(info));
    }
}

std::vector<DefinedName> WorkbookPart::definedNames() const
{
    std::vector<DefinedName> list;
    const pugi::xml_node names = m_n.child(m_part.root(), "definedNames");
    for (pugi::xml_node d = m_n.child(names, "definedName"); d; d = m_n.next(d, "definedName")) {
        DefinedName n;
        n.node = d;
        n.name = d.attribute("name").value();
        n.text = d.text().get();
        n.localSheetId = d.attribute("localSheetId") ? d.attribute("localSheetId").as_int() : -1;
        n.hidden = d.attribute("hidden").as_bool();
        list.push_back(std::move(n));
    }
    return list;
}

void WorkbookPart::setDefinedNameText(const DefinedName &name, std::string_view text)
{
    name.node.text().set(std::string(text).c_str());
    m_part.setChanged();
}

void WorkbookPart::setSheetName(int index, std::string_view name)
{
    SheetInfo &sheet = m_sheets.at(std::size_t(index));
    sheet.name = std::string(name);
    sheet.node.attribute("name").set_value(sheet.name.c_str());
    m_part.setChanged();
}

std::string WorkbookPart::takeWorkbookProtection()
{
    return order::takeElement(m_part, workbookProtection());
}

void WorkbookPart::restoreWorkbookProtection(std::string_view xml)
{
    order::restoreElement(m_part, order::Workbook, "workbookProtection", xml);
}

void WorkbookPart::setFullCalcOnLoad()
{
    pugi::xml_node calc = order::childInOrder(m_part.root(), m_n, order::Workbook, "calcPr");
    pugi::xml_attribute a = calc.attribute("fullCalcOnLoad");
    if (a && a.as_bool())
        return;
    if (!a)
        a = calc.append_attribute("fullCalcOnLoad");
    a.set_value("1");
    m_part.setChanged();
}

} // namespace ooxml
