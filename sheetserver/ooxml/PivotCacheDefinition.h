#pragma once
// Pivot caches: the workbook's list of caches (pivotCaches in workbook.xml, each a cacheId and
// the relationship of its pivotCacheDefinition part), the cache definition's source
// (cacheSource: a worksheet range or name, an external connection, consolidation ranges), and
// the pivot tables (pivotTableDefinition parts reached from worksheets) that use each cache.

#include "sheetserver/ooxml/SpreadsheetDocument.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ooxml {

namespace contenttype {
inline constexpr std::string_view PivotCacheDefinition =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml";
inline constexpr std::string_view PivotCacheRecords =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheRecords+xml";
} // namespace contenttype

class PivotCacheDefinition
{
public:
    explicit PivotCacheDefinition(XmlPart &part) : m_part(part) {}

    XmlPart &part() { return m_part; }
    const XmlNames &names() const { return m_part.main(); }

    pugi::xml_node cacheSource() const { return names().child(m_part.root(), "cacheSource"); }
    // cacheSource's type: "worksheet", "external", "consolidation" or "scenario".
    std::string sourceType() const { return cacheSource().attribute("type").value(); }
    // The worksheet source (ref and sheet, or name), created when asked and missing.
    pugi::xml_node worksheetSource(bool create);
    // The consolidation's range sets in order.
    std::vector<pugi::xml_node> rangeSets() const;
    // The id of the connection an external source uses; 0 when none.
    unsigned connectionId() const;

    // A worksheet source: a range (ref, sheet) or a name, of this workbook or, through a
    // relationship of the definition part, of another one.
    struct WorksheetSource
    {
        std::string ref, sheet, name;
        std::string relationshipId; // empty for this workbook
    };
    // The worksheet source; none when the definition has no worksheetSource element.
    std::optional<WorksheetSource> worksheetSourceInfo() const;
    // Makes the source that worksheet source (ref and sheet, or name when ref is empty) in
    // place of any other source, and asks for a refresh on load. The relationship of an
    // external source is the caller's to add.
    void setWorksheetSource(const WorksheetSource &source);

    // The consolidation's range sets in order: their range, and for each page field the
    // name of the item the set has there (none when it has none).
    struct RangeSet
    {
        std::string ref, sheet;
        std::vector<std::optional<std::string>> pageItems;
    };
    std::vector<RangeSet> consolidationRanges() const;
    // Gives the range set at index (from 0) a new range; true when that changed it (the
    // definition then asks for a refresh on load).
    bool setConsolidationRange(std::size_t index, std::string_view ref, std::string_view sheet);

    // A worksheet source on the sheet from gets the sheet to (names compared as the
    // application compares sheet names); true when that changed the part.
    bool renameSourceSheet(std::string_view from, std::string_view to);

    // Asks readers to build the records again from the source when the workbook opens.
    void setRefreshOnLoad();

private:
    XmlPart &m_part;
};

// The cache definition parts the workbook lists, in its order (an empty name where the
// relationship is missing).
std::vector<std::string> workbookCacheParts(SpreadsheetDocument &doc);

// The cache definition part a pivot table part uses; empty when it has none.
std::string cacheOfPivotTable(Document &doc, std::string_view pivotTablePart);

// Every pivot table part of the workbook's worksheets, sheet by sheet.
std::vector<std::string> allPivotTables(SpreadsheetDocument &doc);

// Copies a cache definition, its records and its other relationships into new parts and lists
// the copy in the workbook with a new cacheId; returns the copy's part name, empty when the
// definition cannot be read.
std::string cloneCacheDefinition(SpreadsheetDocument &doc, std::string_view cachePart);

// Makes a pivot table use another cache definition of the workbook: its cacheId and its
// relationship to the definition. False when the workbook does not list that definition.
bool pointPivotTableAt(SpreadsheetDocument &doc, std::string_view pivotTablePart, std::string_view cachePart);

} // namespace ooxml
