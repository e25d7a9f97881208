#include "settings/CompiledRegex.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <mutex>

namespace {

const unsigned char *localeTables()
{
    // Built once: the tables only depend on the process's locale, which is set at start-up.
    static const unsigned char *tables = nullptr;
    static std::once_flag once;
    std::call_once(once, [] { tables = pcre2_maketables(nullptr); });
    return tables;
}

// PCRE2 is told not to check UTF validity (every call would pay for it), so text with an
// unpaired surrogate must not reach it: a round trip through UTF-8 turns such a code unit
// into "?".
QString validUtf16(const QString &text)
{
    if (text.isValidUtf16())
        return text;
    return QString::fromUtf8(text.toUtf8());
}

// The position of the first unpaired surrogate, or -1.
int firstLoneSurrogate(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return i;
    }
    return -1;
}

// A pattern is the user's own text: one that is not valid UTF-16 is refused rather than
// silently changed into a different pattern.
const QString &checkedPattern(const QString &pattern)
{
    const int bad = pattern.isValidUtf16() ? -1 : firstLoneSurrogate(pattern);
    if (bad >= 0)
        throw ERegularExpressionError(QStringLiteral("invalid UTF-16 string: unpaired surrogate at offset %1").arg(bad),
                                      bad);
    return pattern;
}

PCRE2_SPTR16 units(const QString &s)
{
    return reinterpret_cast<PCRE2_SPTR16>(s.utf16());
}

QString pcreMessage(int code)
{
    PCRE2_UCHAR16 buffer[256];
    const int n = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
    return n < 0 ? QStringLiteral("PCRE2 error %1").arg(code)
                 : QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), n);
}

bool isNameStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

constexpr uint32_t matchOptions = PCRE2_NOTEMPTY | PCRE2_NO_UTF_CHECK;

} // namespace

struct CompiledRegex::Code
{
    pcre2_code *code = nullptr;
    ~Code() { pcre2_code_free(code); }

    bool hasGroup(const QString &ref) const
    {
        bool isNumber = false;
        const uint n = ref.toUInt(&isNumber);
        if (isNumber) {
            uint32_t count = 0;
            pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
            return n <= count;
        }
        return pcre2_substring_number_from_name(code, units(ref)) >= 0;
    }
};

CompiledRegex::CompiledRegex(const QString &pattern, Case matchCase)
    : d(std::make_unique<Code>()), m_pattern(checkedPattern(pattern)), m_case(matchCase)
{
    uint32_t options = PCRE2_UTF | PCRE2_NO_UTF_CHECK | PCRE2_DOTALL;
    if (matchCase == Case::Insensitive)
        options |= PCRE2_CASELESS;
    pcre2_compile_context *context = pcre2_compile_context_create(nullptr);
    pcre2_set_character_tables(context, localeTables());
    int error = 0;
    PCRE2_SIZE offset = 0;
    d->code = pcre2_compile(units(m_pattern), PCRE2_SIZE(m_pattern.size()), options, &error, &offset, context);
    pcre2_compile_context_free(context);
    if (!d->code)
        throw ERegularExpressionError(pcreMessage(error), int(offset));
}

CompiledRegex::~CompiledRegex() = default;

int CompiledRegex::captureCount() const
{
    uint32_t count = 0;
    pcre2_pattern_info(d->code, PCRE2_INFO_CAPTURECOUNT, &count);
    return int(count);
}

bool CompiledRegex::matches(const QString &subject) const
{
    const QString s = validUtf16(subject);
    pcre2_match_data *data = pcre2_match_data_create_from_pattern(d->code, nullptr);
    const int rc = pcre2_match(d->code, units(s), PCRE2_SIZE(s.size()), 0, matchOptions, data, nullptr);
    pcre2_match_data_free(data);
    if (rc < PCRE2_ERROR_NOMATCH)
        throw Exception(pcreMessage(rc));
    return rc >= 0;
}

QString CompiledRegex::substitutionFormat(const QString &replacement) const
{
    QString out;
    out.reserve(replacement.size() + 8);
    const qsizetype n = replacement.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = replacement[i];
        if (c != u'$') {
            out += c;
            continue;
        }
        if (i + 1 < n && replacement[i + 1] == u'$') {
            out += QStringLiteral("$$");
            ++i;
            continue;
        }
        // The reference as PCRE2 would read it: "${...}" or the longest run of word characters.
        qsizetype end = i + 1;
        QString ref;
        if (end < n && replacement[end] == u'{') {
            const qsizetype close = replacement.indexOf(u'}', end + 1);
            if (close > end + 1) {
                ref = replacement.mid(end + 1, close - end - 1);
                for (QChar r : ref) {
                    if (!isNameChar(r))
                        ref.clear();
                }
                end = close + 1;
            }
        } else if (end < n && replacement[end].isDigit() && replacement[end].unicode() < 128) {
            while (end < n && replacement[end] >= u'0' && replacement[end] <= u'9')
                ++end;
            ref = replacement.mid(i + 1, end - i - 1);
        } else if (end < n && isNameStart(replacement[end])) {
            while (end < n && isNameChar(replacement[end]))
                ++end;
            ref = replacement.mid(i + 1, end - i - 1);
        }
        if (!ref.isEmpty() && d->hasGroup(ref)) {
            out += replacement.mid(i, end - i);
            i = end - 1;
        } else {
            out += QStringLiteral("$$");
        }
    }
    return out;
}

QString CompiledRegex::replace(const QString &subject, const QString &replacement) const
{
    const QString s = validUtf16(subject);
    const QString format = validUtf16(substitutionFormat(replacement));
    // A group that took no part in a match (the other side of an alternation, an optional
    // group passed over) inserts nothing, as in Perl; PCRE2 would refuse the whole replacement.
    const uint32_t options =
        matchOptions | PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY;
    pcre2_match_data *data = pcre2_match_data_create_from_pattern(d->code, nullptr);
    QString out(s.size() + format.size() + 16, Qt::Uninitialized);
    PCRE2_SIZE length = PCRE2_SIZE(out.size());
    int rc = pcre2_substitute(d->code, units(s), PCRE2_SIZE(s.size()), 0, options, data, nullptr, units(format),
                              PCRE2_SIZE(format.size()), reinterpret_cast<PCRE2_UCHAR16 *>(out.data()), &length);
    if (rc == PCRE2_ERROR_NOMEMORY) {
        // "length" now holds the size needed, terminating zero included.
        out.resize(qsizetype(length));
        rc = pcre2_substitute(d->code, units(s), PCRE2_SIZE(s.size()), 0, options, data, nullptr, units(format),
                              PCRE2_SIZE(format.size()), reinterpret_cast<PCRE2_UCHAR16 *>(out.data()), &length);
    }
    pcre2_match_data_free(data);
    if (rc < 0)
        throw Exception(pcreMessage(rc));
    out.resize(qsizetype(length));
    return out;
}
