#pragma once
// The smallest logging interface, kept for modules that log without a logger: it writes
// nothing.

#include "foundation/core/logging.h"

void SimpleLog(const QString &text, TLevels level);
