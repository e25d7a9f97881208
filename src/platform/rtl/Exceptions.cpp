/*
 * Builds the runtime's exception objects and names any std::exception for logs and displays. Each
 * Exception keeps its message as a QString and as UTF-8 bytes, so what() returns a pointer that
 * lives as long as the object; setMessage updates both. The rtl helpers use ClassName() and
 * Message() for the runtime's own classes and fall back to the type name and what() for other
 * exceptions.
 */
#include "platform/rtl/Exceptions.h"

#include <cxxabi.h>
#include <typeinfo>

Exception::Exception(const QString &message, int helpContext)
    : m_message(message)
    , m_utf8(message.toUtf8())
    , m_helpContext(helpContext)
    , m_frames(rtl::captureStack(1))
{
}

Exception::~Exception() = default;

void Exception::setMessage(const QString &message)
{
    m_message = message;
    m_utf8 = message.toUtf8();
}

EOleSysError::EOleSysError(const QString &message, HRESULT errorCode, int helpContext)
    : EOleError(message, helpContext)
    , m_errorCode(errorCode)
{
}

EOleException::EOleException(const QString &message, HRESULT errorCode, const QString &source,
                             const QString &helpFile, int helpContext)
    : EOleSysError(message, errorCode, helpContext)
    , m_source(source)
    , m_helpFile(helpFile)
{
}

namespace rtl {

QString exceptionClassName(const std::exception &e)
{
    if (auto *ours = dynamic_cast<const Exception *>(&e))
        return QString::fromLatin1(ours->ClassName());
    int status = 0;
    // A failed demangle leaves a null name or a non-zero status, and the raw type name is shown
    // instead; free accepts the null.
    char *name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    QString result = QString::fromUtf8(status == 0 && name ? name : typeid(e).name());
    std::free(name);
    return result;
}

QString exceptionMessage(const std::exception &e)
{
    if (auto *ours = dynamic_cast<const Exception *>(&e))
        return ours->Message();
    return QString::fromUtf8(e.what());
}

} // namespace rtl
