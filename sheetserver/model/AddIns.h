#pragma once
// The application's add-ins (kept per user, see ApplicationSession::addIns): Count and Item by
// position or name.

#include "sheetserver/model/ModelObject.h"

#include <memory>

namespace sheet {

class ApplicationSession;

class AddIns : public ModelObject
{
public:
    explicit AddIns(std::shared_ptr<ApplicationSession> application) : m_app(std::move(application)) {}

protected:
    const char *className() const override { return "AddIns"; }
    ole::Variant dispatch(const ole::Invocation &invocation) override;

private:
    std::shared_ptr<ApplicationSession> m_app;
};

} // namespace sheet
