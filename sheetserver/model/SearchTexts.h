#pragma once
// The texts a search compares in one sheet's cells, folded for matching, one per cell and
// look-in (the text shown, the text held). A search line reads every cell of a sheet two or
// three times and a job has many lines: a cell's text is built and folded once and kept until
// the cell is written.
//
// Texts are kept by the cell's place in the sheet's cell summaries. When the summaries are read
// again after writes, the texts of the cells not written carry over to their new places.
// Cells holding a plain shared string are not kept here: the workbook's folded entries serve.
// Cells that show a shared string through a format with a text section ("note: "@) show the
// same text for the same entry and format: it is kept once for all of them, with what the last
// matcher found in it, so that a long entry shown by many cells costs one look per line.
//
// What is kept is charged to the workbook's account; a text it has no room for is not kept (the
// workbook is refused anyway).

#include "sheetserver/model/WildcardMatcher.h"
#include "sheetserver/ooxml/MemoryAccount.h"
#include "sheetserver/ooxml/SharedStrings.h"
#include "sheetserver/ooxml/Worksheet.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sheet {

class SearchTexts
{
public:
    // account: the sheet's workbook's, charged for what is kept.
    explicit SearchTexts(ooxml::MemoryAccount *account) : m_memory(account) {}

    // Follows the sheet's cell summaries (read them first) and the fold options of the search.
    // False when the account has no room for an entry per cell (it is then exhausted, and the
    // texts are not to be used).
    [[nodiscard]] bool update(const ooxml::Worksheet &sheet, WildcardMatcher::Options options);

    // The folded text of the cell at `index` in the summaries; nothing when not built yet.
    std::optional<std::u32string_view> folded(std::size_t index, bool values) const;
    // Keeps the cell's text, folding it; returns the folded form (valid until the next keep).
    std::u32string_view keep(std::size_t index, bool values, QStringView text);
    // Whether the cell is a number constant (see CellSearch), asked of the cell once: -1 unknown.
    signed char &isNumber(std::size_t index, bool values) { return m_entries[index].number[values]; }

    // Whether `matcher` matches what cells with this shared-string entry of `strings` and style
    // show; `text` gives that text when it is not kept yet. update() comes first.
    bool shownMatches(const ooxml::SharedStrings &strings, int sharedString, int style, const WildcardMatcher &matcher,
                      const std::function<QString()> &text);

private:
    static constexpr std::uint32_t NotBuilt = 0xFFFFFFFFu;
    struct Entry
    {
        ooxml::CellRef ref;
        std::uint32_t offset[2] = {NotBuilt, NotBuilt}; // [values]
        std::uint32_t length[2] = {0, 0};
        signed char number[2] = {-1, -1};
    };

    bool carryOver(const ooxml::Worksheet &sheet);
    // Charges what the lists take with `more` characters of room, and `building` bytes more
    // for lists being built beside them; false when it does not fit.
    bool charge(std::size_t more, std::uint64_t building = 0);

    // A text shown by every cell with one entry and style.
    struct Shown
    {
        std::uint32_t offset = NotBuilt; // into m_chars; NotBuilt when there was no room
        std::uint32_t length = 0;
        signed char found = -1; // what m_line found in it; -1 not asked yet
    };

    std::uint64_t m_reading = 0; // the summaries' reading the entries follow
    WildcardMatcher::Options m_options;
    std::vector<Entry> m_entries;
    std::unordered_map<std::uint64_t, Shown> m_shown; // by entry and style
    // The table and the number of its entries changed in place that m_shown knows of: such a
    // change writes no cell, so the summaries do not tell of it.
    const ooxml::SharedStrings *m_shownStrings = nullptr;
    std::size_t m_shownChanges = 0;
    WildcardMatcher m_line; // the matcher the shown texts' `found` answer for
    std::u32string m_chars;
    ooxml::MemoryHold m_memory;
};

} // namespace sheet
