/*
 * Keeps the children of a few spreadsheet XML elements in the order their tables list. An
 * element's rank is its index in a table. A new child goes before the first existing sibling that
 * ranks later, so it lands after any siblings of equal or lower rank and after every unranked node
 * that comes before that point. childInOrder reuses a child that already exists. takeElement and
 * restoreElement work as a pair: the first removes an element and keeps its raw XML text, and the
 * second puts that text back at its ranked place; both mark the part changed.
 */
#include "sheetserver/ooxml/ElementOrder.h"

#include <array>
#include <cstring>

namespace ooxml::order {

namespace {

using namespace std::string_view_literals;

// Each name's index is its rank, so the order of the entries is the order the insertion code
// enforces. Ranks are worked out afresh on every call, so adding a name moves the rank of
// everything after it without any other change.
constexpr std::array kWorksheet = {
    "sheetPr"sv, "dimension"sv, "sheetViews"sv, "sheetFormatPr"sv, "cols"sv, "sheetData"sv, "sheetCalcPr"sv,
    "sheetProtection"sv, "protectedRanges"sv, "scenarios"sv, "autoFilter"sv, "sortState"sv, "dataConsolidate"sv,
    "customSheetViews"sv, "mergeCells"sv, "phoneticPr"sv, "conditionalFormatting"sv, "dataValidations"sv,
    "hyperlinks"sv, "printOptions"sv, "pageMargins"sv, "pageSetup"sv, "headerFooter"sv, "rowBreaks"sv,
    "colBreaks"sv, "customProperties"sv, "cellWatches"sv, "ignoredErrors"sv, "smartTags"sv, "drawing"sv,
    "legacyDrawing"sv, "legacyDrawingHF"sv, "drawingHF"sv, "picture"sv, "oleObjects"sv, "controls"sv,
    "webPublishItems"sv, "tableParts"sv, "extLst"sv};

constexpr std::array kWorkbook = {
    "fileVersion"sv, "fileSharing"sv, "workbookPr"sv, "workbookProtection"sv, "bookViews"sv, "sheets"sv,
    "functionGroups"sv, "externalReferences"sv, "definedNames"sv, "calcPr"sv, "oleSize"sv,
    "customWorkbookViews"sv, "pivotCaches"sv, "smartTagPr"sv, "smartTagTypes"sv, "webPublishing"sv,
    "fileRecoveryPr"sv, "webPublishObjects"sv, "extLst"sv};

constexpr std::array kStyleSheet = {
    "numFmts"sv, "fonts"sv, "fills"sv, "borders"sv, "cellStyleXfs"sv, "cellXfs"sv, "cellStyles"sv, "dxfs"sv,
    "tableStyles"sv, "colors"sv, "extLst"sv};

// Inserting "v" into a cell that has "f" and "extLst" puts it after f (rank 0 is not greater than
// 1) and before extLst (3 > 1).
constexpr std::array kCell = {"f"sv, "v"sv, "is"sv, "extLst"sv};
constexpr std::array kXf = {"alignment"sv, "protection"sv, "extLst"sv};
constexpr std::array kRow = {"c"sv, "extLst"sv};
constexpr std::array kComment = {"text"sv, "commentPr"sv};
constexpr std::array kRichText = {"t"sv, "r"sv, "rPh"sv, "phoneticPr"sv};

// The element's place in the table, or -1 when the table does not know it.
int rank(pugi::xml_node node, const XmlNames &names, Table table)
{
    // Text, comments and other non-element nodes rank -1, so they are never picked as the
    // insertion point; a new element goes past them to the first later-ranked element.
    if (node.type() != pugi::node_element)
        return -1;
    // Matches through names.is, so each table entry is compared against the element's local name
    // under the names object, whatever prefix the element carries.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (names.is(node, table[i]))
            return int(i);
    return -1;
}

} // namespace

const Table Worksheet{kWorksheet};
const Table Workbook{kWorkbook};
const Table StyleSheet{kStyleSheet};
const Table Cell{kCell};
const Table Xf{kXf};
const Table Row{kRow};
const Table Comment{kComment};
const Table RichText{kRichText};

pugi::xml_node insertInOrder(pugi::xml_node parent, const XmlNames &names, Table table, std::string_view local)
{
    // Unlike rank, the new element's own rank comes from a plain string comparison with local; a
    // name missing from the table gets -1.
    int mine = -1;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] == local)
            mine = int(i);
    const std::string name = names.q(local);
    // A name the table lacks is always appended, even after extLst. Example in a row: inserting
    // "c" when there are two c elements and an extLst puts it after the second c (0 is not greater
    // than 0) and before extLst (1 > 0).
    if (mine >= 0) {
        for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
            if (rank(c, names, table) > mine)
                return parent.insert_child_before(name.c_str(), c);
    }
    return parent.append_child(name.c_str());
}

pugi::xml_node childInOrder(pugi::xml_node parent, const XmlNames &names, Table table, std::string_view local)
{
    // An existing child is returned where it stands, even if it is out of order; only a missing
    // one goes through the table.
    if (pugi::xml_node c = names.child(parent, local))
        return c;
    return insertInOrder(parent, names, table, local);
}

std::string takeElement(XmlPart &part, pugi::xml_node element)
{
    // A null element leaves the part unchanged and not marked as changed.
    if (!element)
        return {};
    // The text is captured before removal, because the node is no longer usable once it is
    // removed.
    std::string text = elementText(element);
    element.parent().remove_child(element);
    part.setChanged();
    return text;
}

void restoreElement(XmlPart &part, Table table, std::string_view local, std::string_view xml)
{
    pugi::xml_node root = part.root();
    // Nothing happens when there is no text or when the root already has such an element, so a
    // restore never adds a second copy.
    if (xml.empty() || part.main().child(root, local))
        return;
    // A placeholder marks the place; the element is copied in before it.
    const pugi::xml_node placeholder = insertInOrder(root, part.main(), table, local);
    // The element parsed from xml is placed just before the placeholder, so it takes the
    // placeholder's ranked position once the placeholder is removed.
    insertElementText(root, placeholder, xml);
    root.remove_child(placeholder);
    part.setChanged();
}

} // namespace ooxml::order
