#include "sheetserver/ooxml/MemoryTuning.h"

#include <malloc.h>
#include <sys/resource.h>

namespace ooxml {

void tuneAllocatorForWorkbooks()
{
    // 32 MiB is the largest block the allocator lets a thread's heap hold; bigger parts are
    // rare and still mapped on their own.
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Free memory a heap keeps before it gives some back: enough for a large workbook's parts,
    // so the next open reuses it instead of faulting it in again.
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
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
