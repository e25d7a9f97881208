/*
 * Encodes and decodes a flat little-endian binary stream. BinaryWriter appends fixed-width
 * integers, doubles as their raw 64-bit pattern, and byte arrays prefixed with a 32-bit length to
 * m_data. BinaryReader reads the same values back from m_data in the same order, advancing m_pos.
 * Each read first checks that enough bytes remain and otherwise throws Exception naming the
 * offset, so a truncated stream fails instead of reading past its end.
 */
#include "foundation/SerializableBinary.h"

#include "platform/rtl/Exceptions.h"

#include <QtEndian>

#include <cstring>

namespace serial {

void BinaryWriter::int32(qint32 v)
{
    char b[4];
    // The byte order is fixed whatever the host is, so 0x01020304 is stored as bytes 04 03 02 01.
    qToLittleEndian(v, b);
    m_data.append(b, 4);
}

void BinaryWriter::word(quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    m_data.append(b, 2);
}

void BinaryWriter::byte(quint8 v)
{
    m_data.append(char(v));
}

void BinaryWriter::int64(qint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    m_data.append(b, 8);
}

void BinaryWriter::float64(double v)
{
    quint64 bits;
    // memcpy copies the exact bit pattern of the double, and float64() on the reader reverses it
    // bit for bit.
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
    // Dividing instead of multiplying keeps count*minBytes from overflowing; for example, with 10
    // bytes left and minBytes 4, at most 2 items are accepted.
    if (count < 0 || count > remaining() / minBytes)
        throw Exception(QStringLiteral("Invalid ") + QLatin1String(what) + QStringLiteral(" ") + QString::number(count)
                        + QStringLiteral(" at offset ") + QString::number(m_pos) + QStringLiteral(": only ")
                        + QString::number(remaining()) + QStringLiteral(" bytes follow"));
}

qint32 BinaryReader::int32()
{
    need(4);
    const qint32 v = qFromLittleEndian<qint32>(m_data.constData() + m_pos);
    m_pos += 4;
    return v;
}

quint16 BinaryReader::word()
{
    need(2);
    const quint16 v = qFromLittleEndian<quint16>(m_data.constData() + m_pos);
    m_pos += 2;
    return v;
}

quint8 BinaryReader::byte()
{
    need(1);
    return quint8(m_data[m_pos++]);
}

qint64 BinaryReader::int64()
{
    need(8);
    const qint64 v = qFromLittleEndian<qint64>(m_data.constData() + m_pos);
    m_pos += 8;
    return v;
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
    // The offset is saved before int32() advances m_pos, so the error points at the length prefix.
    const qsizetype at = m_pos;
    const qint32 n = int32();
    if (n < 0 || n > remaining())
        throw Exception(QStringLiteral("Invalid string length ") + QString::number(n) + QStringLiteral(" at offset ")
                        + QString::number(at) + QStringLiteral(": only ") + QString::number(remaining())
                        + QStringLiteral(" bytes follow"));
    const QByteArray b = m_data.mid(m_pos, n);
    m_pos += n;
    return b;
}

} // namespace serial
