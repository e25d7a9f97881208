#pragma once
// Worksheet.Shapes (the shapes of a sheet's drawing, one per anchor) and Shape.GroupItems (the
// members of a group): Count, Item by position or name, and AddPicture on the sheet's own.

#include "sheetserver/model/Shape.h"

namespace sheet {

class Shapes : public WorkbookChild
{
public:
    // The shapes of a worksheet.
    Shapes(std::shared_ptr<WorkbookSession> session, int sheet) : WorkbookChild(std::move(session)) { m_parent.sheet = sheet; }
    // The members of a group.
    Shapes(std::shared_ptr<WorkbookSession> session, ShapeRef group)
        : WorkbookChild(std::move(session)), m_parent(std::move(group)), m_group(true)
    {
    }

    // Shapes.AddPicture: the new picture's shape. Width or Height -1 take the image's own size.
    ole::DispatchPtr addPicture(const ole::Arguments &args);

protected:
    const char *className() const override { return m_group ? "GroupShapes" : "Shapes"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    std::vector<pugi::xml_node> members(std::optional<ooxml::Drawing> &drawing) const;

    ShapeRef m_parent; // the sheet, and for group items the group
    bool m_group = false;
};

} // namespace sheet
