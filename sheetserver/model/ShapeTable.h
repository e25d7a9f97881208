#pragma once
// Shape.Table of a graphic frame that holds a table (a:tbl): Rows.Count, Columns.Count and
// Cell(Row, Column).Shape, whose TextFrame reaches the cell's text.

#include "sheetserver/model/ShapeRef.h"
#include "sheetserver/model/WorkbookChild.h"

namespace sheet {

class ShapeTable : public WorkbookChild
{
public:
    ShapeTable(std::shared_ptr<WorkbookSession> session, ShapeRef frame) : WorkbookChild(std::move(session)), m_ref(std::move(frame)) {}

protected:
    const char *className() const override { return "Table"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    ShapeRef m_ref;
};

// Table.Rows and Table.Columns (only their Count), and Table.Cell(Row, Column).
class ShapeTablePart : public WorkbookChild
{
public:
    enum class What { Rows, Columns, Cell };
    ShapeTablePart(std::shared_ptr<WorkbookSession> session, ShapeRef ref, What what)
        : WorkbookChild(std::move(session)), m_ref(std::move(ref)), m_what(what)
    {
    }

protected:
    const char *className() const override
    {
        return m_what == What::Rows ? "Rows" : m_what == What::Columns ? "Columns" : "Cell";
    }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    ShapeRef m_ref;
    What m_what;
};

} // namespace sheet
