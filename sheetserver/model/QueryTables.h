#pragma once
// Worksheet.QueryTables and its QueryTable objects: the query tables that belong to the sheet
// itself. A query table that feeds a table (list object) belongs to that table, and the
// application keeps it out of this collection, so only the sheet's own relationships count.

#include "sheetserver/model/WorkbookChild.h"

#include <pugixml.hpp>

#include <string>
#include <vector>

namespace sheet {

// The parts of one kind that a worksheet reaches through its relationships (query tables,
// pivot tables): Count, and Item by position or by the name on the part's root element.
class SheetParts : public WorkbookChild
{
public:
    SheetParts(std::shared_ptr<WorkbookSession> session, int sheetPosition, const char *relationshipType)
        : WorkbookChild(std::move(session)), m_sheet(sheetPosition), m_type(relationshipType)
    {
    }

    int sheetPosition() const { return m_sheet; }

protected:
    ole::Variant dispatchMember(const ole::Invocation &invocation) final;
    // The object of one of the parts.
    virtual ole::DispatchPtr item(const std::string &partName) = 0;

private:
    std::vector<std::string> parts();

    int m_sheet;
    const char *m_type;
};

class QueryTables : public SheetParts
{
public:
    QueryTables(std::shared_ptr<WorkbookSession> session, int sheetPosition) : SheetParts(std::move(session), sheetPosition, "queryTable") {}

protected:
    const char *className() const override { return "QueryTables"; }
    ole::DispatchPtr item(const std::string &partName) override;
};

class QueryTable : public WorkbookChild
{
public:
    QueryTable(std::shared_ptr<WorkbookSession> session, std::string partName)
        : WorkbookChild(std::move(session)), m_part(std::move(partName))
    {
    }

protected:
    const char *className() const override { return "QueryTable"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    std::string m_part; // the queryTable part
};

// The root element of a part of the workbook, parsed now when it was not yet; raises when the
// part cannot be read.
pugi::xml_node partRoot(WorkbookSession &book, const std::string &partName);

} // namespace sheet
