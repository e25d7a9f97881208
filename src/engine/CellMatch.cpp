/*
 * Turns the application's find text into a regular expression and places its first match in a
 * cell's text as the text before, the match and the text after. expressionOf writes every ordinary
 * character as a code-point escape, "*" as ".*" and "?" as "."; locateCellMatch anchors that for a
 * whole-cell find and returns the whole text as found when nothing matches.
 */
#include "engine/CellMatch.h"

#include <QRegularExpression>

namespace {

// Every literal character as its code point, so that nothing in it can mean syntax.
QString literal(char32_t c)
{
    // For example 'a' becomes \x{61} and '*' becomes \x{2a}.
    return QStringLiteral("\\x{%1}").arg(quint32(c), 0, 16);
}

QString expressionOf(const QString &what)
{
    const QList<uint> chars = what.toUcs4();
    QString expression;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t c = chars.at(i);
        // A "~" only escapes when "*", "?" or "~" follows it; a trailing "~" or "~a" keeps the
        // tilde literal, and "~*x" becomes \x{2a}\x{78}.
        const bool escapes = c == U'~' && i + 1 < chars.size() &&
                             (chars.at(i + 1) == U'*' || chars.at(i + 1) == U'?' || chars.at(i + 1) == U'~');
        if (escapes)
            expression += literal(chars.at(++i));
        else if (c == U'*')
            expression += QStringLiteral(".*");
        else if (c == U'?')
            expression += QLatin1Char('.');
        else
            expression += literal(c);
    }
    return expression;
}

} // namespace

TFoundInCell locateCellMatch(const QString &text, const QString &what, bool wholeCell, bool matchCase)
{
    QString expression = expressionOf(what);
    // The non-capturing group keeps the whole expression between the two anchors.
    if (wholeCell)
        expression = QStringLiteral("\\A(?:") + expression + QStringLiteral(")\\z");
    // So that "*" and "?" also match line breaks inside a cell.
    QRegularExpression::PatternOptions options = QRegularExpression::DotMatchesEverythingOption;
    if (!matchCase)
        options |= QRegularExpression::CaseInsensitiveOption;
    const QRegularExpressionMatch match = QRegularExpression(expression, options).match(text);
    // An empty find would match the empty string at the start, so it is turned away before the
    // match is used.
    if (what.isEmpty() || !match.hasMatch())
        return {QString(), text, QString()};
    // For example "abc" with "b*" gives "a", "bc" and an empty tail, since ".*" takes as much as
    // it can.
    return {text.left(match.capturedStart()), match.captured(), text.mid(match.capturedEnd())};
}
