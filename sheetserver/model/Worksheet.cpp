/*
 * Answers calls on one worksheet through a member table that maps each name to a lambda working on
 * the shared WorkbookSession at the sheet's position. Names, protection flags and activation go to
 * session and model helpers, while each child object (Range, Shapes, PageSetup, Hyperlinks,
 * QueryTables, PivotTables) is made new on every call from the same session and position. corner
 * turns each Range argument into cells before the two corners are joined.
 */
#include "sheetserver/model/Worksheet.h"

#include "sheetserver/model/ChartObjects.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/Hyperlinks.h"
#include "sheetserver/model/PageSetup.h"
#include "sheetserver/model/PivotTables.h"
#include "sheetserver/model/Protection.h"
#include "sheetserver/model/QueryTables.h"
#include "sheetserver/model/Range.h"
#include "sheetserver/model/SheetRename.h"
#include "sheetserver/model/Shapes.h"
#include "sheetserver/model/WorkbookSession.h"

namespace sheet {

namespace {

// One corner of Range(Cell1, Cell2): an A1 text or a range of the same sheet.
ooxml::CellRange corner(const Worksheet &sheet, const ole::Variant &v)
{
    // A dispatch argument counts only when it is a Range; any other object makes the call fail.
    if (v.type() == ole::Variant::Type::Dispatch) {
        const auto *range = dynamic_cast<const Range *>(v.toDispatch().get());
        if (!range)
            raiseAppError(QStringLiteral("Method 'Range' of object '_Worksheet' failed"));
        return range->cells();
    }
    // Text is read as an A1 reference; a first cell that is not valid makes the call fail.
    const ooxml::CellRange cells = parseRangeText(v.toString());
    if (!cells.first.isValid())
        raiseAppError(QStringLiteral("Method 'Range' of object '_Worksheet' failed"));
    return cells;
}

// Cell2 is optional; Cell1 is checked as required inside the Range getter.
constexpr auto kRange = ole::params({"Cell1", "Cell2"});
// ChartObjects and PivotTables
constexpr auto kIndex = ole::params({"Index"});
constexpr auto kUnprotect = ole::params({"Password"});

} // namespace

ole::Variant Worksheet::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Worksheet>;
    // Built once on the first call and shared by every worksheet; each lambda gets the worksheet
    // it runs on.
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Name"), {}, [](Worksheet &s, const ole::Arguments &) {
            return ole::Variant(s.m_session->sheetName(s.m_position));
        }).put(QStringLiteral("Name"), {}, [](Worksheet &s, const ole::Arguments &, const ole::Variant &v) {
            // The rename goes through the session, so everything the helper updates sees the
            // sheet's position, not this object's name.
            renameSheet(*s.m_session, s.m_position, v.toString());
        });
        // Positions start at 0 and Index at 1, so the first sheet answers 1.
        t.get(QStringLiteral("Index"), {}, [](Worksheet &s, const ole::Arguments &) { return ole::Variant(s.m_position + 1); });
        t.get(QStringLiteral("Parent"), {}, [](Worksheet &s, const ole::Arguments &) {
            return ole::Variant(s.m_session->workbookObject());
        });
        t.get(QStringLiteral("Shapes"), {}, [](Worksheet &s, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<Shapes>(s.m_session, s.m_position)));
        });
        // Cells with arguments reaches Range.Item of the whole sheet (the default member).
        t.get(QStringLiteral("Cells"), {}, [](Worksheet &s, const ole::Arguments &) {
            // The whole sheet, from A1 to the last row and column a cell reference allows.
            const ooxml::CellRange all{{1, 1}, {ooxml::CellRef::MaxRow, ooxml::CellRef::MaxColumn}};
            return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(s.m_session, s.m_position, all)));
        });
        t.get(QStringLiteral("Range"), kRange, [](Worksheet &s, const ole::Arguments &a) {
            // Unlike Cell2, Cell1 may not be left out.
            if (!a.has(kRange["Cell1"]))
                raiseAppError(QStringLiteral("Method 'Range' of object '_Worksheet' failed"));
            ooxml::CellRange cells = corner(s, a[kRange["Cell1"]]);
            if (a.has(kRange["Cell2"])) {
                const ooxml::CellRange other = corner(s, a[kRange["Cell2"]]);
                // The result is the box that holds both corners: Range("B5", "D2") gives rows 2 to
                // 5 and columns 2 to 4, i.e. B2:D5.
                cells.first = {std::min(cells.first.row, other.first.row), std::min(cells.first.column, other.first.column)};
                cells.last = {std::max(cells.last.row, other.last.row), std::max(cells.last.column, other.last.column)};
            }
            return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(s.m_session, s.m_position, cells)));
        });
        // Rows(k) and Columns(k) reach Item of these (the default member).
        t.get(QStringLiteral("Rows"), {}, [](Worksheet &s, const ole::Arguments &) {
            const ooxml::CellRange all{{1, 1}, {ooxml::CellRef::MaxRow, ooxml::CellRef::MaxColumn}};
            // The same whole-sheet cells as Cells, with the unit set to rows so that Item picks
            // rows.
            return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(s.m_session, s.m_position, all, Range::Unit::Rows)));
        });
        t.get(QStringLiteral("Columns"), {}, [](Worksheet &s, const ole::Arguments &) {
            const ooxml::CellRange all{{1, 1}, {ooxml::CellRef::MaxRow, ooxml::CellRef::MaxColumn}};
            return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(s.m_session, s.m_position, all, Range::Unit::Columns)));
        });
        t.get(QStringLiteral("ChartObjects"), kIndex, [](Worksheet &s, const ole::Arguments &a) {
            // Index is passed on even when missing; the helper decides between the collection and
            // one item.
            return worksheetChartObjects(s.m_session, s.m_position, a[kIndex["Index"]]);
        });
        t.get(QStringLiteral("PageSetup"), {}, [](Worksheet &s, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<PageSetup>(s.m_session, s.m_position)));
        });
        t.get(QStringLiteral("Hyperlinks"), {}, [](Worksheet &s, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<Hyperlinks>(s.m_session, s.m_position)));
        });
        t.get(QStringLiteral("ProtectContents"), {}, [](Worksheet &s, const ole::Arguments &) {
            // Each protection property reads one attribute of the sheet's protection element
            // through the session.
            return ole::Variant(sheetProtectionFlag(*s.m_session, s.m_position, "sheet"));
        });
        t.get(QStringLiteral("ProtectDrawingObjects"), {}, [](Worksheet &s, const ole::Arguments &) {
            return ole::Variant(sheetProtectionFlag(*s.m_session, s.m_position, "objects"));
        });
        t.get(QStringLiteral("ProtectScenarios"), {}, [](Worksheet &s, const ole::Arguments &) {
            return ole::Variant(sheetProtectionFlag(*s.m_session, s.m_position, "scenarios"));
        });
        t.method(QStringLiteral("Unprotect"), kUnprotect, [](Worksheet &s, const ole::Arguments &a) {
            unprotectSheet(*s.m_session, s.m_position, a[kUnprotect["Password"]]);
            return ole::Variant();
        });
        t.method(QStringLiteral("Protect"), kProtectSheet,
                 [](Worksheet &s, const ole::Arguments &a) {
                     protectSheet(*s.m_session, s.m_position, a);
                     return ole::Variant();
                 });
        t.get(QStringLiteral("QueryTables"), {}, [](Worksheet &s, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<QueryTables>(s.m_session, s.m_position)));
        });
        t.method(QStringLiteral("PivotTables"), kIndex, [](Worksheet &s, const ole::Arguments &a) {
            auto tables = ole::DispatchPtr(std::make_shared<PivotTables>(s.m_session, s.m_position));
            // With an Index, the answer is the item of a new collection; without one, the
            // collection itself.
            return a.has(kIndex["Index"]) ? tables->get(QStringLiteral("Item"), {a[kIndex["Index"]]}) : ole::Variant(tables);
        });
        t.method(QStringLiteral("Activate"), {}, [](Worksheet &s, const ole::Arguments &) {
            // The sheet becomes the workbook's active sheet first, then the workbook becomes the
            // application's active one.
            s.m_session->setActiveSheet(s.m_position);
            s.m_session->activate();
            return ole::Variant();
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
