/*
 * Holds a legacy drawing's bytes and reads them with a lenient tag scanner rather than a DOM. scan
 * records every element as byte offsets with a parent index, every run of character data with its
 * innermost open element, and every shape that has client data. Queries take element or shape
 * indices into those lists. Each edit is a list of byte ranges and their replacement text that
 * splice applies before scanning again. After any edit, indices, offsets and Pieces taken earlier
 * no longer hold.
 */
#include "sheetserver/ooxml/VmlDrawing.h"

#include "sheetserver/ooxml/SheetGeometry.h"
#include "sheetserver/ooxml/TextEscape.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ooxml {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Names are not validated: anything other than whitespace, a markup delimiter or a quote counts as
// part of one.
bool isNameChar(char c)
{
    return !isSpace(c) && c != '>' && c != '/' && c != '=' && c != '<' && c != '"' && c != '\'';
}

std::string_view localOf(std::string_view qualified)
{
    const std::size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// An empty prefix, which namespaceOf looks up as the default namespace.
std::string_view prefixOf(std::string_view qualified)
{
    const std::size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
}

// Character data with its references resolved (the five named ones and numeric ones); an
// unknown reference stays as written.
QString decode(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        const std::size_t semi = raw.find(';', i);
        // A ';' more than 10 bytes on is not taken as the end of a reference, and the '&' stays
        // literal.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += raw[i];
            continue;
        }
        const std::string_view name = raw.substr(i + 1, semi - i - 1);
        static const std::pair<std::string_view, char> named[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool done = false;
        for (const auto &[n, c] : named)
            if (name == n) {
                out += c;
                done = true;
            }
        // Numeric references in decimal or hex: "&#65;" and "&#x41;" both give "A".
        if (!done && name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            char *stop = nullptr;
            const std::string digits(name.substr(hex ? 2 : 1));
            const unsigned long code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
            // All of the digits must be used up, and zero or a value past 0x10FFFF is refused.
            if (!digits.empty() && stop && *stop == 0 && code > 0 && code <= 0x10FFFF) {
                const char32_t unit = char32_t(code);
                out += QString::fromUcs4(&unit, 1).toStdString();
                done = true;
            }
        }
        if (!done) {
            out += raw[i];
            continue;
        }
        // The loop's ++i then steps past the ';'.
        i = semi;
    }
    return QString::fromStdString(out);
}

// Text as a text box carries it: markup escaped, a line end (CR LF, CR, LF or the vertical tab
// of a line break) as br. What XML cannot hold never gets here (firstUncarried); were it to,
// it would be left out rather than make the part ill-formed.
std::string encode(const QString &text)
{
    std::string out;
    QString kept = text;
    kept.removeIf([](QChar c) { return c.unicode() >= 0xFFFE; }); // U+FFFE and U+FFFF: not XML either
    const std::string utf8 = kept.toStdString();
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // CR LF is one line end: the LF is skipped so that it gives no second br.
        case '\r':
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n')
                ++i;
            out += "<br/>";
            break;
        case '\n':
        case '\v': out += "<br/>"; break;
        default:
            // Other control bytes are dropped. UTF-8 lead and continuation bytes are 0x80 or above
            // and pass through.
            if (std::uint8_t(c) >= 0x20 || c == '\t')
                out += c;
        }
    }
    return out;
}

// A length of a VML style in points ("12pt", "16px", "1in"; a bare number counts as pixels).
std::optional<double> points(std::string_view value)
{
    std::string text(value);
    char *stop = nullptr;
    // The unit must follow the number exactly: "16px" gives 12, "1in" gives 72, "16" gives 12, and
    // "12 pt" gives nothing.
    const double number = std::strtod(text.c_str(), &stop);
    if (stop == text.c_str())
        return std::nullopt;
    const std::string unit(stop);
    if (unit == "pt")
        return number;
    if (unit == "px" || unit.empty())
        return number * 0.75;
    if (unit == "in")
        return number * 72;
    if (unit == "cm")
        return number * 72 / 2.54;
    if (unit == "mm")
        return number * 72 / 25.4;
    return std::nullopt;
}

// The value of one property of a style attribute ("position:absolute;margin-left:9pt;...").
std::optional<std::string> styleValue(std::string_view style, std::string_view property)
{
    // Property names are compared after trimming and case counts. The first match wins.
    for (const QString &item : QString::fromUtf8(style.data(), qsizetype(style.size())).split(QLatin1Char(';'))) {
        const qsizetype colon = item.indexOf(QLatin1Char(':'));
        if (colon > 0 && item.left(colon).trimmed().toStdString() == property)
            return item.mid(colon + 1).trimmed().toStdString();
    }
    return std::nullopt;
}

// The number at the end of a VML shape id: 1025 for "_x0000_s1025".
unsigned trailingNumber(std::string_view id)
{
    std::size_t at = id.size();
    while (at > 0 && id[at - 1] >= '0' && id[at - 1] <= '9')
        --at;
    // "shape_0" gives 0, because a '_' comes before the digits. A string of nothing but digits
    // also gives 0, because at reaches 0.
    return at < id.size() && at > 0 && id[at - 1] == 's' ? unsigned(std::strtoul(std::string(id.substr(at)).c_str(), nullptr, 10)) : 0;
}

// The whitespace of HTML: spaces, tabs, line feeds, form feeds and carriage returns.
bool isHtmlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\f')
           || c == QLatin1Char('\r');
}

bool isBlock(std::string_view name)
{
    return name == "div" || name == "p";
}

} // namespace

// One piece of a text box's text: character data (with what it reads as) or a br.
struct VmlDrawing::Piece
{
    // The byte range in m_bytes that the piece stands for. A line end between blocks has start
    // equal to end.
    std::size_t start = 0, end = 0;
    bool isBreak = false;
    QString text;
};

// Empty when the worksheet has no legacyDrawing or no relationship id on it, or when the
// relationship is external or points to a part the document lacks.
std::string legacyDrawingPartOf(Document &doc, const XmlPart &worksheetPart)
{
    const XmlNames &n = worksheetPart.main();
    const pugi::xml_node legacy = n.child(worksheetPart.root(), "legacyDrawing");
    const pugi::xml_attribute id = attributeNS(legacy, "id", ns::Relationships, ns::RelationshipsStrict);
    if (!legacy || !id)
        return {};
    const auto rel = doc.relationships(worksheetPart.partName()).byId(id.value());
    if (!rel || rel->external || !doc.hasPart(rel->part))
        return {};
    return rel->part;
}

VmlDrawing::VmlDrawing(std::string bytes) : m_bytes(std::move(bytes))
{
    // Every query reads the offsets that scan records, so they exist as soon as the object does.
    scan();
}

// Comments, CDATA sections, processing instructions and declarations are skipped whole, so CDATA
// content never becomes text. Elements go in start-tag order, which the child and pieces lookups
// depend on.
void VmlDrawing::scan()
{
    m_elements.clear();
    m_texts.clear();
    m_shapes.clear();
    m_shapeElements.clear();
    const std::string &b = m_bytes;
    // Indices of the elements whose end tag has not been seen, innermost last.
    std::vector<int> open;
    std::size_t i = 0;
    const auto addText = [&](std::size_t from, std::size_t to) {
        // Character data outside every element is not kept.
        if (to > from && !open.empty())
            m_texts.push_back({from, to, open.back()});
    };
    while (i < b.size()) {
        const std::size_t lt = b.find('<', i);
        if (lt == std::string::npos) {
            addText(i, b.size());
            break;
        }
        addText(i, lt);
        const auto skipTo = [&](const char *terminator) {
            const std::size_t at = b.find(terminator, lt);
            // A construct with no terminator swallows the rest of the bytes.
            return at == std::string::npos ? b.size() : at + std::strlen(terminator);
        };
        if (b.compare(lt, 4, "<!--") == 0) {
            i = skipTo("-->");
        } else if (b.compare(lt, 9, "<![CDATA[") == 0) {
            i = skipTo("]]>");
        } else if (b.compare(lt, 2, "<?") == 0) {
            i = skipTo("?>");
        } else if (b.compare(lt, 2, "<!") == 0) {
            i = skipTo(">");
        } else if (b.compare(lt, 2, "</") == 0) {
            std::size_t at = lt + 2;
            while (at < b.size() && isNameChar(b[at]))
                ++at;
            const std::string name = b.substr(lt + 2, at - lt - 2);
            const std::size_t gt = b.find('>', at);
            i = gt == std::string::npos ? b.size() : gt + 1;
            // Names are compared as written, prefix included. An end tag that matches nothing open
            // is dropped.
            const auto match = std::find_if(open.rbegin(), open.rend(), [&](int e) { return m_elements[std::size_t(e)].name == name; });
            if (match == open.rend())
                continue; // closes nothing open
            // Closing an outer element also closes the elements still open inside it. Each of them
            // ends at its own start tag, so it holds no content and no children.
            while (!open.empty()) {
                Element &e = m_elements[std::size_t(open.back())];
                open.pop_back();
                if (e.name == name) {
                    e.contentEnd = lt;
                    e.end = i;
                    break;
                }
                e.contentEnd = e.end = e.tagEnd; // left open: taken as empty
            }
        } else {
            Element e;
            e.start = lt;
            std::size_t at = lt + 1;
            while (at < b.size() && isNameChar(b[at]))
                ++at;
            e.name = b.substr(lt + 1, at - lt - 1);
            bool done = false;
            while (at < b.size() && !done) {
                while (at < b.size() && isSpace(b[at]))
                    ++at;
                if (at >= b.size())
                    break;
                if (b[at] == '>') {
                    ++at;
                    done = true;
                } else if (b[at] == '/' && at + 1 < b.size() && b[at + 1] == '>') {
                    at += 2;
                    e.selfClosing = done = true;
                } else {
                    const std::size_t nameStart = at;
                    while (at < b.size() && isNameChar(b[at]))
                        ++at;
                    if (at == nameStart) {
                        // A lone character that cannot start a name, such as a stray quote, is
                        // stepped over.
                        ++at; // a stray character
                        continue;
                    }
                    std::string attribute = b.substr(nameStart, at - nameStart);
                    while (at < b.size() && isSpace(b[at]))
                        ++at;
                    std::string value;
                    // An attribute with no '=' is kept with an empty value.
                    if (at < b.size() && b[at] == '=') {
                        ++at;
                        while (at < b.size() && isSpace(b[at]))
                            ++at;
                        if (at < b.size() && (b[at] == '"' || b[at] == '\'')) {
                            // A quoted value runs to the next quote of the same kind and has its
                            // references resolved. Unquoted values are kept raw.
                            const std::size_t close = b.find(b[at], at + 1);
                            const std::size_t stop = close == std::string::npos ? b.size() : close;
                            value = decode(std::string_view(b).substr(at + 1, stop - at - 1)).toStdString();
                            // With no closing quote, at passes the end, and the tag counts as cut
                            // off.
                            at = stop + 1;
                        } else {
                            const std::size_t valueStart = at;
                            while (at < b.size() && !isSpace(b[at]) && b[at] != '>')
                                ++at;
                            value = b.substr(valueStart, at - valueStart);
                        }
                    }
                    e.attributes.emplace_back(std::move(attribute), std::move(value));
                }
            }
            // The elements found so far remain, and those still open run to the end below.
            if (!done)
                break; // a start tag cut off: nothing more can be read
            e.tagEnd = at;
            e.parent = open.empty() ? -1 : open.back();
            // A br counts as empty even when written "<br>", as in HTML, so it never goes on the
            // stack.
            const bool empty = e.selfClosing || localOf(e.name) == "br";
            // These are provisional ends, which the element's end tag overwrites if one comes.
            e.contentEnd = e.end = at;
            m_elements.push_back(std::move(e));
            if (!empty)
                open.push_back(int(m_elements.size() - 1));
            i = at;
        }
    }
    for (int e : open) // never closed: they run to the end
        m_elements[std::size_t(e)].contentEnd = m_elements[std::size_t(e)].end = b.size();

    m_idBlock = 0;
    for (int e = 0; e < int(m_elements.size()); ++e) {
        // The first idmap whose data starts with a nonzero number sets the block: "1,3" gives 1.
        if (is(e, ns::VmlOffice, "idmap"))
            if (const std::string *data = attribute(e, {}, "data"); data && m_idBlock == 0)
                m_idBlock = QString::fromStdString(*data).section(QLatin1Char(','), 0, 0).trimmed().toInt();
        if (!is(e, ns::Vml, "shape"))
            continue;
        // Only shapes with a client data child are kept. m_shapes and m_shapeElements stay aligned
        // by index.
        const int data = child(e, ns::VmlExcel, "ClientData");
        if (data < 0)
            continue;
        Shape s;
        if (const std::string *id = attribute(e, {}, "id"))
            s.id = *id;
        const std::string *spid = attribute(e, ns::VmlOffice, "spid");
        // o:spid wins over id when both are present.
        s.shapeId = trailingNumber(spid ? *spid : s.id);
        if (s.shapeId == 0) // numbered below, once every shape is known
            s.generatedNumber = true;
        if (const std::string *type = attribute(data, {}, "ObjectType"))
            s.objectType = *type;
        // Locked unless the text is exactly "False", so a missing Locked element means locked.
        s.locked = childText(data, ns::VmlExcel, "Locked") != "False";
        s.hasTextbox = child(e, ns::Vml, "textbox") >= 0;
        const QStringList anchor = QString::fromStdString(childText(data, ns::VmlExcel, "Anchor")).split(QLatin1Char(','));
        // Any other count or any non-number leaves the anchor unset, and box then falls back to
        // the style.
        if (anchor.size() == 8) {
            std::array<int, 8> numbers{};
            bool ok = true;
            for (std::size_t k = 0; k < 8 && ok; ++k)
                numbers[k] = anchor[qsizetype(k)].trimmed().toInt(&ok);
            if (ok)
                s.anchor = numbers;
        }
        bool ok = false;
        const int row = QString::fromStdString(childText(data, ns::VmlExcel, "Row")).trimmed().toInt(&ok);
        // -1 when Row or Column is missing or not a number.
        s.row = ok ? row : -1;
        const int column = QString::fromStdString(childText(data, ns::VmlExcel, "Column")).trimmed().toInt(&ok);
        s.column = ok ? column : -1;
        m_shapes.push_back(std::move(s));
        m_shapeElements.push_back(e);
    }
    numberUnnumberedShapes();
}

// Some writers give every shape the same id ("shape_0") and no o:spid, so the shapes have no
// number to be found by. They get numbers of their own, in document order, from a block no
// writer uses (a drawing holds at most 1024 numbers a block, and blocks are counted from 1):
// an added or removed shape with a real number does not move them, and none of them can be
// taken for a shape of the drawing or a control element that names a real number.
void VmlDrawing::numberUnnumberedShapes()
{
    // The numbers follow document order among the unnumbered shapes only. The rescan after an edit
    // numbers them again, so removing one moves the numbers of those after it.
    unsigned next = UnnumberedBase;
    for (Shape &s : m_shapes)
        if (s.generatedNumber)
            s.shapeId = next++;
}

std::string_view VmlDrawing::namespaceOf(int element, std::string_view prefix) const
{
    const std::string attribute = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    // Walks from the element to the root, so the nearest declaration wins. An undeclared prefix
    // gives an empty view.
    for (int e = element; e >= 0; e = m_elements[std::size_t(e)].parent)
        for (const auto &[name, value] : m_elements[std::size_t(e)].attributes)
            if (name == attribute)
                return value;
    return {};
}

bool VmlDrawing::is(int element, const char *uri, std::string_view local) const
{
    const std::string &name = m_elements[std::size_t(element)].name;
    // An unprefixed element name resolves through the default namespace declaration, unlike
    // attributes.
    return localOf(name) == local && namespaceOf(element, prefixOf(name)) == uri;
}

const std::string *VmlDrawing::attribute(int element, std::string_view uri, std::string_view local) const
{
    for (const auto &[name, value] : m_elements[std::size_t(element)].attributes) {
        if (localOf(name) != local)
            continue;
        const std::string_view prefix = prefixOf(name);
        // An attribute without a prefix is in no namespace, whatever the default one is.
        if (uri.empty() ? prefix.empty() : (!prefix.empty() && prefix != "xmlns" && namespaceOf(element, prefix) == uri))
            return &value;
    }
    return nullptr;
}

int VmlDrawing::child(int element, const char *uri, std::string_view local) const
{
    // Only elements that start before this element's end can be children, which stops the walk
    // early. An element left open has an end equal to its tag end, so it finds none.
    for (int e = element + 1; e < int(m_elements.size()) && m_elements[std::size_t(e)].start < m_elements[std::size_t(element)].end; ++e)
        if (m_elements[std::size_t(e)].parent == element && is(e, uri, local))
            return e;
    return -1;
}

std::string VmlDrawing::childText(int element, const char *uri, std::string_view local) const
{
    const int c = child(element, uri, local);
    if (c < 0)
        return {};
    const Element &e = m_elements[std::size_t(c)];
    // The raw content between the tags is decoded whole, so any markup nested inside would come
    // back as text.
    return decode(std::string_view(m_bytes).substr(e.tagEnd, e.contentEnd - e.tagEnd)).toStdString();
}

bool VmlDrawing::inside(int element, int ancestor) const
{
    // True for the element itself too. An element of -1 is inside nothing.
    for (int e = element; e >= 0; e = m_elements[std::size_t(e)].parent)
        if (e == ancestor)
            return true;
    return false;
}

int VmlDrawing::indexOf(unsigned shapeId) const
{
    // The first shape with that number, or -1.
    for (std::size_t i = 0; i < m_shapes.size(); ++i)
        if (m_shapes[i].shapeId == shapeId)
            return int(i);
    return -1;
}

std::optional<VmlDrawing::Box> VmlDrawing::box(std::size_t shape, const SheetGeometry &geometry) const
{
    const Shape &s = m_shapes[shape];
    if (s.anchor) {
        // Offsets are pixels at 96 dpi.
        const std::array<int, 8> &a = *s.anchor;
        // Anchor order is column, x offset, row, y offset for each of the two corners. Column 2
        // with 15 px gives columnLeft(2) + 11.25 pt, since 0.75 = 72 / 96.
        const double left = geometry.columnLeft(a[0]) + a[1] * 0.75;
        const double top = geometry.rowTop(a[2]) + a[3] * 0.75;
        const double right = geometry.columnLeft(a[4]) + a[5] * 0.75;
        const double bottom = geometry.rowTop(a[6]) + a[7] * 0.75;
        // A corner given before the other clamps its size to 0 rather than going negative.
        return Box{left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
    }
    const std::string *style = attribute(m_shapeElements[shape], {}, "style");
    if (!style)
        return std::nullopt;
    // margin-left or margin-top is tried first, then left or top. All four values must read as
    // lengths.
    const auto length = [&](const char *a, const char *b) {
        std::optional<std::string> v = styleValue(*style, a);
        if (!v && b)
            v = styleValue(*style, b);
        return v ? points(*v) : std::nullopt;
    };
    const auto left = length("margin-left", "left"), top = length("margin-top", "top");
    const auto width = length("width", nullptr), height = length("height", nullptr);
    if (!left || !top || !width || !height)
        return std::nullopt;
    return Box{*left, *top, *width, *height};
}

int VmlDrawing::textbox(std::size_t shape) const
{
    // -1 when the shape has no text box.
    return child(m_shapeElements[shape], ns::Vml, "textbox");
}

std::vector<VmlDrawing::Piece> VmlDrawing::pieces(int box) const
{
    std::vector<Piece> result;
    if (box < 0)
        return result;
    const Element &b = m_elements[std::size_t(box)];
    // The blocks (div, p) and breaks of the box, and its character data, in document order.
    std::size_t nextText = 0;
    // m_texts is in document order, so the spans before the box's start tag end are passed over
    // once.
    while (nextText < m_texts.size() && m_texts[nextText].start < b.tagEnd)
        ++nextText;
    int blocks = 0;
    // Character data reads as HTML's does: a run of whitespace (a line end of the layout
    // among it) is one space, and there is none at the start or the end of a line. A line ends
    // at a br and between blocks.
    bool lineStart = true, space = false;
    const auto endLine = [&](std::size_t at, std::size_t end) {
        result.push_back({at, end, true, QStringLiteral("\n")});
        lineStart = true;
        space = false;
    };
    const auto takeTextsBefore = [&](std::size_t position) {
        for (; nextText < m_texts.size() && m_texts[nextText].start < position; ++nextText) {
            const TextSpan &t = m_texts[nextText];
            // Spans in the box's range whose element lies outside the box, such as text after a
            // wrongly closed element, do not count.
            if (!inside(t.parent, box))
                continue;
            QString text;
            for (const QChar c : decode(std::string_view(m_bytes).substr(t.start, t.end - t.start))) {
                // "  Hello \n  world " gives "Hello world". The pending space carries across
                // spans, so "Hello " and a following "world" give "Hello" and " world".
                if (isHtmlSpace(c)) {
                    space = !lineStart;
                    continue;
                }
                if (space)
                    text += QLatin1Char(' ');
                text += c;
                space = lineStart = false;
            }
            // Whitespace alone is layout: it stays where it is when the text is written.
            if (!text.isEmpty())
                result.push_back({t.start, t.end, false, text});
        }
    };
    // Text that comes before each element's start tag is taken first, which keeps the pieces in
    // document order.
    for (int e = box + 1; e < int(m_elements.size()) && m_elements[std::size_t(e)].start < b.contentEnd; ++e) {
        const Element &el = m_elements[std::size_t(e)];
        takeTextsBefore(el.start);
        const std::string_view local = localOf(el.name);
        if (isBlock(local)) {
            // Only a second or later block ends the line before it: "<div>a</div><div>b</div>"
            // gives "a", "\n", "b".
            if (blocks++ > 0)
                endLine(el.start, el.start); // stands for no bytes
        } else if (local == "br") {
            // A br's piece covers its bytes, so that replaceText can delete it.
            endLine(el.start, el.end);
        }
    }
    takeTextsBefore(b.contentEnd);
    return result;
}

QString VmlDrawing::text(std::size_t shape) const
{
    QString result;
    for (const Piece &p : pieces(textbox(shape)))
        result += p.text;
    return result;
}

QString VmlDrawing::replacedText(std::size_t shape, int start, int length, const QString &replacement) const
{
    const QString old = text(shape);
    // Out-of-range positions are clamped: on "abc", start 5 and length 2 become 3 and 0, and the
    // replacement is appended.
    start = std::clamp(start, 0, int(old.size()));
    length = std::clamp(length, 0, int(old.size()) - start);
    return old.left(start) + replacement + old.mid(start + length);
}

std::optional<char32_t> VmlDrawing::firstUncarried(QStringView text)
{
    QString breaks = text.toString();
    // encode writes both the vertical tab and LF as br, so only what is left after that swap needs
    // checking.
    breaks.replace(QLatin1Char('\v'), QLatin1Char('\n')); // written as br
    return firstUnwritable(breaks);
}

bool VmlDrawing::replaceText(std::size_t shape, int start, int length, const QString &replacement)
{
    const int box = textbox(shape);
    const std::vector<Piece> list = pieces(box);
    QString old;
    for (const Piece &p : list)
        old += p.text;
    const QString text = replacedText(shape, start, length, replacement);
    // The text is left alone when the edit changes nothing or holds a character that cannot be
    // carried, and false tells the caller so.
    if (text == old || firstUncarried(text))
        return false;
    const std::string encoded = encode(text);

    std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> edits;
    const auto first = std::find_if(list.begin(), list.end(), [](const Piece &p) { return !p.isBreak; });
    if (first != list.end()) {
        // The new text takes the place of the first run; the other runs and the breaks go, and
        // so do the blocks after the first run's own (their text is in the new one now).
        int firstBlock = -1;
        // Elements come in document order, so the last block that encloses the first run is the
        // innermost one.
        for (int e = 0; e < int(m_elements.size()); ++e)
            if (m_elements[std::size_t(e)].start < first->start && m_elements[std::size_t(e)].end > first->start
                && isBlock(localOf(m_elements[std::size_t(e)].name)) && inside(e, box))
                firstBlock = e;
        std::vector<std::pair<std::size_t, std::size_t>> gone;
        for (int e = box + 1; e < int(m_elements.size()) && m_elements[std::size_t(e)].start < m_elements[std::size_t(box)].contentEnd; ++e) {
            const Element &el = m_elements[std::size_t(e)];
            // A block after the first run goes whole unless it encloses the first run's block or
            // sits inside a block already going. "<div>a</div><div>b<br/>c</div>" loses the second
            // div.
            if (isBlock(localOf(el.name)) && el.start > first->start && !inside(firstBlock, e)
                && (gone.empty() || el.start >= gone.back().second))
                gone.emplace_back(el.start, el.end);
        }
        const auto covered = [&](std::size_t at) {
            return std::any_of(gone.begin(), gone.end(), [&](const auto &g) { return at >= g.first && at < g.second; });
        };
        for (const auto &g : gone)
            edits.push_back({g, std::string()});
        for (const Piece &p : list) {
            // Line ends between blocks cover no bytes, and pieces inside a removed block already
            // go with it, so no two edits cover the same bytes.
            if (p.start == p.end || covered(p.start))
                continue;
            // The first run takes the whole new text, its line ends written as br.
            edits.push_back({{p.start, p.end}, &p == &*first ? encoded : std::string()});
        }
    } else {
        // No character data: only the br elements are deleted.
        for (const Piece &p : list)
            if (p.start != p.end)
                edits.push_back({{p.start, p.end}, std::string()});
        // No text yet: into the innermost first element of the first block, or a new block.
        int target = -1;
        if (box >= 0)
            for (int e = box + 1; e < int(m_elements.size()) && m_elements[std::size_t(e)].start < m_elements[std::size_t(box)].contentEnd; ++e)
                if (target < 0 ? isBlock(localOf(m_elements[std::size_t(e)].name))
                               : m_elements[std::size_t(e)].parent == target && localOf(m_elements[std::size_t(e)].name) != "br")
                    target = e;
        if (target >= 0) {
            const Element &t = m_elements[std::size_t(target)];
            if (t.selfClosing) {
                std::string tag = m_bytes.substr(t.start, t.tagEnd - t.start);
                // The last '/' of the start tag is the one in "/>", so "<div/>" becomes
                // "<div>text</div>".
                tag.erase(tag.rfind('/'), 1);
                edits.push_back({{t.start, t.end}, tag + encoded + "</" + t.name + ">"});
            } else {
                edits.push_back({{t.tagEnd, t.tagEnd}, encoded});
            }
        } else if (box >= 0) {
            const Element &t = m_elements[std::size_t(box)];
            if (t.selfClosing) {
                std::string tag = m_bytes.substr(t.start, t.tagEnd - t.start);
                tag.erase(tag.rfind('/'), 1);
                edits.push_back({{t.start, t.end}, tag + "<div>" + encoded + "</div></" + t.name + ">"});
            } else {
                edits.push_back({{t.tagEnd, t.tagEnd}, "<div>" + encoded + "</div>"});
            }
        } else {
            // A new text box goes before the client data, with the shape's own VML prefix.
            const int shapeElement = m_shapeElements[shape];
            const std::string v(prefixOf(m_elements[std::size_t(shapeElement)].name));
            // "v:shape" gives "v:textbox". An unprefixed shape gives an unprefixed text box.
            const std::string name = v.empty() ? "textbox" : v + ":textbox";
            const int data = child(shapeElement, ns::VmlExcel, "ClientData");
            const std::size_t at = m_elements[std::size_t(data)].start;
            edits.push_back({{at, at}, "<" + name + "><div>" + encoded + "</div></" + name + ">"});
        }
    }
    splice(std::move(edits));
    return true;
}

void VmlDrawing::remove(std::size_t shape)
{
    const Element &e = m_elements[std::size_t(m_shapeElements[shape])];
    // The rescan drops the shape, so each later shape's index falls by one.
    splice({{{e.start, e.end}, std::string()}});
}

bool VmlDrawing::rewriteFormulas(const std::function<std::optional<std::string>(std::string_view)> &rewrite)
{
    // A macro (FmlaMacro) names a procedure, not cells, and stays.
    static constexpr std::string_view Formulas[] = {"FmlaLink", "FmlaRange", "FmlaTxbx", "FmlaGroup", "FmlaPict"};
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> edits;
    for (int e = 0; e < int(m_elements.size()); ++e) {
        const Element &element = m_elements[std::size_t(e)];
        // Only direct children of client data with one of these names are rewritten.
        if (element.parent < 0 || !is(element.parent, ns::VmlExcel, "ClientData")
            || std::none_of(std::begin(Formulas), std::end(Formulas), [&](std::string_view f) { return is(e, ns::VmlExcel, f); }))
            continue;
        const std::string text = decode(std::string_view(m_bytes).substr(element.tagEnd, element.contentEnd - element.tagEnd)).toStdString();
        if (text.empty())
            continue;
        // The callback returns nullopt to leave a formula as it is. A formula with no text is
        // never passed to it.
        if (const std::optional<std::string> changed = rewrite(text))
            edits.push_back({{element.tagEnd, element.contentEnd}, encode(QString::fromStdString(*changed))});
    }
    if (edits.empty())
        return false;
    splice(std::move(edits));
    return true;
}

void VmlDrawing::splice(std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> edits)
{
    // Last first, so that earlier offsets hold; at one offset a removal before an insertion.
    std::sort(edits.begin(), edits.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // All of the offsets refer to the bytes before any edit.
    for (const auto &[range, text] : edits)
        m_bytes.replace(range.first, range.second - range.first, text);
    // Rebuilds the elements, texts and shapes from the new bytes, which also numbers the
    // unnumbered shapes again.
    scan();
}

} // namespace ooxml
