#include "sheetserver/ooxml/SheetHyperlinks.h"

#include "sheetserver/ooxml/Document.h"
#include "sheetserver/ooxml/PartName.h"

#include <cstring>

namespace ooxml {

namespace {

constexpr std::string_view kStrictRelationshipsBase = "http://purl.oclc.org/ooxml/officeDocument/relationships/";

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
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

bool hasEscape(std::string_view text)
{
    for (std::size_t i = 0; i + 2 < text.size(); ++i)
        if (text[i] == '%' && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0)
            return true;
    return false;
}

// Spaces and the characters a URI cannot hold as %XX; non-ASCII characters stay (targets are
// IRIs). Text that already holds an escape is taken as escaped, so a written-back address is
// never escaped twice.
std::string escaped(std::string_view text)
{
    if (hasEscape(text))
        return std::string(text);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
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

std::string unescaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += char(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool isAbsolutePath(std::string_view path)
{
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
    if (hasScheme(target))
        return std::string(target);
    return unescaped(target);
}

std::string targetFromAddress(std::string_view address)
{
    if (address.empty() || hasScheme(address))
        return escaped(address);
    if (!isAbsolutePath(address))
        return escaped(address);
    // "/home/x" becomes "file:///home/x", "C:\x" "file:///C:\x".
    const std::string_view path = address.front() == '/' ? address.substr(1) : address;
    return "file:///" + escaped(path);
}

SheetHyperlinks::SheetHyperlinks(Document &doc, XmlPart &sheet) : m_doc(doc), m_sheet(sheet)
{
}

pugi::xml_node SheetHyperlinks::link(int index) const
{
    const XmlNames &n = m_sheet.main();
    int i = 0;
    for (pugi::xml_node h = n.child(n.child(m_sheet.root(), "hyperlinks"), "hyperlink"); h; h = n.next(h, "hyperlink"), ++i)
        if (i == index)
            return h;
    return {};
}

int SheetHyperlinks::count() const
{
    const XmlNames &n = m_sheet.main();
    int i = 0;
    for (pugi::xml_node h = n.child(n.child(m_sheet.root(), "hyperlinks"), "hyperlink"); h; h = n.next(h, "hyperlink"))
        ++i;
    return i;
}

pugi::xml_attribute SheetHyperlinks::relationshipId(pugi::xml_node link) const
{
    return attributeNS(link, "id", ns::Relationships, ns::RelationshipsStrict);
}

int SheetHyperlinks::usesOf(std::string_view id) const
{
    const XmlNames &n = m_sheet.main();
    int uses = 0;
    for (pugi::xml_node h = n.child(n.child(m_sheet.root(), "hyperlinks"), "hyperlink"); h; h = n.next(h, "hyperlink"))
        if (id == relationshipId(h).value())
            ++uses;
    return uses;
}

pugi::xml_node SheetHyperlinks::relationshipNode(std::string_view id) const
{
    // The relationships object owns the same DOM; its own API has no way to rewrite a target.
    (void)m_doc.relationships(m_sheet.partName());
    XmlPart *rels = m_doc.part(partname::relationshipsOf(m_sheet.partName()));
    if (!rels)
        return {};
    const XmlNames names(prefixFor(rels->root(), ns::PackageRelationships).value_or(std::string()));
    for (pugi::xml_node r = names.child(rels->root(), "Relationship"); r; r = names.next(r, "Relationship"))
        if (id == r.attribute("Id").value())
            return r;
    return {};
}

std::string SheetHyperlinks::hyperlinkType() const
{
    // A strict part gets the strict type: by its relationships namespace, or by its main one
    // when it declares none yet.
    const pugi::xml_node root = m_sheet.root();
    const bool strict = prefixFor(root, ns::RelationshipsStrict).has_value()
                        || (!prefixFor(root, ns::Relationships) && prefixFor(root, ns::SpreadsheetMainStrict)
                            && !prefixFor(root, ns::SpreadsheetMain));
    return std::string(strict ? kStrictRelationshipsBase : std::string_view(reltype::TransitionalBase)) + "hyperlink";
}

CellRange SheetHyperlinks::range(int index) const
{
    return CellRange::parse(link(index).attribute("ref").value());
}

std::string SheetHyperlinks::target(int index) const
{
    const pugi::xml_attribute id = relationshipId(link(index));
    if (!id)
        return {};
    const std::optional<Relationship> r = m_doc.relationships(m_sheet.partName()).byId(id.value());
    return r ? r->target : std::string();
}

std::string SheetHyperlinks::location(int index) const
{
    return link(index).attribute("location").value();
}

std::string SheetHyperlinks::tooltip(int index) const
{
    return link(index).attribute("tooltip").value();
}

bool SheetHyperlinks::setTarget(int index, std::string_view target)
{
    pugi::xml_node h = link(index);
    if (!h)
        return false;
    pugi::xml_attribute id = relationshipId(h);
    Relationships &rels = m_doc.relationships(m_sheet.partName());
    const std::string oldId = id.value();

    if (target.empty()) {
        if (!id)
            return false;
        h.remove_attribute(id);
        m_sheet.setChanged();
        if (usesOf(oldId) == 0)
            rels.remove(oldId);
        return true;
    }

    std::string type = hyperlinkType();
    if (id) {
        if (pugi::xml_node r = relationshipNode(oldId)) {
            if (target == r.attribute("Target").value() && std::strcmp(r.attribute("TargetMode").value(), "External") == 0)
                return false;
            type = r.attribute("Type").value();
            if (usesOf(oldId) == 1) {
                r.attribute("Target").set_value(std::string(target).c_str());
                if (!r.attribute("TargetMode"))
                    r.append_attribute("TargetMode");
                r.attribute("TargetMode").set_value("External");
                if (XmlPart *part = m_doc.part(partname::relationshipsOf(m_sheet.partName())))
                    part->setChanged();
                return true;
            }
        }
    }
    // A new relationship: the link had none, its own is missing, or other links share it.
    const std::string newId = rels.add(type, target, true);
    if (!id) {
        std::optional<std::string> prefix = prefixFor(h, ns::Relationships, ns::RelationshipsStrict);
        if (!prefix) {
            // No prefix for relationships in scope: declare one on the root under a free name.
            std::string name = "r";
            for (int k = 1; m_sheet.root().attribute(("xmlns:" + name).c_str()); ++k)
                name = "r" + std::to_string(k);
            const bool strict = hyperlinkType().rfind(kStrictRelationshipsBase, 0) == 0;
            m_sheet.root().append_attribute(("xmlns:" + name).c_str()).set_value(strict ? ns::RelationshipsStrict : ns::Relationships);
            prefix = name + ':';
        }
        const std::string qualified = *prefix + "id";
        id = h.attribute("ref") ? h.insert_attribute_after(qualified.c_str(), h.attribute("ref")) : h.prepend_attribute(qualified.c_str());
    }
    id.set_value(newId.c_str());
    m_sheet.setChanged();
    if (!oldId.empty() && usesOf(oldId) == 0)
        rels.remove(oldId);
    return true;
}

bool SheetHyperlinks::setAttribute(int index, const char *name, std::string_view value)
{
    pugi::xml_node h = link(index);
    pugi::xml_attribute a = h.attribute(name);
    if (!h || (value.empty() && !a) || (a && value == a.value()))
        return false;
    if (value.empty())
        h.remove_attribute(a);
    else
        (a ? a : h.append_attribute(name)).set_value(std::string(value).c_str());
    m_sheet.setChanged();
    return true;
}

bool SheetHyperlinks::setLocation(int index, std::string_view location)
{
    return setAttribute(index, "location", location);
}

bool SheetHyperlinks::setTooltip(int index, std::string_view tooltip)
{
    return setAttribute(index, "tooltip", tooltip);
}

bool SheetHyperlinks::updateDisplay(int index, std::string_view text)
{
    if (!link(index).attribute("display"))
        return false;
    return setAttribute(index, "display", text);
}

} // namespace ooxml
