#pragma once
// The log lines of the serialisable-object modules, with secrets masked: values of the
// properties Password and UnprotectPassword, and credentials inside addresses, never reach a
// log line.

#include <QString>

namespace serial {

enum class LogLevel { None, Error, Debug };

// Where the lines go: the default logger, or instead a test's capture (null restores the
// default logger).
using LogWriter = void (*)(LogLevel level, const QString &line);
void setLogWriter(LogWriter writer);

bool logDebugEnabled();
void logDebug(const QString &line);
void logError(const QString &line);
// A line at the level "none": shown whatever level is set.
void logNone(const QString &line);

// The value as a log line may show it.
QString maskForLog(const QString &propertyName, const QString &value);
// Masks the password of every "scheme://user:password@" in a text.
QString maskCredentials(const QString &text);

} // namespace serial
