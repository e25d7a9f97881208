#pragma once
// The errors the object model raises. Application errors carry the application's code
// 0x800A03EC and its wording where callers compare it; the automation layer turns them into
// error replies (description, source) that a client raises as EOleException.

#include "platform/rtl/Exceptions.h"

#include <QString>

namespace sheet {

namespace code {
constexpr HRESULT Application = HRESULT(0x800A03EC);
constexpr HRESULT BadIndex = HRESULT(0x8002000B);
} // namespace code

// What error replies name as their source.
inline const QString ErrorSource = QStringLiteral("sheetserver");

[[noreturn]] void raiseAppError(const QString &description, HRESULT hr = code::Application);
// "Invalid index." of a collection asked for an item it does not have.
[[noreturn]] void raiseBadIndex();
// Refuses text holding a character XML cannot hold (U+FFFE, a lone surrogate, most control
// characters) for a place whose part has no escape for it: a name, a sheet name, a document
// property, a link's address. what names the object ("The name of sheet 'Data'").
void requireStorableText(const QString &text, const QString &what);
// The same refusal for a character c found by the place's own rules.
[[noreturn]] void raiseUnstorable(char32_t c, const QString &what);
// The member was reached through an object whose workbook has been closed.
[[noreturn]] void raiseDisconnected();

} // namespace sheet
