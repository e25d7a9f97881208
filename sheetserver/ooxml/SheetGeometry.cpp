/*
 * Converts between anchor markers (a cell plus an offset in EMU) and positions in points on one
 * worksheet. The constructor reads the sheetFormatPr defaults and every cols/col span into
 * m_columns, keyed by each span's first column. Rows are read lazily: readRowsUpTo advances the
 * mutable m_nextRow cursor through sheetData and keeps only rows whose height differs from the
 * default. columnLeft and rowTop sum whole spans or the stored differences, and markerAt walks
 * outward column by column and row by row. The cursor points into the part's DOM, so the part must
 * not change while the geometry is in use.
 */
#include "sheetserver/ooxml/SheetGeometry.h"

#include "sheetserver/ooxml/CellRef.h"
#include "sheetserver/ooxml/Drawing.h"

#include <cmath>

namespace ooxml {

namespace {

constexpr int DigitPixels = 7;
constexpr double PointsPerPixel = 0.75;

bool flag(pugi::xml_node node, const char *attribute)
{
    return truthy(node.attribute(attribute));
}

} // namespace

double SheetGeometry::widthToPoints(double characters)
{
    if (characters <= 0)
        return 0;
    // Worked example: 8.43 characters gives 256 * 8.43 = 2158.08, plus trunc(128 / 7) = 18, which
    // makes 2176.08; divided by 256 that is 8.5003, and times 7 it is 59.50, truncated to 59
    // pixels, or 44.25 points.
    const double pixels = std::trunc((256 * characters + std::trunc(128.0 / DigitPixels)) / 256 * DigitPixels);
    return pixels * PointsPerPixel;
}

SheetGeometry::SheetGeometry(const XmlPart &worksheet)
{
    const XmlNames &n = worksheet.main();
    const pugi::xml_node root = worksheet.root();
    const pugi::xml_node format = n.child(root, "sheetFormatPr");
    if (const pugi::xml_attribute w = format.attribute("defaultColWidth")) {
        m_defaultWidth = widthToPoints(w.as_double());
    } else {
        // Without a default width the application pads the base width (in digits) by five
        // pixels and rounds the column up to a multiple of eight pixels.
        const int base = format.attribute("baseColWidth").as_int(8);
        // Integer division rounds up to a multiple of 8 pixels. For the default base of 8: 8 * 7 +
        // 5 = 61, then (61 + 7) / 8 * 8 = 64 pixels, or 48 points.
        const int pixels = (base * DigitPixels + 5 + 7) / 8 * 8;
        m_defaultWidth = pixels * PointsPerPixel;
    }
    // Kept apart from m_defaultHeight because zeroHeight hides only the rows the part does not
    // list; a listed row without ht still takes this height.
    const double listedDefault = format.attribute("defaultRowHeight").as_double(15);
    // With zeroHeight the rows the part does not list are hidden.
    m_defaultHeight = flag(format, "zeroHeight") ? 0 : listedDefault;
    m_listedDefaultHeight = listedDefault;

    for (pugi::xml_node cols = n.child(root, "cols"); cols; cols = n.next(cols, "cols"))
        for (pugi::xml_node col = n.child(cols, "col"); col; col = n.next(col, "col")) {
            // min and max count from 1. A missing min gives -1, so the col is skipped.
            const int first = col.attribute("min").as_int(0) - 1;
            const int last = col.attribute("max").as_int(0) - 1;
            if (first < 0 || last < first)
                continue;
            double size = col.attribute("width") ? widthToPoints(col.attribute("width").as_double()) : m_defaultWidth;
            if (flag(col, "hidden"))
                size = 0;
            // A later col with the same min replaces the earlier span.
            m_columns[first] = {last, size};
        }

    m_names = n;
    m_nextRow = n.child(n.child(root, "sheetData"), "row");
}

void SheetGeometry::readRowsUpTo(int row) const
{
    // Rows are read as far as somebody asks: anchors sit near the top of most sheets, and a
    // sheet can have a million rows.
    while (m_nextRow && m_rowsReadTo < row) {
        const pugi::xml_node r = m_nextRow;
        // A row without r is taken as the row after the last one read.
        const int index = r.attribute("r") ? r.attribute("r").as_int(0) - 1 : m_rowsReadTo + 1;
        m_nextRow = m_names.next(r, "row");
        if (index <= m_rowsReadTo)
            continue; // out of order: not a valid part, read what we can
        m_rowsReadTo = index;
        const double height = flag(r, "hidden") ? 0 : r.attribute("ht").as_double(m_listedDefaultHeight);
        // Only rows that differ from the default are stored, so rowTop's loop visits only the rows
        // that change the sum.
        if (height != m_defaultHeight)
            m_rows[index] = height;
    }
    // Once every row element has been read, later calls skip the loop entirely.
    if (!m_nextRow)
        m_rowsReadTo = CellRef::MaxRow;
}

double SheetGeometry::columnWidth(int column) const
{
    // upper_bound finds the first span starting after column, so the span before it is the only
    // one that can contain column.
    auto it = m_columns.upper_bound(column);
    if (it != m_columns.begin()) {
        --it;
        if (column <= it->second.last)
            return it->second.size;
    }
    return m_defaultWidth;
}

double SheetGeometry::rowHeight(int row) const
{
    readRowsUpTo(row);
    const auto it = m_rows.find(row);
    return it == m_rows.end() ? m_defaultHeight : it->second;
}

double SheetGeometry::columnLeft(int column) const
{
    // Whole spans at once: the default width for the gaps, the span's width inside one.
    double left = 0;
    int at = 0;
    for (const auto &[first, span] : m_columns) {
        if (first >= column)
            break;
        // Example, with the default 48 and one span at 2..3 of width 20, for column 5: 2 * 48 =
        // 96, plus 2 * 20 = 136, at becomes 4, and the gap after the loop adds 48, giving 184.
        left += (first - at) * m_defaultWidth;
        const int last = std::min(span.last, column - 1);
        left += (last - first + 1) * span.size;
        at = last + 1;
    }
    if (at < column)
        left += (column - at) * m_defaultWidth;
    return left;
}

double SheetGeometry::rowTop(int row) const
{
    // A top edge depends only on the rows above it, so rows are read only up to row - 1.
    readRowsUpTo(row - 1);
    // Starts as if every row had the default height, then adds each stored row's difference from
    // it.
    double top = double(row) * m_defaultHeight;
    for (const auto &[index, height] : m_rows) {
        if (index >= row)
            break;
        top += height - m_defaultHeight;
    }
    return top;
}

double SheetGeometry::x(const AnchorMarker &marker) const
{
    // Marker offsets are in EMU; dividing by EmuPerPoint converts them to points.
    return columnLeft(marker.column) + double(marker.columnOffset) / EmuPerPoint;
}

double SheetGeometry::y(const AnchorMarker &marker) const
{
    return rowTop(marker.row) + double(marker.rowOffset) / EmuPerPoint;
}

AnchorMarker SheetGeometry::markerAt(double x, double y) const
{
    AnchorMarker m;
    x = std::max(0.0, x);
    y = std::max(0.0, y);
    double left = 0;
    // The walk stops at the last column, so a position beyond the sheet's last column keeps that
    // column and gets an offset larger than its width.
    while (m.column < CellRef::MaxColumn - 1) {
        const double w = columnWidth(m.column);
        if (x < left + w)
            break;
        left += w;
        ++m.column;
    }
    double top = 0;
    while (m.row < CellRef::MaxRow - 1) {
        // A hidden row has height 0, and y < top + 0 never holds for it, so a marker never lands
        // in a hidden row.
        const double h = rowHeight(m.row);
        if (y < top + h)
            break;
        top += h;
        ++m.row;
    }
    m.columnOffset = std::llround((x - left) * EmuPerPoint);
    m.rowOffset = std::llround((y - top) * EmuPerPoint);
    return m;
}

} // namespace ooxml
