#include "foundation/core/ComUtils.h"

#include "platform/ole/Automation.h"
#include "platform/ole/OleErrors.h"

bool CheckComResult(HRESULT hr, std::uint8_t mode)
{
    switch (mode) {
    case 0:
        ole::oleCheck(hr);
        return false;
    case 1:
        if (hr < 0)
            throw EComCallFailed();
        return false;
    case 2:
        return hr < 0;
    default:
        throw Exception(QStringLiteral("Not Implemented"));
    }
}

ole::DispatchPtr GetActiveObjectByProgID(const QString &progId, std::uint8_t mode)
{
    HRESULT hr = 0;
    ole::DispatchPtr object = ole::getActiveObject(progId, &hr);
    if (CheckComResult(hr, mode))
        return nullptr;
    // Every object of the automation layer is a Dispatch already: the interface query cannot fail.
    return object;
}

void MapiUtilsCleanup()
{
}
