#include "sheetserver/model/WorkbookChild.h"

#include "sheetserver/model/Workbook.h"

namespace sheet {

ole::Variant WorkbookChild::dispatch(const ole::Invocation &invocation)
{
    m_book->checkOpen();
    return dispatchMember(invocation);
}

QString WorkbookChild::hookFile(const ole::Invocation &) const
{
    return m_book->fullName();
}

} // namespace sheet
