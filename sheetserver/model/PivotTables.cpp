#include "sheetserver/model/PivotTables.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/PivotCache.h"
#include "sheetserver/model/QueryTables.h"
#include "sheetserver/model/Workbook.h"
#include "sheetserver/ooxml/ConnectionsPart.h"
#include "sheetserver/ooxml/PivotCacheDefinition.h"

namespace sheet {

namespace {

std::vector<std::string> pivotTableParts(Workbook &book, int sheet)
{
    const std::string part = sheetPartName(book, sheet);
    return part.empty() ? std::vector<std::string>() : ooxml::relatedParts(book.document().document(), part, "pivotTable");
}

pugi::xml_node pivotTableElement(Workbook &book, const std::string &partName)
{
    ooxml::Result error;
    ooxml::XmlPart *part = book.document().document().part(partName, &error);
    if (!part)
        raiseAppError(error.message());
    return part->root();
}

} // namespace

ole::Variant PivotTables::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<PivotTables>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](PivotTables &p, const ole::Arguments &) {
            return ole::Variant(int(pivotTableParts(*p.m_book, p.m_sheet).size()));
        });
        t.get(QStringLiteral("Item"), {QStringLiteral("Index")}, [](PivotTables &p, const ole::Arguments &a) {
            const std::vector<std::string> parts = pivotTableParts(*p.m_book, p.m_sheet);
            std::string found;
            if (a[0].type() == ole::Variant::Type::String) {
                for (const std::string &part : parts)
                    if (QString::fromUtf8(pivotTableElement(*p.m_book, part).attribute("name").value())
                            .compare(a[0].toString(), Qt::CaseInsensitive) == 0) {
                        found = part;
                        break;
                    }
            } else {
                const int index = a[0].toInt();
                if (index >= 1 && std::size_t(index) <= parts.size())
                    found = parts[std::size_t(index) - 1];
            }
            if (found.empty())
                raiseBadIndex();
            return ole::Variant(ole::DispatchPtr(std::make_shared<PivotTable>(p.m_book, found)));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

ole::Variant PivotTable::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<PivotTable>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Name"), {}, [](PivotTable &p, const ole::Arguments &) {
            return ole::Variant(QString::fromUtf8(pivotTableElement(*p.m_book, p.m_part).attribute("name").value()));
        });
        t.method(QStringLiteral("PivotCache"), {}, [](PivotTable &p, const ole::Arguments &) {
            const std::string cache = ooxml::cacheOfPivotTable(p.m_book->document().document(), p.m_part);
            if (cache.empty())
                raiseAppError(QStringLiteral("Application-defined or object-defined error"));
            return ole::Variant(ole::DispatchPtr(std::make_shared<PivotCache>(p.m_book, cache)));
        });
        t.method(QStringLiteral("ChangePivotCache"), {QStringLiteral("PivotCache")}, [](PivotTable &p, const ole::Arguments &a) {
            auto *cache = a.has(0) ? dynamic_cast<PivotCache *>(a[0].toDispatch().get()) : nullptr;
            if (!cache || cache->workbook() != p.m_book)
                raiseAppError(QStringLiteral("Application-defined or object-defined error"));
            cache->attachTo(p.m_part);
            return ole::Variant();
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
