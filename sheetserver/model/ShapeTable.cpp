/*
 * Serves Shape.Table and its Rows, Columns and Cell objects through member tables. Each
 * ShapeTablePart shares the frame's ShapeRef. Cell copies that ref with cellRow and cellColumn
 * set, so the Shape it hands out reaches that cell's text. Every call resolves the frame again.
 */
#include "sheetserver/model/ShapeTable.h"

#include "sheetserver/model/Errors.h"

namespace sheet {

using ooxml::Drawing;

namespace {

const QString OutOfRange = QStringLiteral("The specified value is out of range.");

constexpr auto kCell = ole::params({{"Row", 0}, {"Column", 0}});

} // namespace

ole::Variant ShapeTable::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<ShapeTable>;
    // Built once, on first use, and shared by all tables; each entry gets the object it is called
    // on.
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Rows"), {}, [](ShapeTable &s, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<ShapeTablePart>(s.m_session, s.m_ref, ShapeTablePart::What::Rows)));
        });
        t.get(QStringLiteral("Columns"), {}, [](ShapeTable &s, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<ShapeTablePart>(s.m_session, s.m_ref, ShapeTablePart::What::Columns)));
        });
        t.get(QStringLiteral("Cell"), kCell, [](ShapeTable &s, const ole::Arguments &a) {
            std::optional<Drawing> drawing;
            ShapeRef cell = s.m_ref;
            cell.cellRow = a.value(kCell["Row"]).toInt();
            cell.cellColumn = a.value(kCell["Column"]).toInt();
            // The cell is checked now, not when it is used: Cell(5, 1) on a table of 4 rows raises
            // out of range when Drawing::tableCell finds no such cell.
            if (!Drawing::tableCell(resolveShape(*s.m_session, s.m_ref, drawing), cell.cellRow, cell.cellColumn))
                raiseAppError(OutOfRange);
            return ole::Variant(ole::DispatchPtr(std::make_shared<ShapeTablePart>(s.m_session, cell, ShapeTablePart::What::Cell)));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

ole::Variant ShapeTablePart::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<ShapeTablePart>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](ShapeTablePart &p, const ole::Arguments &) {
            // Only Rows and Columns have a count; asking a Cell raises.
            if (p.m_what == What::Cell)
                raiseAppError(OutOfRange);
            std::optional<Drawing> drawing;
            const pugi::xml_node frame = resolveShape(*p.m_session, p.m_ref, drawing);
            return ole::Variant(p.m_what == What::Rows ? Drawing::tableRowCount(frame) : Drawing::tableColumnCount(frame));
        });
        t.get(QStringLiteral("Shape"), {}, [](ShapeTablePart &p, const ole::Arguments &) {
            if (p.m_what != What::Cell)
                raiseAppError(OutOfRange);
            // The ref keeps its cell coordinates, so this Shape's text calls reach the cell's text
            // body.
            return ole::Variant(makeShape(p.m_session, p.m_ref));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
