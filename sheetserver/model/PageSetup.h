#pragma once
// Worksheet.PageSetup: the six sections of the sheet's page header and footer.

#include "sheetserver/model/WorkbookChild.h"

namespace sheet {

class PageSetup : public WorkbookChild
{
public:
    PageSetup(std::shared_ptr<WorkbookSession> session, int position) : WorkbookChild(std::move(session)), m_position(position) {}

    // The application keeps a whole header (or footer), codes included, to this many characters.
    static constexpr int MaxTextLength = 255;

protected:
    const char *className() const override { return "PageSetup"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    int m_position;
};

} // namespace sheet
