#pragma once
// Conversions between Q_PROPERTY values and the texts and value types of the serialiser's
// files. Internal to the serialisable-object modules.

#include "foundation/core/SerializableTypes.h"

#include <QMetaProperty>
#include <QVariant>

class TSerializableObject;

namespace serial {

enum class PropertyKind {
    Unsupported,
    String,   // QString, QByteArray
    Variant,  // QVariant, held as its text
    Enum,     // Q_ENUM, held as the value name
    Set,      // Q_FLAG, held as member names joined by ","
    Boolean,
    Word,     // 8- and 16-bit integers, characters (held as codes)
    Integer,  // 32-bit integers, signed or unsigned
    Int64,
    Float,    // float, double (date-times are doubles)
    Object,   // pointer to a QObject descendant
};

PropertyKind propertyKind(const QMetaProperty &p);
// The pointee class of an object-typed property.
const QMetaObject *propertyClass(const QMetaProperty &p);
bool inheritsClass(const QMetaObject *mo, const QMetaObject *base);

// The value type of a published property. Raises "Not implemented: ..." for kinds and classes
// the serialiser cannot hold, except that an anonymous owner gets svtUnknown for other classes.
TSerializableValueType valueTypeOf(const QMetaProperty &p, bool anonymousOwner);
TSerializableValueType valueTypeOfObject(const QObject *o);

// The present value, captured as the files hold it.
QVariant readPublished(const QObject *owner, const QMetaProperty &p);
// Assigns a value (a number, a Boolean or a text) by the property's declared kind; a text that
// does not convert raises EConvertError.
void writePublished(QObject *owner, const QMetaProperty &p, const QVariant &value);

// Texts of the formats: floats in the general form with "." and up to 15 digits, Booleans
// "True"/"False", integers decimal.
QString floatToText(double v);
double textToFloat(const QString &s); // EConvertError when not a number
qint64 textToInt64(const QString &s); // EConvertError when not a number
bool textToBool(const QString &s);    // EConvertError when neither "True" nor "False" (any case)
bool isBoolText(const QString &s);
QString boolToText(bool b);
// The text of a simple value for the settings layout and for XML items.
QString valueToText(const QVariant &v);
// A value of a simple value type converted to that type's canonical variant.
QVariant normalize(const QVariant &v, int valueType);

[[noreturn]] void raiseNotImplemented(const QString &detail);
[[noreturn]] void raiseNotSupported(const QString &detail);


} // namespace serial
