#pragma once
// The shared-string table (sst): parsed once per workbook. Cells hold an index into it. A new
// text reuses an identical plain entry or is appended; an entry that only the changed cell uses
// is changed in place instead (replaceInPlace), so the sheet keeps its index and is not
// rewritten. Entries no cell uses any more are dropped before a save (removeUnused), so that a
// replaced text does not live on in the file. count (references from cells) and uniqueCount
// (entries) are kept right when the part has them.
//
// A big table's entries stay as text (XmlPart's deferred children): an entry is read from its
// text when asked for, most without parsing it, and becomes elements only when changed.

#include "sheetserver/ooxml/XmlPart.h"

#include <deque>
#include <functional>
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
    ~SharedStrings();
    SharedStrings(const SharedStrings &) = delete;
    SharedStrings &operator=(const SharedStrings &) = delete;

    int size() const { return int(m_items.size()); }
    // The entry's text (the runs of a rich entry joined, phonetic runs left out), UTF-8; empty
    // for an index out of range.
    std::string text(int index) const;
    // The same, telling in *rich whether the entry has runs (one walk instead of two).
    std::string text(int index, bool *rich) const;
    bool isRich(int index) const;

    // The index of an entry holding exactly text: an identical plain entry, or a new one.
    int add(std::string_view text);

    // A cell started or stopped referring to an entry.
    void addReference(int index);
    void releaseReference(int index);

    // Counts the cells of every sheet that use each entry; false when some sheet cannot be
    // counted. Set by the document that owns the table; asked once, on the first in-place change.
    using UseCounter = std::function<bool(std::vector<int> &uses)>;
    void setUseCounter(UseCounter counter) { m_counter = std::move(counter); }
    // Gives entry index the text, when no other cell uses it; false (and nothing changed)
    // otherwise.
    bool replaceInPlace(int index, std::string_view text);
    // The entries changed in place so far, in order: a reader that saw the first n of them
    // knows which texts it read are stale.
    const std::vector<int> &changedInPlace() const { return m_changedInPlace; }

    XmlPart &part() { return m_part; }
    // The account of the table's workbook (null outside one): what is built from the entries
    // charges it too.
    MemoryAccount *account() const { return m_part.account(); }

    // Drops every entry whose use count is 0 (uses: one count per entry, from every cell of
    // every sheet) and sets count to the uses' sum. Returns each old index's new index (-1 for
    // a dropped one), or an empty list when nothing was dropped and no index changes.
    std::vector<int> removeUnused(const std::vector<int> &uses);

private:
    void adjustCount(const char *attribute, long delta);
    void rewriteStringItem(pugi::xml_node si, std::string_view text);
    bool rewriteDeferredItem(pugi::xml_node placeholder, std::string_view text);

    // The text a plain entry holds, or nothing for a rich one. A view into the DOM or the part's
    // text when the entry is one t without escapes (an entry is only edited after its key left
    // the index, so it stays valid while used), else into m_keys.
    std::optional<std::string_view> plainText(pugi::xml_node item);
    // The entry's text and whether it has runs, for an element or a placeholder.
    std::string itemText(pugi::xml_node item, bool *rich) const;
    // The text of a deferred entry that is one t without runs, entity references or line
    // breaks to normalise, as it stands (its "_x" escapes not decoded); nothing otherwise.
    std::optional<std::string_view> simpleDeferredText(pugi::xml_node item) const;
    int findPlain(std::string_view text);
    // A key kept in m_keys, charged to the account; dropKeys gives back those from `from` on.
    std::string_view keepKey(std::string text);
    void dropKeys(std::size_t from);
    // Charges what the table's own lists take now; false when that did not fit.
    bool chargeLists();

    XmlPart &m_part;
    XmlNames m_n;
    std::vector<pugi::xml_node> m_items;
    // The first add scans the entries (a workbook with one change needs no more); the second
    // builds the index once, since a table holds thousands and a replace adds text after text.
    int m_scans = 0;
    bool m_plainIndexed = false;
    std::unordered_map<std::string_view, int> m_plain;
    std::deque<std::string> m_keys; // texts the DOM does not hold as they read
    UseCounter m_counter;
    bool m_usesCounted = false;
    std::vector<int> m_uses; // per entry, while m_usesCounted
    std::vector<int> m_changedInPlace;
    std::uint64_t m_listsCharged = 0, m_keysCharged = 0; // what the account holds for them
};

// The text of a string item (si, or a cell's is): its t, or its runs' t joined; escapes decoded.
// rich, when given, tells whether the item has runs.
std::string stringItemText(pugi::xml_node item, const XmlNames &names, bool *rich = nullptr);
// Fills an empty string item with one plain t holding text.
void writeStringItem(pugi::xml_node item, const XmlNames &names, std::string_view text);

} // namespace ooxml
