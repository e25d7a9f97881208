/*
 * Finds a shape again from its ShapeRef on each call, and reads and edits the text of that shape,
 * of a table cell or of a legacy note or control. sheetDrawing opens the worksheet's drawing part.
 * resolveShape walks the ref's positions and ids through nested groups, and resolveLegacy finds a
 * note or control by its legacyId. An edit checks the sheet's protection first. It then changes
 * the text body, and also the twin (the fallback copy, or the drawing's copy of a control) while
 * the twin still shows the old text. Last, it marks the drawing part and the workbook changed.
 */
#include "sheetserver/model/ShapeRef.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/Protection.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/DrawingText.h"

namespace sheet {

using ooxml::Drawing;

std::optional<Drawing> sheetDrawing(WorkbookSession &book, int sheet, bool create)
{
    ooxml::Document &doc = book.document().document();
    // Only a new drawing changes the worksheet; the look-up leaves a big sheet's rows as text.
    const std::string name = create ? ooxml::ensureDrawingPart(doc, book.sheetPart(sheet).part())
                                    : ooxml::drawingPartOf(doc, book.sheetPart(sheet).partOutsideRows());
    ooxml::Result error;
    ooxml::XmlPart *part = name.empty() ? nullptr : doc.part(name, &error);
    // A missing or unreadable part raises only when create asked for a drawing; a plain look-up
    // answers empty.
    if (!part) {
        if (create)
            raiseAppError(QStringLiteral("The drawing of the worksheet cannot be read."));
        return std::nullopt;
    }
    return Drawing(*part, doc.relationships(name));
}

pugi::xml_node resolveShape(WorkbookSession &book, const ShapeRef &ref, std::optional<Drawing> &drawing)
{
    // The caller's drawing is replaced on every call, so the returned element lives in the Drawing
    // the caller holds. A ref with no path (a note or control without a twin) counts as
    // disconnected here.
    drawing = sheetDrawing(book, ref.sheet);
    if (!drawing || ref.indexes.empty())
        raiseDisconnected();
    const Drawing::Level *level = &drawing->topLevel();
    pugi::xml_node found;
    // Each step looks for the position and id at the current level, and every step but the last
    // goes down into the found group's members. With indexes {2, 0} and ids {7, 12}, step 0 finds
    // group 7 at top position 2, and step 1 returns member 0 with id 12.
    for (std::size_t step = 0; step < ref.indexes.size(); ++step) {
        found = level->find(ref.indexes[step], ref.ids[step]);
        if (!found)
            raiseDisconnected();
        if (step + 1 < ref.indexes.size())
            level = &drawing->membersOf(found);
    }
    return found;
}

ShapeRef childRef(const ShapeRef &parent, int index, pugi::xml_node element)
{
    // indexes and ids grow together, so they keep the same length that resolveShape's walk reads
    // in step.
    ShapeRef ref = parent;
    ref.indexes.push_back(index);
    ref.ids.push_back(Drawing::id(element));
    return ref;
}

void checkObjectsEditable(WorkbookSession &book, int sheet, const QString &error, bool locked)
{
    // Raises only when both hold: the sheet protects objects and the object is locked.
    if (locked && sheetProtectionFlag(book, sheet, "objects"))
        raiseAppError(error);
}

void checkObjectsEditable(WorkbookSession &book, int sheet, const QString &error, pugi::xml_node object)
{
    // A null object is taken as locked.
    checkObjectsEditable(book, sheet, error, !object || Drawing::locksWithSheet(object));
}

void markShapeChanged(WorkbookSession &book, Drawing &drawing)
{
    drawing.part().setChanged();
    book.markChanged();
}

std::pair<LegacyShapes, std::size_t> resolveLegacy(const std::shared_ptr<WorkbookSession> &book, const ShapeRef &ref)
{
    std::optional<LegacyShapes> legacy = LegacyShapes::of(book, ref.sheet);
    // A sheet without a legacy drawing also gives -1, so it raises as disconnected just like a
    // shape that is gone.
    const int index = legacy ? legacy->find(ref.legacyId) : -1;
    if (index < 0)
        raiseDisconnected();
    return {std::move(*legacy), std::size_t(index)};
}

pugi::xml_node legacyTwin(WorkbookSession &book, const ShapeRef &ref, std::optional<Drawing> &drawing)
{
    if (ref.indexes.empty())
        return {};
    // Any failure to resolve the twin, including disconnection, only means the control has none.
    try {
        return resolveShape(book, ref, drawing);
    } catch (const std::exception &) {
        return {};
    }
}

namespace {

// The text body of a shape or table cell; with create, made when there is none.
pugi::xml_node textBody(WorkbookSession &book, const ShapeRef &ref, std::optional<Drawing> &drawing, bool create)
{
    const pugi::xml_node object = resolveShape(book, ref, drawing);
    // A positive cellRow selects a table cell, which must exist before its body is read or made.
    if (ref.cellRow > 0) {
        if (!Drawing::tableCell(object, ref.cellRow, ref.cellColumn))
            raiseAppError(QStringLiteral("The specified value is out of range."));
        return Drawing::tableCellTextBody(object, ref.cellRow, ref.cellColumn, create);
    }
    return Drawing::textBody(object, create);
}

} // namespace

QString shapeText(const std::shared_ptr<WorkbookSession> &book, const ShapeRef &ref)
{
    if (ref.legacyId) {
        const auto [legacy, index] = resolveLegacy(book, ref);
        return legacy.text(index);
    }
    std::optional<Drawing> drawing;
    const pugi::xml_node body = textBody(*book, ref, drawing, false);
    return body ? ooxml::drawingtext::text(body) : QString();
}

void replaceShapeText(const std::shared_ptr<WorkbookSession> &session, const ShapeRef &ref, int start, int length,
                      const QString &text, const QString &error)
{
    WorkbookSession &book = *session;
    if (ref.legacyId) {
        auto [legacy, index] = resolveLegacy(session, ref);
        checkObjectsEditable(book, ref.sheet, error, legacy.isLocked(index));
        // The old text is taken before the edit so the twin can be compared with the caption as it
        // was. A twin showing other text is left unchanged.
        const QString old = legacy.text(index);
        legacy.replaceText(index, start, length, text);
        // A control's twin in the drawing shows the same caption.
        std::optional<Drawing> drawing;
        const pugi::xml_node body = Drawing::textBody(legacyTwin(book, ref, drawing));
        if (body && ooxml::drawingtext::text(body) == old) {
            ooxml::drawingtext::replace(body, start, length, text);
            markShapeChanged(book, *drawing);
        }
        return;
    }
    std::optional<Drawing> drawing;
    // The object is resolved and checked before textBody may create a body, so a protected shape
    // is never changed.
    const pugi::xml_node object = resolveShape(book, ref, drawing);
    checkObjectsEditable(book, ref.sheet, error, object);
    pugi::xml_node body = textBody(book, ref, drawing, true);
    if (!body)
        raiseAppError(error);
    const QString old = ooxml::drawingtext::text(body);
    ooxml::drawingtext::replace(body, start, length, text);
    // The fallback copy follows the same rule: it is edited only while it matched the old text.
    if (const pugi::xml_node twin = Drawing::fallbackTwin(body); twin && ooxml::drawingtext::text(twin) == old)
        ooxml::drawingtext::replace(twin, start, length, text);
    markShapeChanged(book, *drawing);
}

} // namespace sheet
