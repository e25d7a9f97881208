#pragma once
// The vocabulary of the Tressel pattern language: every keyword with its regular-expression
// fragment. The table is fixed data; only the two locale rows ("monthnamelocal",
// "daynamelocal") get their fragments at run time, from the translator (see tressel.h).

#include <QString>
#include <QStringView>

#include <span>
#include <string_view>

struct TKeywordsRecord2
{
    std::string_view Keyword;  // as the table writes it; looked up without regard to case
    std::string_view RegExpr;  // empty for words the parser handles itself
    int SubType;               // 0: contents of a character class; 1: a complete fragment
    bool isQuantifier;         // the word starts a quantifier
};

namespace tressel {

// Stands for "any character" in a class token; turned into "." before it reaches a
// translation. Nine bytes, so no pattern text can produce it by accident.
inline constexpr std::string_view anyCharMarker{"\x00\x01\x02###\x00\x01\x02", 9};

// All rows, in table order.
std::span<const TKeywordsRecord2> keywordTable();

// The row of a keyword compared without regard to (ASCII) case, the first in table order;
// null when the word is not a keyword.
const TKeywordsRecord2 *findKeyword(QStringView word);

// Index (0-based) of a row in keywordTable().
int keywordIndex(const TKeywordsRecord2 *row);

} // namespace tressel
