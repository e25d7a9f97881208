#pragma once
// Internal to the user-message layer: the one place where it writes to the default log.

#include <QString>

namespace messages_p {

enum class Level { Info, Warn, Error };

// Writes one line to the default log; never throws.
void writeLog(Level level, const QString &text);

} // namespace messages_p
