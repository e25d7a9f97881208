/*
 * Exposes one entry of the application's add-in list to automation clients by its position in that
 * list. Each property reads or writes the entry afresh through entry(), and setting Installed
 * saves the whole list through the application session.
 */
#include "sheetserver/model/AddIn.h"

#include "sheetserver/model/ApplicationSession.h"
#include "sheetserver/model/Errors.h"

#include <QFileInfo>

namespace sheet {

ole::Variant AddIn::dispatch(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<AddIn>;
    // Built once, on the first call to any AddIn, and shared by all of them.
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Name"), {}, [](AddIn &s, const ole::Arguments &) { return ole::Variant(s.entry().name); });
        t.get(QStringLiteral("FullName"), {}, [](AddIn &s, const ole::Arguments &) { return ole::Variant(s.entry().fullName); });
        t.get(QStringLiteral("Path"), {}, [](AddIn &s, const ole::Arguments &) {
            // Path is the folder that holds FullName.
            return ole::Variant(QFileInfo(s.entry().fullName).absolutePath());
        });
        t.get(QStringLiteral("Installed"), {}, [](AddIn &s, const ole::Arguments &) { return ole::Variant(s.entry().installed); })
            .put(QStringLiteral("Installed"), {}, [](AddIn &s, const ole::Arguments &, const ole::Variant &v) {
                s.entry().installed = v.toBool();
                // Saved straight after each change.
                s.m_app->saveAddIns();
            });
        return t;
    }();
    return table.invoke(*this, invocation);
}

AddInEntry &AddIn::entry()
{
    auto &list = m_app->addIns();
    // Checked on every access: if the list has shrunk below this position, the call raises the
    // disconnected error instead of reading past the end.
    if (m_index >= list.size())
        raiseDisconnected();
    return list[m_index];
}

} // namespace sheet
