#include "sheetserver/ooxml/MemoryTuning.h"

#include <QFile>

#include <algorithm>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace ooxml {

namespace {

// Room for what no account counts: the allocator's own bookkeeping and free lists, a call's
// arguments and replies, the library code a first use maps.
constexpr std::uint64_t UncountedRoom = std::uint64_t(64) << 20;

// The address space the process has mapped now (VmSize), 0 when it cannot be read.
std::uint64_t mappedNow()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toULongLong() * 1024;
    return 0;
}

// What a new thread maps for its stack, with its guard page.
std::uint64_t threadStackBytes()
{
    std::size_t stack = 8u << 20;
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) == 0) {
        std::size_t size = 0;
        if (::pthread_attr_getstacksize(&attributes, &size) == 0 && size > 0)
            stack = size;
        ::pthread_attr_destroy(&attributes);
    }
    return stack + std::uint64_t(::sysconf(_SC_PAGESIZE));
}

} // namespace

void tuneAllocatorForWorkbooks()
{
    // 32 MiB is the largest block the allocator lets a thread's heap hold; bigger parts are
    // rare and still mapped on their own.
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Free memory a heap keeps before it gives some back: enough for a large workbook's parts,
    // so the next open reuses it instead of faulting it in again.
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

std::uint64_t leastServerMemory(const ServerMemoryNeeds &needs)
{
    return mappedNow() + std::uint64_t(std::max(needs.connections, 1)) * threadStackBytes() + needs.bufferedBytes
        + needs.workbookMemory + UncountedRoom;
}

std::uint64_t machineMemory()
{
    struct sysinfo info;
    if (::sysinfo(&info) != 0)
        return 0;
    return (std::uint64_t(info.totalram) + info.totalswap) * info.mem_unit;
}

void limitServerMemory(std::uint64_t bytes)
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (A sanitizer reserves terabytes of address space for its shadow memory.)
    rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= bytes))
        return;
    limit.rlim_cur = rlim_t(bytes);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < limit.rlim_cur)
        limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_AS, &limit);
#else
    (void)bytes;
#endif
}

} // namespace ooxml
