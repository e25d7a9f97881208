#include "sheetserver/model/RowsColumns.h"

#include "sheetserver/ooxml/Worksheet.h"

#include <algorithm>
#include <cstring>

namespace sheet {

namespace {

bool truthy(pugi::xml_attribute a)
{
    return a && (std::strcmp(a.value(), "1") == 0 || std::strcmp(a.value(), "true") == 0);
}

// A height or width attribute that is there and 0.
bool zero(pugi::xml_attribute a)
{
    return a && a.as_double(1) == 0;
}

pugi::xml_node sheetFormat(const ooxml::Worksheet &sheet)
{
    const ooxml::XmlPart &part = sheet.partOutsideRows();
    return part.main().child(part.root(), "sheetFormatPr");
}

pugi::xml_node rowElement(ooxml::Worksheet &sheet, int row)
{
    const ooxml::XmlNames &n = sheet.part().main();
    const pugi::xml_node data = n.child(sheet.part().root(), "sheetData");
    for (pugi::xml_node r = n.child(data, "row"); r; r = n.next(r, "row"))
        if (r.attribute("r").as_int() == row)
            return r;
    return {};
}

pugi::xml_node columnElement(ooxml::Worksheet &sheet, int column)
{
    const ooxml::XmlNames &n = sheet.part().main();
    for (pugi::xml_node cols = n.child(sheet.part().root(), "cols"); cols; cols = n.next(cols, "cols"))
        for (pugi::xml_node col = n.child(cols, "col"); col; col = n.next(col, "col"))
            if (column >= col.attribute("min").as_int() && column <= col.attribute("max").as_int())
                return col;
    return {};
}

void setAttribute(pugi::xml_node node, const char *name, const char *value)
{
    pugi::xml_attribute a = node.attribute(name);
    (a ? a : node.append_attribute(name)).set_value(value);
}

} // namespace

HiddenRowsColumns::HiddenRowsColumns(const ooxml::Worksheet &sheet)
{
    const ooxml::XmlPart &part = sheet.partOutsideRows();
    const ooxml::XmlNames &n = part.main();
    m_rowsByDefault = truthy(sheetFormat(sheet).attribute("zeroHeight"));
    sheet.forEachRow([this](int row, pugi::xml_node r) {
        m_rows.emplace_back(row, truthy(r.attribute("hidden")) || zero(r.attribute("ht")));
    }, ooxml::Worksheet::RowParts::StartTags);
    std::sort(m_rows.begin(), m_rows.end());
    for (pugi::xml_node cols = n.child(part.root(), "cols"); cols; cols = n.next(cols, "cols"))
        for (pugi::xml_node col = n.child(cols, "col"); col; col = n.next(col, "col"))
            if (truthy(col.attribute("hidden")) || zero(col.attribute("width")))
                m_columns.emplace_back(col.attribute("min").as_int(), col.attribute("max").as_int());
}

bool HiddenRowsColumns::isRowHidden(int row) const
{
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), std::pair<int, bool>(row, false));
    if (it != m_rows.end() && it->first == row)
        return it->second;
    return m_rowsByDefault;
}

bool HiddenRowsColumns::isColumnHidden(int column) const
{
    for (const auto &[min, max] : m_columns)
        if (column >= min && column <= max)
            return true;
    return false;
}

void setRowHidden(ooxml::Worksheet &sheet, int row, bool hidden)
{
    sheet.setRowHidden(row, hidden);
    if (hidden)
        return;
    // What still hides the row: a height of 0, or the sheet's default for rows it lists not.
    pugi::xml_node element = rowElement(sheet, row);
    const bool byDefault = !element && truthy(sheetFormat(sheet).attribute("zeroHeight"));
    if (!byDefault && !zero(element.attribute("ht")))
        return;
    if (!element) {
        sheet.setRowHidden(row, true); // makes the row element
        sheet.setRowHidden(row, false);
        element = rowElement(sheet, row);
    }
    const char *height = sheetFormat(sheet).attribute("defaultRowHeight").value();
    setAttribute(element, "ht", *height ? height : "15");
    setAttribute(element, "customHeight", "1");
    sheet.part().setChanged();
}

void setColumnHidden(ooxml::Worksheet &sheet, int column, bool hidden)
{
    sheet.setColumnHidden(column, hidden);
    if (hidden || !zero(columnElement(sheet, column).attribute("width")))
        return;
    // A width of 0 hides the column too: this column alone (split from its span) gets the
    // sheet's default width.
    sheet.setColumnHidden(column, true);
    sheet.setColumnHidden(column, false);
    pugi::xml_node element = columnElement(sheet, column);
    const char *width = sheetFormat(sheet).attribute("defaultColWidth").value();
    setAttribute(element, "width", *width ? width : "9.140625");
    element.remove_attribute("customWidth");
    sheet.part().setChanged();
}

} // namespace sheet
