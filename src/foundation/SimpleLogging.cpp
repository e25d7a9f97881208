/*
 * Provides SimpleLog, which takes a message and a level and ignores both.
 */
#include "foundation/SimpleLogging.h"

void SimpleLog(const QString &, TLevels)
{
}
