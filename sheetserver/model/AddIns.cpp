/*
 * Serves the add-ins collection over the session's list: Count is its size, and Item returns a new
 * AddIn bound to one position, found by name or by one-based number.
 */
#include "sheetserver/model/AddIns.h"

#include "sheetserver/model/AddIn.h"
#include "sheetserver/model/ApplicationSession.h"
#include "sheetserver/model/Errors.h"

namespace sheet {

namespace {

constexpr auto kItem = ole::params({"Index"});

} // namespace

ole::Variant AddIns::dispatch(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<AddIns>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](AddIns &s, const ole::Arguments &) { return ole::Variant(int(s.m_app->addIns().size())); });
        t.get(QStringLiteral("Item"), kItem, [](AddIns &s, const ole::Arguments &a) {
            const auto &list = s.m_app->addIns();
            // list.size() marks "not found"; the loop stops at the first match.
            std::size_t index = list.size();
            // A string is compared case-insensitively with each entry's name, so with duplicate
            // names the first wins.
            if (a[kItem["Index"]].type() == ole::Variant::Type::String) {
                // By the name the add-in manager shows, or by its file name.
                for (std::size_t i = 0; i < list.size() && index == list.size(); ++i)
                    if (list[i].name.compare(a[kItem["Index"]].toString(), Qt::CaseInsensitive) == 0)
                        index = i;
            } else {
                // Numbers are one-based: with three add-ins, Item(1) is list[0], while Item(0) or
                // Item(4) leaves index at 3 and raises the bad-index error.
                const int n = a[kItem["Index"]].toInt();
                if (n >= 1 && std::size_t(n) <= list.size())
                    index = std::size_t(n - 1);
            }
            if (index == list.size())
                raiseBadIndex();
            // The AddIn keeps the position, not the entry, so it sees later changes to that slot.
            return ole::Variant(ole::DispatchPtr(std::make_shared<AddIn>(s.m_app, index)));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
