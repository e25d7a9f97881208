/*
 * Reads and edits SpreadsheetDrawing parts. It finds the anchors under the root and the object
 * each holds, unwrapping mc:AlternateContent to its first Choice. It reads names, ids, transforms,
 * charts and tables, and turns an object's anchor and group transforms into a box in points
 * through SheetGeometry. Elements are matched by local name and by the namespace their prefix is
 * bound to in scope, so transitional and strict URIs both match. Drawing caches the top-level and
 * per-group object lists (Level) in the part's index, and edits that add or remove elements call
 * dropLevels so the next lookup rebuilds them. Free functions find or create a sheet's drawing
 * part, sniff image formats, add image parts and remove parts no relationship reaches any more.
 */
#include "sheetserver/ooxml/Drawing.h"

#include "sheetserver/ooxml/DrawingText.h"
#include "sheetserver/ooxml/ElementOrder.h"
#include "sheetserver/ooxml/PartName.h"
#include "sheetserver/ooxml/SheetGeometry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ooxml {

namespace {

// The namespace the node's prefix is bound to in scope; empty when it is bound to none.
std::string_view namespaceOf(pugi::xml_node node, std::string_view prefix)
{
    // An empty prefix looks for the default declaration "xmlns", any other for "xmlns:p". The walk
    // climbs element ancestors from the node itself, so the nearest declaration wins: a prefix
    // redeclared on an inner element shadows the root's binding.
    std::string attribute = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent())
        if (const pugi::xml_attribute a = n.attribute(attribute.c_str()))
            return a.value();
    // No declaration up to the root: callers compare this empty view with namespace URIs, so the
    // element or attribute matches none.
    return {};
}

// Splits at the first colon: "xdr:sp" gives prefix "xdr" and *local "sp"; with no colon the prefix
// is empty and *local is the whole name. Both views point into qualified and live only as long as
// it does.
std::string_view prefixOf(const char *qualified, std::string_view *local)
{
    const char *colon = std::strchr(qualified, ':');
    if (!colon) {
        *local = qualified;
        return {};
    }
    *local = colon + 1;
    return std::string_view(qualified, std::size_t(colon - qualified));
}

bool isAnchorName(pugi::xml_node node)
{
    return Drawing::anchorType(node) != Drawing::AnchorType::None;
}

std::int64_t integer(pugi::xml_node node)
{
    // A missing element or non-numeric text reads as 0.
    return node.text().as_llong(0);
}

// Absent col, colOff, row or rowOff children read as 0, so a from element without a row gives row
// 0. Null only when the marker element itself is missing.
std::optional<AnchorMarker> marker(pugi::xml_node node)
{
    if (!node)
        return std::nullopt;
    AnchorMarker m;
    m.column = int(integer(drawingChild(node, "col")));
    m.columnOffset = integer(drawingChild(node, "colOff"));
    m.row = int(integer(drawingChild(node, "row")));
    m.rowOffset = integer(drawingChild(node, "rowOff"));
    return m;
}

// A DrawingML point or size element (a:off, a:ext, xdr:pos, ...): its two attributes.
std::optional<std::pair<std::int64_t, std::int64_t>> pairOf(pugi::xml_node node, const char *a, const char *b)
{
    if (!node)
        return std::nullopt;
    // Missing attributes read as 0, so <a:off x="5"/> gives (5, 0).
    return std::make_pair(node.attribute(a).as_llong(0), node.attribute(b).as_llong(0));
}

bool isRelationshipsNamespace(std::string_view uri)
{
    return uri == ns::Relationships || uri == ns::RelationshipsStrict;
}

// Depth first in document order, gathers each distinct value of any attribute whose prefix is
// bound to a relationships namespace (such as r:embed), on the element and all its descendants; a
// linear search keeps each value once.
void collectIds(pugi::xml_node element, std::vector<std::string> &ids)
{
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        std::string_view local;
        const std::string_view prefix = prefixOf(a.name(), &local);
        // Unprefixed attributes are in no namespace and xmlns declarations are not references, so
        // both are skipped. The prefix is resolved from this element, so a declaration on it or on
        // any ancestor counts.
        if (!prefix.empty() && prefix != "xmlns" && isRelationshipsNamespace(namespaceOf(element, prefix))
            && std::find(ids.begin(), ids.end(), a.value()) == ids.end())
            ids.emplace_back(a.value());
    }
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            collectIds(c, ids);
}

} // namespace

// The local name is checked first, then the namespace bound to the node's prefix. An empty
// alternative is ignored, so an unbound prefix, which resolves to empty, never matches through it.
bool isElement(pugi::xml_node node, std::string_view uri, std::string_view alternative, std::string_view local)
{
    // Text, comment and null nodes never match.
    if (node.type() != pugi::node_element)
        return false;
    std::string_view own;
    const std::string_view prefix = prefixOf(node.name(), &own);
    if (own != local)
        return false;
    const std::string_view bound = namespaceOf(node, prefix);
    return bound == uri || (!alternative.empty() && bound == alternative);
}

bool isDrawingElement(pugi::xml_node node, std::string_view local)
{
    return isElement(node, ns::SpreadsheetDrawing, ns::SpreadsheetDrawingStrict, local);
}

bool isDrawingMlElement(pugi::xml_node node, std::string_view local)
{
    return isElement(node, ns::DrawingMain, ns::DrawingMainStrict, local);
}

namespace {

// The first element child that matches, or a null node; lookups can be chained on that null, since
// pugixml gives null children of a null node.
pugi::xml_node childIn(pugi::xml_node parent, std::string_view uri, std::string_view alternative, std::string_view local)
{
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (isElement(c, uri, alternative, local))
            return c;
    return {};
}

} // namespace

pugi::xml_node drawingChild(pugi::xml_node parent, std::string_view local)
{
    return childIn(parent, ns::SpreadsheetDrawing, ns::SpreadsheetDrawingStrict, local);
}

pugi::xml_node drawingMlChild(pugi::xml_node parent, std::string_view local)
{
    return childIn(parent, ns::DrawingMain, ns::DrawingMainStrict, local);
}

// Any node that is not mc:AlternateContent is returned unchanged. Otherwise the result is the
// first element of the first Choice that has one. Fallback content is never taken, and an
// AlternateContent without a usable Choice gives a null node, which callers skip.
pugi::xml_node resolveAlternate(pugi::xml_node node)
{
    if (!isElement(node, ns::MarkupCompatibility, {}, "AlternateContent"))
        return node;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (isElement(c, ns::MarkupCompatibility, {}, "Choice"))
            for (pugi::xml_node e = c.first_child(); e; e = e.next_sibling())
                if (e.type() == pugi::node_element)
                    return e;
    return {};
}

// Only pointers are kept: the part and its relationships must outlive the Drawing.
Drawing::Drawing(XmlPart &part, Relationships &rels) : m_part(&part), m_rels(&rels) {}

// Direct children of the root that are anchors once unwrapped, in document order; other root
// children are skipped.
std::vector<pugi::xml_node> Drawing::anchors() const
{
    std::vector<pugi::xml_node> result;
    for (pugi::xml_node c = m_part->root().first_child(); c; c = c.next_sibling()) {
        const pugi::xml_node anchor = resolveAlternate(c);
        if (isAnchorName(anchor))
            result.push_back(anchor);
    }
    return result;
}

// Markers, ext and clientData are Kind::Unknown and are skipped, so this is the first child that
// unwraps to a recognised object. Null when the anchor holds none.
pugi::xml_node Drawing::objectOf(pugi::xml_node anchor)
{
    for (pugi::xml_node c = anchor.first_child(); c; c = c.next_sibling()) {
        const pugi::xml_node object = resolveAlternate(c);
        if (object && kind(object) != Kind::Unknown)
            return object;
    }
    return {};
}

std::vector<pugi::xml_node> Drawing::objects() const
{
    return topLevel().objects;
}

// m_firstById maps each cNvPr id to the index of the first object carrying it; try_emplace keeps
// the earliest on duplicates, and objects without an id share key 0. compatShapes lists (index,
// number) for objects with a non-zero compatExt spid.
Drawing::Level::Level(std::vector<pugi::xml_node> list) : objects(std::move(list))
{
    for (std::size_t i = 0; i < objects.size(); ++i) {
        m_firstById.try_emplace(id(objects[i]), i);
        if (const unsigned shape = compatShapeId(objects[i]))
            compatShapes.emplace_back(i, shape);
    }
}

// Fast path: find(3, 7) returns objects[3] when its id is still 7, with no map lookup. Otherwise
// the first object with that id. Id 0 stands for no id and never falls back to the map, so it
// cannot pick an arbitrary object that has no id.
pugi::xml_node Drawing::Level::find(int index, unsigned wanted) const
{
    if (index >= 0 && std::size_t(index) < objects.size() && id(objects[std::size_t(index)]) == wanted)
        return objects[std::size_t(index)];
    if (wanted == 0)
        return {};
    const auto it = m_firstById.find(wanted);
    return it == m_firstById.end() ? pugi::xml_node() : objects[it->second];
}

namespace {

// The levels of a drawing part, kept with it.
struct Levels : PartIndex
{
    // Built on the first topLevel call; reset only when the whole index is dropped.
    std::optional<Drawing::Level> top;
    // Keyed by pugixml's internal element pointer, which stays stable while the element lives.
    // Edits that add or remove elements call dropLevels, so no entry for a removed group is used.
    std::unordered_map<const void *, Drawing::Level> groups; // by the group's element
};

// A part holds one PartIndex. A Levels already there is reused; otherwise a fresh Levels replaces
// whatever index the part had. The reference stays valid until the part's index is replaced.
Levels &levelsOf(XmlPart &part)
{
    if (auto *kept = dynamic_cast<Levels *>(part.index()))
        return *kept;
    auto levels = std::make_unique<Levels>();
    Levels &result = *levels;
    part.setIndex(std::move(levels));
    return result;
}

} // namespace

// The first call after loading or dropLevels collects the object of each anchor and skips anchors
// without a recognised object. Later calls return the cached list.
const Drawing::Level &Drawing::topLevel() const
{
    Levels &levels = levelsOf(*m_part);
    if (!levels.top) {
        std::vector<pugi::xml_node> list;
        for (pugi::xml_node anchor : anchors())
            if (const pugi::xml_node object = objectOf(anchor))
                list.push_back(object);
        levels.top.emplace(std::move(list));
    }
    return *levels.top;
}

// The same lazy cache, one per group element. unordered_map references survive later insertions,
// so a Level returned earlier stays valid while other groups are added.
const Drawing::Level &Drawing::membersOf(pugi::xml_node group) const
{
    Levels &levels = levelsOf(*m_part);
    auto it = levels.groups.find(group.internal_object());
    if (it == levels.groups.end())
        it = levels.groups.emplace(group.internal_object(), Level(groupMembers(group))).first;
    return it->second;
}

// The index is cleared only when it is this module's Levels; an index of any other type is left
// alone.
void Drawing::dropLevels()
{
    if (dynamic_cast<Levels *>(m_part->index()))
        m_part->setIndex(nullptr);
}

// The nearest anchor ancestor; for a member nested in groups, this is the anchor of its top-level
// group. Null for a node outside any anchor.
pugi::xml_node Drawing::anchorOf(pugi::xml_node object)
{
    for (pugi::xml_node n = object.parent(); n; n = n.parent())
        if (isAnchorName(n))
            return n;
    return {};
}

pugi::xml_node Drawing::outermostOf(pugi::xml_node anchor)
{
    pugi::xml_node top = anchor;
    // The walk stops at the root's child. For an anchor directly under wsDr, top stays the anchor.
    // For wsDr > AlternateContent > Choice > anchor, top passes Choice and ends on
    // AlternateContent.
    for (pugi::xml_node n = anchor.parent(); n && n.parent() && n.parent().type() == pugi::node_element; n = n.parent())
        top = n;
    // top is now the root's child that holds the anchor (the anchor itself when unwrapped).
    return top;
}

namespace {

// An enum value by the element's local name in the spreadsheetDrawing namespace.
template <class E, std::size_t N>
E byName(pugi::xml_node node, const std::pair<std::string_view, E> (&names)[N], E none)
{
    // Names are tried in table order and the first match wins; none when the element is not in the
    // spreadsheetDrawing namespace or not listed.
    for (const auto &[local, value] : names)
        if (isDrawingElement(node, local))
            return value;
    return none;
}

} // namespace

Drawing::AnchorType Drawing::anchorType(pugi::xml_node anchor)
{
    static const std::pair<std::string_view, AnchorType> names[] = {
        {"twoCellAnchor", AnchorType::TwoCell}, {"oneCellAnchor", AnchorType::OneCell}, {"absoluteAnchor", AnchorType::Absolute}};
    return byName(anchor, names, AnchorType::None);
}

Drawing::Kind Drawing::kind(pugi::xml_node object)
{
    static const std::pair<std::string_view, Kind> names[] = {
        {"sp", Kind::Shape},         {"grpSp", Kind::Group}, {"graphicFrame", Kind::GraphicFrame},
        {"cxnSp", Kind::Connector}, {"pic", Kind::Picture}, {"contentPart", Kind::ContentPart}};
    return byName(object, names, Kind::Unknown);
}

// Direct children that unwrap to an object; the group's own nvGrpSpPr and grpSpPr are Unknown and
// are skipped.
std::vector<pugi::xml_node> Drawing::groupMembers(pugi::xml_node group)
{
    std::vector<pugi::xml_node> result;
    for (pugi::xml_node c = group.first_child(); c; c = c.next_sibling()) {
        const pugi::xml_node member = resolveAlternate(c);
        if (member && kind(member) != Kind::Unknown)
            result.push_back(member);
    }
    return result;
}

pugi::xml_node Drawing::nonVisualProperties(pugi::xml_node object)
{
    // nvSpPr, nvGrpSpPr, nvGraphicFramePr, nvCxnSpPr, nvPicPr: each starts with cNvPr.
    for (pugi::xml_node c = object.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        // The first element child that holds a cNvPr wins.
        if (const pugi::xml_node p = drawingChild(c, "cNvPr"))
            return p;
    }
    return {};
}

std::string Drawing::name(pugi::xml_node object)
{
    // Empty when there is no cNvPr or no name attribute.
    return nonVisualProperties(object).attribute("name").value();
}

unsigned Drawing::id(pugi::xml_node object)
{
    // 0 when the id is missing or non-numeric, and Level::find treats 0 as no id.
    return nonVisualProperties(object).attribute("id").as_uint(0);
}

// Scans the whole part, including group members and Fallback copies. For example, a highest id of
// 5 gives 6, and a drawing with no cNvPr gives max(1, 2) = 2.
unsigned Drawing::nextId() const
{
    unsigned highest = 0;
    struct Walker : pugi::xml_tree_walker
    {
        unsigned *highest;
        bool for_each(pugi::xml_node &node) override
        {
            if (isDrawingElement(node, "cNvPr"))
                *highest = std::max(*highest, node.attribute("id").as_uint(0));
            return true;
        }
    } walker;
    walker.highest = &highest;
    m_part->document().traverse(walker);
    // Id 1 is the drawing's own in the application's numbering; shapes start at 2.
    return std::max(highest + 1, 2u);
}

pugi::xml_node Drawing::graphicData(pugi::xml_node frame)
{
    // Null when either a:graphic or a:graphicData is missing.
    return drawingMlChild(drawingMlChild(frame, "graphic"), "graphicData");
}

std::string Drawing::graphicDataUri(pugi::xml_node frame)
{
    return graphicData(frame).attribute("uri").value();
}

// Empty unless graphicData's uri is the chart URI. The chart child is matched by local name only,
// with any prefix, and the r:id it carries is returned.
std::string Drawing::chartRelationshipId(pugi::xml_node frame)
{
    const pugi::xml_node data = graphicData(frame);
    if (graphicDataUri(frame) != ns::ChartData)
        return {};
    for (pugi::xml_node c = data.first_child(); c; c = c.next_sibling()) {
        std::string_view local;
        prefixOf(c.name(), &local);
        if (c.type() == pugi::node_element && local == "chart") {
            const pugi::xml_attribute id = attributeNS(c, "id", ns::Relationships, ns::RelationshipsStrict);
            return id.value();
        }
    }
    return {};
}

std::string Drawing::chartPart(pugi::xml_node frame) const
{
    const std::string id = chartRelationshipId(frame);
    if (id.empty())
        return {};
    // An empty id, an unknown id and an external target all give an empty string, so callers only
    // ever get an internal part name.
    const auto rel = m_rels->byId(id);
    return rel && !rel->external ? rel->part : std::string();
}

pugi::xml_node Drawing::table(pugi::xml_node frame)
{
    return drawingMlChild(graphicData(frame), "tbl");
}

// Returns whether the name changed; an equal name leaves the XML untouched. The part is not marked
// changed here.
bool Drawing::setName(pugi::xml_node object, const std::string &name)
{
    pugi::xml_node properties = nonVisualProperties(object);
    // A missing attribute reads as "", so setting an empty name on an object without a name
    // returns false.
    if (name == properties.attribute("name").value())
        return false;
    pugi::xml_attribute a = properties.attribute("name");
    if (!a)
        a = properties.append_attribute("name");
    a.set_value(name.c_str());
    return true;
}

unsigned Drawing::compatShapeId(pugi::xml_node object)
{
    // Searches every a:ext in cNvPr's a:extLst; the first compatExt child found, matched by local
    // name with any prefix, decides the result.
    for (pugi::xml_node ext = drawingMlChild(drawingMlChild(nonVisualProperties(object), "extLst"), "ext"); ext;
         ext = ext.next_sibling()) {
        for (pugi::xml_node c = ext.first_child(); c; c = c.next_sibling()) {
            std::string_view local;
            prefixOf(c.name(), &local);
            if (c.type() != pugi::node_element || local != "compatExt")
                continue;
            // "_x0000_s1025": the number after the s.
            const std::string_view spid = c.attribute("spid").value();
            const std::size_t s = spid.rfind('s');
            // rfind takes the last 's'. strtoul reads the leading digits after it and gives 0 when
            // there are none; 0 is also the result when no 's' is found, and Level skips objects
            // whose number is 0.
            return s == std::string_view::npos ? 0u : unsigned(std::strtoul(std::string(spid.substr(s + 1)).c_str(), nullptr, 10));
        }
    }
    return 0;
}

bool Drawing::isTextBox(pugi::xml_node object)
{
    const pugi::xml_node nv = drawingChild(object, "nvSpPr");
    // A shape whose cNvSpPr has a true txBox; a missing attribute counts as false.
    return kind(object) == Kind::Shape && drawingChild(nv, "cNvSpPr").attribute("txBox").as_bool();
}

bool Drawing::locksWithSheet(pugi::xml_node object)
{
    // as_bool(true) means a missing attribute, a missing clientData or a missing anchor all count
    // as locked with the sheet.
    return drawingChild(anchorOf(object), "clientData").attribute("fLocksWithSheet").as_bool(true);
}

pugi::xml_node Drawing::textBody(pugi::xml_node object, bool create)
{
    // Only shapes carry a text body here, so any other kind gets a null node, even with create
    // set.
    if (kind(object) != Kind::Shape)
        return {};
    pugi::xml_node body = drawingChild(object, "txBody");
    if (!body && create) {
        // txBody is the last child a shape can have.
        const std::string a = prefixFor(object, ns::DrawingMain, ns::DrawingMainStrict).value_or("a:");
        const std::string name = object.name();
        const std::size_t colon = name.find(':');
        // The shape's own prefix with its colon, "xdr:" for "xdr:sp" and empty for an unprefixed
        // sp, so the new txBody is in the shape's namespace.
        const std::string xdr = colon == std::string::npos ? std::string() : name.substr(0, colon + 1);
        body = drawingtext::createTextBody(object, {}, (xdr + "txBody").c_str(), a);
    }
    return body;
}

// For a text body inside an mc:Choice, finds the same shape in a sibling mc:Fallback, matched by
// element name and cNvPr id, and returns that shape's txBody. Null when the body is not under a
// Choice, its parent is not a shape, or no twin exists.
pugi::xml_node Drawing::fallbackTwin(pugi::xml_node body)
{
    pugi::xml_node choice;
    for (pugi::xml_node n = body.parent(); n && !choice; n = n.parent())
        if (isElement(n, ns::MarkupCompatibility, {}, "Choice"))
            choice = n;
    if (!choice)
        return {};
    // Only a txBody that is a direct child of the shape has an id to match by.
    const pugi::xml_node object = body.parent();
    if (kind(object) != Kind::Shape)
        return {};
    const unsigned own = id(object);
    for (pugi::xml_node f = choice.parent().first_child(); f; f = f.next_sibling()) {
        if (!isElement(f, ns::MarkupCompatibility, {}, "Fallback"))
            continue;
        pugi::xml_node found;
        // find_node searches the Fallback's descendants and stops at the first match. Names are
        // compared literally, prefix included, so "xdr:sp" matches only "xdr:sp".
        f.find_node([&](pugi::xml_node n) {
            if (!found && n.type() == pugi::node_element && std::string_view(n.name()) == object.name() && id(n) == own)
                found = n;
            return bool(found);
        });
        if (found)
            return drawingChild(found, "txBody");
    }
    return {};
}

namespace {

std::vector<pugi::xml_node> drawingMlChildren(pugi::xml_node parent, std::string_view local)
{
    std::vector<pugi::xml_node> result;
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (isDrawingMlElement(c, local))
            result.push_back(c);
    return result;
}

} // namespace

int Drawing::tableRowCount(pugi::xml_node frame)
{
    // Counts a:tr directly under a:tbl; 0 when the frame holds no table.
    return int(drawingMlChildren(table(frame), "tr").size());
}

int Drawing::tableColumnCount(pugi::xml_node frame)
{
    // Counts the grid's gridCol elements, not the cells of any row.
    return int(drawingMlChildren(drawingMlChild(table(frame), "tblGrid"), "gridCol").size());
}

// Row and column are 1-based: (2, 3) is the third a:tc of the second a:tr. Out-of-range indices or
// a missing table give a null node.
pugi::xml_node Drawing::tableCell(pugi::xml_node frame, int row, int column)
{
    const std::vector<pugi::xml_node> rows = drawingMlChildren(table(frame), "tr");
    if (row < 1 || std::size_t(row) > rows.size())
        return {};
    const std::vector<pugi::xml_node> cells = drawingMlChildren(rows[std::size_t(row - 1)], "tc");
    if (column < 1 || std::size_t(column) > cells.size())
        return {};
    return cells[std::size_t(column - 1)];
}

pugi::xml_node Drawing::tableCellTextBody(pugi::xml_node frame, int row, int column, bool create)
{
    const pugi::xml_node cell = tableCell(frame, row, column);
    pugi::xml_node body = drawingMlChild(cell, "txBody");
    // Nothing is created for a missing cell. A new body goes before the cell's current first
    // child, using the cell's own DrawingML prefix or "a:".
    if (!body && cell && create) {
        const std::string a = prefixFor(cell, ns::DrawingMain, ns::DrawingMainStrict).value_or("a:");
        body = drawingtext::createTextBody(cell, cell.first_child(), (a + "txBody").c_str(), a);
    }
    return body;
}

std::optional<AnchorMarker> Drawing::from(pugi::xml_node anchor)
{
    // Null when the anchor has no xdr:from, as with an absolute anchor.
    return marker(drawingChild(anchor, "from"));
}

std::optional<AnchorMarker> Drawing::to(pugi::xml_node anchor)
{
    return marker(drawingChild(anchor, "to"));
}

std::optional<std::pair<std::int64_t, std::int64_t>> Drawing::extent(pugi::xml_node anchor)
{
    // The anchor's xdr:ext in EMU; two-cell anchors size themselves by their markers instead.
    return pairOf(drawingChild(anchor, "ext"), "cx", "cy");
}

std::optional<std::pair<std::int64_t, std::int64_t>> Drawing::position(pugi::xml_node anchor)
{
    return pairOf(drawingChild(anchor, "pos"), "x", "y");
}

pugi::xml_node Drawing::transform(pugi::xml_node object)
{
    // Shapes, connectors and pictures keep a:xfrm inside spPr and groups inside grpSpPr, while a
    // graphic frame has xdr:xfrm as a direct child. Unknown kinds give a null node.
    switch (kind(object)) {
    case Kind::Shape:
    case Kind::Connector:
    case Kind::Picture:
        return drawingMlChild(drawingChild(object, "spPr"), "xfrm");
    case Kind::Group:
        return drawingMlChild(drawingChild(object, "grpSpPr"), "xfrm");
    case Kind::GraphicFrame:
        return drawingChild(object, "xfrm");
    default:
        return {};
    }
}

namespace {

// A rectangle of an a:xfrm from its offset and extent elements (off/ext or chOff/chExt).
std::optional<Drawing::Rect> rectangle(pugi::xml_node xfrm, std::string_view offset, std::string_view size)
{
    const auto off = pairOf(drawingMlChild(xfrm, offset), "x", "y");
    const auto ext = pairOf(drawingMlChild(xfrm, size), "cx", "cy");
    // Both elements are required: a transform with only an offset gives nullopt.
    if (!off || !ext)
        return std::nullopt;
    return Drawing::Rect{off->first, off->second, ext->first, ext->second};
}

} // namespace

std::optional<Drawing::Rect> Drawing::offsetExtent(pugi::xml_node xfrm)
{
    return rectangle(xfrm, "off", "ext");
}

std::optional<Drawing::Rect> Drawing::childOffsetExtent(pugi::xml_node xfrm)
{
    return rectangle(xfrm, "chOff", "chExt");
}

// The result is in points. A two-cell anchor spans from to to through geometry; a one-cell anchor
// takes its position from from, and an absolute one from pos in EMU. Fields whose elements are
// missing keep Box's defaults.
Drawing::Box Drawing::box(pugi::xml_node object, const SheetGeometry &geometry)
{
    const pugi::xml_node anchor = anchorOf(object);
    Box box;
    const auto start = from(anchor);
    const auto size = extent(anchor);
    switch (anchorType(anchor)) {
    case AnchorType::TwoCell:
        if (const auto end = to(anchor); start && end) {
            box.left = geometry.x(*start);
            box.top = geometry.y(*start);
            box.width = geometry.x(*end) - box.left;
            box.height = geometry.y(*end) - box.top;
        }
        break;
    case AnchorType::OneCell:
        if (start) {
            box.left = geometry.x(*start);
            box.top = geometry.y(*start);
        }
        break;
    case AnchorType::Absolute:
        if (const auto pos = position(anchor)) {
            box.left = double(pos->first) / EmuPerPoint;
            box.top = double(pos->second) / EmuPerPoint;
        }
        break;
    case AnchorType::None:
        break;
    }
    // For one-cell and absolute anchors the size comes from ext: a cx of 100 × EmuPerPoint gives a
    // width of 100 points.
    if (anchorType(anchor) != AnchorType::TwoCell && size) {
        box.width = double(size->first) / EmuPerPoint;
        box.height = double(size->second) / EmuPerPoint;
    }
    // The anchor's own object takes the anchor's box; only group members go on.
    if (objectOf(anchor) == object)
        return box;

    // A group member: its own transform, mapped through each enclosing group's child space to
    // the top group's offset and extent, which the anchor's rectangle then scales to.
    const auto rect = offsetExtent(transform(object));
    // A member without an xfrm gets its anchor's box.
    if (!rect)
        return box;
    double x = double(rect->x), y = double(rect->y), cx = double(rect->cx), cy = double(rect->cy);
    pugi::xml_node top;
    // Walks up from the member to its anchor. Each group having both off/ext and chOff/chExt maps
    // its child space to its own: scale = ext / chExt (1 when chExt is 0), and position = off +
    // (position - chOff) · scale.
    for (pugi::xml_node n = object.parent(); n && n != anchor; n = n.parent()) {
        if (kind(n) != Kind::Group)
            continue;
        const pugi::xml_node xfrm = transform(n);
        const auto off = offsetExtent(xfrm);
        const auto child = childOffsetExtent(xfrm);
        if (!off || !child)
            continue;
        const double sx = child->cx ? double(off->cx) / double(child->cx) : 1;
        const double sy = child->cy ? double(off->cy) / double(child->cy) : 1;
        // Example: a group with off x 1000, ext cx 2000, chOff x 0 and chExt cx 4000 gives sx 0.5;
        // a member at x 2000 with cx 1000 maps to x 1000 + 2000 · 0.5 = 2000 and cx 500.
        x = double(off->x) + (x - double(child->x)) * sx;
        y = double(off->y) + (y - double(child->y)) * sy;
        cx *= sx;
        cy *= sy;
        // After the loop, top is the outermost group that could be mapped.
        top = n;
    }
    const auto topRect = top ? offsetExtent(transform(top)) : std::nullopt;
    if (!topRect || topRect->cx == 0 || topRect->cy == 0)
        return {x / EmuPerPoint, y / EmuPerPoint, cx / EmuPerPoint, cy / EmuPerPoint};
    const double sx = box.width / double(topRect->cx);
    const double sy = box.height / double(topRect->cy);
    // Otherwise the top group's rectangle is stretched onto the anchor box. Continuing the example
    // with top off x 1000, cx 2000 and a box 100 points wide: sx is 0.05, left is box.left + (2000
    // - 1000) · 0.05 = box.left + 50, and the width is 25.
    return {box.left + (x - double(topRect->x)) * sx, box.top + (y - double(topRect->y)) * sy, cx * sx, cy * sy};
}

std::vector<std::string> Drawing::relationshipIds(pugi::xml_node element)
{
    std::vector<std::string> ids;
    collectIds(element, ids);
    return ids;
}

// Whether any element outside except and its subtree still references id through a
// relationships-namespace attribute. When except is a null node, no node equals it, so every
// element is checked.
bool Drawing::usesRelationship(std::string_view id, pugi::xml_node except) const
{
    struct Walker : pugi::xml_tree_walker
    {
        std::string_view id;
        pugi::xml_node except;
        bool found = false;
        bool for_each(pugi::xml_node &node) override
        {
            if (node.type() != pugi::node_element)
                return true;
            // Each element climbs its ancestors to test for except, so the scan costs elements
            // times depth.
            for (pugi::xml_node n = node; n; n = n.parent())
                if (n == except)
                    return true;
            for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
                std::string_view local;
                const std::string_view prefix = prefixOf(a.name(), &local);
                if (!prefix.empty() && prefix != "xmlns" && a.value() == id
                    && isRelationshipsNamespace(namespaceOf(node, prefix))) {
                    found = true;
                    // Returning false ends the traversal at the first reference.
                    return false;
                }
            }
            return true;
        }
    } walker;
    walker.id = id;
    walker.except = except;
    m_part->document().traverse(walker);
    return walker.found;
}

// Empty when the worksheet has no drawing element, or its relationship is missing, external, or
// points at a part not in the package, so a broken link reads as no drawing.
std::string drawingPartOf(Document &doc, XmlPart &worksheetPart)
{
    const XmlNames &n = worksheetPart.main();
    const pugi::xml_node drawing = n.child(worksheetPart.root(), "drawing");
    if (!drawing)
        return {};
    const pugi::xml_attribute id = attributeNS(drawing, "id", ns::Relationships, ns::RelationshipsStrict);
    const auto rel = doc.relationships(worksheetPart.partName()).byId(id.value());
    if (!rel || rel->external || !doc.hasPart(rel->part))
        return {};
    return rel->part;
}

} // namespace ooxml

namespace ooxml {

namespace {

// With xdr "xdr:", name "from" and column 2, the output begins <xdr:from><xdr:col>2</xdr:col> and
// closes with </xdr:from>.
std::string markerXml(const std::string &xdr, const char *name, const AnchorMarker &m)
{
    std::string s = "<" + xdr + name + ">";
    s += "<" + xdr + "col>" + std::to_string(m.column) + "</" + xdr + "col>";
    s += "<" + xdr + "colOff>" + std::to_string(m.columnOffset) + "</" + xdr + "colOff>";
    s += "<" + xdr + "row>" + std::to_string(m.row) + "</" + xdr + "row>";
    s += "<" + xdr + "rowOff>" + std::to_string(m.rowOffset) + "</" + xdr + "rowOff>";
    s += "</" + xdr + name + ">";
    return s;
}

// For a double-quoted attribute: the four characters below are replaced and every other byte,
// UTF-8 included, passes through unchanged.
std::string escapeAttribute(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The caller must ensure at + bytes fits in b. Bytes 00 00 01 F4 read as 500.
std::uint32_t bigEndian(std::string_view b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | std::uint8_t(b[at + std::size_t(i)]);
    return v;
}

// The part a relationships part belongs to: "/xl/_rels/workbook.xml.rels" -> "/xl/workbook.xml".
std::string sourceOfRelationships(const std::string &relsPart)
{
    const std::string folder = partname::folder(relsPart); // ".../_rels/"
    std::string file = relsPart.substr(folder.size());
    // Names shorter than ".rels" give an empty source, which the caller skips.
    if (file.size() < 5)
        return {};
    file.resize(file.size() - 5); // ".rels"
    std::string owner = folder.substr(0, folder.size() - 6); // without "_rels/"
    // "/_rels/.rels" leaves an empty file name and maps to "/", the package itself.
    return file.empty() ? std::string("/") : owner + file;
}

// The part is removed only when no relationship in any other relationships part, the package's
// included, still targets it. The internal targets of the removed part then get the same test in
// turn; recursion stops beyond depth 16.
void removeUnreferenced(Document &doc, const std::string &partName, int depth)
{
    // A part that is already gone ends the call, so a part reached along two paths is handled
    // once.
    if (depth > 16 || partName.empty() || !doc.hasPart(partName))
        return;
    // Every .rels entry in the package is read through Document, so each call costs one pass over
    // all relationships parts.
    for (const std::string &entry : doc.package().entryNames()) {
        const std::string relsPart = partname::fromEntry(entry);
        if (partname::extension(relsPart) != "rels")
            continue;
        const std::string source = sourceOfRelationships(relsPart);
        // The part's own relationships do not keep it. Relationships parts whose source part is
        // gone are skipped as well.
        if (source.empty() || partname::equal(source, partName) || (source != "/" && !doc.hasPart(source)))
            continue;
        // A single internal relationship to the part keeps it, and then nothing is removed.
        for (const Relationship &rel : doc.relationships(source).all())
            if (!rel.external && partname::equal(rel.part, partName))
                return;
    }
    // Targets are collected before removePart, because that call also deletes the part's own
    // relationships part.
    std::vector<std::string> reached;
    if (doc.hasPart(partname::relationshipsOf(partName)))
        for (const Relationship &rel : doc.relationships(partName).all())
            if (!rel.external)
                reached.push_back(rel.part);
    doc.removePart(partName);
    // Each former target is re-examined, and one still referenced from elsewhere stays.
    for (const std::string &part : reached)
        removeUnreferenced(doc, part, depth + 1);
}

} // namespace

// Appends a twoCellAnchor with editAs="oneCell" holding a pic with the given cNvPr id and name, an
// r:embed of imageId, the two markers and an a:xfrm in EMU. Prefixes bound on the root are reused;
// neither id nor imageId is checked here.
pugi::xml_node Drawing::addPicture(unsigned id, const std::string &name, const std::string &imageId,
                                   const AnchorMarker &from, const AnchorMarker &to, const Rect &bounds)
{
    const pugi::xml_node root = m_part->root();
    const std::string xdr = prefixFor(root, ns::SpreadsheetDrawing, ns::SpreadsheetDrawingStrict).value_or("xdr:");
    const std::optional<std::string> boundA = prefixFor(root, ns::DrawingMain, ns::DrawingMainStrict);
    const std::string a = boundA.value_or("a:");
    const std::optional<std::string> boundR = prefixFor(root, ns::Relationships, ns::RelationshipsStrict);
    const std::string r = boundR.value_or("r:");

    std::string s = "<" + xdr + "twoCellAnchor editAs=\"oneCell\"";
    // When a: is unbound, it is declared on the anchor, so every a: element inside resolves.
    if (!boundA)
        s += std::string(" xmlns:a=\"") + ns::DrawingMain + "\"";
    s += ">";
    s += markerXml(xdr, "from", from) + markerXml(xdr, "to", to);
    s += "<" + xdr + "pic><" + xdr + "nvPicPr><" + xdr + "cNvPr id=\"" + std::to_string(id) + "\" name=\""
        + escapeAttribute(name) + "\"/><" + xdr + "cNvPicPr><" + a + "picLocks noChangeAspect=\"1\"/></" + xdr
        + "cNvPicPr></" + xdr + "nvPicPr>";
    s += "<" + xdr + "blipFill><" + a + "blip";
    // The blip is the only element that uses r:, so an unbound r: is declared on it alone.
    if (!boundR)
        s += std::string(" xmlns:r=\"") + ns::Relationships + "\"";
    s += " " + r + "embed=\"" + escapeAttribute(imageId) + "\"/><" + a + "stretch><" + a + "fillRect/></" + a
        + "stretch></" + xdr + "blipFill>";
    s += "<" + xdr + "spPr><" + a + "xfrm><" + a + "off x=\"" + std::to_string(bounds.x) + "\" y=\""
        + std::to_string(bounds.y) + "\"/><" + a + "ext cx=\"" + std::to_string(bounds.cx) + "\" cy=\""
        + std::to_string(bounds.cy) + "\"/></" + a + "xfrm><" + a + "prstGeom prst=\"rect\"><" + a + "avLst/></" + a
        + "prstGeom></" + xdr + "spPr></" + xdr + "pic><" + xdr + "clientData/></" + xdr + "twoCellAnchor>";

    const pugi::xml_node anchor = insertElementText(root, {}, s);
    // The new anchor changes the top-level list, so the cached levels are dropped, and setChanged
    // makes the save serialise the part.
    dropLevels();
    m_part->setChanged();
    // Returns the pic element, not the anchor.
    return objectOf(anchor);
}

std::vector<std::string> Drawing::removeObject(pugi::xml_node object)
{
    // A top-level object goes with its anchor, a group's member alone; either with the
    // AlternateContent that wraps it.
    pugi::xml_node outer = object;
    // A member wrapped in a Choice is removed together with its AlternateContent.
    if (isElement(outer.parent(), ns::MarkupCompatibility, {}, "Choice"))
        outer = outer.parent().parent();
    // When the parent is an anchor, the object is top-level, so outer becomes the anchor or the
    // AlternateContent that wraps it. A group member's parent is a group, so the member goes
    // alone.
    if (isAnchorName(outer.parent()))
        outer = outermostOf(outer.parent());
    // A node without a parent removes nothing and frees no relationship.
    if (!outer.parent())
        return {};
    // Ids are collected before the subtree is detached.
    const std::vector<std::string> ids = relationshipIds(outer);
    outer.parent().remove_child(outer);
    dropLevels();
    m_part->setChanged();
    std::vector<std::string> parts;
    for (const std::string &id : ids) {
        // The search runs after removal, so an id still used elsewhere, such as the same image in
        // another picture, keeps its relationship.
        if (usesRelationship(id))
            continue;
        const auto rel = m_rels->byId(id);
        if (!rel)
            continue;
        m_rels->remove(id);
        // Only the relationships are dropped; the internal parts they reached stay in the package
        // and are handed back to the caller.
        if (!rel->external)
            parts.push_back(rel->part);
    }
    return parts;
}

// Returns the sheet's drawing part. When it has none, creates /xl/drawings/drawingN.xml with an
// empty wsDr and its content type, a relationship from the sheet and the sheet's drawing element.
// Empty when createPart fails.
std::string ensureDrawingPart(Document &doc, XmlPart &sheet)
{
    std::string existing = drawingPartOf(doc, sheet);
    if (!existing.empty())
        return existing;
    std::string name;
    // The lowest free N: with drawing1 and drawing2 present, the new part is drawing3.
    for (int n = 1; name.empty(); ++n) {
        const std::string candidate = "/xl/drawings/drawing" + std::to_string(n) + ".xml";
        if (!doc.hasPart(candidate))
            name = candidate;
    }
    const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<xdr:wsDr xmlns:xdr=\"")
        + ns::SpreadsheetDrawing + "\" xmlns:a=\"" + ns::DrawingMain + "\"/>";
    if (!doc.createPart(name, contenttype::Drawing, xml))
        return {};
    const std::string id = doc.relationships(sheet.partName()).add(std::string(reltype::TransitionalBase) + std::string(reltype::Drawing), name);

    const XmlNames &n = sheet.main();
    pugi::xml_node element = n.child(sheet.root(), "drawing"); // one whose relationship is broken is mended
    if (!element)
        element = order::insertInOrder(sheet.root(), n, order::Worksheet, "drawing");
    // An existing r:id, as on a drawing element with a broken link, is repointed to the new
    // relationship.
    if (pugi::xml_attribute old = attributeNS(element, "id", ns::Relationships, ns::RelationshipsStrict)) {
        old.set_value(id.c_str());
    } else if (const auto r = prefixFor(sheet.root(), ns::Relationships, ns::RelationshipsStrict); r && !r->empty()) {
        element.append_attribute((*r + "id").c_str()).set_value(id.c_str());
    } else {
        // Without a usable binding, r is declared on the element itself.
        element.append_attribute("xmlns:r").set_value(ns::Relationships);
        element.append_attribute("r:id").set_value(id.c_str());
    }
    sheet.setChanged();
    return name;
}

// Detects the format from the leading bytes; unknown data gives a default ImageFormat. A JPEG
// without a usable frame header keeps width and height 0.
ImageFormat imageFormat(std::string_view b)
{
    ImageFormat f;
    if (b.size() >= 24 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
        // PNG: after the 8-byte signature comes the IHDR chunk, with width and height as
        // big-endian 32-bit values at offsets 16 and 20, hence the 24-byte minimum.
        f = {"png", "image/png", int(bigEndian(b, 16, 4)), int(bigEndian(b, 20, 4))};
    } else if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
        // GIF: the logical screen width and height are little-endian 16-bit values at offsets 6 to
        // 9.
        f = {"gif", "image/gif", std::uint8_t(b[6]) | std::uint8_t(b[7]) << 8, std::uint8_t(b[8]) | std::uint8_t(b[9]) << 8};
    } else if (b.size() >= 4 && std::uint8_t(b[0]) == 0xFF && std::uint8_t(b[1]) == 0xD8) {
        f = {"jpeg", "image/jpeg", 0, 0};
        // The frame header (SOF0..SOF15 but DHT, JPG and DAC) holds the size.
        std::size_t at = 2;
        // Nine bytes from at cover the reads of height and width at at + 5 through at + 8.
        while (at + 9 <= b.size() && std::uint8_t(b[at]) == 0xFF) {
            const std::uint8_t marker = std::uint8_t(b[at + 1]);
            // Fill bytes 0xFF before a marker are skipped one at a time.
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            // A segment's length counts its own two bytes but not the marker, so the next marker
            // is at at + 2 + length.
            const std::size_t length = bigEndian(b, at + 2, 2);
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                f.height = int(bigEndian(b, at + 5, 2));
                f.width = int(bigEndian(b, at + 7, 2));
                break;
            }
            // End of image or start of scan ends the search, since entropy-coded data follows the
            // scan header; a length below 2 ends it too.
            if (marker == 0xD9 || marker == 0xDA || length < 2)
                break;
            at += 2 + length;
        }
    }
    return f;
}

// Picks the lowest free /xl/media/imageN with the format's extension and writes the bytes straight
// to the package, so no DOM is involved. A Default content type is ensured for the extension; no
// relationship is added.
std::string addImagePart(Document &doc, std::string bytes, const ImageFormat &format)
{
    std::string name;
    for (int n = 1; name.empty(); ++n) {
        const std::string candidate = "/xl/media/image" + std::to_string(n) + "." + format.extension;
        if (!doc.hasPart(candidate))
            name = candidate;
    }
    doc.package().write(partname::toEntry(name), std::move(bytes));
    doc.contentTypes().ensureDefault(format.extension, format.contentType);
    return name;
}

void removeIfUnreferenced(Document &doc, const std::string &partName)
{
    // Starts the recursive removal at depth 0.
    removeUnreferenced(doc, partName, 0);
}

} // namespace ooxml
