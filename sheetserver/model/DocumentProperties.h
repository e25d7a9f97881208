#pragma once
// A workbook's built-in or custom document properties: Count, Item by position (from 1) or
// name, and Add for custom ones.

#include "sheetserver/model/WorkbookChild.h"

namespace sheet {

class DocumentProperties : public WorkbookChild
{
public:
    DocumentProperties(std::shared_ptr<WorkbookSession> session, bool builtIn)
        : WorkbookChild(std::move(session)), m_builtIn(builtIn)
    {
    }

protected:
    const char *className() const override { return "DocumentProperties"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    int count() const;
    ole::Variant item(const ole::Variant &index) const;

    bool m_builtIn;
};

} // namespace sheet
