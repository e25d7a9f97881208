#pragma once
// Renaming a worksheet, and the walk over a workbook's formulas that renaming a sheet or a
// defined name needs: every place that can refer to either follows the new name, so that the
// workbook computes after the rename what it computed before.

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sheet {

class WorkbookSession;

// The new text of a formula (without "="), or nullopt to leave it. context is the position in
// the sheet list of the sheet the formula is seen from (a cell's sheet, a sheet-level name's
// sheet), or -1 for a workbook-level name, a chart or a table.
using FormulaRewrite = std::function<std::optional<std::string>(std::string_view formula, int context)>;

// Applies rewrite to every formula of the workbook: cells (plain, shared, array), data
// validation and conditional formats (extension lists included), defined names, chart series
// and titles, table formulas, and the cells that shapes and controls are linked to (text boxes,
// linked pictures, form controls in both their forms, embedded controls). Hyperlinks are no
// formulas: their locations stay as written. Changed parts are marked for saving and the workbook as changed.
// Returns whether anything changed.
bool rewriteFormulas(WorkbookSession &book, const FormulaRewrite &rewrite);

// Follows a rename in the titles of the sheets and names that the extended properties list
// (TitlesOfParts), which file browsers show: rename gives an entry's new text, or nullopt.
void renameInPartTitles(WorkbookSession &book, const std::function<std::optional<std::string>(std::string_view)> &rename);

// Worksheet.Name put: checks the name as the application does and raises its error, then
// renames the sheet at position (in the sheet list) and every reference to it. Giving a sheet
// its own name changes nothing.
void renameSheet(WorkbookSession &book, int position, const QString &newName);

} // namespace sheet
