#pragma once
// Worksheet.QueryTables and its QueryTable objects: the query tables that belong to the sheet
// itself. A query table that feeds a table (list object) belongs to that table, and the
// application keeps it out of this collection, so only the sheet's own relationships count.

#include "sheetserver/model/WorkbookChild.h"

#include <string>

namespace sheet {

class QueryTables : public WorkbookChild
{
public:
    QueryTables(std::shared_ptr<Workbook> workbook, int sheetPosition)
        : WorkbookChild(std::move(workbook)), m_sheet(sheetPosition)
    {
    }

protected:
    const char *className() const override { return "QueryTables"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    int m_sheet;
};

class QueryTable : public WorkbookChild
{
public:
    QueryTable(std::shared_ptr<Workbook> workbook, std::string partName)
        : WorkbookChild(std::move(workbook)), m_part(std::move(partName))
    {
    }

protected:
    const char *className() const override { return "QueryTable"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    std::string m_part; // the queryTable part
};

// The part name of a sheet (by position) without parsing the sheet.
std::string sheetPartName(Workbook &book, int sheetPosition);

} // namespace sheet
