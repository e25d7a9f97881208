#pragma once
// Worksheet.PivotTables and PivotTable objects (a pivotTableDefinition part reached from the
// sheet).

#include "sheetserver/model/WorkbookChild.h"

#include <string>

namespace sheet {

class PivotTables : public WorkbookChild
{
public:
    PivotTables(std::shared_ptr<Workbook> workbook, int sheetPosition)
        : WorkbookChild(std::move(workbook)), m_sheet(sheetPosition)
    {
    }

protected:
    const char *className() const override { return "PivotTables"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    int m_sheet;
};

class PivotTable : public WorkbookChild
{
public:
    PivotTable(std::shared_ptr<Workbook> workbook, std::string partName)
        : WorkbookChild(std::move(workbook)), m_part(std::move(partName))
    {
    }

protected:
    const char *className() const override { return "PivotTable"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    std::string m_part;
};

} // namespace sheet
