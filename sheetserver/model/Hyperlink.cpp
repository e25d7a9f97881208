#include "sheetserver/model/Hyperlink.h"

#include "sheetserver/model/CellEntry.h"
#include "sheetserver/model/CellSearch.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/Range.h"
#include "sheetserver/model/Workbook.h"
#include "sheetserver/ooxml/SheetHyperlinks.h"

namespace sheet {

namespace {

constexpr int msoHyperlinkRange = 0;

std::string utf8(const ole::Variant &v)
{
    return v.toString().toStdString();
}

ole::Variant text(const std::string &utf8)
{
    return ole::Variant(QString::fromStdString(utf8));
}

} // namespace

QString Hyperlink::displayText() const
{
    const ooxml::CellRange anchor = m_links->range(m_index);
    return cellText(m_book->sheetPart(m_sheet), anchor.first, m_book->cellFormats());
}

void Hyperlink::change(const char *member, const std::function<bool(ooxml::SheetHyperlinks &)> &write)
{
    ooxml::SheetHyperlinks &l = *m_links;
    if (isLockedCell(*m_book, m_book->sheetPart(m_sheet), l.range(m_index).first))
        raiseAppError(QStringLiteral("Unable to set the %1 property of the Hyperlink class").arg(QLatin1String(member)));
    if (write(l))
        m_book->markChanged();
}

ole::Variant Hyperlink::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Hyperlink>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Address"), {}, [](Hyperlink &h, const ole::Arguments &) {
            return text(ooxml::addressFromTarget(h.m_links->target(h.m_index)));
        });
        t.put(QStringLiteral("Address"), {}, [](Hyperlink &h, const ole::Arguments &, const ole::Variant &v) {
            // The address it shows already: the target stays as it is stored, even when another
            // program stored it in another form.
            const std::string address = utf8(v);
            h.change("Address", [&](ooxml::SheetHyperlinks &l) {
                return ooxml::addressFromTarget(l.target(h.m_index)) != address
                       && l.setTarget(h.m_index, ooxml::targetFromAddress(address));
            });
        });
        t.get(QStringLiteral("SubAddress"), {}, [](Hyperlink &h, const ole::Arguments &) {
            return text(h.m_links->location(h.m_index));
        });
        t.put(QStringLiteral("SubAddress"), {}, [](Hyperlink &h, const ole::Arguments &, const ole::Variant &v) {
            h.change("SubAddress", [&](ooxml::SheetHyperlinks &l) { return l.setLocation(h.m_index, utf8(v)); });
        });
        t.get(QStringLiteral("ScreenTip"), {}, [](Hyperlink &h, const ole::Arguments &) {
            return text(h.m_links->tooltip(h.m_index));
        });
        t.put(QStringLiteral("ScreenTip"), {}, [](Hyperlink &h, const ole::Arguments &, const ole::Variant &v) {
            h.change("ScreenTip", [&](ooxml::SheetHyperlinks &l) { return l.setTooltip(h.m_index, utf8(v)); });
        });
        t.get(QStringLiteral("TextToDisplay"), {}, [](Hyperlink &h, const ole::Arguments &) {
            return ole::Variant(h.displayText());
        });
        t.put(QStringLiteral("TextToDisplay"), {}, [](Hyperlink &h, const ole::Arguments &, const ole::Variant &v) {
            // Entered into the anchor cell as Range.Value enters it.
            h.change("TextToDisplay", [&](ooxml::SheetHyperlinks &l) {
                const ooxml::CellRef anchor = l.range(h.m_index).first;
                enterValue(h.m_book->sheetPart(h.m_sheet), h.m_book->cellFormats(), anchor, ole::Variant(v.toString()));
                l.updateDisplay(h.m_index, h.displayText().toStdString());
                return true;
            });
        });
        t.get(QStringLiteral("Name"), {}, [](Hyperlink &h, const ole::Arguments &) { return ole::Variant(h.displayText()); });
        t.get(QStringLiteral("Range"), {}, [](Hyperlink &h, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(h.m_book, h.m_sheet, h.m_links->range(h.m_index))));
        });
        t.get(QStringLiteral("Type"), {}, [](Hyperlink &, const ole::Arguments &) { return ole::Variant(msoHyperlinkRange); });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
