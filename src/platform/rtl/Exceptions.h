#pragma once
// The exception hierarchy every layer raises and every layer catches, with the runtime's
// class names: log lines and the exception display print ClassName(), and callers test
// kinds with dynamic_cast (EAbort and its descendants are silent).

#include "platform/rtl/StackTrace.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>

using HRESULT = std::int32_t;

class Exception : public std::exception
{
public:
    explicit Exception(const QString &message, int helpContext = 0);
    ~Exception() override;

    Exception(const Exception &) = default;
    Exception &operator=(const Exception &) = default;

    const QString &Message() const { return m_message; }
    void setMessage(const QString &message);
    int HelpContext() const { return m_helpContext; }

    // The runtime class name ("EConvertError", ...), as log lines and dialogs show it.
    virtual const char *ClassName() const { return "Exception"; }

    // The exception that was being handled when this one was raised, or null.
    const std::shared_ptr<const Exception> &InnerException() const { return m_inner; }
    void setInnerException(std::shared_ptr<const Exception> inner) { m_inner = std::move(inner); }

    // Return addresses captured where the exception was made; StackTrace() formats them.
    const rtl::StackFrames &StackFrames() const { return m_frames; }
    QString StackTrace() const { return rtl::formatStack(m_frames); }

    // A heap copy of the most derived object, for keeping an exception beyond its catch block.
    virtual std::shared_ptr<Exception> clone() const { return std::make_shared<Exception>(*this); }
    [[noreturn]] virtual void raise() const { throw *this; }

    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
    int m_helpContext = 0;
    rtl::StackFrames m_frames;
    std::shared_ptr<const Exception> m_inner;
};

// Declares an exception class that adds nothing but its name.
#define RTL_DECLARE_EXCEPTION(Name, Base)                                                                \
    class Name : public Base                                                                            \
    {                                                                                                   \
    public:                                                                                             \
        using Base::Base;                                                                               \
        const char *ClassName() const override { return #Name; }                                        \
        std::shared_ptr<Exception> clone() const override { return std::make_shared<Name>(*this); }     \
        [[noreturn]] void raise() const override { throw *this; }                                       \
    };

// Silent abort: exception displays and the run thread's error handler never show it.
RTL_DECLARE_EXCEPTION(EAbort, Exception)
RTL_DECLARE_EXCEPTION(EConvertError, Exception)
RTL_DECLARE_EXCEPTION(EInvalidOperation, Exception)
RTL_DECLARE_EXCEPTION(EInvalidArgument, Exception)
RTL_DECLARE_EXCEPTION(EInOutError, Exception)
RTL_DECLARE_EXCEPTION(EFileStreamError, EInOutError)
RTL_DECLARE_EXCEPTION(EOleError, Exception)

// An automation failure with its HRESULT.
class EOleSysError : public EOleError
{
public:
    EOleSysError(const QString &message, HRESULT errorCode, int helpContext = 0);
    HRESULT ErrorCode() const { return m_errorCode; }
    const char *ClassName() const override { return "EOleSysError"; }
    std::shared_ptr<Exception> clone() const override { return std::make_shared<EOleSysError>(*this); }
    [[noreturn]] void raise() const override { throw *this; }

private:
    HRESULT m_errorCode;
};

// An error reported by the automation server itself, with its source and help.
class EOleException : public EOleSysError
{
public:
    EOleException(const QString &message, HRESULT errorCode, const QString &source, const QString &helpFile,
                  int helpContext);
    const QString &Source() const { return m_source; }
    const QString &HelpFile() const { return m_helpFile; }
    const char *ClassName() const override { return "EOleException"; }
    std::shared_ptr<Exception> clone() const override { return std::make_shared<EOleException>(*this); }
    [[noreturn]] void raise() const override { throw *this; }

private:
    QString m_source;
    QString m_helpFile;
};

namespace rtl {

// The class name of any exception: ClassName() for ours, a readable name for the others.
QString exceptionClassName(const std::exception &e);
// The message of any exception: Message() for ours, what() for the others.
QString exceptionMessage(const std::exception &e);

} // namespace rtl
