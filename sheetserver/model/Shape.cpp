/*
 * Serves the scriptable Shape object for one drawing object of a sheet. A Shape holds only a
 * session and a ShapeRef, and each member resolves its XML element again on every call, so it
 * always sees the current document. Members come from one of three tables: notes and form controls
 * (legacyId set), shapes of table cells (cellRow above 0), and ordinary drawing objects. Changes
 * first check that the sheet's objects may be edited, then mark the drawing changed.
 */
#include "sheetserver/model/Shape.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/ShapeTable.h"
#include "sheetserver/model/Shapes.h"
#include "sheetserver/model/TextFrame.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/DrawingText.h"
#include "sheetserver/ooxml/SheetGeometry.h"

namespace sheet {

using ooxml::Drawing;

namespace {

const QString TextFrameFailed = QStringLiteral("Unable to get the TextFrame property of the Shape class");

} // namespace

ole::DispatchPtr makeShape(std::shared_ptr<WorkbookSession> session, ShapeRef ref)
{
    return std::make_shared<Shape>(std::move(session), std::move(ref));
}

// Maps the element's kind to the number that Type reports. Shapes are split into text boxes (17)
// and others (1), and graphic frames by their graphic data URI. An unknown kind, or a graphic
// frame with no known URI, gives 1.
int Shape::typeOf(pugi::xml_node object)
{
    switch (Drawing::kind(object)) {
    case Drawing::Kind::Shape:
        return Drawing::isTextBox(object) ? 17 : 1;
    case Drawing::Kind::Group:
        return 6;
    case Drawing::Kind::Picture:
        return 13;
    case Drawing::Kind::Connector:
        return 9;
    case Drawing::Kind::ContentPart:
        return 22;
    case Drawing::Kind::GraphicFrame: {
        const std::string uri = Drawing::graphicDataUri(object);
        if (uri == ooxml::ns::ChartData)
            return 3;
        if (uri == ooxml::ns::TableData)
            return 19;
        if (uri == "http://schemas.openxmlformats.org/drawingml/2006/diagram")
            return 24;
        return 1;
    }
    case Drawing::Kind::Unknown:
        break;
    }
    return 1;
}

// The optional is passed to resolveShape along with the ref; callers such as deleteShape and the
// Name put use *drawing afterwards.
pugi::xml_node Shape::element(std::optional<Drawing> &drawing) const
{
    return resolveShape(*m_session, m_ref, drawing);
}

// For a note or form control, the twin object in the drawing part is preferred when it exists, and
// the legacy record's own box is used only otherwise.
Drawing::Box Shape::bounds()
{
    std::optional<Drawing> drawing;
    if (m_ref.legacyId) {
        if (const pugi::xml_node twin = legacyTwin(*m_session, m_ref, drawing))
            return Drawing::box(twin, ooxml::SheetGeometry(m_session->sheetPart(m_ref.sheet).part()));
        const auto [legacy, index] = resolveLegacy(m_session, m_ref);
        const auto box = legacy.box(index);
        // A legacy object with no box reports a default-constructed Box.
        return box ? Drawing::Box{box->left, box->top, box->width, box->height} : Drawing::Box{};
    }
    const pugi::xml_node object = element(drawing);
    return Drawing::box(object, ooxml::SheetGeometry(m_session->sheetPart(m_ref.sheet).part()));
}

// The editability check comes before any removal, so a refusal leaves the sheet as it was.
void Shape::deleteShape()
{
    const QString error = QStringLiteral("Delete method of Shape class failed");
    std::optional<Drawing> drawing;
    if (m_ref.legacyId) {
        auto [legacy, index] = resolveLegacy(m_session, m_ref);
        // For a legacy object, the check uses the lock flag of its legacy record.
        checkObjectsEditable(*m_session, m_ref.sheet, error, legacy.isLocked(index));
        legacy.remove(index);
        // The legacy entry is already gone; its twin in the drawing part is then removed too, and
        // the drawing is marked changed only when a twin existed.
        if (const pugi::xml_node twin = legacyTwin(*m_session, m_ref, drawing)) {
            for (const std::string &part : drawing->removeObject(twin))
                ooxml::removeIfUnreferenced(m_session->document().document(), part);
            markShapeChanged(*m_session, *drawing);
        }
        return;
    }
    const pugi::xml_node object = element(drawing);
    checkObjectsEditable(*m_session, m_ref.sheet, error, object);
    // removeObject returns the parts the object pointed to; each is dropped only when nothing else
    // in the document still refers to it.
    const std::vector<std::string> parts = drawing->removeObject(object);
    for (const std::string &part : parts)
        ooxml::removeIfUnreferenced(m_session->document().document(), part);
    markShapeChanged(*m_session, *drawing);
}

// A note or form control.
ole::Variant Shape::dispatchLegacy(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Shape>;
    // Members of a note or form control, answered from the legacy record, and from the twin
    // drawing object where that holds the data.
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Name"), {}, [](Shape &s, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            // The twin's name is preferred, and the legacy record's name is used only when there
            // is no twin.
            if (const pugi::xml_node twin = legacyTwin(*s.m_session, s.m_ref, drawing))
                return ole::Variant(QString::fromStdString(Drawing::name(twin)));
            const auto [legacy, index] = resolveLegacy(s.m_session, s.m_ref);
            return ole::Variant(legacy.name(index));
        });
        // The ID is the legacy id held in the ref, read without resolving anything.
        t.get(QStringLiteral("ID"), {}, [](Shape &s, const ole::Arguments &) { return ole::Variant(int(s.m_ref.legacyId)); });
        t.get(QStringLiteral("Type"), {}, [](Shape &s, const ole::Arguments &) {
            const auto [legacy, index] = resolveLegacy(s.m_session, s.m_ref);
            return ole::Variant(legacy.isNote(index) ? 4 : 8); // msoComment, msoFormControl
        });
        t.get(QStringLiteral("FormControlType"), {}, [](Shape &s, const ole::Arguments &) {
            const auto [legacy, index] = resolveLegacy(s.m_session, s.m_ref);
            if (legacy.isNote(index))
                raiseAppError(QStringLiteral("Unable to get the FormControlType property of the Shape class"));
            return ole::Variant(legacy.formControlType(index));
        });
        t.get(QStringLiteral("Left"), {}, [](Shape &s, const ole::Arguments &) { return ole::Variant(s.bounds().left); });
        t.get(QStringLiteral("Top"), {}, [](Shape &s, const ole::Arguments &) { return ole::Variant(s.bounds().top); });
        t.get(QStringLiteral("Width"), {}, [](Shape &s, const ole::Arguments &) { return ole::Variant(s.bounds().width); });
        t.get(QStringLiteral("Height"), {}, [](Shape &s, const ole::Arguments &) { return ole::Variant(s.bounds().height); });
        t.get(QStringLiteral("HasTextFrame"), {}, [](Shape &s, const ole::Arguments &) {
            const auto [legacy, index] = resolveLegacy(s.m_session, s.m_ref);
            return ole::Variant(legacy.hasText(index));
        });
        t.get(QStringLiteral("TextFrame"), {}, [](Shape &s, const ole::Arguments &) {
            const auto [legacy, index] = resolveLegacy(s.m_session, s.m_ref);
            // A legacy object with no text has no text frame, matching what HasTextFrame reports.
            if (!legacy.hasText(index))
                raiseAppError(TextFrameFailed);
            return ole::Variant(ole::DispatchPtr(std::make_shared<TextFrame>(s.m_session, s.m_ref)));
        });
        t.get(QStringLiteral("GroupItems"), {}, [](Shape &, const ole::Arguments &) -> ole::Variant {
            // A legacy object is never a group, so this always raises.
            raiseAppError(QStringLiteral("This member can only be accessed for a group."));
        });
        // Legacy objects never hold a table or a chart.
        t.get(QStringLiteral("HasTable"), {}, [](Shape &, const ole::Arguments &) { return ole::Variant(false); });
        t.get(QStringLiteral("HasChart"), {}, [](Shape &, const ole::Arguments &) { return ole::Variant(false); });
        t.get(QStringLiteral("Table"), {}, [](Shape &, const ole::Arguments &) -> ole::Variant {
            raiseAppError(QStringLiteral("This shape does not have a table."));
        });
        t.method(QStringLiteral("Delete"), {}, [](Shape &s, const ole::Arguments &) {
            s.deleteShape();
            return ole::Variant();
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

ole::Variant Shape::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Shape>;
    // A table cell's shape answers only for its text.
    static const Table cellTable = [] {
        Table t;
        t.get(QStringLiteral("TextFrame"), {}, [](Shape &s, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<TextFrame>(s.m_session, s.m_ref)));
        });
        // A table cell always reports type 1 and always has a text frame.
        t.get(QStringLiteral("Type"), {}, [](Shape &, const ole::Arguments &) { return ole::Variant(1); });
        t.get(QStringLiteral("HasTextFrame"), {}, [](Shape &, const ole::Arguments &) { return ole::Variant(true); });
        return t;
    }();
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Name"), {}, [](Shape &s, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            return ole::Variant(QString::fromStdString(Drawing::name(s.element(drawing))));
        });
        t.put(QStringLiteral("Name"), {}, [](Shape &s, const ole::Arguments &, const ole::Variant &v) {
            const QString name = v.toString();
            // An empty name is refused before the name is checked for storable text.
            if (name.isEmpty())
                raiseAppError(QStringLiteral("The specified value is out of range."));
            requireStorableText(name, QStringLiteral("A shape's name"));
            std::optional<Drawing> drawing;
            const pugi::xml_node object = s.element(drawing);
            const std::string utf8 = name.toStdString();
            // An unchanged name returns before the editability check, so it succeeds even where
            // objects may not be edited, and nothing is marked changed.
            if (utf8 == Drawing::name(object))
                return;
            checkObjectsEditable(*s.m_session, s.m_ref.sheet, QStringLiteral("Unable to set the Name property of the Shape class"), object);
            Drawing::setName(object, utf8);
            markShapeChanged(*s.m_session, *drawing);
        });
        t.get(QStringLiteral("ID"), {}, [](Shape &s, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            return ole::Variant(int(Drawing::id(s.element(drawing))));
        });
        t.get(QStringLiteral("Type"), {}, [](Shape &s, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            return ole::Variant(typeOf(s.element(drawing)));
        });
        t.get(QStringLiteral("Left"), {}, [](Shape &s, const ole::Arguments &) { return ole::Variant(s.bounds().left); });
        t.get(QStringLiteral("Top"), {}, [](Shape &s, const ole::Arguments &) { return ole::Variant(s.bounds().top); });
        t.get(QStringLiteral("Width"), {}, [](Shape &s, const ole::Arguments &) { return ole::Variant(s.bounds().width); });
        t.get(QStringLiteral("Height"), {}, [](Shape &s, const ole::Arguments &) { return ole::Variant(s.bounds().height); });
        t.get(QStringLiteral("HasTextFrame"), {}, [](Shape &s, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            // Only the Shape kind (text boxes included) has a text frame; pictures, groups,
            // connectors and graphic frames do not.
            return ole::Variant(Drawing::kind(s.element(drawing)) == Drawing::Kind::Shape);
        });
        t.get(QStringLiteral("TextFrame"), {}, [](Shape &s, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            if (Drawing::kind(s.element(drawing)) != Drawing::Kind::Shape)
                raiseAppError(TextFrameFailed);
            return ole::Variant(ole::DispatchPtr(std::make_shared<TextFrame>(s.m_session, s.m_ref)));
        });
        t.get(QStringLiteral("GroupItems"), {}, [](Shape &s, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            if (Drawing::kind(s.element(drawing)) != Drawing::Kind::Group)
                raiseAppError(QStringLiteral("This member can only be accessed for a group."));
            // The Shapes collection is built on the same session and ref.
            return ole::Variant(ole::DispatchPtr(std::make_shared<Shapes>(s.m_session, s.m_ref)));
        });
        t.get(QStringLiteral("HasTable"), {}, [](Shape &s, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            return ole::Variant(bool(Drawing::table(s.element(drawing))));
        });
        t.get(QStringLiteral("HasChart"), {}, [](Shape &s, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            // True only for a graphic frame whose data URI is the chart one, through typeOf.
            return ole::Variant(typeOf(s.element(drawing)) == 3);
        });
        t.get(QStringLiteral("Table"), {}, [](Shape &s, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            if (!Drawing::table(s.element(drawing)))
                raiseAppError(QStringLiteral("This shape does not have a table."));
            return ole::Variant(ole::DispatchPtr(std::make_shared<ShapeTable>(s.m_session, s.m_ref)));
        });
        t.method(QStringLiteral("Delete"), {}, [](Shape &s, const ole::Arguments &) {
            s.deleteShape();
            return ole::Variant();
        });
        return t;
    }();
    if (m_ref.legacyId)
        return dispatchLegacy(invocation);
    // Tested only when legacyId is not set: a legacy id wins over a cell row.
    return (m_ref.cellRow > 0 ? cellTable : table).invoke(*this, invocation);
}

} // namespace sheet
