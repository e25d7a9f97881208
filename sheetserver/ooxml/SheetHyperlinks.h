#pragma once
// The hyperlinks of one worksheet part: the hyperlink elements of its hyperlinks element, in
// document order, with their external targets in the sheet's relationships part, then the
// hyperlinks of the shapes of its drawing. A link anchored on several cells (ref="A1:B2") is
// one hyperlink.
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
#include <optional>
#include <unordered_map>
#include <vector>

namespace ooxml {

class Document;

class SheetHyperlinks
{
public:
    // A link on cells (the sheet's hyperlinks element) or on a shape of the sheet's drawing
    // (a:hlinkClick of a shape's non-visual properties, groups included).
    enum class Kind { Cell, Shape };

    // sheet: the worksheet part, a part of doc. Cell links are listed once, here: nothing adds
    // or removes them while a workbook is open, and a walk over thousands of links must not
    // look each one up from the start. Shape links follow in drawing order, found again on
    // every call, since shapes can be deleted.
    SheetHyperlinks(Document &doc, XmlPart &sheet);

    int count() const;

    // Index from 0, below count(). Texts are UTF-8.
    Kind kind(int index) const;
    // A cell link's anchor; an invalid range for a shape link.
    CellRange range(int index) const;
    // A shape link's shape name (cNvPr name); empty for a cell link.
    std::string shapeName(int index) const;
    // The external target as stored (with its %-escapes); empty for a link into this workbook
    // or when the relationship is missing.
    std::string target(int index) const;
    // The place: a cell link's location attribute; a shape link's internal target ("#Sheet1!A1")
    // without its "#".
    std::string location(int index) const;
    std::string tooltip(int index) const;

    // Each returns true when it changed the package. An empty target makes the link internal
    // (a relationship goes when nothing else uses it); an empty location or tooltip removes
    // the attribute. setLocation and updateDisplay concern cell links only.
    bool setTarget(int index, std::string_view target);
    bool setLocation(int index, std::string_view location);
    bool setTooltip(int index, std::string_view tooltip);
    // The display attribute keeps the anchor's text for readers that do not look at cells;
    // it is updated when the link has one, never added.
    bool updateDisplay(int index, std::string_view text);

private:
    // A part that holds links (the sheet, its drawing) with its relationships, read on first
    // use and kept up to date by the writes here (the only writer of hyperlink relationships),
    // and how many links name each relationship, counted on the first write.
    struct Owner
    {
        XmlPart *part = nullptr;
        bool relationshipsRead = false;
        std::unordered_map<std::string, pugi::xml_node> relationships;
        bool usesCounted = false;
        std::unordered_map<std::string, int> uses;
    };
    struct Link
    {
        pugi::xml_node node;
        int owner;
        Kind kind;
    };

    // The link at index, its shape links found again first: the drawing's shapes may have
    // been deleted (and the drawing with them) since the last call.
    std::optional<Link> link(int index) const;
    void refreshShapes() const;
    static pugi::xml_attribute relationshipId(pugi::xml_node node);
    int &usesOf(int owner, const std::string &id);
    // Removes a relationship no link names any more.
    void forget(int owner, const std::string &id);
    // The Relationship element with that id (null when there is none).
    pugi::xml_node relationshipNode(int owner, const std::string &id) const;
    XmlPart *relationshipsPart(int owner) const;
    std::string hyperlinkType(int owner) const;
    // Points the link at a target through a relationship of its own (rewriting it in place
    // when no other link shares it); removes the link's relationship id.
    bool pointTo(const Link &l, std::string_view target, bool external);
    bool detach(const Link &l);
    bool setAttribute(int index, const char *name, std::string_view value);

    Document &m_doc;
    mutable std::vector<Owner> m_owners; // [0]: the sheet, [1]: its drawing (found on each call)
    mutable std::vector<Link> m_links;   // the cell links, then the shape links
    std::size_t m_cellLinks = 0;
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
