#pragma once
// A table part (xl/tables/tableN.xml): the table's name, the cells it covers, its header and
// totals rows, and the names of its columns, which the header cells show. Formulas name a
// table's columns (Sales[Qty]); keeping those in step with a renamed column is the caller's.

#include "sheetserver/ooxml/CellRef.h"
#include "sheetserver/ooxml/XmlPart.h"

#include <string>
#include <string_view>
#include <vector>

namespace ooxml {

class Document;

namespace contenttype {
inline constexpr std::string_view Table = "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";
} // namespace contenttype

class TablePart
{
public:
    explicit TablePart(XmlPart &part) : m_part(part) {}

    // The table parts a worksheet's relationships name, in their order.
    static std::vector<std::string> partsOfSheet(Document &doc, std::string_view sheetPart);

    XmlPart &part() { return m_part; }

    // The name formulas use (displayName; name when a writer left that out).
    std::string name() const;
    CellRange range() const;
    // The header row's number, or 0 when the table shows none (headerRowCount="0").
    int headerRow() const;

    int columnCount() const { return int(columns().size()); }
    // A column's name (index from 0) as its header reads, the part's "_xHHHH_" escapes undone.
    std::string columnName(int index) const;
    // Gives a column a new name, escaped as the application writes it; true when that changed
    // the part.
    bool setColumnName(int index, std::string_view name);

private:
    std::vector<pugi::xml_node> columns() const;

    XmlPart &m_part;
};

} // namespace ooxml
