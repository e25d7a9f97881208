#pragma once
// Workbook.Queries and WorkbookQuery objects on the workbook's data-mashup item. A query is
// named by its name; Formula is written in place, so whatever else the item keeps about the
// query (its metadata, its load settings) stays with it.

#include "sheetserver/model/WorkbookChild.h"

#include <QString>

namespace sheet {

class Queries : public WorkbookChild
{
public:
    using WorkbookChild::WorkbookChild;

protected:
    const char *className() const override { return "Queries"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;
};

class WorkbookQuery : public WorkbookChild
{
public:
    WorkbookQuery(std::shared_ptr<WorkbookSession> session, QString name) : WorkbookChild(std::move(session)), m_name(std::move(name)) {}

protected:
    const char *className() const override { return "WorkbookQuery"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    QString m_name;
};

} // namespace sheet
