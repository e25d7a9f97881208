#pragma once
// Text encodings named by Windows code-page numbers, because that is how language files,
// their encodings.cfg cache and the detector speak of them (65001 UTF-8, 1200 UTF-16LE,
// 1252 Western, 1251 Cyrillic, 932 Japanese, ...).
//
// The Unicode pages go through Qt's converters; every other page goes through iconv under
// its glibc name. "ANSI" is Windows-1252 unless the program configures another page.
//
// Decoding raises EConvertError for bytes the page does not define (as the platform's
// strict decoders do); encoding never fails: a character the page cannot hold becomes "?".

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace platform {

class TextEncoding
{
public:
    enum : int {
        Utf8 = 65001,
        Utf16LE = 1200,
        Utf16BE = 1201,
        Windows1252 = 1252,
        UsAscii = 20127,
    };

    // The ANSI encoding (see ansiCodePage()).
    TextEncoding();

    // The encoding of a code page; 0 means the ANSI page. The object always keeps the number
    // it was asked for, also one this system cannot convert (isValid() then says false and
    // decoding raises), so that callers can report and store it.
    static TextEncoding fromCodePage(int codePage);
    static TextEncoding ansi() { return fromCodePage(ansiCodePage()); }
    static TextEncoding utf8(bool withBom = true);
    static TextEncoding utf16LE() { return fromCodePage(Utf16LE); }
    static TextEncoding utf16BE() { return fromCodePage(Utf16BE); }
    static TextEncoding ascii() { return fromCodePage(UsAscii); }

    // The page that "ANSI" stands for: 1252 unless set otherwise.
    static int ansiCodePage();
    static void setAnsiCodePage(int codePage);

    // Whether this system can convert text of that page.
    static bool isValidCodePage(int codePage);

    // The encoding whose byte-order mark starts data (UTF-8, UTF-16LE, UTF-16BE), and the
    // mark's length; nullopt when data starts with none.
    static std::optional<TextEncoding> fromBom(QByteArrayView data, int *bomLength = nullptr);

    int codePage() const { return m_codePage; }
    bool isValid() const { return isValidCodePage(m_codePage); }
    bool isUnicode() const;
    // The page's usual name ("UTF-8", "windows-1252", "iso-8859-5", ...), or "CP<n>".
    QString name() const;

    // The byte-order mark written before text in this encoding (empty for non-Unicode pages
    // and for a Unicode encoding made without one).
    QByteArray bom() const;
    bool writesBom() const { return m_writeBom && isUnicode(); }
    // The same page with or without its byte-order mark (a file read without a mark is
    // written back without one).
    TextEncoding withBom(bool writeBom) const;

    QString decode(QByteArrayView bytes) const;

    // Text of a file whose encoding nobody recorded: the byte-order mark decides; without
    // one, UTF-8 when the bytes are valid UTF-8, else the ANSI page. `used` receives the
    // encoding found (with or without its mark, as the data had it), so that the text can
    // be written back the way it came.
    static QString decodeGuessed(QByteArrayView bytes, TextEncoding *used = nullptr);
    QByteArray encode(QStringView text) const;

    bool operator==(const TextEncoding &other) const
    {
        return m_codePage == other.m_codePage && writesBom() == other.writesBom();
    }
    bool operator!=(const TextEncoding &other) const { return !(*this == other); }

private:
    TextEncoding(int codePage, bool writeBom) : m_codePage(codePage), m_writeBom(writeBom) {}
    int m_codePage;
    bool m_writeBom;
};

} // namespace platform
