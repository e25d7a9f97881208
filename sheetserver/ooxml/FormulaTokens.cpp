/*
 * Splits a stored formula into tokens (strings, sheet prefixes, bracket groups, error values,
 * numbers, functions, identifiers and single other characters) and uses that split to rename a
 * sheet, a defined name or a table column inside a formula's text. Each token keeps its begin and
 * length in the text it was read from, so the renames work on offsets into that same text. Each
 * rename copies the text between matches from the original unchanged and replaces only the
 * matching spans. Names are compared without letter case, and nullopt means nothing matched.
 * Whether a sheet name needs apostrophes rests on readsAsReference, so that a name like A1 or R2C3
 * is quoted.
 */
#include "sheetserver/ooxml/FormulaTokens.h"

#include "sheetserver/ooxml/CellRef.h"
#include "sheetserver/ooxml/FormulaChars.h"

#include <QString>

#include <algorithm>

namespace ooxml {

using namespace formulachars;

namespace {

using Kind = FormulaToken::Kind;

// End of a literal delimited by quote, or of the formula when it never closes.
std::size_t endOfQuoted(std::string_view f, std::size_t i, char quote)
{
    // Clamping to f.size() keeps the token inside the formula whatever closingQuote gives for a
    // literal that never closes; endOfBrackets below clamps the same way.
    return std::min(closingQuote(f, i, quote), f.size());
}

// Turns each doubled quote into one ("it''s" becomes "it's"); a lone quote stays, since only a
// pair skips its second character.
std::string undoubled(std::string_view s, char quote)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        if (s[i] == quote && i + 1 < s.size() && s[i + 1] == quote)
            ++i;
    }
    return out;
}

// End of a bracket group, or of the formula when it never closes.
std::size_t endOfBrackets(std::string_view f, std::size_t i)
{
    return std::min(closingBracket(f, i), f.size());
}

// The sheets a prefix's text (quotes undone, without "!") names: "First:Last", or one sheet.
void splitSheets(std::string_view names, FormulaToken &t)
{
    // Only the first colon splits, and an empty lastSheet means a single sheet, which
    // renameSheetInFormula relies on to choose how to write the prefix back.
    const std::size_t colon = names.find(':');
    if (colon == std::string_view::npos) {
        t.firstSheet = std::string(names);
        return;
    }
    t.firstSheet = std::string(names.substr(0, colon));
    t.lastSheet = std::string(names.substr(colon + 1));
}

// A quoted prefix that names another workbook: '[1]Sheet 1' or 'C:\dir\[Book.xlsx]Sheet 1'.
void readQuotedSheets(std::string_view inside, FormulaToken &t)
{
    // The sheets are read only after the first "]", so the drive's colon in
    // 'C:\dir\[Book.xlsx]Sheet 1' does not split it into a sheet range; the result there is
    // firstSheet "Sheet 1" and external set.
    const std::size_t close = inside.find(']');
    if (inside.find('[') != std::string_view::npos && close != std::string_view::npos) {
        t.external = true;
        splitSheets(inside.substr(close + 1), t);
        return;
    }
    splitSheets(inside, t);
}

} // namespace

// True for an A1 reference as CellRef::parse reads it, and for R1C1 shapes made only of R and C,
// each followed by optional digits: "R", "C5", "RC", "R2C3". "RC1x" is false because k stops short
// of the end, and an empty name is false because k stays 0.
bool readsAsReference(std::string_view s)
{
    if (CellRef::parse(s).isValid())
        return true;
    // R1C1: R digits? C digits?, or C digits?
    std::size_t k = 0;
    const auto digits = [&] {
        while (k < s.size() && isDigit(s[k]))
            ++k;
    };
    if (k < s.size() && (s[k] == 'R' || s[k] == 'r')) {
        ++k;
        digits();
    }
    if (k < s.size() && (s[k] == 'C' || s[k] == 'c')) {
        ++k;
        digits();
    }
    return k > 0 && k == s.size();
}

namespace {

// A sheet name needs apostrophes when it is empty, starts with a digit or ".", holds anything but
// letters, digits, "_" and "." (judged per QChar, so non-ASCII letters pass), equals TRUE or
// FALSE, or reads as a reference: "My Sheet", "A1" and "R2C3" all need them.
bool needsQuotes(std::string_view name)
{
    if (name.empty() || isDigit(name[0]) || name[0] == '.')
        return true;
    const QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
    for (const QChar c : text)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.')))
            return true;
    if (text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
        return true;
    return readsAsReference(name);
}

// Doubles each apostrophe, undoing what undoubled does for "'": "Bob's" becomes "Bob''s".
std::string doubledQuotes(std::string_view s)
{
    std::string out;
    for (const char c : s) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out;
}

} // namespace

// One pass from left to right. Each branch moves i past its token, and a character no branch takes
// becomes a one-character Other token, so that branch always advances.
std::vector<FormulaToken> tokenizeFormula(std::string_view f)
{
    std::vector<FormulaToken> tokens;
    // The returned reference lets a branch fill the sheet fields of the token it just added; it
    // stays valid only until the next push_back.
    const auto add = [&](Kind kind, std::size_t begin, std::size_t end) -> FormulaToken & {
        FormulaToken t;
        t.kind = kind;
        t.begin = begin;
        t.length = end - begin;
        tokens.push_back(std::move(t));
        return tokens.back();
    };
    std::size_t i = 0;
    while (i < f.size()) {
        const char c = f[i];
        const std::size_t start = i;
        if (c == '"') {
            i = endOfQuoted(f, i, '"');
            add(Kind::String, start, i);
        } else if (c == '\'') {
            i = endOfQuoted(f, i, '\'');
            // A quoted text is a sheet prefix only when "!" follows its closing apostrophe
            // directly; i - start >= 2 keeps the length i - start - 2 below from wrapping.
            if (i < f.size() && f[i] == '!' && i - start >= 2) {
                FormulaToken &t = add(Kind::SheetPrefix, start, i + 1);
                // The substring drops both apostrophes: for 'My Sheet'!A1, start is 0 and i is 10,
                // giving substr(1, 8), "My Sheet".
                readQuotedSheets(undoubled(f.substr(start + 1, i - start - 2), '\''), t);
                ++i;
            } else {
                add(Kind::Other, start, i);
            }
        } else if (c == '[') {
            const std::size_t quoted = closingQuotedWorkbook(f, i);
            i = quoted != npos ? quoted : endOfBrackets(f, i);
            // A workbook index before a sheet or a name: [1]Sheet1!A1, [1]!Rate; a path as
            // LibreOffice writes it: ['file:///…/Book.xlsx']Sheet1!A1, with the sheet's name
            // quoted where it needs ('My Sheet'!A1).
            const std::size_t quotedSheetEnd = quoted != npos && i < f.size() && f[i] == '\'' ? endOfQuoted(f, i, '\'') : npos;
            const std::size_t nameEnd = quotedSheetEnd != npos ? quotedSheetEnd : endOfName(f, i);
            if (quotedSheetEnd != npos && nameEnd < f.size() && f[nameEnd] == '!') {
                FormulaToken &t = add(Kind::SheetPrefix, start, nameEnd + 1);
                t.external = true;
                // As at the quoted prefix above, i + 1 and nameEnd - i - 2 drop the sheet name's
                // apostrophes, and the quotes inside are undone.
                splitSheets(undoubled(f.substr(i + 1, nameEnd - i - 2), '\''), t);
                i = nameEnd + 1;
            } else if (nameEnd < f.size() && f[nameEnd] == '!') {
                FormulaToken &t = add(Kind::SheetPrefix, start, nameEnd + 1);
                t.external = true;
                splitSheets(f.substr(i, nameEnd - i), t);
                i = nameEnd + 1;
            } else {
                // Anything else in brackets stays one token: a structured reference's group, or an
                // index not followed by "!".
                add(Kind::Bracketed, start, i);
            }
        } else if (c == '#' && i + 1 < f.size() && isAsciiLetter(f[i + 1])) {
            ++i;
            while (i < f.size() && (isNameChar(f[i]) || f[i] == '/'))
                ++i;
            if (i < f.size() && (f[i] == '!' || f[i] == '?'))
                ++i;
            add(Kind::Error, start, i);
        } else if (isDigit(c) || (c == '.' && i + 1 < f.size() && isDigit(f[i + 1]))) {
            // The run of digits and dots is not checked for a second dot, so "1.2.3" is one Number
            // token.
            while (i < f.size() && (isDigit(f[i]) || f[i] == '.'))
                ++i;
            // The exponent is taken only when a digit follows E or its sign. In "1.5E+3" all of it
            // is one number; in "1E" at the end, "1" is a number and "E" is read next as a name.
            if (i + 1 < f.size() && (f[i] == 'E' || f[i] == 'e')
                && (isDigit(f[i + 1]) || ((f[i + 1] == '+' || f[i + 1] == '-') && i + 2 < f.size() && isDigit(f[i + 2])))) {
                i += 2;
                while (i < f.size() && isDigit(f[i]))
                    ++i;
            }
            add(Kind::Number, start, i);
        } else if (startsName(c)) {
            i = endOfName(f, i);
            // Only a prefix that ends exactly where this name starts counts, so a space or an
            // operator between them breaks the link.
            const bool afterPrefix = !tokens.empty() && tokens.back().kind == Kind::SheetPrefix
                                     && tokens.back().begin + tokens.back().length == start;
            // The function token stops before "(", so its text is the bare name; a Function is
            // never an Identifier, so renameDefinedNameInFormula never renames a call.
            if (i < f.size() && f[i] == '(') {
                add(Kind::Function, start, i);
            } else if (i < f.size() && f[i] == '!') {
                FormulaToken &t = add(Kind::SheetPrefix, start, i + 1);
                t.firstSheet = std::string(f.substr(start, i - start));
                ++i;
            } else if (!afterPrefix && i + 1 < f.size() && f[i] == ':' && startsName(f[i + 1])
                       && endOfName(f, i + 1) < f.size() && f[endOfName(f, i + 1)] == '!') {
                // A range of sheets (Sheet1:Sheet3!A1); "Sheet1!A1:Sheet1!B2" never gets here,
                // since its A1 follows a prefix.
                const std::size_t lastEnd = endOfName(f, i + 1);
                FormulaToken &t = add(Kind::SheetPrefix, start, lastEnd + 1);
                t.firstSheet = std::string(f.substr(start, i - start));
                t.lastSheet = std::string(f.substr(i + 1, lastEnd - i - 1));
                i = lastEnd + 1;
            } else {
                // Cell references, defined names, TRUE and table names all land here alike; this
                // tokenizer does not tell them apart.
                add(Kind::Identifier, start, i);
            }
        } else {
            ++i;
            add(Kind::Other, start, i);
        }
    }
    return tokens;
}

// "My Sheet" becomes 'My Sheet' and "Bob's" becomes 'Bob''s'; a name that needs no quotes comes
// back as it is.
std::string quotedSheetName(std::string_view sheetName)
{
    if (!needsQuotes(sheetName))
        return std::string(sheetName);
    return '\'' + doubledQuotes(sheetName) + '\'';
}

bool sameName(std::string_view a, std::string_view b)
{
    // An exact byte match settles most calls without building QStrings.
    if (a.size() == b.size() && a == b)
        return true;
    return QString::fromUtf8(a.data(), qsizetype(a.size()))
               .compare(QString::fromUtf8(b.data(), qsizetype(b.size())), Qt::CaseInsensitive)
           == 0;
}

// The whole prefix is rewritten, quoting included, so its apostrophes follow the new name.
// Prefixes of other workbooks are left alone. For a sheet range, both ends go inside one pair of
// apostrophes when either needs them: renaming Sheet3 to "Q 3" turns Sheet1:Sheet3!A1 into
// 'Sheet1:Q 3'!A1.
std::optional<std::string> renameSheetInFormula(std::string_view formula, std::string_view oldName, std::string_view newName)
{
    std::string out;
    std::size_t copied = 0;
    bool changed = false;
    for (const FormulaToken &t : tokenizeFormula(formula)) {
        if (t.kind != Kind::SheetPrefix || t.external)
            continue;
        const bool first = sameName(t.firstSheet, oldName);
        const bool last = !t.lastSheet.empty() && sameName(t.lastSheet, oldName);
        if (!first && !last)
            continue;
        const std::string a = first ? std::string(newName) : t.firstSheet;
        std::string prefix;
        if (t.lastSheet.empty()) {
            prefix = quotedSheetName(a);
        } else {
            const std::string b = last ? std::string(newName) : t.lastSheet;
            prefix = needsQuotes(a) || needsQuotes(b) ? '\'' + doubledQuotes(a) + ':' + doubledQuotes(b) + '\'' : a + ':' + b;
        }
        // copied marks the end of the last replaced span; the text up to this prefix is copied as
        // it stands, and the tail is appended once after the loop.
        out.append(formula.substr(copied, t.begin - copied));
        out += prefix;
        out += '!';
        copied = t.begin + t.length;
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    out.append(formula.substr(copied));
    return out;
}

// Renames identifiers equal to oldName that are not a table's name. The caller's qualifies decides
// scope: nullopt for a name without a prefix, an empty view for [0]! (this workbook), and the
// sheet's name for Sheet1!Name. Names behind another workbook's prefix or a sheet range are
// skipped.
std::optional<std::string> renameDefinedNameInFormula(std::string_view formula, std::string_view oldName,
                                                      std::string_view newName,
                                                      const std::function<bool(std::optional<std::string_view>)> &qualifies)
{
    const std::vector<FormulaToken> tokens = tokenizeFormula(formula);
    std::string out;
    std::size_t copied = 0;
    bool changed = false;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const FormulaToken &t = tokens[k];
        if (t.kind != Kind::Identifier || !sameName(t.text(formula), oldName))
            continue;
        const std::size_t end = t.begin + t.length;
        if (end < formula.size() && formula[end] == '[') // a table's name
            continue;
        std::optional<std::string_view> sheet;
        if (k > 0 && tokens[k - 1].kind == Kind::SheetPrefix && tokens[k - 1].begin + tokens[k - 1].length == t.begin) {
            const FormulaToken &prefix = tokens[k - 1];
            if (prefix.text(formula) == "[0]!")
                sheet = std::string_view();
            else if (prefix.external || !prefix.lastSheet.empty())
                continue;
            else
                sheet = prefix.firstSheet;
        }
        if (!qualifies(sheet))
            continue;
        out.append(formula.substr(copied, t.begin - copied));
        out += newName;
        copied = end;
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    out.append(formula.substr(copied));
    return out;
}

namespace {

// A column that a structured reference names: where its text lies in the formula, and whether
// brackets of its own enclose it (Sales[Qty], [[#This Row],[Qty]]) or it stands bare among the
// reference's other items ([@Qty], [[#This Row],Qty] as some writers store it).
struct ColumnSpan
{
    // Offsets into the whole formula, end exclusive.
    std::size_t begin = 0, end = 0;
    bool enclosed = false;
};

// Puts an apostrophe before each "[", "]", "#" and "'": "Q#1" becomes "Q'#1".
std::string escapedColumn(std::string_view name)
{
    std::string out;
    for (const char c : name) {
        if (c == '[' || c == ']' || c == '#' || c == '\'')
            out += '\'';
        out += c;
    }
    return out;
}

// A bare item ends at "," ":" or a bracket, and spaces around it are not part of it: a name
// with anything but name characters needs brackets of its own there.
bool canStandBare(std::string_view name)
{
    if (name.empty())
        return false;
    for (const char c : name)
        if (!(isAsciiLetter(c) || isDigit(c) || c == '_' || c == '.' || isHighByte(c)))
            return false;
    return true;
}

// The columns named inside one structured reference's brackets (text: the whole group,
// starting at offset in the formula). Keywords (#All, #Data, #Headers, #Totals, #This Row)
// name no column.
void findColumns(std::string_view text, std::size_t offset, std::vector<ColumnSpan> &columns)
{
    // A group that does not end in "]" never closed, and none of its columns are reported.
    if (text.size() < 2 || text.back() != ']')
        return;
    const std::size_t end = text.size() - 1;
    const auto add = [&](std::size_t b, std::size_t e, bool enclosed) {
        while (!enclosed && b < e && isSpace(text[b]))
            ++b;
        while (!enclosed && e > b && isSpace(text[e - 1]))
            --e;
        if (e > b && text[b] != '#')
            columns.push_back({offset + b, offset + e, enclosed});
    };
    bool nested = false;
    // Looks for a nested "[", stepping over the character after each "'" so that an escaped
    // bracket ("'[") does not count as nesting.
    for (std::size_t k = 1; k < end && !nested; ++k) {
        if (text[k] == '\'')
            ++k;
        else
            nested = text[k] == '[';
    }
    const bool thisRow = text[1] == '@';
    std::size_t i = thisRow ? 2 : 1;
    if (!nested) {
        // Without nesting, the whole inside is one column: Sales[Qty] gives "Qty" enclosed, and
        // [@Qty] gives a bare "Qty" with spaces trimmed. Sales[#Totals] starts with "#" and
        // Sales[] is empty, so neither adds a column.
        add(i, end, !thisRow); // Sales[Qty], [@Qty]
        return;
    }
    while (i < end) {
        const char c = text[i];
        if (c == '[') {
            const std::size_t close = endOfBrackets(text, i);
            // close is past the item's "]", so i + 1 to close - 1 is the text between its
            // brackets.
            add(i + 1, close - 1, true);
            i = close;
        } else if (c == ',' || c == ':' || isSpace(c)) {
            ++i;
        } else {
            const std::size_t b = i;
            // A bare item runs to ",", ":" or "[", stepping two characters over each escape; the
            // min clamps an escape at the very end that steps past end.
            while (i < end && text[i] != ',' && text[i] != ':' && text[i] != '[')
                i += text[i] == '\'' ? 2 : 1;
            add(b, std::min(i, end), false);
        }
    }
}

} // namespace

// For each bracket group, an identifier right before it names the table; a group without one is
// [@Qty] inside a table, and refersToTable receives nullopt for it. Each matching column gets the
// escaped new name. A bare column whose new name cannot stand bare gets brackets of its own:
// [@Qty] renamed to "Unit Price" becomes [@[Unit Price]].
std::optional<std::string> renameTableColumnInFormula(std::string_view formula, std::string_view oldName,
                                                      std::string_view newName,
                                                      const std::function<bool(std::optional<std::string_view>)> &refersToTable)
{
    const std::vector<FormulaToken> tokens = tokenizeFormula(formula);
    const std::string escaped = escapedColumn(newName);
    std::vector<ColumnSpan> columns;
    std::string out;
    std::size_t copied = 0;
    bool changed = false;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const FormulaToken &t = tokens[k];
        if (t.kind != Kind::Bracketed)
            continue;
        std::optional<std::string_view> table;
        if (k > 0 && tokens[k - 1].kind == Kind::Identifier && tokens[k - 1].begin + tokens[k - 1].length == t.begin) {
            // A table of another workbook ([1]!Sales[Qty]) is not this workbook's.
            const bool external = k > 1 && tokens[k - 2].kind == Kind::SheetPrefix && tokens[k - 2].external
                                  && tokens[k - 2].begin + tokens[k - 2].length == tokens[k - 1].begin;
            if (external)
                continue;
            table = tokens[k - 1].text(formula);
        }
        if (!refersToTable(table))
            continue;
        columns.clear();
        findColumns(t.text(formula), t.begin, columns);
        for (const ColumnSpan &c : columns) {
            // The column's text is passed through unescapedColumn before sameName compares it with
            // oldName.
            if (!sameName(unescapedColumn(formula.substr(c.begin, c.end - c.begin)), oldName))
                continue;
            out.append(formula.substr(copied, c.begin - copied));
            out += c.enclosed || canStandBare(newName) ? escaped : '[' + escaped + ']';
            copied = c.end;
            changed = true;
        }
    }
    if (!changed)
        return std::nullopt;
    out.append(formula.substr(copied));
    return out;
}

} // namespace ooxml
