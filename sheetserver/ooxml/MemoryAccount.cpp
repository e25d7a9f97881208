#include "sheetserver/ooxml/MemoryAccount.h"

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <malloc.h>

namespace ooxml {

namespace {

// The sum of every account's used(). Workbooks are worked on one call at a time, but accounts
// are dropped with their connections' objects on other threads.
std::atomic<std::uint64_t> g_heldByAll{0};

} // namespace

MemoryAccount::~MemoryAccount()
{
    g_heldByAll -= m_used;
}

void MemoryAccount::reset(std::uint64_t limit)
{
    g_heldByAll -= m_used;
    m_limit = limit;
    m_used = 0;
    m_shortage = Shortage::None;
}

bool MemoryAccount::charge(std::uint64_t bytes)
{
    if (bytes > m_limit - std::min(m_limit, m_used)) {
        if (m_shortage == Shortage::None)
            m_shortage = Shortage::Workbook;
        return false;
    }
    m_used += bytes;
    g_heldByAll += bytes;
    return true;
}

void MemoryAccount::release(std::uint64_t bytes)
{
    bytes = std::min(m_used, bytes);
    m_used -= bytes;
    g_heldByAll -= bytes;
}

void MemoryAccount::runOutOfMemory()
{
    if (m_shortage == Shortage::None)
        m_shortage = shortageOf(m_used);
}

Result MemoryAccount::refusal(const QString &fileName, const QString &detail, const QString &part, std::int64_t offset) const
{
    if (m_shortage == Shortage::Server)
        return Result::failure(Result::ServerOutOfMemory, fileName, QString(), part, offset);
    return Result::failure(Result::TooLarge, fileName, detail, part, offset);
}

MemoryAccount::Shortage MemoryAccount::shortageOf(std::uint64_t held)
{
    return heldByAll() > held ? Shortage::Server : Shortage::Workbook;
}

std::uint64_t MemoryAccount::heldByAll()
{
    return g_heldByAll.load();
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
    if (!t_account)
        return block;
    if (!block) {
        t_account->runOutOfMemory(); // the parser reports it as out of memory
        return nullptr;
    }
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
