#pragma once
// Guesses the character encoding of a text file's bytes: a byte-order mark decides first;
// otherwise uchardet's statistical detector. The answer carries the charset name, a coarse
// language (script) name and the Windows code-page number of the charset:
//   > 0  a code page (65001 for UTF-8, 1251 for windows-1251, ...);
//     0  plain 7-bit ASCII (any page that keeps ASCII reads it);
//   < 0  nothing detected, or a charset with no Windows code page.

#include <QByteArray>
#include <QString>

namespace platform {

struct DetectedCharset
{
    QString name;     // the detector's charset name ("WINDOWS-1251", "UTF-8", "ASCII", ...)
    QString language; // "Cyrillic", "Western", "Japanese", ...; empty when unknown or Unicode
    int codePage = -1;
};

class CharsetDetector
{
public:
    CharsetDetector();
    ~CharsetDetector();
    CharsetDetector(const CharsetDetector &) = delete;
    CharsetDetector &operator=(const CharsetDetector &) = delete;

    // Forgets everything fed so far.
    void reset();
    // Feeds the next piece of the data.
    void feed(const QByteArray &bytes);
    // Whether the detector has made up its mind already (a byte-order mark, say).
    bool isDone() const { return m_done; }
    // Tells the detector that all data has been fed.
    void dataEnd();
    DetectedCharset result() const;

    // reset, feed, dataEnd, result in one go.
    static DetectedCharset detect(const QByteArray &bytes);

    // The code page of a charset name as uchardet and the IANA registry spell it (any case);
    // -1 when it has none.
    static int codePageOfCharset(const QString &charsetName);

private:
    struct Detector;
    Detector *m_detector;
    QByteArray m_head; // the first bytes, for the byte-order mark
    QString m_bomCharset;
    bool m_done = false;
    bool m_ended = false;
};

} // namespace platform
