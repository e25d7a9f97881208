#pragma once
// [Content_Types].xml: the content type of every part, by an Override for the part's name or a
// Default for its extension (both compared without regard to ASCII case).

#include "sheetserver/ooxml/XmlPart.h"

#include <string>
#include <string_view>

namespace ooxml {

namespace contenttype {
inline constexpr std::string_view Workbook = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr std::string_view WorkbookMacro = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
inline constexpr std::string_view Template = "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
inline constexpr std::string_view TemplateMacro = "application/vnd.ms-excel.template.macroEnabled.main+xml";
inline constexpr std::string_view AddIn = "application/vnd.ms-excel.addin.macroEnabled.main+xml";
inline constexpr std::string_view BinaryWorkbook = "application/vnd.ms-excel.sheet.binary.macroEnabled.main";
inline constexpr std::string_view SharedStrings = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr std::string_view Relationships = "application/vnd.openxmlformats-package.relationships+xml";
} // namespace contenttype

class ContentTypes
{
public:
    explicit ContentTypes(XmlPart &part) : m_part(part) {}

    // The part's content type; empty when neither an Override nor a Default names it.
    std::string contentType(std::string_view partName) const;

    // Sets the Override for a part (adding it, or changing the one there is).
    void setOverride(std::string_view partName, std::string_view type);
    void removeOverride(std::string_view partName);
    // Adds a Default for an extension that has none.
    void ensureDefault(std::string_view extension, std::string_view type);
    // Removes the Default for an extension (when no part of it is left).
    void removeDefault(std::string_view extension);

private:
    pugi::xml_node findOverride(std::string_view partName) const;

    XmlPart &m_part;
};

} // namespace ooxml
