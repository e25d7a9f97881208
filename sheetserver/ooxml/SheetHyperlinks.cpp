#include "sheetserver/ooxml/SheetHyperlinks.h"

#include "sheetserver/ooxml/Document.h"
#include "sheetserver/ooxml/PartName.h"

#include <QByteArray>

#include <cctype>
#include <cstring>

namespace ooxml {

namespace {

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
    if (mode == Escape::UnlessEscaped && hasEscape(text))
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

// A target that another program stored unescaped may hold a "%" that starts no escape; it is
// read as it is.
std::string unescaped(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '%' && !isEscapeAt(text, i))
            return std::string(text);
    return QByteArray::fromPercentEncoding(QByteArray(text.data(), qsizetype(text.size()))).toStdString();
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
        return escaped(address, Escape::UnlessEscaped);
    if (!isAbsolutePath(address))
        return escaped(address, Escape::Always);
    // "/home/x" becomes "file:///home/x", "C:\x" "file:///C:\x".
    const std::string_view path = address.front() == '/' ? address.substr(1) : address;
    return "file:///" + escaped(path, Escape::Always);
}

SheetHyperlinks::SheetHyperlinks(Document &doc, XmlPart &sheet) : m_doc(doc), m_sheet(sheet)
{
    const XmlNames &n = m_sheet.main();
    for (pugi::xml_node h = n.child(n.child(m_sheet.root(), "hyperlinks"), "hyperlink"); h; h = n.next(h, "hyperlink"))
        m_links.push_back(h);
}

pugi::xml_node SheetHyperlinks::link(int index) const
{
    return index >= 0 && index < count() ? m_links[std::size_t(index)] : pugi::xml_node();
}

pugi::xml_attribute SheetHyperlinks::relationshipId(pugi::xml_node link) const
{
    return attributeNS(link, "id", ns::Relationships, ns::RelationshipsStrict);
}

int &SheetHyperlinks::usesOf(const std::string &id)
{
    if (!m_usesCounted) {
        m_usesCounted = true;
        for (const pugi::xml_node h : m_links)
            if (const pugi::xml_attribute a = relationshipId(h))
                ++m_uses[a.value()];
    }
    return m_uses[id];
}

// Removes a relationship no hyperlink names any more.
void SheetHyperlinks::forget(const std::string &id)
{
    if (id.empty() || usesOf(id) > 0)
        return;
    m_doc.relationships(m_sheet.partName()).remove(id);
    m_relationships.erase(id);
}

XmlPart *SheetHyperlinks::relationshipsPart() const
{
    // The relationships object owns the same DOM (made empty when the sheet has none yet); its
    // own API has no way to rewrite a target.
    (void)m_doc.relationships(m_sheet.partName());
    return m_doc.part(partname::relationshipsOf(m_sheet.partName()));
}

pugi::xml_node SheetHyperlinks::relationshipNode(const std::string &id) const
{
    if (!m_relationshipsRead) {
        m_relationshipsRead = true;
        if (XmlPart *rels = relationshipsPart()) {
            const XmlNames names(prefixFor(rels->root(), ns::PackageRelationships).value_or(std::string()));
            for (pugi::xml_node r = names.child(rels->root(), "Relationship"); r; r = names.next(r, "Relationship"))
                m_relationships.emplace(r.attribute("Id").value(), r);
        }
    }
    const auto it = m_relationships.find(id);
    return it == m_relationships.end() ? pugi::xml_node() : it->second;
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
    return id ? relationshipNode(id.value()).attribute("Target").value() : std::string();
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
    const std::string oldId = id.value();
    // Counted before anything changes.
    (void)usesOf(oldId);

    if (target.empty()) {
        if (!id)
            return false;
        h.remove_attribute(id);
        m_sheet.setChanged();
        --usesOf(oldId);
        forget(oldId);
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
                relationshipsPart()->setChanged();
                return true;
            }
        }
    }
    // A new relationship: the link had none, its own is missing, or other links share it.
    const std::string newId = m_doc.relationships(m_sheet.partName()).add(type, target, true);
    if (m_relationshipsRead) {
        // add appends: the new element is found from the end.
        for (pugi::xml_node r = relationshipsPart()->root().last_child(); r; r = r.previous_sibling())
            if (newId == r.attribute("Id").value()) {
                m_relationships.emplace(newId, r);
                break;
            }
    }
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
    ++usesOf(newId);
    if (!oldId.empty()) {
        --usesOf(oldId);
        forget(oldId);
    }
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
