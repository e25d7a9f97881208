/*
 * Classifies text typed into a cell. It checks for text forced by format or quote, a leading
 * apostrophe, a formula, TRUE or FALSE, an error literal, then a number or percentage, in that
 * order; whatever is left stays text. parseNumber accepts only a full decimal number and counts
 * its typed decimals. tooLongForAnyCell measures the text only after this classification.
 */
#include "sheetserver/model/ReplaceEntry.h"

#include "sheetserver/ooxml/Worksheet.h"

#include <cmath>

namespace sheet {

namespace {

// Matched case-insensitively, and returned in this spelling.
constexpr const char *kErrorLiterals[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Parses sign, digits, ".", exponent over [begin, end); counts the decimals typed.
std::optional<double> parseNumber(QStringView t, int *decimals)
{
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        ++i;
    qsizetype digits = 0;
    bool point = false;
    int fraction = 0;
    // At most one point is taken. ".5" gives one digit and one decimal, while "." alone has no
    // digits and fails.
    for (; i < n; ++i) {
        if (isAsciiDigit(t[i])) {
            ++digits;
            if (point)
                ++fraction;
        } else if (t[i] == QLatin1Char('.') && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digits)
        return std::nullopt;
    // An exponent needs at least one digit: "1e" and "1e+" are not numbers.
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            ++i;
        const qsizetype start = i;
        while (i < n && isAsciiDigit(t[i]))
            ++i;
        if (i == start)
            return std::nullopt;
    }
    // Any trailing character, as in "12abc", makes the whole text not a number.
    if (i != n)
        return std::nullopt;
    bool ok = false;
    const double v = t.toString().toDouble(&ok); // QString::toDouble is locale-independent ("C")
    // Overflowing input such as "1e999" parses to infinity and is refused.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    if (decimals)
        *decimals = fraction;
    return v;
}

} // namespace

std::optional<double> typedNumber(const QString &text)
{
    return parseNumber(QStringView(text).trimmed(), nullptr);
}

QString errorLiteral(const QString &text)
{
    for (const char *e : kErrorLiterals)
        if (text.compare(QLatin1String(e), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(e);
    return QString();
}

TypedEntry entryFromTypedText(const QString &text, const EntryContext &context)
{
    TypedEntry e;
    if (text.isEmpty())
        return e;
    // Text format or a quote-prefix context keeps the text whole, with any leading apostrophe
    // included.
    if (context.textFormat || context.quotePrefix) {
        e.kind = TypedEntry::Kind::Text;
        e.text = text;
        e.quotePrefix = context.quotePrefix;
        return e;
    }
    if (text.startsWith(QLatin1Char('\''))) {
        e.kind = TypedEntry::Kind::Text;
        e.text = text.mid(1);
        e.quotePrefix = true;
        return e;
    }
    // "=" alone is text. Only a longer text becomes a formula, without its "=".
    if (text.size() > 1 && text.startsWith(QLatin1Char('='))) {
        e.kind = TypedEntry::Kind::Formula;
        e.text = text.mid(1);
        return e;
    }
    if (text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) {
        e.kind = TypedEntry::Kind::Boolean;
        // TRUE has four letters and FALSE five, so the size gives the value in any case.
        e.boolean = text.size() == 4;
        return e;
    }
    const QString error = errorLiteral(text);
    if (!error.isEmpty()) {
        e.kind = TypedEntry::Kind::Error;
        e.text = error;
        return e;
    }
    QStringView t = QStringView(text).trimmed();
    const bool percent = t.endsWith(QLatin1Char('%'));
    // "12.5 %" gives 0.125 with numFmtId 10 because one decimal was typed. "50%" gives 0.5 with 9.
    if (percent)
        t = t.chopped(1).trimmed();
    int decimals = 0;
    if (const auto number = parseNumber(t, &decimals)) {
        e.kind = TypedEntry::Kind::Number;
        e.number = percent ? *number / 100 : *number;
        if (percent)
            e.numFmtId = decimals ? 10 : 9;
        return e;
    }
    // Text that matched nothing keeps its original spacing, untrimmed.
    e.kind = TypedEntry::Kind::Text;
    e.text = text;
    return e;
}

bool tooLongForAnyCell(const QString &text)
{
    if (text.size() <= ooxml::Worksheet::MaxTextLength)
        return false;
    // Long text is too long only if it stays text. A long number is not, and text with a leading
    // apostrophe that is one character over the limit loses the apostrophe and fits.
    const TypedEntry entry = entryFromTypedText(text);
    return entry.kind == TypedEntry::Kind::Text && entry.text.size() > ooxml::Worksheet::MaxTextLength;
}

} // namespace sheet
