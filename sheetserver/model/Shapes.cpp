/*
 * Implements the Shapes collection of a worksheet or of a group: Count, Item by position or name,
 * and AddPicture. Each call builds one Listing. It puts the legacy drawing's notes and controls
 * first, then the drawing's objects at that level. member and memberName turn a 0-based position
 * in that listing into a ShapeRef or a name. A legacy shape with a twin among the drawing's
 * objects is listed once, at the twin's position, with its legacyId set. AddPicture embeds an
 * image file as a new part, picks a free name and anchors the picture at the given point bounds.
 */
#include "sheetserver/model/Shapes.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/ShapeLegacy.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/SheetGeometry.h"

#include <QFile>

#include <cmath>

namespace sheet {

using ooxml::Drawing;

namespace {

// The collections' Item errors: E_INVALIDARG with the application's words.
constexpr HRESULT InvalidArgument = HRESULT(0x80070057);

const QString AddPictureFailed = QStringLiteral("AddPicture method of Shapes class failed");

// An image's own size in points (pixels at 96 dpi); 72 points when its header does not say.
double naturalSize(int pixels)
{
    // 200 pixels give 150 points; 0 or a negative size gives 72.
    return pixels > 0 ? pixels * 0.75 : 72.0;
}

constexpr auto kItem = ole::params({"Index"});
// A width or height of -1 is the picture's own.
constexpr auto kAddPicture = ole::params({"Filename", {"LinkToFile", false}, {"SaveWithDocument", true}, "Left", "Top",
                                          {"Width", -1.0}, {"Height", -1.0}});

} // namespace

Shapes::Listing Shapes::listing() const
{
    Listing list;
    // A group lists its members. A sheet lists the drawing's top level, and level stays null when
    // the sheet has no drawing.
    if (m_group) {
        const pugi::xml_node group = resolveShape(*m_session, m_parent, list.drawing);
        list.level = &list.drawing->membersOf(group);
    } else if ((list.drawing = sheetDrawing(*m_session, m_parent.sheet))) {
        list.level = &list.drawing->topLevel();
    }
    list.legacy = LegacyShapes::of(m_session, m_parent.sheet);
    if (!list.legacy)
        return list;
    std::vector<unsigned> twinned;
    if (list.level) {
        // A compat shape counts as a twin only when its id names a listed legacy shape.
        for (const auto &[position, id] : list.level->compatShapes)
            if (list.legacy->find(id) >= 0) {
                list.twins.emplace_back(position, id);
                twinned.push_back(id);
            }
    }
    // A group's Shapes lists no legacy shapes of its own; only twins are marked.
    if (m_group)
        return list;
    // The legacy drawing's own come first: a shape added (AddPicture) then goes last, after
    // every shape there was, so a walk from the last to the first that replaces each shape
    // finds the ones before it where they were.
    for (std::size_t index : list.legacy->listed())
        if (std::find(twinned.begin(), twinned.end(), list.legacy->shapeId(index)) == twinned.end())
            list.own.push_back(index);
    return list;
}

ShapeRef Shapes::member(const Listing &list, std::size_t i) const
{
    // Positions below own.size() are legacy-only shapes; the rest index level->objects. With 2 own
    // and 3 objects, i = 3 is object 1.
    if (i < list.own.size()) {
        ShapeRef ref;
        ref.sheet = m_parent.sheet;
        ref.legacyId = list.legacy->shapeId(list.own[i]);
        return ref;
    }
    const std::size_t position = i - list.own.size();
    ShapeRef ref = childRef(m_parent, int(position), list.level->objects[position]);
    // A twin's ref also carries legacyId, so its text is read and edited through the legacy shape.
    for (const auto &[twin, id] : list.twins)
        if (twin == position)
            ref.legacyId = id;
    return ref;
}

QString Shapes::memberName(const Listing &list, std::size_t i) const
{
    if (i < list.own.size())
        return list.legacy->name(list.own[i]);
    return QString::fromStdString(Drawing::name(list.level->objects[i - list.own.size()]));
}

ole::DispatchPtr Shapes::addPicture(const ole::Arguments &a)
{
    if (!a.has(kAddPicture["Filename"]) || !a.has(kAddPicture["Left"]) || !a.has(kAddPicture["Top"]))
        raiseAppError(AddPictureFailed);
    const QString fileName = a[kAddPicture["Filename"]].toString();
    const bool link = a.value(kAddPicture["LinkToFile"]).toBool();
    const bool embed = a.value(kAddPicture["SaveWithDocument"]).toBool();
    // Only embedded pictures are made: a linked one would make the workbook reach for a file
    // whenever it is opened.
    if (link || !embed)
        raiseAppError(AddPictureFailed);
    // With no object given, locked defaults to true, so any sheet protecting objects refuses the
    // picture.
    checkObjectsEditable(*m_session, m_parent.sheet, AddPictureFailed);

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        raiseAppError(QStringLiteral("The specified file wasn't found."));
    const QByteArray data = file.readAll();
    std::string bytes(data.constData(), std::size_t(data.size()));
    const ooxml::ImageFormat format = ooxml::imageFormat(bytes);
    // An empty extension means the bytes are not a known image. It raises the same message as a
    // missing file.
    if (format.extension.empty())
        raiseAppError(QStringLiteral("The specified file wasn't found."));

    const double left = a[kAddPicture["Left"]].toDouble();
    const double top = a[kAddPicture["Top"]].toDouble();
    double width = a.value(kAddPicture["Width"]).toDouble();
    double height = a.value(kAddPicture["Height"]).toDouble();
    if (width == -1)
        width = naturalSize(format.width);
    if (height == -1)
        height = naturalSize(format.height);
    // After the -1 defaults, negative sizes are clamped to 0.
    width = std::max(0.0, width);
    height = std::max(0.0, height);

    ooxml::Document &doc = m_session->document().document();
    // With create, sheetDrawing either returns a drawing or raises.
    std::optional<Drawing> drawing = sheetDrawing(*m_session, m_parent.sheet, true);
    const std::string imagePart = ooxml::addImagePart(doc, std::move(bytes), format);
    const std::string imageId = drawing->relationships().add(std::string(ooxml::reltype::TransitionalBase) + "image", imagePart);

    const unsigned id = drawing->nextId();
    std::vector<pugi::xml_node> objects = drawing->objects();
    std::string name;
    // Tries numbers from the next id less one, or from 1, until no object has that name (ignoring
    // case). With next id 5 and "Picture 4" taken, the name is "Picture 5".
    for (unsigned n = id > 1 ? id - 1 : 1; name.empty(); ++n) {
        const QString candidate = QStringLiteral("Picture %1").arg(n);
        bool taken = false;
        for (pugi::xml_node o : objects)
            taken = taken || QString::fromStdString(Drawing::name(o)).compare(candidate, Qt::CaseInsensitive) == 0;
        if (!taken)
            name = candidate.toStdString();
    }

    const ooxml::SheetGeometry geometry(m_session->sheetPart(m_parent.sheet).part());
    // The two anchors come from the top-left and bottom-right corners in points; bounds are the
    // same box in EMU, rounded.
    const ooxml::AnchorMarker from = geometry.markerAt(left, top);
    const ooxml::AnchorMarker to = geometry.markerAt(left + width, top + height);
    const Drawing::Rect bounds{std::llround(left * ooxml::EmuPerPoint), std::llround(top * ooxml::EmuPerPoint),
                               std::llround(width * ooxml::EmuPerPoint), std::llround(height * ooxml::EmuPerPoint)};
    const pugi::xml_node picture = drawing->addPicture(id, name, imageId, from, to, bounds);
    markShapeChanged(*m_session, *drawing);

    // The list is read again to find the new picture's position, which its ref needs.
    objects = drawing->objects();
    const auto at = std::find(objects.begin(), objects.end(), picture);
    return makeShape(m_session, childRef(m_parent, int(at - objects.begin()), picture));
}

ole::Variant Shapes::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Shapes>;
    static const Table table = [] {
        Table t;
        // Counts legacy-only shapes and drawing objects together.
        t.get(QStringLiteral("Count"), {}, [](Shapes &s, const ole::Arguments &) { return ole::Variant(int(s.listing().size())); });
        t.get(QStringLiteral("Item"), kItem, [](Shapes &s, const ole::Arguments &a) {
            const Listing list = s.listing();
            if (a[kItem["Index"]].type() == ole::Variant::Type::String) {
                const QString wanted = a[kItem["Index"]].toString();
                // A name picks the first member whose name matches, ignoring case.
                for (std::size_t i = 0; i < list.size(); ++i)
                    if (s.memberName(list, i).compare(wanted, Qt::CaseInsensitive) == 0)
                        return ole::Variant(makeShape(s.m_session, s.member(list, i)));
                raiseAppError(QStringLiteral("The item with the specified name wasn't found."), InvalidArgument);
            }
            const int index = a[kItem["Index"]].toInt();
            // Positions start at 1: Item(1) is member 0.
            if (index < 1 || std::size_t(index) > list.size())
                raiseAppError(QStringLiteral("The index into the specified collection is out of bounds."), InvalidArgument);
            return ole::Variant(makeShape(s.m_session, s.member(list, std::size_t(index - 1))));
        });
        t.method(QStringLiteral("AddPicture"), kAddPicture,
                 [](Shapes &s, const ole::Arguments &a) {
                     // A group's Shapes cannot add pictures.
                     if (s.m_group)
                         raiseAppError(AddPictureFailed);
                     return ole::Variant(s.addPicture(a));
                 });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
