/*
 * Converts between TDateTime values (days from 1899-12-30 as a double, the fraction being the time
 * of day) and calendar parts, Qt date-times and text. split and compose turn a value into whole
 * days plus milliseconds and back, with the time subtracted for days before the epoch, and decode
 * builds calendar parts from split. DateFormatter walks a format string token by token, expanding
 * the settings' named formats at most two levels deep. Scanner, scanDate and scanTime read text
 * using the settings' separators and date order; the Try functions require all the text to be
 * used, and the StrTo forms raise EConvertError where they fail.
 */
#include "platform/rtl/DateTime.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Values are rounded to whole milliseconds through this, so one millisecond is 1/86400000 of a
// day.
constexpr std::int64_t MSecsPerDay = 86400000;

// Day 0 of every value; a function-local static, so it is built on first use.
const QDate &epoch()
{
    static const QDate d(1899, 12, 30);
    return d;
}

// The parts of a value: whole days from 1899-12-30 and milliseconds since that day's midnight.
struct Stamp
{
    std::int64_t days = 0;
    std::int64_t msecs = 0;
};

// Division truncates toward zero, so days is the whole part toward zero and msecs the absolute
// remainder: -1.25 gives total -108000000, days -1 and msecs 21600000 (06:00).
Stamp split(TDateTime value)
{
    // Far beyond the valid years anyway; keeps the conversion to milliseconds defined.
    value = std::isfinite(value) ? std::clamp(value, -1e8, 1e8) : 0.0;
    const auto total = std::int64_t(std::nearbyint(value * double(MSecsPerDay)));
    return {total / MSecsPerDay, std::llabs(total) % MSecsPerDay};
}

// Before 1899-12-30 the time counts forward from midnight while the days count backwards.
TDateTime compose(std::int64_t days, std::int64_t msecs)
{
    // Inverse of split: days -1 with msecs 21600000 gives -1 - 0.25 = -1.25, not -0.75.
    const double time = double(msecs) / double(MSecsPerDay);
    return days < 0 ? double(days) - time : double(days) + time;
}

struct Parts
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    int dayOfWeek = 0; // 1 = Sunday
};

Parts decode(TDateTime value)
{
    const Stamp s = split(value);
    const QDate date = epoch().addDays(s.days);
    Parts p;
    p.year = date.year();
    p.month = date.month();
    p.day = date.day();
    // QDate counts Monday 1 to Sunday 7; % 7 + 1 maps Sunday 7 to 1, Monday 1 to 2 and Saturday 6
    // to 7.
    p.dayOfWeek = date.dayOfWeek() % 7 + 1;
    // msecs is below MSecsPerDay, so the hour stays within 0..23.
    p.hour = int(s.msecs / 3600000);
    p.minute = int(s.msecs / 60000 % 60);
    p.second = int(s.msecs / 1000 % 60);
    p.msec = int(s.msecs % 1000);
    return p;
}

// English names only, indexed by month - 1 and dayOfWeek - 1; the settings are not consulted for
// them.
const char *const ShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const LongMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};
const char *const ShortDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const LongDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The value is decoded once in the constructor; m_settings is held by reference, so the settings
// must outlive the formatter, and nested append calls write into the same m_out.
class DateFormatter
{
public:
    DateFormatter(TDateTime value, const TFormatSettings &settings)
        : m_parts(decode(value)), m_settings(settings)
    {
    }

    QString format(const QString &fmt)
    {
        append(fmt, 0);
        return m_out;
    }

private:
    // Pads with zeros up to minDigits; a longer number is written whole.
    void number(int value, int minDigits) { m_out += QString::number(value).rightJustified(minDigits, QLatin1Char('0')); }
    static bool startsWith(const QString &fmt, qsizetype i, const char *token)
    {
        return QStringView(fmt).mid(i).startsWith(QLatin1String(token), Qt::CaseInsensitive);
    }
    static bool ampmFollows(const QString &fmt, qsizetype i);
    void append(const QString &fmt, int level);

    Parts m_parts;
    const TFormatSettings &m_settings;
    QString m_out;
};

// Whether an am/pm token comes later in the format (outside quotes): the hours before it
// then use the 12-hour clock.
bool DateFormatter::ampmFollows(const QString &fmt, qsizetype i)
{
    // Quoted text is skipped whole, and an unclosed quote ends the search with false; the search
    // runs to the end of this format, not only to the next token.
    for (; i < fmt.size(); ++i) {
        const QChar c = fmt[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = fmt.indexOf(c, i + 1);
            if (end < 0)
                return false;
            i = end;
        } else if (startsWith(fmt, i, "am/pm") || startsWith(fmt, i, "a/p") || startsWith(fmt, i, "ampm")) {
            return true;
        }
    }
    return false;
}

// level counts nested expansions; at level 2 the named formats (ddddd, dddddd, t, tt, c) write
// nothing, so settings formats that name each other cannot recurse without end.
void DateFormatter::append(const QString &fmt, int level)
{
    const Parts &p = m_parts;
    QChar lastToken;
    qsizetype i = 0;
    const qsizetype n = fmt.size();
    while (i < n) {
        const QChar c = fmt[i];
        QChar token = c.toUpper();
        if (token.unicode() < 128 && token.isLetter()) {
            // An M right after an H letter means minutes; non-letters leave lastToken alone, so in
            // "hh:mm" the mm is still minutes, while in "hh dd mm" it is the month.
            if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
                token = QLatin1Char('N');
            lastToken = token;
        }
        qsizetype count = 1;
        // The run is matched against c case-insensitively, so "mM" counts as two; a run of
        // non-letter characters is counted too but the default branch below consumes only one
        // character.
        while (i + count < n && fmt[i + count].toUpper() == c.toUpper())
            ++count;
        // Tokens that take a run of their letter; everything else consumes one character.
        switch (token.unicode()) {
        // One or two y's give the year's last two digits (2024 gives "24"), three or more the
        // four-digit year.
        case 'Y':
            if (count <= 2)
                number(p.year % 100, 2);
            else
                number(p.year, 4);
            i += count;
            continue;
        // m and mm give the month number, mmm the short name, four or more the long name.
        case 'M':
            if (count == 1)
                number(p.month, 1);
            else if (count == 2)
                number(p.month, 2);
            else if (count == 3)
                m_out += QLatin1String(ShortMonthNames[p.month - 1]);
            else
                m_out += QLatin1String(LongMonthNames[p.month - 1]);
            i += count;
            continue;
        // d and dd give the day number, ddd and dddd the weekday name, ddddd the ShortDateFormat
        // and six or more the LongDateFormat.
        case 'D':
            if (count <= 2)
                number(p.day, int(count));
            else if (count == 3)
                m_out += QLatin1String(ShortDayNames[p.dayOfWeek - 1]);
            else if (count == 4)
                m_out += QLatin1String(LongDayNames[p.dayOfWeek - 1]);
            else if (level < 2)
                append(count == 5 ? m_settings.ShortDateFormat : m_settings.LongDateFormat, level + 1);
            i += count;
            continue;
        // With an am/pm token later in the format the hour becomes 12-hour: 0 gives 12, 13 gives
        // 1, 12 stays 12.
        case 'H': {
            int h = p.hour;
            if (ampmFollows(fmt, i + count)) {
                if (h == 0)
                    h = 12;
                else if (h > 12)
                    h -= 12;
            }
            number(h, count == 1 ? 1 : 2);
            i += count;
            continue;
        }
        case 'N':
            number(p.minute, count == 1 ? 1 : 2);
            i += count;
            continue;
        case 'S':
            number(p.second, count == 1 ? 1 : 2);
            i += count;
            continue;
        // The count is the minimum width, capped at 3: 5 ms prints "5" for z and "005" for zzz or
        // zzzz.
        case 'Z':
            number(p.msec, int(std::min<qsizetype>(count, 3)));
            i += count;
            continue;
        // t gives the ShortTimeFormat, tt or longer the LongTimeFormat.
        case 'T':
            if (level < 2)
                append(count == 1 ? m_settings.ShortTimeFormat : m_settings.LongTimeFormat, level + 1);
            i += count;
            continue;
        // The time part is added only when the value is not exactly midnight, so 1.0 prints the
        // date alone.
        case 'C':
            if (level < 2) {
                append(m_settings.ShortDateFormat, level + 1);
                if (p.hour || p.minute || p.second || p.msec) {
                    m_out += QLatin1Char(' ');
                    append(m_settings.LongTimeFormat, level + 1);
                }
            }
            i += count;
            continue;
        default:
            break;
        }
        // "am/pm" copies the format's own letters, so "AM/PM" at 15:00 writes "PM" and "am/pm"
        // writes "pm"; "a/p" writes one letter; "ampm" uses the settings' strings; any other A is
        // copied as it stands.
        if (token == QLatin1Char('A')) {
            const bool pm = p.hour >= 12;
            if (startsWith(fmt, i, "am/pm")) {
                m_out += fmt.mid(pm ? i + 3 : i, 2);
                i += 5;
            } else if (startsWith(fmt, i, "a/p")) {
                m_out += fmt[pm ? i + 2 : i];
                i += 3;
            } else if (startsWith(fmt, i, "ampm")) {
                m_out += pm ? m_settings.TimePMString : m_settings.TimeAMString;
                i += 4;
            } else {
                m_out += c;
                ++i;
            }
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            qsizetype end = fmt.indexOf(c, i + 1);
            if (end < 0)
                end = n;
            m_out += QStringView(fmt).mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (c == QLatin1Char('/')) {
            m_out += m_settings.DateSeparator;
            ++i;
        } else if (c == QLatin1Char(':')) {
            m_out += m_settings.TimeSeparator;
            ++i;
        } else {
            m_out += c;
            ++i;
        }
    }
}

// Reads date and time texts part by part, blanks allowed between the parts.
class Scanner
{
public:
    // m_text is held by reference, so the text must outlive the scanner; only the space character
    // counts as a blank.
    explicit Scanner(const QString &text) : m_text(text) {}

    qsizetype pos() const { return m_pos; }
    void setPos(qsizetype pos) { m_pos = pos; }
    bool atEnd()
    {
        skipBlanks();
        return m_pos == m_text.size();
    }
    // At most nine digits are read, so the value always fits an int; a tenth digit fails with the
    // digits already consumed, and length lets scanDate tell "30" from "0030".
    bool number(int &value, int &length)
    {
        skipBlanks();
        value = 0;
        length = 0;
        while (m_pos < m_text.size() && m_text[m_pos] >= QLatin1Char('0') && m_text[m_pos] <= QLatin1Char('9')) {
            if (++length > 9)
                return false;
            value = value * 10 + (m_text[m_pos++].unicode() - '0');
        }
        return length > 0;
    }
    bool number(int &value)
    {
        int length;
        return number(value, length);
    }
    // An empty string never matches, so an empty separator or AM string in the settings cannot
    // match at every position.
    bool literal(QStringView s)
    {
        skipBlanks();
        if (s.isEmpty() || !QStringView(m_text).mid(m_pos).startsWith(s, Qt::CaseInsensitive))
            return false;
        m_pos += s.size();
        return true;
    }
    bool literal(QChar c) { return literal(QStringView(&c, 1)); }

private:
    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char(' '))
            ++m_pos;
    }

    const QString &m_text;
    qsizetype m_pos = 0;
};

// The first of d, m and y in a date layout, outside quotes.
char dateOrder(const QString &layout)
{
    // With none of the letters the order is month first: "dd/mm/yyyy" gives 'd', "yyyy-mm-dd"
    // gives 'y'.
    QChar quote;
    for (const QChar c : layout) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else {
            const char l = char(c.toLower().unicode());
            if (l == 'd' || l == 'm' || l == 'y')
                return l;
        }
    }
    return 'm';
}

bool scanDate(Scanner &in, const TFormatSettings &fs, TDateTime &date)
{
    const qsizetype start = in.pos();
    int n[3] = {0, 0, 0};
    int len[3] = {0, 0, 0};
    int count = 0;
    // Two numbers joined by the DateSeparator are required; a third is taken only when a separator
    // and a number both follow, otherwise the position goes back after the second so a time can
    // follow.
    if (in.number(n[0], len[0]) && in.literal(fs.DateSeparator) && in.number(n[1], len[1])) {
        count = 2;
        const qsizetype afterTwo = in.pos();
        if (in.literal(fs.DateSeparator) && in.number(n[2], len[2]))
            count = 3;
        else
            in.setPos(afterTwo);
    }
    if (count == 0) {
        in.setPos(start);
        return false;
    }
    const int currentYear = QDate::currentDate().year();
    int year = currentYear, yearLength = 4, month, day;
    // A year-first layout with only two numbers reads them as month and day; the year then stays
    // the current one.
    switch (dateOrder(fs.ShortDateFormat)) {
    case 'y':
        if (count == 3) {
            year = n[0], yearLength = len[0], month = n[1], day = n[2];
        } else {
            month = n[0], day = n[1];
        }
        break;
    case 'd':
        day = n[0], month = n[1];
        if (count == 3)
            year = n[2], yearLength = len[2];
        break;
    default:
        month = n[0], day = n[1];
        if (count == 3)
            year = n[2], yearLength = len[2];
        break;
    }
    // Only a year written with at most two digits is moved into the hundred years from 50 years
    // ago: in 2025 the pivot is 1975, so 30 becomes 2030 and 80 becomes 1980, while "0030" stays
    // year 30.
    if (year <= 99 && yearLength <= 2) {
        const int pivot = currentYear - 50;
        year += pivot / 100 * 100;
        if (year < pivot)
            year += 100;
    }
    // An impossible date such as 31/02 fails and puts the position back to the start.
    if (!TryEncodeDate(year, month, day, date)) {
        in.setPos(start);
        return false;
    }
    return true;
}

// Milliseconds since midnight.
bool scanTime(Scanner &in, const TFormatSettings &fs, std::int64_t &msecs)
{
    // Accepts "h:mm", "h:mm:ss" and "h:mm:ss.fff", each optionally with AM or PM; a bare hour is
    // accepted only with AM or PM.
    int hour = 0, minute = 0, second = 0, msec = 0;
    if (!in.number(hour))
        return false;
    bool separated = false;
    if (in.literal(fs.TimeSeparator)) {
        separated = true;
        if (!in.number(minute))
            return false;
        if (in.literal(fs.TimeSeparator)) {
            if (!in.number(second))
                return false;
            if (in.literal(QLatin1Char('.'))) {
                // One to three fraction digits are scaled to milliseconds: ".5" gives 500, ".05"
                // gives 50.
                int length = 0;
                if (!in.number(msec, length) || length > 3)
                    return false;
                for (; length < 3; ++length)
                    msec *= 10;
            }
        }
    }
    int baseHour = -1;
    // The settings' strings are tried before the English ones.
    if (in.literal(fs.TimeAMString) || in.literal(u"AM"))
        baseHour = 0;
    else if (in.literal(fs.TimePMString) || in.literal(u"PM"))
        baseHour = 12;
    if (baseHour >= 0) {
        if (hour == 0 || hour > 12)
            return false;
        // 12 AM gives 0, 12 PM gives 12 and 1 PM gives 13; an hour of 0 or above 12 with a marker
        // is refused.
        hour = hour % 12 + baseHour;
    } else if (!separated) {
        return false;
    }
    // Used only for its range check; msecs is computed below.
    TDateTime unused;
    if (!TryEncodeTime(hour, minute, second, msec, unused))
        return false;
    msecs = ((std::int64_t(hour) * 60 + minute) * 60 + second) * 1000 + msec;
    return true;
}

} // namespace

TDateTime Now()
{
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}

// The whole-day part of Now, i.e. today at midnight.
TDateTime Date()
{
    return double(split(Now()).days);
}

bool TryEncodeDate(int year, int month, int day, TDateTime &value)
{
    // QDate::isValid checks month lengths and leap years; years are further held to 1..9999.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return false;
    value = double(epoch().daysTo(QDate(year, month, day)));
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime &value)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 || millisecond > 999)
        return false;
    value = double(((hour * 60 + minute) * 60 + second) * 1000 + millisecond) / double(MSecsPerDay);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime v = 0;
    if (!TryEncodeDate(year, month, day, v))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return v;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond)
{
    TDateTime v = 0;
    if (!TryEncodeTime(hour, minute, second, millisecond, v))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return v;
}

// EncodeDate raises first for a bad date; compose subtracts the time before the epoch, so
// 1899-12-29 06:00 gives -1.25.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    const TDateTime date = EncodeDate(year, month, day);
    EncodeTime(hour, minute, second, millisecond); // validates
    return compose(std::int64_t(date), ((hour * 60 + minute) * 60 + second) * 1000 + millisecond);
}

void DecodeDate(TDateTime value, int &year, int &month, int &day)
{
    const Parts p = decode(value);
    year = p.year;
    month = p.month;
    day = p.day;
}

void DecodeTime(TDateTime value, int &hour, int &minute, int &second, int &millisecond)
{
    const Parts p = decode(value);
    hour = p.hour;
    minute = p.minute;
    second = p.second;
    millisecond = p.msec;
}

int DayOfWeek(TDateTime value)
{
    return decode(value).dayOfWeek;
}

// The day part moves and the time is kept, its sign following the new day: -1.25 plus 2 days gives
// 1.25.
TDateTime IncDay(TDateTime value, int days)
{
    const Stamp s = split(value);
    return compose(s.days + days, s.msecs);
}

// Returns an invalid QDateTime for a non-finite value or one outside years 1..9999; the result is
// read as local time.
QDateTime DateTimeToQDateTime(TDateTime value)
{
    if (!std::isfinite(value))
        return {};
    const Stamp s = split(value);
    const QDate date = epoch().addDays(s.days);
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return {};
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(s.msecs)), Qt::LocalTime);
}

TDateTime QDateTimeToDateTime(const QDateTime &dateTime)
{
    // An invalid input gives 0, which is 1899-12-30 at midnight.
    if (!dateTime.isValid())
        return 0;
    // Converting to local time first means a UTC input yields local wall-clock days and time.
    const QDateTime local = dateTime.toLocalTime();
    return compose(epoch().daysTo(local.date()), local.time().msecsSinceStartOfDay());
}

QString FormatDateTime(const QString &format, TDateTime value, const TFormatSettings &settings)
{
    return DateFormatter(value, settings).format(format);
}

QString FormatDateTime(const QString &format, TDateTime value)
{
    // Default settings are built once and shared by every call without settings.
    static const TFormatSettings defaults;
    return FormatDateTime(format, value, defaults);
}

QString DateTimeToStr(TDateTime value, const TFormatSettings &settings)
{
    // "c" is the short date plus, unless at midnight, the long time; "ddddd" below is the short
    // date and "tt" the long time.
    return FormatDateTime(QStringLiteral("c"), value, settings);
}

QString DateTimeToStr(TDateTime value)
{
    return FormatDateTime(QStringLiteral("c"), value);
}

QString DateToStr(TDateTime value)
{
    return FormatDateTime(QStringLiteral("ddddd"), value);
}

QString TimeToStr(TDateTime value)
{
    return FormatDateTime(QStringLiteral("tt"), value);
}

bool TryStrToDate(const QString &text, TDateTime &value, const TFormatSettings &settings)
{
    Scanner in(text);
    TDateTime date = 0;
    // Trailing blanks pass, since atEnd skips them; anything else after the date fails.
    if (!scanDate(in, settings, date) || !in.atEnd())
        return false;
    value = date;
    return true;
}

bool TryStrToTime(const QString &text, TDateTime &value, const TFormatSettings &settings)
{
    Scanner in(text);
    std::int64_t msecs = 0;
    if (!scanTime(in, settings, msecs) || !in.atEnd())
        return false;
    // compose with day 0 gives the time as a fraction of a day, e.g. 18:00 gives 0.75.
    value = compose(0, msecs);
    return true;
}

bool TryStrToDateTime(const QString &text, TDateTime &value, const TFormatSettings &settings)
{
    Scanner in(text);
    TDateTime date = 0;
    std::int64_t msecs = 0;
    // A date may stand alone (time 0) or be followed by a time; when no date is read the position
    // is back at the start and the whole text must be a time, so "12:30" is read as a time.
    if (scanDate(in, settings, date)) {
        if (!in.atEnd() && (!scanTime(in, settings, msecs) || !in.atEnd()))
            return false;
    } else if (!scanTime(in, settings, msecs) || !in.atEnd()) {
        return false;
    }
    value = compose(std::int64_t(date), msecs);
    return true;
}

namespace {

// The Try form's result, or EConvertError with the message for the text.
TDateTime orRaise(bool (*tryRead)(const QString &, TDateTime &, const TFormatSettings &), const QString &text,
                  const TFormatSettings &settings, const char *message)
{
    TDateTime v = 0;
    // Format fills the message's %s with the text.
    if (!tryRead(text, v, settings))
        throw EConvertError(Format(QString::fromLatin1(message), {text}));
    return v;
}

} // namespace

TDateTime StrToDate(const QString &text, const TFormatSettings &settings)
{
    return orRaise(TryStrToDate, text, settings, "'%s' is not a valid date");
}

TDateTime StrToTime(const QString &text, const TFormatSettings &settings)
{
    return orRaise(TryStrToTime, text, settings, "'%s' is not a valid time");
}

TDateTime StrToDateTime(const QString &text, const TFormatSettings &settings)
{
    return orRaise(TryStrToDateTime, text, settings, "'%s' is not a valid date and time");
}
