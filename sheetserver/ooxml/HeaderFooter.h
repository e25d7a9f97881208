#pragma once
// The page header and footer of a worksheet part (its headerFooter element). A header is one
// text in which "&L", "&C" and "&R" start the left, centre and right sections; "&&" is a
// literal ampersand and every other code ("&B", "&\"Arial,Bold\"", "&12", "&P") belongs to the
// section text it stands in. Only the odd-page header and footer are read and written: they
// are what a sheet prints unless it asks for different even or first pages, and the others
// are kept as they are.

#include "sheetserver/ooxml/XmlPart.h"

#include <string>
#include <string_view>

namespace ooxml {

struct HeaderFooterSections
{
    std::string left, center, right;

    bool operator==(const HeaderFooterSections &) const = default;
};

// Text before the first section code belongs to the centre, as it prints there; a section
// named twice gets both pieces in order. Texts are UTF-8.
HeaderFooterSections splitSections(std::string_view text);
// "&L...&C...&R...", leaving out empty sections; empty when all are.
std::string joinSections(const HeaderFooterSections &sections);

class HeaderFooter
{
public:
    enum class Kind { Header, Footer };

    explicit HeaderFooter(XmlPart &worksheetPart);

    // The oddHeader or oddFooter text with the part's "_xHHHH_" escapes decoded; empty when
    // the sheet has none.
    std::string text(Kind kind) const;
    // Writes the text (UTF-8), creating headerFooter in its place when missing; an empty text
    // removes the element. Marks the part changed only when the text differs.
    void setText(Kind kind, std::string_view text);

private:
    XmlPart &m_part;
};

} // namespace ooxml
