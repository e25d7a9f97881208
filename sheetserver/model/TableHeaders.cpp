/*
 * Keeps table column names in step with header cells and supplies the column lookup used to check
 * structured references. followTableHeaders picks out the tables whose header row a write touched
 * and hands them to followHeaders. That function reads each written header's entry, makes it
 * unique within the table, and writes it to both the cell and the table. It then renames
 * references through rewriteFormulas and the table's own formulas. tableColumnCheck returns a
 * function that reads every table of the workbook on its first call and answers whether a named or
 * unnamed table has a given column.
 */
#include "sheetserver/model/TableHeaders.h"

#include "sheetserver/model/CellEntry.h"
#include "sheetserver/model/SheetRename.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/FormulaChars.h"
#include "sheetserver/ooxml/FormulaTokens.h"
#include "sheetserver/ooxml/TablePart.h"

#include <algorithm>
#include <memory>

namespace sheet {

namespace {

// The name the header cell's entry gives column index of the table; nullopt for a formula.
std::optional<std::string> headerName(WorkbookSession &book, ooxml::Worksheet &sheet, ooxml::CellRef ref, int index)
{
    // A formula header yields nullopt, so the caller leaves both the cell and the column name
    // alone. Text is taken as stored, and other values use the text their number format shows. An
    // empty header becomes "Column" plus the 1-based index, so index 2 gives "Column3".
    const ooxml::Worksheet::Content content = sheet.content(ref);
    if (!content.formula.empty())
        return std::nullopt;
    std::string text;
    if (content.value.type == ooxml::CellValue::Type::Text)
        text = content.value.text;
    else if (content.value.type != ooxml::CellValue::Type::Empty)
        text = cellText(sheet, ref, book.cellFormats()).toStdString();
    if (text.empty())
        text = "Column" + std::to_string(index + 1);
    return text;
}

// Compares against every other column, letter case aside. Each suffix is appended to the original
// name, not to the last try, so with "Name" and "Name2" both taken the result is "Name3".
std::string uniqueColumnName(const ooxml::TablePart &table, int index, const std::string &name)
{
    const auto taken = [&](const std::string &candidate) {
        for (int i = 0; i < table.columnCount(); ++i)
            if (i != index && ooxml::sameName(table.columnName(i), candidate))
                return true;
        return false;
    };
    std::string unique = name;
    for (int n = 2; taken(unique); ++n)
        unique = name + std::to_string(n);
    return unique;
}

// Every structured reference to the column follows its new name. Outside the table only
// references that name the table can mean it; inside, those without a name mean it too.
void renameColumnInFormulas(WorkbookSession &book, ooxml::Worksheet &sheet, ooxml::TablePart &table,
                            const std::string &oldName, const std::string &newName)
{
    // Runs in two passes. Across the workbook, only references that name this table (by sameName)
    // are renamed. Then the table's calculated-column and totals formulas, and the cells inside
    // its range, rename references that carry no table name. rewriteFormulas marks its own
    // changes; the second pass only drops the search texts.
    const std::string tableName = table.name();
    rewriteFormulas(book, [&](std::string_view formula, int) {
        return ooxml::renameTableColumnInFormula(formula, oldName, newName, [&](std::optional<std::string_view> t) {
            return t && ooxml::sameName(*t, tableName);
        });
    });
    const auto own = [&](std::string_view formula) {
        return ooxml::renameTableColumnInFormula(formula, oldName, newName, [](std::optional<std::string_view> t) { return !t; });
    };
    bool changed = ooxml::rewriteElementTexts(table.part(), {"calculatedColumnFormula", "totalsRowFormula"}, own);
    changed |= sheet.rewriteCellFormulas(table.range(), own);
    if (changed)
        book.dropSearchTexts();
}

void followHeaders(WorkbookSession &book, ooxml::Worksheet &sheet, ooxml::TablePart &table,
                   const std::vector<ooxml::CellRef> &written)
{
    const ooxml::CellRange cells = table.range();
    const int row = table.headerRow();
    for (int index = 0; index < table.columnCount(); ++index) {
        // Column index maps to sheet column first.column + index; the loop stops at the range's
        // last column even if the table lists more columns.
        const ooxml::CellRef ref{row, cells.first.column + index};
        if (ref.column > cells.last.column)
            break;
        // Only header cells the caller wrote are looked at; other columns keep their names even if
        // their cells show something else.
        if (std::find(written.begin(), written.end(), ref) == written.end())
            continue;
        const std::optional<std::string> entered = headerName(book, sheet, ref, index);
        if (!entered)
            continue;
        const std::string name = uniqueColumnName(table, index, *entered);
        const ooxml::CellValue shown = sheet.value(ref);
        // The cell is rewritten only when it does not already show the chosen name as text. A
        // typed 5 becomes the text "5", and a second "Name" becomes "Name2".
        if (shown.type != ooxml::CellValue::Type::Text || shown.text != name)
            (void)sheet.setText(ref, name);
        // The old name is read before setColumnName because references are renamed from it. When
        // setColumnName returns false, nothing else happens for that column.
        const std::string oldName = table.columnName(index);
        if (!table.setColumnName(index, name))
            continue;
        book.markChanged();
        renameColumnInFormulas(book, sheet, table, oldName, name);
    }
}

// Calls f with each table of the worksheet at sheetPosition.
void forEachTable(WorkbookSession &book, int sheetPosition, const std::function<void(ooxml::TablePart &)> &f)
{
    ooxml::SpreadsheetDocument &doc = book.document();
    const std::string &sheetPart = doc.workbook().sheets()[std::size_t(sheetPosition)].partName;
    // A sheet entry with an empty part name has no worksheet part and so no tables. Each TablePart
    // wraps its parsed part only for the call to f.
    if (sheetPart.empty())
        return;
    for (const std::string &partName : ooxml::TablePart::partsOfSheet(doc.document(), sheetPart)) {
        if (ooxml::XmlPart *part = doc.document().part(partName)) {
            ooxml::TablePart table(*part);
            f(table);
        }
    }
}

} // namespace

void followTableHeaders(WorkbookSession &book, int sheetPosition, const std::vector<ooxml::CellRef> &written)
{
    if (written.empty())
        return;
    forEachTable(book, sheetPosition, [&](ooxml::TablePart &table) {
        const ooxml::CellRange cells = table.range();
        const int row = table.headerRow();
        // A table takes part only if it has a header row (row > 0) and some written cell lies in
        // that row within the table's columns.
        const bool inHeader = row > 0 && std::any_of(written.begin(), written.end(), [&](ooxml::CellRef r) {
            return r.row == row && r.column >= cells.first.column && r.column <= cells.last.column;
        });
        if (inHeader)
            followHeaders(book, book.sheetPart(sheetPosition), table, written);
    });
}

namespace {

struct TableColumns
{
    std::string name;
    int sheetPosition = 0;
    ooxml::CellRange range;
    std::vector<std::string> columns;
};

// A snapshot of every table in the workbook: its name, sheet position, range and column names in
// order.
std::vector<TableColumns> workbookTables(WorkbookSession &book)
{
    std::vector<TableColumns> tables;
    for (int s = 0; s < book.sheetCount(); ++s) {
        forEachTable(book, s, [&](ooxml::TablePart &table) {
            TableColumns t{table.name(), s, table.range(), {}};
            for (int i = 0; i < table.columnCount(); ++i)
                t.columns.push_back(table.columnName(i));
            tables.push_back(std::move(t));
        });
    }
    return tables;
}

// Whether a structured reference's column, the text between its brackets, names a table's
// column: letter case aside, as the application compares names. Spaces at either end are let
// pass: headers typed with one are common, and whether every writer keeps it in the header
// and in each reference alike is not known.
bool namesColumn(std::string_view tableColumn, std::string_view column)
{
    const auto trimmed = [](std::string_view s) {
        while (!s.empty() && ooxml::formulachars::isSpace(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && ooxml::formulachars::isSpace(s.back()))
            s.remove_suffix(1);
        return s;
    };
    return ooxml::sameName(trimmed(tableColumn), trimmed(column));
}

} // namespace

ooxml::TableColumnCheck tableColumnCheck(WorkbookSession &book, int sheetPosition, ooxml::CellRef ref, const HeaderRenames &renames)
{
    // The optional sits behind a shared_ptr so every copy of the returned function shares one
    // list, read on first use. book is captured by reference and must outlive the check; renames
    // is captured by value.
    auto tables = std::make_shared<std::optional<std::vector<TableColumns>>>();
    return [&book, sheetPosition, ref, renames, tables](std::optional<std::string_view> name, std::string_view column) {
        if (!*tables)
            *tables = workbookTables(book);
        const auto table = std::find_if((*tables)->begin(), (*tables)->end(), [&](const TableColumns &t) {
            // A named reference looks up its table by name on any sheet. An unnamed one takes the
            // table on sheetPosition whose range holds ref, so with sheetPosition -1 no table is
            // found and the check answers true.
            return name ? ooxml::sameName(t.name, *name) : t.sheetPosition == sheetPosition && t.range.contains(ref);
        });
        if (table == (*tables)->end())
            return true; // a table this workbook does not have, or a cell in none: the application decides
        // A column matches under its current name or under the name renames gives it. If renames
        // maps "Qty" to "Units", [Units] passes before the new header is stored.
        return std::any_of(table->columns.begin(), table->columns.end(), [&](const std::string &c) {
            if (namesColumn(c, column))
                return true;
            const std::optional<std::string> renamed = renames ? renames(c) : std::nullopt;
            return renamed && namesColumn(*renamed, column);
        });
    };
}

} // namespace sheet
