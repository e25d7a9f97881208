#pragma once
// A shape of a worksheet: an autoshape, text box, group (and the members of groups), picture,
// connector or graphic frame (chart, table) of its drawing, the shape of a table's cell, and
// the notes and form controls of its legacy drawing (ShapeLegacy.h).
//
// A shape object holds the way to its element, not the element: the positions of the shape
// and of the groups it sits in, and their ids. Each call finds it again (by position when the
// id still matches there, else by id), so a shape deleted meanwhile answers as disconnected
// instead of reaching freed memory, and one that moved keeps working.

#include "sheetserver/model/WorkbookChild.h"
#include "sheetserver/ooxml/Drawing.h"

#include <optional>
#include <vector>

namespace sheet {

struct ShapeRef
{
    int sheet = 0;              // the worksheet's position in the sheet list
    std::vector<int> indexes;   // the shape's position among the sheet's shapes, then in each group (from 0)
    std::vector<unsigned> ids;  // the cNvPr ids along the same way
    int cellRow = 0, cellColumn = 0; // a table's cell (from 1), or 0 for the shape itself
    // A note or form control: its number in the legacy drawing. indexes is then empty, unless
    // the control has a twin in the drawing (the application writes controls in both).
    unsigned legacyId = 0;
};

// The drawing of a worksheet; empty when it has none (and create is false).
std::optional<ooxml::Drawing> sheetDrawing(Workbook &book, int sheet, bool create = false);
// The shape's element in its drawing; raises as disconnected when it is gone.
pugi::xml_node resolveShape(Workbook &book, const ShapeRef &ref, std::optional<ooxml::Drawing> &drawing);
// The reference to member i (from 0) of a list of elements reached through parent.
ShapeRef childRef(const ShapeRef &parent, int index, pugi::xml_node element);

// Raises error when the worksheet protects its drawing objects and the object is locked with
// the sheet (a shape can be freed from that).
void checkObjectsEditable(Workbook &book, int sheet, const QString &error, bool locked = true);
// The same for an object of the drawing (null: one that is locked).
void checkObjectsEditable(Workbook &book, int sheet, const QString &error, pugi::xml_node object);
// A shape of the sheet changed: its drawing part and the workbook.
void markShapeChanged(Workbook &book, ooxml::Drawing &drawing);

// The text of the shape or table cell that ref names, and edits of it: length characters from
// start replaced. An edit first checks the sheet's protection (raising error).
QString shapeText(Workbook &book, const ShapeRef &ref);
void replaceShapeText(Workbook &book, const ShapeRef &ref, int start, int length, const QString &text, const QString &error);

class Shape : public WorkbookChild
{
public:
    Shape(std::shared_ptr<Workbook> workbook, ShapeRef ref) : WorkbookChild(std::move(workbook)), m_ref(std::move(ref)) {}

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
