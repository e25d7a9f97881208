#pragma once
// One worksheet of an open workbook, by its position in the workbook's sheet list.

#include "sheetserver/model/ModelObject.h"

#include <memory>

namespace sheet {

class Workbook;

class Worksheet : public ModelObject
{
public:
    Worksheet(std::shared_ptr<Workbook> workbook, int position) : m_book(std::move(workbook)), m_position(position) {}

    const std::shared_ptr<Workbook> &workbook() const { return m_book; }
    int position() const { return m_position; }

protected:
    const char *className() const override { return "Worksheet"; }
    ole::Variant dispatch(const ole::Invocation &invocation) override;
    QString hookFile(const ole::Invocation &invocation) const override;

private:
    std::shared_ptr<Workbook> m_book;
    int m_position;
};

} // namespace sheet
