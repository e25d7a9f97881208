#pragma once
// What one workbook may cost in memory, and what it costs so far. A workbook of small zip
// entries can inflate to a gigabyte and then cost many times that: the parts' texts, their
// DOMs, rows and entries kept as text, the indexes and folded texts built from them, and the
// copies that a change or a save makes. Everything that keeps, parses or copies part text
// charges the one account of its workbook, so that past the limit the workbook is refused
// (TooLarge) instead of taking the server's memory.
//
// A charge that does not fit is not counted and leaves the account exhausted: some part of the
// workbook could not be read or changed as it should, so the workbook is refused as a whole
// from then on (its document saves nothing).

#include <cstdint>

namespace ooxml {

class MemoryAccount
{
public:
    explicit MemoryAccount(std::uint64_t limit) : m_limit(limit) {}
    MemoryAccount(const MemoryAccount &) = delete;
    MemoryAccount &operator=(const MemoryAccount &) = delete;

    // Starts again, empty, with the given limit.
    void reset(std::uint64_t limit);

    // Counts bytes more; false (and exhausted) when they do not fit under the limit.
    [[nodiscard]] bool charge(std::uint64_t bytes);
    void release(std::uint64_t bytes);
    // Moves what one holder has counted (*held) to bytes, charging the growth or releasing the
    // shrinkage; false when the growth does not fit (*held then stays).
    [[nodiscard]] bool recharge(std::uint64_t *held, std::uint64_t bytes);

    // Marks the account exhausted: the process ran out of memory while working on the workbook.
    void exhaust() { m_exhausted = true; }

    std::uint64_t used() const { return m_used; }
    std::uint64_t limit() const { return m_limit; }
    bool isExhausted() const { return m_exhausted; }

private:
    std::uint64_t m_limit;
    std::uint64_t m_used = 0;
    bool m_exhausted = false;
};

// What one holder of memory (a list, a buffer) has counted on an account, given back when the
// hold goes. Without an account nothing is counted and every resize fits.
class MemoryHold
{
public:
    explicit MemoryHold(MemoryAccount *account) : m_account(account) {}
    ~MemoryHold()
    {
        if (m_account)
            m_account->release(m_held);
    }
    MemoryHold(const MemoryHold &) = delete;
    MemoryHold &operator=(const MemoryHold &) = delete;
    // The holder now takes bytes; false (and the account exhausted) when the growth does not fit.
    [[nodiscard]] bool resize(std::uint64_t bytes) { return !m_account || m_account->recharge(&m_held, bytes); }

private:
    MemoryAccount *m_account;
    std::uint64_t m_held = 0;
};

// While it lives, what the XML parser allocates on the calling thread is charged to account
// (and what it frees released), and tells what it took; a parse that does not fit fails as out
// of memory. Scopes may nest; the innermost one counts.
class DomCharge
{
public:
    explicit DomCharge(MemoryAccount *account);
    ~DomCharge();
    DomCharge(const DomCharge &) = delete;
    DomCharge &operator=(const DomCharge &) = delete;
    // Allocated minus freed since the scope began (0 when it freed more).
    std::uint64_t used() const;

private:
    MemoryAccount *m_previous;
    std::uint64_t m_previousBytes;
};

} // namespace ooxml
