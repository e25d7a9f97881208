/*
 * Reads and edits the source of a pivot cache definition (a worksheet range or name, or
 * consolidation range sets with page items) and keeps the workbook's cache list and the pivot
 * tables' links to it in step. Caches are found through the pivotCache entries of workbook.xml and
 * their relationships, pivot tables through each sheet's relationships. Source edits mark the part
 * changed and set refreshOnLoad on its root. cloneCacheDefinition and pointPivotTableAt together
 * give a pivot table a cache of its own.
 */
#include "sheetserver/ooxml/PivotCacheDefinition.h"

#include "sheetserver/ooxml/ConnectionsPart.h"
#include "sheetserver/ooxml/ElementOrder.h"
#include "sheetserver/ooxml/FormulaTokens.h"
#include "sheetserver/ooxml/PartName.h"

#include <array>
#include <map>

namespace ooxml {

namespace {

using namespace std::string_view_literals;

// Schema order of cacheSource's children, which insertInOrder follows so that a new
// worksheetSource lands before any consolidation or extLst.
constexpr std::array kCacheSource = {"worksheetSource"sv, "consolidation"sv, "extLst"sv};

struct CacheEntry
{
    pugi::xml_node node; // pivotCache in workbook.xml
    // The resolved relationship target, empty when the entry's r:id names no relationship.
    std::string part;
};

std::vector<CacheEntry> workbookCaches(SpreadsheetDocument &doc)
{
    std::vector<CacheEntry> list;
    WorkbookPart &wb = doc.workbook();
    const XmlNames &n = wb.names();
    const Relationships &rels = doc.document().relationships(doc.workbookPartName());
    for (pugi::xml_node c = n.child(n.child(wb.part().root(), "pivotCaches"), "pivotCache"); c; c = n.next(c, "pivotCache")) {
        const auto rel = rels.byId(attributeNS(c, "id", ns::Relationships, ns::RelationshipsStrict).value());
        list.push_back({c, rel ? rel->part : std::string()});
    }
    return list;
}

// A part name not in use: folder + stem + the lowest free number + ".xml".
std::string freePartName(Document &doc, std::string_view folder, std::string_view stem)
{
    // Counts up from 1 until a name is free: with "pivotCacheDefinition1.xml" and "2" taken in the
    // folder, the result ends in "pivotCacheDefinition3.xml". The folder must end in "/", as
    // partname::folder gives it.
    for (int i = 1;; ++i) {
        std::string name = std::string(folder) + std::string(stem) + std::to_string(i) + ".xml";
        if (!doc.hasPart(name))
            return name;
    }
}

// The prefix bound to the relationships namespace at the root, declared as "r" when none is.
std::string relationshipsPrefix(XmlPart &part)
{
    // The prefix comes back with its colon ("r:" in the fallback), since callers append "id" to
    // it; the fallback declares xmlns:r on the root when the namespace is not bound there.
    if (const auto prefix = prefixFor(part.root(), ns::Relationships, ns::RelationshipsStrict))
        return *prefix;
    part.root().append_attribute("xmlns:r").set_value(ns::Relationships);
    return "r:";
}

} // namespace

pugi::xml_node PivotCacheDefinition::worksheetSource(bool create)
{
    pugi::xml_node source = cacheSource();
    if (pugi::xml_node w = names().child(source, "worksheetSource"); w || !create)
        return w;
    return order::insertInOrder(source, names(), order::Table(kCacheSource), "worksheetSource");
}

std::vector<pugi::xml_node> PivotCacheDefinition::rangeSets() const
{
    std::vector<pugi::xml_node> list;
    const pugi::xml_node sets = names().child(names().child(cacheSource(), "consolidation"), "rangeSets");
    for (pugi::xml_node r = names().child(sets, "rangeSet"); r; r = names().next(r, "rangeSet"))
        list.push_back(r);
    return list;
}

unsigned PivotCacheDefinition::connectionId() const
{
    return cacheSource().attribute("connectionId").as_uint();
}

std::optional<PivotCacheDefinition::WorksheetSource> PivotCacheDefinition::worksheetSourceInfo() const
{
    const pugi::xml_node ws = names().child(cacheSource(), "worksheetSource");
    if (!ws)
        return std::nullopt;
    return WorksheetSource{ws.attribute("ref").value(), ws.attribute("sheet").value(), ws.attribute("name").value(),
                           attributeNS(ws, "id", ns::Relationships, ns::RelationshipsStrict).value()};
}

void PivotCacheDefinition::setWorksheetSource(const WorksheetSource &s)
{
    pugi::xml_node source = cacheSource();
    // Turning the source into a worksheet drops what only other kinds use: the connection id and
    // the consolidation element.
    source.attribute("type").set_value("worksheet");
    source.remove_attribute("connectionId");
    if (pugi::xml_node consolidation = names().child(source, "consolidation"))
        source.remove_child(consolidation);
    pugi::xml_node ws = worksheetSource(true);
    // All old attributes are cleared, so a range source never keeps a stale name, nor a named
    // source a stale ref and sheet.
    while (ws.first_attribute())
        ws.remove_attribute(ws.first_attribute());
    // A non-empty ref wins: ref and sheet are written together, otherwise only the name.
    if (!s.ref.empty()) {
        ws.append_attribute("ref").set_value(s.ref.c_str());
        ws.append_attribute("sheet").set_value(s.sheet.c_str());
    } else {
        ws.append_attribute("name").set_value(s.name.c_str());
    }
    if (!s.relationshipId.empty())
        ws.append_attribute((relationshipsPrefix(m_part) + "id").c_str()).set_value(s.relationshipId.c_str());
    setRefreshOnLoad();
}

std::vector<PivotCacheDefinition::RangeSet> PivotCacheDefinition::consolidationRanges() const
{
    const XmlNames &n = names();
    std::vector<pugi::xml_node> pages;
    for (pugi::xml_node p = n.child(n.child(n.child(cacheSource(), "consolidation"), "pages"), "page"); p; p = n.next(p, "page"))
        pages.push_back(p);
    std::vector<RangeSet> list;
    for (const pugi::xml_node set : rangeSets()) {
        RangeSet range{set.attribute("ref").value(), set.attribute("sheet").value(), {}};
        // i1, i2, ...: the index of the set's item in each page field.
        for (std::size_t k = 0; k < pages.size(); ++k) {
            const pugi::xml_attribute item = set.attribute(("i" + std::to_string(k + 1)).c_str());
            pugi::xml_node pageItem = n.child(pages[k], "pageItem");
            // Steps from the page's first pageItem: i1="2" picks the third pageItem of the first
            // page, while an index past the last item, like a missing attribute, gives nullopt.
            for (unsigned i = item ? item.as_uint() : 0; pageItem && i > 0; --i)
                pageItem = n.next(pageItem, "pageItem");
            range.pageItems.push_back(item && pageItem ? std::optional<std::string>(pageItem.attribute("name").value())
                                                       : std::nullopt);
        }
        list.push_back(std::move(range));
    }
    return list;
}

bool PivotCacheDefinition::setConsolidationRange(std::size_t index, std::string_view ref, std::string_view sheet)
{
    const std::vector<pugi::xml_node> sets = rangeSets();
    if (index >= sets.size())
        return false;
    bool changed = setAttributeText(sets[index], "ref", ref);
    // The sheet update sits left of || so that it runs even when ref already changed.
    changed = setAttributeText(sets[index], "sheet", sheet) || changed;
    if (changed)
        setRefreshOnLoad();
    return changed;
}

bool PivotCacheDefinition::renameSourceSheet(std::string_view from, std::string_view to)
{
    pugi::xml_attribute sheet = names().child(cacheSource(), "worksheetSource").attribute("sheet");
    // Only a worksheetSource's sheet attribute is renamed, matched with sameName; unlike the other
    // edits, this one does not set refreshOnLoad.
    if (!sheet || !sameName(sheet.value(), from))
        return false;
    sheet.set_value(std::string(to).c_str());
    m_part.setChanged();
    return true;
}

void PivotCacheDefinition::setRefreshOnLoad()
{
    pugi::xml_node root = m_part.root();
    pugi::xml_attribute a = root.attribute("refreshOnLoad");
    if (!a)
        a = root.append_attribute("refreshOnLoad");
    a.set_value("1");
    m_part.setChanged();
}

std::vector<std::string> workbookCacheParts(SpreadsheetDocument &doc)
{
    std::vector<std::string> parts;
    // One name per pivotCache entry in workbook order, empty where its relationship is missing, so
    // positions match the entries.
    for (const CacheEntry &entry : workbookCaches(doc))
        parts.push_back(entry.part);
    return parts;
}

std::string cacheOfPivotTable(Document &doc, std::string_view pivotTablePart)
{
    const std::vector<std::string> parts = relatedParts(doc, pivotTablePart, "pivotCacheDefinition");
    return parts.empty() ? std::string() : parts.front();
}

std::vector<std::string> allPivotTables(SpreadsheetDocument &doc)
{
    std::vector<std::string> tables;
    for (const SheetInfo &sheet : doc.workbook().sheets()) {
        if (sheet.partName.empty())
            continue;
        for (std::string &t : relatedParts(doc.document(), sheet.partName, "pivotTable"))
            tables.push_back(std::move(t));
    }
    return tables;
}

std::string cloneCacheDefinition(SpreadsheetDocument &doc, std::string_view cachePart)
{
    Document &d = doc.document();
    XmlPart *source = d.part(cachePart);
    if (!source)
        return {};
    const std::string folder = partname::folder(cachePart);
    const std::string name = freePartName(d, folder, "pivotCacheDefinition");
    // The copy starts as the source's serialized XML in the same folder, under the lowest free
    // pivotCacheDefinition number; empty is returned when the source is not a part or creation
    // fails.
    XmlPart *copy = d.createPart(name, contenttype::PivotCacheDefinition, source->serialize());
    if (!copy)
        return {};

    // The copy's relationships: the records get a copy of their own (two caches never share
    // records); other targets (external workbooks) are the same targets. Ids are mapped where
    // the definition names them.
    Relationships &copyRels = d.relationships(name);
    std::map<std::string, std::string> ids;
    for (const Relationship &r : d.relationships(cachePart).all()) {
        std::string id;
        // Records are copied as raw package bytes, never parsed, under a new pivotCacheRecords
        // name in their own folder with a content-type override; a records entry that cannot be
        // read gets no relationship in the copy.
        if (!r.external && r.type.ends_with("/pivotCacheRecords") && !r.part.empty()) {
            std::string bytes;
            if (!d.package().read(partname::toEntry(r.part), bytes))
                continue;
            const std::string records = freePartName(d, partname::folder(r.part), "pivotCacheRecords");
            d.package().write(partname::toEntry(records), std::move(bytes));
            d.contentTypes().setOverride(records, contenttype::PivotCacheRecords);
            id = copyRels.add(r.type, records);
        } else {
            // External relationships keep their target text; internal ones point at the same part
            // as before.
            id = copyRels.add(r.type, r.external ? r.target : r.part, r.external);
        }
        ids[r.id] = id;
    }
    // Recursive through self, it walks every element and rewrites each r:id found in ids from the
    // old id to the new one; ids not in the map stay as they are.
    const auto remap = [&ids](pugi::xml_node element, auto &&self) -> void {
        if (pugi::xml_attribute a = attributeNS(element, "id", ns::Relationships, ns::RelationshipsStrict)) {
            if (const auto it = ids.find(a.value()); it != ids.end())
                a.set_value(it->second.c_str());
        }
        for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element)
                self(c, self);
    };
    remap(copy->root(), remap);

    // The workbook lists the copy under a cacheId of its own.
    WorkbookPart &wb = doc.workbook();
    unsigned highest = 0;
    // The new cacheId is one above the highest listed: with caches 3 and 7 the copy gets 8.
    for (const CacheEntry &e : workbookCaches(doc))
        highest = std::max(highest, e.node.attribute("cacheId").as_uint());
    const std::string relId = d.relationships(doc.workbookPartName()).add(std::string(reltype::TransitionalBase) + "pivotCacheDefinition", name);
    const std::string r = relationshipsPrefix(wb.part());
    pugi::xml_node caches = order::childInOrder(wb.part().root(), wb.names(), order::Workbook, "pivotCaches");
    pugi::xml_node entry = caches.append_child(wb.names().q("pivotCache").c_str());
    entry.append_attribute("cacheId").set_value(highest + 1);
    entry.append_attribute((r + "id").c_str()).set_value(relId.c_str());
    wb.part().setChanged();
    return name;
}

bool pointPivotTableAt(SpreadsheetDocument &doc, std::string_view pivotTablePart, std::string_view cachePart)
{
    unsigned cacheId = 0;
    bool listed = false;
    // The cacheId comes from the workbook's entry for cachePart, the last one if it is listed
    // twice; a cache the workbook does not list cannot be pointed at.
    for (const CacheEntry &e : workbookCaches(doc))
        if (partname::equal(e.part, cachePart)) {
            cacheId = e.node.attribute("cacheId").as_uint();
            listed = true;
        }
    XmlPart *table = doc.document().part(pivotTablePart);
    if (!listed || !table)
        return false;
    Relationships &rels = doc.document().relationships(pivotTablePart);
    std::string type = std::string(reltype::TransitionalBase) + "pivotCacheDefinition";
    // Every pivotCacheDefinition relationship of the table is removed, and the new one reuses the
    // type of the last removed so that its namespace spelling is kept; the transitional type is
    // the fallback.
    for (const Relationship &r : rels.all())
        if (r.type.ends_with("/pivotCacheDefinition")) {
            type = r.type;
            rels.remove(r.id);
        }
    rels.add(type, cachePart);
    // The table's cacheId must match the workbook's entry for the new cache.
    table->root().attribute("cacheId").set_value(cacheId);
    table->setChanged();
    return true;
}

} // namespace ooxml
