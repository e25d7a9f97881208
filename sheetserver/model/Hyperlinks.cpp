#include "sheetserver/model/Hyperlinks.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/Hyperlink.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/SheetHyperlinks.h"

#include <map>
#include <mutex>

namespace sheet {

namespace {

// One list per worksheet of an open workbook for as long as any collection or link holds it,
// so that what one object writes (a new relationship, a use count) the others see. The
// workbook in the key outlives the list (every holder holds the workbook too), so no other
// workbook's sheet can meet a stale entry.
std::shared_ptr<ooxml::SheetHyperlinks> sharedLinks(WorkbookSession &book, int sheet)
{
    static std::mutex mutex;
    static std::map<std::pair<const WorkbookSession *, int>, std::weak_ptr<ooxml::SheetHyperlinks>> lists;
    const std::lock_guard<std::mutex> lock(mutex);
    std::weak_ptr<ooxml::SheetHyperlinks> &entry = lists[{&book, sheet}];
    std::shared_ptr<ooxml::SheetHyperlinks> list = entry.lock();
    if (!list) {
        std::erase_if(lists, [](const auto &e) { return e.second.expired(); });
        list = std::make_shared<ooxml::SheetHyperlinks>(book.document().document(), book.sheetPart(sheet).part());
        lists[{&book, sheet}] = list;
    }
    return list;
}

} // namespace

Hyperlinks::Hyperlinks(std::shared_ptr<WorkbookSession> session, int sheetPosition)
    : WorkbookChild(std::move(session)), m_sheet(sheetPosition)
{
}

Hyperlinks::~Hyperlinks() = default;

const std::shared_ptr<ooxml::SheetHyperlinks> &Hyperlinks::links()
{
    if (!m_links)
        m_links = sharedLinks(*m_session, m_sheet);
    return m_links;
}

namespace {

constexpr auto kItem = ole::params({"Index"});

} // namespace

ole::Variant Hyperlinks::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Hyperlinks>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](Hyperlinks &h, const ole::Arguments &) { return ole::Variant(h.links()->count()); });
        t.get(QStringLiteral("Item"), kItem, [](Hyperlinks &h, const ole::Arguments &a) {
            // Links have no names: only a number (or a text holding one) finds one.
            const ole::Variant &wanted = a[kItem["Index"]];
            bool number = wanted.type() != ole::Variant::Type::String;
            const int index = number ? (wanted.isMissing() ? 0 : wanted.toInt()) : wanted.toString().trimmed().toInt(&number);
            if (!number)
                raiseBadIndex();
            if (index < 1 || index > h.links()->count())
                raiseBadIndex();
            return ole::Variant(ole::DispatchPtr(std::make_shared<Hyperlink>(h.m_session, h.m_sheet, h.links(), index - 1)));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
