/*
 * Reads and edits one worksheet part held by an XmlPart, whose rows may be live DOM elements or
 * rows kept as text that are parsed only when needed. Reads find a row through m_rows, a row index
 * sorted by row number, and then a cell through a cursor that resumes along the same row. Text
 * rows are parsed into scratch documents, one at a time or in batches of rows that lie next to
 * each other. Writes first parse the row into the DOM (writeRow, cellForEdit, cellForWrite), and
 * every cell write goes through prepareWrite or cellForWrite, which records the cell and voids the
 * cached cell summaries. The row index, the summaries, the formula index and the link anchors are
 * built lazily, and their memory and the scratch documents' memory are charged to the part's
 * account.
 */
#include "sheetserver/ooxml/Worksheet.h"

#include "sheetserver/ooxml/ElementOrder.h"
#include "sheetserver/ooxml/FormulaChars.h"
#include "sheetserver/ooxml/FormulaShift.h"
#include "sheetserver/ooxml/SharedStrings.h"
#include "sheetserver/ooxml/TextEscape.h"

#include <QScopeGuard>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace ooxml {

namespace {

// The column a c element stands in: its r, or one after the previous cell's.
int cellColumn(pugi::xml_node c, int previous)
{
    // value() of a missing attribute is an empty string, so a cell without r takes the fallback
    // below.
    const char *r = c.attribute("r").value();
    // An unreadable r also falls through: cells "A1", (no r), (no r) stand in columns 1, 2 and 3.
    if (*r) {
        const CellRef ref = CellRef::parse(r);
        if (ref.isValid())
            return ref.column;
    }
    return previous + 1;
}

// As with cells, a row without r follows the previous one; rows 4 and (no r) stand in rows 4 and
// 5.
int rowNumber(pugi::xml_node row, int previous)
{
    const pugi::xml_attribute r = row.attribute("r");
    return r ? r.as_int() : previous + 1;
}

// to_chars without a format writes the shortest text that reads back to the same double (0.1 gives
// "0.1", 1e21 gives "1e+21"), and 32 bytes hold any such text.
std::string numberText(double v)
{
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

using formulachars::utf16Length;

std::string withEquals(std::string_view formula)
{
    std::string text(1, '=');
    text += formula;
    return text;
}

// Text with the form that stays valid where the schema wants a double (inf and nan do not).
bool finite(double v)
{
    // NaN fails v == v; for an infinity, v - v is NaN and so is not 0. Every finite value passes
    // both tests.
    return v == v && v - v == 0;
}

} // namespace

// Both memory accounts come from the part, so the indexes and scratch documents are counted
// against the same workbook.
Worksheet::Worksheet(XmlPart &part, SharedStringsProvider strings)
    : m_part(part), m_n(part.main()), m_strings(std::move(strings)), m_indexMemory(part.account()),
      m_scratchMemory(part.account())
{
    m_sheetData = m_n.child(part.root(), "sheetData");
    // The sheetData element is put in its schema position when the part has none, so m_sheetData
    // is a valid parent for the rows created later.
    if (!m_sheetData)
        m_sheetData = order::insertInOrder(part.root(), m_n, order::Worksheet, "sheetData");
}

// A sheet of many cells keeps an entry per row and per cell: counted with its workbook (an
// account that has no room is left exhausted, and the workbook is refused).
void Worksheet::chargeIndexes() const
{
    (void)m_indexMemory.resize(m_rows.capacity() * sizeof(RowEntry) + m_summaries.capacity() * sizeof(CellSummary));
}

// A row's elements cost about ten times its text (a node is 64 bytes, an attribute 40, for a
// cell of ten characters), and the document keeps a copy of the text besides.
constexpr std::uint64_t ScratchBytesPerTextByte = 11;

// charged is what this one scratch document holds now, and m_scratchCharged is the total over all
// scratch documents; both are updated together.
bool Worksheet::parseScratch(pugi::xml_document &document, std::string_view bytes, std::uint64_t *charged) const
{
    // What the document held before goes first, so that its charge can go too.
    document.reset();
    // Example: 1100 bytes charged in all, 500 of them for this document, gives others = 600; a row
    // of 100 bytes then asks for 600 + 1100.
    const std::uint64_t others = m_scratchCharged - *charged;
    *charged = 0;
    m_scratchCharged = others;
    // With no room, the charge shrinks back to the other documents alone and this document stays
    // empty with a charge of 0.
    if (!m_scratchMemory.resize(others + bytes.size() * ScratchBytesPerTextByte)) {
        (void)m_scratchMemory.resize(others);
        return false;
    }
    *charged = bytes.size() * ScratchBytesPerTextByte;
    m_scratchCharged = others + *charged;
    // parse_fragment lets the text hold several row elements side by side, as forEachRow passes a
    // run of rows at once. A parse failure returns false but keeps the charge.
    return bool(document.load_buffer(bytes.data(), bytes.size(), XmlPart::ParseOptions | pugi::parse_fragment, pugi::encoding_utf8));
}

// --- reading ---------------------------------------------------------------------------

XmlPart &Worksheet::part()
{
    // When expandAll reports true, row nodes may have been replaced, so the row index, the cursor
    // and the scratch placeholders that may point at them are dropped.
    if (m_part.expandAll()) {
        m_rowsIndexed = false;
        resetCursor();
        for (ScratchRow &scratch : m_scratch)
            scratch.placeholder = {};
    }
    return m_part;
}

// The index is built once and kept until m_rowsIndexed is cleared. Entries are created in document
// order and sorted only when needed.
void Worksheet::indexRows() const
{
    if (m_rowsIndexed)
        return;
    m_rows.clear();
    int previous = 0;
    bool sorted = true;
    for (pugi::xml_node row = m_sheetData.first_child(); row; row = row.next_sibling()) {
        int r = 0;
        // Children that are neither row elements nor rows kept as text are not indexed.
        if (m_n.is(row, "row")) {
            r = rowNumber(row, previous);
        } else if (const XmlPart::DeferredRow *text = m_part.deferredRow(row); text && text->isRow) {
            r = text->numbered ? text->number : previous + 1;
        } else {
            continue;
        }
        // Only a strictly rising sequence counts as sorted; a repeated or falling row number
        // forces the sort.
        sorted = sorted && r > previous;
        m_rows.push_back({r, row});
        previous = r;
    }
    if (!sorted)
        std::stable_sort(m_rows.begin(), m_rows.end(), [](const RowEntry &a, const RowEntry &b) { return a.row < b.row; });
    m_rowsIndexed = true;
    chargeIndexes();
}

// Returns null when the sheet has no element for the row.
const Worksheet::RowEntry *Worksheet::rowEntry(int row) const
{
    indexRows();
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), row, [](const RowEntry &e, int r) { return e.row < r; });
    return it != m_rows.end() && it->row == row ? &*it : nullptr;
}

pugi::xml_node Worksheet::rowNode(int row, Scratch scratch) const
{
    // scratch chooses which scratch document a text row is parsed into, so a read of one row does
    // not drop another row that a caller still holds.
    const RowEntry *entry = rowEntry(row);
    return entry ? readRow(entry->node, scratch) : pugi::xml_node();
}

// A row element to read: the DOM's, or the row kept as text parsed into a scratch document
// (kept while the next reads are of the same row, as a walk along a row reads).
pugi::xml_node Worksheet::readRow(pugi::xml_node node, Scratch which) const
{
    // A row that the DOM holds is returned as it is.
    const XmlPart::DeferredRow *text = m_part.deferredRow(node);
    if (!text)
        return node;
    ScratchRow &scratch = m_scratch[which];
    // The scratch document is parsed again only when it holds another row, so reading a row cell
    // by cell parses it once.
    if (scratch.placeholder != node) {
        // The cursor may point into the document about to be replaced, so it goes first.
        resetCursor();
        // Cleared before the parse, so a failed parse does not leave the placeholder naming an
        // emptied document.
        scratch.placeholder = {};
        // Fails only when the account has no room: every row was parsed once at load.
        if (!parseScratch(scratch.document, m_part.deferredText(*text), &scratch.charged))
            return {};
        scratch.placeholder = node;
    }
    return m_n.child(scratch.document, "row");
}

// The row in the DOM, parsed into it first when it was kept as text.
pugi::xml_node Worksheet::writeRow(RowEntry &entry)
{
    // expand puts a new element in place of the text row: scratch documents and the cursor that
    // refer to the old node are dropped, and the entry takes the new node.
    if (m_part.deferredRow(entry.node)) {
        for (ScratchRow &scratch : m_scratch)
            if (scratch.placeholder == entry.node)
                scratch.placeholder = {};
        resetCursor();
        entry.node = m_part.expand(entry.node);
    }
    return entry.node;
}

// Unlike cellForWrite, this creates no row or cell and records no write: it returns null when the
// cell does not exist.
pugi::xml_node Worksheet::cellForEdit(CellRef ref)
{
    indexRows();
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), ref.row, [](const RowEntry &e, int r) { return e.row < r; });
    if (it == m_rows.end() || it->row != ref.row)
        return {};
    return findCell(writeRow(*it), ref.column);
}

void Worksheet::resetCursor() const
{
    m_cursorRow = {};
    m_cursorCell = {};
    m_cursorColumn = 0;
}

// A cursor (row, cell, column) remembers the last cell passed, so that lookups of rising columns
// in one row walk it only once.
pugi::xml_node Worksheet::findCell(pugi::xml_node row, int column) const
{
    int previous = 0;
    pugi::xml_node c = m_n.child(row, "c");
    // Resuming is possible only in the same row and at or to the right of the cursor; previous
    // starts at the cursor's column so that cells without r after it are numbered on from there.
    if (row == m_cursorRow && column >= m_cursorColumn) {
        if (column == m_cursorColumn)
            return m_cursorCell;
        previous = m_cursorColumn;
        c = m_n.next(m_cursorCell, "c");
    }
    for (; c; c = m_n.next(c, "c")) {
        const int at = cellColumn(c, previous);
        // Cells lie in column order, so a cell beyond the sought column ends the search with null.
        if (at > column)
            break;
        // Every cell passed lies left of the one sought: a later lookup may resume there.
        m_cursorRow = row;
        m_cursorCell = c;
        m_cursorColumn = at;
        if (at == column)
            return c;
        previous = at;
    }
    return {};
}

pugi::xml_node Worksheet::cellNode(CellRef ref) const
{
    const pugi::xml_node row = rowNode(ref.row);
    return row ? findCell(row, ref.column) : pugi::xml_node();
}

// Visits every indexed row in row order; rows kept as text are parsed into a scratch batch that
// lives only during this call, so a visited node must not be kept past it.
void Worksheet::forEachRow(const std::function<void(int, pugi::xml_node)> &visit, RowParts parts) const
{
    indexRows();
    // Rows kept as text are parsed a run at a time: the texts of neighbouring rows lie side by
    // side in the part. For their start tags alone, the tags are put together and closed.
    pugi::xml_document batch;
    std::uint64_t batchCharged = 0;
    // The guard releases the batch and its charge on every way out, a visitor's exception
    // included.
    const auto released = qScopeGuard([&] {
        batch.reset();
        m_scratchCharged -= batchCharged;
        (void)m_scratchMemory.resize(m_scratchCharged);
    });
    std::string tags;
    std::size_t i = 0;
    while (i < m_rows.size()) {
        // Rows that the DOM holds are visited directly.
        const XmlPart::DeferredRow *first = m_part.deferredRow(m_rows[i].node);
        if (!first) {
            visit(m_rows[i].row, m_rows[i].node);
            ++i;
            continue;
        }
        std::size_t end = i;
        std::uint32_t to = first->offset;
        tags.clear();
        // A run takes each following row whose text starts where the previous one ended, until the
        // run spans 1 MiB; the test comes before a row is added, so the last row can pass that
        // size.
        while (end < m_rows.size() && to - first->offset < (1u << 20)) {
            const XmlPart::DeferredRow *text = m_part.deferredRow(m_rows[end].node);
            if (!text || text->offset != to)
                break;
            // Every start tag is made self-closing: "<row r=\"3\">" becomes "<row r=\"3\"/>", and
            // "<row r=\"4\"/>" stays so. The rows visited then hold no cells.
            if (parts == RowParts::StartTags) {
                const std::string_view tag = m_part.deferredStartTag(*text);
                tags += tag.substr(0, tag.size() - 1);
                tags += tag.ends_with("/>") ? ">" : "/>";
            }
            to += text->length;
            ++end;
        }
        // Either the joined start tags, or the texts of the whole run, read straight from the part
        // in one span.
        const std::string_view bytes = parts == RowParts::StartTags
            ? std::string_view(tags)
            : std::string_view(m_part.deferredText(*first).data(), to - first->offset);
        // When the batch has no room or does not parse, the rows of the run are not visited.
        if (parseScratch(batch, bytes, &batchCharged)) {
            pugi::xml_node row = m_n.child(batch, "row");
            // The parsed rows come in the order of their texts, which is the order of m_rows[i,
            // end), so each is paired with its entry.
            for (; i < end && row; ++i, row = m_n.next(row, "row"))
                visit(m_rows[i].row, row);
        }
        i = end;
    }
}

// Each cell's column comes from its r or follows the previous cell of its row, as in cellColumn.
void Worksheet::forEachCell(const std::function<void(CellRef, pugi::xml_node)> &visit) const
{
    forEachRow([&](int row, pugi::xml_node node) {
        int previous = 0;
        for (pugi::xml_node c = m_n.child(node, "c"); c; c = m_n.next(c, "c")) {
            previous = cellColumn(c, previous);
            visit(CellRef{row, previous}, c);
        }
    });
}

namespace {

// The v element of a cell of type "s" (formula or not, its value is an entry's index), or null.
pugi::xml_node sharedStringValue(pugi::xml_node c, const XmlNames &n)
{
    // A missing t attribute reads as an empty string and so does not match "s".
    return std::strcmp(c.attribute("t").value(), "s") == 0 ? n.child(c, "v") : pugi::xml_node();
}

} // namespace

// uses[i] counts the cells that refer to shared string entry i; the vector grows to the highest
// index found.
void Worksheet::countSharedStrings(std::vector<int> &uses) const
{
    const auto use = [&uses](long long index) {
        // Negative indexes stand for no entry; indexes from 2^31 up are ignored, so that each
        // counted one fits an int.
        if (index < 0 || index >= (1ll << 31))
            return;
        if (std::size_t(index) >= uses.size())
            uses.resize(std::size_t(index) + 1, 0);
        ++uses[std::size_t(index)];
    };
    // The summaries hold every entry a cell uses, unless a formula's result is one.
    if (cellSummaries(); m_summariesCountShared) {
        for (const CellSummary &cell : m_summaries)
            use(cell.sharedString);
        return;
    }
    // Here a formula's cached result of type "s" is counted as a use.
    forEachCell([&](CellRef, pugi::xml_node c) {
        const pugi::xml_node v = sharedStringValue(c, m_n);
        use(v ? v.text().as_llong(-1) : -1);
    });
}

// newIndex maps an old entry index to its new one; indexes beyond it stay as they are.
void Worksheet::renumberSharedStrings(const std::vector<int> &newIndex)
{
    // Found first, changed after: the rows changed are parsed into the DOM, the others stay.
    std::vector<CellRef> cells;
    forEachCell([&](CellRef ref, pugi::xml_node c) {
        const pugi::xml_node v = sharedStringValue(c, m_n);
        const long long index = v ? v.text().as_llong(-1) : -1;
        // Only cells whose index really changes are listed, so rows without one stay as text.
        if (index >= 0 && std::size_t(index) < newIndex.size() && newIndex[std::size_t(index)] != index)
            cells.push_back(ref);
    });
    for (const CellRef ref : cells) {
        // cellForEdit parses the row into the DOM first, and the index is read again from that
        // node.
        pugi::xml_node v = sharedStringValue(cellForEdit(ref), m_n);
        v.text().set(newIndex[std::size_t(v.text().as_llong())]);
    }
    if (!cells.empty()) {
        // These cells change without cellForWrite, so m_written does not list them: the summaries
        // are voided and m_everything is set instead.
        m_summariesRead = false;
        m_everything = true;
        m_part.setChanged();
    }
}

// The summaries stay valid until a write clears m_summariesRead; each reading starts a new set of
// records of the writes made since.
const std::vector<Worksheet::CellSummary> &Worksheet::cellSummaries() const
{
    if (m_summariesRead)
        return m_summaries;
    // The counter is static, so its numbers rise across every worksheet: m_summariesPrevious and
    // m_summariesCurrent name the last two readings.
    static std::uint64_t readings = 0;
    m_summariesPrevious = m_summariesCurrent;
    m_summariesCurrent = ++readings;
    // The cells written since the previous reading move to m_writtenBefore, and the list starts
    // empty for the next writes; m_everything is moved the same way.
    m_writtenBefore.swap(m_written);
    m_written.clear();
    m_everythingBefore = m_everything;
    m_everything = false;
    m_summaries.clear();
    m_summariesSorted = true;
    m_summariesCountShared = true;
    std::vector<CellRange> arrays; // multi-cell array formulas
    // A sheet of tiny cells has as many summaries as it has bytes over ten: each growth is
    // charged before it is made, the old list and the new one side by side while it moves.
    bool full = false;
    // Grows the list by doubling, to at least 1024 entries. Example: at a capacity of 1024 it
    // charges the rows plus 1024 + 2048 summaries before reserving 2048, and chargeIndexes then
    // charges what is really held.
    const auto room = [this, &full] {
        if (full || m_summaries.size() < m_summaries.capacity())
            return !full;
        // Once the account refuses, full stays set and every later cell is passed over.
        const std::size_t grown = std::max<std::size_t>(1024, 2 * m_summaries.capacity());
        const std::uint64_t rows = m_rows.capacity() * sizeof(RowEntry);
        full = !m_indexMemory.resize(rows + (m_summaries.capacity() + grown) * sizeof(CellSummary));
        if (!full)
            m_summaries.reserve(grown);
        chargeIndexes();
        return !full;
    };
    forEachCell([this, &arrays, &room](CellRef ref, pugi::xml_node c) {
        if (!room())
            return; // the workbook is refused: its account is exhausted
        CellSummary summary{ref};
        const char *type = "";
        // t, s, cm and vm are unqualified attributes.
        for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) {
            const char *name = a.name();
            if (name[0] == 't' && name[1] == '\0')
                type = a.value();
            else if (name[0] == 's' && name[1] == '\0')
                summary.style = a.as_int(0);
            else if ((name[0] == 'c' || name[0] == 'v') && name[1] == 'm' && name[2] == '\0')
                summary.metadata = true;
        }
        const char *value = "";
        bool hasValue = false;
        // Only the first v counts; an f marks the cell as a formula, and an array formula whose
        // ref spans more than one cell is kept for summariseArrayCells.
        for (pugi::xml_node child = c.first_child(); child; child = child.next_sibling()) {
            if (m_n.is(child, "f")) {
                summary.formula = true;
                if (std::strcmp(child.attribute("t").value(), "array") == 0)
                    if (const CellRange range = CellRange::parse(child.attribute("ref").value());
                        range.first.isValid() && !range.isSingleCell())
                        arrays.push_back(range);
            } else if (!hasValue && m_n.is(child, "v")) {
                value = child.text().get();
                hasValue = true;
            }
        }
        // For t="s", an index is recorded only for a plain cell whose v reads from 0 up to 2^31 -
        // 1.
        if (type[0] == 's' && type[1] == '\0') {
            const long long index = *value ? std::strtoll(value, nullptr, 10) : -1;
            // A formula whose result is a shared string leaves its entry unrecorded, and
            // countSharedStrings then reads the cells instead.
            if (summary.formula)
                m_summariesCountShared = false;
            else if (index >= 0 && index < (1ll << 31))
                summary.sharedString = int(index);
        } else if (!*type || std::strcmp(type, "n") == 0) {
            summary.plainNumber = std::strspn(value, "0123456789.eE+- ") == std::strlen(value);
        }
        // The list is sorted only while each cell comes after the previous one in row-major order;
        // currentSummary and the fast path below need that.
        if (!m_summaries.empty() && !(m_summaries.back().ref.row < ref.row
                                      || (m_summaries.back().ref.row == ref.row && m_summaries.back().ref.column < ref.column)))
            m_summariesSorted = false;
        m_summaries.push_back(summary);
    });
    summariseArrayCells(arrays);
    m_summariesRead = true;
    chargeIndexes();
    return m_summaries;
}

// The cells of a multi-cell array other than its first hold only values, but show the
// array's formula: a formulas search must see it there, and a value there is the formula's
// result (a shared string of it is not the cell's entry).
void Worksheet::summariseArrayCells(const std::vector<CellRange> &arrays) const
{
    // A cell inside an array shows the formula; its value is the formula's result, so any shared
    // string it holds is no longer its own entry.
    const auto mark = [this](CellSummary &cell) {
        cell.formula = true;
        if (cell.sharedString >= 0) {
            cell.sharedString = -1;
            m_summariesCountShared = false;
        }
    };
    // Without sorted summaries, each cell is tested against every array.
    if (!m_summariesSorted) {
        for (CellSummary &cell : m_summaries)
            if (std::any_of(arrays.begin(), arrays.end(), [&](const CellRange &a) { return a.contains(cell.ref); }))
                mark(cell);
        return;
    }
    // Row by row: an array of a whole column passes over the rest of each row's cells.
    const auto before = [](const CellSummary &c, CellRef r) {
        return c.ref.row < r.row || (c.ref.row == r.row && c.ref.column < r.column);
    };
    for (const CellRange &array : arrays) {
        auto it = m_summaries.begin();
        for (int row = array.first.row; row <= array.last.row && it != m_summaries.end(); ++row) {
            // The search starts from the previous row's end, so each array costs a binary search
            // per row that has cells.
            it = std::lower_bound(it, m_summaries.end(), CellRef{row, array.first.column}, before);
            for (; it != m_summaries.end() && it->ref.row == row && it->ref.column <= array.last.column; ++it)
                mark(*it);
            if (it != m_summaries.end() && it->ref.row > row)
                row = it->ref.row - 1; // rows without cells are passed at once
        }
    }
}

// Returns null unless the summaries are current and sorted, so callers then read the cell itself.
const Worksheet::CellSummary *Worksheet::currentSummary(CellRef ref) const
{
    if (!m_summariesRead || !m_summariesSorted)
        return nullptr;
    const auto it = std::lower_bound(m_summaries.begin(), m_summaries.end(), ref, [](const CellSummary &c, CellRef r) {
        return c.ref.row < r.row || (c.ref.row == r.row && c.ref.column < r.column);
    });
    return it != m_summaries.end() && it->ref == ref ? &*it : nullptr;
}

CellValue Worksheet::value(CellRef ref) const
{
    return value(cellNode(ref));
}

// A null cell gives the default CellValue.
CellValue Worksheet::value(pugi::xml_node c) const
{
    CellValue v;
    if (!c)
        return v;
    v.style = c.attribute("s").as_int(0);
    const char *t = c.attribute("t").value();
    const pugi::xml_node vNode = m_n.child(c, "v");
    const char *text = vNode.text().get();
    // A shared string cell without a value keeps the default type.
    if (std::strcmp(t, "s") == 0) {
        if (!*text)
            return v;
        // setText calls the provider with true; this read calls it with false, and without a table
        // the cell is Text with empty text.
        SharedStrings *sst = m_strings ? m_strings(false) : nullptr;
        const int index = std::atoi(text);
        v.type = CellValue::Type::Text;
        if (sst) {
            v.text = sst->text(index, &v.rich);
        }
    } else if (std::strcmp(t, "inlineStr") == 0) {
        v.type = CellValue::Type::Text;
        const pugi::xml_node is = m_n.child(c, "is");
        // Without an is element, the text comes from v, with its escapes decoded.
        v.text = is ? stringItemText(is, m_n) : decodeTextEscapes(text);
        v.rich = is && m_n.child(is, "r");
    } else if (std::strcmp(t, "str") == 0 || std::strcmp(t, "d") == 0) {
        if (vNode) {
            v.type = CellValue::Type::Text;
            v.text = decodeTextEscapes(text);
        }
    } else if (std::strcmp(t, "b") == 0) {
        if (*text) {
            v.type = CellValue::Type::Boolean;
            // Only "1" or "true" is true; any other non-empty value is false.
            v.boolean = std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0;
        }
    } else if (std::strcmp(t, "e") == 0) {
        // An error keeps its literal as it is, even when empty.
        v.type = CellValue::Type::Error;
        v.text = text;
    } else if (*text) {
        v.type = CellValue::Type::Number;
        const char *end = text + std::strlen(text);
        const char *start = text;
        while (start < end && *start == ' ')
            ++start;
        if (start < end && *start == '+')
            ++start;
        std::from_chars(start, end, v.number);
    }
    return v;
}

// Built once from every cell: shared group ids mapped to their master cell, and the array formulas
// with their ranges.
void Worksheet::indexFormulas() const
{
    if (m_formulasIndexed)
        return;
    m_sharedMasters.clear();
    m_arrays.clear();
    forEachCell([this](CellRef ref, pugi::xml_node c) {
        const pugi::xml_node f = m_n.child(c, "f");
        if (!f)
            return;
        const char *t = f.attribute("t").value();
        // Only the cell whose shared f has a ref is the master; with a repeated si, emplace keeps
        // the first one found.
        if (std::strcmp(t, "shared") == 0 && f.attribute("ref"))
            m_sharedMasters.emplace(f.attribute("si").value(), ref);
        else if (std::strcmp(t, "array") == 0) {
            CellRange range = CellRange::parse(f.attribute("ref").value());
            // An array without a readable ref covers only its own cell.
            if (!range.first.isValid())
                range = CellRange{ref, ref};
            m_arrays.push_back({range, ref});
        }
    });
    m_formulasIndexed = true;
}

// Only a shared formula that has no ref and no text of its own takes its master's text; every
// other f returns its own text.
std::string Worksheet::masterText(pugi::xml_node f, CellRef ref) const
{
    if (std::strcmp(f.attribute("t").value(), "shared") != 0 || f.attribute("ref") || *f.text().get())
        return f.text().get();
    indexFormulas();
    const auto it = m_sharedMasters.find(f.attribute("si").value());
    // A group whose master cannot be found gives an empty text.
    if (it == m_sharedMasters.end())
        return {};
    // Read through a scratch of its own: the caller's cell may be a scratch row's.
    const CellRef master = it->second;
    const pugi::xml_node masterRow = rowNode(master.row, ForMasters);
    const std::string text = m_n.child(masterRow ? findCell(masterRow, master.column) : pugi::xml_node(), "f").text().get();
    // The dependents keep the text they show, but they are rewritten: nothing derived from
    // the cells is kept past this.
    m_everything = true;
    // The master's text shifted by the distance between the cells: from a master at B2 to a cell
    // at B4 the shift is 2 rows and 0 columns.
    return shiftFormula(text, ref.row - master.row, ref.column - master.column);
}

// Returns the formula with "=" in front, or an empty string for a cell that shows none.
std::string Worksheet::formula(CellRef ref, pugi::xml_node cell) const
{
    if (const pugi::xml_node f = m_n.child(cell, "f")) {
        const std::string text = masterText(f, ref);
        return text.empty() ? std::string() : withEquals(text);
    }
    indexFormulas();
    // A cell inside an array but not at its master has no f, yet shows the array's formula, read
    // from the master through its own scratch.
    for (const ArrayEntry &a : m_arrays) {
        if (a.range.contains(ref)) {
            const pugi::xml_node row = rowNode(a.master.row, ForMasters);
            return withEquals(m_n.child(row ? findCell(row, a.master.column) : pugi::xml_node(), "f").text().get());
        }
    }
    return {};
}

Worksheet::Content Worksheet::content(CellRef ref) const
{
    // A shared formula's master is read through a scratch row of its own: cell stays valid.
    const pugi::xml_node cell = cellNode(ref);
    // The cell is found before the formula is read: the master, if any, goes through a separate
    // scratch, so the parsed cell stays valid for value.
    std::string text = formula(ref, cell);
    return {value(cell), std::move(text)};
}

// The first array whose range holds the cell, or null.
const Worksheet::ArrayEntry *Worksheet::arrayEntry(CellRef ref) const
{
    indexFormulas();
    for (const ArrayEntry &a : m_arrays)
        if (a.range.contains(ref))
            return &a;
    return nullptr;
}

CellRange Worksheet::arrayRange(CellRef ref) const
{
    const ArrayEntry *array = arrayEntry(ref);
    return array ? array->range : CellRange();
}

CellRef Worksheet::arrayFormulaCell(CellRef ref) const
{
    const ArrayEntry *array = arrayEntry(ref);
    return array ? array->master : CellRef();
}

int Worksheet::styleIndex(CellRef ref) const
{
    // A style is read from the summaries when they are current, else from the cell; a missing cell
    // has style 0.
    if (const CellSummary *summary = currentSummary(ref))
        return summary->style;
    return cellNode(ref).attribute("s").as_int(0);
}

// Only cells with a v, f or is element count, so cells that hold only a style are left out; a
// sheet without any gives an invalid range.
CellRange Worksheet::usedRange() const
{
    CellRange range;
    forEachCell([&](CellRef ref, pugi::xml_node c) {
        if (!m_n.child(c, "v") && !m_n.child(c, "f") && !m_n.child(c, "is"))
            return;
        if (!range.first.isValid()) {
            range.first = range.last = ref;
            return;
        }
        range.first.row = std::min(range.first.row, ref.row);
        range.first.column = std::min(range.first.column, ref.column);
        range.last.row = std::max(range.last.row, ref.row);
        range.last.column = std::max(range.last.column, ref.column);
    });
    return range;
}

// part() parses every text row into the DOM first, so the element rewrite sees every f in the
// rows.
bool Worksheet::rewriteFormulas(const std::function<std::optional<std::string>(std::string_view)> &rewrite)
{
    // Formulas live in the rows (f) and outside them (formula, formula1, formula2, xm:f). What
    // the sheet keeps of its cells (summaries, formula groups) does not depend on their text.
    return rewriteElementTexts(part(), {"f", "formula", "formula1", "formula2"}, rewrite);
}

bool Worksheet::hasFormulas() const
{
    // This counts array cells too, which summariseArrayCells marks as formulas.
    const std::vector<CellSummary> &cells = cellSummaries();
    return std::any_of(cells.begin(), cells.end(), [](const CellSummary &c) { return c.formula; });
}

// Only cells in the range whose f has text are offered to rewrite; a shared formula's dependents
// have none and are passed over.
bool Worksheet::rewriteCellFormulas(CellRange range, const std::function<std::optional<std::string>(std::string_view)> &rewrite)
{
    // Read first, written after: rows kept as text stay text unless one of their formulas changes.
    std::vector<std::pair<CellRef, std::string>> changes;
    forEachCell([&](CellRef ref, pugi::xml_node c) {
        if (!range.contains(ref))
            return;
        const std::string_view text = m_n.child(c, "f").text().get();
        if (text.empty())
            return;
        // An empty optional leaves the formula as it is.
        if (std::optional<std::string> changed = rewrite(text))
            changes.emplace_back(ref, std::move(*changed));
    });
    for (const auto &[ref, text] : changes)
        m_n.child(cellForEdit(ref), "f").text().set(text.c_str());
    if (!changes.empty())
        m_part.setChanged();
    return !changes.empty();
}

// Starts at (1, 1), so an empty sheet gives A1; every c element counts, even an empty one.
CellRef Worksheet::lastCell() const
{
    CellRef last{1, 1};
    forEachCell([&last](CellRef ref, pugi::xml_node) {
        last.row = std::max(last.row, ref.row);
        last.column = std::max(last.column, ref.column);
    });
    return last;
}

// --- writing ---------------------------------------------------------------------------

pugi::xml_node Worksheet::rowForWrite(int row, RowCreation creation)
{
    indexRows();
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), row, [](const RowEntry &e, int r) { return e.row < r; });
    if (it != m_rows.end() && it->row == row)
        return writeRow(*it);
    if (creation == RowCreation::Find)
        return {};
    // The name is qualified the way the part names its elements.
    const std::string name = m_n.q("row");
    pugi::xml_node node = it != m_rows.end() ? m_sheetData.insert_child_before(name.c_str(), it->node)
                                             : m_sheetData.append_child(name.c_str());
    node.append_attribute("r").set_value(row);
    m_rows.insert(it, RowEntry{row, node});
    return node;
}

// Returns the cell, creating its row and the cell as needed; each call voids the summaries and
// records the cell in m_written.
pugi::xml_node Worksheet::cellForWrite(CellRef ref)
{
    // Every write to a cell comes through here.
    m_summariesRead = false;
    m_written.push_back(ref);
    pugi::xml_node row = rowForWrite(ref.row, RowCreation::Create);
    int previous = 0;
    pugi::xml_node before;
    // The search stops at the first cell beyond the column, which the new cell is put before.
    for (pugi::xml_node c = m_n.child(row, "c"); c; c = m_n.next(c, "c")) {
        previous = cellColumn(c, previous);
        if (previous == ref.column)
            return c;
        if (previous > ref.column) {
            before = c;
            break;
        }
    }
    const std::string name = m_n.q("c");
    pugi::xml_node c;
    // A cell without r after the new one now stands one column further on.
    m_cursorRow = {};
    // With no later cell, the new one goes before the row's extLst, if any, since extLst ends the
    // row.
    if (before)
        c = row.insert_child_before(name.c_str(), before);
    else if (const pugi::xml_node ext = m_n.child(row, "extLst"))
        c = row.insert_child_before(name.c_str(), ext);
    else
        c = row.append_child(name.c_str());
    // The new cell always gets r, so its column does not depend on the cells before it.
    c.append_attribute("r").set_value(ref.toString().c_str());
    // Keep the row's spans hint covering its cells.
    if (pugi::xml_attribute spans = row.attribute("spans")) {
        const std::string s = spans.value();
        const std::size_t colon = s.find(':');
        // Only a single "lo:hi" hint is widened; a list of several spans separated by spaces is
        // left as it is. Example: "2:5" and column 8 give "2:8".
        if (colon != std::string::npos && s.find(' ') == std::string::npos) {
            const int lo = std::atoi(s.c_str()), hi = std::atoi(s.c_str() + colon + 1);
            if (ref.column < lo || ref.column > hi)
                spans.set_value((std::to_string(std::min(lo, ref.column)) + ":" + std::to_string(std::max(hi, ref.column))).c_str());
        }
    }
    extendDimension(ref);
    return c;
}

// Widens the sheet's dimension element to hold the cell; a sheet without one is left without.
void Worksheet::extendDimension(CellRef ref)
{
    pugi::xml_node dim = m_n.child(m_part.root(), "dimension");
    if (!dim)
        return;
    CellRange range = CellRange::parse(dim.attribute("ref").value());
    // The new cell's row was added already, so an empty sheet has one row here. Example: an empty
    // sheet's "A1" and a write to C3 give "C3", not "A1:C3".
    if (!range.first.isValid() || (range.isSingleCell() && m_rows.size() <= 1 && range.first == CellRef{1, 1}
                                   && !cellNode(CellRef{1, 1}))) {
        range = CellRange{ref, ref}; // "A1" on an empty sheet stands for nothing
    } else if (range.contains(ref)) {
        return;
    }
    // Otherwise the range grows to hold the cell: "A1:B2" and D5 give "A1:D5".
    range.first.row = std::min(range.first.row, ref.row);
    range.first.column = std::min(range.first.column, ref.column);
    range.last.row = std::max(range.last.row, ref.row);
    range.last.column = std::max(range.last.column, ref.column);
    dim.attribute("ref").set_value(range.toString().c_str());
}

// Clears a cell for a new content and returns it through cell; the caller writes the content only
// when the result succeeds.
Result Worksheet::prepareWrite(CellRef ref, pugi::xml_node &cell)
{
    if (!ref.isValid())
        return Result::failure(Result::InvalidArgument, QString(), QStringLiteral("no such cell"),
                               QString::fromStdString(partName()));
    const CellRange array = arrayRange(ref);
    // A cell of an array that spans several cells cannot be written alone; a one-cell array can,
    // and leaves the index.
    if (array.first.isValid() && !array.isSingleCell())
        return Result::failure(Result::PartOfArray, QString(),
                               QStringLiteral("cell %1 is part of the array formula in %2")
                                   .arg(QString::fromStdString(ref.toString()), QString::fromStdString(array.toString())),
                               QString::fromStdString(partName()));
    cell = cellForWrite(ref);
    if (const pugi::xml_node f = m_n.child(cell, "f")) {
        // Keep the formula index right without a new scan of the sheet: a shared group
        // becomes plain formulas, a one-cell array leaves the list.
        const char *t = f.attribute("t").value();
        if (std::strcmp(t, "shared") == 0)
            unshare(f.attribute("si").value());
        else if (std::strcmp(t, "array") == 0)
            std::erase_if(m_arrays, [ref](const ArrayEntry &a) { return a.master == ref; });
        m_formulasChanged = true;
    }
    // Removing a null node does nothing, so a cell without f is handled too.
    cell.remove_child(m_n.child(cell, "f"));
    // The value and its type go before the new content is written; a shared string reference is
    // released there.
    dropValue(cell);
    cell.remove_attribute("cm"); // metadata that belonged to the old formula
    m_cellsChanged = true;
    m_part.setChanged();
    return Result();
}

// A shared string cell gives back its reference to the entry before its value goes.
void Worksheet::dropValue(pugi::xml_node cell)
{
    if (std::strcmp(cell.attribute("t").value(), "s") == 0 && m_strings)
        if (SharedStrings *sst = m_strings(false))
            sst->releaseReference(m_n.child(cell, "v").text().as_int(-1));
    // Only the value elements go: a kept f, as in setArrayFormula, stays.
    for (pugi::xml_node c = cell.first_child(); c;) {
        const pugi::xml_node next = c.next_sibling();
        if (m_n.is(c, "v") || m_n.is(c, "is"))
            cell.remove_child(c);
        c = next;
    }
    // The type, and metadata that belonged to the old value.
    cell.remove_attribute("t");
    cell.remove_attribute("vm");
}

// Expects the cell to have no t, as dropValue leaves it.
void Worksheet::setType(pugi::xml_node cell, const char *type)
{
    // t goes after r and s, where writers put it.
    pugi::xml_attribute after = cell.attribute("s");
    if (!after)
        after = cell.attribute("r");
    pugi::xml_attribute t = after ? cell.insert_attribute_after("t", after) : cell.append_attribute("t");
    t.set_value(type);
}

// The child goes in the order the schema gives a cell's children, so an f stays before a v.
pugi::xml_node Worksheet::addChild(pugi::xml_node cell, std::string_view local)
{
    return order::insertInOrder(cell, m_n, order::Cell, local);
}

Result Worksheet::setNumber(CellRef ref, double value)
{
    // A NaN or infinity is refused before prepareWrite, so the cell stays as it was.
    if (!finite(value))
        return Result::failure(Result::InvalidArgument, QString(), QStringLiteral("not a finite number"),
                               QString::fromStdString(partName()));
    pugi::xml_node cell;
    Result r = prepareWrite(ref, cell);
    // A number needs no t: a cell without one is numeric.
    if (r)
        addChild(cell, "v").text().set(numberText(value).c_str());
    return r;
}

Result Worksheet::setBoolean(CellRef ref, bool value)
{
    pugi::xml_node cell;
    Result r = prepareWrite(ref, cell);
    if (r) {
        setType(cell, "b");
        addChild(cell, "v").text().set(value ? "1" : "0");
    }
    return r;
}

Result Worksheet::setError(CellRef ref, std::string_view literal)
{
    pugi::xml_node cell;
    Result r = prepareWrite(ref, cell);
    if (r) {
        setType(cell, "e");
        addChild(cell, "v").text().set(std::string(literal).c_str());
    }
    return r;
}

Result Worksheet::setText(CellRef ref, std::string_view utf8, TextStorage storage)
{
    // The length is counted in UTF-16 units, the unit MaxTextLength is given in.
    if (utf16Length(utf8) > std::size_t(MaxTextLength))
        return Result::failure(Result::InvalidArgument, QString(),
                               QStringLiteral("text longer than %1 characters").arg(MaxTextLength),
                               QString::fromStdString(partName()));
    SharedStrings *sst = nullptr;
    if (storage == TextStorage::SharedString) {
        // Without a shared string table, the text is stored inline instead.
        sst = m_strings ? m_strings(true) : nullptr;
        if (!sst)
            storage = TextStorage::InlineString;
    }
    // When the cell's own entry can take the text, the cell is not written at all, so no write is
    // recorded and the summaries stay valid.
    if (storage == TextStorage::SharedString && replaceSharedInPlace(ref, sst, utf8))
        return Result();
    pugi::xml_node cell;
    Result r = prepareWrite(ref, cell);
    if (!r)
        return r;
    if (storage == TextStorage::SharedString) {
        // The entry's reference is counted here and released by dropValue when the cell is cleared
        // again.
        const int index = sst->add(utf8);
        sst->addReference(index);
        setType(cell, "s");
        addChild(cell, "v").text().set(index);
    } else {
        setType(cell, "inlineStr");
        writeStringItem(addChild(cell, "is"), m_n, utf8);
    }
    return r;
}

// A plain shared-string cell whose entry no other cell uses gets its new text in that entry:
// the cell, and so the sheet part, stays as it is.
bool Worksheet::replaceSharedInPlace(CellRef ref, SharedStrings *sst, std::string_view utf8)
{
    // The summary path excludes a formula too: its sharedString stays -1, and index -1 gives false
    // below.
    int index = -1;
    if (const CellSummary *summary = currentSummary(ref)) {
        if (summary->metadata || arrayRange(ref).first.isValid())
            return false;
        index = summary->sharedString;
    } else {
        const pugi::xml_node cell = cellNode(ref);
        // Without a summary, the cell itself must be a plain shared string cell: no metadata, no
        // formula and not in an array.
        if (!cell || std::strcmp(cell.attribute("t").value(), "s") != 0 || cell.attribute("cm") || cell.attribute("vm")
            || m_n.child(cell, "f") || arrayRange(ref).first.isValid())
            return false;
        index = m_n.child(cell, "v").text().as_int(-1);
    }
    // replaceInPlace decides whether the entry can take the new text.
    if (index < 0 || !sst->replaceInPlace(index, utf8))
        return false;
    m_cellsChanged = true; // formulas that read the cell recalculate on load
    return true;
}

Result Worksheet::checkFormulaLength(std::string_view formula) const
{
    // A formula of MaxFormulaLength - 1 units passes; one unit more, with its "=", is refused.
    if (utf16Length(formula) + 1 > std::size_t(MaxFormulaLength)) // the "=" counts
        return Result::failure(Result::InvalidArgument, QString(),
                               QStringLiteral("formula longer than %1 characters").arg(MaxFormulaLength),
                               QString::fromStdString(partName()));
    return Result();
}

// The formula is stored without "=" and with no cached result.
Result Worksheet::setFormula(CellRef ref, std::string_view formula)
{
    Result r = checkFormulaLength(formula);
    if (!r)
        return r;
    pugi::xml_node cell;
    r = prepareWrite(ref, cell);
    if (r) {
        addChild(cell, "f").text().set(std::string(formula).c_str());
        m_formulasChanged = true;
    }
    return r;
}

// Changes the formula of an existing array at its master cell; the f keeps its t and ref, so the
// array keeps its range.
Result Worksheet::setArrayFormula(CellRef ref, std::string_view formula)
{
    Result r = checkFormulaLength(formula);
    if (!r)
        return r;
    const ArrayEntry *array = arrayEntry(ref);
    // Any other cell, in an array or not, is refused.
    if (!array || !(array->master == ref))
        return Result::failure(Result::InvalidArgument, QString(),
                               QStringLiteral("cell %1 holds no array formula").arg(QString::fromStdString(ref.toString())),
                               QString::fromStdString(partName()));
    // cellForWrite rather than prepareWrite: prepareWrite would refuse the array's cells and
    // remove its f.
    const pugi::xml_node cell = cellForWrite(ref);
    m_n.child(cell, "f").text().set(std::string(formula).c_str());
    dropValue(cell);
    // Every cell of the array shows the new formula: what was derived from their texts is void.
    m_everything = true;
    m_cellsChanged = true;
    m_formulasChanged = true;
    m_part.setChanged();
    return r;
}

// A cell that does not exist is not created; one that does keeps its style, since prepareWrite
// leaves s alone.
Result Worksheet::clearContents(CellRef ref)
{
    if (!cellNode(ref))
        return Result();
    pugi::xml_node cell;
    return prepareWrite(ref, cell);
}

// Style 0 is what a missing s reads as, so it removes the attribute; the cell is created even
// then.
void Worksheet::setStyleIndex(CellRef ref, int xf)
{
    pugi::xml_node cell = cellForWrite(ref);
    pugi::xml_attribute s = cell.attribute("s");
    if (xf == 0) {
        cell.remove_attribute(s);
    } else {
        if (!s)
            s = cell.attribute("r") ? cell.insert_attribute_after("s", cell.attribute("r")) : cell.prepend_attribute("s");
        s.set_value(xf);
    }
    m_part.setChanged();
}

// Makes every formula of a shared group plain, so that cells of the group can be changed alone.
void Worksheet::unshare(const std::string &si)
{
    indexFormulas();
    const auto it = m_sharedMasters.find(si);
    if (it == m_sharedMasters.end())
        return;
    const CellRef master = it->second;
    // The master's row is parsed into the DOM, and its text is read before any cell changes.
    const std::string text = m_n.child(cellForEdit(master), "f").text().get();
    // The dependents keep the text they show, but they are rewritten: nothing derived from
    // the cells is kept past this.
    m_everything = true;
    std::vector<CellRef> group;
    // The group is found first and changed after, so only its rows are parsed into the DOM.
    forEachCell([&](CellRef ref, pugi::xml_node c) {
        const pugi::xml_node f = m_n.child(c, "f");
        if (f && std::strcmp(f.attribute("t").value(), "shared") == 0 && si == f.attribute("si").value())
            group.push_back(ref);
    });
    for (const CellRef ref : group) {
        pugi::xml_node f = m_n.child(cellForEdit(ref), "f");
        // The master keeps its text; each dependent gets it shifted by its distance from the
        // master.
        if (!(ref == master))
            f.text().set(shiftFormula(text, ref.row - master.row, ref.column - master.column).c_str());
        f.remove_attribute("t");
        f.remove_attribute("ref");
        f.remove_attribute("si");
    }
    m_sharedMasters.erase(si);
}

// --- rows and columns ------------------------------------------------------------------

namespace {

// A height or width attribute that is there and 0.
bool zero(pugi::xml_attribute a)
{
    // A missing attribute is not 0, whatever its default.
    return a && a.as_double(1) == 0;
}

// Overwrites the attribute when it exists, else appends it.
void setAttribute(pugi::xml_node node, const char *name, const char *value)
{
    pugi::xml_attribute a = node.attribute(name);
    (a ? a : node.append_attribute(name)).set_value(value);
}

void setHiddenAttribute(pugi::xml_node node, bool hidden)
{
    if (hidden)
        setAttribute(node, "hidden", "1");
    else
        node.remove_attribute("hidden");
}

} // namespace

pugi::xml_node Worksheet::sheetFormat() const
{
    return m_n.child(m_part.root(), "sheetFormatPr");
}

// Lists each row element with whether it is hidden, by its hidden attribute or a height of 0, and
// each column range that is hidden or 0 wide.
Worksheet::HiddenLines Worksheet::hiddenLines() const
{
    HiddenLines lines;
    lines.rowsByDefault = truthy(sheetFormat().attribute("zeroHeight"));
    // Only the rows' start tags are parsed: the cells are not needed here.
    forEachRow([&lines](int row, pugi::xml_node r) {
        lines.rows.emplace_back(row, truthy(r.attribute("hidden")) || zero(r.attribute("ht")));
    }, RowParts::StartTags);
    // Sorts by row number, then by the flag.
    std::sort(lines.rows.begin(), lines.rows.end());
    for (pugi::xml_node cols = m_n.child(m_part.root(), "cols"); cols; cols = m_n.next(cols, "cols"))
        for (pugi::xml_node col = m_n.child(cols, "col"); col; col = m_n.next(col, "col"))
            if (truthy(col.attribute("hidden")) || zero(col.attribute("width")))
                lines.columns.emplace_back(col.attribute("min").as_int(), col.attribute("max").as_int());
    return lines;
}

bool Worksheet::isRowHidden(int row) const
{
    // Only the hidden attribute counts here: a height of 0 or the sheet's zeroHeight default does
    // not.
    return truthy(rowNode(row).attribute("hidden"));
}

void Worksheet::setRowHidden(int row, bool hidden)
{
    // Find creates no row, so a call that changes nothing adds no element.
    pugi::xml_node node = rowForWrite(row, RowCreation::Find);
    // Besides its hidden attribute, a height of 0 hides a row, and so does the sheet's default
    // for a row it has no element for.
    const bool collapsed = zero(node.attribute("ht")) || (!node && truthy(sheetFormat().attribute("zeroHeight")));
    // Nothing to do when the hidden attribute already matches and, when showing, nothing else
    // hides the row. Example: ht="0" without hidden, shown: the attribute matches, but the row is
    // collapsed, so it goes on and gets a height.
    if (truthy(node.attribute("hidden")) == hidden && (hidden || !collapsed))
        return;
    if (!node)
        node = rowForWrite(row, RowCreation::Create);
    setHiddenAttribute(node, hidden);
    // A row shown from a height of 0 takes the sheet's default row height, or "15" when there is
    // none, marked as custom.
    if (!hidden && collapsed) {
        const char *height = sheetFormat().attribute("defaultRowHeight").value();
        setAttribute(node, "ht", *height ? height : "15");
        setAttribute(node, "customHeight", "1");
    }
    m_part.setChanged();
}

// The first col element whose min..max holds the column, or null.
pugi::xml_node Worksheet::columnElement(int column) const
{
    for (pugi::xml_node cols = m_n.child(m_part.root(), "cols"); cols; cols = m_n.next(cols, "cols"))
        for (pugi::xml_node col = m_n.child(cols, "col"); col; col = m_n.next(col, "col"))
            if (column >= col.attribute("min").as_int() && column <= col.attribute("max").as_int())
                return col;
    return {};
}

// Returns a col element that covers the given column alone, splitting a wider one or creating one.
pugi::xml_node Worksheet::columnAlone(int column)
{
    if (pugi::xml_node covering = columnElement(column)) {
        // Split the range so that only this column changes: [min, column-1] [column] [column+1, max].
        const int lo = covering.attribute("min").as_int(), hi = covering.attribute("max").as_int();
        pugi::xml_node parent = covering.parent();
        if (lo < column) {
            // Example: a col over 2..6 and column 4 give copies over 2..3 and 5..6 with the same
            // attributes, and the original over 4..4.
            pugi::xml_node left = parent.insert_copy_before(covering, covering);
            left.attribute("max").set_value(column - 1);
        }
        if (hi > column) {
            pugi::xml_node right = parent.insert_copy_after(covering, covering);
            right.attribute("min").set_value(column + 1);
        }
        covering.attribute("min").set_value(column);
        covering.attribute("max").set_value(column);
        return covering;
    }
    pugi::xml_node cols = order::childInOrder(m_part.root(), m_n, order::Worksheet, "cols");
    pugi::xml_node before;
    // The new col goes before the first one starting beyond the column, keeping the cols in order.
    for (pugi::xml_node col = m_n.child(cols, "col"); col; col = m_n.next(col, "col"))
        if (col.attribute("min").as_int() > column) {
            before = col;
            break;
        }
    const std::string name = m_n.q("col");
    pugi::xml_node col = before ? cols.insert_child_before(name.c_str(), before) : cols.append_child(name.c_str());
    col.append_attribute("min").set_value(column);
    col.append_attribute("max").set_value(column);
    // A column element needs a width; the sheet's default is what the column had.
    col.append_attribute("width").set_value(defaultColumnWidth());
    return col;
}

const char *Worksheet::defaultColumnWidth() const
{
    const char *width = sheetFormat().attribute("defaultColWidth").value();
    return *width ? width : "9.140625";
}

bool Worksheet::isColumnHidden(int column) const
{
    return truthy(columnElement(column).attribute("hidden"));
}

// As for rows: a hidden attribute or a width of 0 hides the column.
void Worksheet::setColumnHidden(int column, bool hidden)
{
    pugi::xml_node col = columnElement(column);
    // A width of 0 hides a column too.
    const bool collapsed = zero(col.attribute("width"));
    if (truthy(col.attribute("hidden")) == hidden && (hidden || !collapsed))
        return;
    // The element is split only when something changes, so the other columns keep their settings.
    col = columnAlone(column);
    setHiddenAttribute(col, hidden);
    // A column shown from a width of 0 takes the default width, and customWidth goes with the 0.
    if (!hidden && collapsed) {
        setAttribute(col, "width", defaultColumnWidth());
        col.remove_attribute("customWidth");
    }
    m_part.setChanged();
}

// --- protection and dimension ---------------------------------------------------------

pugi::xml_node Worksheet::sheetProtection() const
{
    return m_n.child(m_part.root(), "sheetProtection");
}

// The sheet counts as protected only when sheetProtection has a true sheet attribute.
bool Worksheet::isProtected() const
{
    return truthy(sheetProtection().attribute("sheet"));
}

bool Worksheet::protectionFlag(const char *attribute) const
{
    return truthy(sheetProtection().attribute(attribute));
}

// Without protection every action is allowed. With it, an action is allowed only when its
// attribute is there and starts with "0" or is "false": a missing one forbids it.
bool Worksheet::protectionAllows(const char *action) const
{
    if (!isProtected())
        return true;
    const pugi::xml_attribute a = sheetProtection().attribute(action);
    return a && (a.as_string()[0] == '0' || std::string_view(a.value()) == "false");
}

PasswordHash Worksheet::protectionHash() const
{
    return readPasswordHash(sheetProtection(), SheetHashAttributes);
}

// The element is built in a document of its own and then put in place of the sheet's by
// restoreProtection, in its schema position.
void Worksheet::protect(const PasswordHash &hash, const SheetProtectionOptions &options)
{
    pugi::xml_document scratch;
    pugi::xml_node element = scratch.append_child(m_n.q("sheetProtection").c_str());
    writePasswordHash(element, SheetHashAttributes, hash);
    const auto flag = [&](const char *name, bool on) {
        if (on)
            element.append_attribute(name).set_value("1");
    };
    flag("sheet", options.contents);
    flag("objects", options.objects);
    flag("scenarios", options.scenarios);
    // Each action the protection allows is an attribute "0".
    static const char *const actions[SheetProtectionOptions::ActionCount] = {
        "formatCells", "formatColumns", "formatRows", "insertColumns", "insertRows", "insertHyperlinks",
        "deleteColumns", "deleteRows", "sort", "autoFilter", "pivotTables"};
    // Bit i of allowed stands for actions[i]: allowed = 0b101 writes formatCells="0" and
    // formatRows="0".
    for (int i = 0; i < SheetProtectionOptions::ActionCount; ++i)
        if (options.allowed & (1u << i))
            element.append_attribute(actions[i]).set_value("0");
    restoreProtection(elementText(element));
}

// Removes the sheet's protection element and returns its text, which restoreProtection puts back.
std::string Worksheet::takeProtection()
{
    return order::takeElement(m_part, sheetProtection());
}

void Worksheet::restoreProtection(std::string_view xml)
{
    order::restoreElement(m_part, order::Worksheet, "sheetProtection", xml);
}

std::string Worksheet::dimension() const
{
    // An empty string when the sheet has no dimension.
    return m_n.child(m_part.root(), "dimension").attribute("ref").value();
}

std::string Worksheet::codeName() const
{
    // Empty when the sheet has none, unlike the workbook's code name.
    return m_n.child(m_part.root(), "sheetPr").attribute("codeName").value();
}

// The first selection of the first sheet view that has a valid activeCell; sqref is a list of
// ranges separated by spaces.
Worksheet::SavedSelection Worksheet::savedSelection() const
{
    SavedSelection saved;
    const pugi::xml_node view = m_n.child(m_n.child(m_part.root(), "sheetViews"), "sheetView");
    for (pugi::xml_node sel = m_n.child(view, "selection"); sel; sel = m_n.next(sel, "selection")) {
        saved.activeCell = CellRef::parse(sel.attribute("activeCell").value());
        if (!saved.activeCell.isValid())
            continue;
        const std::string_view sqref = sel.attribute("sqref").value();
        std::size_t from = 0;
        while (from < sqref.size()) {
            std::size_t to = sqref.find(' ', from);
            if (to == std::string_view::npos)
                to = sqref.size();
            // An unreadable range, or the empty text between two spaces, is left out: "A1:B2 D4"
            // gives two areas.
            const CellRange range = CellRange::parse(sqref.substr(from, to - from));
            if (range.first.isValid() && range.last.isValid())
                saved.areas.push_back(range);
            from = to + 1;
        }
        break;
    }
    return saved;
}

// --- hyperlink display texts ------------------------------------------------------------

namespace {

bool rowMajorBefore(CellRef a, CellRef b)
{
    return a.row < b.row || (a.row == b.row && a.column < b.column);
}

} // namespace

// Each hyperlink is anchored at its range's first cell; the list is built once and sorted in
// row-major order.
const std::vector<Worksheet::LinkAnchor> &Worksheet::linkAnchors() const
{
    if (m_linksIndexed)
        return m_linkAnchors;
    const pugi::xml_node list = m_n.child(m_part.root(), "hyperlinks");
    for (pugi::xml_node h = m_n.child(list, "hyperlink"); h; h = m_n.next(h, "hyperlink")) {
        const CellRange range = CellRange::parse(h.attribute("ref").value());
        if (range.first.isValid())
            m_linkAnchors.push_back({range.first, h});
    }
    // The stable sort keeps links anchored at the same cell in document order.
    std::stable_sort(m_linkAnchors.begin(), m_linkAnchors.end(),
                     [](const LinkAnchor &a, const LinkAnchor &b) { return rowMajorBefore(a.ref, b.ref); });
    m_linksIndexed = true;
    return m_linkAnchors;
}

bool Worksheet::hasHyperlinkDisplay(CellRef ref) const
{
    const std::vector<LinkAnchor> &anchors = linkAnchors();
    if (anchors.empty())
        return false;
    // Every link anchored at the cell is checked: one with a display text is enough.
    auto it = std::lower_bound(anchors.begin(), anchors.end(), ref,
                               [](const LinkAnchor &a, CellRef r) { return rowMajorBefore(a.ref, r); });
    for (; it != anchors.end() && it->ref == ref; ++it)
        if (it->link.attribute("display"))
            return true;
    return false;
}

// A display text follows the cell's text only when it equals the old text, so a label of its own
// is kept; an unchanged text changes nothing.
bool Worksheet::followHyperlinkDisplay(CellRef ref, std::string_view oldText, std::string_view newText)
{
    const std::vector<LinkAnchor> &anchors = linkAnchors();
    auto it = std::lower_bound(anchors.begin(), anchors.end(), ref,
                               [](const LinkAnchor &a, CellRef r) { return rowMajorBefore(a.ref, r); });
    bool changed = false;
    for (; it != anchors.end() && it->ref == ref; ++it) {
        pugi::xml_attribute display = it->link.attribute("display");
        if (!display || oldText != display.value() || newText == oldText)
            continue;
        display.set_value(std::string(newText).c_str());
        changed = true;
    }
    if (changed)
        m_part.setChanged();
    return changed;
}

} // namespace ooxml
