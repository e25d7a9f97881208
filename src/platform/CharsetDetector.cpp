/*
 * Works out a charset for a byte stream fed in pieces: the first three bytes are kept and checked
 * for a byte-order mark, which settles the answer and stops all further feeding, while every other
 * piece goes to a uchardet handle. result then turns the name into a Windows code page and a
 * language through the table below. The calls go reset (when reused), feed any number of times,
 * dataEnd, result. The table's names are matched without regard to case, and a name it lacks
 * leaves the code page at -1 and the language empty.
 */
#include "platform/CharsetDetector.h"

#include "platform/CodePages.h"

#include <uchardet/uchardet.h>

namespace platform {

namespace {

// One row of kCharsets; language is empty for ASCII and the Unicode charsets.
struct CharsetInfo
{
    const char *name;
    int codePage;
    const char *language;
};

// uchardet's names (and the common aliases of the same charsets) with their Windows pages.
// ASCII is 0: text that any page reads the same. ISO-8859-1 and ISO-8859-9 are read as their
// Windows supersets 1252 and 1254, as browsers do: the detector cannot tell them apart, and
// only the Windows pages keep the characters of 0x80..0x9F (the euro sign, typographic quotes).
constexpr CharsetInfo kCharsets[] = {
    {"ASCII", 0, ""},
    {"US-ASCII", 0, ""},
    {"UTF-8", 65001, ""},
    {"UTF-16", 1200, ""},
    {"UTF-16LE", 1200, ""},
    {"UTF-16BE", 1201, ""},
    {"UTF-32", 12000, ""},
    {"UTF-32LE", 12000, ""},
    {"UTF-32BE", 12001, ""},
    {"WINDOWS-1250", 1250, "Central European"},
    {"WINDOWS-1251", 1251, "Cyrillic"},
    {"WINDOWS-1252", 1252, "Western"},
    {"WINDOWS-1253", 1253, "Greek"},
    {"WINDOWS-1254", 1254, "Turkish"},
    {"WINDOWS-1255", 1255, "Hebrew"},
    {"WINDOWS-1256", 1256, "Arabic"},
    {"WINDOWS-1257", 1257, "Baltic"},
    {"WINDOWS-1258", 1258, "Vietnamese"},
    {"WINDOWS-874", 874, "Thai"},
    {"TIS-620", 874, "Thai"},
    {"ISO-8859-1", 1252, "Western"},
    {"ISO-8859-2", 28592, "Central European"},
    {"ISO-8859-3", 28593, "South European"},
    {"ISO-8859-4", 28594, "Baltic"},
    {"ISO-8859-5", 28595, "Cyrillic"},
    {"ISO-8859-6", 28596, "Arabic"},
    {"ISO-8859-7", 28597, "Greek"},
    {"ISO-8859-8", 28598, "Hebrew"},
    {"ISO-8859-8-I", 38598, "Hebrew"},
    {"ISO-8859-9", 1254, "Turkish"},
    {"ISO-8859-13", 28603, "Baltic"},
    {"ISO-8859-15", 28605, "Western"},
    {"IBM852", 852, "Central European"},
    {"IBM855", 855, "Cyrillic"},
    {"IBM866", 866, "Cyrillic"},
    {"KOI8-R", 20866, "Cyrillic"},
    {"KOI8-U", 21866, "Cyrillic"},
    {"MAC-CYRILLIC", 10007, "Cyrillic"},
    {"X-MAC-CYRILLIC", 10007, "Cyrillic"},
    {"MAC-CENTRALEUROPE", 10029, "Central European"},
    {"SHIFT_JIS", 932, "Japanese"},
    {"EUC-JP", 51932, "Japanese"},
    {"ISO-2022-JP", 50220, "Japanese"},
    {"GB18030", 54936, "Chinese Simplified"},
    {"GB2312", 936, "Chinese Simplified"},
    {"HZ-GB-2312", 52936, "Chinese Simplified"},
    {"ISO-2022-CN", 50227, "Chinese Simplified"},
    {"BIG5", 950, "Chinese Traditional"},
    {"EUC-TW", 51950, "Chinese Traditional"},
    {"EUC-KR", 51949, "Korean"},
    {"UHC", 949, "Korean"},
    {"ISO-2022-KR", 50225, "Korean"},
};

// Linear search in table order with a case-insensitive compare, so "utf-8" and "UTF-8" find the
// same row; nullptr when the name is absent.
const CharsetInfo *findCharset(const QString &name)
{
    for (const CharsetInfo &c : kCharsets)
        if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

} // namespace

// Holds the uchardet handle so that only this file needs uchardet's header; the handle lives from
// construction to destruction and is only reset in between.
struct CharsetDetector::Detector
{
    uchardet_t handle = uchardet_new();
    ~Detector() { uchardet_delete(handle); }
};

CharsetDetector::CharsetDetector() : m_detector(new Detector) {}

CharsetDetector::~CharsetDetector()
{
    delete m_detector;
}

void CharsetDetector::reset()
{
    uchardet_reset(m_detector->handle);
    m_head.clear();
    m_bomCharset.clear();
    m_done = false;
    m_ended = false;
}

// Once a mark has been seen, nothing more reaches uchardet and result answers from the mark alone.
void CharsetDetector::feed(const QByteArray &bytes)
{
    if (m_done)
        return;
    // Only the first three bytes are collected, whatever the size of each piece: with pieces
    // "\xEF" and "\xBB\xBF..." the mark is found on the second call. After three bytes with no
    // mark the check stops for good.
    if (m_head.size() < 3) {
        m_head.append(bytes.left(3 - m_head.size()));
        int bomLength = 0;
        if (const auto bom = TextEncoding::fromBom(m_head, &bomLength)) {
            // "\xFF\xFE" is also how "\xFF\xFE\x00\x00" starts; a UTF-16 mark is enough here.
            m_bomCharset = bom->name();
            m_done = true;
            return;
        }
    }
    // Earlier pieces may already have gone to uchardet before a mark completes; result prefers the
    // mark's name anyway.
    uchardet_handle_data(m_detector->handle, bytes.constData(), size_t(bytes.size()));
}

// m_ended keeps uchardet_data_end to a single call per run; after a mark uchardet is not told at
// all, as its answer goes unused.
void CharsetDetector::dataEnd()
{
    if (!m_done && !m_ended)
        uchardet_data_end(m_detector->handle);
    m_ended = true;
}

DetectedCharset CharsetDetector::result() const
{
    DetectedCharset r;
    // A mark's name comes from TextEncoding::name ("UTF-8", "UTF-16LE", "UTF-16BE"), each of which
    // is in kCharsets.
    r.name = m_bomCharset.isEmpty() ? QString::fromLatin1(uchardet_get_charset(m_detector->handle)) : m_bomCharset;
    if (const CharsetInfo *info = findCharset(r.name)) {
        r.codePage = info->codePage;
        r.language = QString::fromLatin1(info->language);
    }
    return r;
}

// A new detector starts clean, so no reset is needed before feeding.
DetectedCharset CharsetDetector::detect(const QByteArray &bytes)
{
    CharsetDetector detector;
    detector.feed(bytes);
    detector.dataEnd();
    return detector.result();
}

int CharsetDetector::codePageOfCharset(const QString &charsetName)
{
    const CharsetInfo *info = findCharset(charsetName);
    return info ? info->codePage : -1;
}

} // namespace platform
