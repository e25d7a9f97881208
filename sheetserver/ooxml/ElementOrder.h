#pragma once
// The schema order of the children of the elements we add children to. An element inserted out
// of order makes the application repair (or refuse) the workbook, so every insertion goes
// through insertInOrder with one of these tables. Children not in a table (extensions,
// mc:AlternateContent, foreign namespaces) are left where they are.

#include "sheetserver/ooxml/XmlPart.h"

#include <span>
#include <string_view>

namespace ooxml::order {

using Table = std::span<const std::string_view>;

extern const Table Worksheet;  // worksheet
extern const Table Workbook;   // workbook
extern const Table StyleSheet; // styleSheet
extern const Table Cell;       // c
extern const Table Xf;         // xf
extern const Table Row;        // row
extern const Table Comment;    // comment (of the comments part)
extern const Table RichText;   // text of a comment, si of the shared strings (CT_Rst)

// Inserts a new element local (named through names) under parent, before the first child the
// table places after it, or last when there is none.
pugi::xml_node insertInOrder(pugi::xml_node parent, const XmlNames &names, Table table, std::string_view local);

// The child local of parent, inserted in order when there is none.
pugi::xml_node childInOrder(pugi::xml_node parent, const XmlNames &names, Table table, std::string_view local);

// Removes element from its part and returns its raw text; empty when element is null.
std::string takeElement(XmlPart &part, pugi::xml_node element);
// Puts an element taken by takeElement back under the part's root, at its place in table,
// unless the root has such an element already.
void restoreElement(XmlPart &part, Table table, std::string_view local, std::string_view xml);

} // namespace ooxml::order
