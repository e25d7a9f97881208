/*
 * Reads and edits the hyperlinks of one worksheet, as one list: the sheet's cell links first, then
 * the click links of shapes in the sheet's drawing. A link's target is a relationship of the part
 * that owns it; owner 0 is the sheet and owner 1 is the drawing. Each Owner caches how many links
 * use each relationship id and the Relationship elements by id, both built lazily. Changing a
 * target either rewrites a relationship that only this link uses, or adds a new relationship and
 * removes the old one once no link uses it. The free functions convert between the address shown
 * to a user and the stored target: they turn file URIs into paths and add or remove percent
 * escapes.
 */
#include "sheetserver/ooxml/SheetHyperlinks.h"

#include "sheetserver/ooxml/Document.h"
#include "sheetserver/ooxml/PartName.h"

#include <QByteArray>

#include <cctype>
#include <cstring>

namespace ooxml {

namespace {

// New links in a strict part get a relationship type of this base plus "hyperlink".
constexpr std::string_view kStrictRelationshipsBase = "http://purl.oclc.org/ooxml/officeDocument/relationships/";

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && partname::equal(text.substr(0, prefix.size()), prefix);
}

// A URI scheme of two characters or more ("C:" is a drive, not a scheme).
bool hasScheme(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()
           && (isAsciiLetter(text[i]) || (i > 0 && ((text[i] >= '0' && text[i] <= '9') || text[i] == '+' || text[i] == '-' || text[i] == '.'))))
        ++i;
    return i >= 2 && i < text.size() && text[i] == ':';
}

bool isEscapeAt(std::string_view text, std::size_t i)
{
    // True for "%41"; false for a "%" with fewer than two hex digits after it, such as a trailing
    // "%4".
    return text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
           && std::isxdigit(static_cast<unsigned char>(text[i + 2]));
}

bool hasEscape(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (isEscapeAt(text, i))
            return true;
    return false;
}

// Spaces and the characters a URI cannot hold as %XX; non-ASCII characters stay (targets are
// IRIs). A URL is shown as stored, so one that already holds an escape is taken as escaped
// and never escaped twice; a path is shown decoded, so every "%" in it is literal.
enum class Escape { UnlessEscaped, Always };

std::string escaped(std::string_view text, Escape mode)
{
    // In this mode "a%20b" is returned unchanged, while "a b" becomes "a%20b".
    if (mode == Escape::UnlessEscaped && hasEscape(text))
        return std::string(text);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Control characters, DEL and the listed characters are escaped. Bytes of 0x80 and above
        // pass through unchanged. For example, a space (0x20) becomes "%" + kHex[2] + kHex[0],
        // which is "%20".
        if (u < 0x20 || u == 0x7F || std::strchr("% \"<>[]^`{|}", c)) {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// A target that another program stored unescaped may hold a "%" that starts no escape; it is
// read as it is.
std::string unescaped(std::string_view text)
{
    // A single "%" that starts no escape leaves the whole text undecoded: "50%" stays "50%", while
    // "a%20b" decodes to "a b".
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '%' && !isEscapeAt(text, i))
            return std::string(text);
    return QByteArray::fromPercentEncoding(QByteArray(text.data(), qsizetype(text.size()))).toStdString();
}

bool isAbsolutePath(std::string_view path)
{
    // A drive ("C:"), a share ("\\") or a leading "/" makes a path absolute.
    const bool drive = path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':';
    return drive || startsWithNoCase(path, "\\\\") || startsWithNoCase(path, "/");
}

} // namespace

std::string addressFromTarget(std::string_view target)
{
    constexpr std::string_view kFile = "file:///";
    if (startsWithNoCase(target, kFile)) {
        std::string path = unescaped(target.substr(kFile.size()));
        // "file:///home/x" is the path "/home/x"; a drive or a share keeps its own start.
        const bool windows = (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':') || path.rfind("\\\\", 0) == 0;
        return windows ? path : '/' + path;
    }
    // Other schemes are returned as stored, with their escapes left in place.
    if (hasScheme(target))
        return std::string(target);
    return unescaped(target);
}

std::string targetFromAddress(std::string_view address)
{
    if (address.empty() || hasScheme(address))
        return escaped(address, Escape::UnlessEscaped);
    // A relative path is always escaped: "a b.xlsx" gives "a%20b.xlsx", and "100%.xlsx" gives
    // "100%25.xlsx".
    if (!isAbsolutePath(address))
        return escaped(address, Escape::Always);
    // "/home/x" becomes "file:///home/x", "C:\x" "file:///C:\x".
    const std::string_view path = address.front() == '/' ? address.substr(1) : address;
    return "file:///" + escaped(path, Escape::Always);
}

SheetHyperlinks::SheetHyperlinks(Document &doc, XmlPart &sheet) : m_doc(doc)
{
    // Owner 0 is always the sheet; pointTo and forget find its part through this entry.
    m_owners.push_back(Owner{&sheet, false, {}, false, {}});
    const XmlNames &n = sheet.main();
    for (pugi::xml_node h = n.child(n.child(sheet.root(), "hyperlinks"), "hyperlink"); h; h = n.next(h, "hyperlink"))
        m_links.push_back({h, 0, Kind::Cell});
    // Cell links are read once here; shape links are appended after the first m_cellLinks entries
    // on each refresh.
    m_cellLinks = m_links.size();
}

void SheetHyperlinks::refreshShapes() const
{
    // Each refresh drops the previous shape links and the drawing owner, with its use counts and
    // relationship cache, and rebuilds them from the current drawing.
    m_links.resize(m_cellLinks);
    m_owners.resize(1);
    // Shape links live in the drawing the sheet's drawing element names.
    XmlPart &sheet = *m_owners[0].part;
    const pugi::xml_attribute drawingId = relationshipId(sheet.main().child(sheet.root(), "drawing"));
    if (!drawingId)
        return;
    const std::optional<Relationship> r = m_doc.relationships(sheet.partName()).byId(drawingId.value());
    // Only an internal relationship to a part the document holds can yield a drawing.
    XmlPart *drawing = r && !r->external && m_doc.hasPart(r->part) ? m_doc.part(r->part) : nullptr;
    if (!drawing)
        return;
    m_owners.push_back(Owner{drawing, false, {}, false, {}});
    struct Walker : pugi::xml_tree_walker
    {
        std::vector<Link> *links;
        bool for_each(pugi::xml_node &node) override
        {
            // A click link of a shape itself, not of a run of its text.
            if (node.type() == pugi::node_element && localNameOf(node) == "hlinkClick"
                && localNameOf(node.parent()) == "cNvPr")
                links->push_back({node, 1, Kind::Shape});
            return true;
        }
    } walker;
    walker.links = &m_links;
    drawing->root().traverse(walker);
}

int SheetHyperlinks::count() const
{
    refreshShapes();
    return int(m_links.size());
}

std::optional<SheetHyperlinks::Link> SheetHyperlinks::link(int index) const
{
    // Cell links are served without touching the drawing. Any other index first refreshes, so the
    // shape list matches the drawing as it is now.
    if (index >= 0 && std::size_t(index) >= m_cellLinks)
        refreshShapes();
    return index >= 0 && std::size_t(index) < m_links.size() ? std::optional<Link>(m_links[std::size_t(index)]) : std::nullopt;
}

pugi::xml_attribute SheetHyperlinks::relationshipId(pugi::xml_node node)
{
    // The id attribute may be in either the transitional or the strict relationships namespace.
    return attributeNS(node, "id", ns::Relationships, ns::RelationshipsStrict);
}

int &SheetHyperlinks::usesOf(int owner, const std::string &id)
{
    Owner &o = m_owners[std::size_t(owner)];
    // Counted once per owner, over the links listed at that moment and only for this owner's
    // links. After that, callers keep the count in step with ++ and --.
    if (!o.usesCounted) {
        o.usesCounted = true;
        for (const Link &l : m_links)
            if (const pugi::xml_attribute a = relationshipId(l.node); a && l.owner == owner)
                ++o.uses[a.value()];
    }
    // operator[] creates a zero entry for an id that no link uses yet.
    return o.uses[id];
}

void SheetHyperlinks::forget(int owner, const std::string &id)
{
    // A relationship is removed only when no link of this owner uses it any more; an empty id is
    // ignored.
    if (id.empty() || usesOf(owner, id) > 0)
        return;
    m_doc.relationships(m_owners[std::size_t(owner)].part->partName()).remove(id);
    m_owners[std::size_t(owner)].relationships.erase(id);
}

XmlPart *SheetHyperlinks::relationshipsPart(int owner) const
{
    // The relationships object owns the same DOM (made empty when the part has none yet); the
    // links keep its elements by id so that counting their uses needs one pass.
    const std::string &name = m_owners[std::size_t(owner)].part->partName();
    (void)m_doc.relationships(name);
    return m_doc.part(partname::relationshipsOf(name));
}

pugi::xml_node SheetHyperlinks::relationshipNode(int owner, const std::string &id) const
{
    Owner &o = m_owners[std::size_t(owner)];
    if (!o.relationshipsRead) {
        o.relationshipsRead = true;
        if (XmlPart *rels = relationshipsPart(owner)) {
            // The Relationship elements may carry a prefix; an empty prefix is used when the
            // namespace is the default one.
            const XmlNames names(prefixFor(rels->root(), ns::PackageRelationships).value_or(std::string()));
            for (pugi::xml_node r = names.child(rels->root(), "Relationship"); r; r = names.next(r, "Relationship"))
                o.relationships.emplace(r.attribute("Id").value(), r);
        }
    }
    const auto it = o.relationships.find(id);
    return it == o.relationships.end() ? pugi::xml_node() : it->second;
}

std::string SheetHyperlinks::hyperlinkType(int owner) const
{
    // A strict part gets the strict type: by its relationships namespace, or by its main one
    // when it declares none yet.
    const pugi::xml_node root = m_owners[std::size_t(owner)].part->root();
    // The part counts as strict if it declares the strict relationships namespace, or if it
    // declares neither relationships namespace and has only the strict main namespace.
    const bool strict = prefixFor(root, ns::RelationshipsStrict).has_value()
                        || (!prefixFor(root, ns::Relationships) && prefixFor(root, ns::SpreadsheetMainStrict)
                            && !prefixFor(root, ns::SpreadsheetMain));
    return std::string(strict ? kStrictRelationshipsBase : std::string_view(reltype::TransitionalBase)) + "hyperlink";
}

SheetHyperlinks::Kind SheetHyperlinks::kind(int index) const
{
    const std::optional<Link> l = link(index);
    return l ? l->kind : Kind::Cell;
}

CellRange SheetHyperlinks::range(int index) const
{
    const std::optional<Link> l = link(index);
    // Shape links have no cell range, so they get an empty CellRange.
    return l && l->kind == Kind::Cell ? CellRange::parse(l->node.attribute("ref").value()) : CellRange();
}

std::string SheetHyperlinks::shapeName(int index) const
{
    const std::optional<Link> l = link(index);
    // The shape's name is on the cNvPr element that holds the hlinkClick.
    return l && l->kind == Kind::Shape ? l->node.parent().attribute("name").value() : "";
}

std::string SheetHyperlinks::target(int index) const
{
    const std::optional<Link> l = link(index);
    const pugi::xml_attribute id = l ? relationshipId(l->node) : pugi::xml_attribute();
    if (!id)
        return {};
    const pugi::xml_node r = relationshipNode(l->owner, id.value());
    // A shape's link into this workbook is an internal relationship to "#place".
    if (l->kind == Kind::Shape && std::strcmp(r.attribute("TargetMode").value(), "External") != 0)
        return {};
    return r.attribute("Target").value();
}

std::string SheetHyperlinks::location(int index) const
{
    const std::optional<Link> l = link(index);
    if (!l)
        return {};
    if (l->kind == Kind::Cell)
        return l->node.attribute("location").value();
    const pugi::xml_attribute id = relationshipId(l->node);
    const pugi::xml_node r = id ? relationshipNode(l->owner, id.value()) : pugi::xml_node();
    const std::string_view t = r.attribute("Target").value();
    // For a shape, only an internal relationship whose Target starts with "#" gives a place:
    // "#Sheet2!A1" yields "Sheet2!A1".
    if (std::strcmp(r.attribute("TargetMode").value(), "External") == 0 || t.empty() || t.front() != '#')
        return {};
    return std::string(t.substr(1));
}

std::string SheetHyperlinks::tooltip(int index) const
{
    const std::optional<Link> l = link(index);
    return l ? l->node.attribute("tooltip").value() : "";
}

bool SheetHyperlinks::detach(const Link &l)
{
    pugi::xml_attribute id = relationshipId(l.node);
    if (!id)
        return false;
    const std::string oldId = id.value();
    (void)usesOf(l.owner, oldId); // counted before anything changes
    pugi::xml_node node = l.node;
    node.remove_attribute(id);
    m_owners[std::size_t(l.owner)].part->setChanged();
    --usesOf(l.owner, oldId);
    forget(l.owner, oldId);
    return true;
}

bool SheetHyperlinks::pointTo(const Link &l, std::string_view target, bool external)
{
    XmlPart &part = *m_owners[std::size_t(l.owner)].part;
    pugi::xml_attribute id = relationshipId(l.node);
    // When the link has no id, oldId is empty, which pugixml gives for a null attribute.
    const std::string oldId = id.value();
    (void)usesOf(l.owner, oldId); // counted before anything changes

    std::string type = hyperlinkType(l.owner);
    if (id) {
        if (pugi::xml_node r = relationshipNode(l.owner, oldId)) {
            const bool wasExternal = std::strcmp(r.attribute("TargetMode").value(), "External") == 0;
            // The same target and the same mode change nothing, so false is returned.
            if (target == r.attribute("Target").value() && wasExternal == external)
                return false;
            // Reusing the existing type keeps a strict relationship strict.
            type = r.attribute("Type").value();
            // When this link is the relationship's only user, the relationship is rewritten in
            // place and the link keeps its id.
            if (usesOf(l.owner, oldId) == 1)
                return m_doc.relationships(part.partName()).setTarget(oldId, target, external);
        }
    }
    // A new relationship: the link had none, its own is missing, or other links share it.
    const std::string newId = m_doc.relationships(part.partName()).add(type, target, external);
    Owner &o = m_owners[std::size_t(l.owner)];
    // The cache is updated only if it has been built; otherwise relationshipNode will read the new
    // element from the part later.
    if (o.relationshipsRead) {
        // add appends: the new element is found from the end.
        for (pugi::xml_node r = relationshipsPart(l.owner)->root().last_child(); r; r = r.previous_sibling())
            if (newId == r.attribute("Id").value()) {
                o.relationships.emplace(newId, r);
                break;
            }
    }
    if (!id) {
        std::optional<std::string> prefix = prefixFor(l.node, ns::Relationships, ns::RelationshipsStrict);
        if (!prefix) {
            // No prefix for relationships in scope: declare one on the root under a free name.
            std::string name = "r";
            // Tries "r", then "r1", "r2" and so on, until no xmlns declaration on the root uses
            // the name.
            for (int k = 1; part.root().attribute(("xmlns:" + name).c_str()); ++k)
                name = "r" + std::to_string(k);
            // The namespace declared follows the type's base, so the id attribute matches the
            // relationship it names.
            const bool strict = type.rfind(kStrictRelationshipsBase, 0) == 0;
            part.root().append_attribute(("xmlns:" + name).c_str()).set_value(strict ? ns::RelationshipsStrict : ns::Relationships);
            prefix = name + ':';
        }
        const std::string qualified = *prefix + "id";
        pugi::xml_node node = l.node;
        const pugi::xml_attribute ref = node.attribute("ref");
        // For a cell link the id goes after ref; for any other link it becomes the first
        // attribute.
        id = ref ? node.insert_attribute_after(qualified.c_str(), ref) : node.prepend_attribute(qualified.c_str());
    }
    id.set_value(newId.c_str());
    part.setChanged();
    // The counts for this owner were already taken above, so this increment gives the new id its
    // first use.
    ++usesOf(l.owner, newId);
    if (!oldId.empty()) {
        --usesOf(l.owner, oldId);
        forget(l.owner, oldId);
    }
    return true;
}

bool SheetHyperlinks::setTarget(int index, std::string_view target)
{
    const std::optional<Link> l = link(index);
    if (!l)
        return false;
    // A non-empty target is always stored as an external relationship.
    if (!target.empty())
        return pointTo(*l, target, true);
    // A shape keeps its place as an internal "#place" relationship.
    const std::string place = location(index);
    if (l->kind == Kind::Shape && !place.empty())
        return pointTo(*l, "#" + place, false);
    return detach(*l);
}

bool SheetHyperlinks::setAttribute(int index, const char *name, std::string_view value)
{
    const std::optional<Link> l = link(index);
    if (!l)
        return false;
    pugi::xml_node h = l->node;
    pugi::xml_attribute a = h.attribute(name);
    // An empty value removes the attribute. Setting the value it already has, or removing an
    // absent attribute, changes nothing and returns false.
    if ((value.empty() && !a) || (a && value == a.value()))
        return false;
    if (value.empty())
        h.remove_attribute(a);
    else
        (a ? a : h.append_attribute(name)).set_value(std::string(value).c_str());
    m_owners[std::size_t(l->owner)].part->setChanged();
    return true;
}

bool SheetHyperlinks::setLocation(int index, std::string_view location)
{
    // A shape keeps its place in a relationship, not in a location attribute, so only cell links
    // can take one here.
    return kind(index) == Kind::Cell && setAttribute(index, "location", location);
}

bool SheetHyperlinks::setTooltip(int index, std::string_view tooltip)
{
    return setAttribute(index, "tooltip", tooltip);
}

bool SheetHyperlinks::updateDisplay(int index, std::string_view text)
{
    const std::optional<Link> l = link(index);
    // The display text is updated only when a display attribute already exists; it is never added.
    if (!l || l->kind != Kind::Cell || !l->node.attribute("display"))
        return false;
    return setAttribute(index, "display", text);
}

} // namespace ooxml
