#include "sheetserver/model/QueryTables.h"

#include "sheetserver/model/Connections.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/Workbook.h"
#include "sheetserver/ooxml/ConnectionsPart.h"

namespace sheet {

namespace {

std::vector<std::string> queryTableParts(Workbook &book, int sheet)
{
    const std::string part = sheetPartName(book, sheet);
    return part.empty() ? std::vector<std::string>() : ooxml::relatedParts(book.document().document(), part, "queryTable");
}

pugi::xml_node queryTableElement(Workbook &book, const std::string &partName)
{
    ooxml::Result error;
    ooxml::XmlPart *part = book.document().document().part(partName, &error);
    if (!part)
        raiseAppError(error.message());
    return part->root();
}

} // namespace

std::string sheetPartName(Workbook &book, int sheetPosition)
{
    const auto &sheets = book.document().workbook().sheets();
    if (sheetPosition < 0 || std::size_t(sheetPosition) >= sheets.size())
        return {};
    return sheets[std::size_t(sheetPosition)].partName;
}

ole::Variant QueryTables::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<QueryTables>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](QueryTables &q, const ole::Arguments &) {
            return ole::Variant(int(queryTableParts(*q.m_book, q.m_sheet).size()));
        });
        t.get(QStringLiteral("Item"), {QStringLiteral("Index")}, [](QueryTables &q, const ole::Arguments &a) {
            const std::vector<std::string> parts = queryTableParts(*q.m_book, q.m_sheet);
            std::string found;
            if (a[0].type() == ole::Variant::Type::String) {
                for (const std::string &p : parts)
                    if (QString::fromUtf8(queryTableElement(*q.m_book, p).attribute("name").value())
                            .compare(a[0].toString(), Qt::CaseInsensitive) == 0) {
                        found = p;
                        break;
                    }
            } else {
                const int index = a[0].toInt();
                if (index >= 1 && std::size_t(index) <= parts.size())
                    found = parts[std::size_t(index) - 1];
            }
            if (found.empty())
                raiseBadIndex();
            return ole::Variant(ole::DispatchPtr(std::make_shared<QueryTable>(q.m_book, found)));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

ole::Variant QueryTable::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<QueryTable>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Name"), {}, [](QueryTable &q, const ole::Arguments &) {
            return ole::Variant(QString::fromUtf8(queryTableElement(*q.m_book, q.m_part).attribute("name").value()));
        });
        t.get(QStringLiteral("QueryType"), {}, [](QueryTable &q, const ole::Arguments &) {
            const unsigned id = queryTableElement(*q.m_book, q.m_part).attribute("connectionId").as_uint();
            return ole::Variant(connectionQueryType(*q.m_book, id));
        });
        t.get(QStringLiteral("Connection"), {}, [](QueryTable &q, const ole::Arguments &) {
            const unsigned id = queryTableElement(*q.m_book, q.m_part).attribute("connectionId").as_uint();
            return ole::Variant(connectionText(*q.m_book, id));
        }).put(QStringLiteral("Connection"), {}, [](QueryTable &q, const ole::Arguments &, const ole::Variant &v) {
            const unsigned id = queryTableElement(*q.m_book, q.m_part).attribute("connectionId").as_uint();
            setConnectionText(*q.m_book, id, v.toString());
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
