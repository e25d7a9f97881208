/*
 * The logging entry points drop their lines and report debug logging as off. The masking helpers
 * hide passwords before a value can appear in a log line.
 */
#include "foundation/SerializableLog.h"

#include <QRegularExpression>

namespace serial {

// The application logger is wired here once it exists; until then the lines are dropped.
bool logDebugEnabled()
{
    return false;
}

void logDebug(const QString &line)
{
    Q_UNUSED(line);
}

void logError(const QString &line)
{
    Q_UNUSED(line);
}

void logNone(const QString &line)
{
    Q_UNUSED(line);
}

QString maskCredentials(const QString &text)
{
    static const QRegularExpression credentials(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^/@:\\s]*):[^@/\\s]*@"));
    QString s = text;
    return s.replace(credentials, QStringLiteral("\\1:***@"));
}

QString maskForLog(const QString &propertyName, const QString &value)
{
    if (propertyName.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0
        || propertyName.compare(QLatin1String("UnprotectPassword"), Qt::CaseInsensitive) == 0)
        return value.isEmpty() ? value : QStringLiteral("***");
    return maskCredentials(value);
}

} // namespace serial
