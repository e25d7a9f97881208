#pragma once
// The workbook part (workbook.xml): the sheet list (name, sheetId, relationship, state), the
// defined names, workbook properties, workbook protection and calculation properties.

#include "sheetserver/ooxml/Relationships.h"
#include "sheetserver/ooxml/XmlPart.h"

#include <string>
#include <vector>

namespace ooxml {

struct SheetInfo
{
    enum class Kind { Worksheet, Chartsheet, Dialogsheet, Macrosheet, Other };

    std::string name;
    unsigned sheetId = 0;
    std::string relationshipId;
    std::string state;     // "visible" (also when absent), "hidden", "veryHidden"
    std::string partName;  // empty when the relationship is missing
    Kind kind = Kind::Other;
    pugi::xml_node node;
};

struct DefinedName
{
    std::string name;
    std::string text;      // the formula, without "="
    int localSheetId = -1; // the sheet's position when local to one sheet
    bool hidden = false;
    pugi::xml_node node;
};

class WorkbookPart
{
public:
    WorkbookPart(XmlPart &part, const Relationships &relationships);

    XmlPart &part() { return m_part; }
    const XmlNames &names() const { return m_n; }

    const std::vector<SheetInfo> &sheets() const { return m_sheets; }
    // Gives the sheet at a position of the sheet list (from 0) a new name; references to it are
    // the caller's to follow.
    void setSheetName(int index, std::string_view name);
    std::vector<DefinedName> definedNames() const;
    // Changes a defined name's formula text (without "=").
    void setDefinedNameText(const DefinedName &name, std::string_view text);

    pugi::xml_node workbookPr() const { return m_n.child(m_part.root(), "workbookPr"); }
    pugi::xml_node workbookProtection() const { return m_n.child(m_part.root(), "workbookProtection"); }
    pugi::xml_node calcPr() const { return m_n.child(m_part.root(), "calcPr"); }

    // Removes the workbook protection element and returns it as text, so that putting the same
    // text back restores it exactly; empty when there is none.
    std::string takeWorkbookProtection();
    void restoreWorkbookProtection(std::string_view xml);

    // Tells readers that cached formula results are stale: calcPr fullCalcOnLoad="1".
    void setFullCalcOnLoad();

private:
    XmlPart &m_part;
    XmlNames m_n;
    std::vector<SheetInfo> m_sheets;
};

} // namespace ooxml
