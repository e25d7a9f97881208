/*
 * Parses a settings file in the older binary component stream. Reader walks a byte buffer with a
 * single cursor, m_pos, reading tagged values and throwing an exception that names the cursor's
 * offset. TSettings::readComponentStream checks the signature and root header, then readProperties
 * hands the TSettings property to a lambda. That lambda reads the fields in version order and,
 * through readLineComponent and readLine, one search-line component per list item, while skipValue
 * passes over other properties. Lines are held aside and only replace SearchLines once the whole
 * stream has been read.
 */
#include "settings/SettingsComponentStream.h"

#include "platform/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"

#include <QIODevice>
#include <QtEndian>

namespace compstream {

namespace {
// Values nest only in lists and sets; anything deeper is not a settings file.
constexpr int MaxValueDepth = 8;
}

void Reader::fail(const QString &what) const
{
    throw Exception(Format(QStringLiteral("Invalid settings stream at offset %d: %s"), {qint64(m_pos), what}));
}

quint8 Reader::readByte()
{
    // Reads past the end fail here instead of touching memory beyond the buffer.
    if (m_pos >= m_data.size())
        fail(QStringLiteral("unexpected end of the stream"));
    return quint8(m_data.at(m_pos++));
}

QByteArray Reader::readBytes(qint64 count)
{
    // Negative counts come from signed 32-bit lengths in the stream. Comparing with the remainder
    // avoids moving m_pos first: at offset 10 of a 12-byte buffer, a count of 4 fails with "a
    // length of 4 where 2 bytes remain".
    if (count < 0 || count > m_data.size() - m_pos)
        fail(Format(QStringLiteral("a length of %d where %d bytes remain"), {count, qint64(m_data.size() - m_pos)}));
    const QByteArray bytes = m_data.mid(m_pos, qsizetype(count));
    m_pos += qsizetype(count);
    return bytes;
}

ValueType Reader::readTag()
{
    return ValueType(readByte());
}

ValueType Reader::peekTag() const
{
    // Looks at the next tag without moving the cursor, so a caller can choose a branch and leave
    // the value for the matching read.
    if (m_pos >= m_data.size())
        fail(QStringLiteral("unexpected end of the stream"));
    return ValueType(quint8(m_data.at(m_pos)));
}

void Reader::readSignature()
{
    if (readBytes(4).toUpper() != "TPF0")
        fail(QStringLiteral("no component stream signature"));
}

QString Reader::readShortString()
{
    const quint8 length = readByte();
    return platform::TextEncoding::ansi().decode(readBytes(length));
}

void Reader::readComponentHeader(QString &className, QString &objectName)
{
    // A first byte whose high nibble is all ones is taken as a flags byte, not as the class name's
    // length.
    if ((peekTag() & 0xF0) == 0xF0) {
        const quint8 flags = readByte();
        if (flags & 0x02) // the child position follows
            readInteger();
    }
    className = readShortString();
    objectName = readShortString();
}

int Reader::readInteger()
{
    switch (readTag()) {
    case vaInt8: return qint8(readByte());
    case vaInt16: return qFromLittleEndian<qint16>(readBytes(2).constData());
    case vaInt32: return qFromLittleEndian<qint32>(readBytes(4).constData());
    // Stepping back over the tag makes the error offset point at the wrong tag rather than past
    // it; the other typed reads do the same.
    default: --m_pos; fail(QStringLiteral("an integer expected"));
    }
}

bool Reader::readBoolean()
{
    switch (readTag()) {
    case vaTrue: return true;
    case vaFalse: return false;
    default: --m_pos; fail(QStringLiteral("a Boolean expected"));
    }
}

QString Reader::readString()
{
    switch (readTag()) {
    // A short string has a one-byte length, so it holds at most 255 bytes.
    case vaString: return platform::TextEncoding::ansi().decode(readBytes(readByte()));
    case vaLString: {
        const qint32 length = qFromLittleEndian<qint32>(readBytes(4).constData());
        return platform::TextEncoding::ansi().decode(readBytes(length));
    }
    case vaWString: {
        const qint32 length = qFromLittleEndian<qint32>(readBytes(4).constData());
        // Checked in characters before doubling, so the message speaks of characters. With 5 bytes
        // left, a length of 3 fails because 3 exceeds 5 / 2 = 2.
        if (length < 0 || length > (m_data.size() - m_pos) / 2)
            fail(Format(QStringLiteral("a length of %d characters where %d bytes remain"),
                        {qint64(length), qint64(m_data.size() - m_pos)}));
        const QByteArray bytes = readBytes(qint64(length) * 2);
        // The length passed is the character count, half the number of bytes just read.
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), length);
    }
    case vaUTF8String: {
        const qint32 length = qFromLittleEndian<qint32>(readBytes(4).constData());
        return QString::fromUtf8(readBytes(length));
    }
    default: --m_pos; fail(QStringLiteral("a string expected"));
    }
}

bool Reader::readBinary(QByteArray &bytes)
{
    // Only a binary tag is consumed; anything else leaves the cursor where it was and returns
    // false.
    if (peekTag() != vaBinary)
        return false;
    ++m_pos;
    bytes = readBytes(qFromLittleEndian<qint32>(readBytes(4).constData()));
    return true;
}

void Reader::readListBegin()
{
    if (readTag() != vaList) {
        --m_pos;
        fail(QStringLiteral("a list expected"));
    }
}

bool Reader::endOfList()
{
    // vaNull ends value lists and property lists, and also the child-component list after a
    // component's properties.
    if (peekTag() != vaNull)
        return false;
    ++m_pos;
    return true;
}

void Reader::skipValue(int depth)
{
    // Depth grows only through lists and collections, so the ninth nested level fails here; sets
    // hold names, not values, and do not recurse.
    if (depth > MaxValueDepth)
        fail(QStringLiteral("values nested too deep"));
    const ValueType tag = readTag();
    switch (tag) {
    case vaNull: case vaFalse: case vaTrue: case vaNil: return;
    case vaInt8: readBytes(1); return;
    case vaInt16: readBytes(2); return;
    case vaInt32: case vaSingle: readBytes(4); return;
    case vaInt64: case vaCurrency: case vaDate: case vaDouble: readBytes(8); return;
    case vaExtended: readBytes(10); return;
    // A one-byte length, then that many bytes.
    case vaString: case vaIdent: readBytes(readByte()); return;
    case vaLString: case vaBinary: case vaUTF8String: readBytes(qFromLittleEndian<qint32>(readBytes(4).constData())); return;
    // The count is in two-byte characters, widened to 64 bits before doubling.
    case vaWString: readBytes(qint64(qFromLittleEndian<qint32>(readBytes(4).constData())) * 2); return;
    case vaSet:
        // Element names up to an empty one.
        for (quint8 length = readByte(); length != 0; length = readByte())
            readBytes(length);
        return;
    case vaList:
        while (!endOfList())
            skipValue(depth + 1);
        return;
    case vaCollection:
        // Items up to the end marker, each an optional index and its properties.
        while (!endOfList()) {
            // The optional index is any of the integer tags; readInteger consumes it together with
            // its tag.
            if (peekTag() == vaInt8 || peekTag() == vaInt16 || peekTag() == vaInt32)
                readInteger();
            // Each item's properties end at their own vaNull, and the outer loop then needs a
            // further vaNull to end the collection.
            while (!endOfList()) {
                readShortString();
                skipValue(depth + 1);
            }
        }
        return;
    }
    // Only tags outside the switch reach here; stepping back reports the offset of the unknown tag
    // itself.
    --m_pos;
    fail(Format(QStringLiteral("unknown value type %d"), {int(tag)}));
}

} // namespace compstream

namespace {

using compstream::Reader;

void readLine(Reader &r, int version, TSearchLineBase *line)
{
    // Reads follow the stream's order: each version adds fields at the end, and older files get
    // the defaults in the other branches.
    line->Search_Box = r.readString();
    line->Replace_Box = r.readString();
    // This integer is read only to step over it.
    r.readInteger();
    const int lookIn = r.readInteger();
    // Keeping the index within 0 to 30 keeps 1 << lookIn a positive int.
    if (lookIn < 0 || lookIn > 30)
        r.fail(Format(QStringLiteral("look-in index %d"), {lookIn}));
    line->Match_Case = r.readBoolean();
    line->Whole_Word = r.readBoolean();
    line->MatchByte = version >= 6 ? r.readBoolean() : false;
    // Before version 7 the ranges are the single bit of the look-in index, so an index of 3 gives
    // 8.
    line->Ranges = version >= 7 ? r.readInteger() : 1 << lookIn;
    if (version >= 8) {
        line->SearchType = r.readInteger();
        line->Prompt = r.readBoolean();
    } else {
        line->SearchType = searchNormal;
        line->Prompt = false;
    }
    // Three Booleans of version 9 and later are stepped over.
    if (version >= 9)
        for (int i = 0; i < 3; ++i)
            r.readBoolean();
    line->Highlight = version >= 10 ? r.readInteger() : 0;
    line->SkipIfIdentical = version >= 11 ? r.readBoolean() : true;
}

// The properties of a component up to their end: the defined one goes to `defined`, any
// other (a published property the streaming system wrote) is skipped.
// The defined property's values follow its name, or sit inside a binary value of their own
// (which must then hold exactly those values).
template <class F> void readProperties(Reader &r, const QString &definedName, F defined)
{
    // Only the first property with the defined name is read as data; a later one of the same name
    // is skipped like any other.
    bool seen = false;
    while (!r.endOfList()) {
        const QString name = r.readShortString();
        if (name == definedName && !seen) {
            seen = true;
            QByteArray blob;
            if (r.readBinary(blob)) {
                // The inner reader counts from the start of the blob, so its errors name an offset
                // within the binary value, not within the file.
                Reader inner(blob);
                defined(inner);
                if (!inner.atEnd())
                    inner.fail(definedName + QStringLiteral(" data longer than its values"));
            } else {
                defined(r);
            }
        } else {
            r.skipValue();
        }
    }
    // A missing defined property is an error, not a set of defaults.
    if (!seen)
        r.fail(QStringLiteral("no ") + definedName + QStringLiteral(" data"));
}

TSearchLineBase *readLineComponent(Reader &r, int version)
{
    QString className, objectName;
    r.readComponentHeader(className, objectName);
    // The class name is matched without regard to case.
    if (className.compare(QLatin1String("TSearchLine"), Qt::CaseInsensitive) != 0)
        r.fail(className + QStringLiteral(" where TSearchLine is expected"));
    // The unique_ptr frees the line if a read below throws; ownership passes to the caller only on
    // release.
    std::unique_ptr<TSearchLine> line(create<TSearchLine>());
    readProperties(r, QStringLiteral("TSearchLine"), [&](Reader &v) { readLine(v, version, line.get()); });
    // This endOfList closes the component's child list, which must be empty.
    if (!r.endOfList())
        r.fail(QStringLiteral("a search line with components of its own"));
    return line.release();
}

} // namespace

void TSettings::readComponentStream(QIODevice &stream)
{
    // The whole device is read into memory, and the reader does not use the stream again.
    Reader r(stream.readAll());
    r.readSignature();
    QString className, objectName;
    r.readComponentHeader(className, objectName);
    // Lines made so far belong to this reader until the stream has been read whole.
    std::vector<std::unique_ptr<TSearchLineBase>> lines;
    // Members are assigned as they are read, while the search lines wait in `lines` until the
    // stream has been read whole.
    readProperties(r, QStringLiteral("TSettings"), [&](Reader &v) {
        Version = v.readInteger();
        // Versions below 2 or above thisVersion() are refused before any later field is read.
        if (Version < 2 || Version > thisVersion())
            v.fail(Format(QStringLiteral("settings version %d"), {Version}));
        setStartFolder(v.readString());
        FileType = v.readString();
        Search_Subdir = v.readBoolean();
        RetainFileDates = v.readBoolean();
        Password = v.readString();
        CheckFromFile = v.readBoolean();
        EditFromFileName = v.readString();
        v.readInteger();
        const int lookIn = v.readInteger();
        if (lookIn < 0 || lookIn > 30)
            v.fail(Format(QStringLiteral("look-in index %d"), {lookIn}));
        // The same 0 to 30 bound as in readLine keeps this shift within an int.
        Ranges = 1 << lookIn;
        Match_Case = v.readBoolean();
        Whole_Word = v.readBoolean();
        MatchByte = false;
        // The search lines form a list of components, each read by readLineComponent with this
        // settings version.
        v.readListBegin();
        while (!v.endOfList())
            lines.emplace_back(readLineComponent(v, Version));
        if (Version >= 3) {
            ListFileName = v.readString();
            // The stored Boolean maps inversely: true gives FileMode 0, false gives 1.
            FileMode = v.readBoolean() ? 0 : 1;
        } else {
            ListFileName.clear();
            FileMode = 0;
        }
        Backup = Version >= 4 ? v.readBoolean() : false;
        if (Version >= 5) {
            ISOName = v.readString();
            ISOIncrement = v.readString();
        } else {
            ISOName.clear();
            ISOIncrement.clear();
        }
        Highlight = Version >= 10 ? v.readInteger() : 0;
    });
    // Child components of the root: none in a settings file.
    if (!r.endOfList())
        r.fail(QStringLiteral("components under the settings"));
    // Fields this stream does not carry at the root are set to fixed values. Only now, with the
    // whole stream read, are the old lines cleared and the new ones handed to addLine.
    SearchType = 0;
    Prompt = false;
    SkipIfIdentical = true;
    ProcessHidden = false;
    SearchLines->Clear();
    for (auto &line : lines)
        addLine(line.release());
}
