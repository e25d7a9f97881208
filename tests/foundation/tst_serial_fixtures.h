#pragma once
// Persistent classes for the serialiser's tests: one with every value type, a small nested
// one, and one of the older format version.

#include "foundation/core/Serializable.h"
#include "foundation/core/SerializableLists.h"
#include "platform/rtl/Exceptions.h"

class TSerialTestItem : public TSerializableObject
{
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER m_caption)
    Q_PROPERTY(int Weight MEMBER m_weight)
public:
    Q_INVOKABLE explicit TSerialTestItem(QObject *owner = nullptr) : TSerializableObject(owner) {}
    QString m_caption;
    int m_weight = 0;
};

class TSerialTestAll : public TSerializableObject
{
    Q_OBJECT
public:
    enum TColour { clRed, clGreen, clBlue };
    Q_ENUM(TColour)
    enum TOption { opBold = 1, opItalic = 2, opUnderline = 4 };
    Q_DECLARE_FLAGS(TOptions, TOption)
    Q_FLAG(TOptions)

private:
    Q_PROPERTY(QString Text MEMBER m_text)
    Q_PROPERTY(QString Password MEMBER m_password)
    Q_PROPERTY(int Count MEMBER m_count)
    Q_PROPERTY(uint Unsigned MEMBER m_unsigned)
    Q_PROPERTY(short Small MEMBER m_small)
    Q_PROPERTY(QChar Letter MEMBER m_letter)
    Q_PROPERTY(bool Enabled MEMBER m_enabled)
    Q_PROPERTY(double Ratio MEMBER m_ratio)
    Q_PROPERTY(double Moment MEMBER m_moment)
    Q_PROPERTY(qint64 Big MEMBER m_big)
    Q_PROPERTY(TColour Colour MEMBER m_colour)
    Q_PROPERTY(TOptions Options READ options WRITE setOptions)
    Q_PROPERTY(QVariant Anything MEMBER m_anything)
    Q_PROPERTY(TSerialTestItem *Child MEMBER m_child)
    Q_PROPERTY(TStringList *Lines MEMBER m_lines)
    Q_PROPERTY(TObjectList *Items MEMBER m_items)

public:
    Q_INVOKABLE explicit TSerialTestAll(QObject *owner = nullptr) : TSerializableObject(owner) { init(); }
    explicit TSerialTestAll(bool manageObjectProperties) : TSerializableObject(manageObjectProperties) { init(); }

    void init()
    {
        m_count = 3;
        SetDefaultPropValue(QStringLiteral("Count"), 7);
        SetPersistName(QStringLiteral("Ratio"), QStringLiteral("Proportion"));
    }

    // Items is a typed list: files may put only TSerialTestItem objects into it.
    QObject *CreateObjectProperty(const QString &name, const QMetaObject *cls) override
    {
        if (name != QLatin1String("Items"))
            return nullptr;
        auto *list = new TObjectList(true);
        list->SetElementClass(&TSerialTestItem::staticMetaObject);
        return list;
    }

    TOptions options() const { return m_options; }
    void setOptions(TOptions o) { m_options = o; }

    QString m_text;
    QString m_password;
    int m_count = 0;
    uint m_unsigned = 0;
    short m_small = 0;
    QChar m_letter;
    bool m_enabled = false;
    double m_ratio = 0;
    double m_moment = 0;
    qint64 m_big = 0;
    TColour m_colour = clRed;
    TOptions m_options;
    QVariant m_anything;
    TSerialTestItem *m_child = nullptr;
    TStringList *m_lines = nullptr;
    TObjectList *m_items = nullptr;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TSerialTestAll::TOptions)

// A data class of the older format version.
class TSerialTestV1 : public TSerializableObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name2 MEMBER m_name)
public:
    Q_INVOKABLE explicit TSerialTestV1(QObject *owner = nullptr) : TSerializableObject(owner) {}
    int GetVersion() const override { return 1; }
    QString m_name;
};

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace serialtest {

void registerClasses();
// Every value type set to a value that is not its default; lists with nil entries.
void fill(TSerialTestAll *o);
TSerialTestItem *item(const QString &caption, int weight);
QByteArray save(TSerializableObject *o, TSerializationMode mode, TSerializationFlags flags = {}, int version = 0);
// Reads with LoadFromStream of TSerialTestAll; the caller owns the result.
std::unique_ptr<TSerializableObject> load(const QByteArray &bytes);

// The message of the Exception that f raises, or "<no exception>".
template <class F> QString messageOf(F f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QStringLiteral("<no exception>");
}

} // namespace serialtest
