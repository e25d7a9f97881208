#pragma once
// The workbook's external-data connections (xl/connections.xml) and the parts that use them:
// query tables reach a connection by its id, and so do pivot caches with an external source.
// The part is found through the workbook's relationships and parsed only when a member asks.

#include "sheetserver/ooxml/SpreadsheetDocument.h"

#include <optional>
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

    // The connections by what the object model shows of them, in document order.
    struct Connection
    {
        unsigned id = 0;
        std::string name;
        ConnectionKind kind = ConnectionKind::None;
    };
    std::vector<Connection> list() const;
    // The connection with that id; none when the part has none.
    std::optional<Connection> connection(unsigned id) const;
    // An attribute of the connection element ("name", "odcFile", "sourceFile"), and its
    // change (empty text removes it); true when that changed the part.
    std::string attribute(unsigned id, const char *name) const;
    bool setAttribute(unsigned id, const char *name, std::string_view text);
    // The source text of the kinds that have one (sourceAttribute), without the kind's prefix;
    // setSource is false for a kind without one or when the text is there already.
    std::string source(unsigned id) const;
    bool setSource(unsigned id, std::string_view text);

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

// What the root of a query table or pivot table part says of it: its name, and the id of the
// connection it uses (0 when none).
std::string partObjectName(const XmlPart &part);
unsigned partConnectionId(const XmlPart &part);

// Sets an attribute to text, or removes it for empty text; true when that changed the element.
bool setAttributeText(pugi::xml_node node, const char *name, std::string_view text);

} // namespace ooxml
