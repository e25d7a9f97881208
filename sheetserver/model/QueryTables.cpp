/*
 * Gives worksheets their QueryTables collection and QueryTable objects over the workbook's package
 * parts. SheetParts finds the parts of one relationship type that the sheet's part points to,
 * taking the part name from the workbook's sheet list, and serves Count and Item; a subclass turns
 * a part name into an object through item. QueryTable reads its name from the part's root element,
 * and its connection details through the connection helpers keyed by the root's connectionId.
 * Parts are parsed on demand through partRoot, which raises with the package's message when a part
 * cannot be had.
 */
#include "sheetserver/model/QueryTables.h"

#include "sheetserver/model/Connections.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/ConnectionsPart.h"

namespace sheet {

pugi::xml_node partRoot(WorkbookSession &book, const std::string &partName)
{
    ooxml::Result error;
    ooxml::XmlPart *part = book.document().document().part(partName, &error);
    if (!part)
        raiseAppError(error.message());
    return part->root();
}

std::vector<std::string> SheetParts::parts()
{
    // The sheet's part name comes from the workbook's list: the sheet itself is not parsed.
    const auto &sheets = m_session->document().workbook().sheets();
    // A position outside the sheet list, or a sheet entry with no part name, gives an empty
    // collection rather than an error.
    if (m_sheet < 0 || std::size_t(m_sheet) >= sheets.size() || sheets[std::size_t(m_sheet)].partName.empty())
        return {};
    return ooxml::relatedParts(m_session->document().document(), sheets[std::size_t(m_sheet)].partName, m_type);
}

namespace {

constexpr auto kItem = ole::params({"Index"});

} // namespace

ole::Variant SheetParts::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<SheetParts>;
    static const Table table = [] {
        Table t;
        // Count lists the related parts on each call without parsing them.
        t.get(QStringLiteral("Count"), {}, [](SheetParts &s, const ole::Arguments &) { return ole::Variant(int(s.parts().size())); });
        t.get(QStringLiteral("Item"), kItem, [](SheetParts &s, const ole::Arguments &a) {
            const std::vector<std::string> parts = s.parts();
            const qsizetype position = itemPosition(
                qsizetype(parts.size()),
                [&](qsizetype i) { return QString::fromUtf8(partRoot(*s.m_session, parts[std::size_t(i)]).attribute("name").value()); }, a[kItem["Index"]]);
            // item is the virtual hook, so QueryTables hands back QueryTable objects here.
            return ole::Variant(s.item(parts[std::size_t(position)]));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

ole::DispatchPtr QueryTables::item(const std::string &partName)
{
    return std::make_shared<QueryTable>(m_session, partName);
}

ole::Variant QueryTable::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<QueryTable>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Name"), {}, [](QueryTable &q, const ole::Arguments &) {
            return ole::Variant(QString::fromUtf8(partRoot(*q.m_session, q.m_part).attribute("name").value()));
        });
        t.get(QStringLiteral("QueryType"), {}, [](QueryTable &q, const ole::Arguments &) {
            // as_uint gives 0 when connectionId is absent, and the helper is then asked for id 0.
            const unsigned id = partRoot(*q.m_session, q.m_part).attribute("connectionId").as_uint();
            return ole::Variant(connectionQueryType(*q.m_session, id));
        });
        t.get(QStringLiteral("Connection"), {}, [](QueryTable &q, const ole::Arguments &) {
            const unsigned id = partRoot(*q.m_session, q.m_part).attribute("connectionId").as_uint();
            return ole::Variant(connectionText(*q.m_session, id));
        }).put(QStringLiteral("Connection"), {}, [](QueryTable &q, const ole::Arguments &, const ole::Variant &v) {
            const unsigned id = partRoot(*q.m_session, q.m_part).attribute("connectionId").as_uint();
            // The new text goes to the connection with the part's connectionId.
            setConnectionText(*q.m_session, id, v.toString());
        });
        // A recordset lives only in a running query; a file never holds one.
        t.get(QStringLiteral("Recordset"), {}, [](QueryTable &, const ole::Arguments &) -> ole::Variant {
            raiseAppError(QStringLiteral("Application-defined or object-defined error"));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
