/*
 * Encodes numbers and length-prefixed byte strings in little-endian order into a growing buffer,
 * and decodes them from a borrowed buffer by advancing a read position. Each reader call checks
 * the bytes still left before reading and throws an Exception rather than reading past the end. A
 * reader must make the same sequence of calls the writer made, since nothing in the stream marks
 * types.
 */
#include "foundation/core/SerializableBinary.h"

#include "platform/rtl/Exceptions.h"

#include <QtEndian>

#include <cstring>

namespace serial {

template <class T> void BinaryWriter::write(T v)
{
    char b[sizeof(T)];
    // Byte order is fixed whatever the host's: qint32 1 becomes 01 00 00 00.
    qToLittleEndian(v, b);
    m_data.append(b, qsizetype(sizeof(T)));
}

void BinaryWriter::int32(qint32 v)
{
    write(v);
}

void BinaryWriter::word(quint16 v)
{
    write(v);
}

void BinaryWriter::byte(quint8 v)
{
    write(v);
}

void BinaryWriter::int64(qint64 v)
{
    write(v);
}

void BinaryWriter::float64(double v)
{
    quint64 bits;
    // The double's raw 8-byte pattern travels as an int64 and is copied back unchanged by
    // BinaryReader::float64.
    std::memcpy(&bits, &v, 8);
    int64(qint64(bits));
}

void BinaryWriter::bytes(const QByteArray &b)
{
    int32(qint32(b.size()));
    m_data.append(b);
}

void BinaryReader::need(qsizetype n) const
{
    if (n > remaining())
        throw Exception(QStringLiteral("Stream read error: ") + QString::number(n) + QStringLiteral(" bytes needed at offset ")
                        + QString::number(m_pos) + QStringLiteral(", ") + QString::number(remaining())
                        + QStringLiteral(" left"));
}

void BinaryReader::checkCount(qint64 count, qint64 minBytes, const char *what) const
{
    // Dividing instead of multiplying count by minBytes avoids overflow; minBytes must be
    // positive. With 10 bytes left and minBytes 4, count 2 passes and count 3 throws.
    if (count < 0 || count > remaining() / minBytes)
        throw Exception(QStringLiteral("Invalid ") + QLatin1String(what) + QStringLiteral(" ") + QString::number(count)
                        + QStringLiteral(" at offset ") + QString::number(m_pos) + QStringLiteral(": only ")
                        + QString::number(remaining()) + QStringLiteral(" bytes follow"));
}

template <class T> T BinaryReader::read()
{
    need(qsizetype(sizeof(T)));
    const T v = qFromLittleEndian<T>(m_data.constData() + m_pos);
    m_pos += qsizetype(sizeof(T));
    return v;
}

qint32 BinaryReader::int32()
{
    return read<qint32>();
}

quint16 BinaryReader::word()
{
    return read<quint16>();
}

quint8 BinaryReader::byte()
{
    return read<quint8>();
}

qint64 BinaryReader::int64()
{
    return read<qint64>();
}

double BinaryReader::float64()
{
    const quint64 bits = quint64(int64());
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

QByteArray BinaryReader::bytes()
{
    // The offset is kept before the prefix is consumed, so the error names where the length
    // starts.
    const qsizetype at = m_pos;
    const qint32 n = int32();
    // The length is compared with the bytes left after its own 4-byte prefix.
    if (n < 0 || n > remaining())
        throw Exception(QStringLiteral("Invalid string length ") + QString::number(n) + QStringLiteral(" at offset ")
                        + QString::number(at) + QStringLiteral(": only ") + QString::number(remaining())
                        + QStringLiteral(" bytes follow"));
    const QByteArray b = m_data.mid(m_pos, n);
    m_pos += n;
    return b;
}

} // namespace serial
