/*
 * Counts the run's failures under one lock and keeps the first few rows with credentials removed;
 * the default prompt answer is Skip.
 */
#include "engine/RunOutput.h"

#include "engine/ReplaceAnswers.h"

#include <QMutexLocker>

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
