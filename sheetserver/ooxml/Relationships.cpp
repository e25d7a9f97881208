#include "sheetserver/ooxml/Relationships.h"

#include "sheetserver/ooxml/PartName.h"

#include <cstdlib>
#include <cstring>

namespace ooxml {

namespace {

bool typeEndsWith(std::string_view type, std::string_view lastSegment)
{
    return type.size() > lastSegment.size() && type.substr(type.size() - lastSegment.size()) == lastSegment
        && type[type.size() - lastSegment.size() - 1] == '/';
}

} // namespace

Relationships::Relationships(XmlPart &part, std::string sourcePart)
    : m_part(part), m_source(std::move(sourcePart)),
      m_names(prefixFor(part.root(), ns::PackageRelationships).value_or(std::string()))
{
}

Relationship Relationships::read(pugi::xml_node node) const
{
    Relationship r;
    r.id = node.attribute("Id").value();
    r.type = node.attribute("Type").value();
    r.target = node.attribute("Target").value();
    r.external = std::strcmp(node.attribute("TargetMode").value(), "External") == 0;
    if (!r.external)
        r.part = partname::resolve(m_source, r.target);
    return r;
}

std::vector<Relationship> Relationships::all() const
{
    std::vector<Relationship> list;
    for (pugi::xml_node n = m_names.child(m_part.root(), "Relationship"); n; n = m_names.next(n, "Relationship"))
        list.push_back(read(n));
    return list;
}

std::optional<Relationship> Relationships::byId(std::string_view id) const
{
    for (pugi::xml_node n = m_names.child(m_part.root(), "Relationship"); n; n = m_names.next(n, "Relationship"))
        if (n.attribute("Id").value() == id)
            return read(n);
    return std::nullopt;
}

std::optional<Relationship> Relationships::firstOfType(std::string_view lastSegment) const
{
    for (pugi::xml_node n = m_names.child(m_part.root(), "Relationship"); n; n = m_names.next(n, "Relationship"))
        if (typeEndsWith(n.attribute("Type").value(), lastSegment))
            return read(n);
    return std::nullopt;
}

std::string Relationships::add(std::string_view type, std::string_view targetPartOrUri, bool external)
{
    long highest = 0;
    for (pugi::xml_node n = m_names.child(m_part.root(), "Relationship"); n; n = m_names.next(n, "Relationship")) {
        const char *id = n.attribute("Id").value();
        if (std::strncmp(id, "rId", 3) == 0) {
            char *end = nullptr;
            const long number = std::strtol(id + 3, &end, 10);
            if (end && *end == '\0')
                highest = std::max(highest, number);
        }
    }
    std::string id("rId");
    id += std::to_string(highest + 1);
    pugi::xml_node n = m_part.root().append_child(m_names.q("Relationship").c_str());
    n.append_attribute("Id").set_value(id.c_str());
    n.append_attribute("Type").set_value(std::string(type).c_str());
    const std::string target = external ? std::string(targetPartOrUri) : partname::relativeTarget(m_source, targetPartOrUri);
    n.append_attribute("Target").set_value(target.c_str());
    if (external)
        n.append_attribute("TargetMode").set_value("External");
    m_part.setChanged();
    return id;
}

bool Relationships::setTarget(std::string_view id, std::string_view target, bool external)
{
    for (pugi::xml_node n = m_names.child(m_part.root(), "Relationship"); n; n = m_names.next(n, "Relationship")) {
        if (n.attribute("Id").value() != id)
            continue;
        const bool wasExternal = std::strcmp(n.attribute("TargetMode").value(), "External") == 0;
        if (target == n.attribute("Target").value() && wasExternal == external)
            return false;
        n.attribute("Target").set_value(std::string(target).c_str());
        if (external && !wasExternal)
            n.append_attribute("TargetMode").set_value("External");
        else if (!external)
            n.remove_attribute("TargetMode");
        m_part.setChanged();
        return true;
    }
    return false;
}

bool Relationships::remove(std::string_view id)
{
    for (pugi::xml_node n = m_names.child(m_part.root(), "Relationship"); n; n = m_names.next(n, "Relationship"))
        if (n.attribute("Id").value() == id) {
            m_part.root().remove_child(n);
            m_part.setChanged();
            return true;
        }
    return false;
}

} // namespace ooxml
