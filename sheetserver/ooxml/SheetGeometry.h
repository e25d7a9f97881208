#pragma once
// Where columns and rows of a worksheet lie, in points: what turns a cell anchor into a
// position on the sheet and back. Widths come from <cols> and the sheet's default width,
// heights from the rows' ht and the default height; hidden columns and rows take no room.
//
// A column width is stored in characters of the default font's widest digit; the application
// lays it out in whole pixels, so the width in points is that pixel count at 96 dpi. The digit
// width of the default body font (11 pt) is 7 pixels, which is what we assume.

#include "sheetserver/ooxml/XmlPart.h"

#include <cstdint>
#include <map>

namespace ooxml {

struct AnchorMarker;

class SheetGeometry
{
public:
    // Reads the columns now and the rows as far as asked; the part must not change while the
    // geometry is in use.
    explicit SheetGeometry(const XmlPart &worksheet);

    double columnWidth(int column) const; // column from 0
    double rowHeight(int row) const;      // row from 0
    // The left edge of a column, the top edge of a row (both from 0).
    double columnLeft(int column) const;
    double rowTop(int row) const;

    // A marker's position in points.
    double x(const AnchorMarker &marker) const;
    double y(const AnchorMarker &marker) const;
    // The marker at a position in points: the cell it falls in and the offset into it.
    AnchorMarker markerAt(double x, double y) const;

    // Character widths to points, as the application rounds them to pixels.
    static double widthToPoints(double characters);

private:
    struct Span
    {
        int last; // last column of the span (from 0)
        double size;
    };
    void readRowsUpTo(int row) const;

    double m_defaultWidth = 48;
    double m_defaultHeight = 15;       // of the rows the part does not list
    double m_listedDefaultHeight = 15; // of listed rows without a height of their own
    std::map<int, Span> m_columns; // first column -> span
    XmlNames m_names;
    mutable pugi::xml_node m_nextRow; // the next row element not read yet
    mutable int m_rowsReadTo = -1;
    mutable std::map<int, double> m_rows; // rows read that differ from the default
};

} // namespace ooxml
