/*
 * Converts text between QString and Windows code pages by number, in three ways chosen per page.
 * The UTF-8 and UTF-16 pages go through Qt's converters; pages of one character per byte go
 * through a byte table built once from iconv and cached for the process; the other pages go
 * through iconv on every call. Decoding raises EConvertError on any byte the page cannot read,
 * while encoding writes "?" for a character the page cannot hold. Two pieces of state are shared
 * by all threads: the ANSI page number, kept in an atomic, and the caches of tables and of iconv
 * support, each guarded by its own mutex.
 */
#include "platform/CodePages.h"

#include "platform/rtl/Exceptions.h"

#include <QHash>
#include <QMutex>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <atomic>
#include <cerrno>
#include <memory>

#include <iconv.h>

namespace platform {

namespace {

// Picks the conversion path in decode and encode: Unicode through Qt, SingleByte through the
// cached table, Stream through iconv.
enum class Kind { Unicode, SingleByte, Stream };

struct PageInfo
{
    int codePage;
    const char *iconvName; // glibc's name; null for the pages Qt converts
    const char *name;      // the usual name of the page
    Kind kind;
};

// Pages whose every byte is one character are decoded through a table made once from
// iconv; the others (double-byte, stateful, and the two pages with combining sequences,
// 1255 and 1258) go through iconv as a stream.
constexpr PageInfo kPages[] = {
    {65001, nullptr, "UTF-8", Kind::Unicode},
    {1200, nullptr, "UTF-16LE", Kind::Unicode},
    {1201, nullptr, "UTF-16BE", Kind::Unicode},
    {12000, "UTF-32LE", "UTF-32LE", Kind::Stream},
    {12001, "UTF-32BE", "UTF-32BE", Kind::Stream},
    {65000, "UTF-7", "UTF-7", Kind::Stream},
    {20127, "ASCII", "us-ascii", Kind::SingleByte},
    {437, "CP437", "IBM437", Kind::SingleByte},
    {708, "ISO-8859-6", "ASMO-708", Kind::SingleByte},
    {737, "CP737", "ibm737", Kind::SingleByte},
    {775, "CP775", "ibm775", Kind::SingleByte},
    {850, "CP850", "ibm850", Kind::SingleByte},
    {852, "CP852", "ibm852", Kind::SingleByte},
    {855, "CP855", "IBM855", Kind::SingleByte},
    {857, "CP857", "ibm857", Kind::SingleByte},
    {858, "CP858", "IBM00858", Kind::SingleByte},
    {860, "CP860", "IBM860", Kind::SingleByte},
    {861, "CP861", "ibm861", Kind::SingleByte},
    {862, "CP862", "DOS-862", Kind::SingleByte},
    {863, "CP863", "IBM863", Kind::SingleByte},
    {864, "CP864", "IBM864", Kind::SingleByte},
    {865, "CP865", "IBM865", Kind::SingleByte},
    {866, "CP866", "cp866", Kind::SingleByte},
    {869, "CP869", "ibm869", Kind::SingleByte},
    {874, "CP874", "windows-874", Kind::SingleByte},
    {932, "CP932", "shift_jis", Kind::Stream},
    {936, "CP936", "gb2312", Kind::Stream},
    {949, "CP949", "ks_c_5601-1987", Kind::Stream},
    {950, "CP950", "big5", Kind::Stream},
    {1250, "CP1250", "windows-1250", Kind::SingleByte},
    {1251, "CP1251", "windows-1251", Kind::SingleByte},
    {1252, "CP1252", "windows-1252", Kind::SingleByte},
    {1253, "CP1253", "windows-1253", Kind::SingleByte},
    {1254, "CP1254", "windows-1254", Kind::SingleByte},
    {1255, "CP1255", "windows-1255", Kind::Stream},
    {1256, "CP1256", "windows-1256", Kind::SingleByte},
    {1257, "CP1257", "windows-1257", Kind::SingleByte},
    {1258, "CP1258", "windows-1258", Kind::Stream},
    {1361, "JOHAB", "Johab", Kind::Stream},
    {10000, "MACINTOSH", "macintosh", Kind::SingleByte},
    {10007, "MAC-CYRILLIC", "x-mac-cyrillic", Kind::SingleByte},
    {10029, "MAC-CENTRALEUROPE", "x-mac-ce", Kind::SingleByte},
    {20866, "KOI8-R", "koi8-r", Kind::SingleByte},
    {20932, "EUC-JP", "EUC-JP", Kind::Stream},
    {20936, "EUC-CN", "x-cp20936", Kind::Stream},
    {21866, "KOI8-U", "koi8-u", Kind::SingleByte},
    {28591, "ISO-8859-1", "iso-8859-1", Kind::SingleByte},
    {28592, "ISO-8859-2", "iso-8859-2", Kind::SingleByte},
    {28593, "ISO-8859-3", "iso-8859-3", Kind::SingleByte},
    {28594, "ISO-8859-4", "iso-8859-4", Kind::SingleByte},
    {28595, "ISO-8859-5", "iso-8859-5", Kind::SingleByte},
    {28596, "ISO-8859-6", "iso-8859-6", Kind::SingleByte},
    {28597, "ISO-8859-7", "iso-8859-7", Kind::SingleByte},
    {28598, "ISO-8859-8", "iso-8859-8", Kind::SingleByte},
    {28599, "ISO-8859-9", "iso-8859-9", Kind::SingleByte},
    {28603, "ISO-8859-13", "iso-8859-13", Kind::SingleByte},
    {28605, "ISO-8859-15", "iso-8859-15", Kind::SingleByte},
    {38598, "ISO-8859-8", "iso-8859-8-i", Kind::SingleByte},
    {50220, "ISO-2022-JP", "iso-2022-jp", Kind::Stream},
    {50221, "ISO-2022-JP", "csISO2022JP", Kind::Stream},
    {50222, "ISO-2022-JP", "iso-2022-jp", Kind::Stream},
    {50225, "ISO-2022-KR", "iso-2022-kr", Kind::Stream},
    {50227, "ISO-2022-CN", "x-cp50227", Kind::Stream},
    {51932, "EUC-JP", "euc-jp", Kind::Stream},
    {51936, "EUC-CN", "EUC-CN", Kind::Stream},
    {51949, "EUC-KR", "euc-kr", Kind::Stream},
    {51950, "EUC-TW", "EUC-TW", Kind::Stream},
    {54936, "GB18030", "GB18030", Kind::Stream},
};

// Linear search; nullptr for a page the table lacks, which decode and encode turn into
// EConvertError and name turns into "CP<number>".
const PageInfo *findPage(int codePage)
{
    for (const PageInfo &p : kPages)
        if (p.codePage == codePage)
            return &p;
    return nullptr;
}

std::atomic<int> g_ansiCodePage{TextEncoding::Windows1252};

// iconv speaks UTF-16 in a fixed byte order without a mark on our side of every conversion.
constexpr const char *kWide = "UTF-16LE";

[[noreturn]] void raiseNoMapping()
{
    throw EConvertError(QStringLiteral("No mapping for the Unicode character exists in the target multi-byte code page"));
}

// Owns one iconv descriptor. iconv_open yields (iconv_t)-1 on failure, which ok tests and the
// destructor leaves unclosed.
class Iconv
{
public:
    Iconv(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (ok())
            iconv_close(m_cd);
    }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Byte to character of a single-byte page; -1 where the page defines no character.
struct SingleByteTable
{
    std::array<int, 256> toChar{};
    // Character back to byte for encoding; when several bytes read as the same character, the
    // lowest byte is kept.
    QHash<char16_t, char> fromChar;
};

// Reads each of the 256 bytes on its own, resetting the shift state before every one. Only a
// result of exactly one UTF-16 unit (two output bytes) counts: for CP1251, 0x41 gives "41 00", so
// ch is 0x41. A failure, or a result of two units, leaves -1. Returns nullptr when iconv cannot
// open the page.
std::shared_ptr<const SingleByteTable> makeTable(const PageInfo &page)
{
    Iconv cd(kWide, page.iconvName);
    if (!cd.ok())
        return nullptr;
    auto table = std::make_shared<SingleByteTable>();
    for (int b = 0; b < 256; ++b) {
        char in = char(b);
        char out[8];
        char *inp = &in;
        char *outp = out;
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        const size_t r = iconv(cd.get(), &inp, &inLeft, &outp, &outLeft);
        int ch = -1;
        if (r != size_t(-1) && sizeof out - outLeft == 2)
            ch = uchar(out[0]) | (uchar(out[1]) << 8);
        // The five holes of Windows-1252 read as the C1 controls of the same number, as the
        // platform's own decoder has it, so that such files still load and round-trip.
        if (ch < 0 && page.codePage == TextEncoding::Windows1252 && b >= 0x80 && b < 0xA0)
            ch = b;
        table->toChar[b] = ch;
        if (ch >= 0 && !table->fromChar.contains(char16_t(ch)))
            table->fromChar.insert(char16_t(ch), char(b));
    }
    return table;
}

// A null table is cached as well, so a page iconv cannot open is not tried again. The lock is held
// while a table is built, and the shared_ptr keeps a table alive for callers even while another
// thread reads the cache.
std::shared_ptr<const SingleByteTable> tableFor(const PageInfo &page)
{
    static QMutex mutex;
    static QHash<int, std::shared_ptr<const SingleByteTable>> tables;
    QMutexLocker lock(&mutex);
    auto it = tables.find(page.codePage);
    if (it == tables.end())
        it = tables.insert(page.codePage, makeTable(page));
    return it.value();
}

// A page counts as supported only when iconv opens it in both directions; the answer is cached per
// page for the life of the process.
bool iconvSupports(const PageInfo &page)
{
    static QMutex mutex;
    static QHash<int, bool> known;
    QMutexLocker lock(&mutex);
    auto it = known.find(page.codePage);
    if (it == known.end()) {
        Iconv in(kWide, page.iconvName);
        Iconv out(page.iconvName, kWide);
        it = known.insert(page.codePage, in.ok() && out.ok());
    }
    return it.value();
}

// Used only for Kind::Unicode pages; the default branch is the UTF-8 case, 65001.
QStringConverter::Encoding qtEncoding(int codePage)
{
    switch (codePage) {
    case TextEncoding::Utf16LE:
        return QStringConverter::Utf16LE;
    case TextEncoding::Utf16BE:
        return QStringConverter::Utf16BE;
    default:
        return QStringConverter::Utf8;
    }
}

// The buffer is sized in UTF-16 units, while outLeft counts bytes: 10 input bytes give 22 units,
// that is 44 bytes of room. Every iconv failure raises, an invalid or incomplete sequence
// included. The second call with null input ends any shift state, and the truncate turns the bytes
// written back into units.
QString decodeStream(const PageInfo &page, QByteArrayView bytes)
{
    Iconv cd(kWide, page.iconvName);
    if (!cd.ok())
        raiseNoMapping();
    // No page makes more than two UTF-16 units of one byte.
    QString result(bytes.size() * 2 + 2, Qt::Uninitialized);
    char *inp = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char *outStart = reinterpret_cast<char *>(result.data());
    char *outp = outStart;
    size_t outLeft = size_t(result.size()) * 2;
    if (iconv(cd.get(), &inp, &inLeft, &outp, &outLeft) == size_t(-1)
        || iconv(cd.get(), nullptr, nullptr, &outp, &outLeft) == size_t(-1))
        raiseNoMapping();
    result.truncate(int((outp - outStart) / 2));
    return result;
}

// Starts with four bytes per unit plus 16 and doubles the buffer whenever iconv runs out of room.
// Each character it cannot convert becomes one "?", and the converter is brought back to its
// initial state before the "?" and again at the end.
QByteArray encodeStream(const PageInfo &page, QStringView text)
{
    Iconv cd(page.iconvName, kWide);
    if (!cd.ok())
        raiseNoMapping();
    QByteArray out;
    out.resize(text.size() * 4 + 16);
    char *inp = const_cast<char *>(reinterpret_cast<const char *>(text.utf16()));
    size_t inLeft = size_t(text.size()) * 2;
    char *outp = out.data();
    size_t outLeft = size_t(out.size());
    auto grow = [&] {
        const qsizetype used = outp - out.data();
        out.resize(out.size() * 2);
        outp = out.data() + used;
        outLeft = size_t(out.size() - used);
    };
    while (inLeft > 0) {
        // A result other than -1 means all the input was consumed, so the loop is done.
        if (iconv(cd.get(), &inp, &inLeft, &outp, &outLeft) != size_t(-1))
            break;
        if (errno == E2BIG) {
            grow();
            continue;
        }
        // A character the page cannot hold (or a broken surrogate): write "?" in its place.
        const char16_t unit = char16_t(uchar(inp[0]) | (uchar(inp[1]) << 8));
        size_t skip = 2;
        if (QChar::isHighSurrogate(unit) && inLeft >= 4)
            skip = 4;
        inp += skip;
        inLeft -= skip;
        if (outLeft < 8)
            grow();
        char q = '?';
        char *qp = &q;
        size_t qLeft = 1;
        Iconv ascii(page.iconvName, "ASCII");
        // The question mark is written through the page itself so that a stateful page
        // (ISO-2022) switches back to its single-byte set first.
        iconv(cd.get(), nullptr, nullptr, &outp, &outLeft);
        if (ascii.ok())
            iconv(ascii.get(), &qp, &qLeft, &outp, &outLeft);
    }
    if (outLeft < 16)
        grow();
    iconv(cd.get(), nullptr, nullptr, &outp, &outLeft);
    out.truncate(outp - out.data());
    return out;
}

} // namespace

// The process's ANSI page, without a byte-order mark.
TextEncoding::TextEncoding() : TextEncoding(ansiCodePage(), false) {}

// 0 stands for the ANSI page: with that set to 1251, fromCodePage(0) gives 1251. bom yields bytes
// only for the Unicode pages, so the flag has no effect on any other page.
TextEncoding TextEncoding::fromCodePage(int codePage)
{
    if (codePage == 0)
        codePage = ansiCodePage();
    // The Unicode pages carry their mark by default, as the platform's encodings do.
    return TextEncoding(codePage, true);
}

TextEncoding TextEncoding::utf8(bool withBom)
{
    return TextEncoding(Utf8, withBom);
}

int TextEncoding::ansiCodePage()
{
    return g_ansiCodePage.load();
}

// Zero or a negative number falls back to 1252. No other number is checked against kPages here.
void TextEncoding::setAnsiCodePage(int codePage)
{
    g_ansiCodePage.store(codePage > 0 ? codePage : int(Windows1252));
}

// Unicode pages are always valid because Qt converts them; every other page in kPages, 12000 and
// 12001 included, also needs iconv in both directions.
bool TextEncoding::isValidCodePage(int codePage)
{
    const PageInfo *page = findPage(codePage);
    if (!page)
        return false;
    return page->kind == Kind::Unicode || iconvSupports(*page);
}

// The UTF-32LE mark "\xFF\xFE\x00\x00" is reported as UTF-16LE with length 2, and no UTF-32 mark
// is ever recognised. *bomLength is 0 when no mark is found.
std::optional<TextEncoding> TextEncoding::fromBom(QByteArrayView data, int *bomLength)
{
    auto found = [&](int codePage, int length) {
        if (bomLength)
            *bomLength = length;
        return std::optional<TextEncoding>(TextEncoding(codePage, true));
    };
    if (data.startsWith("\xEF\xBB\xBF"))
        return found(Utf8, 3);
    if (data.startsWith("\xFF\xFE"))
        return found(Utf16LE, 2);
    if (data.startsWith("\xFE\xFF"))
        return found(Utf16BE, 2);
    if (bomLength)
        *bomLength = 0;
    return std::nullopt;
}

// Counts UTF-32 (12000, 12001) as Unicode, although those pages take the iconv path.
bool TextEncoding::isUnicode() const
{
    switch (m_codePage) {
    case Utf8:
    case Utf16LE:
    case Utf16BE:
    case 12000:
    case 12001:
        return true;
    default:
        return false;
    }
}

QString TextEncoding::name() const
{
    if (const PageInfo *page = findPage(m_codePage))
        return QString::fromLatin1(page->name);
    // A number absent from kPages still gets a name: 99999 gives "CP99999".
    return QStringLiteral("CP%1").arg(m_codePage);
}

QByteArray TextEncoding::bom() const
{
    if (!writesBom())
        return {};
    switch (m_codePage) {
    case Utf8:
        return QByteArrayLiteral("\xEF\xBB\xBF");
    case Utf16LE:
        return QByteArrayLiteral("\xFF\xFE");
    case Utf16BE:
        return QByteArrayLiteral("\xFE\xFF");
    // The UTF-32 marks contain NUL bytes, so their lengths are given explicitly.
    case 12000:
        return QByteArray("\xFF\xFE\x00\x00", 4);
    case 12001:
        return QByteArray("\x00\x00\xFE\xFF", 4);
    default:
        return {};
    }
}

TextEncoding TextEncoding::withBom(bool writeBom) const
{
    return TextEncoding(m_codePage, writeBom);
}

// With a mark, the text after the mark is decoded in its encoding. Without one, strict UTF-8 is
// tried first and, if it raises, the ANSI page is used; an EConvertError from that second decode
// reaches the caller. *used gets the encoding that was used: marked for a mark, unmarked UTF-8
// otherwise.
QString TextEncoding::decodeGuessed(QByteArrayView bytes, TextEncoding *used)
{
    int bomLength = 0;
    TextEncoding found = utf8(false);
    QString text;
    if (const std::optional<TextEncoding> marked = fromBom(bytes, &bomLength)) {
        found = *marked;
        text = found.decode(bytes.sliced(bomLength));
    } else {
        try {
            text = found.decode(bytes);
        } catch (const EConvertError &) {
            found = ansi();
            text = found.decode(bytes);
        }
    }
    if (used)
        *used = found;
    return text;
}

QString TextEncoding::decode(QByteArrayView bytes) const
{
    const PageInfo *page = findPage(m_codePage);
    if (!page)
        raiseNoMapping();
    switch (page->kind) {
    case Kind::Unicode: {
        // A mark inside the data is text like any other; callers skip a leading one.
        QStringDecoder decoder(qtEncoding(m_codePage),
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        QString text = decoder.decode(bytes);
        // Any malformed sequence raises, and so does an odd byte count for UTF-16, whose trailing
        // byte would stand for no character.
        if (decoder.hasError() || (m_codePage != Utf8 && bytes.size() % 2 != 0))
            raiseNoMapping();
        return text;
    }
    case Kind::SingleByte: {
        const auto table = tableFor(*page);
        if (!table)
            raiseNoMapping();
        QString text(bytes.size(), Qt::Uninitialized);
        QChar *out = text.data();
        for (char b : bytes) {
            const int ch = table->toChar[uchar(b)];
            // A byte the page leaves undefined raises rather than being replaced.
            if (ch < 0)
                raiseNoMapping();
            *out++ = QChar(char16_t(ch));
        }
        return text;
    }
    case Kind::Stream:
        break;
    }
    // Reached only for Kind::Stream pages.
    return decodeStream(*page, bytes);
}

QByteArray TextEncoding::encode(QStringView text) const
{
    const PageInfo *page = findPage(m_codePage);
    if (!page)
        raiseNoMapping();
    switch (page->kind) {
    case Kind::Unicode: {
        // Writes no mark; callers add bom() themselves when a mark is wanted.
        QStringEncoder encoder(qtEncoding(m_codePage), QStringConverter::Flag::Stateless);
        return encoder.encode(text);
    }
    case Kind::SingleByte: {
        const auto table = tableFor(*page);
        if (!table)
            raiseNoMapping();
        QByteArray bytes;
        bytes.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t unit = text[i].unicode();
            auto it = table->fromChar.constFind(unit);
            if (it != table->fromChar.constEnd()) {
                bytes.append(it.value());
                continue;
            }
            // A surrogate pair the table cannot hold becomes a single "?": "a😀" in 1252 gives
            // "a?".
            if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            bytes.append('?');
        }
        return bytes;
    }
    case Kind::Stream:
        break;
    }
    return encodeStream(*page, text);
}

} // namespace platform
