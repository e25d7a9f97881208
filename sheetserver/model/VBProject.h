#pragma once
// A workbook's code project (Workbook.VBProject): Name, FileName, Protection and VBComponents.

#include "sheetserver/model/WorkbookChild.h"

namespace sheet {

class VBProject : public WorkbookChild
{
public:
    using WorkbookChild::WorkbookChild;

protected:
    const char *className() const override { return "VBProject"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;
};

} // namespace sheet
