#pragma once
// A workbook's queries: the data-mashup item among its custom XML parts. The item's text is a
// base64 stream of four length-prefixed blocks (a version, then the package, the permissions,
// the metadata and the permission bindings); the package is a zip whose Formulas/Section1.m
// holds the queries as the members of one section ("shared Name = formula;").
//
// Only the section text is edited; the other blocks go back as they were. The permission
// bindings guard the package with a checksum that only the application can make, so after an
// edit it falls back to default permissions for the queries, as it does for any edited file.

#include "sheetserver/ooxml/SpreadsheetDocument.h"

#include <string>
#include <string_view>
#include <vector>

namespace ooxml {

// One "shared" member of a section: offsets into the section text.
struct SectionMember
{
    std::string name;                     // unquoted
    std::size_t begin = 0, end = 0;       // from after the previous ";" up to and including this ";"
    std::size_t formulaBegin = 0, formulaEnd = 0;
};

// The shared members of a section document in order; members that are not shared and the
// section header are skipped. Strings, quoted names and comments may hold ";".
std::vector<SectionMember> sectionMembers(std::string_view section);
// A name as the section writes it: plain when it is a regular identifier, else #"...".
std::string sectionName(std::string_view name);

class DataMashup
{
public:
    // The workbook's data-mashup item, parsed; null when it has none.
    static XmlPart *find(SpreadsheetDocument &doc);

    explicit DataMashup(XmlPart &part) : m_part(part) {}

    // Decodes the item; Unreadable when it is not a well-formed mashup.
    [[nodiscard]] Result load();
    const std::string &section() const { return m_section; }
    // Replaces the section text and encodes the item again (the part is then changed).
    [[nodiscard]] Result setSection(std::string section);

private:
    XmlPart &m_part;
    std::string m_version, m_package, m_permissions, m_metadata, m_bindings;
    std::string m_section;
};

} // namespace ooxml
