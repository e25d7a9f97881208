#pragma once
// Stack traces of the current thread, in place of a crash reporter's traces.
// Capturing stores return addresses only (cheap enough for every exception); turning them
// into text (symbols, demangled) happens only when somebody asks for the text.

#include <QString>
#include <vector>

namespace rtl {

using StackFrames = std::vector<void *>;

// Return addresses of the calling thread, skipping `skip` frames above the caller.
StackFrames captureStack(int skip = 0, int maxFrames = 48);

// One frame per line: "address offset module unit line lineoffset method". Fields that
// cannot be known here (unit, line) are "?" so the field positions stay fixed for parsers.
QString formatStack(const StackFrames &frames);

// formatStack(captureStack()) of the caller.
QString currentStackTrace(int skip = 0);

} // namespace rtl
