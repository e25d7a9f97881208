#include "sheetserver/ooxml/Styles.h"

#include "sheetserver/ooxml/ElementOrder.h"


namespace ooxml {

namespace {

pugi::xml_node nth(pugi::xml_node parent, const XmlNames &n, std::string_view local, int index)
{
    if (index < 0)
        return {};
    for (pugi::xml_node c = n.child(parent, local); c; c = n.next(c, local))
        if (index-- == 0)
            return c;
    return {};
}

int countOf(pugi::xml_node parent, const XmlNames &n, std::string_view local)
{
    int count = 0;
    for (pugi::xml_node c = n.child(parent, local); c; c = n.next(c, local))
        ++count;
    return count;
}

void setCount(pugi::xml_node parent, int count)
{
    pugi::xml_attribute a = parent.attribute("count");
    (a ? a : parent.append_attribute("count")).set_value(count);
}

void setAttribute(pugi::xml_node node, const char *name, const char *value)
{
    pugi::xml_attribute a = node.attribute(name);
    (a ? a : node.append_attribute(name)).set_value(value);
}

} // namespace

Styles::Styles(XmlPart &part) : m_part(part), m_n(part.main()) {}

int Styles::cellFormatCount() const
{
    return countOf(m_n.child(m_part.root(), "cellXfs"), m_n, "xf");
}

pugi::xml_node Styles::cellFormat(int index) const
{
    return nth(m_n.child(m_part.root(), "cellXfs"), m_n, "xf", index);
}

pugi::xml_node Styles::fill(int index) const
{
    return nth(m_n.child(m_part.root(), "fills"), m_n, "fill", index);
}

std::optional<Styles::FormatSummary> Styles::formatSummary(int xf) const
{
    const pugi::xml_node node = cellFormat(xf);
    if (!node)
        return std::nullopt;
    FormatSummary summary;
    summary.numFmtId = node.attribute("numFmtId").as_int(0);
    summary.quotePrefix = truthy(node.attribute("quotePrefix"));
    const pugi::xml_attribute locked = m_n.child(node, "protection").attribute("locked");
    summary.locked = !locked || truthy(locked);
    return summary;
}

std::vector<std::pair<int, std::string>> Styles::numberFormats() const
{
    std::vector<std::pair<int, std::string>> formats;
    const pugi::xml_node numFmts = m_n.child(m_part.root(), "numFmts");
    for (pugi::xml_node f = m_n.child(numFmts, "numFmt"); f; f = m_n.next(f, "numFmt"))
        formats.emplace_back(f.attribute("numFmtId").as_int(), f.attribute("formatCode").value());
    return formats;
}

int Styles::withNumberFormat(int xf, int numFmtId)
{
    if (!cellFormat(xf))
        return xf;
    return withVariant(xf, Variant::NumberFormat, numFmtId);
}

int Styles::fillIndex(std::string_view fillXml)
{
    if (const auto it = m_fills.find(std::string(fillXml)); it != m_fills.end())
        return it->second;
    pugi::xml_node fills = order::childInOrder(m_part.root(), m_n, order::StyleSheet, "fills");
    int index = 0;
    for (pugi::xml_node f = m_n.child(fills, "fill"); f; f = m_n.next(f, "fill"), ++index)
        if (elementText(f) == fillXml)
            return m_fills[std::string(fillXml)] = index;
    if (!insertElementText(fills, pugi::xml_node(), fillXml))
        return -1;
    setCount(fills, index + 1);
    m_part.setChanged();
    return m_fills[std::string(fillXml)] = index;
}

int Styles::withFill(int xf, int fillId)
{
    return withVariant(xf, Variant::Fill, fillId);
}

int Styles::withVariant(int xf, Variant what, int value)
{
    const auto key = std::make_tuple(xf, what, value);
    if (const auto it = m_variants.find(key); it != m_variants.end())
        return it->second;
    pugi::xml_node cellXfs = order::childInOrder(m_part.root(), m_n, order::StyleSheet, "cellXfs");
    const pugi::xml_node source = nth(cellXfs, m_n, "xf", xf);
    // The candidate: a copy of the format with the one change, built apart and compared as text.
    pugi::xml_document scratch;
    pugi::xml_node candidate = source ? scratch.append_copy(source) : scratch.append_child(m_n.q("xf").c_str());
    if (!source) {
        for (const char *a : {"numFmtId", "fontId", "fillId", "borderId", "xfId"})
            candidate.append_attribute(a).set_value(0);
    }
    switch (what) {
    case Variant::Fill:
        setAttribute(candidate, "fillId", std::to_string(value).c_str());
        if (value != 0)
            setAttribute(candidate, "applyFill", "1");
        else
            candidate.remove_attribute("applyFill");
        break;
    case Variant::NumberFormat:
        setAttribute(candidate, "numFmtId", std::to_string(value).c_str());
        setAttribute(candidate, "applyNumberFormat", "1");
        break;
    case Variant::QuotePrefix:
        // Off is the default, so "without" drops the attribute rather than writing "0".
        if (value)
            setAttribute(candidate, "quotePrefix", "1");
        else
            candidate.remove_attribute("quotePrefix");
        break;
    }
    const std::string wanted = elementText(candidate);
    int index = 0;
    for (pugi::xml_node x = m_n.child(cellXfs, "xf"); x; x = m_n.next(x, "xf"), ++index)
        if (elementText(x) == wanted)
            return m_variants[key] = index;
    cellXfs.append_copy(candidate);
    setCount(cellXfs, index + 1);
    m_part.setChanged();
    return m_variants[key] = index;
}

int Styles::withSolidFill(int xf, std::uint32_t rgb)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string argb = "FF";
    for (int shift = 20; shift >= 0; shift -= 4)
        argb += digits[(rgb >> shift) & 15];
    // The form the application writes for a solid fill.
    std::string fillXml;
    const auto open = [&](std::string_view local) { fillXml += '<'; fillXml += m_n.q(local); };
    const auto close = [&](std::string_view local) { fillXml += "</"; fillXml += m_n.q(local); fillXml += '>'; };
    open("fill");
    fillXml += '>';
    open("patternFill");
    fillXml += " patternType=\"solid\">";
    open("fgColor");
    fillXml += " rgb=\"";
    fillXml += argb;
    fillXml += "\"/>";
    open("bgColor");
    fillXml += " indexed=\"64\"/>";
    close("patternFill");
    close("fill");
    const int fillId = fillIndex(fillXml);
    return fillId < 0 ? xf : withFill(xf, fillId);
}

int Styles::withoutFill(int xf)
{
    return withFill(xf, 0);
}

int Styles::withQuotePrefix(int xf)
{
    // A format that has it already is its own answer ("true" is as good as "1").
    if (cellFormat(xf).attribute("quotePrefix").as_bool())
        return xf;
    return withVariant(xf, Variant::QuotePrefix, 1);
}

int Styles::withoutQuotePrefix(int xf)
{
    if (!cellFormat(xf).attribute("quotePrefix").as_bool())
        return xf;
    return withVariant(xf, Variant::QuotePrefix, 0);
}

} // namespace ooxml
