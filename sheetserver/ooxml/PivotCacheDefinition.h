#pragma once
// Pivot caches: the workbook's list of caches (pivotCaches in workbook.xml, each a cacheId and
// the relationship of its pivotCacheDefinition part), the cache definition's source
// (cacheSource: a worksheet range or name, an external connection, consolidation ranges), and
// the pivot tables (pivotTableDefinition parts reached from worksheets) that use each cache.

#include "sheetserver/ooxml/SpreadsheetDocument.h"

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
    // Asks readers to build the records again from the source when the workbook opens.
    void setRefreshOnLoad();

private:
    XmlPart &m_part;
};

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
