#include "sheetserver/model/Errors.h"

#include "platform/ole/OleErrors.h"

namespace sheet {

void raiseAppError(const QString &description, HRESULT hr)
{
    throw EOleException(description, hr, ErrorSource, QString(), 0);
}

void raiseBadIndex()
{
    raiseAppError(QStringLiteral("Invalid index."), code::BadIndex);
}

void raiseDisconnected()
{
    ole::raiseSysError(ole::hr::ObjectDisconnected);
}

} // namespace sheet
