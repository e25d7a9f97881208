#pragma once
// Worksheet.Hyperlinks: the hyperlinks of one worksheet, those on cells in the order the sheet
// lists them, then those on its shapes. Count, Item(Index) with a number from 1, and Item as
// the default member.

#include "sheetserver/model/WorkbookChild.h"

namespace ooxml {
class SheetHyperlinks;
}

namespace sheet {

class Hyperlinks : public WorkbookChild
{
public:
    Hyperlinks(std::shared_ptr<WorkbookSession> session, int sheetPosition);
    ~Hyperlinks() override;

protected:
    const char *className() const override { return "Hyperlinks"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    // Listed on first use and shared with the links Item gives out.
    const std::shared_ptr<ooxml::SheetHyperlinks> &links();

    int m_sheet;
    std::shared_ptr<ooxml::SheetHyperlinks> m_links;
};

} // namespace sheet
