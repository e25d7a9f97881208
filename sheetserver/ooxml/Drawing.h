#pragma once
// A worksheet's drawing part (xl/drawings/drawingN.xml): the anchors that place shapes, text
// boxes, groups, pictures, connectors and graphic frames (charts, tables) on the sheet.
//
// Objects are the elements inside the anchors (xdr:sp, xdr:grpSp, xdr:graphicFrame, xdr:pic,
// xdr:cxnSp, xdr:contentPart). An anchor or object wrapped in mc:AlternateContent is read from
// the wrapper's first Choice, which is the form the application itself shows; the wrapper is
// kept as it is. Element names are matched by namespace, whatever prefix a writer chose.

#include "sheetserver/ooxml/Document.h"
#include "sheetserver/ooxml/Relationships.h"
#include "sheetserver/ooxml/XmlPart.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ooxml {

class SheetGeometry;

namespace ns {
inline constexpr const char *SpreadsheetDrawing = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
inline constexpr const char *SpreadsheetDrawingStrict = "http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing";
inline constexpr const char *DrawingMain = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr const char *DrawingMainStrict = "http://purl.oclc.org/ooxml/drawingml/main";
inline constexpr const char *MarkupCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";
// The uri of a:graphicData for the two kinds of graphic frame a worksheet holds.
inline constexpr const char *ChartData = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr const char *TableData = "http://schemas.openxmlformats.org/drawingml/2006/table";
} // namespace ns

namespace contenttype {
inline constexpr std::string_view Drawing = "application/vnd.openxmlformats-officedocument.drawing+xml";
} // namespace contenttype

// True when node is the element local of the namespace uri (or its strict twin).
bool isElement(pugi::xml_node node, std::string_view uri, std::string_view alternative, std::string_view local);
bool isDrawingElement(pugi::xml_node node, std::string_view local); // spreadsheetDrawing (xdr)
bool isDrawingMlElement(pugi::xml_node node, std::string_view local); // DrawingML main (a)
// The first child of parent that is local in the namespace, or null.
pugi::xml_node drawingChild(pugi::xml_node parent, std::string_view local);
pugi::xml_node drawingMlChild(pugi::xml_node parent, std::string_view local);
// The element that stands for node: node itself, or the first Choice's first element when node
// is mc:AlternateContent.
pugi::xml_node resolveAlternate(pugi::xml_node node);

// Lengths in a drawing are EMU: 12700 to a point.
inline constexpr std::int64_t EmuPerPoint = 12700;

// A cell corner plus an offset into that cell, as from/to of a two-cell anchor hold it.
struct AnchorMarker
{
    int column = 0; // from 0
    std::int64_t columnOffset = 0; // EMU
    int row = 0; // from 0
    std::int64_t rowOffset = 0; // EMU
};

class Drawing
{
public:
    enum class Kind { Shape, Group, GraphicFrame, Connector, Picture, ContentPart, Unknown };
    enum class AnchorType { TwoCell, OneCell, Absolute, None };

    // part is the drawing's DOM, rels its relationships (charts, images, hyperlinks).
    Drawing(XmlPart &part, Relationships &rels);

    XmlPart &part() { return *m_part; }
    Relationships &relationships() { return *m_rels; }
    const std::string &partName() const { return m_part->partName(); }

    // The anchors in document order (each the anchor element itself, AlternateContent resolved).
    std::vector<pugi::xml_node> anchors() const;
    // The object an anchor places (AlternateContent resolved); null for an empty anchor.
    static pugi::xml_node objectOf(pugi::xml_node anchor);
    // The top-level objects, one per anchor that has one, in document order.
    std::vector<pugi::xml_node> objects() const;
    // The anchor a top-level object sits in (its closest anchor ancestor).
    static pugi::xml_node anchorOf(pugi::xml_node object);
    // The element to remove with the object: its anchor, or the mc:AlternateContent that wraps it.
    static pugi::xml_node outermostOf(pugi::xml_node anchor);
    static AnchorType anchorType(pugi::xml_node anchor);

    static Kind kind(pugi::xml_node object);
    // The members of a group (AlternateContent resolved), in document order.
    static std::vector<pugi::xml_node> groupMembers(pugi::xml_node group);

    // The objects of one level of the drawing (its top-level objects, or a group's members)
    // with what finds one of them again without walking the part.
    struct Level
    {
        explicit Level(std::vector<pugi::xml_node> list);
        // The object at index when it has the id there, else the first of the level with that
        // id (an id of 0 is found only by its position); null when there is none.
        pugi::xml_node find(int index, unsigned id) const;

        std::vector<pugi::xml_node> objects;
        // The objects that stand in for a legacy drawing's shape: position and compatShapeId.
        std::vector<std::pair<std::size_t, unsigned>> compatShapes;

    private:
        std::unordered_map<unsigned, std::size_t> m_firstById;
    };
    // The levels, built when first asked for and kept with the part until addPicture or
    // removeObject changes its objects: a run asks for thousands of shapes one at a time, and
    // a walk of the whole part for each would make it quadratic. Only valid until then.
    const Level &topLevel() const;
    const Level &membersOf(pugi::xml_node group) const;

    // cNvPr of an object: holds its id, name, descr and hidden.
    static pugi::xml_node nonVisualProperties(pugi::xml_node object);
    static std::string name(pugi::xml_node object);
    // Gives the object a name (cNvPr name); false when it had that name already.
    static bool setName(pugi::xml_node object, const std::string &name);
    static unsigned id(pugi::xml_node object);
    // The number of the legacy drawing's shape that a top-level object stands in for (a form
    // control the application writes in both drawings: its cNvPr carries a14:compatExt spid);
    // 0 for an object of this drawing only.
    static unsigned compatShapeId(pugi::xml_node object);
    // A shape with txBox set: a text box rather than an autoshape.
    static bool isTextBox(pugi::xml_node object);
    // False when the object's anchor frees it from the sheet's protection (fLocksWithSheet).
    static bool locksWithSheet(pugi::xml_node object);
    // One more than the highest cNvPr id anywhere in the part, and at least 2.
    unsigned nextId() const;

    // a:graphicData of a graphic frame, and its uri (ns::ChartData, ns::TableData, ...).
    static pugi::xml_node graphicData(pugi::xml_node frame);
    static std::string graphicDataUri(pugi::xml_node frame);
    // The relationship id of the chart a graphic frame shows (c:chart r:id); empty when none.
    static std::string chartRelationshipId(pugi::xml_node frame);
    // The chart part a graphic frame shows; empty when it shows none.
    std::string chartPart(pugi::xml_node frame) const;
    // a:tbl of a table frame; null for other frames.
    static pugi::xml_node table(pugi::xml_node frame);

    // The text body of an object that can hold text (xdr:txBody of a shape), or null; with
    // create, a shape without one gets an empty one.
    static pugi::xml_node textBody(pugi::xml_node object, bool create = false);
    // The same text body in the mc:Fallback of the AlternateContent whose Choice holds body
    // (the element of the same name and cNvPr id), so that readers of either form see one
    // text; null when there is none.
    static pugi::xml_node fallbackTwin(pugi::xml_node body);
    // A table frame's rows and columns, and the text body of the cell at row and column (from
    // 1; created when asked): null when the table has no such cell.
    static int tableRowCount(pugi::xml_node frame);
    static int tableColumnCount(pugi::xml_node frame);
    static pugi::xml_node tableCell(pugi::xml_node frame, int row, int column);
    static pugi::xml_node tableCellTextBody(pugi::xml_node frame, int row, int column, bool create = false);

    // The anchor's corners; for a one-cell anchor only from, for an absolute one neither.
    static std::optional<AnchorMarker> from(pugi::xml_node anchor);
    static std::optional<AnchorMarker> to(pugi::xml_node anchor);
    // ext of one-cell and absolute anchors (cx, cy), pos of absolute ones (x, y), in EMU.
    static std::optional<std::pair<std::int64_t, std::int64_t>> extent(pugi::xml_node anchor);
    static std::optional<std::pair<std::int64_t, std::int64_t>> position(pugi::xml_node anchor);

    // a:xfrm of an object (spPr, grpSpPr or the frame's own xfrm), with off/ext and, for a
    // group, chOff/chExt. Null when the object has none.
    static pugi::xml_node transform(pugi::xml_node object);
    struct Rect
    {
        std::int64_t x = 0, y = 0, cx = 0, cy = 0;
    };
    static std::optional<Rect> offsetExtent(pugi::xml_node xfrm);        // off + ext
    static std::optional<Rect> childOffsetExtent(pugi::xml_node xfrm);   // chOff + chExt

    // Where an object is on the sheet, in points: its anchor's rectangle through the sheet's
    // columns and rows; a group's member placed through each enclosing group's child space.
    struct Box
    {
        double left = 0, top = 0, width = 0, height = 0;
    };
    static Box box(pugi::xml_node object, const SheetGeometry &geometry);

    // Adds a picture anchored from `from` to `to` (moving with its cells, sized on its own, as
    // the application anchors inserted pictures) showing the image of relationship imageId;
    // returns the xdr:pic element.
    struct Rect;
    pugi::xml_node addPicture(unsigned id, const std::string &name, const std::string &imageId, const AnchorMarker &from,
                              const AnchorMarker &to, const Rect &bounds);
    // Removes an object (a top-level one with its anchor, a group's member from its group),
    // and the relationships nothing else in the
    // part uses any more; returns the parts those relationships reached.
    std::vector<std::string> removeObject(pugi::xml_node object);

    // Relationship ids an element and its descendants use (r:id, r:embed, r:link, ...).
    static std::vector<std::string> relationshipIds(pugi::xml_node element);
    // True when an element of the part other than those under except uses the id.
    bool usesRelationship(std::string_view id, pugi::xml_node except = {}) const;

private:
    // The objects changed: the levels are built again when next asked for.
    void dropLevels();

    // Owned by the Document; a Drawing is a light view that may be copied and reassigned.
    XmlPart *m_part;
    Relationships *m_rels;
};

// The drawing part of a worksheet: the part its <drawing r:id> names; empty when it has none.
std::string drawingPartOf(Document &doc, XmlPart &worksheetPart);
// The worksheet's drawing part, created when it has none: a new empty part with its content
// type, the worksheet's relationship to it and its <drawing> element (the worksheet part is
// then changed). Empty when the worksheet part cannot take one.
std::string ensureDrawingPart(Document &doc, XmlPart &worksheetPart);

// Image parts (xl/media): the extension and content type an image's bytes say it is (PNG,
// JPEG, GIF); empty when it is none of them.
struct ImageFormat
{
    std::string extension;
    std::string contentType;
    int width = 0, height = 0; // pixels; 0 when the header does not say
};
ImageFormat imageFormat(std::string_view bytes);
// Adds an image part with a new name under /xl/media/ and its Default content type.
std::string addImagePart(Document &doc, std::string bytes, const ImageFormat &format);
// Removes a part no relationship of the package reaches any more, and then, the same way, the
// parts only it reached.
void removeIfUnreferenced(Document &doc, const std::string &partName);

} // namespace ooxml
