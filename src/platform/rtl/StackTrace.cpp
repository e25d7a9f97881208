/*
 * Captures and formats stack traces with the C library's backtrace, dladdr and the C++ ABI
 * demangler. captureStack only records return addresses and trims its own frames. formatStack
 * later resolves each address to a module file name, a symbol and an offset from that symbol, and
 * writes one line per frame. currentStackTrace chains the two for its caller.
 */
#include "platform/rtl/StackTrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace rtl {

StackFrames captureStack(int skip, int maxFrames)
{
    // The buffer has room for the frames to be dropped, so up to maxFrames frames remain after
    // dropping.
    StackFrames frames(static_cast<size_t>(maxFrames + skip + 1));
    const int n = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    frames.resize(static_cast<size_t>(n));
    // Drop this function's own frame and the ones the caller asked to skip.
    const size_t drop = std::min(frames.size(), static_cast<size_t>(skip + 1));
    frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(drop));
    return frames;
}

static QString demangle(const char *name)
{
    if (!name || !*name)
        return QStringLiteral("?");
    int status = 0;
    // The demangler allocates with malloc, so the result is freed with free; when demangling fails
    // (a plain C symbol, say), the raw name is shown.
    std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && out ? out.get() : name);
}

QString formatStack(const StackFrames &frames)
{
    QString text;
    for (void *address : frames) {
        Dl_info info{};
        const bool known = ::dladdr(address, &info) != 0;
        const auto addr = reinterpret_cast<quintptr>(address);
        QString module = known && info.dli_fname ? QString::fromUtf8(info.dli_fname).section(QLatin1Char('/'), -1)
                                                 : QStringLiteral("?");
        QString method = known ? demangle(info.dli_sname) : QStringLiteral("?");
        // Without a known symbol start the base is the address itself, so the offset prints as 0.
        const quintptr base = known && info.dli_saddr ? reinterpret_cast<quintptr>(info.dli_saddr) : addr;
        if (!text.isEmpty())
            text += QLatin1String("\r\n");
        // Method last: demangled names contain blanks.
        text += QStringLiteral("%1 +%2 %3 ? ? ? %4")
                    .arg(addr, 16, 16, QLatin1Char('0'))
                    .arg(addr - base, 0, 16)
                    .arg(module, method);
    }
    return text;
}

QString currentStackTrace(int skip)
{
    // skip + 1 also hides this function's own frame.
    return formatStack(captureStack(skip + 1));
}

} // namespace rtl
