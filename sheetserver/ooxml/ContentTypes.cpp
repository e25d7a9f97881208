/*
 * Looks up and edits the entries of the package's content types part: an Override matched by part
 * name, or a Default matched by extension, both compared through partname::equal. Element names
 * are built with whatever prefix the root gives the content types namespace, so files that use a
 * prefix still match. Each edit that changes the XML marks the part changed.
 */
#include "sheetserver/ooxml/ContentTypes.h"

#include "sheetserver/ooxml/PartName.h"

namespace ooxml {

namespace {

XmlNames names(const XmlPart &part)
{
    // With no prefix declared for the namespace, names are looked up without one.
    return XmlNames(prefixFor(part.root(), ns::ContentTypes).value_or(std::string()));
}

} // namespace

pugi::xml_node ContentTypes::findOverride(std::string_view partName) const
{
    const XmlNames n = names(m_part);
    for (pugi::xml_node o = n.child(m_part.root(), "Override"); o; o = n.next(o, "Override"))
        if (partname::equal(o.attribute("PartName").value(), partName))
            return o;
    return {};
}

std::string ContentTypes::contentType(std::string_view partName) const
{
    // An Override wins over a Default, so one part can be typed apart from others that share its
    // extension.
    if (const pugi::xml_node o = findOverride(partName))
        return o.attribute("ContentType").value();
    const std::string ext = partname::extension(partName);
    const XmlNames n = names(m_part);
    for (pugi::xml_node d = n.child(m_part.root(), "Default"); d; d = n.next(d, "Default"))
        if (partname::equal(d.attribute("Extension").value(), ext))
            return d.attribute("ContentType").value();
    return {};
}

void ContentTypes::setOverride(std::string_view partName, std::string_view type)
{
    pugi::xml_node o = findOverride(partName);
    if (!o) {
        o = m_part.root().append_child(names(m_part).q("Override").c_str());
        o.append_attribute("PartName").set_value(std::string(partName).c_str());
        // Left empty here so that the new and the existing Override both take their type from the
        // shared set below.
        o.append_attribute("ContentType");
    } else if (o.attribute("ContentType").value() == type) {
        // The same type is already there, so this returns without marking the part changed.
        return;
    }
    o.attribute("ContentType").set_value(std::string(type).c_str());
    m_part.setChanged();
}

void ContentTypes::removeOverride(std::string_view partName)
{
    if (const pugi::xml_node o = findOverride(partName)) {
        m_part.root().remove_child(o);
        m_part.setChanged();
    }
}

void ContentTypes::ensureDefault(std::string_view extension, std::string_view type)
{
    const XmlNames n = names(m_part);
    for (pugi::xml_node d = n.child(m_part.root(), "Default"); d; d = n.next(d, "Default"))
        if (partname::equal(d.attribute("Extension").value(), extension))
            return;
    // Defaults come first by convention; the schema allows any mix.
    pugi::xml_node d = m_part.root().prepend_child(n.q("Default").c_str());
    d.append_attribute("Extension").set_value(std::string(extension).c_str());
    d.append_attribute("ContentType").set_value(std::string(type).c_str());
    m_part.setChanged();
}

void ContentTypes::removeDefault(std::string_view extension)
{
    const XmlNames n = names(m_part);
    for (pugi::xml_node d = n.child(m_part.root(), "Default"); d; d = n.next(d, "Default"))
        if (partname::equal(d.attribute("Extension").value(), extension)) {
            m_part.root().remove_child(d);
            m_part.setChanged();
            // Only the first matching Default is removed.
            return;
        }
}

} // namespace ooxml
