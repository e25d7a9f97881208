/*
 * Serves the members of one hyperlink by reading and writing the sheet's shared SheetHyperlinks
 * list at the link's index. Each write goes through change, which checks protection first and
 * marks the workbook changed only when the write reports a difference. Text that is written is
 * first refused if XML cannot hold it. The members a shape's link lacks raise through
 * requireCellLink before any protection check.
 */
#include "sheetserver/model/Hyperlink.h"

#include "sheetserver/model/CellEntry.h"
#include "sheetserver/model/CellSearch.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/Protection.h"
#include "sheetserver/model/Range.h"
#include "sheetserver/model/TableHeaders.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/SheetHyperlinks.h"

namespace sheet {

namespace {

// The values Type returns for a link on cells and a link on a shape.
constexpr int msoHyperlinkRange = 0;
constexpr int msoHyperlinkShape = 1;

// The text of a value written into the link's attributes or relationship, which have no escape
// for what XML cannot hold.
std::string utf8(const ole::Variant &v)
{
    // Raises before anything is written, so a refused value leaves the link as it was.
    requireStorableText(v.toString(), QStringLiteral("A hyperlink"));
    return v.toString().toStdString();
}

ole::Variant text(const std::string &utf8)
{
    return ole::Variant(QString::fromStdString(utf8));
}

} // namespace

bool Hyperlink::isShapeLink() const
{
    return m_links->kind(m_index) == ooxml::SheetHyperlinks::Kind::Shape;
}

void Hyperlink::requireCellLink(const char *member, const char *access) const
{
    // The error names the access ("get" or "set") and the member, for example "Unable to set the
    // SubAddress property of the Hyperlink class".
    if (isShapeLink())
        raiseAppError(QStringLiteral("Unable to %1 the %2 property of the Hyperlink class").arg(QLatin1String(access), QLatin1String(member)));
}

QString Hyperlink::displayText() const
{
    // Only the anchor's first cell counts: for a link over B2:D4, this is the text B2 shows with
    // the workbook's cell formats.
    const ooxml::CellRange anchor = m_links->range(m_index);
    return cellText(m_session->sheetPart(m_sheet), anchor.first, m_session->cellFormats());
}

void Hyperlink::change(const char *member, const std::function<bool(ooxml::SheetHyperlinks &)> &write)
{
    ooxml::SheetHyperlinks &l = *m_links;
    // A shape's link is the shape's, a cell's link the cell's.
    const bool locked = isShapeLink() ? sheetProtectionFlag(*m_session, m_sheet, "sheet") && sheetProtectionFlag(*m_session, m_sheet, "objects")
                                      : isLockedCell(*m_session, m_session->sheetPart(m_sheet), l.range(m_index).first);
    if (locked)
        raiseAppError(QStringLiteral("Unable to set the %1 property of the Hyperlink class").arg(QLatin1String(member)));
    // A write that returns false changes nothing, so setting a value the link already has leaves
    // the workbook unmarked.
    if (write(l))
        m_session->markChanged();
}

ole::Variant Hyperlink::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Hyperlink>;
    // Built once for the process and shared by every Hyperlink; each handler gets the object it
    // runs for.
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
                // Short-circuit: when the address is already the one the link shows, setTarget is
                // never called and the stored form of the target stays unchanged.
                return ooxml::addressFromTarget(l.target(h.m_index)) != address
                       && l.setTarget(h.m_index, ooxml::targetFromAddress(address));
            });
        });
        t.get(QStringLiteral("SubAddress"), {}, [](Hyperlink &h, const ole::Arguments &) {
            return text(h.m_links->location(h.m_index));
        });
        t.put(QStringLiteral("SubAddress"), {}, [](Hyperlink &h, const ole::Arguments &, const ole::Variant &v) {
            // Refused for a shape's link before the protection check, so such a link gets the
            // "set" error even on an unprotected sheet.
            h.requireCellLink("SubAddress", "set");
            h.change("SubAddress", [&](ooxml::SheetHyperlinks &l) { return l.setLocation(h.m_index, utf8(v)); });
        });
        t.get(QStringLiteral("ScreenTip"), {}, [](Hyperlink &h, const ole::Arguments &) {
            return text(h.m_links->tooltip(h.m_index));
        });
        t.put(QStringLiteral("ScreenTip"), {}, [](Hyperlink &h, const ole::Arguments &, const ole::Variant &v) {
            h.change("ScreenTip", [&](ooxml::SheetHyperlinks &l) { return l.setTooltip(h.m_index, utf8(v)); });
        });
        t.get(QStringLiteral("TextToDisplay"), {}, [](Hyperlink &h, const ole::Arguments &) {
            h.requireCellLink("TextToDisplay", "get");
            return ole::Variant(h.displayText());
        });
        t.put(QStringLiteral("TextToDisplay"), {}, [](Hyperlink &h, const ole::Arguments &, const ole::Variant &v) {
            h.requireCellLink("TextToDisplay", "set");
            // Entered into the anchor cell as Range.Value enters it.
            h.change("TextToDisplay", [&](ooxml::SheetHyperlinks &l) {
                const ooxml::CellRef anchor = l.range(h.m_index).first;
                // The value is passed as text, so a number given here is entered from its string
                // form.
                enterValue(*h.m_session, h.m_sheet, anchor, ole::Variant(v.toString()));
                followTableHeaders(*h.m_session, h.m_sheet, {anchor});
                // Done after the entry and after the table headers follow it, so the stored
                // display text is what the cell now shows once its format has been applied.
                l.updateDisplay(h.m_index, h.displayText().toStdString());
                return true;
            });
        });
        t.get(QStringLiteral("Name"), {}, [](Hyperlink &h, const ole::Arguments &) {
            // A shape's link answers with the shape's name, and a cell's link with its first
            // anchor cell's text.
            return h.isShapeLink() ? text(h.m_links->shapeName(h.m_index)) : ole::Variant(h.displayText());
        });
        t.get(QStringLiteral("Range"), {}, [](Hyperlink &h, const ole::Arguments &) {
            h.requireCellLink("Range", "get");
            // A new Range over the whole anchor, sharing this link's session and sheet.
            return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(h.m_session, h.m_sheet, h.m_links->range(h.m_index))));
        });
        t.get(QStringLiteral("Type"), {}, [](Hyperlink &h, const ole::Arguments &) {
            return ole::Variant(h.isShapeLink() ? msoHyperlinkShape : msoHyperlinkRange);
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
