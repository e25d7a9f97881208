#include "engine/RunOutput.h"

#include "engine/ReplaceAnswers.h"

#include <QMutexLocker>
#include <QRegularExpression>

void RunFailures::add(const QString &row)
{
    QMutexLocker locker(&FLock);
    ++FCount;
    if (FFirst.size() < Kept)
        FFirst.append(RemoveUrlCredentials(row));
}

int RunFailures::count() const
{
    QMutexLocker locker(&FLock);
    return FCount;
}

QStringList RunFailures::first() const
{
    QMutexLocker locker(&FLock);
    return FFirst;
}

int IRunOutput::askReplace(TReplaceQuestion &)
{
    return TReplaceAnswers::Skip;
}

QString RemoveUrlCredentials(const QString &text)
{
    // The user information of an address ends at the last "@" before the path (a password
    // may hold an "@" of its own).
    static const QRegularExpression userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/\\s]*@"));
    if (!text.contains(QLatin1Char('@')))
        return text;
    QString s = text;
    return s.replace(userInfo, QStringLiteral("\\1"));
}
