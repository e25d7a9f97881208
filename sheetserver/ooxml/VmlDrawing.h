#pragma once
// A worksheet's legacy drawing part (xl/drawings/vmlDrawingN.vml): the VML shapes of its notes
// (the boxes that show cell comments) and its form controls (buttons, check boxes, option
// buttons, group boxes, labels, list boxes, ...). What kind of object a shape is, and where it
// sits on the sheet, is in its x:ClientData (ObjectType, Anchor, Row and Column).
//
// The part is VML, an HTML-like dialect that is not always well-formed XML: writers put an
// unclosed <br> in text boxes, and quote attributes either way. So it is not parsed into a DOM
// but scanned where it lies, and an edit replaces only the bytes it changes; everything else of
// the part is written back exactly as it was read. A br never has content; an end tag that
// closes nothing open is passed over; elements left open at an end tag are taken as empty.
// Prefixes are resolved through the xmlns declarations in scope, whatever names a writer chose.

#include "sheetserver/ooxml/Document.h"
#include "sheetserver/ooxml/XmlPart.h"

#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ooxml {

class SheetGeometry;

namespace ns {
inline constexpr const char *Vml = "urn:schemas-microsoft-com:vml";
inline constexpr const char *VmlOffice = "urn:schemas-microsoft-com:office:office";
inline constexpr const char *VmlExcel = "urn:schemas-microsoft-com:office:excel";
} // namespace ns

// The legacy drawing part of a worksheet: the part its <legacyDrawing r:id> names; empty when
// it has none.
std::string legacyDrawingPartOf(Document &doc, const XmlPart &worksheetPart);

class VmlDrawing
{
public:
    // bytes: the part as stored (the drawing keeps its own copy).
    explicit VmlDrawing(std::string bytes);

    const std::string &bytes() const { return m_bytes; }

    struct Shape
    {
        std::string id;          // the id attribute as written ("_x0000_s1025", "Button_x0020_1")
        unsigned shapeId = 0;    // the number of o:spid (of id when there is none): 1025 for "_x0000_s1025"
        // The shape had no number of its own (no o:spid, an id such as "shape_0"): shapeId is
        // one the drawing gave it, from UnnumberedBase on, and means nothing to other parts.
        bool generatedNumber = false;
        std::string objectType;  // of x:ClientData ("Note", "Button", "Checkbox", ...); empty without one
        bool locked = true;      // x:Locked: locked with the sheet's protection unless "False"
        bool hasTextbox = false;
        // x:Anchor: left column, offset in pixels, top row, offset, right column, offset, bottom
        // row, offset (columns and rows from 0).
        std::optional<std::array<int, 8>> anchor;
        // The cell a note belongs to: x:Row and x:Column (from 0); -1 when not given.
        int row = -1, column = -1;
    };
    // The shapes that carry client data, in document order.
    const std::vector<Shape> &shapes() const { return m_shapes; }
    // The shape with that number, or -1.
    int indexOf(unsigned shapeId) const;
    // The first number given to shapes that have none (see Shape::generatedNumber).
    static constexpr unsigned UnnumberedBase = 0x40000000u;
    // The first number of the part's o:idmap: shape numbers of this drawing start at 1024 times it.
    int idBlock() const { return m_idBlock; }

    // Where a shape is, in points: from its anchor and the sheet's columns and rows, else from
    // its style (margin-left, margin-top, width, height); nullopt when neither says.
    struct Box
    {
        double left = 0, top = 0, width = 0, height = 0;
    };
    std::optional<Box> box(std::size_t shape, const SheetGeometry &geometry) const;

    // The text of a shape's text box: the character data of its divs, a br as a line feed,
    // divs joined by a line feed. Whitespace reads as HTML shows it: a run of it is one space
    // (a line end there is the writer's layout, not a break), none at a line's start or end.
    // Empty without a text box.
    QString text(std::size_t shape) const;
    // Replaces length characters from start of that text with replacement; the rest of the
    // text box stays. The whole new text goes where the first text was (taking its font),
    // other runs and breaks give way to it, and a line feed is written as a br. A shape
    // without a text box gets one. False when the text stays the same, or when the new text
    // holds a character a text box cannot carry (the part is then left as it was).
    bool replaceText(std::size_t shape, int start, int length, const QString &replacement);
    // The text replaceText would give the shape.
    QString replacedText(std::size_t shape, int start, int length, const QString &replacement) const;
    // The first character of text that a text box cannot carry, or nothing: one XML cannot hold
    // (U+FFFE, U+FFFF, a lone surrogate, a control character other than tab and the line ends,
    // which are breaks), since VML text has no escape for it.
    static std::optional<char32_t> firstUncarried(QStringView text);

    // Removes a shape (its element and everything in it).
    void remove(std::size_t shape);

    // Gives each formula of the shapes' client data (a control's linked cell, a list's source
    // range, the cell a text or picture shows, an option button's group) what rewrite returns
    // for it, where it returns one. True when that changed the part.
    bool rewriteFormulas(const std::function<std::optional<std::string>(std::string_view)> &rewrite);

private:
    struct Element
    {
        std::size_t start = 0;      // its '<'
        std::size_t tagEnd = 0;     // past its start tag
        std::size_t contentEnd = 0; // where its end tag starts (tagEnd when it has none)
        std::size_t end = 0;        // past its end tag
        std::string name;           // qualified
        int parent = -1;
        bool selfClosing = false;
        std::vector<std::pair<std::string, std::string>> attributes; // values with references resolved
    };
    struct TextSpan
    {
        std::size_t start = 0, end = 0;
        int parent = -1;
    };
    struct Piece; // a text span or br of a text box, as the text reads it

    void scan();
    void numberUnnumberedShapes();
    std::string_view namespaceOf(int element, std::string_view prefix) const;
    bool is(int element, const char *uri, std::string_view local) const;
    const std::string *attribute(int element, std::string_view uri, std::string_view local) const;
    int child(int element, const char *uri, std::string_view local) const;
    std::string childText(int element, const char *uri, std::string_view local) const;
    bool inside(int element, int ancestor) const;
    int textbox(std::size_t shape) const;
    std::vector<Piece> pieces(int textbox) const;
    void splice(std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> edits);

    std::string m_bytes;
    std::vector<Element> m_elements; // in document order
    std::vector<TextSpan> m_texts;   // in document order
    std::vector<Shape> m_shapes;
    std::vector<int> m_shapeElements; // the v:shape element of each shape
    int m_idBlock = 0;
};

} // namespace ooxml
