#pragma once
// The cell hyperlinks of one worksheet part: the hyperlink elements of its hyperlinks element,
// in document order, with their external targets in the sheet's relationships part. A link
// anchored on several cells (ref="A1:B2") is one hyperlink.
//
// A link to another document keeps its target in a relationship (TargetMode="External"); a
// link into this workbook has none and names its place in the location attribute; a link may
// have both (a place inside the other document). Relationships are read only when a target is
// asked for or written, so listing links and reading tooltips never parses the .rels part.
//
// Writes touch only the attribute or relationship they change and mark the parts changed; a
// write of the value already there changes nothing. A relationship that several links share
// is split when one of them gets another target, and one that no link uses any more is
// removed.

#include "sheetserver/ooxml/CellRef.h"
#include "sheetserver/ooxml/XmlPart.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ooxml {

class Document;

class SheetHyperlinks
{
public:
    // sheet: the worksheet part, a part of doc. The links are listed once, here: nothing adds
    // or removes hyperlink elements while a workbook is open, and a walk over thousands of
    // links must not look each one up from the start.
    SheetHyperlinks(Document &doc, XmlPart &sheet);

    int count() const { return int(m_links.size()); }

    // Index from 0, below count(). Texts are UTF-8.
    CellRange range(int index) const;
    // The external target as stored (with its %-escapes); empty for a link into this workbook
    // or when the relationship is missing.
    std::string target(int index) const;
    std::string location(int index) const;
    std::string tooltip(int index) const;

    // Each returns true when it changed the package. An empty target makes the link internal
    // (the relationship goes when nothing else uses it); an empty location or tooltip removes
    // the attribute.
    bool setTarget(int index, std::string_view target);
    bool setLocation(int index, std::string_view location);
    bool setTooltip(int index, std::string_view tooltip);
    // The display attribute keeps the anchor's text for readers that do not look at cells;
    // it is updated when the link has one, never added.
    bool updateDisplay(int index, std::string_view text);

private:
    pugi::xml_node link(int index) const;
    pugi::xml_attribute relationshipId(pugi::xml_node link) const;
    // How many hyperlink elements of the sheet name the relationship id.
    int &usesOf(const std::string &id);
    void forget(const std::string &id);
    // The Relationship element with that id (null when there is none).
    pugi::xml_node relationshipNode(const std::string &id) const;
    XmlPart *relationshipsPart() const;
    std::string hyperlinkType() const;
    bool setAttribute(int index, const char *name, std::string_view value);

    Document &m_doc;
    XmlPart &m_sheet;
    std::vector<pugi::xml_node> m_links;
    // The sheet's relationships by id, read on the first target asked for; kept up to date by
    // setTarget, the only writer of hyperlink relationships.
    mutable bool m_relationshipsRead = false;
    mutable std::unordered_map<std::string, pugi::xml_node> m_relationships;
    // Relationship id -> hyperlink elements naming it, counted on the first write.
    bool m_usesCounted = false;
    std::unordered_map<std::string, int> m_uses;
};

// The address the object model shows for a stored target, and the target an address is
// stored as. URLs (a scheme of two letters or more: http:, mailto:, ...) are shown as stored
// and written with spaces and the characters a URI cannot hold %-escaped, unless the address
// already holds an escape (it is then taken as escaped). File paths are shown without
// "file:///" and with their escapes decoded, and written with every such character escaped,
// "%" included; an absolute path (drive letter, "\\server", "/") is stored behind "file:///".
std::string addressFromTarget(std::string_view target);
std::string targetFromAddress(std::string_view address);

} // namespace ooxml
