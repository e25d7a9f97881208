#pragma once
// The document property parts: docProps/core.xml (title, author, dates), docProps/app.xml (the
// writing application's properties: company, manager, counts) and docProps/custom.xml (named,
// typed properties). They are reached through the package's own relationships and parsed only
// when a property is asked for; a part is created, with its relationship and content type, only
// when a value is written that has nowhere to go.

#include "sheetserver/ooxml/Document.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ooxml {

namespace ns {
inline constexpr const char *CoreProperties = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
inline constexpr const char *DublinCore = "http://purl.org/dc/elements/1.1/";
inline constexpr const char *DublinCoreTerms = "http://purl.org/dc/terms/";
inline constexpr const char *XmlSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char *ExtendedProperties = "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
inline constexpr const char *CustomProperties = "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties";
inline constexpr const char *DocPropsVTypes = "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
} // namespace ns

// One custom property: its name, its value's element ("lpwstr", "i4", "r8", "bool", "filetime",
// ...; without the "vt:" prefix) and that element's text.
struct CustomProperty
{
    std::string name;
    std::string type;
    std::string text;
};

class DocProps
{
public:
    enum class Part { Core, App };

    explicit DocProps(Document &document) : m_doc(document) {}

    // The text of a core element (by its namespace and local name) or of an app element (its
    // namespace is the part's own; nsUri is ignored); nullopt when the part or element is absent.
    std::optional<std::string> value(Part part, std::string_view nsUri, std::string_view local);
    // Writes the element's text, creating the element and the part as needed. w3cdtf marks a
    // date of the core part with xsi:type="dcterms:W3CDTF", which readers require.
    // Returns false when the text was already that.
    bool setValue(Part part, std::string_view nsUri, std::string_view local, std::string_view text, bool w3cdtf = false);

    std::vector<CustomProperty> customProperties();
    // Gives the custom property at a position (from 0) a new value element of the given type.
    // Returns false when it already had that type and text.
    bool setCustomValue(std::size_t index, std::string_view type, std::string_view text);
    // Appends a custom property (creating the part); returns its position.
    std::size_t addCustom(std::string_view name, std::string_view type, std::string_view text);

    // Gives each title of the app part's TitlesOfParts (the sheets, the names "Sheet1!Name")
    // the text rename returns for it, where it returns one; true when one changed.
    bool renameTitles(const std::function<std::optional<std::string>(std::string_view)> &rename);

private:
    XmlPart *part(std::string_view relType, bool create);
    pugi::xml_node customNode(std::size_t index);

    Document &m_doc;
};

} // namespace ooxml
