#include "sheetserver/ooxml/ControlProperties.h"

#include "sheetserver/ooxml/Drawing.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace ooxml::controls {

namespace {

bool isAlternateContent(pugi::xml_node node)
{
    return isElement(node, ns::MarkupCompatibility, {}, "AlternateContent");
}

// Visits the children of parent that a reader meets there, looking through mc:AlternateContent
// into each of its Choice and Fallback branches (at any depth), in document order.
void forEachThroughWrappers(pugi::xml_node parent, const std::function<void(pugi::xml_node)> &visit)
{
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        if (isAlternateContent(c)) {
            for (pugi::xml_node branch = c.first_child(); branch; branch = branch.next_sibling())
                if (isElement(branch, ns::MarkupCompatibility, {}, "Choice") || isElement(branch, ns::MarkupCompatibility, {}, "Fallback"))
                    forEachThroughWrappers(branch, visit);
        } else {
            visit(c);
        }
    }
}

// Every <controls> of the sheet: the worksheet's own child, or, as the application writes it
// since its 2010 format, inside mc:AlternateContent (a Choice, and maybe a plain Fallback copy).
std::vector<pugi::xml_node> controlsElements(const XmlPart &sheet)
{
    std::vector<pugi::xml_node> result;
    forEachThroughWrappers(sheet.root(), [&](pugi::xml_node node) {
        if (sheet.main().is(node, "controls"))
            result.push_back(node);
    });
    return result;
}

// The control elements of one <controls>, each of its own wrapped or not.
std::vector<pugi::xml_node> controlsIn(const XmlPart &sheet, pugi::xml_node controls)
{
    std::vector<pugi::xml_node> result;
    forEachThroughWrappers(controls, [&](pugi::xml_node node) {
        if (sheet.main().is(node, "control"))
            result.push_back(node);
    });
    return result;
}

// Every control element of the sheet, wherever a writer wrapped it, in document order: a
// control wrapped with a fallback is there twice.
std::vector<pugi::xml_node> controlElements(const XmlPart &sheet)
{
    std::vector<pugi::xml_node> result;
    for (pugi::xml_node controls : controlsElements(sheet)) {
        const std::vector<pugi::xml_node> own = controlsIn(sheet, controls);
        result.insert(result.end(), own.begin(), own.end());
    }
    return result;
}

std::string relationshipId(pugi::xml_node control)
{
    return attributeNS(control, "id", ns::Relationships, ns::RelationshipsStrict).value();
}

// True when every control element under node is the shape's (a wrapper of that control alone).
bool holdsOnly(const XmlPart &sheet, pugi::xml_node node, unsigned shapeId)
{
    return !node.find_node([&](pugi::xml_node e) {
        return sheet.main().is(e, "control") && e.attribute("shapeId").as_uint() != shapeId;
    });
}

// True when a wrapper holds no element but its branches (and wrappers within them).
bool holdsNothing(pugi::xml_node wrapper)
{
    bool content = false;
    for (pugi::xml_node branch = wrapper.first_child(); branch; branch = branch.next_sibling())
        forEachThroughWrappers(branch, [&](pugi::xml_node) { content = true; });
    return !content;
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
    // Through the relationships rather than the control elements: a part is reached whatever
    // the elements' wrapping.
    std::vector<std::string> parts;
    for (const Relationship &rel : doc.relationships(sheet.partName()).all())
        if (!rel.external && doc.contentTypes().contentType(rel.part) == PropertiesType
            && std::find(parts.begin(), parts.end(), rel.part) == parts.end())
            parts.push_back(rel.part);
    return parts;
}

bool remove(Document &doc, XmlPart &sheet, unsigned shapeId)
{
    const auto isShape = [&](pugi::xml_node c) { return c.attribute("shapeId").as_uint() == shapeId; };
    std::vector<std::string> ids;
    bool removed = false;
    // One element at a time, each found anew: taking a wrapper away frees the copies inside it.
    for (;;) {
        const std::vector<pugi::xml_node> all = controlElements(sheet);
        const auto found = std::find_if(all.begin(), all.end(), isShape);
        if (found == all.end())
            break;
        if (const std::string id = relationshipId(*found); !id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
        // The widest wrapper inside <controls> that holds this control alone goes with it (the
        // Choice and its Fallback copy); a wrapper that holds others too loses only this one.
        pugi::xml_node outer = *found;
        for (pugi::xml_node p = found->parent(); p && !sheet.main().is(p, "controls"); p = p.parent())
            if (isAlternateContent(p) && holdsOnly(sheet, p, shapeId))
                outer = p;
        outer.parent().remove_child(outer);
        removed = true;
    }
    if (!removed)
        return false;
    // The schema wants at least one control in <controls>: an emptied one goes, and so does the
    // wrapper that held it once nothing else is left in it.
    pugi::xml_node root = sheet.root();
    for (pugi::xml_node controls : controlsElements(sheet)) {
        if (!controlsIn(sheet, controls).empty())
            continue;
        pugi::xml_node top = controls;
        while (top.parent() != root)
            top = top.parent();
        controls.parent().remove_child(controls);
        if (top != controls && holdsNothing(top))
            root.remove_child(top);
    }
    sheet.setChanged();

    const std::vector<pugi::xml_node> left = controlElements(sheet);
    Relationships &rels = doc.relationships(sheet.partName());
    for (const std::string &id : ids) {
        const bool used = std::any_of(left.begin(), left.end(), [&](pugi::xml_node c) { return relationshipId(c) == id; });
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
