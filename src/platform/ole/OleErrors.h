#pragma once
// HRESULTs of the automation layer, their system texts, and the one place that turns a
// failure into an exception (client side) or into an error reply (server side).

#include "platform/rtl/Exceptions.h"

#include <QString>

namespace ole {

namespace hr {
constexpr HRESULT RpcServerUnavailable = HRESULT(0x800706BA);
constexpr HRESULT RpcCallFailed = HRESULT(0x800706BE);
constexpr HRESULT ServerFault = HRESULT(0x80010105);
constexpr HRESULT CallRejected = HRESULT(0x80010001);
constexpr HRESULT WrongThread = HRESULT(0x8001010E);
constexpr HRESULT ObjectDisconnected = HRESULT(0x80010108);
constexpr HRESULT InvalidClassString = HRESULT(0x800401F3);
constexpr HRESULT OperationUnavailable = HRESULT(0x800401E3);
constexpr HRESULT ServerExecutionFailed = HRESULT(0x80080005);
constexpr HRESULT MemberNotFound = HRESULT(0x80020003);
constexpr HRESULT ParamNotFound = HRESULT(0x80020004);
constexpr HRESULT TypeMismatch = HRESULT(0x80020005);
constexpr HRESULT UnknownName = HRESULT(0x80020006);
constexpr HRESULT Exception = HRESULT(0x80020009);
constexpr HRESULT BadParamCount = HRESULT(0x8002000E);
constexpr HRESULT NotImplemented = HRESULT(0x80004001);
constexpr HRESULT Fail = HRESULT(0x80004005);
constexpr HRESULT InvalidArg = HRESULT(0x80070057);
} // namespace hr

// The system's text for a code this layer knows ("The RPC server is unavailable", ...), without
// a trailing period; empty for any other code.
QString systemErrorText(HRESULT code);

// EOleSysError with the system's text, or "OLE error XXXXXXXX" for a code without one.
[[noreturn]] void raiseSysError(HRESULT code);

// Raises EOleSysError for a failing (negative) code; does nothing otherwise.
void oleCheck(HRESULT code);

// What a server reports for a failed call.
struct ErrorInfo
{
    HRESULT code = hr::Fail;
    QString source;
    QString description;
    QString helpFile;
    int helpContext = 0;
};

// The client's exception for an error reply: the system codes become EOleSysError with the
// system's text, everything else EOleException (message = description without its trailing
// period; an empty description gives "OLE error XXXXXXXX").
[[noreturn]] void raiseErrorInfo(const ErrorInfo &info);

// Call only inside a catch block: the error reply for the exception being handled. An
// automation error keeps its code and texts, a conversion failure is a type mismatch, and
// anything else the member did not mean to throw is a server fault.
ErrorInfo errorInfoFromCurrentException();

} // namespace ole
