/*
 * Gives Worksheet.PivotTables its items and PivotTable its Name, PivotCache and ChangePivotCache
 * members. A table is known by its pivotTableDefinition part and the position of its sheet.
 * PivotCache wraps whichever cache definition the table uses now. ChangePivotCache checks the
 * sheet's protection and then leaves the work to PivotCache::attachTo.
 */
#include "sheetserver/model/PivotTables.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/PivotCache.h"
#include "sheetserver/model/QueryTables.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/PivotCacheDefinition.h"

namespace sheet {

// Each part found for the sheet becomes a PivotTable that keeps the sheet position, which
// ChangePivotCache needs for the protection check.
ole::DispatchPtr PivotTables::item(const std::string &partName)
{
    return std::make_shared<PivotTable>(m_session, partName, sheetPosition());
}

namespace {

constexpr auto kChangePivotCache = ole::params({"PivotCache"});

} // namespace

ole::Variant PivotTable::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<PivotTable>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Name"), {}, [](PivotTable &p, const ole::Arguments &) {
            return ole::Variant(QString::fromUtf8(partRoot(*p.m_session, p.m_part).attribute("name").value()));
        });
        t.method(QStringLiteral("PivotCache"), {}, [](PivotTable &p, const ole::Arguments &) {
            // A new PivotCache on the table's current definition; a table without one raises.
            const std::string cache = ooxml::cacheOfPivotTable(p.m_session->document().document(), p.m_part);
            if (cache.empty())
                raiseAppError(QStringLiteral("Application-defined or object-defined error"));
            return ole::Variant(ole::DispatchPtr(std::make_shared<PivotCache>(p.m_session, cache)));
        });
        t.method(QStringLiteral("ChangePivotCache"), kChangePivotCache, [](PivotTable &p, const ole::Arguments &a) {
            const ole::Arg wanted = kChangePivotCache["PivotCache"];
            // Only a PivotCache object of this same session is accepted, not another Dispatch
            // object and not another workbook's cache.
            auto *cache = a.has(wanted) ? dynamic_cast<PivotCache *>(a[wanted].toDispatch().get()) : nullptr;
            if (!cache || cache->session() != p.m_session)
                raiseAppError(QStringLiteral("Application-defined or object-defined error"));
            // A protected sheet keeps its pivot tables unless its protection allows them.
            ooxml::XmlPart &sheet = p.m_session->sheetPart(p.m_sheet).part();
            const pugi::xml_node protection = sheet.main().child(sheet.root(), "sheetProtection");
            // An absent pivotTables attribute reads as "1", so a protected sheet refuses the
            // change unless its protection explicitly allows pivot tables.
            const std::string_view locked = protection.attribute("pivotTables").as_string("1");
            if (protection.attribute("sheet").as_bool() && (locked == "1" || locked == "true"))
                raiseAppError(QStringLiteral("ChangePivotCache method of PivotTable class failed"));
            // attachTo either repoints the table at the cache or writes a created cache's source
            // into the table's definition.
            cache->attachTo(p.m_part);
            return ole::Variant();
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
