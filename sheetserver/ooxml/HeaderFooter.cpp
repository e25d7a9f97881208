/*
 * Splits a header or footer text into its left, centre and right sections and joins them back, and
 * reads and writes the odd-page header and footer of a worksheet's headerFooter element. Texts
 * pass through the part's "_xHHHH_" escapes on the way in and out, and a write marks the part
 * changed only when the text differs.
 */
#include "sheetserver/ooxml/HeaderFooter.h"

#include "sheetserver/ooxml/ElementOrder.h"
#include "sheetserver/ooxml/TextEscape.h"

#include <array>

namespace ooxml {

namespace {

using namespace std::string_view_literals;

// The children of headerFooter in the order childInOrder keeps them, so that a new oddHeader or
// oddFooter is placed before any even or first page element.
constexpr std::array kHeaderFooter = {"oddHeader"sv, "oddFooter"sv, "evenHeader"sv,
                                      "evenFooter"sv, "firstHeader"sv, "firstFooter"sv};

const char *elementName(HeaderFooter::Kind kind)
{
    return kind == HeaderFooter::Kind::Header ? "oddHeader" : "oddFooter";
}

} // namespace

HeaderFooterSections splitSections(std::string_view text)
{
    HeaderFooterSections s;
    std::string *into = &s.center;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A lone "&" at the very end has no code after it and is kept as a plain character.
        if (c != '&' || i + 1 == text.size()) {
            *into += c;
            ++i;
            continue;
        }
        const char code = text[i + 1];
        if (code == 'L' || code == 'C' || code == 'R') {
            into = code == 'L' ? &s.left : code == 'C' ? &s.center : &s.right;
            i += 2;
            continue;
        }
        // A font code runs to its closing quote: a font name is never read for codes.
        std::size_t end = i + 2;
        if (code == '"') {
            const std::size_t close = text.find('"', i + 2);
            end = close == std::string_view::npos ? text.size() : close + 1;
        }
        // Any other code, "&&" included, is copied whole into the current section, so "&Lab&&c"
        // gives left "ab&&c".
        into->append(text.substr(i, end - i));
        i = end;
    }
    return s;
}

std::string joinSections(const HeaderFooterSections &sections)
{
    std::string text;
    const auto add = [&](std::string_view code, const std::string &section) {
        if (!section.empty()) {
            text += code;
            text += section;
        }
    };
    add("&L", sections.left);
    add("&C", sections.center);
    add("&R", sections.right);
    return text;
}

HeaderFooter::HeaderFooter(XmlPart &worksheetPart) : m_part(worksheetPart)
{
}

std::string HeaderFooter::text(Kind kind) const
{
    const XmlNames &n = m_part.main();
    return decodeTextEscapes(n.child(n.child(m_part.root(), "headerFooter"), elementName(kind)).text().get());
}

void HeaderFooter::setText(Kind kind, std::string_view text)
{
    // Compares with the decoded stored text, so writing the same text changes nothing and leaves
    // the part unmarked. It also means that an empty text only gets past here when an element with
    // text exists to be removed.
    if (text == this->text(kind))
        return;
    const XmlNames &n = m_part.main();
    pugi::xml_node hf = n.child(m_part.root(), "headerFooter");
    if (text.empty()) {
        hf.remove_child(n.child(hf, elementName(kind)));
    } else {
        if (!hf)
            hf = order::insertInOrder(m_part.root(), n, order::Worksheet, "headerFooter");
        pugi::xml_node element = order::childInOrder(hf, n, order::Table(kHeaderFooter), elementName(kind));
        element.text().set(encodeTextEscapes(text).c_str());
    }
    m_part.setChanged();
}

} // namespace ooxml
