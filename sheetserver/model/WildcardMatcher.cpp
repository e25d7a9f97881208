#include "sheetserver/model/WildcardMatcher.h"

#include <QChar>
#include <QCoreApplication>

namespace sheet {

namespace {

constexpr char32_t AnyChar = 0xFFFFFFFFu;

// Full-width katakana for the half-width forms U+FF61..U+FF9F, in order.
constexpr char16_t kHalfwidthKatakana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};
constexpr char16_t kFullwidthSigns[] = {0x00A2, 0x00A3, 0x00AC, 0x00AF, 0x00A6, 0x00A5, 0x20A9}; // U+FFE0..U+FFE6

char32_t narrowWidth(char32_t c)
{
    if (c >= 0xFF01 && c <= 0xFF5E)
        return c - 0xFF01 + 0x21;
    if (c == 0x3000)
        return 0x20;
    if (c >= 0xFF61 && c <= 0xFF9F)
        return kHalfwidthKatakana[c - 0xFF61];
    if (c >= 0xFFE0 && c <= 0xFFE6)
        return kFullwidthSigns[c - 0xFFE0];
    return c;
}

// The voiced (dakuten) or semi-voiced (handakuten) full-width katakana of `base`, or 0.
char32_t composeKana(char32_t base, char32_t mark)
{
    if (mark == 0xFF9E) {
        if ((base >= 0x30AB && base <= 0x30C2 && (base - 0x30AB) % 2 == 0) // ka..chi
            || base == 0x30C4 || base == 0x30C6 || base == 0x30C8             // tsu, te, to
            || (base >= 0x30CF && base <= 0x30DB && (base - 0x30CF) % 3 == 0)) // ha..ho
            return base + 1;
        if (base == 0x30A6)
            return 0x30F4;
    } else if (mark == 0xFF9F) {
        if (base >= 0x30CF && base <= 0x30DB && (base - 0x30CF) % 3 == 0)
            return base + 2;
    }
    return 0;
}

// The character a text character compares as under the options; pattern and text alike.
char32_t foldForSearch(char32_t c, WildcardMatcher::Options options)
{
    if (!(options & WildcardMatcher::MatchByte))
        c = narrowWidth(c);
    if (!(options & WildcardMatcher::MatchCase)) {
        if (c < 0x80)
            return (c >= 'A' && c <= 'Z') ? c + 32 : c;
        c = QChar::toCaseFolded(c);
    }
    return c;
}

// Folds `n` code units of `in` into `out` (one entry per compared character). With `offsets`,
// offsets[k] is where out[k] starts in `in`, and offsets[out.size()] == n.
void foldText(const char16_t *in, qsizetype n, WildcardMatcher::Options options, std::vector<char32_t> &out,
              std::vector<qsizetype> *offsets)
{
    out.clear();
    if (offsets)
        offsets->clear();
    const bool byWidth = !(options & WildcardMatcher::MatchByte);
    for (qsizetype i = 0; i < n;) {
        const qsizetype start = i;
        char32_t c = in[i++];
        if (QChar::isHighSurrogate(c) && i < n && QChar::isLowSurrogate(in[i]))
            c = QChar::surrogateToUcs4(char16_t(c), in[i++]);
        if (byWidth && c >= 0xFF61 && c <= 0xFF9D && i < n) {
            const char32_t full = narrowWidth(c);
            if (const char32_t composed = composeKana(full, in[i])) {
                c = composed;
                ++i;
            }
        }
        out.push_back(foldForSearch(c, options));
        if (offsets)
            offsets->push_back(start);
    }
    if (offsets)
        offsets->push_back(n);
}

// Work buffers reused from call to call on each thread, so matching does not allocate per cell.
struct Work
{
    std::vector<char32_t> chars;
    std::vector<qsizetype> offsets;
};
Work &work()
{
    thread_local Work w;
    return w;
}

} // namespace

QString WildcardMatcher::tooLongMessage()
{
    return QStringLiteral("The text to find or replace is longer than 255 characters.");
}

WildcardMatcher::WildcardMatcher(const QString &what, LookAt lookAt, Options options)
{
    setPattern(what, lookAt, options);
}

QString WildcardMatcher::errorString() const
{
    return m_valid ? QString() : tooLongMessage();
}

bool WildcardMatcher::setPattern(const QString &what, LookAt lookAt, Options options)
{
    m_what = what;
    m_lookAt = lookAt;
    m_options = options;
    m_chars.clear();
    m_segments.clear();
    m_fixedLength = 0;
    m_required = 0;
    m_valid = what.size() <= MaxLength;
    if (!m_valid)
        return false;

    // Split into runs of literal text, "?" and "*"; literal runs are folded like cell texts so
    // that a half-width letter and its sound mark join in the pattern as they do in the text.
    std::vector<char32_t> folded;
    QString literal;
    Segment seg;
    auto flushLiteral = [&] {
        if (literal.isEmpty())
            return;
        foldText(reinterpret_cast<const char16_t *>(literal.constData()), literal.size(), options, folded, nullptr);
        m_chars.insert(m_chars.end(), folded.begin(), folded.end());
        seg.length += qsizetype(folded.size());
        literal.clear();
    };
    const qsizetype n = what.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = what[i];
        if (c == QLatin1Char('~') && i + 1 < n
            && (what[i + 1] == QLatin1Char('*') || what[i + 1] == QLatin1Char('?') || what[i + 1] == QLatin1Char('~'))) {
            literal.append(what[++i]);
        } else if (c == QLatin1Char('?')) {
            flushLiteral();
            m_chars.push_back(AnyChar);
            ++seg.length;
        } else if (c == QLatin1Char('*')) {
            flushLiteral();
            m_segments.push_back(seg);
            seg = Segment{qsizetype(m_chars.size()), 0};
        } else {
            literal.append(c);
        }
    }
    flushLiteral();
    m_segments.push_back(seg);
    for (const Segment &s : m_segments)
        m_fixedLength += s.length;
    for (const char32_t c : m_chars)
        if (c != AnyChar)
            m_required |= std::uint64_t(1) << (c % 64);
    return true;
}

bool WildcardMatcher::segmentAt(const Segment &seg, const char32_t *text, qsizetype pos) const
{
    const char32_t *p = m_chars.data() + seg.begin;
    for (qsizetype k = 0; k < seg.length; ++k)
        if (p[k] != AnyChar && p[k] != text[pos + k])
            return false;
    return true;
}

// The first position in [from, to] where `seg` matches, or -1 (`to` is the last allowed start).
qsizetype WildcardMatcher::findSegment(const Segment &seg, const char32_t *text, qsizetype from, qsizetype to) const
{
    for (qsizetype pos = from; pos <= to; ++pos)
        if (segmentAt(seg, text, pos))
            return pos;
    return -1;
}

// The last position in [from, to] where `seg` matches, or -1.
qsizetype WildcardMatcher::findSegmentBackward(const Segment &seg, const char32_t *text, qsizetype from,
                                               qsizetype to) const
{
    for (qsizetype pos = to; pos >= from; --pos)
        if (segmentAt(seg, text, pos))
            return pos;
    return -1;
}

// The longest match that starts at `start` (and ends at `n` when `anchoredEnd`).
bool WildcardMatcher::matchFrom(const char32_t *text, qsizetype n, qsizetype start, bool anchoredEnd, Span *span) const
{
    const Segment &first = m_segments.front();
    if (start + first.length > n || !segmentAt(first, text, start))
        return false;
    if (m_segments.size() == 1) {
        if (anchoredEnd && start + first.length != n)
            return false;
        *span = {start, start + first.length};
        return true;
    }
    // Middle pieces as far left as they go leaves the most room for the rest; the last piece as
    // far right as it goes makes the match longest ("*" is greedy).
    qsizetype pos = start + first.length;
    const qsizetype last = qsizetype(m_segments.size()) - 1;
    for (qsizetype s = 1; s < last; ++s) {
        const Segment &seg = m_segments[std::size_t(s)];
        const qsizetype found = findSegment(seg, text, pos, n - seg.length);
        if (found < 0)
            return false;
        pos = found + seg.length;
    }
    const Segment &tail = m_segments[std::size_t(last)];
    if (n - tail.length < pos)
        return false;
    const qsizetype at = anchoredEnd ? (segmentAt(tail, text, n - tail.length) ? n - tail.length : -1)
                                     : findSegmentBackward(tail, text, pos, n - tail.length);
    if (at < 0)
        return false;
    *span = {start, at + tail.length};
    return true;
}

// The leftmost, then longest, match that starts at or after `from`.
bool WildcardMatcher::nextMatch(const char32_t *text, qsizetype n, qsizetype from, Span *span) const
{
    const Segment &first = m_segments.front();
    // A literal first character lets the scan jump from one place it occurs to the next.
    const char32_t lead = first.length > 0 ? m_chars[std::size_t(first.begin)] : AnyChar;
    const qsizetype lastStart = n - m_fixedLength;
    for (qsizetype start = from; start <= lastStart; ++start) {
        if (lead != AnyChar) {
            const char32_t *at = std::char_traits<char32_t>::find(text + start, std::size_t(lastStart - start + 1), lead);
            if (!at)
                return false;
            start = at - text;
        }
        if (!segmentAt(first, text, start))
            continue;
        if (matchFrom(text, n, start, false, span))
            return true;
        // The rest of the pattern only had less room from a later start.
        if (m_segments.size() > 1)
            return false;
    }
    return false;
}

bool WildcardMatcher::matches(QStringView text) const
{
    if (!m_valid)
        return false;
    if (text.isEmpty() || m_what.isEmpty())
        return text.isEmpty() && m_what.isEmpty();
    Work &w = work();
    foldText(reinterpret_cast<const char16_t *>(text.data()), text.size(), m_options, w.chars, nullptr);
    return matchesFolded(std::u32string_view(w.chars.data(), w.chars.size()));
}

bool WildcardMatcher::needsCharacterOutside(std::u32string_view folded) const
{
    for (const char32_t c : m_chars)
        if (c != AnyChar && folded.find(c) == std::u32string_view::npos)
            return true;
    return false;
}

std::uint64_t WildcardMatcher::characterBits(std::u32string_view folded)
{
    std::uint64_t bits = 0;
    for (const char32_t c : folded)
        bits |= std::uint64_t(1) << (c % 64);
    return bits;
}

void WildcardMatcher::fold(QStringView text, Options options, std::u32string *out)
{
    Work &w = work();
    foldText(reinterpret_cast<const char16_t *>(text.data()), text.size(), options, w.chars, nullptr);
    out->assign(w.chars.begin(), w.chars.end());
}

bool WildcardMatcher::matchesFolded(std::u32string_view folded) const
{
    if (!m_valid)
        return false;
    if (folded.empty() || m_what.isEmpty())
        return folded.empty() && m_what.isEmpty();
    const qsizetype n = qsizetype(folded.size());
    Span span;
    if (m_lookAt == LookAt::Whole)
        return matchFrom(folded.data(), n, 0, true, &span);
    return nextMatch(folded.data(), n, 0, &span);
}

int WildcardMatcher::replace(QStringView text, QStringView replacement, QString *result) const
{
    if (!m_valid)
        return 0;
    if (text.isEmpty() || m_what.isEmpty()) {
        if (!(text.isEmpty() && m_what.isEmpty()))
            return 0;
        *result = replacement.toString();
        return 1;
    }
    Work &w = work();
    foldText(reinterpret_cast<const char16_t *>(text.data()), text.size(), m_options, w.chars, &w.offsets);
    const char32_t *chars = w.chars.data();
    const qsizetype n = qsizetype(w.chars.size());
    Span span;
    if (m_lookAt == LookAt::Whole) {
        if (!matchFrom(chars, n, 0, true, &span))
            return 0;
        *result = replacement.toString();
        return 1;
    }
    int count = 0;
    QString out;
    qsizetype pos = 0;
    while (pos < n && nextMatch(chars, n, pos, &span)) {
        if (count == 0)
            out.reserve(text.size() + replacement.size());
        out.append(text.mid(w.offsets[std::size_t(pos)], w.offsets[std::size_t(span.begin)] - w.offsets[std::size_t(pos)]));
        out.append(replacement);
        ++count;
        // Never empty: a pattern of "*" alone takes the rest of the text.
        pos = span.end;
    }
    if (!count)
        return 0;
    out.append(text.mid(w.offsets[std::size_t(pos)]));
    *result = std::move(out);
    return count;
}

} // namespace sheet
