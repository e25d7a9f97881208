#include "sheetserver/model/FoldedSharedTexts.h"

#include "sheetserver/ooxml/MemoryAccount.h"
#include "sheetserver/ooxml/SharedStrings.h"
#include "sheetserver/ooxml/TextEscape.h"

#include <algorithm>
#include <utility>

#include <QString>

namespace sheet {

namespace {

// Folded texts are kept as UTF-8 (a quarter of their size as UTF-32, for texts mostly ASCII);
// any code point up to 0x10FFFF goes through, lone surrogates included, since the round trip
// only has to give back what went in.
void appendUtf8(std::u32string_view chars, std::string *out)
{
    for (const char32_t c : chars) {
        if (c < 0x80) {
            out->push_back(char(c));
        } else if (c < 0x800) {
            out->push_back(char(0xC0 | (c >> 6)));
            out->push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back(char(0xE0 | (c >> 12)));
            out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(char(0x80 | (c & 0x3F)));
        } else {
            out->push_back(char(0xF0 | (c >> 18)));
            out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

void decodeUtf8(std::string_view bytes, std::u32string *out)
{
    // Never more characters than bytes: written in place, then cut to what was decoded.
    out->resize(bytes.size());
    char32_t *to = out->data();
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char lead = b[i];
        if (lead < 0x80) {
            *to++ = lead;
            ++i;
        } else if (lead < 0xE0) {
            *to++ = char32_t((lead & 0x1F) << 6 | (b[i + 1] & 0x3F));
            i += 2;
        } else if (lead < 0xF0) {
            *to++ = char32_t((lead & 0x0F) << 12 | (b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F));
            i += 3;
        } else {
            *to++ = char32_t((lead & 0x07) << 18 | (b[i + 1] & 0x3F) << 12 | (b[i + 2] & 0x3F) << 6 | (b[i + 3] & 0x3F));
            i += 4;
        }
    }
    out->resize(std::size_t(to - out->data()));
}

// Folds an entry's text (UTF-8) into *folded and matches it. The UTF-16 and UTF-32 forms take
// six bytes for each of the text's: charged to account before they are built, so that one huge
// entry refuses its workbook (false, the account exhausted) instead of taking the server's memory.
bool matchesText(const std::string &text, const WildcardMatcher &matcher, std::u32string *folded, ooxml::MemoryAccount *account)
{
    ooxml::MemoryHold building(account);
    if (!building.resize(std::uint64_t(text.size()) * 6))
        return false;
    WildcardMatcher::fold(ooxml::textFromUtf8(text), matcher.options(), folded);
    return matcher.matchesFolded(*folded);
}

} // namespace

void FoldedSharedTexts::clear(const ooxml::SharedStrings *strings)
{
    m_changedSeen = strings ? strings->changedInPlace().size() : 0;
    forgetAll();
}

void FoldedSharedTexts::forgetAll()
{
    m_entries = {};
    m_found = {};
    m_chars = {};
    if (m_account)
        m_account->release(std::exchange(m_charged, 0));
    m_account = nullptr;
}

bool FoldedSharedTexts::reserve(const ooxml::SharedStrings &strings, std::size_t entries, std::size_t chars)
{
    const std::size_t entryCapacity = std::max(m_entries.capacity(), entries);
    std::size_t charCapacity = m_chars.capacity();
    if (m_chars.size() + chars > charCapacity)
        charCapacity = std::max(m_chars.size() + chars, 2 * charCapacity); // as the string grows
    if (entryCapacity == m_entries.capacity() && charCapacity == m_chars.capacity())
        return true;
    if (!m_account)
        m_account = strings.account();
    if (m_account && !m_account->recharge(&m_charged, entryCapacity * (sizeof(Entry) + sizeof(signed char)) + charCapacity))
        return false;
    m_entries.reserve(entryCapacity);
    m_found.reserve(entryCapacity);
    m_chars.reserve(charCapacity);
    return true;
}

void FoldedSharedTexts::forgetChanged(const ooxml::SharedStrings &strings)
{
    const std::vector<int> &changed = strings.changedInPlace();
    for (std::size_t i = m_changedSeen; i < changed.size(); ++i) {
        const auto index = std::size_t(changed[i]);
        if (index < m_entries.size()) {
            m_entries[index] = Entry();
            m_found[index] = -1;
        }
    }
    m_changedSeen = changed.size();
}

bool FoldedSharedTexts::matches(const ooxml::SharedStrings &strings, int index, const WildcardMatcher &matcher)
{
    if (index < 0 || index >= strings.size())
        return matcher.matchesFolded({});
    forgetChanged(strings);
    const WildcardMatcher::Options options = matcher.options();
    if (options != m_options) {
        m_options = options;
        forgetAll();
    }
    if (!(matcher == m_line)) {
        m_line = matcher;
        std::fill(m_found.begin(), m_found.end(), -1);
    }
    thread_local std::u32string folded;
    if (std::size_t(index) >= m_entries.size() && reserve(strings, std::size_t(strings.size()), 0)) {
        m_entries.resize(std::size_t(strings.size()));
        m_found.resize(std::size_t(strings.size()), -1);
    }
    Entry *entry = std::size_t(index) < m_entries.size() ? &m_entries[std::size_t(index)] : nullptr;
    if (!entry)
        return matchesText(strings.text(index), matcher, &folded, strings.account());
    signed char &found = m_found[std::size_t(index)];
    if (found >= 0)
        return found;
    if (entry->offset != NotFolded) {
        if (matcher.requiredCharacters() & ~entry->characters) {
            found = 0;
        } else {
            decodeUtf8(std::string_view(m_chars).substr(entry->offset, entry->length), &folded);
            found = matcher.matchesFolded(folded) ? 1 : 0;
        }
        return found;
    }
    found = matchesText(strings.text(index), matcher, &folded, strings.account()) ? 1 : 0;
    if (strings.account() && strings.account()->isExhausted()) {
        found = -1; // refused: nothing is kept, and the call fails with the size error
        return false;
    }
    if (reserve(strings, 0, 4 * folded.size())) {
        const std::size_t offset = m_chars.size();
        appendUtf8(folded, &m_chars);
        *entry = {std::uint32_t(offset), std::uint32_t(m_chars.size() - offset), WildcardMatcher::characterBits(folded)};
    }
    return found;
}

} // namespace sheet
