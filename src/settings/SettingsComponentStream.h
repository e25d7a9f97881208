#pragma once
// A reader of the older binary component stream ("TPF0"): a root component with its class
// name, object name, properties (each value tagged with its type) and nested components.
// Only what the older settings files hold is understood. Every count and length is checked
// against what remains, so a damaged or hostile file fails with an error naming the offset.

#include <QByteArray>
#include <QString>

namespace compstream {

// Value tags of the stream.
enum ValueType : quint8 {
    vaNull = 0, vaList = 1, vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaExtended = 5, vaString = 6, vaIdent = 7,
    vaFalse = 8, vaTrue = 9, vaBinary = 10, vaSet = 11, vaLString = 12, vaNil = 13, vaCollection = 14,
    vaSingle = 15, vaCurrency = 16, vaDate = 17, vaWString = 18, vaInt64 = 19, vaUTF8String = 20, vaDouble = 21,
};

class Reader
{
public:
    explicit Reader(const QByteArray &data) : m_data(data) {}

    qsizetype position() const { return m_pos; }
    bool atEnd() const { return m_pos >= m_data.size(); }

    void readSignature();          // "TPF0", letters in any case
    // The optional flags prefix of a component, then its class and object names.
    void readComponentHeader(QString &className, QString &objectName);
    QString readShortString();     // a name: length byte and single-byte text

    int readInteger();
    bool readBoolean();
    QString readString();
    // A binary value, when one comes next (consumed); false otherwise.
    bool readBinary(QByteArray &bytes);
    void readListBegin();
    // True (and the end marker consumed) at the end of a list or of a property list.
    bool endOfList();
    // Skips one tagged value of any kind the stream may hold.
    void skipValue(int depth = 0);

    [[noreturn]] void fail(const QString &what) const;

private:
    quint8 readByte();
    QByteArray readBytes(qint64 count);
    ValueType readTag();
    ValueType peekTag() const;

    QByteArray m_data;
    qsizetype m_pos = 0;
};

} // namespace compstream
