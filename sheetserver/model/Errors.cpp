/*
 * Raises the model's errors as EOleException objects carrying a description, an HRESULT and
 * ErrorSource. The helpers for bad indexes and unstorable text build on raiseAppError, while a
 * disconnected object goes through ole::raiseSysError.
 */
#include "sheetserver/model/Errors.h"

#include "platform/ole/OleErrors.h"
#include "sheetserver/ooxml/TextEscape.h"

namespace sheet {

void raiseAppError(const QString &description, HRESULT hr)
{
    throw EOleException(description, hr, ErrorSource, QString(), 0);
}

void raiseBadIndex()
{
    raiseAppError(QStringLiteral("Invalid index."), code::BadIndex);
}

void requireStorableText(const QString &text, const QString &what)
{
    // Only the first character that cannot be written is named in the error.
    if (const std::optional<char32_t> c = ooxml::firstUnwritable(text))
        raiseUnstorable(*c, what);
}

void raiseUnstorable(char32_t c, const QString &what)
{
    raiseAppError(QStringLiteral("%1 cannot hold the character %2: a workbook has no way to store it.").arg(what, ooxml::characterName(c)));
}

void raiseDisconnected()
{
    ole::raiseSysError(ole::hr::ObjectDisconnected);
}

} // namespace sheet
