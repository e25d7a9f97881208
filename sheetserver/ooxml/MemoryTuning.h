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

// What the server needs to serve at all, and what bounds it.
//
// Each workbook's memory account keeps that workbook within its own limit (MemoryAccount.h), so
// the server as a whole needs no bound of its own: workbooks of several clients that each fit
// are held together as far as the machine allows. The address-space bound that stays is only a
// backstop, by default the machine's memory (RAM and swap), so that the machine running out
// shows as a refusal of the workbook that met it (the process's allocation fails) rather than
// as the kernel ending the server with every client's workbook.
struct ServerMemoryNeeds
{
    int connections = 0;               // places served at once, each with a thread of its own
    std::uint64_t bufferedBytes = 0;   // what all connections may buffer together
    std::uint64_t workbookMemory = 0;  // one workbook's account
};

// The least address space the server serves with: what it has mapped now, a stack per
// connection thread, the connections' buffers and one workbook's account, with some room for
// what the accounts do not count. Below it a connection's thread cannot even be started.
std::uint64_t leastServerMemory(const ServerMemoryNeeds &needs);

// The memory of the machine, RAM and swap; 0 when it cannot be read.
std::uint64_t machineMemory();

// Bounds the process's address space to bytes (never raising a lower bound set already), so
// that an allocation beyond it fails (std::bad_alloc, a parse out of memory) instead of taking
// the machine's memory.
void limitServerMemory(std::uint64_t bytes);

} // namespace ooxml
