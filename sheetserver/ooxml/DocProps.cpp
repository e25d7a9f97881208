/*
 * Reads and writes the core, app and custom property parts, which are found through the package's
 * own relationships ("/"). part() finds a part by the last segment of its relationship type, or
 * creates it under a free numbered name when asked. Core elements are addressed by namespace and
 * local name; app elements always use the extended-properties namespace; custom properties are
 * addressed by their position among the property elements. Prefixes are looked up in each part and
 * declared on its root when missing. Every write marks the part changed so that Document writes it
 * out on save.
 */
#include "sheetserver/ooxml/DocProps.h"

#include <cstdlib>
#include <cstring>

namespace ooxml {

namespace {

// Holds what one kind of part needs: the last segment of its relationship type for lookup, the
// full type for new relationships, its default name, its content type and the XML of an empty
// part.
struct PartKind
{
    std::string_view relLastSegment;
    const char *relType;
    const char *partName;
    std::string_view contentType;
    const char *emptyXml;
};

constexpr PartKind kCore = {
    "core-properties", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
    "/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml",
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "</cp:coreProperties>"};
constexpr PartKind kApp = {
    "extended-properties", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties",
    "/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml",
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"></Properties>"};
constexpr PartKind kCustom = {
    "custom-properties", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties",
    "/docProps/custom.xml", "application/vnd.openxmlformats-officedocument.custom-properties+xml",
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"></Properties>"};

// The format identifier every user-defined property carries.
constexpr const char *kCustomFmtId = "{D5CDD505-2E9C-101B-9397-08002B2CF9AE}";

const PartKind &kindOf(DocProps::Part part)
{
    // Any value other than Core maps to the app part.
    return part == DocProps::Part::Core ? kCore : kApp;
}

// The names of a namespace in scope at the part's root; the namespace is declared there under
// preferredPrefix when the part does not bind it yet.
XmlNames namesFor(XmlPart &part, std::string_view uri, const char *preferredPrefix)
{
    // Uses the prefix that is already bound at the root. Otherwise it declares
    // xmlns:preferredPrefix there, so a custom part without vt gets xmlns:vt and names with "vt:".
    if (const auto prefix = prefixFor(part.root(), uri))
        return XmlNames(*prefix);
    std::string decl("xmlns:");
    decl += preferredPrefix;
    part.root().append_attribute(decl.c_str()).set_value(std::string(uri).c_str());
    return XmlNames(std::string(preferredPrefix) + ':');
}

const char *preferredPrefix(std::string_view uri)
{
    // These are the prefixes that kCore's empty XML declares for these namespaces; any other
    // namespace falls back to "cp".
    if (uri == ns::DublinCore)
        return "dc";
    if (uri == ns::DublinCoreTerms)
        return "dcterms";
    if (uri == ns::XmlSchemaInstance)
        return "xsi";
    return "cp";
}

std::string textOf(pugi::xml_node node)
{
    std::string text;
    // Only direct text and CDATA children are joined, so the text of nested elements is left out.
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            text += c.value();
    return text;
}

void setTextOf(pugi::xml_node node, std::string_view text)
{
    // Every child is removed; empty text then leaves an empty element rather than an empty text
    // node.
    while (pugi::xml_node c = node.first_child())
        node.remove_child(c);
    if (!text.empty())
        node.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
}

pugi::xml_node firstElement(pugi::xml_node node)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return c;
    return {};
}

// The child element local of parent in the namespace uri, wherever the namespace is declared
// (some writers declare it on each element rather than on the root).
pugi::xml_node childNS(pugi::xml_node parent, std::string_view uri, std::string_view local)
{
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || localNameOf(c) != local)
            continue;
        const std::string_view name(c.name());
        // The prefix keeps its colon, so "dc:title" gives "dc:" and an unprefixed element gives an
        // empty one. It is compared with what prefixFor gives for uri at that element, so
        // declarations on the element itself count.
        const std::string prefix(name.substr(0, name.size() - local.size()));
        if (prefixFor(c, uri) == prefix)
            return c;
    }
    return {};
}

} // namespace

XmlPart *DocProps::part(std::string_view relType, bool create)
{
    // An unknown relType maps to the custom part.
    const PartKind &kind = relType == kCore.relLastSegment ? kCore : relType == kApp.relLastSegment ? kApp : kCustom;
    Relationships &rels = m_doc.relationships("/");
    // An existing relationship is used only when it is internal and its target exists and parses.
    if (const auto rel = rels.firstOfType(kind.relLastSegment); rel && !rel->external && m_doc.hasPart(rel->part)) {
        if (XmlPart *p = m_doc.part(rel->part))
            return p;
    }
    if (!create)
        return nullptr;
    // A relationship to a part that is missing or unreadable is replaced along with the part.
    if (const auto rel = rels.firstOfType(kind.relLastSegment))
        rels.remove(rel->id);
    std::string name = kind.partName;
    for (int n = 2; m_doc.hasPart(name); ++n)
        name = std::string(kind.partName).insert(std::strlen(kind.partName) - 4, std::to_string(n));
    // createPart also registers the content type override; the relationship is added afterwards
    // under the name that was picked.
    XmlPart *p = m_doc.createPart(name, kind.contentType, kind.emptyXml);
    rels.add(kind.relType, name);
    return p;
}

std::optional<std::string> DocProps::value(Part which, std::string_view nsUri, std::string_view local)
{
    XmlPart *p = part(kindOf(which).relLastSegment, false);
    if (!p)
        return std::nullopt;
    // For the app part, nsUri is ignored and the part's own namespace is used.
    const pugi::xml_node node = childNS(p->root(), which == Part::Core ? nsUri : std::string_view(ns::ExtendedProperties), local);
    if (!node)
        return std::nullopt;
    return textOf(node);
}

bool DocProps::setValue(Part which, std::string_view nsUri, std::string_view local, std::string_view text, bool w3cdtf)
{
    // Checking the current value first means an unchanged write neither creates the part nor marks
    // it changed.
    if (const auto old = value(which, nsUri, local); old && *old == text)
        return false;
    XmlPart *p = part(kindOf(which).relLastSegment, true);
    const std::string_view uri = which == Part::Core ? nsUri : std::string_view(ns::ExtendedProperties);
    pugi::xml_node node = childNS(p->root(), uri, local);
    if (!node)
        node = p->root().append_child(namesFor(*p, uri, which == Part::Core ? preferredPrefix(uri) : "ep").q(local).c_str());
    // xsi:type is added only when the element has none. Both namespaces are declared on the root
    // if needed, and the value uses the prefixes actually in force.
    if (w3cdtf && !attributeNS(node, "type", ns::XmlSchemaInstance)) {
        const XmlNames xsi = namesFor(*p, ns::XmlSchemaInstance, "xsi");
        const XmlNames terms = namesFor(*p, ns::DublinCoreTerms, "dcterms");
        node.append_attribute(xsi.q("type").c_str()).set_value(terms.q("W3CDTF").c_str());
    }
    setTextOf(node, text);
    p->setChanged();
    return true;
}

std::vector<CustomProperty> DocProps::customProperties()
{
    std::vector<CustomProperty> list;
    XmlPart *p = part(kCustom.relLastSegment, false);
    if (!p)
        return list;
    const auto prefix = prefixFor(p->root(), ns::CustomProperties);
    if (!prefix)
        return list;
    const XmlNames names(*prefix);
    // The list is in document order, and a position in it is the index that setCustomValue takes.
    // A property with no element child gets an empty type and empty text.
    for (pugi::xml_node n = names.child(p->root(), "property"); n; n = names.next(n, "property")) {
        const pugi::xml_node v = firstElement(n);
        list.push_back({n.attribute("name").value(), std::string(v ? localNameOf(v) : std::string_view()), textOf(v)});
    }
    return list;
}

pugi::xml_node DocProps::customNode(std::size_t index)
{
    XmlPart *p = part(kCustom.relLastSegment, false);
    if (!p)
        return {};
    // When the custom namespace is not bound at the root, the search uses an empty prefix.
    const XmlNames names(prefixFor(p->root(), ns::CustomProperties).value_or(std::string()));
    pugi::xml_node n = names.child(p->root(), "property");
    for (std::size_t i = 0; n && i < index; ++i)
        n = names.next(n, "property");
    return n;
}

bool DocProps::setCustomValue(std::size_t index, std::string_view type, std::string_view text)
{
    pugi::xml_node n = customNode(index);
    if (!n)
        return false;
    const pugi::xml_node old = firstElement(n);
    // An unchanged type and text mean nothing is written.
    if (old && localNameOf(old) == type && textOf(old) == text)
        return false;
    XmlPart *p = part(kCustom.relLastSegment, false);
    const XmlNames vt = namesFor(*p, ns::DocPropsVTypes, "vt");
    // The value element is the property's only child (a choice of one vt type).
    for (pugi::xml_node c = firstElement(n); c; c = firstElement(n))
        n.remove_child(c);
    setTextOf(n.append_child(vt.q(type).c_str()), text);
    p->setChanged();
    return true;
}

std::size_t DocProps::addCustom(std::string_view name, std::string_view type, std::string_view text)
{
    XmlPart *p = part(kCustom.relLastSegment, true);
    const XmlNames names = namesFor(*p, ns::CustomProperties, "op");
    // The new pid is one more than the largest one present, and at least 2: existing pids 2, 3 and
    // 7 give 8. A missing pid parses as 0.
    long pid = 1; // identifiers 0 and 1 are reserved; user properties start at 2
    std::size_t count = 0;
    for (pugi::xml_node n = names.child(p->root(), "property"); n; n = names.next(n, "property"), ++count)
        pid = std::max(pid, std::strtol(n.attribute("pid").value(), nullptr, 10));
    pugi::xml_node n = p->root().append_child(names.q("property").c_str());
    n.append_attribute("fmtid").set_value(kCustomFmtId);
    n.append_attribute("pid").set_value(std::to_string(pid + 1).c_str());
    n.append_attribute("name").set_value(std::string(name).c_str());
    const XmlNames vt = namesFor(*p, ns::DocPropsVTypes, "vt");
    setTextOf(n.append_child(vt.q(type).c_str()), text);
    p->setChanged();
    // count is the number of properties before the append, which is the new property's index.
    return count;
}

bool DocProps::renameTitles(const std::function<std::optional<std::string>(std::string_view)> &rename)
{
    XmlPart *app = part(kApp.relLastSegment, false);
    if (!app)
        return false;
    pugi::xml_node titles;
    // TitlesOfParts is matched by local name only, whatever its namespace. If it is absent, titles
    // is a null node and the loops below do nothing.
    for (pugi::xml_node n = app->root().first_child(); n && !titles; n = n.next_sibling())
        if (localNameOf(n) == "TitlesOfParts")
            titles = n;
    bool changed = false;
    for (pugi::xml_node vector = titles.first_child(); vector; vector = vector.next_sibling()) {
        for (pugi::xml_node entry = vector.first_child(); entry; entry = entry.next_sibling()) {
            if (localNameOf(entry) != "lpstr")
                continue;
            // Only lpstr entries are offered to rename, and nullopt leaves an entry as it is.
            if (const auto text = rename(entry.text().get())) {
                entry.text().set(text->c_str());
                changed = true;
            }
        }
    }
    if (changed)
        app->setChanged();
    return changed;
}

} // namespace ooxml
