#include "sheetserver/model/Shape.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/Protection.h"
#include "sheetserver/model/ShapeLegacy.h"
#include "sheetserver/model/ShapeTable.h"
#include "sheetserver/model/Shapes.h"
#include "sheetserver/model/TextFrame.h"
#include "sheetserver/model/Workbook.h"
#include "sheetserver/ooxml/DrawingText.h"
#include "sheetserver/ooxml/SheetGeometry.h"

namespace sheet {

using ooxml::Drawing;

std::optional<Drawing> sheetDrawing(Workbook &book, int sheet, bool create)
{
    ooxml::XmlPart &worksheet = book.sheetPart(sheet).part();
    ooxml::Document &doc = book.document().document();
    const std::string name = create ? ooxml::ensureDrawingPart(doc, worksheet) : ooxml::drawingPartOf(doc, worksheet);
    ooxml::Result error;
    ooxml::XmlPart *part = name.empty() ? nullptr : doc.part(name, &error);
    if (!part) {
        if (create)
            raiseAppError(QStringLiteral("The drawing of the worksheet cannot be read."));
        return std::nullopt;
    }
    return Drawing(*part, doc.relationships(name));
}

pugi::xml_node resolveShape(Workbook &book, const ShapeRef &ref, std::optional<Drawing> &drawing)
{
    drawing = sheetDrawing(book, ref.sheet);
    if (!drawing || ref.indexes.empty())
        raiseDisconnected();
    std::vector<pugi::xml_node> list = drawing->objects();
    pugi::xml_node found;
    for (std::size_t level = 0; level < ref.indexes.size(); ++level) {
        const int index = ref.indexes[level];
        const unsigned id = ref.ids[level];
        found = {};
        if (index >= 0 && std::size_t(index) < list.size() && Drawing::id(list[std::size_t(index)]) == id)
            found = list[std::size_t(index)];
        for (std::size_t i = 0; !found && id != 0 && i < list.size(); ++i)
            if (Drawing::id(list[i]) == id)
                found = list[i];
        if (!found)
            raiseDisconnected();
        if (level + 1 < ref.indexes.size())
            list = Drawing::groupMembers(found);
    }
    return found;
}

ShapeRef childRef(const ShapeRef &parent, int index, pugi::xml_node element)
{
    ShapeRef ref = parent;
    ref.indexes.push_back(index);
    ref.ids.push_back(Drawing::id(element));
    return ref;
}

void checkObjectsEditable(Workbook &book, int sheet, const QString &error, bool locked)
{
    if (locked && sheetProtectionFlag(book, sheet, "objects"))
        raiseAppError(error);
}

void checkObjectsEditable(Workbook &book, int sheet, const QString &error, pugi::xml_node object)
{
    checkObjectsEditable(book, sheet, error, !object || Drawing::locksWithSheet(object));
}

void markShapeChanged(Workbook &book, Drawing &drawing)
{
    drawing.part().setChanged();
    book.markChanged();
}

namespace {

const QString TextFrameFailed = QStringLiteral("Unable to get the TextFrame property of the Shape class");

// The legacy shape a reference names; raises as disconnected when it is gone.
std::pair<LegacyShapes, std::size_t> resolveLegacy(Workbook &book, const ShapeRef &ref)
{
    std::optional<LegacyShapes> legacy = LegacyShapes::of(book, ref.sheet);
    const int index = legacy ? legacy->find(ref.legacyId) : -1;
    if (index < 0)
        raiseDisconnected();
    return {std::move(*legacy), std::size_t(index)};
}

// The drawing twin of a form control, or null when it has none (or it is gone).
pugi::xml_node legacyTwin(Workbook &book, const ShapeRef &ref, std::optional<Drawing> &drawing)
{
    if (ref.indexes.empty())
        return {};
    try {
        return resolveShape(book, ref, drawing);
    } catch (const std::exception &) {
        return {};
    }
}

// The text body of a shape or table cell; with create, made when there is none.
pugi::xml_node textBody(Workbook &book, const ShapeRef &ref, std::optional<Drawing> &drawing, bool create)
{
    const pugi::xml_node object = resolveShape(book, ref, drawing);
    if (ref.cellRow > 0) {
        if (!Drawing::tableCell(object, ref.cellRow, ref.cellColumn))
            raiseAppError(QStringLiteral("The specified value is out of range."));
        return Drawing::tableCellTextBody(object, ref.cellRow, ref.cellColumn, create);
    }
    return Drawing::textBody(object, create);
}

} // namespace

QString shapeText(Workbook &book, const ShapeRef &ref)
{
    if (ref.legacyId) {
        const auto [legacy, index] = resolveLegacy(book, ref);
        return legacy.text(index);
    }
    std::optional<Drawing> drawing;
    const pugi::xml_node body = textBody(book, ref, drawing, false);
    return body ? ooxml::drawingtext::text(body) : QString();
}

void replaceShapeText(Workbook &book, const ShapeRef &ref, int start, int length, const QString &text, const QString &error)
{
    if (ref.legacyId) {
        auto [legacy, index] = resolveLegacy(book, ref);
        checkObjectsEditable(book, ref.sheet, error, legacy.isLocked(index));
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
    const pugi::xml_node object = resolveShape(book, ref, drawing);
    checkObjectsEditable(book, ref.sheet, error, object);
    pugi::xml_node body = textBody(book, ref, drawing, true);
    if (!body)
        raiseAppError(error);
    const QString old = ooxml::drawingtext::text(body);
    ooxml::drawingtext::replace(body, start, length, text);
    if (const pugi::xml_node twin = Drawing::fallbackTwin(body); twin && ooxml::drawingtext::text(twin) == old)
        ooxml::drawingtext::replace(twin, start, length, text);
    markShapeChanged(book, *drawing);
}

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

pugi::xml_node Shape::element(std::optional<Drawing> &drawing) const
{
    return resolveShape(*m_book, m_ref, drawing);
}

Drawing::Box Shape::bounds()
{
    std::optional<Drawing> drawing;
    if (m_ref.legacyId) {
        if (const pugi::xml_node twin = legacyTwin(*m_book, m_ref, drawing))
            return Drawing::box(twin, ooxml::SheetGeometry(m_book->sheetPart(m_ref.sheet).part()));
        const auto [legacy, index] = resolveLegacy(*m_book, m_ref);
        const auto box = legacy.box(index);
        return box ? Drawing::Box{box->left, box->top, box->width, box->height} : Drawing::Box{};
    }
    const pugi::xml_node object = element(drawing);
    return Drawing::box(object, ooxml::SheetGeometry(m_book->sheetPart(m_ref.sheet).part()));
}

void Shape::deleteShape()
{
    const QString error = QStringLiteral("Delete method of Shape class failed");
    std::optional<Drawing> drawing;
    if (m_ref.legacyId) {
        auto [legacy, index] = resolveLegacy(*m_book, m_ref);
        checkObjectsEditable(*m_book, m_ref.sheet, error, legacy.isLocked(index));
        legacy.remove(index);
        if (const pugi::xml_node twin = legacyTwin(*m_book, m_ref, drawing)) {
            for (const std::string &part : drawing->removeObject(twin))
                ooxml::removeIfUnreferenced(m_book->document().document(), part);
            markShapeChanged(*m_book, *drawing);
        }
        return;
    }
    const pugi::xml_node object = element(drawing);
    checkObjectsEditable(*m_book, m_ref.sheet, error, object);
    const std::vector<std::string> parts = drawing->removeObject(object);
    for (const std::string &part : parts)
        ooxml::removeIfUnreferenced(m_book->document().document(), part);
    markShapeChanged(*m_book, *drawing);
}

// A note or form control.
ole::Variant Shape::dispatchLegacy(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Shape>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Name"), {}, [](Shape &s, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            if (const pugi::xml_node twin = legacyTwin(*s.m_book, s.m_ref, drawing))
                return ole::Variant(QString::fromStdString(Drawing::name(twin)));
            const auto [legacy, index] = resolveLegacy(*s.m_book, s.m_ref);
            return ole::Variant(legacy.name(index));
        });
        t.get(QStringLiteral("ID"), {}, [](Shape &s, const ole::Arguments &) { return ole::Variant(int(s.m_ref.legacyId)); });
        t.get(QStringLiteral("Type"), {}, [](Shape &s, const ole::Arguments &) {
            const auto [legacy, index] = resolveLegacy(*s.m_book, s.m_ref);
            return ole::Variant(legacy.isNote(index) ? 4 : 8); // msoComment, msoFormControl
        });
        t.get(QStringLiteral("FormControlType"), {}, [](Shape &s, const ole::Arguments &) {
            const auto [legacy, index] = resolveLegacy(*s.m_book, s.m_ref);
            if (legacy.isNote(index))
                raiseAppError(QStringLiteral("Unable to get the FormControlType property of the Shape class"));
            return ole::Variant(legacy.formControlType(index));
        });
        t.get(QStringLiteral("Left"), {}, [](Shape &s, const ole::Arguments &) { return ole::Variant(s.bounds().left); });
        t.get(QStringLiteral("Top"), {}, [](Shape &s, const ole::Arguments &) { return ole::Variant(s.bounds().top); });
        t.get(QStringLiteral("Width"), {}, [](Shape &s, const ole::Arguments &) { return ole::Variant(s.bounds().width); });
        t.get(QStringLiteral("Height"), {}, [](Shape &s, const ole::Arguments &) { return ole::Variant(s.bounds().height); });
        t.get(QStringLiteral("HasTextFrame"), {}, [](Shape &s, const ole::Arguments &) {
            const auto [legacy, index] = resolveLegacy(*s.m_book, s.m_ref);
            return ole::Variant(legacy.hasText(index));
        });
        t.get(QStringLiteral("TextFrame"), {}, [](Shape &s, const ole::Arguments &) {
            const auto [legacy, index] = resolveLegacy(*s.m_book, s.m_ref);
            if (!legacy.hasText(index))
                raiseAppError(TextFrameFailed);
            return ole::Variant(ole::DispatchPtr(std::make_shared<TextFrame>(s.m_book, s.m_ref)));
        });
        t.get(QStringLiteral("GroupItems"), {}, [](Shape &, const ole::Arguments &) -> ole::Variant {
            raiseAppError(QStringLiteral("This member can only be accessed for a group."));
        });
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
            return ole::Variant(ole::DispatchPtr(std::make_shared<TextFrame>(s.m_book, s.m_ref)));
        });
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
            if (name.isEmpty())
                raiseAppError(QStringLiteral("The specified value is out of range."));
            std::optional<Drawing> drawing;
            const pugi::xml_node object = s.element(drawing);
            const std::string utf8 = name.toStdString();
            if (utf8 == Drawing::name(object))
                return;
            checkObjectsEditable(*s.m_book, s.m_ref.sheet, QStringLiteral("Unable to set the Name property of the Shape class"), object);
            Drawing::setName(object, utf8);
            markShapeChanged(*s.m_book, *drawing);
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
            return ole::Variant(Drawing::kind(s.element(drawing)) == Drawing::Kind::Shape);
        });
        t.get(QStringLiteral("TextFrame"), {}, [](Shape &s, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            if (Drawing::kind(s.element(drawing)) != Drawing::Kind::Shape)
                raiseAppError(TextFrameFailed);
            return ole::Variant(ole::DispatchPtr(std::make_shared<TextFrame>(s.m_book, s.m_ref)));
        });
        t.get(QStringLiteral("GroupItems"), {}, [](Shape &s, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            if (Drawing::kind(s.element(drawing)) != Drawing::Kind::Group)
                raiseAppError(QStringLiteral("This member can only be accessed for a group."));
            return ole::Variant(ole::DispatchPtr(std::make_shared<Shapes>(s.m_book, s.m_ref)));
        });
        t.get(QStringLiteral("HasTable"), {}, [](Shape &s, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            return ole::Variant(bool(Drawing::table(s.element(drawing))));
        });
        t.get(QStringLiteral("HasChart"), {}, [](Shape &s, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            return ole::Variant(typeOf(s.element(drawing)) == 3);
        });
        t.get(QStringLiteral("Table"), {}, [](Shape &s, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            if (!Drawing::table(s.element(drawing)))
                raiseAppError(QStringLiteral("This shape does not have a table."));
            return ole::Variant(ole::DispatchPtr(std::make_shared<ShapeTable>(s.m_book, s.m_ref)));
        });
        t.method(QStringLiteral("Delete"), {}, [](Shape &s, const ole::Arguments &) {
            s.deleteShape();
            return ole::Variant();
        });
        return t;
    }();
    if (m_ref.legacyId)
        return dispatchLegacy(invocation);
    return (m_ref.cellRow > 0 ? cellTable : table).invoke(*this, invocation);
}

} // namespace sheet
