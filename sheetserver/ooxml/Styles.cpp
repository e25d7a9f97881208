/*
 * Finds or appends cell formats (xf elements of cellXfs) and fills so that a cell can take a
 * format differing from its own in one property. list() reads a container's elements from the part
 * once. indexOf() then hashes their serialized texts on first use and either returns a matching
 * element or appends the text as a new one, keeping the element list, hash map and count attribute
 * in step. The with* methods build a candidate xf in a scratch document, pass its text to
 * indexOf(), and cache each (xf, property, value) answer in m_variants.
 */
#include "sheetserver/ooxml/Styles.h"

#include "sheetserver/ooxml/ElementOrder.h"


namespace ooxml {

namespace {

// Overwrites an existing count attribute or adds one, so the container's count follows appended
// elements.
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

// Reads the container's children of that local name once; later calls return the cached list,
// which indexOf() extends as it appends. A missing container leaves the list empty but still
// marked read.
Styles::List &Styles::list(List &which, std::string_view container, std::string_view local) const
{
    if (!which.read) {
        which.read = true;
        const pugi::xml_node parent = m_n.child(m_part.root(), container);
        for (pugi::xml_node c = m_n.child(parent, local); c; c = m_n.next(c, local))
            which.elements.push_back(c);
    }
    return which;
}

// Equal hashes only narrow the search: each candidate's text is compared in full, so a hash
// collision cannot return the wrong element.
int Styles::indexOf(List &which, std::string_view container, std::string_view local, const std::string &text)
{
    List &l = list(which, container, local);
    const std::hash<std::string> hash;
    if (!l.hashed) {
        l.hashed = true;
        for (std::size_t i = 0; i < l.elements.size(); ++i)
            l.byHash.emplace(hash(elementText(l.elements[i])), int(i));
    }
    const std::size_t key = hash(text);
    int first = -1;
    // When the part holds duplicate elements of the same text, the lowest index wins, so the
    // answer does not depend on hash-map order.
    for (auto [it, end] = l.byHash.equal_range(key); it != end; ++it)
        if ((first < 0 || it->second < first) && elementText(l.elements[std::size_t(it->second)]) == text)
            first = it->second;
    if (first >= 0)
        return first;
    // Looks up the container in its schema order, creating it if it is absent, before the new
    // element is appended to it.
    pugi::xml_node parent = order::childInOrder(m_part.root(), m_n, order::StyleSheet, container);
    const pugi::xml_node added = insertElementText(parent, pugi::xml_node(), text);
    // Nothing has been recorded yet, so a failed insert leaves list, map and count unchanged.
    if (!added)
        return -1;
    const int index = int(l.elements.size());
    l.elements.push_back(added);
    l.byHash.emplace(key, index);
    // Example: appending at index 5 makes the count 6, the new number of elements.
    setCount(parent, index + 1);
    m_part.setChanged();
    return index;
}

int Styles::cellFormatCount() const
{
    return int(list(m_cellXfs, "cellXfs", "xf").elements.size());
}

pugi::xml_node Styles::cellFormat(int index) const
{
    const std::vector<pugi::xml_node> &xfs = list(m_cellXfs, "cellXfs", "xf").elements;
    return index >= 0 && std::size_t(index) < xfs.size() ? xfs[std::size_t(index)] : pugi::xml_node();
}

pugi::xml_node Styles::fill(int index) const
{
    const std::vector<pugi::xml_node> &fills = list(m_fills, "fills", "fill").elements;
    return index >= 0 && std::size_t(index) < fills.size() ? fills[std::size_t(index)] : pugi::xml_node();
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
    // A missing locked attribute counts as locked, matching the default described for
    // FormatSummary.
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

// Only a format that exists gets a variant; an unknown xf index is returned unchanged.
int Styles::withNumberFormat(int xf, int numFmtId)
{
    if (!cellFormat(xf))
        return xf;
    return withVariant(xf, Variant::NumberFormat, numFmtId);
}

int Styles::fillIndex(std::string_view fillXml)
{
    return indexOf(m_fills, "fills", "fill", std::string(fillXml));
}

int Styles::withFill(int xf, int fillId)
{
    return withVariant(xf, Variant::Fill, fillId);
}

int Styles::withVariant(int xf, Variant what, int value)
{
    // Cache lookup first: the same request returns the same xf without rebuilding and serializing
    // a candidate.
    const auto key = std::make_tuple(xf, what, value);
    if (const auto it = m_variants.find(key); it != m_variants.end())
        return it->second;
    const pugi::xml_node source = cellFormat(xf);
    // The candidate: a copy of the format with the one change, built apart and compared as text.
    pugi::xml_document scratch;
    pugi::xml_node candidate = source ? scratch.append_copy(source) : scratch.append_child(m_n.q("xf").c_str());
    // With no source xf, the candidate starts as a bare xf with its five id attributes at 0.
    if (!source) {
        for (const char *a : {"numFmtId", "fontId", "fillId", "borderId", "xfId"})
            candidate.append_attribute(a).set_value(0);
    }
    switch (what) {
    case Variant::Fill:
        setAttribute(candidate, "fillId", std::to_string(value).c_str());
        // Fill 0 is the no-fill pattern, so that case drops applyFill rather than claiming a fill
        // is applied.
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
    const int index = indexOf(m_cellXfs, "cellXfs", "xf", elementText(candidate));
    // When the candidate could not be added, the cell keeps its own format, and nothing is cached.
    if (index < 0)
        return xf;
    return m_variants[key] = index;
}

int Styles::withSolidFill(int xf, std::uint32_t rgb)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string argb = "FF";
    // Takes the low 24 bits as six hex digits behind an opaque alpha: 0x1A2B3C gives "FF1A2B3C".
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
    // An identical fill already in the part is reused; otherwise the text is appended as a new
    // fill.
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
