#pragma once
// Form controls beyond their legacy drawing: the worksheet's control elements
// (<controls><control shapeId name r:id>, often inside mc:AlternateContent with a plain
// fallback copy) and the control-properties parts they reach (xl/ctrlProps/ctrlPropN.xml,
// which hold a control's state: checked, linked cell, list range, ...). A control element names
// its legacy shape by that shape's number (VmlDrawing::Shape::shapeId).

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

// Removes every control element of the shape (the mc:AlternateContent that holds them, and
// <controls> when no control is left in it), their relationships, and the control-properties
// parts nothing reaches any more. False when the sheet had no such element.
bool remove(Document &doc, XmlPart &worksheetPart, unsigned shapeId);

} // namespace ooxml::controls
