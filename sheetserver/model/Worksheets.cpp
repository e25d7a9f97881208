/*
 * Serves the Count and Item members of a workbook's worksheet collection from a member table that
 * is built once, on the first call, and shared by every Worksheets object. Both members read the
 * session's list of worksheet positions. Item turns a name or a 1-based index into one of those
 * positions and returns a new Worksheet for it over the same session.
 */
#include "sheetserver/model/Worksheets.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/model/Worksheet.h"

namespace sheet {

namespace {

constexpr auto kItem = ole::params({"Index"});

} // namespace

ole::Variant Worksheets::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Worksheets>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](Worksheets &w, const ole::Arguments &) {
            return ole::Variant(int(w.m_session->worksheetPositions().size()));
        });
        t.get(QStringLiteral("Item"), kItem, [](Worksheets &w, const ole::Arguments &a) {
            const QList<int> positions = w.m_session->worksheetPositions();
            int position = -1;
            // A string picks a sheet by name, ignoring case. Any other value is taken as a 1-based
            // index, so with positions {0, 2}, Item(2) gives the sheet at position 2.
            if (a[kItem["Index"]].type() == ole::Variant::Type::String) {
                // Compared with the names as the workbook part holds them: no copy per sheet.
                const QString name = a[kItem["Index"]].toString();
                const auto &sheets = w.m_session->document().workbook().sheets();
                for (int p : positions)
                    if (QAnyStringView::compare(QUtf8StringView(sheets[std::size_t(p)].name), name, Qt::CaseInsensitive) == 0) {
                        position = p;
                        break;
                    }
            } else {
                const int index = a[kItem["Index"]].toInt();
                if (index >= 1 && index <= positions.size())
                    position = positions[index - 1];
            }
            // Neither an unmatched name nor an index outside 1..Count gives a sheet.
            if (position < 0)
                raiseBadIndex();
            return ole::Variant(ole::DispatchPtr(std::make_shared<Worksheet>(w.m_session, position)));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
