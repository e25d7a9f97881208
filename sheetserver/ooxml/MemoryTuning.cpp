#include "sheetserver/ooxml/MemoryTuning.h"

#include <malloc.h>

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

} // namespace ooxml
