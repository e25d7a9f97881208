#pragma once
// The text side of a replacement: whether a search line's find text occurs in a text read out
// of a workbook, and the text with every occurrence replaced. Plain lines look for their text
// as it is (with or without case); expression lines go to their compiled expression. Nothing
// here knows the application, the prompt or the counters: replaceText is a pure function.

#include <QString>

class CompiledRegex;

class TextMatcher
{
public:
    virtual ~TextMatcher() = default;
    // The text with every match removed.
    virtual QString removeAll(const QString &text) const = 0;
    // The text with every match replaced by replacement (taken as the matcher's form takes it).
    virtual QString replaceAll(const QString &text, const QString &replacement) const = 0;
};

// Literal text.
class PlainMatcher : public TextMatcher
{
public:
    PlainMatcher(QString find, Qt::CaseSensitivity cs) : m_find(std::move(find)), m_cs(cs) {}
    QString removeAll(const QString &text) const override;
    QString replaceAll(const QString &text, const QString &replacement) const override;

private:
    QString m_find;
    Qt::CaseSensitivity m_cs;
};

// A compiled expression, not owned. The replacement goes to it unchanged: a backslash is
// literal, and "$n" inserts group n.
class RegexMatcher : public TextMatcher
{
public:
    explicit RegexMatcher(const CompiledRegex &regex) : m_regex(regex) {}
    QString removeAll(const QString &text) const override;
    QString replaceAll(const QString &text, const QString &replacement) const override;

private:
    const CompiledRegex &m_regex;
};

struct TextReplacement
{
    bool found = false; // the text holds a match
    QString value;      // the text with every match replaced; the text itself when none
};

// A match is whatever removing every occurrence changes, compared as the user's locale
// compares texts (texts that collate alike count as equal, so no change of mere form is made).
TextReplacement replaceText(const TextMatcher &matcher, const QString &text, const QString &replacement);

// Case-sensitive comparison in the user's locale: texts that collate alike count as equal.
bool sameText(const QString &a, const QString &b);
