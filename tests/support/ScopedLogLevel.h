#pragma once
// The program's log level is one for the whole process (and a settings file carries it), so a
// test that sets it, or relies on a particular one, holds it for its own scope with this guard
// and leaves the level, and a level the command-line switches fixed, as it found them.

#include "foundation/core/Logging_C.h"
#include "foundation/core/logging.h"

#include <optional>

namespace testenv {

class ScopedLogLevel
{
public:
    // Only remembers the level, for a test that changes it several times.
    ScopedLogLevel() = default;
    explicit ScopedLogLevel(TLogLevel level) { SetLogLevel(level); }
    ~ScopedLogLevel()
    {
        if (m_commandLine)
            ApplyLogSwitches({QStringLiteral("-loglevel=") + LogLevelName(*m_commandLine)});
        else
            ForgetCommandLineLogLevel();
        if (GetLogLevel() != m_level)
            SetLogLevel(m_level);
    }
    ScopedLogLevel(const ScopedLogLevel &) = delete;
    ScopedLogLevel &operator=(const ScopedLogLevel &) = delete;

    TLogLevel saved() const { return m_level; }

private:
    const TLogLevel m_level = GetLogLevel();
    const std::optional<TLogLevel> m_commandLine = CommandLineLogLevel();
};

} // namespace testenv
