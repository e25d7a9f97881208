/*
 * Presents the zip package as parts parsed on demand, keyed by case-folded part name, with the
 * relationships of each source part and the content types. open reads [Content_Types].xml at once;
 * other parts load through part() and are charged against the workbook's memory account. A present
 * part that cannot be read is remembered with its failure, and the first failure is kept as
 * damage, which stops any save. Saving serializes every changed part before the package receives
 * any of them, and clears the changed flags only after the package has been written.
 */
#include "sheetserver/ooxml/Document.h"

#include "sheetserver/ooxml/PartName.h"
#include "sheetserver/ooxml/Signatures.h"

#include <utility>
#include <vector>

namespace ooxml {

namespace {

constexpr std::string_view kContentTypesEntry = "[Content_Types].xml";
constexpr std::string_view kEmptyRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>";

} // namespace

Document::Document() = default;
Document::~Document() = default;

Result Document::open(const QString &path, const QString &password)
{
    // Closing first means a failed open leaves nothing behind from an earlier package.
    close();
    Result r = m_package.open(path, password);
    if (!r)
        return r;
    m_memory.reset(Package::limits().maxWorkbookMemory);
    m_contentTypesPart = loadPart(kContentTypesEntry, std::string(kContentTypesEntry), &r);
    if (!r) {
        // A package whose content types cannot be read cannot be read at all.
        const Result unreadable = Result::failure(r.isMemoryRefusal() ? r.code() : Result::Unreadable,
                                                  r.fileName(), r.detail(), r.part(), r.offset());
        close();
        return unreadable;
    }
    m_contentTypes = std::make_unique<ContentTypes>(*m_contentTypesPart);
    return Result();
}

// m_rels is cleared before m_parts because each Relationships object is built on an XmlPart held
// in m_parts.
void Document::close()
{
    m_damage = Result();
    m_damageReported = false;
    m_damagedRels.clear();
    m_unreadableParts.clear();
    m_rels.clear();
    m_parts.clear();
    m_contentTypes.reset();
    m_contentTypesPart.reset();
    m_package.close();
}

bool Document::hasPart(std::string_view partName) const
{
    // A part counts as present when it is held in memory (created, even if never saved) or when
    // the zip has its entry.
    return m_parts.count(partname::folded(partName)) || m_package.contains(partname::toEntry(partName));
}

bool Document::isParsed(std::string_view partName) const
{
    return m_parts.count(partname::folded(partName)) != 0;
}

XmlPart *Document::part(std::string_view partName, Result *error)
{
    const std::string k = partname::folded(partName);
    if (const auto it = m_parts.find(k); it != m_parts.end())
        return it->second.get();
    // A part that failed before is not read again: its stored failure is returned and noted as
    // damage once more.
    if (const auto failed = m_unreadableParts.find(k); failed != m_unreadableParts.end()) {
        noteDamage(failed->second);
        if (error)
            *error = failed->second;
        return nullptr;
    }
    Result r;
    std::unique_ptr<XmlPart> part = loadPart(partname::toEntry(partName), std::string(partName), &r);
    if (!part) {
        // A part that is not there is for the caller to judge (many are optional); one that is
        // there and cannot be read is damage.
        if (r.code() != Result::MissingPart) {
            noteDamage(r);
            m_unreadableParts.insert_or_assign(k, r);
        }
        if (error)
            *error = r;
        return nullptr;
    }
    return m_parts.emplace(k, std::move(part)).first->second.get();
}

// The declared size is charged only while the bytes are read and then released; XmlPart::load then
// charges what the part keeps. A refused charge means the entry is never inflated.
std::unique_ptr<XmlPart> Document::loadPart(std::string_view entry, std::string partName, Result *result)
{
    // The bytes are counted before they are read, so that a part the account has no room for
    // is never inflated; the part then counts what it keeps.
    const std::uint64_t declared = m_package.size(entry);
    if (!m_memory.charge(declared)) {
        *result = m_memory.refusal(m_package.fileName(), QStringLiteral("the part needs more memory than a workbook may use"),
                                   QString::fromStdString(partName));
        return nullptr;
    }
    std::string bytes;
    *result = m_package.read(entry, bytes);
    m_memory.release(declared);
    auto part = std::make_unique<XmlPart>();
    if (*result)
        *result = part->load(std::move(bytes), m_package.fileName(), std::move(partName), &m_memory);
    if (!*result)
        return nullptr; // a part that did not fit gives its memory back now, not with the workbook
    return part;
}

void Document::noteDamage(const Result &failure)
{
    // Only the first failure is kept. Any new damage arms reporting again, so takeUnreportedDamage
    // returns the first failure once more.
    if (m_damage.ok())
        m_damage = failure;
    m_damageReported = false;
}

void Document::noteMissingTarget(std::string_view partName)
{
    noteDamage(Result::failure(Result::MissingPart, m_package.fileName(), QStringLiteral("no such part"),
                               QString::fromUtf8(partName.data(), qsizetype(partName.size()))));
}

Result Document::takeUnreportedDamage()
{
    // Returns the damage once per noteDamage call; after that it returns success until damage is
    // noted again.
    if (m_damageReported)
        return Result();
    m_damageReported = !m_damage.ok();
    return m_damage;
}

Relationships &Document::relationships(std::string_view sourcePart, Result *error)
{
    // An empty source means the package root "/". A cached entry still reports the damage recorded
    // when its .rels part failed.
    const std::string source = sourcePart.empty() ? std::string("/") : std::string(sourcePart);
    const std::string k = partname::folded(source);
    if (const auto it = m_rels.find(k); it != m_rels.end()) {
        if (const auto damaged = m_damagedRels.find(k); damaged != m_damagedRels.end()) {
            noteDamage(damaged->second);
            if (error)
                *error = damaged->second;
        }
        return *it->second;
    }
    const std::string relsName = partname::relationshipsOf(source);
    Result failure;
    XmlPart *rels = hasPart(relsName) ? part(relsName, &failure) : nullptr;
    if (!failure.ok()) {
        m_damagedRels.emplace(k, failure);
        if (error)
            *error = failure;
    }
    if (!rels) {
        // None yet (or a broken one, reported through error): start an empty one, which is
        // written only when a relationship is added.
        auto fresh = std::make_unique<XmlPart>();
        (void)fresh->create(kEmptyRelationships, m_package.fileName(), relsName);
        fresh->setChanged(false);
        // The fresh part is marked unchanged, so it is written only once a relationship is added.
        // It takes the .rels name's slot in m_parts.
        rels = m_parts.insert_or_assign(partname::folded(relsName), std::move(fresh)).first->second.get();
    }
    return *m_rels.emplace(k, std::make_unique<Relationships>(*rels, source)).first->second;
}

XmlPart *Document::createPart(std::string_view partName, std::string_view contentType, std::string_view xml)
{
    auto part = std::make_unique<XmlPart>();
    // Returns null when the XML does not parse. Otherwise it replaces any parsed part of that name
    // and forgets an earlier read failure.
    if (!part->create(xml, m_package.fileName(), std::string(partName)))
        return nullptr;
    m_unreadableParts.erase(partname::folded(partName));
    m_contentTypes->setOverride(partName, contentType);
    return m_parts.insert_or_assign(partname::folded(partName), std::move(part)).first->second.get();
}

// Drops the part, its read failure, its relationships, its .rels part, both zip entries and its
// content type override.
void Document::removePart(std::string_view partName)
{
    m_parts.erase(partname::folded(partName));
    m_unreadableParts.erase(partname::folded(partName));
    m_rels.erase(partname::folded(partName));
    m_package.remove(partname::toEntry(partName));
    const std::string rels = partname::relationshipsOf(partName);
    m_parts.erase(partname::folded(rels));
    m_package.remove(partname::toEntry(rels));
    m_contentTypes->removeOverride(partName);
}

void Document::removeRelationships(std::string_view sourcePart)
{
    m_rels.erase(partname::folded(sourcePart));
    const std::string rels = partname::relationshipsOf(sourcePart);
    m_parts.erase(partname::folded(rels));
    m_package.remove(partname::toEntry(rels));
}

bool Document::isModified() const
{
    if (m_package.isModified() || (m_contentTypesPart && m_contentTypesPart->isChanged()))
        return true;
    for (const auto &[name, part] : m_parts)
        if (part->isChanged())
            return true;
    return false;
}

bool Document::isPartChanged(std::string_view partName) const
{
    const auto it = m_parts.find(partname::folded(partName));
    return (it != m_parts.end() && it->second->isChanged()) || m_package.isChanged(partname::toEntry(partName));
}

Result Document::flushParts(std::uint64_t *written)
{
    const auto tooLarge = [this](const std::string &part) {
        return m_memory.refusal(m_package.fileName(), QStringLiteral("the workbook needs more memory than a workbook may use"),
                                QString::fromStdString(part));
    };
    if (m_memory.isExhausted())
        return tooLarge({});
    // A .rels part that is new to the zip needs the "rels" Default content type before the content
    // types part is serialized below.
    for (const auto &[name, part] : m_parts)
        if (part->isChanged() && partname::extension(name) == "rels" && !m_package.contains(partname::toEntry(name)))
            m_contentTypes->ensureDefault("rels", contenttype::Relationships);
    // Every changed part is written out and checked before the package gets any: a part that
    // cannot be written fails the save with the package as it was.
    std::vector<std::pair<std::string, std::string>> texts; // entry, text
    const auto add = [&](const XmlPart &part, std::string entry) {
        std::string text;
        if (Result checked = part.serializeForSave(&text, m_package.fileName()); !checked)
            return checked;
        if (!m_memory.charge(text.size()))
            return tooLarge(part.partName());
        *written += text.size();
        texts.emplace_back(std::move(entry), std::move(text));
        return Result();
    };
    for (const auto &[name, part] : m_parts)
        if (part->isChanged())
            if (Result r = add(*part, partname::toEntry(part->partName())); !r)
                return r;
    if (m_contentTypesPart && m_contentTypesPart->isChanged())
        if (Result r = add(*m_contentTypesPart, std::string(kContentTypesEntry)); !r)
            return r;
    for (auto &[entry, text] : texts)
        m_package.write(entry, std::move(text));
    return Result();
}

Result Document::save()
{
    return saveAs(m_package.fileName());
}

Result Document::saveAs(const QString &path)
{
    if (!isOpen())
        return Result::failure(Result::InvalidArgument, path, QStringLiteral("no package is open"));
    if (!m_damage.ok()) {
        m_damageReported = true; // by this failure
        return m_damage;
    }
    // This runs before the flush, so any part it changes is written with this save.
    if (isModified())
        signatures::removeBrokenPackageSignatures(*this);
    // The written texts wait in the package until the save has copied them: counted until then.
    std::uint64_t written = 0;
    Result r = flushParts(&written);
    if (r)
        r = m_package.saveAs(path);
    // The charge for the texts is released whether or not the save succeeded.
    m_memory.release(written);
    // The changed flags are cleared only after the package has been saved, so a failed save keeps
    // them and a later save writes those parts again.
    if (r) {
        m_contentTypesPart->setChanged(false);
        for (const auto &[name, part] : m_parts)
            part->setChanged(false);
    }
    return r;
}

} // namespace ooxml
