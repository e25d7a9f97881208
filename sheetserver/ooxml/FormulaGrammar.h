#pragma once
// Whether a formula is one the application would take, read with the application's formula
// grammar. Every formula the server stores from text it was given (a cell's entry or
// replacement, a defined name's new value) passes this check first: a formula the application
// refuses makes a workbook that shows errors in every cell that uses it, or one that needs
// repairing.
//
// The text is the formula as the file stores it: A1 style, without the leading "=" (a cell's
// <f>, a definedName's text, a table's calculatedColumnFormula).
//
// Read, in order:
//  - operators between operands: prefix + - and @ (implicit intersection), postfix % and #
//    (a spilled range, A1#), infix ^ * / + - & = <> < > <= >=, and the reference operators
//    ":" (range), a space (intersection, between references only) and "," (union, and the
//    separator of arguments), and "~", the union as LibreOffice writes it into files;
//  - operands: numbers (1, .5, 1.5E+3), strings ("a""b"), TRUE and FALSE, error values (#N/A,
//    #DIV/0!, #SPILL!, ...), array constants ({1,2;"a",#N/A}), parentheses, function calls with
//    any number of arguments, empty ones included (IF(A1,,)), and a call of what a call gives
//    (LAMBDA(x,x)(1));
//  - references: A1 cells and ranges ($A$1, A1:B2, A:A, 1:1), defined names, sheet prefixes
//    (Sheet1!A1, 'My Sheet'!A1 with '' inside, Sheet1:Sheet3!A1), other workbooks as files
//    store them ([1]Sheet1!A1, [1]!Name, '[Book.xlsx]Sheet 1'!A1, 'C:\dir\[Book.xlsx]Sheet1'!A1),
//    #REF! after a prefix;
//  - structured references: Table[Col], Table[[#This Row],[Col]], Table[[#Headers],[#Data],
//    [A]:[B]], Table[#Totals], Table[], Table[@Col], Table[@[Col 1]], [@Col] and [[#This Row],
//    [Col]] inside a table, column names with ' before the characters it escapes ([ ] # ').
//    The item specifiers are #All, #Data, #Headers, #Totals and #This Row, in any letter case.
//
// Generous where the application's own rules are uncertain: refusing a formula the application
// or another program wrote stops a run on a good workbook, which is worse than letting an odd
// one through. So defined names are not looked up, nor functions other than the built-in ones
// (an unknown function is the application's #NAME?, not a broken formula), any character
// above ASCII may be part of a name, "," may join references at the top level (print areas
// are stored so), and arrays may hold empty elements. Refused is what no writer stores: an
// operator without its operand (A1**2, A1+), a built-in function's name apart from its
// parenthesis (SUM (A1), SU SUM(A1): a space between two operands intersects references, and
// neither SUM's name nor its result is one), strings, quoted names and brackets that never close, a sheet name that needs
// apostrophes without them (Sheet 1!A1), an unknown item specifier (#Summes) or error value,
// "$" outside a reference, a number that runs into a name (1A).
//
// Beyond the grammar, refused is what the application refuses when the formula is entered:
// a formula longer than 8,192 characters (with its "="), a string longer than 255 characters,
// more than 64 function calls inside one another, a call with more than 255 arguments, a
// built-in function called with fewer or more arguments than it takes (FunctionTable.h),
// structured-reference items that cannot go together (#All or #This Row with another item,
// #Headers with #Totals), and, where the caller says which columns a table has, a column the
// table does not have. These are counted and the reading goes on, so that a caller can tell a
// problem a changed formula brings in from one its original text already had (a file may
// hold a call the application would not take as typed: LibreOffice writes FLOOR(x,1,2)).
// Still read are the forms writers store that look odd: LibreOffice's other workbooks in
// quoted paths (['file:///home/me/Book.xlsx']Sheet1!A1), and a name intersected with a group
// or a function's result (Data (Jan), MyUdf(A1:C5) B2:C2), since only a built-in function is
// known not to give a reference.
//
// R1C1 references are not read: files never store them.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ooxml {

// A problem the reading found: where, why, and what it is without the where (kind), so that
// the same problem in a changed text counts as the same ("arguments of FLOOR", "column Qty of
// Sales", "string length", "unreadable").
struct FormulaProblem
{
    std::size_t offset = 0;
    std::string reason;
    std::string kind;
};

class FormulaSyntax
{
public:
    static FormulaSyntax valid() { return {}; }

    bool isValid() const { return m_problems.empty(); }
    explicit operator bool() const { return isValid(); }
    // The byte offset in the formula of the first problem (0 when valid).
    std::size_t offset() const { return m_problems.empty() ? 0 : m_problems.front().offset; }
    // What is wrong there, in English ("\"#Summes\" is no item of a table reference"); empty
    // when valid.
    std::string errorString() const { return m_problems.empty() ? std::string() : m_problems.front().reason; }

    // Every problem, in the order read. A problem of the grammar ends the reading, so it comes
    // last; the application's limits (a string's length, a function's arguments, a column)
    // are counted and the reading goes on.
    const std::vector<FormulaProblem> &problems() const { return m_problems; }
    void add(FormulaProblem problem) { m_problems.push_back(std::move(problem)); }

    // The problems of this text that original, the text it was changed from, does not have:
    // compared by kind, each kind as often as original has it, wherever it stands.
    FormulaSyntax broughtInSince(const FormulaSyntax &original) const;

private:
    std::vector<FormulaProblem> m_problems;
};

// Whether the table named table has the column: table is the name before a structured
// reference's brackets (Sales of Sales[Qty]), or nullopt for a reference without one ([@Qty]),
// which a formula inside a table makes to its own table; column is the text between the
// item's brackets, spaces included, with its "'" escapes undone. Answers true where it cannot
// tell (a table it does not know), so that only a column known to be missing is refused.
using TableColumnCheck = std::function<bool(std::optional<std::string_view> table, std::string_view column)>;

// Reads formula (as stored, without "=") with the application's grammar and limits. Without
// hasColumn, the columns structured references name are not checked.
[[nodiscard]] FormulaSyntax checkFormulaSyntax(std::string_view formula, const TableColumnCheck &hasColumn = {});

} // namespace ooxml
