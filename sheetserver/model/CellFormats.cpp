/*
 * Answers what the object model asks of a cell's xf and caches each answer by xf index, filling
 * the cache on first request. Custom number-format codes are read from the styles part only once,
 * at the first uncached lookup. The two with-methods return `xf` unchanged when it already matches
 * or there is no styles part; otherwise styles makes the new xf.
 */
#include "sheetserver/model/CellFormats.h"

#include "sheetserver/ooxml/SpreadsheetDocument.h"

namespace sheet {

bool CellFormatInfo::isText() const
{
    return numFmtId == 49 || formatCode == QLatin1String("@");
}

CellFormats::CellFormats(ooxml::SpreadsheetDocument &document) : m_doc(document)
{
    if (m_doc.isOpen())
        m_display.date1904 = m_doc.workbook().isDate1904();
}

void CellFormats::readNumberFormats()
{
    // Set before the styles check, so a workbook without a styles part is not looked at again on
    // each lookup.
    m_codesRead = true;
    ooxml::Styles *styles = m_doc.styles();
    if (!styles)
        return;
    for (const auto &[id, code] : styles->numberFormats())
        m_codes[id] = QString::fromStdString(code);
}

const CellFormatInfo &CellFormats::info(int xf)
{
    // Negative, unknown or style-less xfs share this default and are never cached.
    static const CellFormatInfo plain;
    if (xf < 0)
        return plain;
    // m_known is needed because resizing fills m_infos with default entries that look like real
    // ones.
    if (std::size_t(xf) < m_known.size() && m_known[std::size_t(xf)])
        return m_infos[std::size_t(xf)];
    if (!m_codesRead)
        readNumberFormats();
    ooxml::Styles *styles = m_doc.styles();
    if (!styles)
        return plain;
    const std::optional<ooxml::Styles::FormatSummary> summary = styles->formatSummary(xf);
    if (!summary)
        return plain;
    if (m_infos.size() <= std::size_t(xf)) {
        m_infos.resize(std::size_t(xf) + 1);
        m_known.resize(std::size_t(xf) + 1);
    }
    CellFormatInfo &info = m_infos[std::size_t(xf)];
    info.numFmtId = summary->numFmtId;
    // A built-in id has no entry in m_codes, so its formatCode stays empty.
    if (const auto it = m_codes.find(info.numFmtId); it != m_codes.end())
        info.formatCode = it->second;
    info.quotePrefix = summary->quotePrefix;
    info.locked = summary->locked;
    m_known[std::size_t(xf)] = true;
    return info;
}

int CellFormats::withNumberFormat(int xf, int numFmtId)
{
    ooxml::Styles *styles = m_doc.styles();
    // When the number format already matches, the same xf is returned, so no duplicate format is
    // appended.
    if (!styles || info(xf).numFmtId == numFmtId)
        return xf;
    return styles->withNumberFormat(xf, numFmtId);
}

int CellFormats::withQuotePrefix(int xf, bool quotePrefix)
{
    ooxml::Styles *styles = m_doc.styles();
    if (!styles || info(xf).quotePrefix == quotePrefix)
        return xf;
    return quotePrefix ? styles->withQuotePrefix(xf) : styles->withoutQuotePrefix(xf);
}

} // namespace sheet
