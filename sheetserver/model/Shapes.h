#pragma once
// Worksheet.Shapes and Shape.GroupItems (the members of a group): Count, Item by position or
// name, and AddPicture on the sheet's own. A sheet's shapes are its notes and form controls in
// the legacy drawing's order, then the shapes of its drawing, one per anchor in the drawing's
// order; a form control the application wrote in both drawings is listed once, where the
// drawing has it.

#include "sheetserver/model/ShapeRef.h"
#include "sheetserver/model/WorkbookChild.h"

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
    // The shapes listed, each as the reference an Item gets, and with names its name.
    struct Member
    {
        ShapeRef ref;
        QString name;
    };
    enum class Names { Without, With };
    std::vector<Member> members(Names names = Names::Without) const;

    ShapeRef m_parent; // the sheet, and for group items the group
    bool m_group = false;
};

} // namespace sheet
