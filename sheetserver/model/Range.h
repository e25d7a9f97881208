#pragma once
// A rectangle of cells on a worksheet. Ranges are made fresh for every request; two ranges are
// the same when their addresses are.

#include "sheetserver/model/WorkbookChild.h"
#include "sheetserver/ooxml/CellRef.h"

#include <memory>

namespace sheet {

class Range : public WorkbookChild
{
public:
    Range(std::shared_ptr<Workbook> workbook, int sheetPosition, ooxml::CellRange cells);

    const ooxml::CellRange &cells() const { return m_cells; }
    std::int64_t cellCount() const;

    // "$A$1" or "$A$1:$C$3"; the absolute flags drop the "$" of rows or columns.
    QString address(bool rowAbsolute = true, bool columnAbsolute = true) const;

protected:
    const char *className() const override { return "Range"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    ole::Variant value(bool formulas);
    void setValue(const ole::Variant &value);
    // The range's cell at a 1-based row and column offset (beyond the range is allowed).
    ole::DispatchPtr item(const ole::Variant &row, const ole::Variant &column);

    int m_sheet;
    ooxml::CellRange m_cells;
};

// A range text of the application's A1 form ("A1", "$B$2", "A1:C3") as cells; an invalid range
// when the text is none.
ooxml::CellRange parseRangeText(const QString &text);

} // namespace sheet
