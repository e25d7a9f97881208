#include "sheetserver/model/SearchTexts.h"

#include <algorithm>

namespace sheet {

namespace {

std::int64_t rowMajor(ooxml::CellRef ref)
{
    return (std::int64_t(ref.row) << 16) | ref.column;
}

} // namespace

bool SearchTexts::charge(std::size_t more, std::uint64_t building)
{
    std::size_t chars = m_chars.capacity();
    if (m_chars.size() + more > chars)
        chars = std::max(m_chars.size() + more, 2 * chars); // as the string grows
    // A shown text's node in the map, with its key and the map's bucket, counted roughly.
    const std::size_t shown = m_shown.size() * (sizeof(std::uint64_t) + sizeof(Shown) + 4 * sizeof(void *));
    if (!m_memory.resize(m_entries.capacity() * sizeof(Entry) + shown + chars * sizeof(char32_t) + building))
        return false;
    m_chars.reserve(chars);
    return true;
}

bool SearchTexts::update(const ooxml::Worksheet &sheet, WildcardMatcher::Options options)
{
    if (options != m_options) {
        m_options = options;
        m_reading = 0; // folded under other options: none of it serves
    }
    sheet.cellSummaries();
    return sheet.summariesChange().current == m_reading || carryOver(sheet);
}

// Lines the entries up with the summaries just read: an entry goes with its cell unless the
// cell was written (or the sheet changed in a way that does not say which cells).
bool SearchTexts::carryOver(const ooxml::Worksheet &sheet)
{
    const std::vector<ooxml::Worksheet::CellSummary> &cells = sheet.cellSummaries();
    const ooxml::Worksheet::SummariesChange change = sheet.summariesChange();
    const bool carry = m_reading != 0 && change.previous == m_reading && !change.everything;
    // The new lists are built beside the old ones: charged before they are.
    if (!charge(0, cells.size() * sizeof(Entry) + (carry ? m_chars.size() * sizeof(char32_t) : 0)))
        return false;
    std::vector<Entry> entries(cells.size());
    std::u32string chars;
    if (carry) {
        std::vector<std::int64_t> written;
        written.reserve(change.written.size());
        for (const ooxml::CellRef ref : change.written)
            written.push_back(rowMajor(ref));
        std::sort(written.begin(), written.end());
        // Both lists are in document order, which is row-major in a sound sheet; in any other
        // order fewer entries carry over, never a wrong one (the positions must be equal).
        std::size_t j = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::int64_t key = rowMajor(cells[i].ref);
            while (j < m_entries.size() && rowMajor(m_entries[j].ref) < key)
                ++j;
            if (j == m_entries.size() || !(m_entries[j].ref == cells[i].ref)
                || std::binary_search(written.begin(), written.end(), key))
                continue;
            const Entry &old = m_entries[j];
            for (int v = 0; v < 2; ++v) {
                entries[i].number[v] = old.number[v];
                if (old.offset[v] == NotBuilt)
                    continue;
                entries[i].offset[v] = std::uint32_t(chars.size());
                entries[i].length[v] = old.length[v];
                chars.append(m_chars, old.offset[v], old.length[v]);
            }
        }
    }
    for (std::size_t i = 0; i < cells.size(); ++i)
        entries[i].ref = cells[i].ref;
    m_entries = std::move(entries);
    m_chars = std::move(chars);
    // Entries are renumbered with the summaries read anew.
    m_shown.clear();
    m_reading = change.current;
    // The old lists have gone: what the new ones take stays charged.
    return charge(0);
}

std::optional<std::u32string_view> SearchTexts::folded(std::size_t index, bool values) const
{
    const Entry &entry = m_entries[index];
    if (entry.offset[values] == NotBuilt)
        return std::nullopt;
    return std::u32string_view(m_chars).substr(entry.offset[values], entry.length[values]);
}

std::u32string_view SearchTexts::keep(std::size_t index, bool values, QStringView text)
{
    thread_local std::u32string folded;
    WildcardMatcher::fold(text, m_options, &folded);
    if (!charge(folded.size()))
        return folded;
    Entry &entry = m_entries[index];
    entry.offset[values] = std::uint32_t(m_chars.size());
    entry.length[values] = std::uint32_t(folded.size());
    m_chars += folded;
    return std::u32string_view(m_chars).substr(entry.offset[values], entry.length[values]);
}

bool SearchTexts::shownMatches(const ooxml::SharedStrings &strings, int sharedString, int style, const WildcardMatcher &matcher,
                               const std::function<QString()> &text)
{
    if (&strings != m_shownStrings || strings.changedInPlace().size() != m_shownChanges) {
        m_shownStrings = &strings;
        m_shownChanges = strings.changedInPlace().size();
        m_shown.clear();
    }
    if (!(matcher == m_line)) {
        m_line = matcher;
        for (auto &[key, shown] : m_shown)
            shown.found = -1;
    }
    const std::uint64_t key = std::uint64_t(std::uint32_t(sharedString)) << 32 | std::uint32_t(style);
    auto at = m_shown.find(key);
    if (at == m_shown.end()) {
        // The node is charged with the text, below; a map the account has no room for still
        // answers (the workbook is refused anyway).
        at = m_shown.emplace(key, Shown()).first;
    } else if (at->second.found >= 0) {
        return at->second.found;
    }
    Shown &shown = at->second;
    if (shown.offset != NotBuilt) {
        shown.found = matcher.matchesFolded(std::u32string_view(m_chars).substr(shown.offset, shown.length)) ? 1 : 0;
        return shown.found;
    }
    thread_local std::u32string folded;
    WildcardMatcher::fold(text(), m_options, &folded);
    shown.found = matcher.matchesFolded(folded) ? 1 : 0;
    if (charge(folded.size())) {
        shown.offset = std::uint32_t(m_chars.size());
        shown.length = std::uint32_t(folded.size());
        m_chars += folded;
    }
    return shown.found;
}

} // namespace sheet
