#pragma once
// The text of a DrawingML text body (xdr:txBody of a shape, a:txBody of a table cell) as one
// string, and edits of ranges of it.
//
// Paragraphs (a:p) are joined by a line feed, as the application's Characters report them; a
// line break inside a paragraph (a:br) reads as a vertical tab, the application's character for
// it, so a text written back keeps paragraphs and line breaks apart. Fields (a:fld) read as
// their current text. Positions are UTF-16 code units from 0.
//
// An edit keeps every paragraph it does not touch exactly as it was; the paragraphs it touches
// are rebuilt from runs that keep their own properties, and the inserted text takes the
// properties of the character where the edited range starts (of the one before it at the end
// of a paragraph or of the text).

#include <QString>

#include <pugixml.hpp>

namespace ooxml::drawingtext {

QString text(pugi::xml_node textBody);

// Replaces length characters from start with replacement (both clamped to the text). A
// carriage return in replacement ends a paragraph; characters XML cannot hold are written as
// the "_xHHHH_" escapes the text's runs are read with.
void replace(pugi::xml_node textBody, int start, int length, const QString &replacement);

// Adds an empty text body (bodyPr, lstStyle, one paragraph) as the last child of parent
// before `before` (or last when null), named qualifiedName ("xdr:txBody", "a:txBody");
// drawingMlPrefix is the prefix of the DrawingML main namespace in scope ("a:").
pugi::xml_node createTextBody(pugi::xml_node parent, pugi::xml_node before, const char *qualifiedName,
                              const std::string &drawingMlPrefix);

} // namespace ooxml::drawingtext
