#pragma once
// Late-bound calls on automation values as the engine makes them: a call on a value that
// holds no object fails as the runtime's variant call does, and single configuring or
// restoring steps may fail without stopping anything.

#include "foundation/core/logging.h"
#include "platform/ole/Dispatch.h"
#include "platform/rtl/Exceptions.h"

// A change the workbook took half of and whose other half could not be taken back: the open
// workbook no longer holds what the file does, so it must not be saved. No handler passes over
// it as a failure of one item; it ends the workbook's processing.
class EHalfWritten : public Exception
{
public:
    using Exception::Exception;
};

namespace engineole {

// The object a value holds; anything else raises "Invalid variant operation".
inline ole::DispatchPtr objectOf(const ole::Variant &value)
{
    ole::DispatchPtr object = value.toDispatch();
    if (!object)
        throw Exception(QStringLiteral("Invalid variant operation"));
    return object;
}

// A property get (or a get with arguments).
inline ole::Variant member(const ole::Variant &object, const QString &name, const ole::VariantList &args = {})
{
    return objectOf(object)->get(name, args);
}

inline void setMember(const ole::Variant &object, const QString &name, const ole::Variant &value)
{
    objectOf(object)->put(name, value);
}

// One step whose failure is only logged (a half-written workbook is never only logged).
template<class F>
void ignoringFailure(const char *what, F &&step)
{
    try {
        step();
    } catch (const EHalfWritten &) {
        throw;
    } catch (const std::exception &e) {
        LogException(lvDebug, QString::fromLatin1(what), e);
    }
}

} // namespace engineole
