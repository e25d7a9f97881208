/*
 * Accepts every message and level and discards them.
 */
#include "foundation/core/SimpleLogging.h"

void SimpleLog(const QString &, TLevels)
{
}
