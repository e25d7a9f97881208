#pragma once
// Workbook.Names: the workbook's defined names in the order the workbook part holds them.

#include "sheetserver/model/WorkbookChild.h"

namespace sheet {

class Names : public WorkbookChild
{
public:
    using WorkbookChild::WorkbookChild;

protected:
    const char *className() const override { return "Names"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;
};

} // namespace sheet
