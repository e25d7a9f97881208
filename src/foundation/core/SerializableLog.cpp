/*
 * Sends the serialiser's log lines to a writer installed with setLogWriter or, when none is set,
 * to the default TLogger. It also masks secrets in values before they are logged. The writer is
 * held in an atomic, so it can be swapped while other threads write lines.
 */
#include "foundation/core/SerializableLog.h"

#include "foundation/core/Logging_C.h"

#include <QRegularExpression>

#include <atomic>

namespace serial {

namespace {
std::atomic<LogWriter> writer{nullptr};
}

TLogger *defaultLogger();

void setLogWriter(LogWriter w)
{
    writer = w;
}

// The default logger; null while the logging system cannot start (logging never raises).
TLogger *defaultLogger()
{
    try {
        return TLogger::GetLogger();
    } catch (...) {
        return nullptr;
    }
}

bool logDebugEnabled()
{
    // An installed writer receives every debug line, whatever level the logger is set to.
    if (writer.load())
        return true;
    TLogger *logger = defaultLogger();
    return logger && logger->IsLevelEnabled(llDebug);
}

static void write(LogLevel level, const QString &line)
{
    if (LogWriter w = writer.load()) {
        w(level, line);
        return;
    }
    if (TLogger *logger = defaultLogger())
        logger->log(line, level == LogLevel::Debug ? llDebug : level == LogLevel::Error ? llError : llNone);
}

void logDebug(const QString &line)
{
    write(LogLevel::Debug, line);
}

void logError(const QString &line)
{
    write(LogLevel::Error, line);
}

void logNone(const QString &line)
{
    write(LogLevel::None, line);
}

QString maskCredentials(const QString &text)
{
    // The password runs to the last "@" before the path: it may hold an "@" of its own.
    static const QRegularExpression credentials(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^/@:\\s]*):[^/\\s]*@"));
    QString s = text;
    return s.replace(credentials, QStringLiteral("\\1:***@"));
}

QString maskForLog(const QString &propertyName, const QString &value)
{
    // The names match without regard to case. An empty password stays empty, so the log still
    // shows that none was set.
    if (propertyName.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0
        || propertyName.compare(QLatin1String("UnprotectPassword"), Qt::CaseInsensitive) == 0)
        return value.isEmpty() ? value : QStringLiteral("***");
    return maskCredentials(value);
}

} // namespace serial
