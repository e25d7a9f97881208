#pragma once
// The workbook's external-data connections (xl/connections.xml) and the parts that use them:
// query tables reach a connection by its id, and so do pivot caches with an external source.
// The part is found through the workbook's relationships and parsed only when a member asks.

#include "sheetserver/ooxml/SpreadsheetDocument.h"

#include <string>
#include <string_view>
#include <vector>

namespace ooxml {

namespace contenttype {
inline constexpr std::string_view Connections = "application/vnd.openxmlformats-officedocument.spreadsheetml.connections+xml";
} // namespace contenttype

// The connection element's type attribute (the data source kinds of the file format).
enum class ConnectionKind {
    None = 0,
    Odbc = 1,
    Dao = 2,
    FileDatabase = 3,
    Web = 4,
    OleDb = 5,
    Text = 6,
    Ado = 7,
    Dsp = 8,
};

class ConnectionsPart
{
public:
    // The workbook's connections part; null when it has none (error then stays untouched) or
    // when it cannot be read (with the reason in *error).
    static XmlPart *find(SpreadsheetDocument &doc, Result *error = nullptr);

    explicit ConnectionsPart(XmlPart &part) : m_part(part) {}

    XmlPart &part() { return m_part; }
    const XmlNames &names() const { return m_part.main(); }

    // The connection elements in document order.
    std::vector<pugi::xml_node> connections() const;
    pugi::xml_node byId(unsigned id) const;

    static ConnectionKind kind(pugi::xml_node connection);
    // The child that holds a kind's source text (dbPr, webPr or textPr), inserted in schema
    // order when create is set and there is none.
    pugi::xml_node sourceElement(pugi::xml_node connection, bool create);
    // The attribute of sourceElement that holds the source text: the connection string, the
    // web address or the text file's name.
    static const char *sourceAttribute(ConnectionKind kind);

private:
    XmlPart &m_part;
};

// The parts that sourcePart reaches through relationships of one type (matched by the type's
// last segment), in the order of its relationships part.
std::vector<std::string> relatedParts(Document &doc, std::string_view sourcePart, std::string_view typeSegment);

// Sets an attribute to text, or removes it for empty text; true when that changed the element.
bool setAttributeText(pugi::xml_node node, const char *name, std::string_view text);

} // namespace ooxml
