#include "sheetserver/ooxml/FormulaGrammar.h"

#include "sheetserver/ooxml/CellRef.h"
#include "sheetserver/ooxml/FormulaChars.h"
#include "sheetserver/ooxml/FunctionTable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

namespace ooxml {

using namespace formulachars;

FormulaSyntax FormulaSyntax::broughtInSince(const FormulaSyntax &original) const
{
    std::map<std::string_view, int> had;
    for (const FormulaProblem &p : original.m_problems)
        ++had[p.kind];
    FormulaSyntax brought;
    for (const FormulaProblem &p : m_problems) {
        int &left = had[p.kind];
        if (left > 0)
            --left;
        else
            brought.add(p);
    }
    return brought;
}

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// The error values, newer ones included: a file may hold any of them as a constant.
constexpr std::array<std::string_view, 17> ErrorValues = {
    "#NULL!", "#DIV/0!", "#VALUE!", "#REF!",   "#NAME?",    "#NUM!",   "#N/A",     "#GETTING_DATA", "#SPILL!",
    "#CALC!", "#FIELD!", "#BLOCKED!", "#CONNECT!", "#UNKNOWN!", "#BUSY!", "#EXTERNAL!", "#PYTHON!"};

constexpr std::array<std::string_view, 5> ItemSpecifiers = {"#All", "#Data", "#Headers", "#Totals", "#This Row"};

bool isItemSpecifier(std::string_view text)
{
    return std::any_of(ItemSpecifiers.begin(), ItemSpecifiers.end(), [&](std::string_view s) { return equalsIgnoringCase(text, s); });
}

// The application's limits on what a formula holds.
constexpr std::size_t MaxFormulaLength = 8192; // characters, with the "="
constexpr std::size_t MaxStringLength = 255;   // characters of a string's text
constexpr int MaxNestedCalls = 64;
constexpr int MaxArguments = 255;

// Whether a call's result can be a reference, and so an operand of ":" or an intersection
// (INDEX(A:A,1) B:B). Only a built-in function is known not to give one: a user's function
// (MyUdf(A1:C5) B2:C2), an add-in's or a later one the table does not hold may.
bool mayGiveReference(std::string_view name)
{
    const BuiltinFunction *f = builtinFunction(name);
    return !f || f->returnsReference;
}

std::string argumentsTaken(const BuiltinFunction &f)
{
    if (f.minArguments == f.maxArguments)
        return std::to_string(f.minArguments) + (f.minArguments == 1 ? " argument" : " arguments");
    return "from " + std::to_string(f.minArguments) + " to " + std::to_string(f.maxArguments) + " arguments";
}

// The item specifiers that may go together in one structured reference: one alone, or #Data
// with #Headers or #Totals. #All and #This Row stand alone, and #Headers with #Totals leaves out
// the data between them. Doubles and all three together are left to the application.
bool specifiersGoTogether(const std::vector<std::string_view> &specifiers)
{
    const auto has = [&](std::string_view s) {
        return std::any_of(specifiers.begin(), specifiers.end(), [&](std::string_view x) { return equalsIgnoringCase(x, s); });
    };
    if (std::all_of(specifiers.begin(), specifiers.end(), [&](std::string_view x) { return equalsIgnoringCase(x, specifiers.front()); }))
        return true;
    if (has("#All") || has("#This Row"))
        return false;
    return !(has("#Headers") && has("#Totals") && !has("#Data"));
}

// An A1 reference with optional dollars: a cell ($A$1) or a column ($A, as a range's end).
bool isA1Word(std::string_view word)
{
    if (CellRef::parse(word, true).isValid())
        return true;
    if (!word.empty() && word.front() == '$')
        word.remove_prefix(1);
    return !word.empty() && word.size() <= 3 && columnNumber(word) > 0;
}

bool isCellWord(std::string_view word)
{
    return CellRef::parse(word, true).isValid();
}

// What an operand can stand for, as far as the operators around it care.
struct Term
{
    bool reference = false; // a reference, or what may be one (a name, a reference function)
    bool call = false;      // a function's result
    bool bareName = false;  // a name without a prefix that is no cell ("SUM" of "SUM (A1)")
    std::string_view name;  // the bare name's text
};

class Reader
{
public:
    Reader(std::string_view formula, const TableColumnCheck &hasColumn) : m_f(formula), m_hasColumn(hasColumn) {}

    FormulaSyntax read()
    {
        if (utf16Length(m_f) + 1 > MaxFormulaLength) {
            // Not read further: what reading a hostile text costs stays bounded by the limit.
            note(0, "the formula is longer than " + std::to_string(MaxFormulaLength) + " characters", "formula length");
            return std::move(m_syntax);
        }
        skipSpaces();
        if (atEnd())
            fail(0, "the formula is empty");
        else if (list())
            expectEnd();
        return std::move(m_syntax);
    }

private:
    // Deeper than any formula a writer stores (the application allows 64 nested calls); keeps a
    // hostile text from exhausting the stack.
    static constexpr int MaxDepth = 256;

    bool atEnd() const { return m_i >= m_f.size(); }
    char peek(std::size_t k = 0) const { return m_i + k < m_f.size() ? m_f[m_i + k] : '\0'; }

    bool skipSpaces()
    {
        const std::size_t start = m_i;
        while (!atEnd() && isSpace(m_f[m_i]))
            ++m_i;
        return m_i > start;
    }

    // A problem of the grammar: the reading stops. Whatever stops it counts as one kind, since
    // what follows is not read.
    bool fail(std::size_t at, std::string why)
    {
        if (!m_stopped) {
            m_stopped = true;
            m_syntax.add({at, std::move(why), "unreadable"});
        }
        return false;
    }

    // A problem with what was read (a limit, a column): the reading goes on.
    bool note(std::size_t at, std::string why, std::string kind)
    {
        m_syntax.add({at, std::move(why), std::move(kind)});
        return true;
    }

    // The text at an offset, for a message: one word, or one character (whole in UTF-8).
    std::string shown(std::size_t at) const
    {
        std::size_t end = endOfName(m_f, at);
        if (end == at) {
            end = at + 1;
            while (end < m_f.size() && (static_cast<unsigned char>(m_f[end]) & 0xC0) == 0x80)
                ++end;
        }
        return '"' + std::string(m_f.substr(at, std::min<std::size_t>(end - at, 40))) + '"';
    }

    bool unexpected(std::size_t at)
    {
        if (at >= m_f.size())
            return fail(m_f.size(), "the formula ends where a value or reference must follow");
        if (m_f[at] == '!')
            return fail(at, "the sheet's name before \"!\" must stand in apostrophes ('Sheet 1'!A1)");
        return fail(at, shown(at) + " cannot stand here");
    }

    bool expectEnd()
    {
        skipSpaces();
        if (atEnd())
            return true;
        if (peek() == ')')
            return fail(m_i, "\")\" closes no parenthesis");
        return unexpected(m_i);
    }

    // Expressions joined by "," (a union of references, as print areas are stored).
    bool list()
    {
        for (;;) {
            Term t;
            if (!expression(t))
                return false;
            skipSpaces();
            if (peek() != ',')
                return true;
            ++m_i;
        }
    }

    std::size_t infixOperator() const
    {
        const char c = peek();
        if (c == '<' && (peek(1) == '>' || peek(1) == '='))
            return 2;
        if (c == '>' && peek(1) == '=')
            return 2;
        return c != '\0' && std::strchr("+-*/^&=<>", c) ? 1 : 0;
    }

    bool expression(Term &t)
    {
        if (!unary(t))
            return false;
        for (;;) {
            const std::size_t save = m_i;
            skipSpaces();
            const std::size_t length = infixOperator();
            if (!length) {
                m_i = save;
                return true;
            }
            m_i += length;
            Term right;
            if (!unary(right))
                return false;
            t = Term();
        }
    }

    bool unary(Term &t)
    {
        skipSpaces();
        bool value = false;
        while (peek() == '+' || peek() == '-' || peek() == '@') {
            value |= peek() != '@';
            ++m_i;
            skipSpaces();
        }
        if (!reference(t))
            return false;
        for (;;) {
            const std::size_t save = m_i;
            skipSpaces();
            if (peek() != '%') {
                m_i = save;
                break;
            }
            ++m_i;
            value = true;
        }
        if (value)
            t = Term();
        return true;
    }

    static bool startsOperand(char c)
    {
        return startsName(c) || isDigit(c) || (c != '\0' && std::strchr(".\"'[{#(", c));
    }

    // Ranges joined by spaces: an intersection, of references only.
    bool reference(Term &t)
    {
        std::size_t left = m_i;
        if (!range(t))
            return false;
        for (;;) {
            const std::size_t save = m_i;
            const bool spaced = skipSpaces();
            if (peek() == '~') { // LibreOffice's union operator, which it writes into files: (A1~B1)
                left = m_i++;
                skipSpaces();
                Term right;
                if (!range(right))
                    return false;
                t = Term{true, false, false, {}};
                continue;
            }
            if (!spaced || !startsOperand(peek())) {
                m_i = save;
                return true;
            }
            // SUM (A1) is no call; Data (Jan) intersects a name with a group.
            if (t.bareName && peek() == '(' && builtinFunction(t.name))
                return fail(save, "a function's name must be followed directly by its \"(\"");
            const std::size_t at = m_i;
            Term right;
            if (!range(right))
                return false;
            if (!t.reference || !right.reference)
                return fail(t.reference ? at : left,
                            "a space between two operands intersects references, and " + shown(t.reference ? at : left) + " is none");
            t = Term{true, false, false, {}};
            left = at;
        }
    }

    bool range(Term &t)
    {
        if (!primary(t))
            return false;
        for (;;) {
            const std::size_t save = m_i;
            skipSpaces();
            if (peek() != ':') {
                m_i = save;
                return true;
            }
            const std::size_t at = m_i++;
            skipSpaces();
            Term right;
            if (!primary(right))
                return false;
            if (!(t.reference || t.call) || !(right.reference || right.call))
                return fail(at, "\":\" joins references only");
            t = Term{true, false, false, {}};
        }
    }

    bool primary(Term &t)
    {
        if (m_depth >= MaxDepth)
            return fail(m_i, "the formula nests too deeply");
        ++m_depth;
        const bool ok = operand(t);
        --m_depth;
        return ok;
    }

    bool operand(Term &t)
    {
        t = Term();
        const char c = peek();
        if (c == '(')
            return group(t);
        if (c == '"')
            return string();
        if (c == '{')
            return array();
        if (c == '#')
            return errorValue(t, true);
        if (c == '\'')
            return quotedPrefix(t);
        if (c == '[')
            return bracketed(t);
        if (isDigit(c) || (c == '.' && isDigit(peek(1))) || (c == '$' && isDigit(peek(1))))
            return rowsOrNumber(t);
        if (startsName(c))
            return word(t, false);
        return unexpected(m_i);
    }

    // "(" items joined by "," ")" at m_i: a group's (a union of references) or a call's
    // arguments, which may be empty (IF(A1,,)). references: whether every item may be one;
    // count: how many items there are (none in "()").
    bool parenthesized(bool emptyItems, bool &references, int *count = nullptr)
    {
        const std::size_t open = m_i++;
        references = true;
        int items = 1;
        for (;;) {
            skipSpaces();
            if (items == 1 && emptyItems && peek() == ')')
                items = 0;
            if (count)
                *count = items;
            if (!emptyItems || (peek() != ',' && peek() != ')')) {
                Term item;
                if (!expression(item))
                    return false;
                references = references && item.reference;
                skipSpaces();
            }
            if (peek() == ',') {
                ++m_i;
                ++items;
                continue;
            }
            if (peek() == ')') {
                ++m_i;
                return true;
            }
            return atEnd() ? fail(open, "\"(\" is never closed") : unexpected(m_i);
        }
    }

    bool group(Term &t)
    {
        return parenthesized(false, t.reference);
    }

    bool string()
    {
        const std::size_t end = closingQuote(m_f, m_i, '"');
        if (end == npos)
            return fail(m_i, "a string opened with '\"' is never closed");
        const std::string_view inside = m_f.substr(m_i + 1, end - m_i - 2);
        // A doubled quote inside is one character of the text.
        const std::size_t length = utf16Length(inside) - std::size_t(std::count(inside.begin(), inside.end(), '"')) / 2;
        if (length > MaxStringLength)
            note(m_i, "a string in a formula holds at most " + std::to_string(MaxStringLength) + " characters, and this one " +
                          std::to_string(length),
                 "string length");
        m_i = end;
        return true;
    }

    bool errorValue(Term &t, bool mayPrefix)
    {
        for (const std::string_view e : ErrorValues) {
            if (!equalsIgnoringCase(m_f.substr(m_i, e.size()), e))
                continue;
            m_i += e.size();
            t.reference = e == "#REF!";
            // A reference whose sheet is gone, as some writers store it (#REF!A1).
            if (t.reference && mayPrefix && startsName(peek()))
                return target(t);
            return true;
        }
        std::size_t end = m_i + 1;
        while (end < m_f.size() && (isNameChar(m_f[end]) || m_f[end] == '/'))
            ++end;
        if (end < m_f.size() && (m_f[end] == '!' || m_f[end] == '?'))
            ++end;
        return fail(m_i, '"' + std::string(m_f.substr(m_i, end - m_i)) + "\" is no error value");
    }

    // After a number: its digits run on into a name, or a sheet prefix without apostrophes.
    bool numberEnd(std::size_t start)
    {
        if (peek() == '!')
            return fail(start, "the sheet's name before \"!\" must stand in apostrophes ('Sheet 1'!A1)");
        if (isNameChar(peek()) || peek() == '(')
            return fail(start, shown(start) + " is neither a number nor a name");
        return true;
    }

    // 1:1, $2:$5 (whole rows), or a number.
    bool rowsOrNumber(Term &t)
    {
        const std::size_t start = m_i;
        if (readRows()) {
            t.reference = true;
            return true;
        }
        m_i = start;
        if (peek() == '$')
            return unexpected(m_i);
        while (isDigit(peek()))
            ++m_i;
        if (peek() == '.') {
            ++m_i;
            while (isDigit(peek()))
                ++m_i;
        }
        if ((peek() == 'E' || peek() == 'e') &&
            (isDigit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && isDigit(peek(2))))) {
            m_i += 2;
            while (isDigit(peek()))
                ++m_i;
        }
        return numberEnd(start);
    }

    bool readRow()
    {
        if (peek() == '$')
            ++m_i;
        const std::size_t digits = m_i;
        long long row = 0;
        while (isDigit(peek()) && row <= CellRef::MaxRow)
            row = row * 10 + (m_f[m_i++] - '0');
        return m_i > digits && row >= 1 && row <= CellRef::MaxRow && !isDigit(peek());
    }

    bool readRows()
    {
        if (!readRow() || peek() != ':')
            return false;
        ++m_i;
        return readRow() && !isNameChar(peek()) && peek() != '!';
    }

    // What a sheet prefix leads to: a cell, range, name, function of another book, table, or #REF!.
    bool target(Term &t)
    {
        const char c = peek();
        if (c == '#')
            return equalsIgnoringCase(m_f.substr(m_i, 5), "#REF!") ? errorValue(t, false) : unexpected(m_i);
        if (isDigit(c) || (c == '$' && isDigit(peek(1)))) {
            const std::size_t at = m_i;
            if (!readRows())
                return fail(at, "a reference must follow \"!\"");
            t = Term{true, false, false, {}};
            return true;
        }
        if (startsName(c))
            return word(t, true);
        return fail(m_i, "a reference must follow \"!\"");
    }

    bool word(Term &t, bool prefixed)
    {
        const std::size_t start = m_i;
        m_i = endOfName(m_f, m_i);
        const std::string_view w = m_f.substr(start, m_i - start);
        const bool dollar = w.find('$') != std::string_view::npos;
        const char next = peek();
        if (next == '!' && !prefixed) {
            ++m_i;
            return target(t);
        }
        if (next == '(' || next == '[') {
            if (dollar)
                return fail(start, "\"$\" marks absolute references only, and " + shown(start) + " is none");
            if (next == '[')
                return structured(t, prefixed ? std::nullopt : std::optional<std::string_view>(w), prefixed);
            return call(t, start, w, prefixed);
        }
        if (dollar && !isA1Word(w))
            return fail(start, "\"$\" marks absolute references only, and " + shown(start) + " is none");
        if (!prefixed && (equalsIgnoringCase(w, "TRUE") || equalsIgnoringCase(w, "FALSE")))
            return true;
        t = Term{true, false, !prefixed && !isCellWord(w), w};
        // A spilled range (A1#), never an error value that follows without an operator.
        if (peek() == '#' && !isAsciiLetter(peek(1)))
            ++m_i;
        return true;
    }

    bool call(Term &t, std::size_t start, std::string_view name, bool prefixed)
    {
        if (m_calls == MaxNestedCalls)
            note(start, "more than " + std::to_string(MaxNestedCalls) + " functions are nested inside one another", "nesting");
        ++m_calls;
        const bool ok = callArguments(start, name, prefixed);
        --m_calls;
        // A function of another workbook may give a reference.
        t = Term{prefixed || mayGiveReference(name), true, false, {}};
        return ok;
    }

    bool callArguments(std::size_t start, std::string_view name, bool prefixed)
    {
        bool references = false;
        const std::size_t open = m_i;
        int count = 0;
        if (!parenthesized(true, references, &count))
            return false;
        const BuiltinFunction *f = prefixed ? nullptr : builtinFunction(name);
        // A built-in function by the table's name, in whatever letter case the formula has it.
        const std::string kind = "arguments of " + std::string(f ? f->name : name);
        if (count > MaxArguments)
            note(open, "a function takes at most " + std::to_string(MaxArguments) + " arguments, and " + shown(start) +
                           " is given " + std::to_string(count),
                 kind);
        if (f && (count < f->minArguments || count > f->maxArguments))
            note(start, shown(start) + " takes " + argumentsTaken(*f) + ", and is given " + std::to_string(count), kind);
        while (peek() == '(') // a call of what the call gives: LAMBDA(x,x+1)(2)
            if (!parenthesized(true, references))
                return false;
        return true;
    }

    bool quotedPrefix(Term &t)
    {
        const std::size_t start = m_i;
        const std::size_t end = closingQuote(m_f, m_i, '\'');
        if (end == npos)
            return fail(start, "a sheet's name opened with \"'\" is never closed");
        if (end - start == 2)
            return fail(start, "a sheet's name in apostrophes is empty");
        m_i = end;
        if (peek() != '!')
            return fail(start, "a name in apostrophes must be a sheet's, followed by \"!\"");
        ++m_i;
        return target(t);
    }

    // [1]Sheet1!A1, [1]!Name (another workbook), or a structured reference inside a table.
    bool bracketed(Term &t)
    {
        if (peek(1) == '\'')
            return quotedWorkbook(t);
        const std::size_t close = closingBracket(m_f, m_i);
        if (close == npos)
            return fail(m_i, "\"[\" is never closed");
        std::size_t k = endOfName(m_f, close);
        if (k < m_f.size() && m_f[k] == ':' && k > close)
            k = endOfName(m_f, k + 1);
        if (k < m_f.size() && m_f[k] == '!') {
            m_i = k + 1;
            return target(t);
        }
        return structured(t, std::nullopt, false);
    }

    // Another workbook as LibreOffice stores it, its path in apostrophes inside the brackets:
    // ['file:///home/me/Book.xlsx']Sheet1!A1, ['C:\dir\It''s.xlsx']'My Sheet'!A1.
    bool quotedWorkbook(Term &t)
    {
        const std::size_t open = m_i;
        const std::size_t end = closingQuotedWorkbook(m_f, m_i);
        if (end == npos)
            return fail(open, "\"[\" is never closed");
        m_i = end;
        if (peek() == '\'')
            return quotedPrefix(t);
        const std::size_t name = m_i;
        m_i = endOfName(m_f, m_i);
        if (peek() == ':' && m_i > name)
            m_i = endOfName(m_f, m_i + 1);
        if (peek() != '!')
            return fail(open, "another workbook in brackets must be followed by a sheet's name and \"!\"");
        ++m_i;
        return target(t);
    }

    // The brackets of a structured reference, at m_i, after the table's name if one is given.
    // prefixed: the table is named through a sheet or another workbook, whose columns are not
    // checked.
    bool structured(Term &t, std::optional<std::string_view> table, bool prefixed)
    {
        const std::size_t close = closingBracket(m_f, m_i);
        if (close == npos)
            return fail(m_i, "\"[\" is never closed");
        std::size_t i = m_i + 1;
        const std::size_t end = close - 1;
        m_i = close;
        t = Term{true, false, false, {}};
        m_table = table;
        m_checkColumns = !prefixed && m_hasColumn;
        std::size_t from = i; // where a lone item's text starts: after "[" or "@"
        while (i < end && isSpace(m_f[i]))
            ++i;
        if (i < end && m_f[i] == '@') { // this row: [@Col], [@[Col 1]], [@[A]:[B]], [@]
            from = ++i;
            while (i < end && isSpace(m_f[i]))
                ++i;
            if (i == end)
                return true;
        }
        if (i == end) // the whole table's data: Table[]
            return true;
        const std::string_view inside = m_f.substr(i, end - i);
        bool nested = false;
        for (std::size_t k = 0; k < inside.size() && !nested; ++k) {
            if (inside[k] == '\'')
                ++k;
            else
                nested = inside[k] == '[';
        }
        if (nested)
            return items(i, end);
        return item(from, m_f.substr(from, end - from));
    }

    // One item: an item specifier (#Totals) or a column's name, ' escaping what follows it. A
    // column's name is the whole text, spaces included: a header typed with a space at its end
    // keeps it, and so do the references to it.
    bool item(std::size_t at, std::string_view text)
    {
        const std::string_view bare = trimmed(text);
        if (bare.empty())
            return fail(at, "an item of a table reference is empty");
        at += std::size_t(bare.data() - text.data());
        if (bare.front() == '#') {
            if (isItemSpecifier(bare))
                return true;
            return note(at, '"' + std::string(bare) + "\" is no item of a table reference (#All, #Data, #Headers, #Totals, #This Row)",
                        "item " + std::string(bare));
        }
        const std::string column = unescapedColumn(text);
        if (m_checkColumns && !m_hasColumn(m_table, column))
            return note(at,
                        "the table " + (m_table ? '"' + std::string(*m_table) + "\" " : std::string("the formula is in ")) +
                            "has no column \"" + column + '"',
                        "column " + column + " of " + std::string(m_table.value_or("")));
        return true;
    }

    // Items in brackets of their own or bare, joined by "," (and ":" between two columns).
    bool items(std::size_t i, std::size_t end)
    {
        const std::size_t start = i;
        bool lastColumn = false;
        bool afterColon = false;
        std::vector<std::string_view> specifiers;
        for (;;) {
            while (i < end && isSpace(m_f[i]))
                ++i;
            std::size_t b = i, e = i;
            if (i < end && m_f[i] == '[') {
                const std::size_t close = closingBracket(m_f, i);
                if (close == npos || close > end)
                    return fail(i, "\"[\" is never closed");
                b = i + 1;
                e = close - 1;
                i = close;
                if (!escapedOnly(b, e))
                    return fail(b, "a column's name holds \"[\" without the \"'\" that escapes it");
            } else {
                while (i < end && m_f[i] != ',' && m_f[i] != ':' && m_f[i] != '[' && m_f[i] != ']')
                    i += m_f[i] == '\'' ? 2 : 1;
                i = std::min(i, end);
                e = i;
            }
            const std::string_view text = m_f.substr(b, e - b);
            if (!item(b, text))
                return false;
            const bool column = trimmed(text).front() != '#';
            if (afterColon && (!column || !lastColumn))
                return fail(b, "\":\" in a table reference joins two columns");
            lastColumn = column;
            if (!column && isItemSpecifier(trimmed(text)))
                specifiers.push_back(trimmed(text));
            while (i < end && isSpace(m_f[i]))
                ++i;
            if (i >= end)
                return specifiersGoTogether(specifiers) ||
                       note(start, "the items of this table reference cannot go together", "items together");
            if (m_f[i] != ',' && m_f[i] != ':')
                return fail(i, "the items of a table reference are joined by \",\" or \":\"");
            afterColon = m_f[i] == ':';
            ++i;
        }
    }

    // Whether every "[" between b and e is escaped by "'".
    bool escapedOnly(std::size_t b, std::size_t e) const
    {
        for (std::size_t k = b; k < e; ++k) {
            if (m_f[k] == '\'')
                ++k;
            else if (m_f[k] == '[')
                return false;
        }
        return true;
    }

    // {1,2;"a",TRUE,#N/A}: constants only, rows split by ";".
    bool array()
    {
        const std::size_t open = m_i++;
        for (;;) {
            skipSpaces();
            if (!arrayElement())
                return false;
            skipSpaces();
            const char c = peek();
            if (c == ',' || c == ';') {
                ++m_i;
                continue;
            }
            if (c == '}') {
                ++m_i;
                return true;
            }
            return atEnd() ? fail(open, "\"{\" is never closed") : unexpected(m_i);
        }
    }

    bool arrayElement()
    {
        const char c = peek();
        if (c == ',' || c == ';' || c == '}')
            return true;
        if (c == '"')
            return string();
        Term t;
        if (c == '#')
            return errorValue(t, false);
        const std::size_t start = m_i;
        if (c == '+' || c == '-')
            ++m_i;
        if (isDigit(peek()) || (peek() == '.' && isDigit(peek(1))))
            return rowsOrNumber(t) && !t.reference ? true : fail(start, "an array holds constants only");
        const std::size_t end = endOfName(m_f, m_i);
        const std::string_view w = m_f.substr(m_i, end - m_i);
        if (m_i == start && (equalsIgnoringCase(w, "TRUE") || equalsIgnoringCase(w, "FALSE"))) {
            m_i = end;
            return true;
        }
        return fail(start, "an array holds constants only: numbers, strings, TRUE, FALSE and error values");
    }

    std::string_view m_f;
    const TableColumnCheck &m_hasColumn;
    std::optional<std::string_view> m_table; // the structured reference being read names it
    bool m_checkColumns = false;
    std::size_t m_i = 0;
    int m_depth = 0;
    int m_calls = 0; // calls the reading is inside
    bool m_stopped = false;
    FormulaSyntax m_syntax;
};

} // namespace

FormulaSyntax checkFormulaSyntax(std::string_view formula, const TableColumnCheck &hasColumn)
{
    return Reader(formula, hasColumn).read();
}

} // namespace ooxml
