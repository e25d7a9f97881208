/*
 * Implements both matchers on copies of the text, plain ones through QString and expression ones
 * through the compiled expression; replaceText calls removeAll first and replaces only when that
 * removal changes the text.
 */
#include "engine/ReplaceMatcher.h"

#include "settings/CompiledRegex.h"

QString PlainMatcher::removeAll(const QString &text) const
{
    QString s = text;
    return s.remove(m_find, m_cs);
}

QString PlainMatcher::replaceAll(const QString &text, const QString &replacement) const
{
    QString s = text;
    return s.replace(m_find, replacement, m_cs);
}

QString RegexMatcher::removeAll(const QString &text) const
{
    return m_regex.replace(text, QString());
}

QString RegexMatcher::replaceAll(const QString &text, const QString &replacement) const
{
    return m_regex.replace(text, replacement);
}

bool sameText(const QString &a, const QString &b)
{
    return a == b || QString::localeAwareCompare(a, b) == 0;
}

TextReplacement replaceText(const TextMatcher &matcher, const QString &text, const QString &replacement)
{
    // No change after removal means no match, so the text comes back as it was and replaceAll
    // never runs.
    if (sameText(matcher.removeAll(text), text))
        return {false, text};
    return {true, matcher.replaceAll(text, replacement)};
}
