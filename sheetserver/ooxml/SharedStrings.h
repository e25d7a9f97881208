#pragma once
// The shared-string table (sst): parsed once per workbook. Cells hold an index into it. An
// entry is never edited in place, since other cells may share it: a new text reuses an
// identical plain entry or is appended. count (references from cells) and uniqueCount
// (entries) are kept right when the part has them.

#include "sheetserver/ooxml/XmlPart.h"

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ooxml {

class SharedStrings
{
public:
    explicit SharedStrings(XmlPart &part);

    int size() const { return int(m_items.size()); }
    // The entry's text (the runs of a rich entry joined, phonetic runs left out), UTF-8; empty
    // for an index out of range.
    std::string text(int index) const;
    // The same, telling in *rich whether the entry has runs (one walk instead of two).
    std::string text(int index, bool *rich) const;
    bool isRich(int index) const;
    pugi::xml_node item(int index) const;

    // The index of an entry holding exactly text: an identical plain entry, or a new one.
    int add(std::string_view text);

    // A cell started or stopped referring to an entry.
    void addReference();
    void releaseReference();

    XmlPart &part() { return m_part; }

private:
    void adjustCount(const char *attribute, long delta);

    // The text a plain entry holds, or nothing for a rich one. A view into the DOM when the
    // entry is one t without escapes (entries are never edited, so it stays valid), else into
    // m_keys.
    std::optional<std::string_view> plainText(pugi::xml_node item);
    int findPlain(std::string_view text);

    XmlPart &m_part;
    XmlNames m_n;
    std::vector<pugi::xml_node> m_items;
    // The first add scans the entries (a workbook with one change needs no more); the second
    // builds the index once, since a table holds thousands and a replace adds text after text.
    int m_scans = 0;
    bool m_plainIndexed = false;
    std::unordered_map<std::string_view, int> m_plain;
    std::deque<std::string> m_keys; // texts the DOM does not hold as they read
};

// The text of a string item (si, or a cell's is): its t, or its runs' t joined; escapes decoded.
// rich, when given, tells whether the item has runs.
std::string stringItemText(pugi::xml_node item, const XmlNames &names, bool *rich = nullptr);
// Fills an empty string item with one plain t holding text.
void writeStringItem(pugi::xml_node item, const XmlNames &names, std::string_view text);

} // namespace ooxml
