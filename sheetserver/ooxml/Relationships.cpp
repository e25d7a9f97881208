#include "sheetserver/ooxml/Relationships.h"

#include "sheetserver/ooxml/PartName.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace ooxml {

namespace {

bool typeEndsWith(std::string_view type, std::string_view lastSegment)
{
    return type.size() > lastSegment.size() && type.substr(type.size() - lastSegment.size()) == lastSegment
        && type[type.size() - lastSegment.size() - 1] == '/';
}

// What follows the type's last "/"; empty when it has none (no lastSegment matches it then).
std::string_view lastSegmentOf(std::string_view type)
{
    const std::size_t slash = type.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : type.substr(slash + 1);
}

// The number of an id "rId<number>", or 0 for any other id.
long idNumber(const char *id)
{
    if (std::strncmp(id, "rId", 3) != 0)
        return 0;
    char *end = nullptr;
    const long number = std::strtol(id + 3, &end, 10);
    return end && *end == '\0' ? std::max(0L, number) : 0;
}

} // namespace

struct Relationships::Index
{
    explicit Index(MemoryAccount *account) : held(account) {}

    // The first element of each id and of each type's last segment, as a walk finds them.
    std::unordered_map<std::string_view, pugi::xml_node> byId;
    std::unordered_map<std::string_view, pugi::xml_node> byType;
    long highest = 0;             // the highest "rId" number in use
    bool duplicateIds = false;    // a removed id may then still be there
    MemoryHold held;

    void insert(pugi::xml_node n)
    {
        const char *id = n.attribute("Id").value();
        duplicateIds = !byId.emplace(id, n).second || duplicateIds;
        if (const std::string_view segment = lastSegmentOf(n.attribute("Type").value()); !segment.empty())
            byType.emplace(segment, n);
        highest = std::max(highest, idNumber(id));
    }

    // False when the workbook's memory cannot hold the index.
    [[nodiscard]] bool charge()
    {
        // A hash node holds the key, the element, the next pointer and the cached hash; each
        // bucket one pointer.
        constexpr std::uint64_t node = sizeof(std::pair<const std::string_view, pugi::xml_node>) + 2 * sizeof(void *);
        return held.resize((byId.size() + byType.size()) * node + (byId.bucket_count() + byType.bucket_count()) * sizeof(void *));
    }
};

Relationships::Relationships(XmlPart &part, std::string sourcePart)
    : m_part(part), m_source(std::move(sourcePart)),
      m_names(prefixFor(part.root(), ns::PackageRelationships).value_or(std::string()))
{
}

Relationships::~Relationships() = default;

Relationships::Index *Relationships::index() const
{
    if (m_index)
        return m_index.get();
    auto index = std::make_unique<Index>(m_part.account());
    for (pugi::xml_node n = m_names.child(m_part.root(), "Relationship"); n; n = m_names.next(n, "Relationship"))
        index->insert(n);
    // Without room the account is exhausted and the workbook is refused soon; until then the
    // lookups walk.
    if (index->charge())
        m_index = std::move(index);
    return m_index.get();
}

Relationship Relationships::read(pugi::xml_node node) const
{
    Relationship r;
    r.id = node.attribute("Id").value();
    r.type = node.attribute("Type").value();
    r.target = node.attribute("Target").value();
    r.external = std::strcmp(node.attribute("TargetMode").value(), "External") == 0;
    if (!r.external)
        r.part = partname::resolve(m_source, r.target);
    return r;
}

std::vector<Relationship> Relationships::all() const
{
    std::vector<Relationship> list;
    for (pugi::xml_node n = m_names.child(m_part.root(), "Relationship"); n; n = m_names.next(n, "Relationship"))
        list.push_back(read(n));
    return list;
}

pugi::xml_node Relationships::nodeById(std::string_view id) const
{
    if (const Index *i = index()) {
        const auto it = i->byId.find(id);
        return it == i->byId.end() ? pugi::xml_node() : it->second;
    }
    for (pugi::xml_node n = m_names.child(m_part.root(), "Relationship"); n; n = m_names.next(n, "Relationship"))
        if (n.attribute("Id").value() == id)
            return n;
    return {};
}

std::optional<Relationship> Relationships::byId(std::string_view id) const
{
    const pugi::xml_node n = nodeById(id);
    return n ? std::optional(read(n)) : std::nullopt;
}

std::optional<Relationship> Relationships::firstOfType(std::string_view lastSegment) const
{
    // The index knows types by what follows their last "/"; anything else is walked for.
    const Index *i = !lastSegment.empty() && lastSegment.find('/') == std::string_view::npos ? index() : nullptr;
    if (i) {
        const auto it = i->byType.find(lastSegment);
        return it == i->byType.end() ? std::nullopt : std::optional(read(it->second));
    }
    for (pugi::xml_node n = m_names.child(m_part.root(), "Relationship"); n; n = m_names.next(n, "Relationship"))
        if (typeEndsWith(n.attribute("Type").value(), lastSegment))
            return read(n);
    return std::nullopt;
}

long Relationships::highestNumber() const
{
    if (const Index *i = index())
        return i->highest;
    long highest = 0;
    for (pugi::xml_node n = m_names.child(m_part.root(), "Relationship"); n; n = m_names.next(n, "Relationship"))
        highest = std::max(highest, idNumber(n.attribute("Id").value()));
    return highest;
}

std::string Relationships::add(std::string_view type, std::string_view targetPartOrUri, bool external)
{
    std::string id("rId");
    id += std::to_string(highestNumber() + 1);
    pugi::xml_node n = m_part.root().append_child(m_names.q("Relationship").c_str());
    n.append_attribute("Id").set_value(id.c_str());
    n.append_attribute("Type").set_value(std::string(type).c_str());
    const std::string target = external ? std::string(targetPartOrUri) : partname::relativeTarget(m_source, targetPartOrUri);
    n.append_attribute("Target").set_value(target.c_str());
    if (external)
        n.append_attribute("TargetMode").set_value("External");
    m_part.setChanged();
    if (m_index) {
        m_index->insert(n);
        if (!m_index->charge())
            m_index.reset();
    }
    return id;
}

bool Relationships::setTarget(std::string_view id, std::string_view target, bool external)
{
    pugi::xml_node n = nodeById(id);
    if (!n)
        return false;
    const bool wasExternal = std::strcmp(n.attribute("TargetMode").value(), "External") == 0;
    if (target == n.attribute("Target").value() && wasExternal == external)
        return false;
    n.attribute("Target").set_value(std::string(target).c_str());
    if (external && !wasExternal)
        n.append_attribute("TargetMode").set_value("External");
    else if (!external)
        n.remove_attribute("TargetMode");
    m_part.setChanged();
    return true;
}

bool Relationships::remove(std::string_view id)
{
    const pugi::xml_node n = nodeById(id);
    if (!n)
        return false;
    if (m_index && m_index->duplicateIds) {
        // Another element with this id may follow: the next lookup builds the index anew.
        m_index.reset();
    } else if (m_index) {
        m_index->byId.erase(id);
        // The first of its type goes: the next one of that type, if any, takes its place.
        const std::string_view segment = lastSegmentOf(n.attribute("Type").value());
        if (const auto it = m_index->byType.find(segment); it != m_index->byType.end() && it->second == n) {
            m_index->byType.erase(it);
            for (pugi::xml_node next = m_names.next(n, "Relationship"); next; next = m_names.next(next, "Relationship"))
                if (const std::string_view nextSegment = lastSegmentOf(next.attribute("Type").value()); nextSegment == segment) {
                    // Keyed by the view of its own Type: the removed element's goes with it.
                    m_index->byType.emplace(nextSegment, next);
                    break;
                }
        }
    }
    const bool wasHighest = m_index && idNumber(n.attribute("Id").value()) == m_index->highest;
    m_part.root().remove_child(n);
    m_part.setChanged();
    if (wasHighest) {
        // A new id is one past the highest still in use, as it was before the index.
        m_index->highest = 0;
        for (pugi::xml_node r = m_names.child(m_part.root(), "Relationship"); r; r = m_names.next(r, "Relationship"))
            m_index->highest = std::max(m_index->highest, idNumber(r.attribute("Id").value()));
    }
    return true;
}

} // namespace ooxml
