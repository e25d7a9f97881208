/*
 * Reads a table part's name, cell range, header row and column names, and renames a column. The
 * table element and its tableColumns list are read afresh on each call. Column names are stored
 * with "_xHHHH_" escapes, which columnName undoes and setColumnName applies.
 */
#include "sheetserver/ooxml/TablePart.h"

#include "sheetserver/ooxml/ConnectionsPart.h"
#include "sheetserver/ooxml/TextEscape.h"

namespace ooxml {

namespace {

// A column's name as the application writes it into the part: what XML cannot hold as the
// format's escape, and a line break as "_x000a_" where XML would have it as "&#10;".
std::string storedColumnName(std::string_view name)
{
    std::string stored;
    // After encodeTextEscapes, a line feed is the only character still written raw that this
    // function changes.
    for (const char c : encodeTextEscapes(name)) {
        if (c == '\n')
            stored += "_x000a_";
        else
            stored += c;
    }
    return stored;
}

} // namespace

std::vector<std::string> TablePart::partsOfSheet(Document &doc, std::string_view sheetPart)
{
    return relatedParts(doc, sheetPart, "table");
}

std::string TablePart::name() const
{
    const pugi::xml_node table = m_part.root();
    const char *display = table.attribute("displayName").value();
    // An empty displayName attribute counts as absent, the same as a missing one.
    return *display ? display : table.attribute("name").value();
}

CellRange TablePart::range() const
{
    return CellRange::parse(m_part.root().attribute("ref").value());
}

int TablePart::headerRow() const
{
    const CellRange cells = range();
    // headerRowCount defaults to 1, so only an explicit 0, or a range that does not parse, yields
    // no header row.
    if (!cells.first.isValid() || m_part.root().attribute("headerRowCount").as_int(1) == 0)
        return 0;
    return cells.first.row;
}

std::vector<pugi::xml_node> TablePart::columns() const
{
    const XmlNames &n = m_part.main();
    std::vector<pugi::xml_node> list;
    for (pugi::xml_node c = n.child(n.child(m_part.root(), "tableColumns"), "tableColumn"); c; c = n.next(c, "tableColumn"))
        list.push_back(c);
    return list;
}

std::string TablePart::columnName(int index) const
{
    const std::vector<pugi::xml_node> list = columns();
    // An index outside the columns gives an empty name rather than an error.
    return index >= 0 && index < int(list.size()) ? decodeTextEscapes(list[std::size_t(index)].attribute("name").value())
                                                  : std::string();
}

bool TablePart::setColumnName(int index, std::string_view name)
{
    const std::vector<pugi::xml_node> list = columns();
    if (index < 0 || index >= int(list.size()))
        return false;
    pugi::xml_node column = list[std::size_t(index)];
    pugi::xml_attribute a = column.attribute("name");
    // The decoded name is compared, so a name escaped differently but reading the same is not
    // rewritten and the part stays unchanged.
    if (a && name == decodeTextEscapes(a.value()))
        return false;
    if (!a)
        a = column.append_attribute("name");
    a.set_value(storedColumnName(name).c_str());
    m_part.setChanged();
    return true;
}

} // namespace ooxml
