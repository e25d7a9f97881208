#pragma once
// Form controls beyond their legacy drawing: the worksheet's control elements
// (<controls><control shapeId name r:id>) and the control-properties parts they reach
// (xl/ctrlProps/ctrlPropN.xml, which hold a control's state: checked, linked cell, list range,
// ...). A control element names its legacy shape by that shape's number (VmlDrawing::Shape::shapeId).
//
// Writers wrap these elements in mc:AlternateContent at either level: each <control> in its own
// wrapper (a Choice, often with a plain Fallback copy), and, as the application does since its
// 2010 format, <controls> itself in a Choice (with or without a Fallback). Controls are found
// through every Choice and Fallback; the first copy in document order is the Choice's.

#include "sheetserver/ooxml/Document.h"
#include "sheetserver/ooxml/XmlPart.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ooxml::controls {

inline constexpr std::string_view PropertiesType = "application/vnd.ms-excel.controlproperties+xml";

// The control-properties parts the worksheet reaches, each once.
std::vector<std::string> propertiesParts(Document &doc, const XmlPart &worksheetPart);

// The name the worksheet's control element gives the shape; nullopt when it has none.
std::optional<std::string> name(const XmlPart &worksheetPart, unsigned shapeId);

// Removes every control element of the shape, each with the mc:AlternateContent that wraps it
// alone; then each <controls> left empty, with the wrapper that held nothing else; then the
// relationships of the removed elements that no control uses any more, and the
// control-properties parts (and their content types) nothing reaches any more. False when the
// sheet had no such element.
bool remove(Document &doc, XmlPart &worksheetPart, unsigned shapeId);

} // namespace ooxml::controls
