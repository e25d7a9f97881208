/*
 * Deletes every threaded comment on one cell from the worksheet's first threadedComment part. It
 * returns true only when at least one element was removed and the part was marked changed.
 */
#include "sheetserver/ooxml/ThreadedComments.h"

#include <vector>

namespace ooxml::threadedcomments {

bool removeThread(Document &doc, const std::string &worksheetPartName, CellRef cell)
{
    const auto rel = doc.relationships(worksheetPartName).firstOfType("threadedComment");
    // No relationship, an external target or a part the document lacks all give false without
    // touching anything.
    XmlPart *part = rel && !rel->external && doc.hasPart(rel->part) ? doc.part(rel->part) : nullptr;
    if (!part)
        return false;
    // The part has a namespace of its own; its elements are matched by local name.
    std::vector<pugi::xml_node> gone;
    for (pugi::xml_node c = part->root().first_child(); c; c = c.next_sibling()) {
        const std::string_view name = c.name();
        const std::size_t colon = name.find(':');
        if (c.type() == pugi::node_element && name.substr(colon == std::string_view::npos ? 0 : colon + 1) == "threadedComment"
            && CellRef::parse(c.attribute("ref").value()) == cell)
            gone.push_back(c);
    }
    // Removal happens after the scan, since removing a node while walking its siblings would break
    // the next_sibling chain.
    for (pugi::xml_node c : gone)
        part->root().remove_child(c);
    if (!gone.empty())
        part->setChanged();
    return !gone.empty();
}

} // namespace ooxml::threadedcomments
