#pragma once
// Worksheet.Hyperlinks: the cell hyperlinks of one worksheet in the order the sheet lists
// them. Count, Item(Index) with a number from 1, and Item as the default member.

#include "sheetserver/model/WorkbookChild.h"

namespace sheet {

class Hyperlinks : public WorkbookChild
{
public:
    Hyperlinks(std::shared_ptr<Workbook> workbook, int sheetPosition)
        : WorkbookChild(std::move(workbook)), m_sheet(sheetPosition)
    {
    }

protected:
    const char *className() const override { return "Hyperlinks"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    int m_sheet;
};

} // namespace sheet
