/*
 * Keeps a build stamp that start-up stores once and later callers read back.
 */
#include "foundation/AppCompiledDateTime.h"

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
}

QString AppCompiledDateTime()
{
    // Returns an empty string until InitAppCompiledDateTime has run.
    return stampText();
}
