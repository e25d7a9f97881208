/*
 * Turns HRESULTs and server error records into this layer's exceptions on the client side, and
 * turns a caught exception back into an ErrorInfo on the server side; systemErrorText supplies the
 * wording both directions share.
 */
#include "platform/ole/OleErrors.h"

#include <exception>

namespace ole {

QString systemErrorText(HRESULT code)
{
    // Any code not listed returns an empty string, which callers treat as having no system text.
    switch (code) {
    case hr::RpcServerUnavailable: return QStringLiteral("The RPC server is unavailable");
    case hr::RpcCallFailed: return QStringLiteral("The remote procedure call failed");
    case hr::ServerFault: return QStringLiteral("The server threw an exception");
    case hr::CallRejected: return QStringLiteral("Call was rejected by callee");
    case hr::WrongThread:
        return QStringLiteral("The application called an interface that was marshalled for a different thread");
    case hr::ObjectDisconnected: return QStringLiteral("The object invoked has disconnected from its clients");
    case hr::InvalidClassString: return QStringLiteral("Invalid class string");
    case hr::OperationUnavailable: return QStringLiteral("Operation unavailable");
    case hr::ServerExecutionFailed: return QStringLiteral("Server execution failed");
    case hr::MemberNotFound: return QStringLiteral("Member not found");
    case hr::ParamNotFound: return QStringLiteral("Parameter not found");
    case hr::TypeMismatch: return QStringLiteral("Type mismatch");
    case hr::UnknownName: return QStringLiteral("Unknown name");
    case hr::Exception: return QStringLiteral("Exception occurred");
    case hr::BadParamCount: return QStringLiteral("Invalid number of parameters");
    case hr::NotImplemented: return QStringLiteral("Not implemented");
    case hr::Fail: return QStringLiteral("Unspecified error");
    case hr::InvalidArg: return QStringLiteral("The parameter is incorrect");
    default: return QString();
    }
}

static QString codeText(HRESULT code)
{
    // The unsigned cast prints the bit pattern rather than a signed number, padded to eight
    // upper-case hex digits: code 0x1234 gives OLE error 00001234.
    return QStringLiteral("OLE error ") + QString::number(quint32(code), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

void raiseSysError(HRESULT code)
{
    const QString text = systemErrorText(code);
    throw EOleSysError(text.isEmpty() ? codeText(code) : text, code);
}

void oleCheck(HRESULT code)
{
    // Only failure codes (high bit set, so negative) raise; zero and positive success codes pass.
    if (code < 0)
        raiseSysError(code);
}

void raiseErrorInfo(const ErrorInfo &info)
{
    const QString system = systemErrorText(info.code);
    // A known code without a source stays a system error; once a source is given, even a system
    // code becomes EOleException carrying the server's description.
    if (!system.isEmpty() && info.source.isEmpty())
        throw EOleSysError(system, info.code, info.helpContext);
    QString message = info.description;
    if (message.endsWith(QLatin1Char('.')))
        message.chop(1);
    // Covers both an empty description and one that was only a period.
    if (message.isEmpty())
        message = codeText(info.code);
    throw EOleException(message, info.code, info.source, info.helpFile, info.helpContext);
}

ErrorInfo errorInfoFromCurrentException()
{
    ErrorInfo info;
    try {
        // Rethrows the active exception to classify it; with none active, this calls
        // std::terminate.
        throw;
    } catch (const EOleException &e) {
        info = {e.ErrorCode(), e.Source(), e.Message(), e.HelpFile(), e.HelpContext()};
    } catch (const EOleSysError &e) {
        info = {e.ErrorCode(), QString(), e.Message(), QString(), e.HelpContext()};
    } catch (const EConvertError &e) {
        info = {hr::TypeMismatch, QString(), systemErrorText(hr::TypeMismatch), QString(), 0};
    } catch (...) {
        // Anything else that was thrown loses its message and reports only the server-fault text.
        info = {hr::ServerFault, QString(), systemErrorText(hr::ServerFault), QString(), 0};
    }
    return info;
}

} // namespace ole
