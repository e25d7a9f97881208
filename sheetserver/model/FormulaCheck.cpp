/*
 * Checks a formula's text before it is stored and raises the application's error, naming the
 * target place and the formula, when the check fails. When a problem is found in a changed
 * formula, the original's problems are compared with it so that only problems the change
 * introduced refuse it.
 */
#include "sheetserver/model/FormulaCheck.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/FormulaGrammar.h"
#include "sheetserver/ooxml/FormulaTokens.h"

namespace sheet {

void requireValidFormula(std::string_view formula, const QString &place, const ooxml::TableColumnCheck &hasColumn,
                         std::string_view original)
{
    ooxml::FormulaSyntax syntax = ooxml::checkFormulaSyntax(formula, hasColumn);
    // Only on failure, and only for a change, is the original checked. The result then keeps just
    // the problems the original did not have, so an inherited problem no longer counts as a
    // failure.
    if (!syntax && !original.empty())
        syntax = syntax.broughtInSince(ooxml::checkFormulaSyntax(original, hasColumn));
    if (syntax)
        return;
    // For example: "There's a problem with this formula in 'My Sheet'!C2: =SUM( (…)", with the
    // syntax error's own text in the parentheses.
    raiseAppError(QStringLiteral("There's a problem with this formula in %1: =%2 (%3)")
                      .arg(place, QString::fromUtf8(formula.data(), qsizetype(formula.size())),
                           QString::fromStdString(syntax.errorString())));
}

void requireValidCellFormula(WorkbookSession &book, int sheetPosition, ooxml::CellRef ref, std::string_view formula,
                             const HeaderRenames &renames, std::string_view original)
{
    requireValidFormula(formula, cellPlace(book, sheetPosition, ref), tableColumnCheck(book, sheetPosition, ref, renames), original);
}

QString cellPlace(WorkbookSession &book, int sheetPosition, ooxml::CellRef ref)
{
    // The name is quoted only where quotedSheetName decides it is needed, then "!" and the cell's
    // own text follow.
    return QString::fromStdString(ooxml::quotedSheetName(book.sheetName(sheetPosition).toStdString()) + '!' + ref.toString());
}

} // namespace sheet
