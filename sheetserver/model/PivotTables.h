/*
 * Declares the PivotTables collection, which finds a sheet's pivotTable parts through SheetParts,
 * and PivotTable, which wraps one such part.
 */
#pragma once
// Worksheet.PivotTables and PivotTable objects (a pivotTableDefinition part reached from the
// sheet).

#include "sheetserver/model/QueryTables.h"

#include <string>

namespace sheet {

class PivotTables : public SheetParts
{
public:
    PivotTables(std::shared_ptr<WorkbookSession> session, int sheetPosition) : SheetParts(std::move(session), sheetPosition, "pivotTable") {}

protected:
    const char *className() const override { return "PivotTables"; }
    ole::DispatchPtr item(const std::string &partName) override;
};

class PivotTable : public WorkbookChild
{
public:
    PivotTable(std::shared_ptr<WorkbookSession> session, std::string partName, int sheetPosition)
        : WorkbookChild(std::move(session)), m_part(std::move(partName)), m_sheet(sheetPosition)
    {
    }

protected:
    const char *className() const override { return "PivotTable"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    // The pivotTableDefinition part name; PivotCache and ChangePivotCache look its cache up
    // through it.
    std::string m_part;
    // The sheet's position, read by ChangePivotCache for the sheet's protection.
    int m_sheet;
};

} // namespace sheet
