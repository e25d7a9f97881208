#include "sheetserver/ooxml/MemoryAccount.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <malloc.h>

namespace ooxml {

void MemoryAccount::reset(std::uint64_t limit)
{
    m_limit = limit;
    m_used = 0;
    m_exhausted = false;
}

bool MemoryAccount::charge(std::uint64_t bytes)
{
    if (bytes > m_limit - std::min(m_limit, m_used)) {
        m_exhausted = true;
        return false;
    }
    m_used += bytes;
    return true;
}

void MemoryAccount::release(std::uint64_t bytes)
{
    m_used -= std::min(m_used, bytes);
}

bool MemoryAccount::recharge(std::uint64_t *held, std::uint64_t bytes)
{
    if (bytes > *held) {
        if (!charge(bytes - *held))
            return false;
    } else {
        release(*held - bytes);
    }
    *held = bytes;
    return true;
}

namespace {

// The account of the innermost live scope on this thread, and what the parser allocated minus
// freed under scopes of this thread. Blocks are counted by their usable size, which free()
// needs no header for, so a block allocated outside any scope is freed as any other.
thread_local MemoryAccount *t_account = nullptr;
thread_local std::uint64_t t_domBytes = 0;

void *countedAllocate(size_t size)
{
    void *block = std::malloc(size);
    if (!block || !t_account)
        return block;
    const std::uint64_t usable = malloc_usable_size(block);
    if (!t_account->charge(usable)) {
        std::free(block);
        return nullptr; // the parser reports it as out of memory
    }
    t_domBytes += usable;
    return block;
}

void countedDeallocate(void *block)
{
    if (!block)
        return;
    if (t_account) {
        const std::uint64_t usable = malloc_usable_size(block);
        t_account->release(usable);
        t_domBytes -= std::min(t_domBytes, usable);
    }
    std::free(block);
}

const bool g_counting = (pugi::set_memory_management_functions(countedAllocate, countedDeallocate), true);

} // namespace

DomCharge::DomCharge(MemoryAccount *account) : m_previous(t_account), m_previousBytes(t_domBytes)
{
    (void)g_counting;
    t_account = account;
}

DomCharge::~DomCharge()
{
    t_account = m_previous;
}

std::uint64_t DomCharge::used() const
{
    return t_domBytes > m_previousBytes ? t_domBytes - m_previousBytes : 0;
}

} // namespace ooxml
