#pragma once
// One XML part of a package as a DOM. Parsing keeps everything a later save must give back:
// whitespace-only text (a cell holding " " must stay " "), comments, processing instructions,
// the declaration, unknown elements and attributes (extLst, mc:AlternateContent, foreign
// namespaces). A part is serialised only when somebody changed it; then it is written raw (no
// indentation added) in the encoding it was read in, with its own declaration.
//
// A big worksheet's rows, and a big shared-string table's entries, are not parsed with the rest
// (see deferredRow): most of such a part's bytes are those elements, and a DOM costs many times
// its text, so they stay as text until a caller needs one as elements.
//
// Element names are matched through the prefix the part binds to a namespace: most writers use
// the default namespace, some bind the main namespace to "x:", and the relationships prefix may
// be declared on any element.

#include "sheetserver/ooxml/MemoryAccount.h"
#include "sheetserver/ooxml/Result.h"

#include <pugixml.hpp>

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ooxml {

namespace ns {
// Both the transitional and the strict form of each namespace are accepted.
inline constexpr const char *SpreadsheetMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char *SpreadsheetMainStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
inline constexpr const char *Relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char *RelationshipsStrict = "http://purl.oclc.org/ooxml/officeDocument/relationships";
inline constexpr const char *PackageRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char *ContentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
} // namespace ns

// The qualified names of one namespace in one part: "sheetData" or "x:sheetData".
class XmlNames
{
public:
    XmlNames() = default;
    explicit XmlNames(std::string prefix) : m_prefix(std::move(prefix)) {}

    // True when node is the element local in this namespace.
    bool is(pugi::xml_node node, std::string_view local) const;
    // The qualified name for a new element or attribute.
    std::string q(std::string_view local) const;
    pugi::xml_node child(pugi::xml_node parent, std::string_view local) const;
    pugi::xml_node next(pugi::xml_node sibling, std::string_view local) const; // next sibling of that name
    const std::string &prefix() const { return m_prefix; }

private:
    std::string m_prefix; // with its ":" when not empty
};

// The prefix ("x:", "" for the default namespace) bound to uri in scope at node, or null when
// none is; alternative is a second URI that counts as the same namespace.
std::optional<std::string> prefixFor(pugi::xml_node node, std::string_view uri, std::string_view alternative = {});
// An attribute of node in the namespace uri (or alternative), looked up by its local name.
pugi::xml_attribute attributeNS(pugi::xml_node node, std::string_view local, std::string_view uri,
                                std::string_view alternative = {});

// A boolean attribute (xsd:boolean) that is there and true: "1" or "true".
bool truthy(pugi::xml_attribute a);

// An element's name without its prefix.
std::string_view localNameOf(pugi::xml_node node);

// An element as raw text, and back: for elements that are taken out and put back exactly.
std::string elementText(pugi::xml_node node);
// Inserts the element xml holds before before (or last when before is null); null when xml is
// not one well-formed element.
pugi::xml_node insertElementText(pugi::xml_node parent, pugi::xml_node before, std::string_view xml);

class XmlPart;

// Something a reader of a part builds from its DOM and keeps with the part (an index of its
// elements, say), so that it lives exactly as long as the nodes it points to. The module that
// builds it is the one that changes what it holds, and drops it when it does.
class PartIndex
{
public:
    virtual ~PartIndex() = default;
};

// Gives the text of every element of the part whose local name is one of locals, in any
// namespace, what rewrite returns for it (where it returns one; empty texts are passed over).
// True when that changed the part.
bool rewriteElementTexts(XmlPart &part, std::initializer_list<std::string_view> locals,
                         const std::function<std::optional<std::string>(std::string_view)> &rewrite);

class XmlPart
{
public:
    // parse_full keeps comments, processing instructions and the declaration; the document type
    // is left out (packages must not carry one, and its entities are never expanded anyway);
    // parse_ws_pcdata keeps text that is only whitespace.
    static constexpr unsigned ParseOptions = (pugi::parse_full & ~pugi::parse_doctype) | pugi::parse_ws_pcdata;
    // format_raw: no indentation or line breaks added; format_no_declaration: only the
    // declaration the part had (a node of the document) is written.
    static constexpr unsigned SaveOptions = pugi::format_raw | pugi::format_no_declaration;

    XmlPart() = default;
    ~XmlPart();
    XmlPart(const XmlPart &) = delete;
    XmlPart &operator=(const XmlPart &) = delete;

    // Parses bytes (which the part keeps: the DOM points into them). fileName and partName only
    // name the part in an error, which carries the parser's offset. With an account, the part
    // charges it for its text, its DOM and what it keeps of its rows until it goes; a part that
    // does not fit fails as TooLarge.
    [[nodiscard]] Result load(std::string bytes, const QString &fileName, std::string partName,
                              MemoryAccount *account = nullptr);
    // Starts a new part from text (for parts we create).
    [[nodiscard]] Result create(std::string_view xml, const QString &fileName, std::string partName);

    const std::string &partName() const { return m_partName; }
    pugi::xml_document &document() { return m_doc; }
    pugi::xml_node root() const { return m_doc.document_element(); }

    // The account the part charges (null for a part outside a workbook): what is built from its
    // text charges it too.
    MemoryAccount *account() const { return m_account; }

    // The names of the SpreadsheetML main namespace in this part.
    const XmlNames &main() const { return m_main; }

    bool isChanged() const { return m_changed; }
    void setChanged(bool changed = true) { m_changed = changed; }

    std::string serialize() const;
    // What a save writes: serialize(), checked. A part that would hold a character XML cannot
    // carry (raw, or as a character reference) fails as MalformedPart, naming the part, the
    // offset and the character, and *text stays empty: a save never writes a part that other
    // programs refuse to read. fileName only names the workbook in the error.
    [[nodiscard]] Result serializeForSave(std::string *text, const QString &fileName) const;

    // The index kept with the part (see PartIndex); null when none was built or it was dropped.
    PartIndex *index() const { return m_index.get(); }
    void setIndex(std::unique_ptr<PartIndex> index) { m_index = std::move(index); }

    // Rows kept as text. A UTF-8 part of more than DeferRowsAbove bytes whose sheetData holds
    // plain rows (no comments, processing instructions or CDATA among them) is parsed without
    // them: each child of sheetData (a row with the whitespace after it) stands in the DOM as a
    // placeholder, a processing instruction that only this class makes. Every row was parsed
    // once at load, so a malformed one fails the load as before. A save writes a placeholder's
    // text back unchanged. The entries (si) of a shared-string table are kept the same way, as
    // "rows" of its root (never numbered).
    static constexpr std::size_t DeferRowsAbove = std::size_t(1) << 20;
    struct DeferredRow
    {
        std::uint32_t offset = 0, length = 0; // of its text in the part's bytes
        int number = 0;                       // its r, when numbered
        bool numbered = false;
        bool isRow = true; // false for the whitespace before the first row
        bool rewritten = false; // its text is in the rewritten texts, not the part's bytes
    };
    // The row a placeholder stands for, or null when node is none.
    const DeferredRow *deferredRow(pugi::xml_node node) const;
    std::string_view deferredText(const DeferredRow &row) const
    {
        if (row.rewritten)
            return std::string_view(m_rewritten[row.offset >> RewrittenBlockBits]).substr(row.offset & (RewrittenBlock - 1), row.length);
        return std::string_view(m_buffer).substr(row.offset, row.length);
    }
    // Gives a placeholder new text, written by a save in place of its old one: one element and
    // the whitespace after it, well-formed (the caller makes it so). A change to many entries
    // of a big table thus never builds their elements. False when node is no placeholder (or
    // the text does not fit the account).
    bool setDeferredText(pugi::xml_node placeholder, std::string_view text);
    // The row's start tag, attributes and all ("<row r=\"1\">"; "<row .../>" for an empty row).
    std::string_view deferredStartTag(const DeferredRow &row) const;
    // Puts the placeholder's row in its place as elements; returns the row element (null when
    // node is no placeholder, or its elements do not fit the account).
    pugi::xml_node expand(pugi::xml_node placeholder);
    // Every placeholder expanded: the DOM is the whole part again. True when there were any.
    bool expandAll();

private:
    bool deferChildren(std::string_view container, std::string_view child);
    bool charge(std::uint64_t bytes);
    MemoryAccount *m_account = nullptr;
    std::uint64_t m_charged = 0; // what the account holds for this part
    pugi::xml_node deferredContainer() const;
    pugi::xml_document m_doc;
    std::string m_buffer;
    std::string m_partName;
    XmlNames m_main;
    pugi::xml_encoding m_encoding = pugi::encoding_utf8;
    // What the DOM does not hold: a byte-order mark, and the whitespace between the declaration
    // and the root element (in the part's own bytes), given back on save.
    bool m_bom = false;
    std::string m_afterDeclaration;
    bool m_changed = false;
    // With deferred rows: the DOM's own text (the part with placeholders), and the rows.
    std::string m_reduced;
    std::vector<DeferredRow> m_deferred;
    std::string m_container; // the local name of the placeholders' parent
    // The texts setDeferredText gave, one after the other in blocks that never grow beyond
    // their first capacity: texts stay where they are, and a run of changes never copies them
    // all to a bigger buffer. A rewritten row's offset is the block's index, then the place.
    static constexpr unsigned RewrittenBlockBits = 20;
    static constexpr std::size_t RewrittenBlock = std::size_t(1) << RewrittenBlockBits;
    std::vector<std::string> m_rewritten;
    std::unique_ptr<PartIndex> m_index;
};

} // namespace ooxml
