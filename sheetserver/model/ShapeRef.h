#pragma once
// The way to a shape, and what every shape object (Shape, its TextFrame and Characters, Shapes,
// a table's cells) does with it: find the shape again, check the sheet's protection, read and
// change its text.
//
// A shape object holds the way to its element, not the element: the positions of the shape
// and of the groups it sits in, and their ids. Each call finds it again (by position when the
// id still matches there, else by id), so a shape deleted meanwhile answers as disconnected
// instead of reaching freed memory, and one that moved keeps working. A note or form control
// is found by its number in the legacy drawing.

#include "sheetserver/model/ShapeLegacy.h"
#include "sheetserver/ooxml/Drawing.h"

#include "platform/ole/Dispatch.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sheet {

class WorkbookSession;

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
std::optional<ooxml::Drawing> sheetDrawing(WorkbookSession &book, int sheet, bool create = false);
// The shape's element in its drawing; raises as disconnected when it is gone.
pugi::xml_node resolveShape(WorkbookSession &book, const ShapeRef &ref, std::optional<ooxml::Drawing> &drawing);
// The reference to member i (from 0) of a list of elements reached through parent.
ShapeRef childRef(const ShapeRef &parent, int index, pugi::xml_node element);

// Raises error when the worksheet protects its drawing objects and the object is locked with
// the sheet (a shape can be freed from that).
void checkObjectsEditable(WorkbookSession &book, int sheet, const QString &error, bool locked = true);
// The same for an object of the drawing (null: one that is locked).
void checkObjectsEditable(WorkbookSession &book, int sheet, const QString &error, pugi::xml_node object);
// A shape of the sheet changed: its drawing part and the workbook.
void markShapeChanged(WorkbookSession &book, ooxml::Drawing &drawing);

// The text of the shape or table cell that ref names, and edits of it: length characters from
// start replaced. An edit first checks the sheet's protection (raising error).
QString shapeText(const std::shared_ptr<WorkbookSession> &book, const ShapeRef &ref);
void replaceShapeText(const std::shared_ptr<WorkbookSession> &book, const ShapeRef &ref, int start, int length, const QString &text,
                      const QString &error);

// The legacy shape a reference names; raises as disconnected when it is gone.
std::pair<LegacyShapes, std::size_t> resolveLegacy(const std::shared_ptr<WorkbookSession> &book, const ShapeRef &ref);
// The drawing's twin of a form control, or null when it has none (or it is gone).
pugi::xml_node legacyTwin(WorkbookSession &book, const ShapeRef &ref, std::optional<ooxml::Drawing> &drawing);

// The Shape object for ref. Made by the Shape module, so that the objects that hand out shapes
// (Shapes.Item, a table cell's Shape) need not include it: Shape hands them out in turn.
ole::DispatchPtr makeShape(std::shared_ptr<WorkbookSession> session, ShapeRef ref);

} // namespace sheet
