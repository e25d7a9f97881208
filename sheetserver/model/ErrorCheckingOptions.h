/*
 * Declares a model object that keeps only a shared pointer to the application session. It holds no
 * state of its own; its dispatch reads and writes the session's state.
 */
#pragma once
// The application's error-checking options: BackgroundChecking.

#include "sheetserver/model/ModelObject.h"

#include <memory>

namespace sheet {

class ApplicationSession;

class ErrorCheckingOptions : public ModelObject
{
public:
    explicit ErrorCheckingOptions(std::shared_ptr<ApplicationSession> application) : m_app(std::move(application)) {}

protected:
    const char *className() const override { return "ErrorCheckingOptions"; }
    ole::Variant dispatch(const ole::Invocation &invocation) override;

private:
    std::shared_ptr<ApplicationSession> m_app;
};

} // namespace sheet
