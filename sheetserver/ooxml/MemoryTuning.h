#pragma once
// Allocator settings for a process that opens and saves workbooks over and over.
//
// Every open and save allocates a handful of blocks of part size (an entry's bytes, its XML
// text, the deflate window, the compressed output), most above the C library's default
// threshold for handing a block straight to the kernel. Such a block then costs a map, a page
// fault per page on first touch and an unmap on free, on every save; and freed memory at the
// top of a thread's heap is given back and faulted in again on the next workbook. On virtual
// machines a page fault costs microseconds, which made those faults the largest single cost of
// a save. Keeping such blocks inside the heap, and the heap's free memory up to a bound, turns
// them into plain reuse.

#include <cstdint>

namespace ooxml {

// Call once, early in main, before threads start. Changes only the C library's allocator
// thresholds; memory above the bound is still given back.
void tuneAllocatorForWorkbooks();

// The memory the server may take at most, whatever it is given to read: 1.5 GiB.
constexpr std::uint64_t DefaultServerMemory = std::uint64_t(1536) << 20;

// Bounds the process's address space to bytes (never raising a lower bound set already), so
// that an allocation beyond it fails (std::bad_alloc, a parse out of memory) instead of taking
// the machine's memory. Each workbook's memory account refuses a workbook long before that in
// most cases; this is the bound for what the accounts do not see in time, such as a part that
// compresses a thousand times and is expanded in a search before its cost is counted.
void limitServerMemory(std::uint64_t bytes);

} // namespace ooxml
