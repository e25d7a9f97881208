#pragma once
// Workbook.PivotCaches() and PivotCache objects.
//
// A PivotCache names a cache definition part of the workbook. PivotCaches.Create makes a cache
// that exists only as its source until a pivot table takes it with ChangePivotCache: the
// table's own definition then gets that source in place (its records stay, and it is marked
// to be refreshed when the workbook next opens in the application), unless other tables share
// the definition, in which case the table gets a copy of its own first so that the others
// keep their source.

#include "sheetserver/model/WorkbookChild.h"

#include <string>

namespace sheet {

// XlPivotTableSourceType values a cache reports.
namespace pivotsource {
constexpr int Database = 1, External = 2, Consolidation = 3, Scenario = 4;
}

class PivotCaches : public WorkbookChild
{
public:
    using WorkbookChild::WorkbookChild;

protected:
    const char *className() const override { return "PivotCaches"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;
};

class PivotCache : public WorkbookChild
{
public:
    // A cache of the workbook, by its definition part.
    PivotCache(std::shared_ptr<WorkbookSession> session, std::string cachePart)
        : WorkbookChild(std::move(session)), m_part(std::move(cachePart))
    {
    }
    // A cache made by PivotCaches.Create: a database source given as text, checked already.
    static std::shared_ptr<PivotCache> created(std::shared_ptr<WorkbookSession> session, QString sourceText);

    bool isCreated() const { return m_part.empty(); }
    const std::string &part() const { return m_part; }
    // The pivot table (by its part) takes this cache (PivotTable.ChangePivotCache).
    void attachTo(const std::string &pivotTablePart);

protected:
    const char *className() const override { return "PivotCache"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    int sourceType();
    ole::Variant sourceData(const ole::Arguments &indexes);
    void setSourceData(const ole::Arguments &indexes, const ole::Variant &value);
    unsigned connectionId();

    std::string m_part;   // empty for a created cache not yet taken by a table
    QString m_sourceText; // the source of a created cache
};

} // namespace sheet
