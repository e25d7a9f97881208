#pragma once
// One hyperlink of a worksheet, on cells or on a shape, by its place in the sheet's list.
//
// Address is the target document (empty for a place in this workbook), SubAddress the place
// (a cell, a name, an anchor), ScreenTip the tooltip. TextToDisplay and Name are the text the
// anchor cell shows; writing TextToDisplay enters the text into that cell as typing does.
// Range is the anchor (several cells for a link over a block), Type 0 (a range link).
// On a protected sheet a link whose anchor cell is locked cannot be changed.
//
// A shape's link (Type 1) has Address, SubAddress and ScreenTip to read, Address and
// ScreenTip to write, and the shape's name as Name; it has no cells, so Range and
// TextToDisplay raise. A sheet that protects its objects refuses changes to it.

#include "sheetserver/model/WorkbookChild.h"

#include <functional>
#include <memory>

namespace ooxml {
class SheetHyperlinks;
}

namespace sheet {

class Hyperlink : public WorkbookChild
{
public:
    // links: the sheet's hyperlinks (from Worksheet.Hyperlinks), index from 0.
    Hyperlink(std::shared_ptr<WorkbookSession> session, int sheetPosition, std::shared_ptr<ooxml::SheetHyperlinks> links, int index)
        : WorkbookChild(std::move(session)), m_sheet(sheetPosition), m_links(std::move(links)), m_index(index)
    {
    }

protected:
    const char *className() const override { return "Hyperlink"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    bool isShapeLink() const;
    // Raises "Unable to <access> the <member> property of the Hyperlink class" for a shape's link.
    void requireCellLink(const char *member, const char *access) const;
    QString displayText() const;
    // Applies a change of the link; raises "Unable to set the <member> property of the
    // Hyperlink class" when protection keeps its cell or shape from changing.
    void change(const char *member, const std::function<bool(ooxml::SheetHyperlinks &)> &write);

    int m_sheet;
    std::shared_ptr<ooxml::SheetHyperlinks> m_links;
    int m_index;
};

} // namespace sheet
