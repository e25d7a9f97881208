#include "sheetserver/model/DocumentProperties.h"

#include "sheetserver/model/DocumentProperty.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/WorkbookSession.h"

namespace sheet {

int DocumentProperties::count() const
{
    return m_builtIn ? DocumentProperty::builtinCount() : DocumentProperty::customCount(*m_session);
}

ole::Variant DocumentProperties::item(const ole::Variant &index) const
{
    int position = -1;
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

ole::Variant DocumentProperties::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<DocumentProperties>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](DocumentProperties &d, const ole::Arguments &) { return ole::Variant(d.count()); });
        t.get(QStringLiteral("Item"), {QStringLiteral("Index")},
              [](DocumentProperties &d, const ole::Arguments &a) { return d.item(a[0]); });
        t.method(QStringLiteral("Add"),
                 {QStringLiteral("Name"), QStringLiteral("LinkToContent"), QStringLiteral("Type"), QStringLiteral("Value"),
                  QStringLiteral("LinkSource")},
                 [](DocumentProperties &d, const ole::Arguments &a) {
                     // Built-in properties are fixed, and properties linked to cell contents
                     // are not kept by this server.
                     if (d.m_builtIn || a.value(1, false).toBool() || !a.has(0) || !a.has(2) || !a.has(3))
                         raiseAppError(QStringLiteral("Invalid procedure call or argument"), HRESULT(0x80070057));
                     const int position = DocumentProperty::addCustom(*d.m_session, a[0].toString(), a[2].toInt(), a[3]);
                     return ole::Variant(ole::DispatchPtr(std::make_shared<DocumentProperty>(d.m_session, false, position)));
                 });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
