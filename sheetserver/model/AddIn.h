#pragma once
// One add-in: Name, FullName, Path and Installed (switching it is kept across restarts).

#include "sheetserver/model/ModelObject.h"

#include <memory>

namespace sheet {

class ApplicationSession;
struct AddInEntry;

class AddIn : public ModelObject
{
public:
    AddIn(std::shared_ptr<ApplicationSession> application, std::size_t index) : m_app(std::move(application)), m_index(index) {}

protected:
    const char *className() const override { return "AddIn"; }
    ole::Variant dispatch(const ole::Invocation &invocation) override;

private:
    AddInEntry &entry();

    std::shared_ptr<ApplicationSession> m_app;
    std::size_t m_index;
};

} // namespace sheet
