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

namespace ooxml {

// Call once, early in main, before threads start. Changes only the C library's allocator
// thresholds; memory above the bound is still given back.
void tuneAllocatorForWorkbooks();

} // namespace ooxml
