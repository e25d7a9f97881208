#include "sheetserver/ooxml/XmlPart.h"

#include "sheetserver/ooxml/TextEscape.h"

#include <QScopeGuard>

#include <algorithm>
#include <cstdlib>

#include <cctype>
#include <cstring>

namespace ooxml {

namespace {

// Called for every element a walk passes, so it stops at the first differing byte rather than
// measuring the name first. strncmp stops at the name's end, so a short name is never overrun.
bool matchesLocal(const char *name, std::string_view prefix, std::string_view local)
{
    return std::strncmp(name, prefix.data(), prefix.size()) == 0
        && std::strncmp(name + prefix.size(), local.data(), local.size()) == 0
        && name[prefix.size() + local.size()] == '\0';
}

bool sameUri(const char *value, std::string_view uri, std::string_view alternative)
{
    return value == uri || (!alternative.empty() && value == alternative);
}

// How the text starts tells its encoding: a byte-order mark, or the zero bytes around "<".
enum class Units { Utf8, Utf16LE, Utf16BE };

Units unitsOf(const std::string &b)
{
    if (b.compare(0, 2, "\xFF\xFE") == 0 || (b.size() > 1 && b[0] == '<' && b[1] == '\0'))
        return Units::Utf16LE;
    if (b.compare(0, 2, "\xFE\xFF") == 0 || (b.size() > 1 && b[0] == '\0' && b[1] == '<'))
        return Units::Utf16BE;
    return Units::Utf8;
}

// "?>" as the text's own encoding spells it.
std::string declarationEnd(const std::string &text)
{
    switch (unitsOf(text)) {
    case Units::Utf16LE:
        return std::string("?\0>\0", 4);
    case Units::Utf16BE:
        return std::string("\0?\0>", 4);
    case Units::Utf8:
        break;
    }
    return "?>";
}

// The whitespace between the declaration and the root element, in the text's own bytes: the
// DOM does not hold it, and a save gives it back.
std::string whitespaceAfterDeclaration(const std::string &text)
{
    const std::string end = declarationEnd(text);
    const std::size_t unit = end.size() / 2;
    const std::size_t close = text.find(end);
    if (close == std::string::npos || close > 512)
        return {};
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t at = close + end.size();
    const std::size_t start = at;
    const bool bigEndian = unitsOf(text) == Units::Utf16BE;
    while (at + unit <= text.size()) {
        const char c = text[at + (bigEndian ? 1 : 0)];
        const bool zeros = unit == 1 || text[at + (bigEndian ? 0 : 1)] == '\0';
        if (!zeros || !isSpace(c))
            break;
        at += unit;
    }
    return text.substr(start, at - start);
}

// The name of the placeholders of deferred elements. A part that holds it anywhere is parsed
// whole, so no placeholder can be anything but ours.
constexpr std::string_view kDeferMark = "zandrel-deferred";

bool isNameChar(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || c == '_' || c == '-' || c == '.';
}

bool endsName(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/';
}

// The start tag of the first element named local (any prefix) in text from `from`: the offset
// of its "<" and its prefix with the ":"; npos when there is none.
std::size_t findStartTag(std::string_view text, std::string_view local, std::size_t from, std::string *prefix)
{
    for (std::size_t at = text.find(local, from); at != std::string_view::npos; at = text.find(local, at + 1)) {
        if (at == 0 || at + local.size() >= text.size() || !endsName(text[at + local.size()]))
            continue;
        if (text[at - 1] == '<') {
            prefix->clear();
            return at - 1;
        }
        if (text[at - 1] != ':')
            continue;
        std::size_t k = at - 1;
        while (k > 0 && isNameChar(text[k - 1]))
            --k;
        if (k > 0 && k < at - 1 && text[k - 1] == '<') {
            prefix->assign(text.substr(k, at - k));
            return k - 1;
        }
    }
    return std::string_view::npos;
}

// The offset just past the ">" that ends the tag starting at `at`, quotes respected; npos
// when the text ends first.
std::size_t tagEnd(std::string_view text, std::size_t at)
{
    char quote = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

} // namespace

bool XmlNames::is(pugi::xml_node node, std::string_view local) const
{
    return node.type() == pugi::node_element && matchesLocal(node.name(), m_prefix, local);
}

std::string XmlNames::q(std::string_view local) const
{
    std::string name;
    name.reserve(m_prefix.size() + local.size());
    name += m_prefix;
    name += local;
    return name;
}

pugi::xml_node XmlNames::child(pugi::xml_node parent, std::string_view local) const
{
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (is(c, local))
            return c;
    return {};
}

pugi::xml_node XmlNames::next(pugi::xml_node sibling, std::string_view local) const
{
    for (pugi::xml_node c = sibling.next_sibling(); c; c = c.next_sibling())
        if (is(c, local))
            return c;
    return {};
}

std::optional<std::string> prefixFor(pugi::xml_node node, std::string_view uri, std::string_view alternative)
{
    for (; node && node.type() == pugi::node_element; node = node.parent()) {
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            const char *name = a.name();
            if (std::strncmp(name, "xmlns", 5) != 0 || !sameUri(a.value(), uri, alternative))
                continue;
            if (name[5] == '\0')
                return std::string();
            if (name[5] == ':')
                return std::string(name + 6) + ':';
        }
    }
    return std::nullopt;
}

pugi::xml_attribute attributeNS(pugi::xml_node node, std::string_view local, std::string_view uri,
                                std::string_view alternative)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const char *name = a.name();
        const char *colon = std::strchr(name, ':');
        if (!colon || std::string_view(colon + 1) != local || std::strncmp(name, "xmlns:", 6) == 0)
            continue;
        const std::string prefix(name, std::size_t(colon - name));
        // Resolve the prefix at this element.
        std::string decl("xmlns:");
        decl += prefix;
        for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
            const pugi::xml_attribute d = n.attribute(decl.c_str());
            if (d) {
                if (sameUri(d.value(), uri, alternative))
                    return a;
                break;
            }
        }
    }
    return {};
}

bool truthy(pugi::xml_attribute a)
{
    return a && (std::strcmp(a.value(), "1") == 0 || std::strcmp(a.value(), "true") == 0);
}

std::string_view localNameOf(pugi::xml_node node)
{
    const std::string_view name(node.name());
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

namespace {

// node, or the first element among its following siblings (texts and comments are passed).
pugi::xml_node elementFrom(pugi::xml_node node)
{
    while (node && node.type() != pugi::node_element)
        node = node.next_sibling();
    return node;
}

} // namespace

bool rewriteElementTexts(XmlPart &part, std::initializer_list<std::string_view> locals,
                         const std::function<std::optional<std::string>(std::string_view)> &rewrite)
{
    bool changed = false;
    const pugi::xml_node root = part.root();
    pugi::xml_node node = root;
    while (node) {
        if (node.type() == pugi::node_element) {
            const std::string_view local = localNameOf(node);
            for (const std::string_view e : locals) {
                if (local != e)
                    continue;
                const char *text = node.text().get();
                if (*text) {
                    if (const auto result = rewrite(text)) {
                        node.text().set(result->c_str());
                        changed = true;
                    }
                }
                break;
            }
        }
        // Depth first, without recursion.
        if (const pugi::xml_node child = elementFrom(node.first_child())) {
            node = child;
            continue;
        }
        while (node != root && !elementFrom(node.next_sibling()))
            node = node.parent();
        if (node == root)
            break;
        node = elementFrom(node.next_sibling());
    }
    if (changed)
        part.setChanged();
    return changed;
}

std::string elementText(pugi::xml_node node)
{
    struct Writer : pugi::xml_writer
    {
        std::string text;
        void write(const void *data, size_t size) override { text.append(static_cast<const char *>(data), size); }
    } w;
    node.print(w, "", XmlPart::SaveOptions);
    return std::move(w.text);
}

pugi::xml_node insertElementText(pugi::xml_node parent, pugi::xml_node before, std::string_view xml)
{
    pugi::xml_document fragment;
    if (!fragment.load_buffer(xml.data(), xml.size(), XmlPart::ParseOptions) || !fragment.document_element())
        return {};
    return before ? parent.insert_copy_before(fragment.document_element(), before)
                  : parent.append_copy(fragment.document_element());
}

XmlPart::~XmlPart()
{
    if (m_account)
        m_account->release(m_charged);
}

bool XmlPart::charge(std::uint64_t bytes)
{
    if (!m_account)
        return true;
    if (!m_account->charge(bytes))
        return false;
    m_charged += bytes;
    return true;
}

Result XmlPart::load(std::string bytes, const QString &fileName, std::string partName, MemoryAccount *account)
{
    const auto tooLarge = [&](std::int64_t offset) {
        const QString detail = QStringLiteral("the part needs more memory than a workbook may use");
        if (!m_account)
            return Result::failure(Result::TooLarge, fileName, detail, QString::fromStdString(m_partName), offset);
        // The parser learns of a shortage only as "out of memory": the account knows whose.
        if (!m_account->isExhausted())
            m_account->runOutOfMemory();
        return m_account->refusal(fileName, detail, QString::fromStdString(m_partName), offset);
    };
    m_doc.reset();
    if (m_account)
        m_account->release(std::exchange(m_charged, 0));
    m_account = account;
    m_partName = std::move(partName);
    m_buffer = std::move(bytes);
    m_changed = false;
    if (!charge(m_buffer.capacity()))
        return tooLarge(-1);
    // The DOM, and the scratch documents that check the rows kept as text, charge the account.
    DomCharge dom(m_account);
    const auto counted = qScopeGuard([&] { m_charged += dom.used(); });
    m_bom = m_buffer.compare(0, 3, "\xEF\xBB\xBF") == 0 || m_buffer.compare(0, 2, "\xFF\xFE") == 0
        || m_buffer.compare(0, 2, "\xFE\xFF") == 0;
    m_afterDeclaration = whitespaceAfterDeclaration(m_buffer);
    m_reduced.clear();
    m_deferred.clear();
    m_rewritten.clear();
    if (m_buffer.size() > DeferRowsAbove && (deferChildren("sheetData", "row") || deferChildren("sst", "si")))
        return Result();
    if (m_account && m_account->isExhausted())
        return tooLarge(-1); // the rows kept as text did not fit: as elements they fit even less
    const pugi::xml_parse_result parsed = m_doc.load_buffer_inplace(m_buffer.data(), m_buffer.size(), ParseOptions);
    if (parsed.status == pugi::status_out_of_memory)
        return tooLarge(parsed.offset);
    if (!parsed || !m_doc.document_element())
        return Result::failure(Result::MalformedPart, fileName,
                               QString::fromUtf8(parsed ? "no root element" : parsed.description()),
                               QString::fromStdString(m_partName), parsed ? 0 : parsed.offset);
    m_encoding = parsed.encoding;
    m_main = XmlNames(prefixFor(root(), ns::SpreadsheetMain, ns::SpreadsheetMainStrict).value_or(std::string()));
    return Result();
}

Result XmlPart::create(std::string_view xml, const QString &fileName, std::string partName)
{
    Result r = load(std::string(xml), fileName, std::move(partName));
    m_changed = true;
    return r;
}

// Parses the part with a placeholder for each child of the element container (the root or a
// child of it), all of which must be elements named child; false (and nothing kept) when the
// part is not one whose children can be kept as text, and the whole part is parsed instead.
bool XmlPart::deferChildren(std::string_view container, std::string_view child)
{
    const std::string_view b(m_buffer);
    if (unitsOf(m_buffer) != Units::Utf8 || b.size() >= UINT32_MAX || b.find(kDeferMark) != std::string_view::npos)
        return false;
    std::string prefix;
    const std::size_t tag = findStartTag(b, container, 0, &prefix);
    const std::size_t start = tag == std::string_view::npos ? tag : tagEnd(b, tag);
    if (start == std::string_view::npos || b[start - 2] == '/')
        return false;
    const std::size_t end = b.find("</" + prefix + std::string(container), start);
    if (end == std::string_view::npos)
        return false;
    const std::string_view content = b.substr(start, end - start);
    // Only children and the whitespace between them: then every "<" opens or closes an element,
    // and a child's start tag is found by its name.
    if (content.find("<!") != std::string_view::npos || content.find("<?") != std::string_view::npos)
        return false;
    const std::string rowTag = "<" + prefix + std::string(child);
    // What is charged here goes back unless the rows are kept as text in the end.
    bool kept = false;
    const std::uint64_t chargedBefore = m_charged;
    const auto undo = qScopeGuard([&] {
        if (!kept && m_account)
            m_account->release(std::exchange(m_charged, chargedBefore) - chargedBefore);
    });
    const auto isRowStart = [&](std::size_t at) { return at + rowTag.size() < content.size() && endsName(content[at + rowTag.size()]); };
    // The index is counted before it is made, at its final size: growing it by doubling would
    // hold the old copy beside the new.
    std::size_t count = 1;
    for (std::size_t at = content.find(rowTag); at != std::string_view::npos; at = content.find(rowTag, at + 1))
        count += isRowStart(at) ? 1 : 0;
    if (!charge(count * sizeof(DeferredRow)))
        return false;
    std::vector<DeferredRow> rows;
    rows.reserve(count);
    if (!content.empty() && content.compare(0, rowTag.size(), rowTag) != 0)
        rows.push_back({std::uint32_t(start), 0, 0, false, false}); // what comes before the first row
    for (std::size_t at = content.find(rowTag); at != std::string_view::npos; at = content.find(rowTag, at + 1))
        if (isRowStart(at))
            rows.push_back({std::uint32_t(start + at), 0, 0, false, true});
    if (rows.empty() || !rows.back().isRow)
        return false;
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].length = std::uint32_t((i + 1 < rows.size() ? rows[i + 1].offset : end) - rows[i].offset);

    // Every row parsed once, some megabytes at a time: a malformed part fails here as it would
    // whole, and each row's element must start where its text was found.
    const std::string rowName = prefix + std::string(child);
    std::string chunk;
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t last = first;
        while (last + 1 < rows.size() && rows[last].offset + rows[last].length - rows[first].offset < (4u << 20))
            ++last;
        const std::size_t from = rows[first].offset;
        chunk.assign(b.substr(from, rows[last].offset + rows[last].length - from));
        pugi::xml_document scratch;
        if (!scratch.load_buffer_inplace(chunk.data(), chunk.size(), ParseOptions | pugi::parse_fragment))
            return false;
        std::size_t next = first, found = 0, expected = 0;
        for (std::size_t i = first; i <= last; ++i)
            expected += rows[i].isRow ? 1 : 0;
        for (pugi::xml_node node = scratch.first_child(); node; node = node.next_sibling()) {
            if (node.type() != pugi::node_element)
                continue;
            const std::size_t at = from + std::size_t(node.name() - chunk.data()) - 1;
            while (next <= last && rows[next].offset < at)
                ++next;
            if (next > last || rows[next].offset != at || !rows[next].isRow || rowName != node.name())
                return false;
            const pugi::xml_attribute r = node.attribute("r");
            rows[next].numbered = bool(r);
            rows[next].number = r.as_int();
            ++next;
            ++found;
        }
        if (found != expected)
            return false; // a "<row" that is no row's start
        first = last + 1;
    }

    // The placeholders' text and the rows' index stay beside the part's text.
    const std::size_t reduced = b.size() - content.size() + rows.size() * (kDeferMark.size() + 12);
    if (!charge(reduced))
        return false;
    m_reduced.reserve(reduced);
    m_reduced.assign(b.substr(0, start));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        m_reduced += "<?";
        m_reduced += kDeferMark;
        m_reduced += ' ';
        m_reduced += std::to_string(i);
        m_reduced += "?>";
    }
    m_reduced.append(b.substr(end));
    const pugi::xml_parse_result parsed = m_doc.load_buffer_inplace(m_reduced.data(), m_reduced.size(), ParseOptions);
    bool sound = parsed && parsed.encoding == pugi::encoding_utf8 && m_doc.document_element();
    if (sound) {
        m_main = XmlNames(prefixFor(root(), ns::SpreadsheetMain, ns::SpreadsheetMainStrict).value_or(std::string()));
        m_deferred = std::move(rows);
        m_container = std::string(container);
        // The placeholders must all be the container's, and the container nothing else.
        const pugi::xml_node data = deferredContainer();
        std::size_t count = 0;
        for (pugi::xml_node c = data.first_child(); c && sound; c = c.next_sibling(), ++count)
            sound = deferredRow(c) == &m_deferred[count];
        sound = sound && data && count == m_deferred.size() && m_main.prefix() == prefix;
    }
    if (!sound) {
        m_doc.reset();
        m_reduced.clear();
        m_reduced.shrink_to_fit();
        m_deferred.clear();
        return false;
    }
    m_encoding = parsed.encoding;
    kept = true;
    return true;
}

pugi::xml_node XmlPart::deferredContainer() const
{
    return m_main.is(root(), m_container) ? root() : m_main.child(root(), m_container);
}

const XmlPart::DeferredRow *XmlPart::deferredRow(pugi::xml_node node) const
{
    if (m_deferred.empty() || node.type() != pugi::node_pi || kDeferMark != node.name())
        return nullptr;
    // Asked for every entry a search reads: digits by hand, not strtoul.
    const char *value = node.value();
    std::size_t i = 0;
    const char *c = value;
    for (; *c >= '0' && *c <= '9' && c - value < 10; ++c)
        i = i * 10 + std::size_t(*c - '0');
    return c != value && *c == '\0' && i < m_deferred.size() ? &m_deferred[i] : nullptr;
}

std::string_view XmlPart::deferredStartTag(const DeferredRow &row) const
{
    const std::string_view text = deferredText(row);
    const std::size_t end = tagEnd(text, 0);
    return end == std::string_view::npos ? text : text.substr(0, end);
}

bool XmlPart::setDeferredText(pugi::xml_node placeholder, std::string_view text)
{
    const DeferredRow *found = deferredRow(placeholder);
    // A text longer than a block (a cell holds 32,767 characters at most) stays elements.
    if (!found || text.size() > RewrittenBlock)
        return false;
    if (m_rewritten.empty() || m_rewritten.back().size() + text.size() > RewrittenBlock) {
        if (m_rewritten.size() >= (std::size_t(1) << (32 - RewrittenBlockBits)))
            return false;
        if (!charge(RewrittenBlock))
            return false;
        m_rewritten.emplace_back().reserve(RewrittenBlock);
    }
    std::string &block = m_rewritten.back();
    DeferredRow &row = m_deferred[std::size_t(found - m_deferred.data())];
    row.offset = std::uint32_t((m_rewritten.size() - 1) << RewrittenBlockBits | block.size());
    row.length = std::uint32_t(text.size());
    row.rewritten = true;
    block.append(text);
    m_changed = true;
    return true;
}

pugi::xml_node XmlPart::expand(pugi::xml_node placeholder)
{
    const DeferredRow *row = deferredRow(placeholder);
    if (!row)
        return {};
    const std::string_view text = deferredText(*row);
    DomCharge dom(m_account);
    const auto counted = qScopeGuard([&] { m_charged += dom.used(); });
    pugi::xml_node parent = placeholder.parent();
    // Parsed into a holder in place, then moved out: a buffer can only be appended.
    pugi::xml_node holder = parent.insert_child_before(pugi::node_element, placeholder);
    holder.set_name("holder");
    if (!holder.append_buffer(text.data(), text.size(), ParseOptions | pugi::parse_fragment, pugi::encoding_utf8)) {
        parent.remove_child(holder);
        return {}; // parsed once at load; cannot happen
    }
    pugi::xml_node element;
    while (const pugi::xml_node c = holder.first_child()) {
        const pugi::xml_node moved = parent.insert_move_before(c, placeholder);
        if (!element && moved.type() == pugi::node_element)
            element = moved;
    }
    parent.remove_child(holder);
    parent.remove_child(placeholder);
    return element;
}

bool XmlPart::expandAll()
{
    if (m_deferred.empty())
        return false;
    bool any = false;
    const pugi::xml_node data = deferredContainer();
    for (pugi::xml_node c = data.first_child(); c;) {
        const pugi::xml_node next = c.next_sibling();
        if (deferredRow(c)) {
            expand(c);
            any = true;
        }
        c = next;
    }
    return any;
}

namespace {

// Collects what the tree writes in one string, or, for a part with rows kept as text, puts each
// row's text in its placeholder's stead as the text arrives: the placeholders of a big part are
// never held in a string of their own beside the whole.
class SerializeWriter : public pugi::xml_writer
{
public:
    SerializeWriter(const XmlPart &part, const std::vector<XmlPart::DeferredRow> &deferred, std::size_t expected)
        : m_part(part), m_deferred(deferred), m_mark("<?" + std::string(kDeferMark) + ' ')
    {
        text.reserve(expected);
    }

    void write(const void *data, size_t size) override
    {
        const char *bytes = static_cast<const char *>(data);
        if (m_deferred.empty()) {
            text.append(bytes, size);
            return;
        }
        m_pending.append(bytes, size);
        splice(false);
    }

    // Writes what was held back for want of the rest of a placeholder.
    void finish() { splice(true); }

    std::string text;

private:
    void splice(bool end)
    {
        std::size_t from = 0;
        for (std::size_t at = m_pending.find(m_mark); at != std::string::npos; at = m_pending.find(m_mark, from)) {
            const std::size_t close = m_pending.find("?>", at);
            if (close == std::string::npos) {
                if (!end) {
                    text.append(m_pending, from, at - from);
                    m_pending.erase(0, at); // the placeholder's end comes with the next write
                    return;
                }
                break; // every processing instruction is closed; never met
            }
            text.append(m_pending, from, at - from);
            const unsigned long i = std::strtoul(m_pending.c_str() + at + m_mark.size(), nullptr, 10);
            if (i < m_deferred.size())
                text.append(m_part.deferredText(m_deferred[i]));
            from = close + 2;
        }
        // The last characters may begin a placeholder that the next write completes.
        const std::size_t keep = end ? 0 : std::min(m_pending.size() - from, m_mark.size() - 1);
        text.append(m_pending, from, m_pending.size() - from - keep);
        m_pending.erase(0, m_pending.size() - keep);
    }

    const XmlPart &m_part;
    const std::vector<XmlPart::DeferredRow> &m_deferred;
    const std::string m_mark;
    std::string m_pending;
};

} // namespace

std::string XmlPart::serialize() const
{
    SerializeWriter writer(*this, m_deferred, m_buffer.size() + m_buffer.size() / 8);
    m_doc.save(writer, "", SaveOptions | (m_bom ? pugi::format_write_bom : 0u), m_encoding);
    writer.finish();
    if (!m_afterDeclaration.empty()) {
        const std::string end = declarationEnd(writer.text);
        const std::size_t at = writer.text.find(end);
        if (!end.empty() && at != std::string::npos)
            writer.text.insert(at + end.size(), m_afterDeclaration);
    }
    return std::move(writer.text);
}

Result XmlPart::serializeForSave(std::string *text, const QString &fileName) const
{
    *text = serialize();
    // Checked as UTF-8; a part in another encoding is written once more as UTF-8 for that (such
    // parts are rare and small, and never keep rows as text).
    std::string utf8;
    if (m_encoding != pugi::encoding_utf8) {
        SerializeWriter writer(*this, m_deferred, text->size());
        m_doc.save(writer, "", SaveOptions, pugi::encoding_utf8);
        writer.finish();
        utf8 = std::move(writer.text);
    }
    char32_t c = 0;
    const std::optional<std::size_t> at = firstUnwritableInXml(m_encoding == pugi::encoding_utf8 ? *text : utf8, &c);
    if (!at)
        return Result();
    text->clear();
    return Result::failure(Result::MalformedPart, fileName,
                           QStringLiteral("the changed part would hold %1, which XML cannot carry").arg(characterName(c)),
                           QString::fromStdString(m_partName), std::int64_t(*at));
}

} // namespace ooxml
