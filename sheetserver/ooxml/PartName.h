#pragma once
// Part names ("/xl/worksheets/sheet1.xml") and the rules that join them: a relationship's
// target is a URI relative to its source part's folder, with %-escapes and ".." segments.

#include <string>
#include <string_view>

namespace ooxml::partname {

// "/xl/workbook.xml" -> "xl/workbook.xml" (the zip entry), and back.
std::string toEntry(std::string_view partName);
std::string fromEntry(std::string_view entryName);

// The folder of a part, with its closing "/" ("/xl/worksheets/sheet1.xml" -> "/xl/worksheets/").
std::string folder(std::string_view partName);

// The relationships part of a part: "/xl/workbook.xml" -> "/xl/_rels/workbook.xml.rels"; the
// package's own relationships ("/") -> "/_rels/.rels".
std::string relationshipsOf(std::string_view partName);

// The part a relative (or absolute) target names, seen from sourcePart ("/" for the package).
std::string resolve(std::string_view sourcePart, std::string_view target);

// The shortest target that names part from sourcePart's folder.
std::string relativeTarget(std::string_view sourcePart, std::string_view part);

// The extension without its dot, lower-cased ("xml", "rels", "bin").
std::string extension(std::string_view partName);

// The name lower-cased in ASCII: a key under which part names compare as they should.
std::string folded(std::string_view name);

// ASCII case-insensitive equality, as part names compare.
bool equal(std::string_view a, std::string_view b);

} // namespace ooxml::partname
