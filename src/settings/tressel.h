#pragma once
// Translator of Tressel, the pattern language in plain English words, to a PCRE2 regular
// expression. Text outside square brackets is literal; inside brackets keywords, quoted
// literals, character sets, counts, groups and functions describe what to match:
// "[2 digits]-[oneormore letters]" gives "(?:[[:digit:]]{2})(?:-)(?:[[:alpha:]]+)".
//
// Translation works on UTF-16 text throughout. Only the raw bytes a pattern spells out
// (the ascii() and ebcdic() functions and "\xHH" escapes) are single bytes; they are read
// as Windows-1252 so that the result is again ordinary text.

#include <QString>

class TTressel
{
public:
    enum tTokenType { tkNone, tkDigit, tkOperator, tkKeyword, tkCharacterClass, tkLiteral, tkComment, tkRange, tkEnd };

    // The regular expression for a pattern. An invalid pattern raises Exception: errors
    // inside brackets as "Line: <n> <message>, found <token>" with errorPos set, a few
    // (invalid group names, zero counts, bad "\x" escapes) with their message alone.
    QString Parse(const QString &pattern);

    // 1-based position (in UTF-16 code units) of the last error; 0 after a good start.
    int errorPos = 0;

    // The translation a literal stretch gets: metacharacters escaped, control characters as "\xHH".
    static QString escapedLiteral(const QString &text);

private:
    struct Token
    {
        tTokenType type = tkNone;
        QString text;
        QString raw;      // a one-character literal before class escaping
        QString keyword;  // the table's spelling of a keyword token, lower-cased
        qint64 number = 0;
    };
    struct State
    {
        qsizetype pos;
        Token token;
    };
    struct Element
    {
        QString text;
        bool fromClass = false;
    };

    State save() const { return {m_pos, m_token}; }
    void restore(const State &s)
    {
        m_pos = s.pos;
        m_token = s.token;
    }

    void nextToken();
    void readToken();
    void readWord(qsizetype start);
    void readNumber(qsizetype start, bool hex);
    void readByteFunction(const QString &word, bool ebcdic);
    qsizetype closingIndex(qsizetype start, QChar close);
    void setLiteralToken(const QString &chars);
    bool isKeyword(const char *lowerWord) const;
    bool isOperator(QChar op) const;

    QString alternatives(bool inGroup);
    QString sequence();
    Element element();
    QString counted(qint64 n);
    QString quantifier(const QString &word);
    QString quantified();
    QString notElement();
    QString functionBody(const QString &word);
    QString group();

    [[noreturn]] void lineError(const QString &message);
    [[noreturn]] void lineErrorAt(qsizetype index, const QString &message);
    [[noreturn]] void unexpectedEnd();

    QString m_text;
    qsizetype m_pos = 0;
    Token m_token;
};

namespace tressel {

// The escape sequences a pattern may use inside ebcdic() and in literals after "not":
// "\\", "\a" "\b" "\e" "\f" "\n" "\r" "\t" "\v", "\cX" and "\xHH" (read as Windows-1252);
// "\" before anything else stays. A bad "\x" raises "\xHH Invalid hex digit '..'".
QString decodeEscapes(const QString &text);

// The EBCDIC mapping of the ebcdic() function, byte for byte.
unsigned char ebcdicByte(unsigned char b);

// Windows-1252 both ways; characters it cannot hold become "?".
QString fromWindows1252(const QByteArray &bytes);
QByteArray toWindows1252(const QString &text);

} // namespace tressel
