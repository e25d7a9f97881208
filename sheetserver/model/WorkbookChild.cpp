/*
 * Each call on a workbook's child objects is checked for an open workbook and an allowed caller,
 * then runs dispatchMember() inside the session's guard.
 */
#include "sheetserver/model/WorkbookChild.h"

#include "sheetserver/model/WorkbookSession.h"

namespace sheet {

ole::Variant WorkbookChild::dispatch(const ole::Invocation &invocation)
{
    m_session->checkOpen();
    m_session->checkCallerMay(invocation);
    return m_session->guardParts([&] { return dispatchMember(invocation); });
}

QString WorkbookChild::hookFile(const ole::Invocation &) const
{
    return m_session->fullName();
}

} // namespace sheet
