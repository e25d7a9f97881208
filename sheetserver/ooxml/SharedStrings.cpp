#include "sheetserver/ooxml/SharedStrings.h"

#include "sheetserver/ooxml/TextEscape.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace ooxml {

std::string stringItemText(pugi::xml_node item, const XmlNames &n, bool *rich)
{
    if (rich)
        *rich = false;
    // Most items are one t without escapes: their text as it stands, copied once.
    const pugi::xml_node first = item.first_child();
    if (first && !first.next_sibling() && n.is(first, "t")) {
        const std::string_view raw = first.text().get();
        if (raw.find("_x") == std::string_view::npos)
            return std::string(raw);
    }
    std::string text;
    for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
        if (n.is(c, "t")) {
            text += c.text().get();
        } else if (n.is(c, "r")) {
            if (rich)
                *rich = true;
            for (pugi::xml_node t = n.child(c, "t"); t; t = n.next(t, "t"))
                text += t.text().get();
        }
    }
    return decodeTextEscapes(text);
}

void writeStringItem(pugi::xml_node item, const XmlNames &n, std::string_view text)
{
    pugi::xml_node t = item.append_child(n.q("t").c_str());
    if (needsSpacePreserve(text))
        t.append_attribute("xml:space").set_value("preserve");
    t.append_child(pugi::node_pcdata).set_value(encodeTextEscapes(text).c_str());
}

SharedStrings::SharedStrings(XmlPart &part) : m_part(part), m_n(part.main())
{
    // uniqueCount is a hint from the file: bounded, so a wrong one costs nothing much.
    m_items.reserve(std::min<std::size_t>(part.root().attribute("uniqueCount").as_uint(), 1u << 20));
    for (pugi::xml_node c = part.root().first_child(); c; c = c.next_sibling()) {
        const XmlPart::DeferredRow *deferred = part.deferredRow(c);
        if (deferred ? deferred->isRow : m_n.is(c, "si"))
            m_items.push_back(c);
    }
    (void)chargeLists(); // a table that does not fit leaves its workbook's account exhausted
}

SharedStrings::~SharedStrings()
{
    if (MemoryAccount *memory = account())
        memory->release(m_listsCharged + m_keysCharged);
}

namespace {

// What an entry of the index of plain texts takes: its node (key, index, hash, link) with the
// allocator's overhead, and its share of the buckets.
constexpr std::uint64_t kIndexEntryBytes = 56;

} // namespace

bool SharedStrings::chargeLists()
{
    MemoryAccount *memory = account();
    if (!memory)
        return true;
    const std::uint64_t bytes = m_items.capacity() * sizeof(pugi::xml_node) + m_uses.capacity() * sizeof(int)
        + (m_plainIndexed ? m_plain.size() * kIndexEntryBytes : 0);
    return memory->recharge(&m_listsCharged, bytes);
}

std::string_view SharedStrings::keepKey(std::string text)
{
    if (MemoryAccount *memory = account()) {
        const std::uint64_t bytes = sizeof(std::string) + text.capacity();
        if (memory->charge(bytes))
            m_keysCharged += bytes;
    }
    return m_keys.emplace_back(std::move(text));
}

void SharedStrings::dropKeys(std::size_t from)
{
    std::uint64_t bytes = 0;
    for (std::size_t i = from; i < m_keys.size(); ++i)
        bytes += sizeof(std::string) + m_keys[i].capacity();
    m_keys.resize(from);
    bytes = std::min(bytes, m_keysCharged);
    m_keysCharged -= bytes;
    if (MemoryAccount *memory = account())
        memory->release(bytes);
}

std::optional<std::string_view> SharedStrings::simpleDeferredText(pugi::xml_node item) const
{
    const XmlPart::DeferredRow *deferred = m_part.deferredRow(item);
    if (!deferred)
        return std::nullopt;
    std::string_view x = m_part.deferredText(*deferred);
    const auto take = [&x](std::string_view s) {
        if (x.substr(0, s.size()) != s)
            return false;
        x.remove_prefix(s.size());
        return true;
    };
    const std::string &p = m_n.prefix();
    if (!(take("<") && take(p) && take("si><") && take(p) && take("t")) || !(take(">") || take(" xml:space=\"preserve\">")))
        return std::nullopt;
    const std::size_t end = x.find('<');
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view content = x.substr(0, end);
    x.remove_prefix(end);
    // References and line breaks are what the parser would change; such an entry is parsed.
    if (!(take("</") && take(p) && take("t></") && take(p) && take("si>")) || content.find_first_of("&\r") != std::string_view::npos)
        return std::nullopt;
    return content;
}

std::string SharedStrings::itemText(pugi::xml_node item, bool *rich) const
{
    const XmlPart::DeferredRow *deferred = m_part.deferredRow(item);
    if (!deferred)
        return stringItemText(item, m_n, rich);
    if (const auto raw = simpleDeferredText(item)) {
        if (rich)
            *rich = false;
        return raw->find("_x") == std::string_view::npos ? std::string(*raw) : decodeTextEscapes(*raw);
    }
    // Parsed alone and dropped again: one entry at a time, never kept.
    const std::string_view xml = m_part.deferredText(*deferred);
    pugi::xml_document scratch;
    scratch.load_buffer(xml.data(), xml.size(), XmlPart::ParseOptions | pugi::parse_fragment, pugi::encoding_utf8);
    pugi::xml_node si = scratch.first_child();
    while (si && si.type() != pugi::node_element)
        si = si.next_sibling();
    return stringItemText(si, m_n, rich);
}

std::string SharedStrings::text(int index) const
{
    return index >= 0 && index < size() ? itemText(m_items[std::size_t(index)], nullptr) : std::string();
}

std::string SharedStrings::text(int index, bool *rich) const
{
    *rich = false;
    return index >= 0 && index < size() ? itemText(m_items[std::size_t(index)], rich) : std::string();
}

bool SharedStrings::isRich(int index) const
{
    if (index < 0 || index >= size())
        return false;
    const pugi::xml_node item = m_items[std::size_t(index)];
    if (!m_part.deferredRow(item))
        return m_n.child(item, "r");
    bool rich = false;
    (void)itemText(item, &rich);
    return rich;
}

std::optional<std::string_view> SharedStrings::plainText(pugi::xml_node item)
{
    if (m_part.deferredRow(item)) {
        if (const auto raw = simpleDeferredText(item)) {
            // A rewritten entry's text may move with the next rewrite: its key is a copy.
            if (raw->find("_x") == std::string_view::npos && !m_part.deferredRow(item)->rewritten)
                return raw;
            return keepKey(decodeTextEscapes(*raw));
        }
        bool rich = false;
        std::string text = itemText(item, &rich);
        if (rich)
            return std::nullopt;
        return keepKey(std::move(text));
    }
    pugi::xml_node only;
    for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
        if (m_n.is(c, "r"))
            return std::nullopt;
        if (only || !m_n.is(c, "t")) {
            only = {};
            break;
        }
        only = c;
    }
    if (only) {
        const std::string_view raw = only.text().get();
        if (raw.find("_x") == std::string_view::npos)
            return raw;
    }
    if (m_n.child(item, "r"))
        return std::nullopt;
    return keepKey(stringItemText(item, m_n));
}

int SharedStrings::findPlain(std::string_view text)
{
    if (!m_plainIndexed && m_scans == 0) {
        ++m_scans;
        // Keys made for entries the DOM does not hold as they read are dropped again.
        const std::size_t keys = m_keys.size();
        int found = -1;
        for (int i = 0; i < size() && found < 0; ++i)
            if (plainText(m_items[std::size_t(i)]) == text)
                found = i;
        dropKeys(keys);
        return found;
    }
    if (!m_plainIndexed) {
        // Without room for the index, texts are not shared: two entries of one text are valid.
        MemoryAccount *memory = account();
        if (memory && !memory->charge(m_items.size() * kIndexEntryBytes))
            return -1;
        if (memory)
            memory->release(m_items.size() * kIndexEntryBytes); // counted by chargeLists from here on
        m_plain.reserve(m_items.size() + 16);
        for (int i = 0; i < size(); ++i)
            if (const auto key = plainText(m_items[std::size_t(i)]))
                m_plain.emplace(*key, i);
        m_plainIndexed = true;
        if (!chargeLists())
            return -1;
    }
    const auto it = m_plain.find(text);
    return it != m_plain.end() ? it->second : -1;
}

int SharedStrings::add(std::string_view text)
{
    if (const int found = findPlain(text); found >= 0)
        return found;
    pugi::xml_node si = m_part.root().append_child(m_n.q("si").c_str());
    writeStringItem(si, m_n, text);
    m_items.push_back(si);
    const int index = size() - 1;
    if (m_plainIndexed)
        m_plain.emplace(keepKey(std::string(text)), index);
    if (m_usesCounted)
        m_uses.push_back(0);
    (void)chargeLists();
    adjustCount("uniqueCount", +1);
    m_part.setChanged();
    return index;
}

std::vector<int> SharedStrings::removeUnused(const std::vector<int> &uses)
{
    long total = 0;
    for (int u : uses)
        total += u;
    if (pugi::xml_attribute count = m_part.root().attribute("count"); count && count.as_llong() != total) {
        count.set_value(std::to_string(total).c_str());
        m_part.setChanged();
    }
    const auto unused = [&uses](std::size_t i) { return i >= uses.size() || uses[i] == 0; };
    bool any = false;
    for (std::size_t i = 0; i < m_items.size() && !any; ++i)
        any = unused(i);
    if (!any)
        return {};
    std::vector<int> newIndex(m_items.size(), -1);
    std::vector<pugi::xml_node> kept;
    kept.reserve(m_items.size());
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (unused(i)) {
            m_part.root().remove_child(m_items[i]);
        } else {
            newIndex[i] = int(kept.size());
            kept.push_back(m_items[i]);
        }
    }
    m_items = std::move(kept);
    if (m_usesCounted) {
        std::vector<int> keptUses;
        for (std::size_t i = 0; i < newIndex.size(); ++i)
            if (newIndex[i] >= 0)
                keptUses.push_back(m_uses[i]);
        m_uses = std::move(keptUses);
    }
    // The index of plain texts points at the old positions (and at removed nodes' text).
    m_plain.clear();
    m_plainIndexed = false;
    m_scans = 0;
    dropKeys(0);
    (void)chargeLists();
    if (pugi::xml_attribute unique = m_part.root().attribute("uniqueCount"))
        unique.set_value(std::to_string(m_items.size()).c_str());
    m_part.setChanged();
    return newIndex;
}

void SharedStrings::addReference(int index)
{
    if (m_usesCounted && index >= 0 && std::size_t(index) < m_uses.size())
        ++m_uses[std::size_t(index)];
    adjustCount("count", +1);
}

void SharedStrings::releaseReference(int index)
{
    if (m_usesCounted && index >= 0 && std::size_t(index) < m_uses.size() && m_uses[std::size_t(index)] > 0)
        --m_uses[std::size_t(index)];
    adjustCount("count", -1);
}

bool SharedStrings::replaceInPlace(int index, std::string_view text)
{
    if (!m_usesCounted) {
        // Counted once: a table whose uses cannot be counted is never changed in place.
        const UseCounter counter = std::exchange(m_counter, nullptr);
        std::vector<int> uses(m_items.size(), 0);
        if (!counter || !counter(uses) || uses.size() != m_items.size())
            return false;
        m_uses = std::move(uses);
        m_usesCounted = true;
        if (!chargeLists())
            return false;
    }
    // Another entry may hold the text already: two entries of one text are valid, and looking
    // for it would build the index of all texts, which a run of changes in place never needs.
    if (index < 0 || index >= size() || m_uses[std::size_t(index)] != 1)
        return false;
    pugi::xml_node si = m_items[std::size_t(index)];
    if (m_plainIndexed) {
        // The old key may view into the text about to go.
        if (const auto key = plainText(si)) {
            const auto it = m_plain.find(*key);
            if (it != m_plain.end() && it->second == index)
                m_plain.erase(it);
        }
    }
    if (!rewriteDeferredItem(si, text)) {
        if (m_part.deferredRow(si)) {
            si = m_part.expand(si);
            m_items[std::size_t(index)] = si;
        }
        rewriteStringItem(si, text);
    }
    if (m_plainIndexed)
        m_plain.emplace(keepKey(std::string(text)), index); // an entry already there keeps the text
    m_changedInPlace.push_back(index);
    m_part.setChanged();
    return true;
}

// A deferred entry gets new text without becoming elements: what writeStringItem would write,
// followed by the whitespace that followed the old entry.
bool SharedStrings::rewriteDeferredItem(pugi::xml_node placeholder, std::string_view text)
{
    const XmlPart::DeferredRow *deferred = m_part.deferredRow(placeholder);
    if (!deferred)
        return false;
    const std::string_view old = m_part.deferredText(*deferred);
    const std::size_t close = old.rfind('>');
    const std::string &p = m_n.prefix();
    std::string xml;
    xml.reserve(text.size() + 2 * p.size() + 48);
    xml += '<';
    xml += p;
    xml += "si><";
    xml += p;
    xml += needsSpacePreserve(text) ? "t xml:space=\"preserve\">" : "t>";
    for (const char c : encodeTextEscapes(text)) {
        switch (c) {
        case '&':
            xml += "&amp;";
            break;
        case '<':
            xml += "&lt;";
            break;
        case '>':
            xml += "&gt;";
            break;
        default:
            xml += c;
        }
    }
    xml += "</";
    xml += p;
    xml += "t></";
    xml += p;
    xml += "si>";
    if (close != std::string_view::npos)
        xml += old.substr(close + 1);
    return m_part.setDeferredText(placeholder, xml);
}

// An entry that is one t holding text gets the new text in that t: a replace over every cell
// then reuses the entries' memory instead of growing the DOM by a t per entry. The result is
// what writeStringItem writes.
void SharedStrings::rewriteStringItem(pugi::xml_node si, std::string_view text)
{
    pugi::xml_node t = si.first_child();
    const pugi::xml_node content = t.first_child();
    const pugi::xml_attribute space = t.first_attribute();
    const bool plainT = t && !t.next_sibling() && m_n.is(t, "t") && (!content || (content.type() == pugi::node_pcdata && !content.next_sibling()))
        && (!space || (std::string_view(space.name()) == "xml:space" && !space.next_attribute()));
    if (!plainT) {
        while (si.first_child())
            si.remove_child(si.first_child());
        writeStringItem(si, m_n, text);
        return;
    }
    if (space)
        t.remove_attribute(space);
    if (needsSpacePreserve(text))
        t.append_attribute("xml:space").set_value("preserve");
    t.text().set(encodeTextEscapes(text).c_str());
}

void SharedStrings::adjustCount(const char *attribute, long delta)
{
    pugi::xml_attribute a = m_part.root().attribute(attribute);
    if (!a)
        return; // optional; a reader counts for itself
    const long value = std::strtol(a.value(), nullptr, 10) + delta;
    a.set_value(std::to_string(std::max(0L, value)).c_str());
    m_part.setChanged();
}

} // namespace ooxml
