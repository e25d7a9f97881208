#pragma once
// The application's add-ins (kept per user, see Application::addIns): Count and Item by
// position or name.

#include "sheetserver/model/ModelObject.h"

#include <memory>

namespace sheet {

class Application;

class AddIns : public ModelObject
{
public:
    explicit AddIns(std::shared_ptr<Application> application) : m_app(std::move(application)) {}

protected:
    const char *className() const override { return "AddIns"; }
    ole::Variant dispatch(const ole::Invocation &invocation) override;

private:
    std::shared_ptr<Application> m_app;
};

} // namespace sheet
