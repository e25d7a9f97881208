/*
 * Finds a worksheet's chart objects by number or name and wraps them as ChartObjects and
 * ChartObject objects. Each lookup calls chartFrames again, so Count and Item see the drawing as
 * it is at the call. A ChartObject keeps a copy of its frame and its 1-based index from the moment
 * of lookup, and makes a new Chart from the frame's chart part on request.
 */
#include "sheetserver/model/ChartObjects.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/Shape.h"
#include "sheetserver/model/WorkbookSession.h"

namespace sheet {

namespace {

// The chart object index names (a number from 1, or a name without regard to case); null when
// there is none.
std::shared_ptr<ChartObject> chartObject(const std::shared_ptr<WorkbookSession> &book, int sheetPosition, const ole::Variant &index)
{
    std::vector<ChartFrame> frames = chartFrames(*book, sheetPosition);
    int i = 0;
    if (index.type() == ole::Variant::Type::String) {
        // The first frame whose name matches, without regard to case, ends the search; no match
        // leaves i at 0.
        for (std::size_t k = 0; k < frames.size() && !i; ++k)
            if (frames[k].name.compare(index.toString(), Qt::CaseInsensitive) == 0)
                i = int(k) + 1;
    } else if (!index.isMissing()) {
        // Any other given index is read as a 1-based number; a missing index leaves i at 0, which
        // the range check turns into null.
        i = index.toInt();
    }
    if (i < 1 || i > int(frames.size()))
        return nullptr;
    // The frame is moved out of the local list into the new object, which keeps it as it was at
    // this lookup.
    return std::make_shared<ChartObject>(book, sheetPosition, i, std::move(frames[std::size_t(i - 1)]));
}

} // namespace

ole::Variant worksheetChartObjects(const std::shared_ptr<WorkbookSession> &book, int sheetPosition, const ole::Variant &index)
{
    // Without Index the collection itself is returned; with one, a failed lookup raises the
    // Worksheet property's error.
    if (index.isMissing())
        return ole::Variant(ole::DispatchPtr(std::make_shared<ChartObjects>(book, sheetPosition)));
    std::shared_ptr<ChartObject> item = chartObject(book, sheetPosition, index);
    if (!item)
        raiseAppError(QStringLiteral("Unable to get the ChartObjects property of the Worksheet class"));
    return ole::Variant(ole::DispatchPtr(std::move(item)));
}

namespace {

constexpr auto kItem = ole::params({"Index"});

} // namespace

ole::Variant ChartObjects::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<ChartObjects>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](ChartObjects &c, const ole::Arguments &) {
            return ole::Variant(int(chartFrames(*c.m_session, c.m_position).size()));
        });
        t.get(QStringLiteral("Item"), kItem, [](ChartObjects &c, const ole::Arguments &a) {
            std::shared_ptr<ChartObject> item = chartObject(c.m_session, c.m_position, a[kItem["Index"]]);
            // A missing Index also ends here, since chartObject gives null for it.
            if (!item)
                raiseAppError(QStringLiteral("Unable to get the Item property of the ChartObjects class"));
            return ole::Variant(ole::DispatchPtr(std::move(item)));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

ole::Variant ChartObject::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<ChartObject>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Name"), {}, [](ChartObject &c, const ole::Arguments &) { return ole::Variant(c.m_frame.name); });
        t.get(QStringLiteral("Index"), {}, [](ChartObject &c, const ole::Arguments &) { return ole::Variant(c.m_index); });
        t.get(QStringLiteral("Chart"), {}, [](ChartObject &c, const ole::Arguments &) {
            // Each call makes a new Chart from the sheet position and the chart part remembered at
            // lookup.
            return ole::Variant(ole::DispatchPtr(std::make_shared<Chart>(c.m_session, ChartRef{c.m_position, c.m_frame.chartPart})));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
