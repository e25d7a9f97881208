/*
 * Keeps the start-up build stamp in a never-deleted string and installs AppCompiledDateTime as the
 * common build-stamp hook.
 */
#include "foundation/core/AppCompiledDateTime.h"

#include "foundation/core/CommonUtils.h"

namespace {

QString &stampText()
{
    static auto *text = new QString;
    return *text;
}

} // namespace

void InitAppCompiledDateTime(const char *stamp)
{
    stampText() = QString::fromLatin1(stamp);
    BuildStampHook = &AppCompiledDateTime;
}

QString AppCompiledDateTime()
{
    return stampText();
}
