#pragma once
// The log lines of the serialisable-object modules, with secrets masked: values of the
// properties Password and UnprotectPassword, and credentials inside addresses, never reach a
// log line.

#include <QString>

namespace serial {

bool logDebugEnabled();
void logDebug(const QString &line);
void logError(const QString &line);
// A log line at the lowest level ("none"): shown whatever level is set.
void logNone(const QString &line);

// The value as a log line may show it.
QString maskForLog(const QString &propertyName, const QString &value);
// Masks the password of every "scheme://user:password@" in a text.
QString maskCredentials(const QString &text);

} // namespace serial
