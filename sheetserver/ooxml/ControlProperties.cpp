#include "sheetserver/ooxml/ControlProperties.h"

#include "sheetserver/ooxml/Drawing.h"

#include <algorithm>
#include <vector>

namespace ooxml::controls {

namespace {

// Every control element of the sheet, wrapped or not, in document order.
std::vector<pugi::xml_node> controlElements(const XmlPart &sheet)
{
    std::vector<pugi::xml_node> result;
    const XmlNames &n = sheet.main();
    const pugi::xml_node controls = n.child(sheet.root(), "controls");
    controls.find_node([&](pugi::xml_node node) {
        if (n.is(node, "control"))
            result.push_back(node);
        return false;
    });
    return result;
}

std::string relationshipId(pugi::xml_node control)
{
    return attributeNS(control, "id", ns::Relationships, ns::RelationshipsStrict).value();
}

} // namespace

std::optional<std::string> name(const XmlPart &sheet, unsigned shapeId)
{
    for (pugi::xml_node c : controlElements(sheet))
        if (c.attribute("shapeId").as_uint() == shapeId && c.attribute("name"))
            return std::string(c.attribute("name").value());
    return std::nullopt;
}

std::vector<std::string> propertiesParts(Document &doc, const XmlPart &sheet)
{
    // Through the relationships rather than the control elements: writers wrap those (and
    // <controls> itself) in mc:AlternateContent in more than one way.
    std::vector<std::string> parts;
    for (const Relationship &rel : doc.relationships(sheet.partName()).all())
        if (!rel.external && doc.contentTypes().contentType(rel.part) == PropertiesType
            && std::find(parts.begin(), parts.end(), rel.part) == parts.end())
            parts.push_back(rel.part);
    return parts;
}

bool remove(Document &doc, XmlPart &sheet, unsigned shapeId)
{
    std::vector<std::string> ids;
    bool removed = false;
    for (pugi::xml_node c : controlElements(sheet)) {
        if (c.attribute("shapeId").as_uint() != shapeId)
            continue;
        if (const std::string id = relationshipId(c); !id.empty())
            ids.push_back(id);
        // The choice and its fallback go together.
        pugi::xml_node outer = c;
        for (pugi::xml_node p = c.parent(); p && !sheet.main().is(p, "controls"); p = p.parent())
            if (isElement(p, ns::MarkupCompatibility, {}, "AlternateContent"))
                outer = p;
        if (outer.parent())
            outer.parent().remove_child(outer);
        removed = true;
    }
    if (!removed)
        return false;
    const XmlNames &n = sheet.main();
    const pugi::xml_node controls = n.child(sheet.root(), "controls");
    const std::vector<pugi::xml_node> left = controlElements(sheet);
    if (left.empty())
        sheet.root().remove_child(controls); // the schema wants at least one control in it
    sheet.setChanged();

    Relationships &rels = doc.relationships(sheet.partName());
    for (const std::string &id : ids) {
        bool used = false;
        for (pugi::xml_node c : left)
            used = used || relationshipId(c) == id;
        const auto rel = rels.byId(id);
        if (used || !rel)
            continue;
        rels.remove(id);
        if (!rel->external)
            removeIfUnreferenced(doc, rel->part);
    }
    return true;
}

} // namespace ooxml::controls
