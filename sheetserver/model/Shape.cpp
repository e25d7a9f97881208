#include "sheetserver/model/Shape.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/Protection.h"
#include "sheetserver/model/ShapeTable.h"
#include "sheetserver/model/Shapes.h"
#include "sheetserver/model/TextFrame.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/SheetGeometry.h"

namespace sheet {

using ooxml::Drawing;

std::optional<Drawing> sheetDrawing(WorkbookSession &book, int sheet, bool create)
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

pugi::xml_node resolveShape(WorkbookSession &book, const ShapeRef &ref, std::optional<Drawing> &drawing)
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

void checkObjectsEditable(WorkbookSession &book, int sheet, const QString &error, pugi::xml_node object)
{
    if (!sheetProtectionFlag(book, sheet, "objects"))
        return;
    const pugi::xml_node data = ooxml::drawingChild(Drawing::anchorOf(object), "clientData");
    if (object && !data.attribute("fLocksWithSheet").as_bool(true))
        return;
    raiseAppError(error);
}

void markShapeChanged(WorkbookSession &book, Drawing &drawing)
{
    drawing.part().setChanged();
    book.markChanged();
}

int Shape::typeOf(pugi::xml_node object)
{
    switch (Drawing::kind(object)) {
    case Drawing::Kind::Shape: {
        const pugi::xml_node nv = ooxml::drawingChild(object, "nvSpPr");
        const pugi::xml_attribute box = ooxml::drawingChild(nv, "cNvSpPr").attribute("txBox");
        return box.as_bool() ? 17 : 1;
    }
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
    return resolveShape(*m_session, m_ref, drawing);
}

Shape::Bounds Shape::bounds()
{
    std::optional<Drawing> drawing;
    const pugi::xml_node object = element(drawing);
    const pugi::xml_node anchor = Drawing::anchorOf(object);

    // The anchor's rectangle in points.
    const ooxml::SheetGeometry geometry(m_session->sheetPart(m_ref.sheet).part());
    Bounds box;
    const auto from = Drawing::from(anchor);
    const auto extent = Drawing::extent(anchor);
    switch (Drawing::anchorType(anchor)) {
    case Drawing::AnchorType::TwoCell:
        if (const auto to = Drawing::to(anchor); from && to) {
            box.left = geometry.x(*from);
            box.top = geometry.y(*from);
            box.width = geometry.x(*to) - box.left;
            box.height = geometry.y(*to) - box.top;
        }
        break;
    case Drawing::AnchorType::OneCell:
        if (from) {
            box.left = geometry.x(*from);
            box.top = geometry.y(*from);
        }
        break;
    case Drawing::AnchorType::Absolute:
        if (const auto pos = Drawing::position(anchor)) {
            box.left = double(pos->first) / ooxml::EmuPerPoint;
            box.top = double(pos->second) / ooxml::EmuPerPoint;
        }
        break;
    case Drawing::AnchorType::None:
        break;
    }
    if (Drawing::anchorType(anchor) != Drawing::AnchorType::TwoCell && extent) {
        box.width = double(extent->first) / ooxml::EmuPerPoint;
        box.height = double(extent->second) / ooxml::EmuPerPoint;
    }
    if (m_ref.indexes.size() < 2)
        return box;

    // A group member: its own transform, mapped through each enclosing group's child space to
    // the top group's offset and extent, which the anchor's rectangle then scales to.
    auto rect = Drawing::offsetExtent(Drawing::transform(object));
    if (!rect)
        return box;
    double x = double(rect->x), y = double(rect->y), cx = double(rect->cx), cy = double(rect->cy);
    pugi::xml_node top;
    for (pugi::xml_node n = object.parent(); n && n != anchor; n = n.parent()) {
        if (Drawing::kind(n) != Drawing::Kind::Group)
            continue;
        const pugi::xml_node xfrm = Drawing::transform(n);
        const auto off = Drawing::offsetExtent(xfrm);
        const auto child = Drawing::childOffsetExtent(xfrm);
        if (!off || !child)
            continue;
        const double sx = child->cx ? double(off->cx) / double(child->cx) : 1;
        const double sy = child->cy ? double(off->cy) / double(child->cy) : 1;
        x = double(off->x) + (x - double(child->x)) * sx;
        y = double(off->y) + (y - double(child->y)) * sy;
        cx *= sx;
        cy *= sy;
        top = n;
    }
    const auto topRect = top ? Drawing::offsetExtent(Drawing::transform(top)) : std::nullopt;
    if (!topRect || topRect->cx == 0 || topRect->cy == 0)
        return {x / ooxml::EmuPerPoint, y / ooxml::EmuPerPoint, cx / ooxml::EmuPerPoint, cy / ooxml::EmuPerPoint};
    const double sx = box.width / double(topRect->cx);
    const double sy = box.height / double(topRect->cy);
    return {box.left + (x - double(topRect->x)) * sx, box.top + (y - double(topRect->y)) * sy, cx * sx, cy * sy};
}

void Shape::deleteShape()
{
    std::optional<Drawing> drawing;
    const pugi::xml_node object = element(drawing);
    checkObjectsEditable(*m_session, m_ref.sheet, QStringLiteral("Delete method of Shape class failed"), object);
    const std::vector<std::string> parts = drawing->removeObject(object);
    for (const std::string &part : parts)
        ooxml::removeIfUnreferenced(m_session->document().document(), part);
    markShapeChanged(*m_session, *drawing);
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
            pugi::xml_node properties = Drawing::nonVisualProperties(object);
            const std::string utf8 = name.toStdString();
            if (utf8 == properties.attribute("name").value())
                return;
            checkObjectsEditable(*s.m_session, s.m_ref.sheet, QStringLiteral("Unable to set the Name property of the Shape class"), object);
            pugi::xml_attribute a = properties.attribute("name");
            if (!a)
                a = properties.append_attribute("name");
            a.set_value(utf8.c_str());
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
            return ole::Variant(Drawing::kind(s.element(drawing)) == Drawing::Kind::Shape);
        });
        t.get(QStringLiteral("TextFrame"), {}, [](Shape &s, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            if (Drawing::kind(s.element(drawing)) != Drawing::Kind::Shape)
                raiseAppError(QStringLiteral("Unable to get the TextFrame property of the Shape class"));
            return ole::Variant(ole::DispatchPtr(std::make_shared<TextFrame>(s.m_session, s.m_ref)));
        });
        t.get(QStringLiteral("GroupItems"), {}, [](Shape &s, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            if (Drawing::kind(s.element(drawing)) != Drawing::Kind::Group)
                raiseAppError(QStringLiteral("This member can only be accessed for a group."));
            return ole::Variant(ole::DispatchPtr(std::make_shared<Shapes>(s.m_session, s.m_ref)));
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
            return ole::Variant(ole::DispatchPtr(std::make_shared<ShapeTable>(s.m_session, s.m_ref)));
        });
        t.method(QStringLiteral("Delete"), {}, [](Shape &s, const ole::Arguments &) {
            s.deleteShape();
            return ole::Variant();
        });
        return t;
    }();
    return (m_ref.cellRow > 0 ? cellTable : table).invoke(*this, invocation);
}

} // namespace sheet
