/*
 * Serves a workbook's property collection to the object model through a member table that maps
 * Count, Item and Add onto DocumentProperty's static lookups. Each item returned is a new
 * DocumentProperty holding only the session, the built-in flag and a position from 0. An item
 * therefore keeps a position rather than a copy of the value, and reads the workbook as it is when
 * asked.
 */
#include "sheetserver/model/DocumentProperties.h"

#include "sheetserver/model/DocumentProperty.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/WorkbookSession.h"

namespace sheet {

int DocumentProperties::count() const
{
    // Built-in properties have a fixed count whatever the workbook holds; the custom count is read
    // from the workbook's parts on each call.
    return m_builtIn ? DocumentProperty::builtinCount() : DocumentProperty::customCount(*m_session);
}

ole::Variant DocumentProperties::item(const ole::Variant &index) const
{
    int position = -1;
    // A string index is a name, matched without regard to case. Any other variant is a position
    // from 1, so Item(1) is position 0 and Item(count()+1) falls through to the bad-index error.
    if (index.type() == ole::Variant::Type::String) {
        const QString name = index.toString();
        position = m_builtIn ? DocumentProperty::builtinIndex(name) : DocumentProperty::customIndex(*m_session, name);
    } else {
        const int i = index.toInt();
        if (i >= 1 && i <= count())
            position = i - 1;
    }
    if (position < 0)
        raiseBadIndex();
    return ole::Variant(ole::DispatchPtr(std::make_shared<DocumentProperty>(m_session, m_builtIn, position)));
}

namespace {

constexpr auto kItem = ole::params({"Index"});
// LinkToContent defaults to false, so leaving it out passes the check in Add.
constexpr auto kAdd = ole::params({"Name", {"LinkToContent", false}, "Type", "Value", "LinkSource"});

} // namespace

ole::Variant DocumentProperties::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<DocumentProperties>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](DocumentProperties &d, const ole::Arguments &) { return ole::Variant(d.count()); });
        t.get(QStringLiteral("Item"), kItem, [](DocumentProperties &d, const ole::Arguments &a) { return d.item(a[kItem["Index"]]); });
        t.method(QStringLiteral("Add"), kAdd,
                 [](DocumentProperties &d, const ole::Arguments &a) {
                     // Built-in properties are fixed, and properties linked to cell contents
                     // are not kept by this server.
                     if (d.m_builtIn || a.value(kAdd["LinkToContent"]).toBool() || !a.has(kAdd["Name"]) || !a.has(kAdd["Type"])
                         || !a.has(kAdd["Value"]))
                         raiseAppError(QStringLiteral("Invalid procedure call or argument"), HRESULT(0x80070057));
                     // addCustom checks the name, type and value again and marks the workbook
                     // changed; the position it returns is where the new item points.
                     const int position =
                         DocumentProperty::addCustom(*d.m_session, a[kAdd["Name"]].toString(), a[kAdd["Type"]].toInt(), a[kAdd["Value"]]);
                     return ole::Variant(ole::DispatchPtr(std::make_shared<DocumentProperty>(d.m_session, false, position)));
                 });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
