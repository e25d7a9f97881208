#pragma once
// Formula text as the file stores it (A1 style, without the leading "="), cut into tokens so
// that renaming a sheet or a defined name rewrites only real references: never text inside a
// string literal, a structured reference, a function's name, or a reference into another
// workbook ([1]Sheet1!A1) that only happens to spell the same sheet name. Renaming a table's
// column rewrites only the structured references to that table's column.
//
// Texts are UTF-8; bytes from 0x80 up count as name characters, so non-ASCII sheet and
// defined names are single tokens.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ooxml {

struct FormulaToken
{
    enum class Kind {
        String,      // "text", with "" inside
        Number,      // 12, 1.5E+3
        Error,       // #REF!, #N/A
        Function,    // a name directly followed by "("
        Identifier,  // a cell or range end (A1, $B$2), a defined name, TRUE, a table's name
        SheetPrefix, // Sheet1!, 'My Sheet'!, Sheet1:Sheet3!, [1]Sheet1!, [1]! - up to and with "!"
        Bracketed,   // a structured reference's brackets ([Col], [[#This Row],[Col]])
        Other,       // operators, separators, parentheses, spaces, braces
    };

    Kind kind = Kind::Other;
    std::size_t begin = 0;
    std::size_t length = 0;
    // SheetPrefix: the sheet names as written (quotes undone); last empty unless a 3D range
    // (Sheet1:Sheet3!); external when the prefix names another workbook ("[1]", a path).
    std::string firstSheet, lastSheet;
    bool external = false;

    std::string_view text(std::string_view formula) const { return formula.substr(begin, length); }
};

std::vector<FormulaToken> tokenizeFormula(std::string_view formula);

// A sheet name as a reference writes it before "!": as it is when it may stand bare, else in
// apostrophes with apostrophes doubled ('My Sheet', 'It''s', '2024').
std::string quotedSheetName(std::string_view sheetName);

// Whether a bare word reads as a cell reference in A1 style (B7, XFD1048576) or R1C1 style
// (R, C, R1C1, RC2): such a word cannot name a defined name and must be quoted as a sheet name.
bool readsAsReference(std::string_view word);

// ASCII-and-Unicode case-insensitive equality of two UTF-8 names, as sheet and defined names
// compare.
bool sameName(std::string_view a, std::string_view b);

// The formula with every reference to the sheet oldName (not through another workbook) now
// naming newName, quoted as newName needs; nullopt when nothing referred to it.
std::optional<std::string> renameSheetInFormula(std::string_view formula, std::string_view oldName,
                                                std::string_view newName);

// The formula with every use of a defined name oldName replaced by newName. A use is an
// identifier that is not a function, a table name or a cell reference; qualifies(sheet) says
// whether a use refers to the renamed name: sheet is the sheet its prefix names ("Sheet1" of
// Sheet1!Rate), empty for a use through the workbook itself ([0]!Rate, as charts write
// workbook-level names), or nullopt for a use without a prefix. nullopt when nothing changed.
std::optional<std::string> renameDefinedNameInFormula(
    std::string_view formula, std::string_view oldName, std::string_view newName,
    const std::function<bool(std::optional<std::string_view> sheet)> &qualifies);

// The formula with every structured reference to the column oldName of a table naming newName
// instead, with the apostrophe escapes structured references need ("[", "]", "#", "'").
// refersToTable says whether a reference is to the table whose column was renamed: it gets
// the table's name before the brackets (Sales[Qty]), or nullopt for a reference without one
// ([@Qty], [[#This Row],[Qty]]), which a formula inside a table makes to its own table.
// Column names compare as names do, ignoring case. nullopt when nothing changed.
std::optional<std::string> renameTableColumnInFormula(
    std::string_view formula, std::string_view oldName, std::string_view newName,
    const std::function<bool(std::optional<std::string_view> table)> &refersToTable);

} // namespace ooxml
