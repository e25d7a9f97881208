#pragma once
// The shared-string entries of a workbook folded for matching (WildcardMatcher::fold), kept for
// the fold options last asked, as UTF-8 in one buffer: a search line reads each cell up to three
// times, and a run has many lines, while a table of 500,000 texts as UTF-32 strings would take
// more memory than the table itself.

#include "sheetserver/model/WildcardMatcher.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ooxml {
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

    static constexpr std::uint32_t NotFolded = 0xFFFFFFFFu;
    struct Entry
    {
        std::uint32_t offset = NotFolded;
        std::uint32_t length = 0;
        std::uint64_t characters = 0; // WildcardMatcher::characterBits() of the folded text
    };
    WildcardMatcher::Options m_options;
    std::vector<Entry> m_entries;
    std::string m_chars; // UTF-8; a lone surrogate encoded like any other code point
    std::size_t m_changedSeen = 0; // entries changed in place that the folded texts know of
};

} // namespace sheet
