/*
 * Turns the base64 text of a workbook's data-mashup part into a four-byte version and four
 * length-prefixed blocks, then unzips the package block to reach the Formulas/Section1.m query
 * text. After an edit it zips the package again and re-encodes the whole stream. load must succeed
 * before setSection, because setSection writes back the version and the other three blocks that
 * load stored. Both zip directions work on in-memory buffers through libzip. sectionMembers and
 * sectionName read and write member names in the section's own quoting, and each undoes what the
 * other does.
 */
#include "sheetserver/ooxml/DataMashup.h"

#include "sheetserver/ooxml/ConnectionsPart.h"

#include <QByteArray>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace ooxml {

namespace {

constexpr const char *MashupNamespace = "http://schemas.microsoft.com/DataMashup";
constexpr const char *SectionEntry = "Formulas/Section1.m";

// Reads a little-endian 32-bit length starting at at, beginning with the highest byte at at+3; the
// caller makes sure four bytes are there. For example, bytes 10 01 00 00 (hex) give 0x0110, which
// is 272.
std::uint32_t readLength(std::string_view bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return v;
}

// Undoes readLength: it writes the size as four little-endian bytes and then the block, so a
// 300-byte block gets the prefix 2C 01 00 00.
void appendBlock(std::string &out, const std::string &block)
{
    const auto n = std::uint32_t(block.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(char((n >> (8 * i)) & 0xFF));
    out += block;
}

struct ZipEntry
{
    std::string name, data;
};

// The entries of a zip held in memory; false when it is not one.
bool unzip(const std::string &bytes, std::vector<ZipEntry> &entries)
{
    // The buffer source does not own bytes (freep 0), so bytes must outlive the archive; when the
    // open fails the zip did not take the source, so it is freed here.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t *zip = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip) {
        if (src)
            zip_source_free(src);
        return false;
    }
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        zip_stat_t st;
        zip_file_t *file = nullptr;
        // An entry needs a known size below 1 GiB before it is opened; the string is sized from
        // st.size, and zip_fread must fill exactly that many bytes.
        ok = zip_stat_index(zip, zip_uint64_t(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size < (1u << 30) &&
             (file = zip_fopen_index(zip, zip_uint64_t(i), 0)) != nullptr;
        if (!ok)
            break;
        ZipEntry entry{st.name, std::string(std::size_t(st.size), '\0')};
        ok = zip_fread(file, entry.data.data(), st.size) == zip_int64_t(st.size);
        zip_fclose(file);
        entries.push_back(std::move(entry));
    }
    // Closes the read-only archive without writing anything.
    zip_discard(zip);
    return ok;
}

// A zip in memory with the entries in order; empty when libzip fails.
std::string zipped(const std::vector<ZipEntry> &entries)
{
    zip_error_t error;
    zip_error_init(&error);
    // An empty buffer source that zip_close writes the archive into. zip_source_keep adds a
    // reference, so the source lives past zip_close or zip_discard and its bytes can be read back;
    // the zip_source_free at the end drops that reference.
    zip_source_t *src = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!src)
        return {};
    zip_source_keep(src);
    zip_t *zip = zip_open_from_source(src, ZIP_TRUNCATE, nullptr);
    bool ok = zip != nullptr;
    for (const ZipEntry &e : entries) {
        // zip_source_buffer takes no copy: the entries' data must stay alive until zip_close,
        // which is where libzip compresses and writes it. A source that the zip did not accept is
        // freed here.
        zip_source_t *data = ok ? zip_source_buffer(zip, e.data.data(), e.data.size(), 0) : nullptr;
        ok = data && zip_file_add(zip, e.name.c_str(), data, ZIP_FL_ENC_UTF_8) >= 0;
        if (!ok && data)
            zip_source_free(data);
    }
    std::string out;
    // After zip_close has filled src, the whole archive is read back in one go; a short read
    // clears out, so callers only ever see an empty string as the failure.
    if (ok && zip_close(zip) == 0) {
        zip_stat_t st;
        if (zip_source_stat(src, &st) == 0 && zip_source_open(src) == 0) {
            out.resize(std::size_t(st.size));
            if (zip_source_read(src, out.data(), st.size) != zip_int64_t(st.size))
                out.clear();
            zip_source_close(src);
        }
    } else if (zip) {
        zip_discard(zip);
    }
    zip_source_free(src);
    return out;
}

bool isIdentifierStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isIdentifierPart(char c)
{
    // A dot is allowed after the first character, so a name such as Query.1 stays plain.
    return isIdentifierStart(c) || (c >= '0' && c <= '9') || c == '.';
}
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Past the string or quoted name that starts at i (at its opening quote); "" inside is a quote.
std::size_t skipQuoted(std::string_view s, std::size_t i)
{
    for (++i; i < s.size(); ++i)
        if (s[i] == '"') {
            if (i + 1 < s.size() && s[i + 1] == '"')
                ++i;
            else
                return i + 1;
        }
    return s.size();
}

// Past the white space and comments that start at i (stopping at end).
std::size_t skipBlank(std::string_view s, std::size_t i, std::size_t end)
{
    while (i < end) {
        if (isSpace(s[i])) {
            ++i;
        } else if (s.substr(i, 2) == "//") {
            const std::size_t eol = s.find('\n', i);
            i = eol == std::string_view::npos ? end : std::min(end, eol + 1);
        } else if (s.substr(i, 2) == "/*") {
            const std::size_t close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? end : std::min(end, close + 2);
        } else {
            break;
        }
    }
    return i;
}

} // namespace

// Makes one pass and jumps over strings, quoted names and comments, so only a bare ";" closes a
// statement, which runs from statement to that ";". For "section S; shared A = 1 ;" the header is
// skipped and A gets begin 10, end 25 and formula [22, 23).
std::vector<SectionMember> sectionMembers(std::string_view s)
{
    std::vector<SectionMember> members;
    std::size_t statement = 0;
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '"') {
            i = skipQuoted(s, i);
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const std::size_t close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? s.size() : close + 2;
        } else if (c == ';') {
            // One statement: [space] shared Name [space] = formula ;
            std::size_t p = skipBlank(s, statement, i);
            if (s.substr(p, 6) == "shared" && p + 6 < i && isSpace(s[p + 6])) {
                p = skipBlank(s, p + 6, i);
                SectionMember m;
                // In a #"..." name, the text between #" and the closing quote is copied with ""
                // collapsed to one quote, so #"a""b" gives a"b.
                if (p + 1 < i && s[p] == '#' && s[p + 1] == '"') {
                    const std::size_t close = skipQuoted(s, p + 1);
                    for (std::size_t k = p + 2; k + 1 < close; ++k) {
                        m.name.push_back(s[k]);
                        if (s[k] == '"')
                            ++k;
                    }
                    p = close;
                } else {
                    while (p < i && isIdentifierPart(s[p]))
                        m.name.push_back(s[p++]);
                }
                p = skipBlank(s, p, i);
                if (!m.name.empty() && p < i && s[p] == '=') {
                    ++p;
                    while (p < i && isSpace(s[p]))
                        ++p;
                    std::size_t e = i;
                    while (e > p && isSpace(s[e - 1]))
                        --e;
                    m.begin = statement;
                    m.end = i + 1;
                    m.formulaBegin = p;
                    m.formulaEnd = e;
                    members.push_back(std::move(m));
                }
            }
            // The next statement starts right after this ";", so its span includes the blank lines
            // and comments in front of it.
            statement = ++i;
        } else {
            ++i;
        }
    }
    return members;
}

std::string sectionName(std::string_view name)
{
    // A name is plain only if it starts with a letter or underscore, uses only identifier
    // characters and is none of the keywords below. Otherwise it is quoted, so "My Query" gives
    // #"My Query" and "let" gives #"let".
    bool plain = !name.empty() && isIdentifierStart(name.front());
    for (char c : name)
        plain = plain && isIdentifierPart(c);
    for (const char *keyword : {"and", "as", "each", "else", "error", "false", "if", "in", "is", "let", "meta", "not",
                                "null", "or", "otherwise", "section", "shared", "then", "true", "try", "type"})
        plain = plain && name != keyword;
    if (plain)
        return std::string(name);
    std::string quoted = "#\"";
    for (char c : name) {
        quoted.push_back(c);
        if (c == '"')
            quoted.push_back('"');
    }
    return quoted + "\"";
}

XmlPart *DataMashup::find(SpreadsheetDocument &doc)
{
    // Only the customXml parts related to the workbook are tried. A part that cannot be read is
    // passed over, and the first one whose root is DataMashup under whatever prefix binds the
    // mashup namespace wins.
    for (const std::string &name : relatedParts(doc.document(), doc.workbookPartName(), "customXml")) {
        XmlPart *part = doc.document().part(name);
        if (!part)
            continue;
        const auto prefix = prefixFor(part->root(), MashupNamespace);
        if (prefix && XmlNames(*prefix).is(part->root(), "DataMashup"))
            return part;
    }
    return nullptr;
}

Result DataMashup::load()
{
    const auto bad = [this](const char *why) {
        return Result::failure(Result::MalformedPart, QString(), QString::fromLatin1(why),
                               QString::fromStdString(m_part.partName()));
    };
    const QByteArray decoded = QByteArray::fromBase64(QByteArray(m_part.root().text().get()).trimmed());
    const std::string_view bytes(decoded.constData(), std::size_t(decoded.size()));
    // This order is also the order in which setSection writes the blocks back.
    std::vector<std::string *> blocks = {&m_package, &m_permissions, &m_metadata, &m_bindings};
    if (bytes.size() < 4)
        return bad("no version");
    m_version = std::string(bytes.substr(0, 4));
    std::size_t at = 4;
    for (std::string *block : blocks) {
        // The checks compare against the bytes that remain rather than at + n, so a huge length
        // cannot overflow the sum.
        if (bytes.size() - at < 4)
            return bad("a block is missing");
        const std::uint32_t n = readLength(bytes, at);
        at += 4;
        if (n > bytes.size() - at)
            return bad("a block is cut short");
        *block = std::string(bytes.substr(at, n));
        at += n;
    }
    std::vector<ZipEntry> entries;
    if (!unzip(m_package, entries))
        return bad("the package is no zip");
    // Only the section entry is kept apart; the other entries stay inside m_package unchanged.
    for (const ZipEntry &e : entries)
        if (e.name == SectionEntry) {
            m_section = e.data;
            return Result();
        }
    return bad("the package has no section");
}

Result DataMashup::setSection(std::string section)
{
    // Unzips the stored package again and replaces the section entry's data. zipped keeps every
    // entry in its original order, and the stream is rebuilt with the original version and the
    // other three blocks.
    std::vector<ZipEntry> entries;
    if (!unzip(m_package, entries))
        return Result::failure(Result::MalformedPart, QString(), QStringLiteral("the mashup package is no zip"), QString::fromStdString(m_part.partName()));
    for (ZipEntry &e : entries)
        if (e.name == SectionEntry)
            e.data = section;
    std::string package = zipped(entries);
    if (package.empty())
        return Result::failure(Result::WriteFailed, QString(), QStringLiteral("the mashup package cannot be written"), QString::fromStdString(m_part.partName()));
    std::string stream = m_version;
    for (const std::string *block : {&package, &m_permissions, &m_metadata, &m_bindings})
        appendBlock(stream, *block);
    const QByteArray encoded = QByteArray(stream.data(), qsizetype(stream.size())).toBase64();
    pugi::xml_node root = m_part.root();
    // The root's children are all removed first, so no old text or elements are left next to the
    // new base64 text.
    while (root.first_child())
        root.remove_child(root.first_child());
    root.text().set(encoded.constData());
    m_part.setChanged();
    // The members change only after the part's text has been set, so an earlier failure leaves
    // both this object and the part as they were.
    m_package = std::move(package);
    m_section = std::move(section);
    return Result();
}

} // namespace ooxml
