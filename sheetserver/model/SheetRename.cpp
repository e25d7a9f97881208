/*
 * Renames a worksheet and rewrites every formula in the workbook through one callback.
 * rewriteFormulas walks defined names, each worksheet's cells, and the formulas held by its
 * drawing, form controls, legacy shapes and embedded controls. It then walks the chart,
 * chart-shape and table parts, found by content type, and gives each formula the sheet it is seen
 * from. renameSheet checks the new name before anything else, runs that walk with a sheet-name
 * substitution, updates pivot cache sources and the document properties' titles, and sets the
 * sheet's name last. Any change drops the workbook's search texts and marks it changed.
 */
#include "sheetserver/model/SheetRename.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/ShapeLegacy.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/ControlProperties.h"
#include "sheetserver/ooxml/DocProps.h"
#include "sheetserver/ooxml/Drawing.h"
#include "sheetserver/ooxml/FormulaTokens.h"
#include "sheetserver/ooxml/PartName.h"
#include "sheetserver/ooxml/PivotCacheDefinition.h"
#include "sheetserver/ooxml/TablePart.h"

#include <initializer_list>

namespace sheet {

namespace {

// Content types that pick out the parts rewriteFormulas and renameSheet visit; a part is matched
// by the content type the package declares for it, not by its path.
constexpr std::string_view ChartType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
constexpr std::string_view ChartExType = "application/vnd.ms-office.chartex+xml";
constexpr std::string_view ChartShapesType = "application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml";
constexpr std::string_view PivotCacheType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml";

// Rewrites every formula element of a part (their local names, in any namespace) as seen from
// a sheet (context, -1 for none).
bool rewriteElements(ooxml::XmlPart &part, std::initializer_list<std::string_view> elements, int context,
                     const FormulaRewrite &rewrite)
{
    return ooxml::rewriteElementTexts(part, elements, [&](std::string_view text) { return rewrite(text, context); });
}

// Formulas held in attributes, by element and attribute (local names, in any namespace).
struct FormulaAttribute
{
    std::string_view element, attribute;
};

// A shape's cell link (the cell whose text it shows) and a linked picture's cells.
constexpr FormulaAttribute DrawingFormulas[] = {{"sp", "textlink"}, {"cameraTool", "cellRange"}};
// A form control's linked cell, list range, text source and group, in its properties part.
constexpr FormulaAttribute ControlFormulas[] = {
    {"formControlPr", "fmlaLink"}, {"formControlPr", "fmlaRange"}, {"formControlPr", "fmlaTxbx"}, {"formControlPr", "fmlaGroup"}};
// An embedded control's linked cell and list range, in the worksheet.
constexpr FormulaAttribute SheetControlFormulas[] = {{"controlPr", "linkedCell"}, {"controlPr", "listFillRange"}};

// Visits every element whose local name matches an entry of where. For each attribute with the
// matching local name and a non-empty value, it stores the rewrite's result; any prefix is
// stripped first, so "x:fmlaLink" counts as "fmlaLink". The part is marked for saving only when
// some value changed.
template<std::size_t N>
bool rewriteAttributes(ooxml::XmlPart &part, const FormulaAttribute (&where)[N], int context, const FormulaRewrite &rewrite)
{
    bool changed = false;
    // From the document node, so that the root element is looked at too.
    part.document().find_node([&](pugi::xml_node node) {
        const std::string_view local = ooxml::localNameOf(node);
        for (const FormulaAttribute &f : where) {
            if (local != f.element)
                continue;
            for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
                std::string_view name = a.name();
                if (const std::size_t colon = name.find(':'); colon != std::string_view::npos)
                    name.remove_prefix(colon + 1);
                if (name != f.attribute || !*a.value())
                    continue;
                if (const std::optional<std::string> text = rewrite(a.value(), context)) {
                    a.set_value(text->c_str());
                    changed = true;
                }
            }
        }
        // Returning false keeps find_node walking, so every node of the part is visited rather
        // than only the first match.
        return false;
    });
    if (changed)
        part.setChanged();
    return changed;
}

// The formulas of a worksheet's drawings and controls: its drawing's shapes, its form
// controls' properties and legacy shapes, and its embedded controls.
bool rewriteObjectFormulas(WorkbookSession &book, int position, const FormulaRewrite &rewrite)
{
    // Embedded control attributes live in the worksheet part itself, read through partOutsideRows.
    // The drawing, when the sheet names one, and each form control's properties part are separate
    // parts and are skipped when doc.part gives null. Every formula here is seen from the sheet at
    // position.
    ooxml::Document &doc = book.document().document();
    ooxml::XmlPart &sheet = book.sheetPart(position).partOutsideRows();
    bool changed = rewriteAttributes(sheet, SheetControlFormulas, position, rewrite);
    const std::string drawing = ooxml::drawingPartOf(doc, sheet);
    if (ooxml::XmlPart *part = drawing.empty() ? nullptr : doc.part(drawing))
        changed |= rewriteAttributes(*part, DrawingFormulas, position, rewrite);
    for (const std::string &properties : ooxml::controls::propertiesParts(doc, sheet))
        if (ooxml::XmlPart *part = doc.part(properties))
            changed |= rewriteAttributes(*part, ControlFormulas, position, rewrite);
    changed |= rewriteLegacyFormulas(book, position, [&](std::string_view text) { return rewrite(text, position); });
    return changed;
}

// The parts of the package with one of the content types, parsed.
void forEachPartOfType(ooxml::Document &doc, std::initializer_list<std::string_view> types,
                       const std::function<void(ooxml::XmlPart &, std::string_view type)> &visit)
{
    // Each package entry is turned into a part name and looked up in the content types. The break
    // after the first equal type means a part is visited at most once, with the type it matched.
    for (const std::string &entry : doc.package().entryNames()) {
        const std::string part = ooxml::partname::fromEntry(entry);
        const std::string type = doc.contentTypes().contentType(part);
        for (const std::string_view t : types) {
            if (type != t)
                continue;
            if (ooxml::XmlPart *xml = doc.part(part))
                visit(*xml, t);
            break;
        }
    }
}

const QString InvalidSheetName = QStringLiteral(
    "You typed an invalid name for a sheet or chart. Make sure that:\n\n"
    "The name that you type does not exceed 31 characters.\n"
    "The name does not contain any of the following characters:  :  \\  /  ?  *  [  or  ]\n"
    "You did not leave the name blank.");

void checkSheetName(WorkbookSession &book, int position, const QString &name)
{
    static const QString forbidden = QStringLiteral(":\\/?*[]");
    bool valid = !name.isEmpty() && name.size() <= 31 && !name.startsWith(QLatin1Char('\''))
                 && !name.endsWith(QLatin1Char('\''));
    for (const QChar c : name)
        valid = valid && !forbidden.contains(c);
    // The application keeps "History" for its change-tracking sheet.
    if (!valid || name.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0)
        raiseAppError(InvalidSheetName);
    requireStorableText(name, QStringLiteral("The name of sheet '%1'").arg(book.sheetName(position)));
    for (int i = 0; i < book.sheetCount(); ++i)
        if (i != position && book.sheetName(i).compare(name, Qt::CaseInsensitive) == 0)
            raiseAppError(QStringLiteral("That name is already taken. Try a different one."));
}

} // namespace

// Defined names are rewritten as seen from their localSheetId, worksheet cells and object formulas
// from their own position, and chart, chart-shape and table parts with -1. Tables rewrite only
// their calculated-column and totals formulas, chart-shape parts the DrawingFormulas attributes,
// and charts every f element.
bool rewriteFormulas(WorkbookSession &book, const FormulaRewrite &rewrite)
{
    bool changed = false;
    ooxml::WorkbookPart &wb = book.document().workbook();
    for (const ooxml::DefinedName &name : wb.definedNames()) {
        if (const auto text = rewrite(name.text, name.localSheetId)) {
            wb.setDefinedNameText(name, *text);
            changed = true;
        }
    }
    for (const int position : book.worksheetPositions()) {
        changed |= book.sheetPart(position).rewriteFormulas([&](std::string_view text) { return rewrite(text, position); });
        changed |= rewriteObjectFormulas(book, position, rewrite);
    }
    forEachPartOfType(book.document().document(), {ChartType, ChartExType, ChartShapesType, ooxml::contenttype::Table},
                      [&](ooxml::XmlPart &part, std::string_view type) {
        if (type == ooxml::contenttype::Table)
            changed |= rewriteElements(part, {"calculatedColumnFormula", "totalsRowFormula"}, -1, rewrite);
        else if (type == ChartShapesType)
            changed |= rewriteAttributes(part, DrawingFormulas, -1, rewrite);
        else
            changed |= rewriteElements(part, {"f"}, -1, rewrite);
    });
    // Only a real change drops the cached search texts and marks the workbook changed, so a
    // rewrite that touches nothing leaves no trace.
    if (changed) {
        book.dropSearchTexts();
        book.markChanged();
    }
    return changed;
}

void renameInPartTitles(WorkbookSession &book, const std::function<std::optional<std::string>(std::string_view)> &rename)
{
    ooxml::DocProps(book.document().document()).renameTitles(rename);
}

void renameSheet(WorkbookSession &book, int position, const QString &newName)
{
    book.checkOpen();
    const QString oldName = book.sheetName(position);
    // The comparison is case-sensitive, so giving a sheet its own name returns before any check
    // and never raises, while a change of letter case goes on.
    if (newName == oldName)
        return;
    if (book.protectionFlag("lockStructure"))
        raiseAppError(QStringLiteral("Unable to set the Name property of the Worksheet class"));
    // All checks run before the first rewrite, so a refused name leaves every part as it was.
    checkSheetName(book, position, newName);

    const std::string from = oldName.toStdString();
    const std::string to = newName.toStdString();
    // The context argument is ignored: a reference to the sheet is renamed wherever it is seen
    // from.
    rewriteFormulas(book, [&](std::string_view formula, int) { return ooxml::renameSheetInFormula(formula, from, to); });
    // A pivot cache names its source sheet in an attribute, not in a formula.
    forEachPartOfType(book.document().document(), {PivotCacheType}, [&](ooxml::XmlPart &part, std::string_view) {
        ooxml::PivotCacheDefinition(part).renameSourceSheet(from, to);
    });
    // Sheets are listed by name, sheet-level names as "Sheet1!Name".
    renameInPartTitles(book, [&](std::string_view title) -> std::optional<std::string> {
        // A title equal to the old name, compared by sameName, is the sheet itself: with "Sales"
        // renamed to "Q1", the title "Sales" becomes "Q1". Any other title, such as "Sales!Total",
        // goes through the formula rename and becomes "Q1!Total".
        if (ooxml::sameName(title, from))
            return to;
        return ooxml::renameSheetInFormula(title, from, to);
    });
    // The sheet list entry is renamed after every reference, and markChanged runs even when no
    // formula named the sheet.
    book.document().workbook().setSheetName(position, to);
    book.markChanged();
}

} // namespace sheet
