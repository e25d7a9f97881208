#pragma once
// How a text is entered into a cell as if it had been typed, which is what Replace does with a
// cell text it changed (and what a Value put of a text does).
//
//  - a cell formatted as text ("@") or one that held quote-prefixed text keeps any result as
//    text (a quote-prefixed cell keeps its prefix);
//  - a leading apostrophe keeps the rest as text with the quote prefix;
//  - a leading "=" followed by anything makes a formula (the text after "="); whether it is a
//    valid formula is for the caller to decide;
//  - "TRUE"/"FALSE" in any letter case make a boolean;
//  - an error literal ("#N/A", "#DIV/0!", ... in any letter case) makes that error;
//  - a number with optional surrounding spaces and sign, digits with at most one "." (always the
//    decimal separator, whatever the locale), an optional exponent, makes a number; followed by
//    "%" it is a percentage (divided by 100), and a cell in the General format then gets the
//    percent format ("0%", or "0.00%" when decimals were typed);
//  - the empty text clears the cell's contents;
//  - anything else stays text. Dates, times, fractions, currency and thousands separators are
//    not taken as numbers: how the application reads them depends on the user's locale, and a
//    text that stays text is never wrong by a locale.

#include <QString>

#include <optional>

namespace sheet {

struct TypedEntry
{
    enum class Kind { Empty, Text, Number, Boolean, Error, Formula };

    Kind kind = Kind::Empty;
    QString text;            // Text: the text; Formula: the formula without "="; Error: the literal
    double number = 0;       // Number
    bool boolean = false;    // Boolean
    bool quotePrefix = false; // Text entered after an apostrophe
    // Number format to give a General cell: 9 ("0%") or 10 ("0.00%") for percentages, else 0
    // (keep the cell's format).
    int numFmtId = 0;

    bool operator==(const TypedEntry &) const = default;
};

struct EntryContext
{
    bool textFormat = false;  // the cell's number format is "@"
    bool quotePrefix = false; // the cell's text had the quote prefix
};

TypedEntry entryFromTypedText(const QString &text, const EntryContext &context = {});

// True when the text, entered as typed into any cell, is text longer than a cell holds (which
// the application refuses): it types as text here, and so in every cell, since a cell formatted
// as text or quote-prefixed keeps the whole text.
bool tooLongForAnyCell(const QString &text);

// The number a typed text stands for (as above, without percentages); empty otherwise.
std::optional<double> typedNumber(const QString &text);

// The canonical spelling of an error literal ("#n/a" -> "#N/A"), or empty when `text` is none.
QString errorLiteral(const QString &text);

} // namespace sheet
