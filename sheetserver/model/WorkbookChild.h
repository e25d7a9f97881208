#pragma once
// The base of the objects that live inside a workbook (its sheets collection, a worksheet, a
// range): every call first checks that the workbook is still open, and the test hooks see the
// workbook's file.

#include "sheetserver/model/ModelObject.h"

#include <memory>

namespace sheet {

class WorkbookSession;

class WorkbookChild : public ModelObject
{
public:
    explicit WorkbookChild(std::shared_ptr<WorkbookSession> session) : m_session(std::move(session)) {}
    const std::shared_ptr<WorkbookSession> &session() const { return m_session; }

protected:
    // Answers a call once the workbook is known to be open.
    virtual ole::Variant dispatchMember(const ole::Invocation &invocation) = 0;

    std::shared_ptr<WorkbookSession> m_session;

private:
    ole::Variant dispatch(const ole::Invocation &invocation) final;
    QString hookFile(const ole::Invocation &invocation) const final;
};

} // namespace sheet
