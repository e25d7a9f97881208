/*
 * Turns a cell's number or string into the text shown under a spreadsheet number format.
 * displayNumber takes the explicit format code, or the built-in code for the id, splits it into
 * sections on unquoted semicolons, and parses each section into tokens. It then picks a section by
 * its bracketed conditions or by sign and zero, and renders it through formatDate or
 * formatNumberSection. Any case it cannot render falls back to generalNumberText. All rounding
 * works on the 15 significant digits that decimalOf yields, rounded half up in decimal by
 * fixedText. displayString uses only a fourth section, or a lone section holding "@".
 */
#include "sheetserver/model/DisplayText.h"

#include <QDate>

#include <cmath>
#include <vector>

namespace sheet {

namespace {

// ---------------------------------------------------------------------------------------------
// General

QString stripZeros(QString s)
{
    // Trims only when there is a point, so "100" stays whole, "1.500" becomes "1.5" and "2.000"
    // becomes "2".
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}

// A magnitude as the application holds it: 15 significant digits d1.d2...d15 x 10^exponent.
struct Decimal
{
    QString digits;
    int exponent = 0;
};

// The 'e' format with 14 decimals rounds to exactly 15 digits, e.g. 1234.5 gives
// "1.23450000000000e+03", so digits "123450000000000" and exponent 3. Zero yields all-zero digits,
// so callers test for zero first.
Decimal decimalOf(double magnitude)
{
    const QString e = QString::number(magnitude, 'e', 14);
    const qsizetype at = e.indexOf(QLatin1Char('e'));
    Decimal d;
    d.digits = e.left(at).remove(QLatin1Char('.'));
    d.exponent = e.mid(at + 1).toInt();
    return d;
}

// Adds one to the decimal digit string; false when it overflows ("999" -> "000").
bool increment(QString &digits)
{
    // Carries from the right, so "129" becomes "130". Only an all-9 string overflows; it is left
    // all zeros and the caller prepends '1'.
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] == QLatin1Char('9')) {
            digits[i] = QLatin1Char('0');
        } else {
            digits[i] = QChar(digits[i].unicode() + 1);
            return true;
        }
    }
    return false;
}

// `magnitude` with exactly `decimals` decimals, rounded half away from zero on its 15
// significant digits (so 2.675 gives 2.68 where binary rounding would give 2.67).
QString fixedText(double magnitude, int decimals)
{
    // s is a digit string with the point implied after `point` characters. Below 1, intDigits is
    // at most 0 and zeros are put in front. For example, 0.00123 has exponent -3, so three zeros
    // precede the digits and the point follows the first one. Above 15 integer digits, zeros pad
    // the end.
    QString s;
    qsizetype point;
    if (magnitude == 0) {
        s = QStringLiteral("0");
        point = 1;
    } else {
        const Decimal d = decimalOf(magnitude);
        const int intDigits = d.exponent + 1;
        if (intDigits <= 0) {
            s = QString(1 - intDigits, QLatin1Char('0')) + d.digits;
            point = 1;
        } else {
            s = d.digits;
            if (s.size() < intDigits)
                s += QString(intDigits - s.size(), QLatin1Char('0'));
            point = intDigits;
        }
    }
    // s is padded so that s[keep], the first dropped digit, exists. Example: 9.99 with 1 decimal
    // gives keep 2 and s[2] '9'. "99" overflows to "00", becomes "100" with point 2, and reads
    // "10.0".
    const qsizetype keep = point + decimals;
    if (s.size() <= keep)
        s += QString(keep + 1 - s.size(), QLatin1Char('0'));
    const bool up = s[keep] >= QLatin1Char('5');
    s.truncate(keep);
    if (up && !increment(s)) {
        s.prepend(QLatin1Char('1'));
        ++point;
    }
    // The integer part keeps at least one digit. With decimals 0 there is no point at all.
    QString integer = s.left(point);
    while (integer.size() > 1 && integer.startsWith(QLatin1Char('0')))
        integer.remove(0, 1);
    return decimals > 0 ? integer + QLatin1Char('.') + s.mid(point) : integer;
}

// Six significant digits (5 decimals) while the exponent has two digits, five once it has three,
// so the width stays the same. The digit at decimals + 1 always exists in the 15. Example:
// 123456789012 rounds "123456" up to "1.23457E+11".
QString scientific(double magnitude)
{
    const Decimal d = decimalOf(magnitude);
    int exponent = d.exponent;
    int decimals = std::abs(exponent) >= 100 ? 4 : 5;
    QString digits = d.digits.left(decimals + 1);
    const bool up = d.digits[decimals + 1] >= QLatin1Char('5');
    // A carry past the leading digit, e.g. 9.999995e20, gives "1000000" and exponent 21.
    // Truncating back to the digit count and stripping zeros shows "1E+21".
    if (up && !increment(digits)) {
        digits = QLatin1Char('1') + digits;
        ++exponent;
        digits.truncate(std::abs(exponent) >= 100 ? 5 : 6);
    }
    QString text = stripZeros(digits.left(1) + QLatin1Char('.') + digits.mid(1));
    text += exponent < 0 ? QLatin1String("E-") : QLatin1String("E+");
    text += QString::number(std::abs(exponent)).rightJustified(2, QLatin1Char('0'));
    return text;
}

QString generalMagnitude(double magnitude)
{
    if (magnitude == 0)
        return QStringLiteral("0");
    // Inside [1e-4, 1e11) the value is tried as fixed text with 10 - intDigits decimals, about 11
    // characters. For example, 1/3 gives "0.333333333" and 12345.6789 gives "12345.6789". Smaller
    // or larger magnitudes, such as 0.00001 ("1E-05"), go straight to scientific.
    if (magnitude >= 1e-4 && magnitude < 1e11) {
        const int exponent = decimalOf(magnitude).exponent;
        const int intDigits = exponent >= 0 ? exponent + 1 : 1;
        const QString s = stripZeros(fixedText(magnitude, std::max(0, 11 - intDigits - 1)));
        const qsizetype point = s.indexOf(QLatin1Char('.'));
        // Rounding can add an integer digit. 99999999999.9 gets 0 decimals and rounds to
        // "100000000000", 12 digits, so it falls through to scientific.
        if ((point < 0 ? s.size() : point) <= 11)
            return s;
    }
    return scientific(magnitude);
}

// ---------------------------------------------------------------------------------------------
// Format codes

enum class Tok {
    // Every kind from Year onward is a date or time part. isDateTok compares against Year, so any
    // new non-date kind must be listed before it.
    Literal, Digit, Point, Comma, Percent, Exp, TextAt, General,
    Year, Month, Day, Hour, Minute, Second, AmPm, ElapsedH, ElapsedM, ElapsedS, SubSecond
};

struct Token
{
    Tok type;
    QString text; // Literal: the text; any other token: as written (Digit: "0", "#" or "?")
    int length = 0; // date/time tokens: letters; Exp: 1 for "E+", 0 for "E-"; SubSecond: digits
};

// The condition comes from a bracket such as "[>=100]". isDate is set when any date or time token
// appears. empty marks a section whose text was empty, which displays as nothing.
struct Section
{
    std::vector<Token> tokens;
    bool hasCondition = false;
    QString op;
    double operand = 0;
    bool isDate = false;
    bool empty = true;
};

bool isDateTok(Tok t)
{
    return t >= Tok::Year;
}

// Splits on ';' only outside quotes and brackets. The character after a backslash, '_' or '*' is
// copied without being examined, so an escaped ';' does not split. There is always at least one
// section: "" gives one empty section, and "0;" gives "0" and "".
std::vector<QString> splitSections(const QString &code)
{
    std::vector<QString> sections;
    QString current;
    bool quoted = false, bracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            quoted = c != QLatin1Char('"');
        } else if (bracket) {
            bracket = c != QLatin1Char(']');
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('[')) {
            bracket = true;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            current += c;
            if (i + 1 < code.size())
                current += code[++i];
            continue;
        } else if (c == QLatin1Char(';')) {
            sections.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    sections.push_back(current);
    return sections;
}

// Adjacent literal pieces merge into one token, so the renderers append fewer strings.
void addLiteral(std::vector<Token> &tokens, const QString &text)
{
    if (!tokens.empty() && tokens.back().type == Tok::Literal)
        tokens.back().text += text;
    else
        tokens.push_back({Tok::Literal, text, 0});
}

Section parseSection(const QString &s)
{
    Section sec;
    sec.empty = s.isEmpty();
    std::vector<Token> &t = sec.tokens;
    const qsizetype n = s.size();
    // Length of the run of one letter ignoring case, e.g. "yyyy" gives 4 and "MMm" gives 3.
    auto runOf = [&](qsizetype i) {
        qsizetype j = i;
        while (j < n && s[j].toLower() == s[i].toLower())
            ++j;
        return j - i;
    };
    for (qsizetype i = 0; i < n;) {
        const QChar c = s[i];
        const QChar lc = c.toLower();
        if (c == QLatin1Char('"')) {
            // An unterminated quote takes the rest of the section as literal text.
            const qsizetype end = s.indexOf(QLatin1Char('"'), i + 1);
            addLiteral(t, s.mid(i + 1, (end < 0 ? n : end) - i - 1));
            i = end < 0 ? n : end + 1;
        } else if (c == QLatin1Char('\\')) {
            // A trailing backslash with nothing after it adds nothing.
            if (i + 1 < n)
                addLiteral(t, s.mid(i + 1, 1));
            i += 2;
        } else if (c == QLatin1Char('_')) {
            // An underscore shows as one space, and the character after it is skipped.
            addLiteral(t, QStringLiteral(" "));
            i += 2;
        } else if (c == QLatin1Char('*')) {
            // A fill asterisk and its fill character are both dropped.
            i += 2;
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = s.indexOf(QLatin1Char(']'), i + 1);
            const QString inner = s.mid(i + 1, (end < 0 ? n : end) - i - 1);
            i = end < 0 ? n : end + 1;
            const QString li = inner.toLower();
            // A "[$...]" bracket shows the text after '$' up to its first dash, or to the end when
            // there is no dash.
            if (inner.startsWith(QLatin1Char('$'))) {
                const qsizetype dash = inner.indexOf(QLatin1Char('-'));
                addLiteral(t, inner.mid(1, dash < 0 ? -1 : dash - 1));
            } else if (!li.isEmpty() && li.count(li[0]) == li.size() && QStringLiteral("hms").contains(li[0])) {
                const Tok type = li[0] == QLatin1Char('h') ? Tok::ElapsedH
                                 : li[0] == QLatin1Char('m') ? Tok::ElapsedM : Tok::ElapsedS;
                t.push_back({type, QString(), int(li.size())});
            } else if (!inner.isEmpty() && QStringLiteral("<>=").contains(inner[0])) {
                qsizetype k = 0;
                while (k < inner.size() && QStringLiteral("<>=").contains(inner[k]))
                    ++k;
                sec.hasCondition = true;
                sec.op = inner.left(k);
                sec.operand = inner.mid(k).trimmed().toDouble();
            }
            // Colours and other bracketed settings do not show.
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#') || c == QLatin1Char('?')) {
            t.push_back({Tok::Digit, QString(c), 0});
            ++i;
        } else if (c == QLatin1Char('.')) {
            t.push_back({Tok::Point, QStringLiteral("."), 0});
            ++i;
        } else if (c == QLatin1Char(',')) {
            t.push_back({Tok::Comma, QStringLiteral(","), 0});
            ++i;
        } else if (c == QLatin1Char('%')) {
            t.push_back({Tok::Percent, QStringLiteral("%"), 0});
            ++i;
        } else if (c == QLatin1Char('@')) {
            t.push_back({Tok::TextAt, QString(), 0});
            ++i;
        } else if (lc == QLatin1Char('e') && i + 1 < n && (s[i + 1] == QLatin1Char('+') || s[i + 1] == QLatin1Char('-'))) {
            t.push_back({Tok::Exp, s.mid(i, 2), s[i + 1] == QLatin1Char('+') ? 1 : 0});
            i += 2;
        } else if (s.mid(i, 7).compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) {
            t.push_back({Tok::General, s.mid(i, 7), 0});
            i += 7;
        } else if (s.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            // The length, 5 or 3, tells AM/PM from A/P. The text is kept so the renderer can
            // follow its case.
            t.push_back({Tok::AmPm, s.mid(i, 5), 5});
            i += 5;
        } else if (s.mid(i, 3).compare(QLatin1String("A/P"), Qt::CaseInsensitive) == 0) {
            t.push_back({Tok::AmPm, s.mid(i, 3), 3});
            i += 3;
        } else if (lc == QLatin1Char('y') || lc == QLatin1Char('m') || lc == QLatin1Char('d') || lc == QLatin1Char('h')
                   || lc == QLatin1Char('s')) {
            // A whole run becomes one token whose length is the letter count. Every 'm' run starts
            // as Month and is re-read below.
            const qsizetype len = runOf(i);
            const Tok type = lc == QLatin1Char('y') ? Tok::Year
                             : lc == QLatin1Char('m') ? Tok::Month
                             : lc == QLatin1Char('d') ? Tok::Day
                             : lc == QLatin1Char('h') ? Tok::Hour : Tok::Second;
            t.push_back({type, s.mid(i, len), int(len)});
            i += len;
        } else {
            addLiteral(t, QString(c));
            ++i;
        }
    }
    for (const Token &tok : t)
        sec.isDate = sec.isDate || isDateTok(tok.type);
    if (sec.isDate) {
        // "m" is minutes right after an hour or right before a second; ".0" after seconds are
        // fractions of a second.
        std::vector<Token> out;
        for (std::size_t k = 0; k < t.size(); ++k) {
            Token tok = t[k];
            // Only literals lie between date tokens, so the nearest date token on each side
            // decides. "h:mm" and "mm:ss" give minutes, while "m/d/yyyy" keeps the month. Runs of
            // three or more 'm' are always months.
            if (tok.type == Tok::Month && tok.length <= 2) {
                int prev = -1, next = -1;
                for (int p = int(k) - 1; p >= 0 && prev < 0; --p)
                    if (isDateTok(t[std::size_t(p)].type))
                        prev = p;
                for (std::size_t q = k + 1; q < t.size() && next < 0; ++q)
                    if (isDateTok(t[q].type))
                        next = int(q);
                if ((prev >= 0 && (t[std::size_t(prev)].type == Tok::Hour || t[std::size_t(prev)].type == Tok::ElapsedH))
                    || (next >= 0 && (t[std::size_t(next)].type == Tok::Second || t[std::size_t(next)].type == Tok::ElapsedS)))
                    tok.type = Tok::Minute;
            }
            // At most three "0" after a point become one SubSecond token. Any further zeros stay
            // Digit tokens and are turned into literal "0" text below.
            if (tok.type == Tok::Point && k + 1 < t.size() && t[k + 1].type == Tok::Digit && t[k + 1].text == QLatin1String("0")) {
                int digits = 0;
                while (k + 1 < t.size() && t[k + 1].type == Tok::Digit && t[k + 1].text == QLatin1String("0") && digits < 3) {
                    ++digits;
                    ++k;
                }
                out.push_back({Tok::SubSecond, QString(), digits});
                continue;
            }
            // Number placeholders left in a date section show as the characters written.
            if (tok.type == Tok::Point || tok.type == Tok::Digit || tok.type == Tok::Comma || tok.type == Tok::Percent)
                tok = {Tok::Literal, tok.text, 0};
            out.push_back(tok);
        }
        t = std::move(out);
    }
    return sec;
}

// Any operator other than the five tested, such as "=" or "=>", compares for equality.
bool conditionHolds(const Section &s, double v)
{
    const QString &op = s.op;
    const double x = s.operand;
    if (op == QLatin1String("<")) return v < x;
    if (op == QLatin1String("<=")) return v <= x;
    if (op == QLatin1String(">")) return v > x;
    if (op == QLatin1String(">=")) return v >= x;
    if (op == QLatin1String("<>")) return v != x;
    return v == x;
}

const QString kMonths[] = {QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
                           QStringLiteral("April"),   QStringLiteral("May"),      QStringLiteral("June"),
                           QStringLiteral("July"),    QStringLiteral("August"),   QStringLiteral("September"),
                           QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};
// Monday comes first so that QDate::dayOfWeek() - 1, where 1 is Monday, indexes this table.
const QString kDays[] = {QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
                         QStringLiteral("Thursday"), QStringLiteral("Friday"), QStringLiteral("Saturday"),
                         QStringLiteral("Sunday")};

QString twoDigits(qint64 v, int length)
{
    // Length 1 leaves the number as it is ("5"). Length 2 or more pads to two digits ("05"). Wider
    // numbers are never cut.
    return length >= 2 ? QString::number(v).rightJustified(2, QLatin1Char('0')) : QString::number(v);
}

// Empty when the serial is not a date the application can show.
QString formatDate(const Section &sec, double serial, const DisplayOptions &options, bool *ok)
{
    // A 1904-system serial is moved by 1462 days onto the 1900 count used below. Serials outside
    // [0, 2958466) set *ok false, and the caller shows General text.
    if (options.date1904)
        serial += 1462;
    *ok = serial >= 0 && serial < 2958466;
    if (!*ok)
        return QString();
    // The deepest SubSecond token sets the precision. Any AM/PM token switches every hour in the
    // section to a 12-hour clock.
    int subDigits = 0;
    bool twelveHour = false;
    for (const Token &t : sec.tokens) {
        if (t.type == Tok::SubSecond)
            subDigits = std::max(subDigits, t.length);
        twelveHour = twelveHour || t.type == Tok::AmPm;
    }
    const qint64 scale = qint64(std::pow(10, subDigits));
    const qint64 ticksPerDay = 86400 * scale;
    // The serial is rounded once, in ticks of 10^-subDigits seconds, so carries reach seconds,
    // minutes and days. For example, 0.99999999 with no fractions gives 86399.999 seconds, which
    // rounds to day 1 at 00:00:00.
    qint64 ticks = qint64(std::llround(serial * double(ticksPerDay)));
    const qint64 days = ticks / ticksPerDay;
    const qint64 dayTicks = ticks % ticksPerDay;
    const qint64 seconds = dayTicks / scale;
    const qint64 fraction = dayTicks % scale;

    // Serial 1 is the 1st of January 1900, and 60 the 29th of February 1900 that the 1900
    // date system counts; serial 0 shows as the 0th of January.
    int year, month, day;
    // Weekdays come from a plain day count, apart from the calendar date shown, which counts the
    // 1900 leap day. Day 61 gives 1 March 1900 in both.
    const QDate weekdayDate = QDate(1899, 12, 30).addDays(days);
    if (days == 0) {
        year = 1900, month = 1, day = 0;
    } else if (days == 60) {
        year = 1900, month = 2, day = 29;
    } else {
        // From day 61 on, one day is taken off to make up for the 29 February that QDate lacks;
        // day 59 gives 28 February 1900.
        const QDate d = QDate(1899, 12, 31).addDays(days < 60 ? days : days - 1);
        year = d.year(), month = d.month(), day = d.day();
    }
    const qint64 hour = seconds / 3600, minute = seconds / 60 % 60, second = seconds % 60;
    // Elapsed tokens count whole days too, so serial 1.5 under "[h]" shows 36.
    const qint64 totalSeconds = days * 86400 + seconds;

    QString out;
    for (const Token &t : sec.tokens) {
        switch (t.type) {
        case Tok::Literal: out += t.text; break;
        case Tok::Year:
            // One or two letters give the year modulo 100, padded, e.g. 1900 gives "00".
            out += t.length <= 2 ? QString::number(year % 100).rightJustified(2, QLatin1Char('0')) : QString::number(year);
            break;
        case Tok::Month:
            // Lengths 1 and 2 are numeric, 3 is the abbreviated name, 4 the full name, and 5 or
            // more the initial letter.
            if (t.length <= 2)
                out += twoDigits(month, t.length);
            else if (t.length == 3)
                out += kMonths[month - 1].left(3);
            else if (t.length == 4)
                out += kMonths[month - 1];
            else
                out += kMonths[month - 1].left(1);
            break;
        case Tok::Day:
            // "ddd" gives the abbreviated weekday and four or more letters give the full weekday.
            if (t.length <= 2)
                out += twoDigits(day, t.length);
            else if (t.length == 3)
                out += kDays[weekdayDate.dayOfWeek() - 1].left(3);
            else
                out += kDays[weekdayDate.dayOfWeek() - 1];
            break;
        case Tok::Hour: {
            qint64 h = hour;
            // On a 12-hour clock, hours 0 and 12 both show as 12.
            if (twelveHour) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += twoDigits(h, t.length);
            break;
        }
        case Tok::Minute: out += twoDigits(minute, t.length); break;
        case Tok::Second: out += twoDigits(second, t.length); break;
        case Tok::ElapsedH: out += QString::number(totalSeconds / 3600).rightJustified(t.length, QLatin1Char('0')); break;
        case Tok::ElapsedM: out += QString::number(totalSeconds / 60).rightJustified(t.length, QLatin1Char('0')); break;
        case Tok::ElapsedS: out += QString::number(totalSeconds).rightJustified(t.length, QLatin1Char('0')); break;
        case Tok::SubSecond:
            out += QLatin1Char('.');
            // The fraction is padded to the deepest precision, then cut to this token's length. A
            // shorter token therefore truncates the value rather than rounding it again.
            out += QString::number(fraction).rightJustified(subDigits, QLatin1Char('0')).left(t.length);
            break;
        case Tok::AmPm: {
            const bool pm = hour >= 12;
            // A lower-case first letter, as in "am/pm", gives lower-case output.
            const bool lower = t.text[0].isLower();
            QString s = t.length == 5 ? (pm ? QStringLiteral("PM") : QStringLiteral("AM"))
                                      : (pm ? QStringLiteral("P") : QStringLiteral("A"));
            out += lower ? s.toLower() : s;
            break;
        }
        default: break;
        }
    }
    return out;
}

QString groupThousands(const QString &digits)
{
    QString out;
    const qsizetype n = digits.size();
    // A comma goes before every full group of three counted from the right, e.g. "1234567" gives
    // "1,234,567".
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits[i];
    }
    return out;
}

QString placeholderEmpty(const QString &p)
{
    // What a placeholder shows when no digit falls on it: "0" shows a zero, "?" a space, "#"
    // nothing.
    return p == QLatin1String("0") ? QStringLiteral("0") : p == QLatin1String("?") ? QStringLiteral(" ") : QString();
}

// Returns false when the section is a fraction or otherwise not understood.
bool formatNumberSection(const Section &sec, double v, bool showSign, QString *out)
{
    const std::vector<Token> &t = sec.tokens;
    int point = -1, exp = -1, percents = 0;
    // Only the first point before any exponent is the decimal point. A '/' in any literal marks a
    // fraction code, such as built-in 12 or 13, and the caller then falls back to General text.
    for (int k = 0; k < int(t.size()); ++k) {
        if (t[std::size_t(k)].type == Tok::Point && point < 0 && exp < 0)
            point = k;
        else if (t[std::size_t(k)].type == Tok::Exp && exp < 0)
            exp = k;
        else if (t[std::size_t(k)].type == Tok::Percent)
            ++percents;
        else if (t[std::size_t(k)].type == Tok::Literal && t[std::size_t(k)].text.contains(QLatin1Char('/')))
            return false; // fractions
    }
    // Placeholders split into the integer part before intEnd, the fraction up to mantissaEnd, and
    // the exponent digits after it. Commas after the exponent are ignored.
    const int mantissaEnd = exp >= 0 ? exp : int(t.size());
    const int intEnd = point >= 0 ? point : mantissaEnd;

    // Commas: a separator when a digit placeholder follows in the integer part, else scaling.
    bool thousands = false;
    int scaling = 0;
    std::vector<int> intPlaces, fracPlaces, expPlaces;
    for (int k = 0; k < int(t.size()); ++k) {
        const Tok type = t[std::size_t(k)].type;
        if (type == Tok::Digit)
            (k < intEnd ? intPlaces : k < mantissaEnd ? fracPlaces : expPlaces).push_back(k);
        if (type == Tok::Comma && k < mantissaEnd) {
            bool digitAfter = false;
            for (int q = k + 1; q < intEnd; ++q)
                digitAfter = digitAfter || t[std::size_t(q)].type == Tok::Digit;
            if (digitAfter && k < intEnd)
                thousands = true;
            else
                ++scaling;
        }
    }
    // A comma scales only when it follows the last digit of the mantissa.
    double x = std::fabs(v) * std::pow(100.0, percents) / std::pow(1000.0, scaling);
    const int decimals = int(fracPlaces.size());

    QString intDigits, fracDigits, expText;
    if (exp >= 0) {
        int intCount = int(intPlaces.size());
        bool engineering = false;
        for (int k : intPlaces)
            engineering = engineering || t[std::size_t(k)].text == QLatin1String("#");
        // Any '#' among several integer placeholders floors the exponent to a multiple of their
        // count. For example, "##0.0E+0" with 12345 gives e = 3 and "12.3E+3". With only zeros,
        // e.g. "00.0E+0", e drops by count - 1 so the integer placeholders fill up.
        int e = x == 0 ? 0 : decimalOf(x).exponent;
        if (x != 0) {
            if (engineering && intCount > 1)
                e = int(std::floor(double(e) / intCount)) * intCount;
            else if (intCount > 1)
                e -= intCount - 1;
        }
        double m = x / std::pow(10.0, e);
        QString ms = fixedText(m, decimals);
        // Rounding that carries the mantissa past its digits moves the exponent.
        const qsizetype intLength = ms.indexOf(QLatin1Char('.')) < 0 ? ms.size() : ms.indexOf(QLatin1Char('.'));
        // For example, "0.00E+00" with 9.999 first rounds to "10.00", which is too wide. e becomes
        // 1 and the mantissa reads "1.00E+01". Engineering mode does not redo the rounding.
        if (x != 0 && !engineering && intLength > std::max(1, intCount)) {
            ++e;
            ms = fixedText(x / std::pow(10.0, e), decimals);
        }
        const qsizetype dot = ms.indexOf(QLatin1Char('.'));
        intDigits = dot < 0 ? ms : ms.left(dot);
        fracDigits = dot < 0 ? QString() : ms.mid(dot + 1);
        const bool expPlus = t[std::size_t(exp)].length == 1;
        // A minus sign shows for negative exponents, a plus only under "E+". The digits pad to the
        // number of exponent placeholders, at least 1, e.g. "+03".
        expText = e < 0 ? QStringLiteral("-") : expPlus ? QStringLiteral("+") : QString();
        expText += QString::number(std::abs(e)).rightJustified(qsizetype(std::max<std::size_t>(1, expPlaces.size())), QLatin1Char('0'));
    } else {
        const QString s = fixedText(x, decimals);
        const qsizetype dot = s.indexOf(QLatin1Char('.'));
        intDigits = dot < 0 ? s : s.left(dot);
        fracDigits = dot < 0 ? QString() : s.mid(dot + 1);
    }
    if (intDigits == QLatin1String("0"))
        intDigits.clear(); // "#" shows nothing for a zero integer part, "0" shows the 0

    // Integer part: digits right-aligned on the placeholders, the first one takes the excess.
    std::vector<QString> assigned(t.size());
    // The whole integer, padded with zeros to the count of "0" placeholders and then grouped, goes
    // on the first integer placeholder; the others show nothing. "#,##0" with 0 still shows "0".
    if (thousands) {
        int zeros = 0;
        for (int k : intPlaces)
            zeros += t[std::size_t(k)].text == QLatin1String("0");
        QString digits = intDigits.rightJustified(zeros, QLatin1Char('0'));
        if (!intPlaces.empty())
            assigned[std::size_t(intPlaces.front())] = groupThousands(digits);
    } else {
        // The last placeholder takes the last digit, and the first takes every digit left over.
        // For example, "00" with 5 gives "05", and "0" with 123 gives "123".
        qsizetype remaining = intDigits.size();
        for (int i = int(intPlaces.size()) - 1; i >= 0; --i) {
            const int k = intPlaces[std::size_t(i)];
            if (i == 0) {
                assigned[std::size_t(k)] = remaining > 0 ? intDigits.left(remaining) : placeholderEmpty(t[std::size_t(k)].text);
            } else if (remaining > 0) {
                assigned[std::size_t(k)] = intDigits.mid(remaining - 1, 1);
                --remaining;
            } else {
                assigned[std::size_t(k)] = placeholderEmpty(t[std::size_t(k)].text);
            }
        }
    }
    // Fraction: left-aligned; trailing zeros on "#" drop and on "?" become spaces.
    bool trimming = true;
    // Scans from the right and trims only while the trailing digits are zeros on non-"0"
    // placeholders. For example, "0.0#" with 1.5 shows "1.5". fracDigits always has exactly
    // `decimals` digits from fixedText.
    for (int i = decimals - 1; i >= 0; --i) {
        const int k = fracPlaces[std::size_t(i)];
        const QChar d = fracDigits[i];
        const QString &p = t[std::size_t(k)].text;
        if (trimming && d == QLatin1Char('0') && p != QLatin1String("0"))
            assigned[std::size_t(k)] = placeholderEmpty(p);
        else {
            trimming = false;
            assigned[std::size_t(k)] = QString(d);
        }
    }
    bool expDone = false;
    QString result;
    // The exponent placeholders are replaced as a group by expText at the first of them. A point
    // other than the decimal point, and every comma, prints nothing, because separators come from
    // groupThousands.
    for (int k = 0; k < int(t.size()); ++k) {
        const Token &tok = t[std::size_t(k)];
        switch (tok.type) {
        case Tok::Literal: result += tok.text; break;
        case Tok::Digit:
            if (k > exp && exp >= 0) {
                if (!expDone)
                    result += expText;
                expDone = true;
            } else {
                result += assigned[std::size_t(k)];
            }
            break;
        case Tok::Point: result += k == point ? QStringLiteral(".") : QString(); break;
        case Tok::Percent: result += QLatin1Char('%'); break;
        case Tok::Exp: result += QLatin1Char('E'); break;
        case Tok::General: result += generalMagnitude(std::fabs(v)); break;
        default: break;
        }
    }
    // Under "E+" with no exponent placeholders after it, the exponent text goes at the end.
    if (exp >= 0 && !expDone)
        result += expText;
    // A negative value keeps its minus sign unless the second section was picked by sign, which
    // then shows its own form, such as parentheses.
    if (showSign && v < 0)
        result.prepend(QLatin1Char('-'));
    *out = result;
    return true;
}

} // namespace

QString generalNumberText(double value)
{
    // Zero and NaN both show "0"; a negative value gets a minus sign before its magnitude.
    if (value == 0 || std::isnan(value))
        return QStringLiteral("0");
    const QString magnitude = generalMagnitude(std::fabs(value));
    return value < 0 ? QLatin1Char('-') + magnitude : magnitude;
}

QString builtinFormatCode(int numFmtId)
{
    // Ids not listed give an empty code. displayNumber shows that as General and displayString as
    // the plain text.
    switch (numFmtId) {
    case 0: return QStringLiteral("General");
    case 1: return QStringLiteral("0");
    case 2: return QStringLiteral("0.00");
    case 3: return QStringLiteral("#,##0");
    case 4: return QStringLiteral("#,##0.00");
    case 9: return QStringLiteral("0%");
    case 10: return QStringLiteral("0.00%");
    case 11: return QStringLiteral("0.00E+00");
    case 12: return QStringLiteral("# ?/?");
    case 13: return QStringLiteral("# ?\?/??");
    case 14: return QStringLiteral("m/d/yyyy");
    case 15: return QStringLiteral("d-mmm-yy");
    case 16: return QStringLiteral("d-mmm");
    case 17: return QStringLiteral("mmm-yy");
    case 18: return QStringLiteral("h:mm AM/PM");
    case 19: return QStringLiteral("h:mm:ss AM/PM");
    case 20: return QStringLiteral("h:mm");
    case 21: return QStringLiteral("h:mm:ss");
    case 22: return QStringLiteral("m/d/yyyy h:mm");
    case 37: return QStringLiteral("#,##0 ;(#,##0)");
    case 38: return QStringLiteral("#,##0 ;[Red](#,##0)");
    case 39: return QStringLiteral("#,##0.00;(#,##0.00)");
    case 40: return QStringLiteral("#,##0.00;[Red](#,##0.00)");
    case 45: return QStringLiteral("mm:ss");
    case 46: return QStringLiteral("[h]:mm:ss");
    case 47: return QStringLiteral("mmss.0");
    case 48: return QStringLiteral("##0.0E+0");
    case 49: return QStringLiteral("@");
    default: return QString();
    }
}

QString displayNumber(double value, int numFmtId, const QString &formatCode, const DisplayOptions &options)
{
    // An explicit format code takes precedence over the id. Values that are not finite bypass the
    // format.
    const QString code = formatCode.isEmpty() ? builtinFormatCode(numFmtId) : formatCode;
    if (code.isEmpty() || code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0 || !std::isfinite(value))
        return generalNumberText(value);
    const std::vector<QString> parts = splitSections(code);
    std::vector<Section> sections;
    // Only the first three sections format numbers; a fourth is the text section.
    for (std::size_t i = 0; i < parts.size() && i < 3; ++i)
        sections.push_back(parseSection(parts[i]));
    // A section holding only "@" is the text section; a number keeps to the ones before it.
    if (parts.size() == 1 && parts[0].contains(QLatin1Char('@')) && !sections[0].isDate) {
        bool digits = false;
        for (const Token &t : sections[0].tokens)
            digits = digits || t.type == Tok::Digit || t.type == Tok::General;
        if (!digits)
            return generalNumberText(value);
    }

    const Section *chosen = &sections[0];
    bool showSign = true;
    // The first section wins if its condition holds, then the second if its condition holds, then
    // a third if there is one, then a second that has no condition, and otherwise General text.
    // For example, "[<10]0.0;[>100]0;#" with 50 uses the third. The sign is kept on every such
    // path.
    const bool conditions = sections[0].hasCondition || (sections.size() > 1 && sections[1].hasCondition);
    if (conditions) {
        if (sections[0].hasCondition && conditionHolds(sections[0], value))
            chosen = &sections[0];
        else if (sections.size() > 1 && sections[1].hasCondition && conditionHolds(sections[1], value))
            chosen = &sections[1];
        else if (sections.size() > 2)
            chosen = &sections[2];
        else if (sections.size() > 1 && !sections[1].hasCondition)
            chosen = &sections[1];
        else
            return generalNumberText(value);
    } else if (sections.size() >= 2 && value < 0) {
        chosen = &sections[1];
        showSign = false;
    } else if (sections.size() >= 3 && value == 0) {
        chosen = &sections[2];
    }
    // An empty chosen section hides the value, e.g. "0;;" shows nothing for 0.
    if (chosen->empty)
        return QString();
    if (chosen->isDate) {
        bool ok = false;
        const QString text = formatDate(*chosen, value, options, &ok);
        // A date section that cannot show the serial, and a number section that cannot be
        // rendered, both fall back to General text.
        return ok ? text : generalNumberText(value);
    }
    QString text;
    if (!formatNumberSection(*chosen, value, showSign, &text))
        return generalNumberText(value);
    return text;
}

QString displayString(const QString &text, int numFmtId, const QString &formatCode)
{
    const QString code = formatCode.isEmpty() ? builtinFormatCode(numFmtId) : formatCode;
    if (code.isEmpty())
        return text;
    const std::vector<QString> parts = splitSections(code);
    QString textSection;
    // A code such as "General", with one section and no '@', leaves the text unchanged.
    if (parts.size() >= 4)
        textSection = parts[3];
    else if (parts.size() == 1 && parts[0].contains(QLatin1Char('@')))
        textSection = parts[0];
    else
        return text;
    // For example, the code 0;-0;0;"Total: "@ with the text abc shows "Total: abc". Elapsed and
    // bracketed tokens carry no text, so they add nothing.
    QString out;
    // Only "@" means something in a text section; the rest shows as written.
    for (const Token &t : parseSection(textSection).tokens)
        out += t.type == Tok::TextAt ? text : t.text;
    return out;
}

} // namespace sheet
