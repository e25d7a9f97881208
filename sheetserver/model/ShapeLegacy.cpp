#include "sheetserver/model/ShapeLegacy.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/CommentsPart.h"
#include "sheetserver/ooxml/ControlProperties.h"
#include "sheetserver/ooxml/PartName.h"
#include "sheetserver/ooxml/SheetGeometry.h"
#include "sheetserver/ooxml/TextEscape.h"
#include "sheetserver/ooxml/ThreadedComments.h"

#include <set>

namespace sheet {

namespace {

// The kinds of legacy shape the sheet lists, by their client data's object type.
struct Kind
{
    const char *objectType;
    int formControlType; // -1 for a note
    const char *name;    // the application's default name before the number
    bool caption;
};

constexpr Kind kKinds[] = {
    {"Note", -1, "Comment", true},        {"Button", 0, "Button", true},      {"Checkbox", 1, "Check Box", true},
    {"Drop", 2, "Drop Down", false},      {"Edit", 3, "Edit Box", false},     {"GBox", 4, "Group Box", true},
    {"Label", 5, "Label", true},          {"List", 6, "List Box", false},     {"Radio", 7, "Option Button", true},
    {"Scroll", 8, "Scroll Bar", false},   {"Spin", 9, "Spinner", false},
};

const Kind *kindOf(const ooxml::VmlDrawing::Shape &shape)
{
    for (const Kind &k : kKinds)
        if (shape.objectType == k.objectType)
            return &k;
    return nullptr;
}

ooxml::CellRef noteCell(const ooxml::VmlDrawing::Shape &shape)
{
    return {shape.row + 1, shape.column + 1};
}

// The legacy drawings read last, by workbook and part. A walk over a sheet's shapes asks for
// the drawing in every call; reading and scanning a drawing of many notes each time would cost
// more than the walk. Only this module writes these parts, and it writes through the cached
// drawing, so an entry stays true while its workbook lives.
struct CachedDrawing
{
    std::weak_ptr<WorkbookSession> book;
    std::string part;
    std::shared_ptr<ooxml::VmlDrawing> drawing;
};

std::vector<CachedDrawing> &drawingCache()
{
    // Each thread has its own object models.
    static thread_local std::vector<CachedDrawing> cache;
    std::erase_if(cache, [](const CachedDrawing &c) { return c.book.expired(); });
    return cache;
}

// The drawing as cached, or as the package holds it (not cached then); null when it cannot be
// read.
std::shared_ptr<ooxml::VmlDrawing> drawingOf(WorkbookSession &book, const std::string &part, bool *cached = nullptr)
{
    for (const CachedDrawing &c : drawingCache())
        if (c.book.lock().get() == &book && c.part == part) {
            if (cached)
                *cached = true;
            return c.drawing;
        }
    if (cached)
        *cached = false;
    std::string bytes;
    if (!book.document().document().package().read(ooxml::partname::toEntry(part), bytes))
        return nullptr;
    return std::make_shared<ooxml::VmlDrawing>(std::move(bytes));
}

std::shared_ptr<ooxml::VmlDrawing> cachedDrawing(const std::shared_ptr<WorkbookSession> &book, const std::string &part)
{
    bool cached = false;
    std::shared_ptr<ooxml::VmlDrawing> drawing = drawingOf(*book, part, &cached);
    if (!drawing || cached)
        return drawing;
    std::vector<CachedDrawing> &cache = drawingCache();
    constexpr std::size_t Kept = 8;
    if (cache.size() >= Kept)
        cache.erase(cache.begin());
    cache.push_back({book, part, std::move(drawing)});
    return cache.back().drawing;
}

} // namespace

bool rewriteLegacyFormulas(WorkbookSession &book, int sheet, const std::function<std::optional<std::string>(std::string_view)> &rewrite)
{
    const std::string part = ooxml::legacyDrawingPartOf(book.document().document(), book.sheetPart(sheet).partOutsideRows());
    const std::shared_ptr<ooxml::VmlDrawing> drawing = part.empty() ? nullptr : drawingOf(book, part);
    if (!drawing || !drawing->rewriteFormulas(rewrite))
        return false;
    book.document().document().package().write(ooxml::partname::toEntry(part), drawing->bytes());
    return true;
}

std::optional<LegacyShapes> LegacyShapes::of(const std::shared_ptr<WorkbookSession> &book, int sheet)
{
    ooxml::Document &doc = book->document().document();
    const std::string part = ooxml::legacyDrawingPartOf(doc, book->sheetPart(sheet).partOutsideRows());
    std::shared_ptr<ooxml::VmlDrawing> drawing = part.empty() ? nullptr : cachedDrawing(book, part);
    if (!drawing)
        return std::nullopt;
    return LegacyShapes(*book, sheet, part, std::move(drawing));
}

LegacyShapes::LegacyShapes(WorkbookSession &book, int sheet, std::string part, std::shared_ptr<ooxml::VmlDrawing> drawing)
    : m_session(&book), m_sheet(sheet), m_partName(std::move(part)), m_drawing(std::move(drawing))
{
}

std::optional<ooxml::CommentsPart> LegacyShapes::comments() const
{
    ooxml::Document &doc = m_session->document().document();
    const std::string name = ooxml::commentsPartOf(doc, m_session->sheetPart(m_sheet).partName());
    ooxml::XmlPart *part = name.empty() ? nullptr : doc.part(name);
    return part ? std::optional<ooxml::CommentsPart>(*part) : std::nullopt;
}

std::vector<std::size_t> LegacyShapes::listed() const
{
    std::vector<std::size_t> result;
    std::optional<std::set<ooxml::CellRef>> noted;
    for (std::size_t i = 0; i < m_drawing->shapes().size(); ++i) {
        const ooxml::VmlDrawing::Shape &s = m_drawing->shapes()[i];
        const Kind *kind = kindOf(s);
        if (!kind)
            continue;
        if (kind->formControlType < 0) {
            // A note box whose comment is gone shows nothing: the application drops it.
            if (!noted) {
                const std::optional<ooxml::CommentsPart> notes = comments();
                const std::vector<ooxml::CellRef> cells = notes ? notes->cells() : std::vector<ooxml::CellRef>();
                noted.emplace(cells.begin(), cells.end());
            }
            if (!noted->contains(noteCell(s)))
                continue;
        }
        result.push_back(i);
    }
    return result;
}

int LegacyShapes::find(unsigned shapeId) const
{
    const int index = m_drawing->indexOf(shapeId);
    if (index < 0 || !kindOf(m_drawing->shapes()[std::size_t(index)]))
        return -1;
    if (isNote(std::size_t(index))) {
        const std::optional<ooxml::CommentsPart> notes = comments();
        if (!notes || !notes->has(noteCell(m_drawing->shapes()[std::size_t(index)])))
            return -1;
    }
    return index;
}

bool LegacyShapes::isNote(std::size_t shape) const
{
    return formControlType(shape) < 0;
}

int LegacyShapes::formControlType(std::size_t shape) const
{
    const Kind *kind = kindOf(m_drawing->shapes()[shape]);
    return kind ? kind->formControlType : -1;
}

bool LegacyShapes::hasText(std::size_t shape) const
{
    const Kind *kind = kindOf(m_drawing->shapes()[shape]);
    return kind && kind->caption;
}

QString LegacyShapes::name(std::size_t shape) const
{
    const ooxml::VmlDrawing::Shape &s = m_drawing->shapes()[shape];
    if (!isNote(shape))
        if (const auto own = ooxml::controls::name(m_session->sheetPart(m_sheet).partOutsideRows(), s.shapeId))
            return QString::fromStdString(*own);
    // A shape renamed keeps its name in its id ("Button_x0020_1"); the generated ids are
    // "_x0000_s" and the shape's number, or, from writers that number nothing, "shape_" and
    // a number that every shape shares.
    if (!s.id.empty() && s.id.rfind("_x0000_s", 0) != 0 && !(s.generatedNumber && s.id.rfind("shape_", 0) == 0))
        return QString::fromStdString(ooxml::decodeTextEscapes(s.id));
    // Numbers count within the drawing's block of 1024; the numbers the drawing gave count
    // from 1 in document order.
    const long number = s.generatedNumber ? long(s.shapeId - ooxml::VmlDrawing::UnnumberedBase) + 1
                                          : long(s.shapeId) - 1024L * m_drawing->idBlock();
    const Kind *kind = kindOf(s);
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(kind ? kind->name : "Shape")).arg(number > 0 ? number : long(s.shapeId));
}

std::optional<ooxml::VmlDrawing::Box> LegacyShapes::box(std::size_t shape) const
{
    const ooxml::SheetGeometry geometry(m_session->sheetPart(m_sheet).part());
    return m_drawing->box(shape, geometry);
}

QString LegacyShapes::text(std::size_t shape) const
{
    if (!isNote(shape))
        return m_drawing->text(shape);
    const std::optional<ooxml::CommentsPart> notes = comments();
    return notes ? notes->text(noteCell(m_drawing->shapes()[shape])) : QString();
}

void LegacyShapes::replaceText(std::size_t shape, int start, int length, const QString &replacement)
{
    if (isNote(shape)) {
        std::optional<ooxml::CommentsPart> notes = comments();
        if (notes && notes->replaceText(noteCell(m_drawing->shapes()[shape]), start, length, replacement))
            m_session->markChanged();
        return;
    }
    // A caption has no escape for what XML cannot hold: such a character is refused, never left
    // out of the caption.
    const QString text = m_drawing->replacedText(shape, start, length, replacement);
    if (const std::optional<char32_t> c = ooxml::VmlDrawing::firstUncarried(text))
        raiseUnstorable(*c, QStringLiteral("The caption of '%1'").arg(name(shape)));
    if (m_drawing->replaceText(shape, start, length, replacement))
        store();
}

void LegacyShapes::remove(std::size_t shape)
{
    const ooxml::VmlDrawing::Shape s = m_drawing->shapes()[shape];
    ooxml::Document &doc = m_session->document().document();
    ooxml::Worksheet &sheet = m_session->sheetPart(m_sheet);
    if (isNote(shape)) {
        if (std::optional<ooxml::CommentsPart> notes = comments())
            notes->remove(noteCell(s));
        ooxml::threadedcomments::removeThread(doc, sheet.partName(), noteCell(s));
    } else {
        ooxml::controls::remove(doc, sheet.partOutsideRows(), s.shapeId);
    }
    m_drawing->remove(shape);
    store();
}

void LegacyShapes::store()
{
    m_session->document().document().package().write(ooxml::partname::toEntry(m_partName), m_drawing->bytes());
    m_session->markChanged();
}

} // namespace sheet
