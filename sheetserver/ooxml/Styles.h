#pragma once
// The styles part (styles.xml), as far as number formats, cell fills, the quote prefix and
// cell locks go: a cell's format (an xf of cellXfs) gets a number format, a fill or a quote
// prefix by using an xf that equals it in everything but that, reusing an identical fill and
// an identical xf when the part has them and appending new ones otherwise. Existing fills and
// xfs are never changed, since other cells share them.
//
// A styles part may hold tens of thousands of formats. Their elements, and the texts that find
// an identical one, are listed once when first needed and kept up to date as formats are
// appended: only this class changes the part, and it only ever appends.

#include "sheetserver/ooxml/XmlPart.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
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
    // The elements of one list (cellXfs or fills), and their indexes by the hash of their
    // text (the texts themselves would double the part's size in memory).
    struct List
    {
        bool read = false;
        std::vector<pugi::xml_node> elements;
        bool hashed = false;
        std::unordered_multimap<std::size_t, int> byHash;
    };
    List &list(List &which, std::string_view container, std::string_view local) const;
    // The index of the element of that text in the list, appended (and the count updated) when
    // there is none; -1 when the text is no element.
    int indexOf(List &which, std::string_view container, std::string_view local, const std::string &text);
    int fillIndex(std::string_view fillXml);
    int withFill(int xf, int fillId);
    // The xf equal to xf except for one property (fillId, numFmtId, or quotePrefix set when
    // value is 1).
    int withVariant(int xf, Variant what, int value);

    XmlPart &m_part;
    XmlNames m_n;
    mutable List m_cellXfs;
    mutable List m_fills;
    // Answers already found: formats are only ever appended, so they stay right.
    std::map<std::tuple<int, Variant, int>, int> m_variants; // (xf, property, value) -> xf
};

} // namespace ooxml
