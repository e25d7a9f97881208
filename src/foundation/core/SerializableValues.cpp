/*
 * Converts Q_PROPERTY values to and from the serialiser's value types and texts. propertyKind
 * classifies a property by its meta-type, and valueTypeOf maps that kind to a
 * TSerializableValueType. readPublished captures a property as a plain variant: enums become key
 * names, sets become comma-joined names and integers become qint64. writePublished turns a number,
 * Boolean or text back into the property's declared type and writes it. normalize brings a variant
 * to the canonical variant of a simple value type. Text that does not convert raises
 * EConvertError, and kinds the serialiser cannot hold raise "Not implemented".
 */
#include "foundation/core/SerializableValues.h"

#include "foundation/core/Serializable.h"
#include "foundation/core/SerializableLists.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FloatText.h"

#include <QMetaEnum>
#include <QRegularExpression>

#include <cstring>

namespace serial {

void raiseNotImplemented(const QString &detail)
{
    throw Exception(QStringLiteral("Not implemented: ") + detail);
}

void raiseNotSupported(const QString &detail)
{
    throw Exception(QStringLiteral("Not supported: ") + detail);
}

PropertyKind propertyKind(const QMetaProperty &p)
{
    // Enum and flag properties are tested before the meta-type id so that they are classified by
    // their enumerator. Flag properties also answer true to isEnumType, so isFlagType tells Set
    // from Enum.
    if (p.isEnumType())
        return p.isFlagType() ? PropertyKind::Set : PropertyKind::Enum;
    const QMetaType mt = p.metaType();
    switch (mt.id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray: return PropertyKind::String;
    case QMetaType::QVariant: return PropertyKind::Variant;
    case QMetaType::Bool: return PropertyKind::Boolean;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::QChar:
    case QMetaType::Char16: return PropertyKind::Word;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Char32: return PropertyKind::Integer;
    case QMetaType::Long:
    // long is 4 bytes on some platforms and 8 on others, so it maps to Integer or Int64 by its
    // size on the build platform.
    case QMetaType::ULong: return sizeof(long) == 4 ? PropertyKind::Integer : PropertyKind::Int64;
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return PropertyKind::Int64;
    case QMetaType::Float:
    case QMetaType::Double: return PropertyKind::Float;
    default: break;
    }
    // Only pointers to QObject descendants become Object. Every other meta-type, such as a struct
    // or container, is Unsupported.
    if (mt.flags() & QMetaType::PointerToQObject)
        return PropertyKind::Object;
    return PropertyKind::Unsupported;
}

const QMetaObject *propertyClass(const QMetaProperty &p)
{
    return p.metaType().metaObject();
}

bool inheritsClass(const QMetaObject *mo, const QMetaObject *base)
{
    // The walk starts at mo itself, so a class counts as inheriting from itself. A null mo gives
    // false.
    for (; mo; mo = mo->superClass())
        if (mo == base)
            return true;
    return false;
}

TSerializableValueType valueTypeOf(const QMetaProperty &p, bool anonymousOwner)
{
    switch (propertyKind(p)) {
    case PropertyKind::String:
    case PropertyKind::Variant:
    case PropertyKind::Enum:
    case PropertyKind::Set: return svtString;
    case PropertyKind::Boolean: return svtBoolean;
    case PropertyKind::Word: return svtWord;
    case PropertyKind::Integer: return svtInteger;
    case PropertyKind::Int64: return svtInt64;
    case PropertyKind::Float: return svtFloat;
    case PropertyKind::Object: {
        const QMetaObject *mo = propertyClass(p);
        // The order of the tests sets the value type when a class inherits from more than one of
        // these bases: the first match wins.
        if (inheritsClass(mo, &TSerializableObject::staticMetaObject))
            return svtSerializableObject;
        if (inheritsClass(mo, &TStrings::staticMetaObject))
            return svtStringList;
        if (inheritsClass(mo, &TObjectList::staticMetaObject))
            return svtObjectList;
        // For an anonymous owner, an unknown object class gives svtUnknown instead of raising.
        if (anonymousOwner)
            return svtUnknown;
        // mo is null when the meta-type has no meta-object, and then the declared type name is
        // used in the message.
        raiseNotImplemented(QString::fromLatin1(mo ? mo->className() : p.typeName()) + QStringLiteral(" for ")
                            + QString::fromLatin1(p.name()));
    }
    case PropertyKind::Unsupported: break;
    }
    raiseNotImplemented(QString::fromLatin1(p.name()));
}

TSerializableValueType valueTypeOfObject(const QObject *o)
{
    // The checks run in the same order as in valueTypeOf, but on the runtime object. A null
    // pointer fails every cast and gives svtUnknown.
    if (qobject_cast<const TSerializableObject *>(o))
        return svtSerializableObject;
    if (qobject_cast<const TStrings *>(o))
        return svtStringList;
    if (qobject_cast<const TObjectList *>(o))
        return svtObjectList;
    return svtUnknown;
}

QString boolToText(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

bool isBoolText(const QString &s)
{
    return s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0
        || s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0;
}

bool textToBool(const QString &s)
{
    // The match ignores case but does not trim, so "true" is accepted and " True" raises.
    if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    throw EConvertError(QLatin1Char('\'') + s + QStringLiteral("' is not a valid boolean value"));
}

QString floatToText(double v)
{
    return FloatToStr(v);
}

double textToFloat(const QString &s)
{
    return StrToFloat(s);
}

qint64 textToInt64(const QString &s)
{
    return StrToInt64(s);
}

QString valueToText(const QVariant &v)
{
    // A QChar is written as its code, so 'A' gives "65". ULongLong has its own case so that values
    // above the qint64 range are not printed as negatives by toLongLong.
    switch (v.metaType().id()) {
    case QMetaType::Bool: return boolToText(v.toBool());
    case QMetaType::Double:
    case QMetaType::Float: return floatToText(v.toDouble());
    case QMetaType::QChar: return QString::number(v.toChar().unicode());
    case QMetaType::ULongLong: return QString::number(v.toULongLong());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return QString::number(v.toLongLong());
    default: return v.toString();
    }
}

static bool isNumeric(const QVariant &v)
{
    // Bool and QChar are not counted as numeric here; the callers treat them separately.
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float: return true;
    default: return false;
    }
}

static qint64 toInt64Value(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (v.metaType().id() == QMetaType::QChar)
        return v.toChar().unicode();
    // Floats are rejected rather than truncated, so 1.5 raises "'1.5' is not a valid integer
    // value". Texts go to textToInt64, which raises on non-numbers.
    if (v.metaType().id() == QMetaType::Double || v.metaType().id() == QMetaType::Float)
        throw EConvertError(QLatin1Char('\'') + valueToText(v) + QStringLiteral("' is not a valid integer value"));
    if (isNumeric(v))
        return v.toLongLong();
    return textToInt64(v.toString());
}

static double toDoubleValue(const QVariant &v)
{
    if (isNumeric(v))
        return v.toDouble();
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    return textToFloat(v.toString());
}

static bool toBoolValue(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    if (isNumeric(v))
        return v.toLongLong() != 0;
    return textToBool(v.toString());
}

QVariant normalize(const QVariant &v, int valueType)
{
    switch (valueType) {
    case svtString: return valueToText(v);
    // The value is truncated to 32 bits, then widened. For example, 4294967297 gives qint32 1.
    // Every integer result is held as qint64.
    case svtInteger: return QVariant(qint64(qint32(toInt64Value(v))));
    // The value keeps its low 16 bits, unsigned. For example, 70000 gives 4464 and -1 gives 65535.
    case svtWord: return QVariant(qint64(quint16(toInt64Value(v))));
    case svtInt64: return QVariant(toInt64Value(v));
    case svtBoolean: return QVariant(toBoolValue(v));
    case svtFloat: return QVariant(toDoubleValue(v));
    // svtUnknown and the object value types pass through unchanged.
    default: return v;
    }
}

QVariant readPublished(const QObject *owner, const QMetaProperty &p)
{
    const QVariant v = p.read(owner);
    switch (propertyKind(p)) {
    case PropertyKind::Enum: {
        const int i = v.toInt();
        const char *key = p.enumerator().valueToKey(i);
        // An enum value with no key name is written as its decimal number.
        return key ? QString::fromLatin1(key) : QString::number(i);
    }
    // valueToKeys joins member names with "|", and they are rewritten with ",", so for example
    // "A|B" becomes "A,B".
    case PropertyKind::Set: return QString::fromLatin1(p.enumerator().valueToKeys(v.toInt())).replace(u'|', u',');
    case PropertyKind::Boolean: return v.toBool();
    case PropertyKind::Word:
        if (v.metaType().id() == QMetaType::QChar)
            return qint64(v.toChar().unicode());
        return qint64(v.toLongLong());
    case PropertyKind::Integer:
    case PropertyKind::Int64:
        if (v.metaType().id() == QMetaType::ULongLong)
            return qint64(v.toULongLong());
        return qint64(v.toLongLong());
    case PropertyKind::Float: return v.toDouble();
    case PropertyKind::String: return v.metaType().id() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
    case PropertyKind::Variant: return valueToText(v.value<QVariant>());
    case PropertyKind::Object:
    case PropertyKind::Unsupported: break;
    }
    // Object and unsupported properties are returned as the raw read variant.
    return v;
}

static int enumValue(const QMetaEnum &e, const QString &name)
{
    // An exact key match is tried first, then a case-insensitive search over all keys. The name is
    // trimmed first, so " foo" finds the key "Foo".
    const QByteArray key = name.trimmed().toLatin1();
    bool ok = false;
    int value = e.keyToValue(key.constData(), &ok);
    if (ok)
        return value;
    for (int i = 0; i < e.keyCount(); ++i)
        if (qstricmp(e.key(i), key.constData()) == 0)
            return e.value(i);
    throw EConvertError(QLatin1Char('\'') + name + QStringLiteral("' is not a valid value of ")
                        + QString::fromLatin1(e.name()));
}

// Builds a variant of the property's own enum meta-type and stores the value's low bytes, chosen
// by the type's size. Other sizes are stored as 4 bytes. For example, a 1-byte enum keeps only the
// low 8 bits of value.
static QVariant enumVariant(const QMetaProperty &p, qint64 value)
{
    const QMetaType mt = p.metaType();
    QVariant v(mt, nullptr);
    switch (mt.sizeOf()) {
    case 1: { qint8 x = qint8(value); std::memcpy(v.data(), &x, 1); break; }
    case 2: { qint16 x = qint16(value); std::memcpy(v.data(), &x, 2); break; }
    case 8: { std::memcpy(v.data(), &value, 8); break; }
    default: { qint32 x = qint32(value); std::memcpy(v.data(), &x, 4); break; }
    }
    return v;
}

void writePublished(QObject *owner, const QMetaProperty &p, const QVariant &value)
{
    // Read-only properties are skipped silently, without an error.
    if (!p.isWritable())
        return;
    QVariant v;
    switch (propertyKind(p)) {
    case PropertyKind::String:
        v = p.metaType().id() == QMetaType::QByteArray ? QVariant(valueToText(value).toUtf8()) : QVariant(valueToText(value));
        break;
    case PropertyKind::Variant: v = QVariant::fromValue(QVariant(valueToText(value))); break;
    case PropertyKind::Enum:
        // A numeric value is taken as the ordinal. Otherwise the text must name a key.
        v = enumVariant(p, isNumeric(value) ? value.toLongLong() : enumValue(p.enumerator(), value.toString()));
        break;
    case PropertyKind::Set: {
        qint64 bits = 0;
        if (isNumeric(value))
            bits = value.toLongLong();
        else
            for (const QString &name : value.toString().split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts))
                bits |= enumValue(p.enumerator(), name);
        v = enumVariant(p, bits);
        break;
    }
    case PropertyKind::Boolean: v = toBoolValue(value); break;
    case PropertyKind::Word:
    case PropertyKind::Integer:
    case PropertyKind::Int64: {
        const qint64 i = toInt64Value(value);
        // Character properties get a QChar made from the code, so 65 gives 'A'. Other integer
        // types are converted to the property's meta-type.
        if (p.metaType().id() == QMetaType::QChar || p.metaType().id() == QMetaType::Char16)
            v = QVariant::fromValue(QChar(char16_t(i)));
        else {
            v = QVariant(i);
            v.convert(p.metaType());
        }
        break;
    }
    case PropertyKind::Float: {
        v = QVariant(toDoubleValue(value));
        v.convert(p.metaType());
        break;
    }
    case PropertyKind::Object:
    case PropertyKind::Unsupported: raiseNotImplemented(QString::fromLatin1(p.name()));
    }
    // write answers false when the property does not accept the converted variant. That is
    // reported as EConvertError naming the property.
    if (!p.write(owner, v))
        throw EConvertError(QStringLiteral("Invalid property value for ") + QString::fromLatin1(p.name()));
}

} // namespace serial
