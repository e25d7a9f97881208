#pragma once
// The workbook part (workbook.xml): the sheet list (name, sheetId, relationship, state), the
// defined names, workbook properties, workbook protection and calculation properties.

#include "sheetserver/ooxml/PasswordHash.h"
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

    // The same definedName element (fields may differ: one of them may be out of date).
    bool isSameElement(const DefinedName &other) const { return node == other.node; }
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
    // A defined name as the part holds it now: a listed one may have been changed since.
    DefinedName definedName(const DefinedName &name) const;
    // Changes a defined name's formula text (without "="), its name (as stored, with a local
    // name's sheet kept apart in localSheetId), and whether it is hidden; the last tells whether
    // that changed it.
    void setDefinedNameText(const DefinedName &name, std::string_view text);
    void renameDefinedName(const DefinedName &name, std::string_view newName);
    bool setDefinedNameHidden(const DefinedName &name, bool hidden);

    pugi::xml_node workbookPr() const { return m_n.child(m_part.root(), "workbookPr"); }
    // The workbook's code name (workbookPr codeName), "ThisWorkbook" when it has none.
    std::string codeName() const { return workbookPr().attribute("codeName").as_string("ThisWorkbook"); }
    // Dates count from 1904 rather than 1900.
    bool isDate1904() const { return truthy(workbookPr().attribute("date1904")); }
    pugi::xml_node workbookProtection() const { return m_n.child(m_part.root(), "workbookProtection"); }
    pugi::xml_node calcPr() const { return m_n.child(m_part.root(), "calcPr"); }

    // An attribute of the protection element that is true ("lockStructure", "lockWindows").
    bool protectionFlag(const char *attribute) const { return truthy(workbookProtection().attribute(attribute)); }
    // The structure or the windows are locked. The protection element can also hold only a
    // revision lock, which has a password of its own and is no business of these members.
    bool isLocked() const { return protectionFlag("lockStructure") || protectionFlag("lockWindows"); }
    // The password that guards the structure and windows locks.
    PasswordHash protectionHash() const { return readPasswordHash(workbookProtection(), WorkbookHashAttributes); }
    // Locks the structure and/or the windows with a new password hash. Whatever else the
    // protection element holds (a revision lock) stays as it is.
    void protect(const PasswordHash &hash, bool structure, bool windows);
    // Lifts the structure and windows locks and the password that guards them, keeping every
    // other attribute; the element goes only when nothing is left in it. Returns the element as
    // it was, as text, so that restoreWorkbookProtection can put it back exactly.
    std::string unlock();
    // Puts a protection element back exactly as `xml` has it, in place of the one there is.
    void restoreWorkbookProtection(std::string_view xml);

    pugi::xml_node fileSharing() const { return m_n.child(m_part.root(), "fileSharing"); }
    // The password to modify (write reservation); empty when the workbook has none.
    PasswordHash writeReservationHash() const { return readPasswordHash(fileSharing(), FileSharingHashAttributes); }

    // workbookPr's updateLinks: "userSet" (also when absent), "never" or "always"; setting
    // "userSet" drops the attribute.
    std::string updateLinks() const;
    void setUpdateLinks(std::string_view value);
    // The sheet the first workbook view shows (its activeTab), 0 when none says.
    int activeTab() const;

    // Tells readers that cached formula results are stale: calcPr fullCalcOnLoad="1".
    void setFullCalcOnLoad();

private:
    XmlPart &m_part;
    XmlNames m_n;
    std::vector<SheetInfo> m_sheets;
};

} // namespace ooxml
