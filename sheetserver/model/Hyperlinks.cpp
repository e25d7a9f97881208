#include "sheetserver/model/Hyperlinks.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/Hyperlink.h"
#include "sheetserver/ooxml/SheetHyperlinks.h"

namespace sheet {

ole::Variant Hyperlinks::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Hyperlinks>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](Hyperlinks &h, const ole::Arguments &) {
            return ole::Variant(sheetHyperlinks(*h.m_book, h.m_sheet).count());
        });
        t.get(QStringLiteral("Item"), {QStringLiteral("Index")}, [](Hyperlinks &h, const ole::Arguments &a) {
            const int index = a[0].isMissing() ? 0 : a[0].toInt();
            if (index < 1 || index > sheetHyperlinks(*h.m_book, h.m_sheet).count())
                raiseBadIndex();
            return ole::Variant(ole::DispatchPtr(std::make_shared<Hyperlink>(h.m_book, h.m_sheet, index - 1)));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
