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
//
// The accounts are what keeps the server's memory in bounds: a workbook costs at most its own
// limit, so workbooks of several clients that each fit are held together as far as the
// machine's memory allows. Where the process itself cannot allocate (the machine, or the
// server's backstop, is full), the account records whose shortage it was, so that the refusal
// blames the file only when the file alone needed the memory.

#include "sheetserver/ooxml/Result.h"

#include <cstdint>

namespace ooxml {

class MemoryAccount
{
public:
    // Why the account refuses its workbook.
    enum class Shortage {
        None,
        Workbook, // the workbook needed more than its limit, or more than the server has alone
        Server,   // the server ran out of memory while other workbooks held some of it
    };

    explicit MemoryAccount(std::uint64_t limit) : m_limit(limit) {}
    ~MemoryAccount();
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

    // The process could not allocate while working on the workbook: the account is exhausted,
    // the shortage being the server's when other accounts hold memory (see shortageOf).
    void runOutOfMemory();

    std::uint64_t used() const { return m_used; }
    std::uint64_t limit() const { return m_limit; }
    bool isExhausted() const { return m_shortage != Shortage::None; }
    Shortage shortage() const { return m_shortage; }

    // The refusal of the workbook for its shortage: TooLarge with `detail` (what needed more
    // than the workbook may use) when it is the workbook's own, ServerOutOfMemory when it is
    // the server's. An account with no shortage gives TooLarge.
    Result refusal(const QString &fileName, const QString &detail, const QString &part = QString(),
                   std::int64_t offset = -1) const;

    // Whose shortage it is when the process cannot allocate while working for a holder of
    // `held` bytes: the server's when the accounts of the process hold more than that (other
    // workbooks are open and hold memory), else the workbook's own.
    static Shortage shortageOf(std::uint64_t held);
    // What every account of the process holds together.
    static std::uint64_t heldByAll();

private:
    std::uint64_t m_limit;
    std::uint64_t m_used = 0;
    Shortage m_shortage = Shortage::None;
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
