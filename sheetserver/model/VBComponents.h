#pragma once
// The components of a code project (VBProject.VBComponents) and one component: its Name, Type
// and CodeModule. A component is held by its name, so it stays the same module while the
// project is rewritten around it.

#include "sheetserver/model/WorkbookChild.h"

#include <QString>

namespace sheet {

class VBComponents : public WorkbookChild
{
public:
    using WorkbookChild::WorkbookChild;

protected:
    const char *className() const override { return "VBComponents"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;
};

class VBComponent : public WorkbookChild
{
public:
    VBComponent(std::shared_ptr<WorkbookSession> session, QString name) : WorkbookChild(std::move(session)), m_name(std::move(name)) {}

protected:
    const char *className() const override { return "VBComponent"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    QString m_name;
};

} // namespace sheet
