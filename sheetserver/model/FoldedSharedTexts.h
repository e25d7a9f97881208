#pragma once
// The shared-string entries of a workbook folded for matching (WildcardMatcher::fold), kept for
// the fold options last asked, as UTF-8 in one buffer: a search line reads each cell up to three
// times, and a run has many lines, while a table of 500,000 texts as UTF-32 strings would take
// more memory than the table itself. What is kept is charged to the workbook's account; an entry
// it has no room for is folded each time it is asked for (the workbook is refused anyway).
//
// What the last matcher found in each entry is kept as well: every cell that shows an entry asks
// about it, and Find, FindNext and Replace of one line ask again, so an entry of a megabyte shown
// by thousands of cells would otherwise be decoded and compared once per cell and call.

#include "sheetserver/model/WildcardMatcher.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ooxml {
class MemoryAccount;
class SharedStrings;
}

namespace sheet {

class FoldedSharedTexts
{
public:
    // Whether the entry's text matches `matcher` (an index outside the table stands for the empty
    // text). An entry folded before that lacks a character the pattern needs is answered from
    // its character digest, without decoding it: most entries, for a line that matches nothing.
    bool matches(const ooxml::SharedStrings &strings, int index, const WildcardMatcher &matcher);
    // Forgets every entry: a save may drop entries no cell uses and renumber the others. The
    // entries changed in place so far are known to be forgotten with them.
    void clear(const ooxml::SharedStrings *strings);

private:
    // Entries changed in place since the texts were folded are folded again when next asked for.
    void forgetChanged(const ooxml::SharedStrings &strings);
    // Makes room for entries more entries and chars more bytes of text, charged to the table's
    // account; false when there is none.
    bool reserve(const ooxml::SharedStrings &strings, std::size_t entries, std::size_t chars);
    void forgetAll();

    static constexpr std::uint32_t NotFolded = 0xFFFFFFFFu;
    struct Entry
    {
        std::uint32_t offset = NotFolded;
        std::uint32_t length = 0;
        std::uint64_t characters = 0; // WildcardMatcher::characterBits() of the folded text
    };
    WildcardMatcher::Options m_options;
    std::vector<Entry> m_entries;
    WildcardMatcher m_line; // the matcher m_found answers for
    std::vector<signed char> m_found; // per entry: what m_line found in it, or -1 not asked yet
    std::string m_chars; // UTF-8; a lone surrogate encoded like any other code point
    std::size_t m_changedSeen = 0; // entries changed in place that the folded texts know of
    ooxml::MemoryAccount *m_account = nullptr;
    std::uint64_t m_charged = 0; // what m_account holds for the entries and texts
};

} // namespace sheet
