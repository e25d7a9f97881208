#include "sheetserver/ooxml/Document.h"

#include "sheetserver/ooxml/PartName.h"

namespace ooxml {

namespace {

constexpr std::string_view kContentTypesEntry = "[Content_Types].xml";
constexpr std::string_view kEmptyRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>";

} // namespace

Document::Document() = default;
Document::~Document() = default;

Result Document::open(const QString &path)
{
    close();
    Result r = m_package.open(path);
    if (!r)
        return r;
    std::string bytes;
    r = m_package.read(kContentTypesEntry, bytes);
    if (r) {
        m_contentTypesPart = std::make_unique<XmlPart>();
        r = m_contentTypesPart->load(std::move(bytes), path, std::string(kContentTypesEntry));
    }
    if (!r) {
        // A package whose content types cannot be read cannot be read at all.
        const Result unreadable = Result::failure(r.code() == Result::TooLarge ? Result::TooLarge : Result::Unreadable,
                                                  r.fileName(), r.detail(), r.part(), r.offset());
        close();
        return unreadable;
    }
    m_contentTypes = std::make_unique<ContentTypes>(*m_contentTypesPart);
    return Result();
}

void Document::close()
{
    m_parsedBytes = 0;
    m_rels.clear();
    m_parts.clear();
    m_contentTypes.reset();
    m_contentTypesPart.reset();
    m_package.close();
}

bool Document::hasPart(std::string_view partName) const
{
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
    std::string bytes;
    Result r = m_package.read(partname::toEntry(partName), bytes);
    auto part = std::make_unique<XmlPart>();
    if (r) {
        const std::uint64_t limit = Package::limits().maxParsedBytes;
        ParseBudget budget(limit - std::min(limit, m_parsedBytes));
        r = part->load(std::move(bytes), m_package.fileName(), std::string(partName));
        m_parsedBytes += budget.used();
        if (!r && r.code() == Result::TooLarge)
            part.reset(); // its DOM goes now, not with the workbook
    }
    if (!r) {
        if (error)
            *error = r;
        return nullptr;
    }
    return m_parts.emplace(k, std::move(part)).first->second.get();
}

Relationships &Document::relationships(std::string_view sourcePart, Result *error)
{
    const std::string source = sourcePart.empty() ? std::string("/") : std::string(sourcePart);
    const std::string k = partname::folded(source);
    if (const auto it = m_rels.find(k); it != m_rels.end())
        return *it->second;
    const std::string relsName = partname::relationshipsOf(source);
    XmlPart *rels = hasPart(relsName) ? part(relsName, error) : nullptr;
    if (!rels) {
        // None yet (or a broken one, reported through error): start an empty one, which is
        // written only when a relationship is added.
        auto fresh = std::make_unique<XmlPart>();
        (void)fresh->create(kEmptyRelationships, m_package.fileName(), relsName);
        fresh->setChanged(false);
        rels = m_parts.insert_or_assign(partname::folded(relsName), std::move(fresh)).first->second.get();
    }
    return *m_rels.emplace(k, std::make_unique<Relationships>(*rels, source)).first->second;
}

XmlPart *Document::createPart(std::string_view partName, std::string_view contentType, std::string_view xml)
{
    auto part = std::make_unique<XmlPart>();
    if (!part->create(xml, m_package.fileName(), std::string(partName)))
        return nullptr;
    m_contentTypes->setOverride(partName, contentType);
    return m_parts.insert_or_assign(partname::folded(partName), std::move(part)).first->second.get();
}

void Document::removePart(std::string_view partName)
{
    m_parts.erase(partname::folded(partName));
    m_rels.erase(partname::folded(partName));
    m_package.remove(partname::toEntry(partName));
    const std::string rels = partname::relationshipsOf(partName);
    m_parts.erase(partname::folded(rels));
    m_package.remove(partname::toEntry(rels));
    m_contentTypes->removeOverride(partName);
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

void Document::flushParts()
{
    for (const auto &[name, part] : m_parts)
        if (part->isChanged() && partname::extension(name) == "rels" && !m_package.contains(partname::toEntry(name)))
            m_contentTypes->ensureDefault("rels", contenttype::Relationships);
    for (const auto &[name, part] : m_parts)
        if (part->isChanged())
            m_package.write(partname::toEntry(part->partName()), part->serialize());
    if (m_contentTypesPart && m_contentTypesPart->isChanged())
        m_package.write(kContentTypesEntry, m_contentTypesPart->serialize());
}

Result Document::save()
{
    return saveAs(m_package.fileName());
}

Result Document::saveAs(const QString &path)
{
    if (!isOpen())
        return Result::failure(Result::InvalidArgument, path, QStringLiteral("no package is open"));
    flushParts();
    const Result r = m_package.saveAs(path);
    if (r) {
        m_contentTypesPart->setChanged(false);
        for (const auto &[name, part] : m_parts)
            part->setChanged(false);
    }
    return r;
}

} // namespace ooxml
