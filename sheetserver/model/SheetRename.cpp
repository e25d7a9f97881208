#include "sheetserver/model/SheetRename.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/FormulaTokens.h"
#include "sheetserver/ooxml/PartName.h"

#include <initializer_list>

namespace sheet {

namespace {

constexpr std::string_view ChartType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
constexpr std::string_view ChartExType = "application/vnd.ms-office.chartex+xml";
constexpr std::string_view TableType = "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";
constexpr std::string_view PivotCacheType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml";

std::string_view localName(const char *qualified)
{
    const std::string_view name(qualified);
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// node, or the first element among its following siblings (texts and comments are passed).
pugi::xml_node elementFrom(pugi::xml_node node)
{
    while (node && node.type() != pugi::node_element)
        node = node.next_sibling();
    return node;
}

// Rewrites the text of every element whose local name is one of elements, in any namespace
// (the main one's f, formula, formula1, formula2 and the extension lists' xm:f alike).
bool rewriteElements(ooxml::XmlPart &part, std::initializer_list<std::string_view> elements, int context,
                     const FormulaRewrite &rewrite)
{
    bool changed = false;
    const pugi::xml_node root = part.root();
    pugi::xml_node node = root;
    while (node) {
        if (node.type() == pugi::node_element) {
            const std::string_view local = localName(node.name());
            for (const std::string_view e : elements) {
                if (local != e)
                    continue;
                const char *text = node.text().get();
                if (*text) {
                    if (const auto result = rewrite(text, context)) {
                        node.text().set(result->c_str());
                        changed = true;
                    }
                }
                break;
            }
        }
        // Depth first, without recursion.
        if (const pugi::xml_node child = elementFrom(node.first_child())) {
            node = child;
            continue;
        }
        while (node != root && !elementFrom(node.next_sibling()))
            node = node.parent();
        if (node == root)
            break;
        node = elementFrom(node.next_sibling());
    }
    if (changed)
        part.setChanged();
    return changed;
}

// The parts of the package with one of the content types, parsed.
void forEachPartOfType(ooxml::Document &doc, std::initializer_list<std::string_view> types,
                       const std::function<void(ooxml::XmlPart &, std::string_view type)> &visit)
{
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
    for (int i = 0; i < book.sheetCount(); ++i)
        if (i != position && book.sheetName(i).compare(name, Qt::CaseInsensitive) == 0)
            raiseAppError(QStringLiteral("That name is already taken. Try a different one."));
}

} // namespace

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
    for (const int position : book.worksheetPositions())
        changed |= rewriteElements(book.sheetPart(position).part(), {"f", "formula", "formula1", "formula2"}, position, rewrite);
    forEachPartOfType(book.document().document(), {ChartType, ChartExType, TableType}, [&](ooxml::XmlPart &part, std::string_view type) {
        if (type == TableType)
            changed |= rewriteElements(part, {"calculatedColumnFormula", "totalsRowFormula"}, -1, rewrite);
        else
            changed |= rewriteElements(part, {"f"}, -1, rewrite);
    });
    if (changed) {
        book.dropSearchTexts();
        book.markChanged();
    }
    return changed;
}

void renameInPartTitles(WorkbookSession &book, const std::function<std::optional<std::string>(std::string_view)> &rename)
{
    ooxml::Document &doc = book.document().document();
    const auto rel = doc.relationships("/").firstOfType("extended-properties");
    if (!rel || rel->part.empty())
        return;
    ooxml::XmlPart *part = doc.part(rel->part);
    if (!part)
        return;
    pugi::xml_node titles;
    for (pugi::xml_node n = part->root().first_child(); n && !titles; n = n.next_sibling())
        if (localName(n.name()) == "TitlesOfParts")
            titles = n;
    for (pugi::xml_node vector = titles.first_child(); vector; vector = vector.next_sibling()) {
        for (pugi::xml_node entry = vector.first_child(); entry; entry = entry.next_sibling()) {
            if (localName(entry.name()) != "lpstr")
                continue;
            if (const auto text = rename(entry.text().get())) {
                entry.text().set(text->c_str());
                part->setChanged();
            }
        }
    }
}

void renameSheet(WorkbookSession &book, int position, const QString &newName)
{
    book.checkOpen();
    const QString oldName = book.sheetName(position);
    if (newName == oldName)
        return;
    if (book.protectionFlag("lockStructure"))
        raiseAppError(QStringLiteral("Unable to set the Name property of the Worksheet class"));
    checkSheetName(book, position, newName);

    const std::string from = oldName.toStdString();
    const std::string to = newName.toStdString();
    rewriteFormulas(book, [&](std::string_view formula, int) { return ooxml::renameSheetInFormula(formula, from, to); });
    // A pivot cache names its source sheet in an attribute, not in a formula.
    forEachPartOfType(book.document().document(), {PivotCacheType}, [&](ooxml::XmlPart &part, std::string_view) {
        const pugi::xml_node source = part.main().child(part.main().child(part.root(), "cacheSource"), "worksheetSource");
        pugi::xml_attribute sheet = source.attribute("sheet");
        if (sheet && ooxml::sameName(sheet.value(), from)) {
            sheet.set_value(to.c_str());
            part.setChanged();
        }
    });
    // Sheets are listed by name, sheet-level names as "Sheet1!Name".
    renameInPartTitles(book, [&](std::string_view title) -> std::optional<std::string> {
        if (ooxml::sameName(title, from))
            return to;
        return ooxml::renameSheetInFormula(title, from, to);
    });
    book.document().workbook().setSheetName(position, to);
    book.markChanged();
}

} // namespace sheet
