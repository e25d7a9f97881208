#pragma once
// One relationships part (_rels/NAME.rels): the links from a source part (or the package) to
// other parts and external targets. Edits go to the part's DOM, so attributes we do not know
// stay.
//
// Lookups by id and by type go through an index of the elements, built on the first lookup and
// kept in step by add and remove: a workbook part can hold a relationship for each of 100,000
// sheets, and a lookup on every cell match or every sheet must not walk them all. The index
// keeps views of the elements' Id and Type values, which nothing changes once written.

#include "sheetserver/ooxml/XmlPart.h"

#include "sheetserver/ooxml/MemoryAccount.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ooxml {

// Relationship types are matched by their last segment, which the transitional and the strict
// URIs share.
namespace reltype {
inline constexpr std::string_view OfficeDocument = "officeDocument";
inline constexpr std::string_view Worksheet = "worksheet";
inline constexpr std::string_view SharedStrings = "sharedStrings";
inline constexpr std::string_view Styles = "styles";
inline constexpr std::string_view Drawing = "drawing";
inline constexpr std::string_view TransitionalBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
} // namespace reltype

struct Relationship
{
    std::string id;
    std::string type;
    std::string target;  // as written
    bool external = false;
    std::string part;    // the resolved part name; empty for an external target
};

class Relationships
{
public:
    // part may hold no relationships yet; sourcePart is "/" for the package's own.
    Relationships(XmlPart &part, std::string sourcePart);
    ~Relationships();
    Relationships(const Relationships &) = delete;
    Relationships &operator=(const Relationships &) = delete;

    const std::string &sourcePart() const { return m_source; }

    std::vector<Relationship> all() const;
    std::optional<Relationship> byId(std::string_view id) const;
    // The first relationship whose type ends in "/" + lastSegment.
    std::optional<Relationship> firstOfType(std::string_view lastSegment) const;

    // Adds a relationship to a part (given by its part name) or an external target; returns its
    // new id, "rId" followed by one more than the highest number in use.
    std::string add(std::string_view type, std::string_view targetPartOrUri, bool external = false);
    bool remove(std::string_view id);
    // Points a relationship at another target, written as given, and makes it external or
    // internal. False when there is no such relationship or it pointed there already.
    bool setTarget(std::string_view id, std::string_view target, bool external);

private:
    struct Index;

    Relationship read(pugi::xml_node node) const;
    pugi::xml_node nodeById(std::string_view id) const;
    // The index, built now when there is none; null when the workbook's memory cannot hold it
    // (lookups then walk the elements).
    Index *index() const;
    long highestNumber() const;

    XmlPart &m_part;
    std::string m_source;
    XmlNames m_names;
    mutable std::unique_ptr<Index> m_index;
};

} // namespace ooxml
