#pragma once
// The application's matching of a Find or Replace "What" against a cell's text.
//
// Wildcards: "*" any run of characters (also none), "?" exactly one character, "~" makes the
// next "*", "?" or "~" literal. A "~" before any other character, or at the end, stands for
// itself, so "a~b" finds "a~b".
//
// Whole (LookAt 1) compares the whole text, Part (LookAt 2) any part of it. "*" is greedy: a
// part match starts as far left and ends as far right as it can, so "a*c" on "abcabc" takes the
// whole text. A pattern that is not empty never matches an empty text (so "*" finds only cells
// that hold something), and the empty pattern matches only the empty text.
//
// Without MatchCase, characters compare by Unicode simple case folding: "ß" equals "ẞ" (not
// "ss", which full folding would need), "Σ", "σ" and "ς" are one letter, and "İ" (dotted capital
// I) and "ı" (dotless i) match only themselves. Without MatchByte, full-width and half-width forms
// are equal: U+FF01..U+FF5E as ASCII, U+3000 as a space, U+FFE0..U+FFE6 as the narrow signs, and
// half-width katakana as full-width ones (a half-width voiced or semi-voiced sound mark joins the
// letter before it, so "ｶﾞ" equals "ガ").
//
// The pattern is compiled once; matching allocates nothing beyond a per-thread work buffer that
// is reused from cell to cell, and Replace builds only its result.

#include <QFlags>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sheet {

class WildcardMatcher
{
public:
    enum class LookAt { Whole = 1, Part = 2 };
    enum Option { NoOptions = 0x0, MatchCase = 0x1, MatchByte = 0x2 };
    Q_DECLARE_FLAGS(Options, Option)

    // The longest What (and Replacement) the application takes.
    static constexpr qsizetype MaxLength = 255;
    // What raises when a What or Replacement is longer (with the application's hr 0x800A03EC).
    static QString tooLongMessage();

    WildcardMatcher() = default;
    WildcardMatcher(const QString &what, LookAt lookAt, Options options);

    // False, with errorString(), when `what` is longer than MaxLength; the matcher then matches
    // nothing.
    bool setPattern(const QString &what, LookAt lookAt, Options options);
    bool isValid() const { return m_valid; }
    QString errorString() const;

    QString pattern() const { return m_what; }
    LookAt lookAt() const { return m_lookAt; }
    Options options() const { return m_options; }
    // Matchers that answer alike for every text: the same What, look-at and options.
    bool operator==(const WildcardMatcher &other) const
    {
        return m_what == other.m_what && m_lookAt == other.m_lookAt && m_options == other.m_options;
    }

    bool matches(QStringView text) const;

    // The characters `text` compares as under `options`, one per compared character: what
    // matchesFolded() takes. A caller that searches one text many times folds it once.
    static void fold(QStringView text, Options options, std::u32string *out);
    // matches() for a text folded with this matcher's options.
    bool matchesFolded(std::u32string_view folded) const;
    // True when the pattern needs a character that is not in `folded` (folded with this
    // matcher's options): no text made of those characters alone can match.
    bool needsCharacterOutside(std::u32string_view folded) const;

    // A 64-bit digest of which characters a folded text holds: bit c % 64 for each character c.
    // A text whose digest lacks a bit of requiredCharacters() cannot match, which tells most
    // texts apart from a pattern without looking at them again.
    static std::uint64_t characterBits(std::u32string_view folded);
    // The digest of the literal characters every match holds (none for "?" and "*").
    std::uint64_t requiredCharacters() const { return m_required; }

    // Replaces the whole text (Whole) or every match from left to right (Part) by `replacement`,
    // taken literally. Returns how many matches were replaced; when that is not 0 the new text is
    // put in `*result`, otherwise `*result` is left alone.
    int replace(QStringView text, QStringView replacement, QString *result) const;

private:
    // One piece of the pattern between two "*": literal characters (folded) and "?" (AnyChar).
    struct Segment
    {
        qsizetype begin = 0; // into m_chars
        qsizetype length = 0;
    };
    struct Span
    {
        qsizetype begin, end; // in folded characters
    };

    bool segmentAt(const Segment &seg, const char32_t *text, qsizetype pos) const;
    qsizetype findSegment(const Segment &seg, const char32_t *text, qsizetype from, qsizetype to) const;
    qsizetype findSegmentBackward(const Segment &seg, const char32_t *text, qsizetype from, qsizetype to) const;
    bool matchFrom(const char32_t *text, qsizetype n, qsizetype start, bool anchoredEnd, Span *span) const;
    bool nextMatch(const char32_t *text, qsizetype n, qsizetype from, Span *span) const;

    QString m_what;
    LookAt m_lookAt = LookAt::Part;
    Options m_options;
    bool m_valid = false;
    std::vector<char32_t> m_chars;  // folded literals; AnyChar for "?"
    std::vector<Segment> m_segments; // at least one; more than one when the pattern has a "*"
    qsizetype m_fixedLength = 0;     // characters outside "*"
    std::uint64_t m_required = 0;    // characterBits() of the literals
};

Q_DECLARE_OPERATORS_FOR_FLAGS(WildcardMatcher::Options)

} // namespace sheet
