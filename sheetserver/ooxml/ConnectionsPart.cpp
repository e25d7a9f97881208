/*
 * Reads and edits the workbook's connections part, an XmlPart that find locates through the
 * workbook's first connections relationship. Lookups by id walk the connection elements in
 * document order on each call, so nothing is cached and edits show at once. Each change that
 * alters the XML marks the part changed. A connection's kind comes from its type attribute and
 * picks both the child element and the attribute in it that hold the source text. The free
 * functions serve the query table and pivot parts that name a connection by id.
 */
#include "sheetserver/ooxml/ConnectionsPart.h"

#include "sheetserver/ooxml/ElementOrder.h"

#include <array>

namespace ooxml {

namespace {

using namespace std::string_view_literals;

// Schema order of a connection's children; insertInOrder uses it so a created source element lands
// before any later sibling, such as parameters or extLst.
constexpr std::array kConnection = {"dbPr"sv, "olapPr"sv, "webPr"sv, "textPr"sv, "parameters"sv, "extLst"sv};

// The child of a connection that holds a kind's source text.
std::string_view sourceLocal(ConnectionKind kind)
{
    // Every kind but Web and Text maps to dbPr, None included; callers rule out None first.
    return kind == ConnectionKind::Web ? "webPr"sv : kind == ConnectionKind::Text ? "textPr"sv : "dbPr"sv;
}

} // namespace

XmlPart *ConnectionsPart::find(SpreadsheetDocument &doc, Result *error)
{
    const auto rel = doc.document().relationships(doc.workbookPartName()).firstOfType("connections");
    // No relationship, an empty target or a target absent from the package each give null without
    // touching error.
    if (!rel || rel->part.empty() || !doc.document().hasPart(rel->part))
        return nullptr;
    return doc.document().part(rel->part, error);
}

std::vector<pugi::xml_node> ConnectionsPart::connections() const
{
    std::vector<pugi::xml_node> list;
    for (pugi::xml_node c = names().child(m_part.root(), "connection"); c; c = names().next(c, "connection"))
        list.push_back(c);
    return list;
}

pugi::xml_node ConnectionsPart::byId(unsigned id) const
{
    for (pugi::xml_node c = names().child(m_part.root(), "connection"); c; c = names().next(c, "connection"))
        if (c.attribute("id").as_uint() == id)
            return c;
    return {};
}

ConnectionKind ConnectionsPart::kind(pugi::xml_node connection)
{
    const unsigned type = connection.attribute("type").as_uint();
    // A missing or out-of-range type reads as None: type="9" gives 9 and no attribute gives 0, and
    // both become None.
    return type >= 1 && type <= 8 ? ConnectionKind(type) : ConnectionKind::None;
}

const char *ConnectionsPart::sourceAttribute(ConnectionKind kind)
{
    switch (kind) {
    case ConnectionKind::Web:
        return "url";
    case ConnectionKind::Text:
        return "sourceFile";
    case ConnectionKind::None:
        return nullptr;
    default:
        return "connection";
    }
}

pugi::xml_node ConnectionsPart::sourceElement(pugi::xml_node connection, bool create)
{
    const ConnectionKind k = kind(connection);
    if (k == ConnectionKind::None)
        return {};
    const std::string_view local = sourceLocal(k);
    if (pugi::xml_node e = names().child(connection, local); e || !create)
        return e;
    return order::insertInOrder(connection, names(), order::Table(kConnection), local);
}

std::vector<ConnectionsPart::Connection> ConnectionsPart::list() const
{
    std::vector<Connection> list;
    for (const pugi::xml_node c : connections())
        list.push_back({c.attribute("id").as_uint(), c.attribute("name").value(), kind(c)});
    return list;
}

std::optional<ConnectionsPart::Connection> ConnectionsPart::connection(unsigned id) const
{
    const pugi::xml_node c = byId(id);
    if (!c)
        return std::nullopt;
    return Connection{id, c.attribute("name").value(), kind(c)};
}

std::string ConnectionsPart::attribute(unsigned id, const char *name) const
{
    return byId(id).attribute(name).value();
}

bool ConnectionsPart::setAttribute(unsigned id, const char *name, std::string_view text)
{
    const pugi::xml_node c = byId(id);
    if (!c || !setAttributeText(c, name, text))
        return false;
    m_part.setChanged();
    return true;
}

std::string ConnectionsPart::source(unsigned id) const
{
    const pugi::xml_node c = byId(id);
    const char *name = sourceAttribute(kind(c));
    if (!name)
        return {};
    // A connection with no source element yields an empty attribute, so the text comes back empty.
    return names().child(c, sourceLocal(kind(c))).attribute(name).value();
}

bool ConnectionsPart::setSource(unsigned id, std::string_view text)
{
    const pugi::xml_node c = byId(id);
    const char *name = sourceAttribute(kind(c));
    if (!c || !name)
        return false;
    const pugi::xml_node element = sourceElement(c, false);
    // Nothing changes when the text is already there, or when text is empty and there is no source
    // element; so an empty text never creates an element.
    if (text == element.attribute(name).value() && (element || text.empty()))
        return false;
    if (!setAttributeText(sourceElement(c, true), name, text))
        return false;
    m_part.setChanged();
    return true;
}

std::vector<std::string> relatedParts(Document &doc, std::string_view sourcePart, std::string_view typeSegment)
{
    std::vector<std::string> parts;
    for (const Relationship &r : doc.relationships(sourcePart).all()) {
        const std::string_view type = r.type;
        if (r.external || r.part.empty() || type.size() <= typeSegment.size())
            continue;
        // The segment must end the type and follow a slash: with typeSegment queryTable, a type
        // ending in /queryTable matches and one ending in /xqueryTable does not. The size test
        // above keeps that slash index in range.
        if (type.substr(type.size() - typeSegment.size()) == typeSegment && type[type.size() - typeSegment.size() - 1] == '/')
            parts.push_back(r.part);
    }
    return parts;
}

std::string partObjectName(const XmlPart &part)
{
    return part.root().attribute("name").value();
}

unsigned partConnectionId(const XmlPart &part)
{
    return part.root().attribute("connectionId").as_uint();
}

bool setAttributeText(pugi::xml_node node, const char *name, std::string_view text)
{
    pugi::xml_attribute a = node.attribute(name);
    if (text.empty()) {
        if (!a)
            return false;
        node.remove_attribute(a);
        return true;
    }
    if (a && text == a.value())
        return false;
    if (!a)
        a = node.append_attribute(name);
    // The copy gives pugixml a null-terminated string, which a string_view does not promise.
    a.set_value(std::string(text).c_str());
    return true;
}

} // namespace ooxml
