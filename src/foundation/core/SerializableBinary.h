#pragma once
// Byte-level encoding of the serialiser's binary form: little-endian numbers, strings as a
// 32-bit length and that many bytes. The reader checks every length against what remains and
// fails with an Exception instead of reading past its data.

#include <QByteArray>

namespace serial {

class BinaryWriter
{
public:
    void int32(qint32 v);
    void word(quint16 v);
    void byte(quint8 v);
    void int64(qint64 v);
    void float64(double v);
    void bytes(const QByteArray &b); // 32-bit length, then the bytes
    const QByteArray &data() const { return m_data; }

private:
    template <class T> void write(T v);
    QByteArray m_data;
};

class BinaryReader
{
public:
    explicit BinaryReader(const QByteArray &data) : m_data(data) {}
    qint32 int32();
    quint16 word();
    quint8 byte();
    qint64 int64();
    double float64();
    QByteArray bytes();
    qsizetype position() const { return m_pos; }
    qsizetype remaining() const { return m_data.size() - m_pos; }
    // Fails unless `count` entries of at least `minBytes` each can still follow.
    void checkCount(qint64 count, qint64 minBytes, const char *what) const;

private:
    template <class T> T read();
    void need(qsizetype n) const;
    const QByteArray &m_data;
    qsizetype m_pos = 0;
};

} // namespace serial
