#pragma once
// The styles part (styles.xml), as far as cell fills go: a cell's format (an xf of cellXfs)
// gets a fill by using an xf that equals it in everything but the fill, reusing an identical
// fill and an identical xf when the part has them and appending new ones otherwise. Existing
// fills and xfs are never changed, since other cells share them.

#include "sheetserver/ooxml/XmlPart.h"

#include <cstdint>
#include <map>
#include <string>

namespace ooxml {

class Styles
{
public:
    explicit Styles(XmlPart &part);

    XmlPart &part() { return m_part; }
    int cellFormatCount() const;
    pugi::xml_node cellFormat(int index) const;
    pugi::xml_node fill(int index) const;

    // The xf index for "xf with a solid fill of colour rgb" (0xRRGGBB).
    int withSolidFill(int xf, std::uint32_t rgb);
    // The xf index for "xf without a fill" (the pattern none of fill 0).
    int withoutFill(int xf);

private:
    int fillIndex(std::string_view fillXml);
    int withFill(int xf, int fillId);

    XmlPart &m_part;
    XmlNames m_n;
    // Answers already found: formats and fills are only ever appended, so they stay right.
    std::map<std::string, int> m_fills;          // fill text -> index
    std::map<std::pair<int, int>, int> m_withFill; // (xf, fillId) -> xf
};

} // namespace ooxml
