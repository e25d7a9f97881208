#pragma once
// One worksheet of an open workbook, by its position in the workbook's sheet list.

#include "sheetserver/model/WorkbookChild.h"

#include <memory>

namespace sheet {

class Worksheet : public WorkbookChild
{
public:
    Worksheet(std::shared_ptr<WorkbookSession> session, int position) : WorkbookChild(std::move(session)), m_position(position) {}

    int position() const { return m_position; }

protected:
    const char *className() const override { return "Worksheet"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    int m_position;
};

} // namespace sheet
