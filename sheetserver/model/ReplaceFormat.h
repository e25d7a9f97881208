#pragma once
// Application.ReplaceFormat: the format that Replace gives the cells it changed when called with
// ReplaceFormat True. Only the interior (a fill colour, or no fill) is kept; Clear forgets it.
//
//   CellFormat   Interior, Clear
//   Interior     Color (0x00BBGGRR), ColorIndex (1 to 56 of the palette, -4142 no fill)

#include "sheetserver/model/ModelObject.h"

#include <memory>

namespace sheet {

class ApplicationSession;

class CellFormat : public ModelObject
{
public:
    explicit CellFormat(std::shared_ptr<ApplicationSession> application) : m_app(std::move(application)) {}

protected:
    const char *className() const override { return "CellFormat"; }
    ole::Variant dispatch(const ole::Invocation &invocation) override;

private:
    std::shared_ptr<ApplicationSession> m_app;
};

class Interior : public ModelObject
{
public:
    explicit Interior(std::shared_ptr<ApplicationSession> application) : m_app(std::move(application)) {}

protected:
    const char *className() const override { return "Interior"; }
    ole::Variant dispatch(const ole::Invocation &invocation) override;

private:
    std::shared_ptr<ApplicationSession> m_app;
};

} // namespace sheet
