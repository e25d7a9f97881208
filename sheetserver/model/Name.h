#pragma once
// A defined name of a workbook (workbook.xml's definedName), and the rules the application
// applies to names. A name local to a sheet shows as "Sheet1!Rate" ('My Sheet'!Rate when the
// sheet needs quotes); a built-in name drops its stored "_xlnm." prefix ("Sheet1!Print_Area").

#include "sheetserver/model/WorkbookChild.h"

#include <pugixml.hpp>

#include <QString>

namespace sheet {

class Name : public WorkbookChild
{
public:
    // node: the definedName element, which lives as long as the workbook part.
    Name(std::shared_ptr<WorkbookSession> session, pugi::xml_node node) : WorkbookChild(std::move(session)), m_node(node) {}

    // The name as the application shows it, with its sheet when it is local to one.
    QString displayName() const;
    // "=" and the formula; Value and RefersTo are the same text.
    QString refersTo() const;
    void setRefersTo(const ole::Variant &value);
    // Renames the name, and every formula that uses it follows.
    void rename(const QString &newName);

    // The display name of a definedName element.
    static QString displayName(WorkbookSession &book, pugi::xml_node node);

protected:
    const char *className() const override { return "Name"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    int localSheet() const;
    int index() const;

    pugi::xml_node m_node;
};

// Whether text may name a defined name: a letter, "_" or "\" first, then letters, digits, "_",
// "." and "\"; at most 255 characters; not something that reads as a cell reference (A1,
// R1C1, R, C).
bool isValidDefinedName(const QString &text);

} // namespace sheet
