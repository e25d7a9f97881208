#pragma once
// The collection of the calling client's open workbooks: Open, Add, Count, Item by position or
// name, Close (see ApplicationSession for what each client sees).

#include "sheetserver/model/ModelObject.h"

#include <memory>

namespace sheet {

class ApplicationSession;

class Workbooks : public ModelObject
{
public:
    explicit Workbooks(std::shared_ptr<ApplicationSession> application) : m_app(std::move(application)) {}

protected:
    const char *className() const override { return "Workbooks"; }
    ole::Variant dispatch(const ole::Invocation &invocation) override;
    QString hookFile(const ole::Invocation &invocation) const override;

private:
    std::shared_ptr<ApplicationSession> m_app;
};

} // namespace sheet
