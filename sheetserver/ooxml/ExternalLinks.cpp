/*
 * Reads and edits the workbook's external link parts. links() follows each externalReference's
 * relationship from the workbook part to an externalLink part and builds an ExternalLink snapshot
 * from its externalBook, oleLink or ddeLink element. The setters take such a snapshot back, use
 * linkElement to find the element again, and either rewrite an attribute or retarget a
 * relationship, marking the part changed. The setters do not refresh the snapshot, so call links()
 * again to get current values.
 */
#include "sheetserver/ooxml/ExternalLinks.h"


namespace ooxml {

namespace {

// Accepts the id attribute in either relationships namespace, so transitional and strict files
// both resolve.
pugi::xml_attribute relationshipIdOf(pugi::xml_node node)
{
    return attributeNS(node, "id", ns::Relationships, ns::RelationshipsStrict);
}

// The items of an oleItems / ddeItems list.
std::vector<std::string> itemNames(const XmlNames &n, pugi::xml_node link, std::string_view list, std::string_view item)
{
    std::vector<std::string> names;
    for (pugi::xml_node i = n.child(n.child(link, list), item); i; i = n.next(i, item))
        names.emplace_back(i.attribute("name").value());
    return names;
}

constexpr std::string_view kExtLinks2021 = "http://schemas.microsoft.com/office/spreadsheetml/2021/extlinks2021";

// Removes the extensions that say where the old book lives in a cloud service (its drive and
// item, and relationships to its addresses there): readers prefer them to the target, so a
// link pointed elsewhere must not keep them. Returns the relationship ids they used.
std::vector<std::string> dropAlternateUrls(const XmlNames &n, pugi::xml_node book)
{
    std::vector<std::string> ids;
    pugi::xml_node extLst = n.child(book, "extLst");
    // The next ext is found before this one may be removed, because a removed node has no sibling
    // to step to.
    for (pugi::xml_node ext = n.child(extLst, "ext"); ext;) {
        const pugi::xml_node next = n.next(ext, "ext");
        for (pugi::xml_node c = ext.first_child(); c; c = c.next_sibling()) {
            const std::string_view name(c.name());
            const std::size_t colon = name.find(':');
            const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
            const std::string prefix(colon == std::string_view::npos ? std::string_view() : name.substr(0, colon + 1));
            // A child matches by local name and prefix. For a name such as a:alternateUrls, local
            // is alternateUrls and prefix is "a:", and prefixFor must give that same prefix for
            // the extlinks2021 namespace. An unprefixed name compares with an empty prefix.
            if (c.type() != pugi::node_element || local != "alternateUrls" || prefixFor(c, kExtLinks2021) != prefix)
                continue;
            for (pugi::xml_node url = c.first_child(); url; url = url.next_sibling())
                if (const pugi::xml_attribute id = relationshipIdOf(url))
                    ids.emplace_back(id.value());
            // The whole ext is removed, not just alternateUrls, and the inner loop stops because
            // its children went with it.
            extLst.remove_child(ext);
            break;
        }
        ext = next;
    }
    // An extLst left with no element children, such as one holding only whitespace or comments, is
    // removed too. When there was no extLst, it is null and the guard below skips it.
    bool empty = true;
    for (pugi::xml_node c = extLst.first_child(); c && empty; c = c.next_sibling())
        empty = c.type() != pugi::node_element;
    if (extLst && empty)
        book.remove_child(extLst);
    return ids;
}

} // namespace

std::vector<ExternalLink> ExternalLinks::links()
{
    std::vector<ExternalLink> list;
    WorkbookPart &wb = m_doc.workbook();
    const XmlNames &wn = wb.names();
    const pugi::xml_node refs = wn.child(wb.part().root(), "externalReferences");
    if (!refs)
        return list;
    Relationships &bookRels = m_doc.document().relationships(m_doc.workbookPartName());
    // An entry is skipped, not reported, when its relationship is missing or external, or when it
    // points at a part that is absent or that part() cannot give.
    for (pugi::xml_node ref = wn.child(refs, "externalReference"); ref; ref = wn.next(ref, "externalReference")) {
        const auto rel = bookRels.byId(relationshipIdOf(ref).value());
        if (!rel || rel->external || !m_doc.document().hasPart(rel->part))
            continue;
        XmlPart *part = m_doc.document().part(rel->part);
        if (!part)
            continue;
        const XmlNames &n = part->main();
        const pugi::xml_node root = part->root();
        ExternalLink link;
        link.part = rel->part;
        pugi::xml_node node;
        if ((node = n.child(root, "externalBook"))) {
            link.kind = ExternalLink::Kind::Book;
        } else if ((node = n.child(root, "oleLink"))) {
            link.kind = ExternalLink::Kind::Ole;
            link.server = node.attribute("progId").value();
            link.items = itemNames(n, node, "oleItems", "oleItem");
        } else if ((node = n.child(root, "ddeLink"))) {
            link.kind = ExternalLink::Kind::Dde;
            link.server = node.attribute("ddeService").value();
            link.target = node.attribute("ddeTopic").value();
            link.items = itemNames(n, node, "ddeItems", "ddeItem");
            list.push_back(std::move(link));
            continue;
        } else {
            continue;
        }
        // Book and Ole links resolve the link element's own id in the externalLink part's
        // relationships. A dangling id drops the link.
        link.relationshipId = relationshipIdOf(node).value();
        const auto target = m_doc.document().relationships(link.part).byId(link.relationshipId);
        if (!target)
            continue;
        link.target = target->target;
        list.push_back(std::move(link));
    }
    return list;
}

// *part is set even when the part is missing, and the node returned is then null. A kind that is
// neither Book nor Ole means ddeLink.
pugi::xml_node ExternalLinks::linkElement(const ExternalLink &link, XmlPart **part)
{
    *part = m_doc.document().part(link.part);
    if (!*part)
        return {};
    const XmlNames &n = (*part)->main();
    const char *local = link.kind == ExternalLink::Kind::Book ? "externalBook"
                        : link.kind == ExternalLink::Kind::Ole ? "oleLink"
                                                               : "ddeLink";
    return n.child((*part)->root(), local);
}

bool ExternalLinks::setTarget(const ExternalLink &link, std::string_view target)
{
    // This compares with the snapshot's target, so a change made since links() was called is not
    // seen here.
    if (link.target == target)
        return false;
    if (link.kind == ExternalLink::Kind::Dde) {
        XmlPart *part = nullptr;
        const pugi::xml_node node = linkElement(link, &part);
        if (!node)
            return false;
        node.attribute("ddeTopic").set_value(std::string(target).c_str());
        part->setChanged();
        return true;
    }
    Relationships &relationships = m_doc.document().relationships(link.part);
    const std::optional<Relationship> r = relationships.byId(link.relationshipId);
    // The relationship keeps its external flag. The result is false when the relationship is gone
    // or Relationships::setTarget refuses.
    if (!r || !relationships.setTarget(link.relationshipId, target, r->external))
        return false;
    if (link.kind == ExternalLink::Kind::Book) {
        XmlPart *part = nullptr;
        const pugi::xml_node book = linkElement(link, &part);
        // A book pointed elsewhere loses its cloud addresses, and the relationships they named are
        // removed so none dangle. The part is marked changed only when some were dropped, but the
        // result is true either way.
        const std::vector<std::string> ids = book ? dropAlternateUrls(part->main(), book) : std::vector<std::string>();
        if (!ids.empty()) {
            part->setChanged();
            for (const std::string &id : ids)
                relationships.remove(id);
        }
    }
    return true;
}

bool ExternalLinks::setServer(const ExternalLink &link, std::string_view server)
{
    // Books have no server, so the result is false for them and for an unchanged value.
    if (link.server == server || link.kind == ExternalLink::Kind::Book)
        return false;
    XmlPart *part = nullptr;
    const pugi::xml_node node = linkElement(link, &part);
    if (!node)
        return false;
    node.attribute(link.kind == ExternalLink::Kind::Ole ? "progId" : "ddeService").set_value(std::string(server).c_str());
    part->setChanged();
    return true;
}

bool ExternalLinks::renameItem(const ExternalLink &link, std::string_view oldName, std::string_view newName)
{
    if (oldName == newName || link.kind == ExternalLink::Kind::Book)
        return false;
    XmlPart *part = nullptr;
    const pugi::xml_node node = linkElement(link, &part);
    const XmlNames &n = part ? part->main() : XmlNames();
    const bool ole = link.kind == ExternalLink::Kind::Ole;
    const char *itemName = ole ? "oleItem" : "ddeItem";
    // Only the first item named oldName is renamed, and any later item with the same name is left
    // as it is. No match gives false.
    for (pugi::xml_node i = n.child(n.child(node, ole ? "oleItems" : "ddeItems"), itemName); i; i = n.next(i, itemName)) {
        if (oldName != i.attribute("name").value())
            continue;
        i.attribute("name").set_value(std::string(newName).c_str());
        part->setChanged();
        return true;
    }
    return false;
}

} // namespace ooxml
