#pragma once
// The styles part (styles.xml), as far as number formats, cell fills, the quote prefix and
// cell locks go: a cell's format (an xf of cellXfs) gets a number format, a fill or a quote
// prefix by using an xf that equals it in everything but that, reusing an identical fill and
// an identical xf when the part has them and appending new ones otherwise. Existing fills and
// xfs are never changed, since other cells share them.

#include "sheetserver/ooxml/XmlPart.h"

#include <cstdint>
#include <map>
#include <string>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace ooxml {

class Styles
{
public:
    explicit Styles(XmlPart &part);

    XmlPart &part() { return m_part; }
    int cellFormatCount() const;
    pugi::xml_node cellFormat(int index) const;
    pugi::xml_node fill(int index) const;

    // What a cell format says of its cells' entry and protection; none when there is no such xf.
    struct FormatSummary
    {
        int numFmtId = 0;
        bool quotePrefix = false;
        bool locked = true; // without a protection element, as without its locked attribute
    };
    std::optional<FormatSummary> formatSummary(int xf) const;
    // The custom number formats (numFmts) as id and format code.
    std::vector<std::pair<int, std::string>> numberFormats() const;

    // The xf index for "xf with number format numFmtId" (applyNumberFormat set); xf itself when
    // there is no such xf.
    int withNumberFormat(int xf, int numFmtId);

    // The xf index for "xf with a solid fill of colour rgb" (0xRRGGBB).
    int withSolidFill(int xf, std::uint32_t rgb);
    // The xf index for "xf without a fill" (the pattern none of fill 0).
    int withoutFill(int xf);
    // The xf index for "xf with the quote prefix" (text typed after an apostrophe), and for
    // "xf without it" (a value typed without one over such a cell). Alignment flags stay as
    // they are: the prefix is a format property of its own.
    int withQuotePrefix(int xf);
    int withoutQuotePrefix(int xf);

private:
    enum class Variant { Fill, QuotePrefix, NumberFormat };
    int fillIndex(std::string_view fillXml);
    int withFill(int xf, int fillId);
    // The xf equal to xf except for one property (fillId, numFmtId, or quotePrefix set when
    // value is 1).
    int withVariant(int xf, Variant what, int value);

    XmlPart &m_part;
    XmlNames m_n;
    // Answers already found: formats and fills are only ever appended, so they stay right.
    std::map<std::string, int> m_fills;          // fill text -> index
    std::map<std::tuple<int, Variant, int>, int> m_variants; // (xf, property, value) -> xf
};

} // namespace ooxml
