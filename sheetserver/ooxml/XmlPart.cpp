#include "sheetserver/ooxml/XmlPart.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>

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

namespace {

// The DOM's memory of this thread: allocated minus freed, and the bound of the live budget
// (0: none). Blocks are counted by their usable size, which free() needs no header for, so a
// block allocated before the counting began is freed as any other.
thread_local std::uint64_t t_domBytes = 0;
thread_local std::uint64_t t_domLimit = 0;

void *countedAllocate(size_t size)
{
    if (t_domLimit != 0 && t_domBytes + size > t_domLimit)
        return nullptr; // the parser reports it as out of memory
    void *block = std::malloc(size);
    if (block)
        t_domBytes += malloc_usable_size(block);
    return block;
}

void countedDeallocate(void *block)
{
    if (!block)
        return;
    // Blocks may be freed on another thread than their own: the count saturates at zero.
    t_domBytes -= std::min<std::uint64_t>(t_domBytes, malloc_usable_size(block));
    std::free(block);
}

const bool g_counting = (pugi::set_memory_management_functions(countedAllocate, countedDeallocate), true);

} // namespace

ParseBudget::ParseBudget(std::uint64_t bytes) : m_start(t_domBytes)
{
    (void)g_counting;
    t_domLimit = m_start + std::max<std::uint64_t>(bytes, 1);
}

ParseBudget::~ParseBudget()
{
    t_domLimit = 0;
}

std::uint64_t ParseBudget::used() const
{
    return t_domBytes > m_start ? t_domBytes - m_start : 0;
}

Result XmlPart::load(std::string bytes, const QString &fileName, std::string partName)
{
    m_partName = std::move(partName);
    m_buffer = std::move(bytes);
    m_changed = false;
    m_bom = m_buffer.compare(0, 3, "\xEF\xBB\xBF") == 0 || m_buffer.compare(0, 2, "\xFF\xFE") == 0
        || m_buffer.compare(0, 2, "\xFE\xFF") == 0;
    m_afterDeclaration = whitespaceAfterDeclaration(m_buffer);
    const pugi::xml_parse_result parsed = m_doc.load_buffer_inplace(m_buffer.data(), m_buffer.size(), ParseOptions);
    if (parsed.status == pugi::status_out_of_memory)
        return Result::failure(Result::TooLarge, fileName, QStringLiteral("the part's elements need more memory than a workbook may use"),
                               QString::fromStdString(m_partName), parsed.offset);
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

std::string XmlPart::serialize() const
{
    struct StringWriter : pugi::xml_writer
    {
        std::string text;
        void write(const void *data, size_t size) override { text.append(static_cast<const char *>(data), size); }
    } writer;
    writer.text.reserve(m_buffer.size() + m_buffer.size() / 8);
    m_doc.save(writer, "", SaveOptions | (m_bom ? pugi::format_write_bom : 0u), m_encoding);
    if (!m_afterDeclaration.empty()) {
        const std::string end = declarationEnd(writer.text);
        const std::size_t at = writer.text.find(end);
        if (!end.empty() && at != std::string::npos)
            writer.text.insert(at + end.size(), m_afterDeclaration);
    }
    return std::move(writer.text);
}

} // namespace ooxml
