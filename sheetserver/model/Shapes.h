#pragma once
// Worksheet.Shapes and Shape.GroupItems (the members of a group): Count, Item by position or
// name, and AddPicture on the sheet's own. A sheet's shapes are its notes and form controls in
// the legacy drawing's order, then the shapes of its drawing, one per anchor in the drawing's
// order; a form control the application wrote in both drawings is listed once, where the
// drawing has it.

#include "sheetserver/model/ShapeRef.h"
#include "sheetserver/model/WorkbookChild.h"

#include <optional>
#include <utility>
#include <vector>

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
    // The shapes listed: the legacy drawing's own (those without a twin in the drawing) first,
    // then the drawing's level. Made per call, in time of the legacy shapes and the drawing's
    // controls only, so that a walk over thousands of shapes by position stays linear.
    struct Listing
    {
        std::optional<ooxml::Drawing> drawing;
        const ooxml::Drawing::Level *level = nullptr; // null when the sheet has no drawing
        std::optional<LegacyShapes> legacy;
        std::vector<std::size_t> own; // the legacy drawing's own shapes, by their index there
        std::vector<std::pair<std::size_t, unsigned>> twins; // level position -> legacy number

        std::size_t size() const { return own.size() + (level ? level->objects.size() : 0); }
    };
    Listing listing() const;
    // The reference an Item gets for position i (from 0) of the listing, and the shape's name.
    ShapeRef member(const Listing &list, std::size_t i) const;
    QString memberName(const Listing &list, std::size_t i) const;

    ShapeRef m_parent; // the sheet, and for group items the group
    bool m_group = false;
};

} // namespace sheet
