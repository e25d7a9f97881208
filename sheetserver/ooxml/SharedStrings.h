#pragma once
// The shared-string table (sst): parsed once per workbook. Cells hold an index into it. An
// entry is never edited in place, since other cells may share it: a new text reuses an
// identical plain entry or is appended. count (references from cells) and uniqueCount
// (entries) are kept right when the part has them.

#include "sheetserver/ooxml/XmlPart.h"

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

    XmlPart &m_part;
    XmlNames m_n;
    std::vector<pugi::xml_node> m_items;
    std::unordered_map<std::string, int> m_plain; // built on the first add
    bool m_plainIndexed = false;
};

// The text of a string item (si, or a cell's is): its t, or its runs' t joined; escapes decoded.
std::string stringItemText(pugi::xml_node item, const XmlNames &names);
// Fills an empty string item with one plain t holding text.
void writeStringItem(pugi::xml_node item, const XmlNames &names, std::string_view text);

} // namespace ooxml
