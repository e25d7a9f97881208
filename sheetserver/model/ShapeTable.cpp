#include "sheetserver/model/ShapeTable.h"

#include "sheetserver/model/Errors.h"

namespace sheet {

using ooxml::Drawing;

namespace {

const QString OutOfRange = QStringLiteral("The specified value is out of range.");

std::vector<pugi::xml_node> children(pugi::xml_node parent, std::string_view local)
{
    std::vector<pugi::xml_node> result;
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (ooxml::isDrawingMlElement(c, local))
            result.push_back(c);
    return result;
}

int rowCount(pugi::xml_node frame)
{
    return int(children(Drawing::table(frame), "tr").size());
}

int columnCount(pugi::xml_node frame)
{
    return int(children(ooxml::drawingMlChild(Drawing::table(frame), "tblGrid"), "gridCol").size());
}

constexpr auto kCell = ole::params({{"Row", 0}, {"Column", 0}});

} // namespace

pugi::xml_node tableCell(pugi::xml_node frame, int row, int column)
{
    const std::vector<pugi::xml_node> rows = children(Drawing::table(frame), "tr");
    if (row < 1 || std::size_t(row) > rows.size())
        raiseAppError(OutOfRange);
    const std::vector<pugi::xml_node> cells = children(rows[std::size_t(row - 1)], "tc");
    if (column < 1 || std::size_t(column) > cells.size())
        raiseAppError(OutOfRange);
    return cells[std::size_t(column - 1)];
}

ole::Variant ShapeTable::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<ShapeTable>;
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
            tableCell(resolveShape(*s.m_session, s.m_ref, drawing), cell.cellRow, cell.cellColumn); // raises when there is none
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
            if (p.m_what == What::Cell)
                raiseAppError(OutOfRange);
            std::optional<Drawing> drawing;
            const pugi::xml_node frame = resolveShape(*p.m_session, p.m_ref, drawing);
            return ole::Variant(p.m_what == What::Rows ? rowCount(frame) : columnCount(frame));
        });
        t.get(QStringLiteral("Shape"), {}, [](ShapeTablePart &p, const ole::Arguments &) {
            if (p.m_what != What::Cell)
                raiseAppError(OutOfRange);
            return ole::Variant(ole::DispatchPtr(std::make_shared<Shape>(p.m_session, p.m_ref)));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
