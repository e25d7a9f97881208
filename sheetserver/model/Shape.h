#pragma once
// A shape of a worksheet: an autoshape, text box, group (and the members of groups), picture,
// connector or graphic frame (chart, table) of its drawing, the shape of a table's cell, and
// the notes and form controls of its legacy drawing (ShapeLegacy.h). What a shape object holds
// is a ShapeRef (ShapeRef.h).

#include "sheetserver/model/ShapeRef.h"
#include "sheetserver/model/WorkbookChild.h"

namespace sheet {

class Shape : public WorkbookChild
{
public:
    Shape(std::shared_ptr<WorkbookSession> session, ShapeRef ref) : WorkbookChild(std::move(session)), m_ref(std::move(ref)) {}

    const ShapeRef &ref() const { return m_ref; }

    // The application's shape type (msoAutoShape 1, msoChart 3, msoGroup 6, msoLine 9,
    // msoPicture 13, msoTextBox 17, msoTable 19, msoInk 22, msoSmartArt 24).
    static int typeOf(pugi::xml_node object);

    // Left, Top, Width and Height in points.
    ooxml::Drawing::Box bounds();

    void deleteShape();

protected:
    const char *className() const override { return "Shape"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    pugi::xml_node element(std::optional<ooxml::Drawing> &drawing) const;
    ole::Variant dispatchLegacy(const ole::Invocation &invocation);

    ShapeRef m_ref;
};

} // namespace sheet
