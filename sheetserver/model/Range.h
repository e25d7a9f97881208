#pragma once
// A range of cells on a worksheet: one rectangle, or several (the areas of a union). Ranges are
// made fresh for every request; two ranges are the same when their addresses are.

#include "sheetserver/model/CellSearch.h"
#include "sheetserver/model/WorkbookChild.h"
#include "sheetserver/ooxml/CellRef.h"

#include <functional>
#include <memory>

namespace sheet {

class Range : public WorkbookChild
{
public:
    // What the range's Count and Item count: cells, or whole rows or columns (Rows, Columns).
    enum class Unit { Cells, Rows, Columns };

    Range(std::shared_ptr<WorkbookSession> session, int sheetPosition, ooxml::CellRange cells, Unit unit = Unit::Cells);
    Range(std::shared_ptr<WorkbookSession> session, int sheetPosition, Areas areas);

    int sheetPosition() const { return m_sheet; }
    // The first area.
    const ooxml::CellRange &cells() const { return m_cells; }
    const Areas &areas() const { return m_areas; }
    std::int64_t cellCount() const;

    // "$A$1" or "$A$1:$C$3", areas joined by ","; the absolute flags drop the "$" of rows or
    // columns.
    QString address(bool rowAbsolute = true, bool columnAbsolute = true) const;

protected:
    const char *className() const override { return "Range"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    ole::Variant value(bool formulas);
    void setValue(const ole::Variant &value);
    // Gives enter each cell of the range and its part of value: all cells the same value, or
    // an array's elements from the top left (cells beyond the array are left alone).
    void enterValues(const ole::Variant &value, const std::function<void(ooxml::CellRef, const ole::Variant &)> &enter);
    // The range's cell at a 1-based row and column offset (beyond the range is allowed).
    ole::DispatchPtr item(const ole::Variant &row, const ole::Variant &column);
    // Row or column `index` (from 1) of the range, whole across the range's other dimension.
    ole::DispatchPtr line(Unit unit, const ole::Variant &index);

    ole::Variant find(const ole::Arguments &args);
    ole::Variant findNext(const ole::Variant &after, bool previous);
    ole::Variant replace(const ole::Arguments &args);
    ooxml::CellRef afterCell(const ole::Variant &after, const char *member) const;
    void activate(bool select);
    ole::Variant hidden();
    void setHidden(bool hidden);
    void fill(const CellFill &fill);

    int m_sheet;
    ooxml::CellRange m_cells;
    Areas m_areas;
    Unit m_unit = Unit::Cells;
};

// A range text of the application's A1 form ("A1", "$B$2", "A1:C3") as cells; an invalid range
// when the text is none.
ooxml::CellRange parseRangeText(const QString &text);

// The areas of Union: each area once, an area inside another dropped, and two areas that
// together make one rectangle joined.
Areas unionAreas(Areas areas);

} // namespace sheet
