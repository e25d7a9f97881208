#include "sheetserver/model/CellFormats.h"

#include "sheetserver/ooxml/SpreadsheetDocument.h"

#include <cstring>

namespace sheet {

namespace {

bool truthy(pugi::xml_attribute a)
{
    return a && (std::strcmp(a.value(), "1") == 0 || std::strcmp(a.value(), "true") == 0);
}

} // namespace

bool CellFormatInfo::isText() const
{
    return numFmtId == 49 || formatCode == QLatin1String("@");
}

CellFormats::CellFormats(ooxml::SpreadsheetDocument &document) : m_doc(document)
{
    if (m_doc.isOpen())
        m_display.date1904 = truthy(m_doc.workbook().workbookPr().attribute("date1904"));
}

void CellFormats::readNumberFormats()
{
    m_codesRead = true;
    ooxml::Styles *styles = m_doc.styles();
    if (!styles)
        return;
    const ooxml::XmlNames &n = styles->part().main();
    const pugi::xml_node numFmts = n.child(styles->part().root(), "numFmts");
    for (pugi::xml_node f = n.child(numFmts, "numFmt"); f; f = n.next(f, "numFmt"))
        m_codes[f.attribute("numFmtId").as_int()] = QString::fromUtf8(f.attribute("formatCode").value());
}

const CellFormatInfo &CellFormats::info(int xf)
{
    static const CellFormatInfo plain;
    if (xf < 0)
        return plain;
    if (std::size_t(xf) < m_known.size() && m_known[std::size_t(xf)])
        return m_infos[std::size_t(xf)];
    if (!m_codesRead)
        readNumberFormats();
    ooxml::Styles *styles = m_doc.styles();
    if (!styles)
        return plain;
    const pugi::xml_node node = styles->cellFormat(xf);
    if (!node)
        return plain;
    if (m_infos.size() <= std::size_t(xf)) {
        m_infos.resize(std::size_t(xf) + 1);
        m_known.resize(std::size_t(xf) + 1);
    }
    CellFormatInfo &info = m_infos[std::size_t(xf)];
    info.numFmtId = node.attribute("numFmtId").as_int(0);
    if (const auto it = m_codes.find(info.numFmtId); it != m_codes.end())
        info.formatCode = it->second;
    info.quotePrefix = truthy(node.attribute("quotePrefix"));
    const pugi::xml_node protection = styles->part().main().child(node, "protection");
    const pugi::xml_attribute locked = protection.attribute("locked");
    info.locked = !locked || truthy(locked);
    m_known[std::size_t(xf)] = true;
    return info;
}

int CellFormats::withNumberFormat(int xf, int numFmtId)
{
    if (info(xf).numFmtId == numFmtId)
        return xf;
    const std::string id = std::to_string(numFmtId);
    return withAttributes(xf, {{"numFmtId", id.c_str()}, {"applyNumberFormat", "1"}});
}

int CellFormats::withQuotePrefix(int xf, bool quotePrefix)
{
    ooxml::Styles *styles = m_doc.styles();
    if (!styles || info(xf).quotePrefix == quotePrefix)
        return xf;
    return quotePrefix ? styles->withQuotePrefix(xf) : styles->withoutQuotePrefix(xf);
}

int CellFormats::withAttributes(int xf, std::initializer_list<std::pair<const char *, const char *>> attributes)
{
    ooxml::Styles *styles = m_doc.styles();
    if (!styles)
        return xf;
    ooxml::XmlPart &part = styles->part();
    const ooxml::XmlNames &n = part.main();
    pugi::xml_node cellXfs = n.child(part.root(), "cellXfs");
    const pugi::xml_node source = styles->cellFormat(xf);
    if (!cellXfs || !source)
        return xf;
    // The candidate is built apart and compared as text, so an identical format is reused.
    pugi::xml_document scratch;
    pugi::xml_node candidate = scratch.append_copy(source);
    for (const auto &[name, value] : attributes) {
        pugi::xml_attribute a = candidate.attribute(name);
        (a ? a : candidate.append_attribute(name)).set_value(value);
    }
    const std::string wanted = ooxml::elementText(candidate);
    int index = 0;
    for (pugi::xml_node x = n.child(cellXfs, "xf"); x; x = n.next(x, "xf"), ++index)
        if (ooxml::elementText(x) == wanted)
            return index;
    cellXfs.append_copy(candidate);
    pugi::xml_attribute count = cellXfs.attribute("count");
    (count ? count : cellXfs.append_attribute("count")).set_value(index + 1);
    part.setChanged();
    return index;
}

} // namespace sheet
