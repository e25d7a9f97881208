#pragma once
// A workbook's worksheets (Worksheets, and Sheets, which here holds the same worksheets):
// Count and Item by position or name.

#include "sheetserver/model/WorkbookChild.h"

#include <memory>

namespace sheet {

class Worksheets : public WorkbookChild
{
public:
    using WorkbookChild::WorkbookChild;

protected:
    const char *className() const override { return "Worksheets"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;
};

} // namespace sheet
