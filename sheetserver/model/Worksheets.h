#pragma once
// A workbook's worksheets (Worksheets, and Sheets, which here holds the same worksheets):
// Count and Item by position or name.

#include "sheetserver/model/ModelObject.h"

#include <memory>

namespace sheet {

class Workbook;

class Worksheets : public ModelObject
{
public:
    explicit Worksheets(std::shared_ptr<Workbook> workbook) : m_book(std::move(workbook)) {}

protected:
    const char *className() const override { return "Worksheets"; }
    ole::Variant dispatch(const ole::Invocation &invocation) override;
    QString hookFile(const ole::Invocation &invocation) const override;

private:
    std::shared_ptr<Workbook> m_book;
};

} // namespace sheet
