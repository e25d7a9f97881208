// The serialiser's stream engine: the item sequence of an object, written to and read from the
// XML form and the binary form, the headers of both, and format detection.

#include "foundation/core/SerializableStream.h"

#include "platform/CodePages.h"

#include "foundation/core/CommonUtils.h"
#include "foundation/core/Obscure.h"
#include "foundation/core/SerializableBinary.h"
#include "foundation/core/SerializableLists.h"
#include "foundation/core/SerializableValues.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

#include <QBuffer>
#include <QFile>

#include <functional>

using namespace serial;

namespace {

// LoadFromStreamCore raises this when DetectSerializationMode reports smOldXML.
const QString OldXmlMessage = QStringLiteral("PROGRAMMING ERROR: Previous version XML found. This is not supported here.");

// True when every character is a letter, a digit or an underscore, and so also for the empty
// string. Version-1 reads use it to tell a plain name from obscured text.
bool isIdentifierText(const QString &s)
{
    for (QChar c : s)
        if (!(c.isLetterOrNumber() || c == u'_'))
            return false;
    return true;
}

// Frees an object that a property held, when that property owned it.
void freeHeld(TSerializableObject *owner, TSerializableObjectProperty *p, QObject *held)
{
    if (!held)
        return;
    // A published property's object is freed only when the owner is its QObject parent. An
    // unpublished property's object is freed only when OwnsObjectValue says so, and the flag is
    // then cleared.
    if (p->isPublished()) {
        if (held->parent() == owner)
            delete held;
    } else if (p->OwnsObjectValue) {
        delete held;
        p->OwnsObjectValue = false;
    }
}

} // namespace

TSerializationInfo::TSerializationInfo(Direction direction, TSerializationMode mode) : m_direction(direction), m_mode(mode)
{
}

TSerializationInfo::~TSerializationInfo() = default;

void TSerializationInfo::SetSaveFlags(TSerializationFlags flags)
{
    // m_version must be set before the flags: a version outside 1 to SerializerVersion raises
    // before any flag is stored.
    if (m_version < 1 || m_version > SerializerVersion)
        raiseNotImplemented(QString::number(m_version));
    m_flags = flags;
}

// ---------------------------------------------------------------------------------------------
// XML navigation

void TSerializationInfo::NodeNew(const QString &name)
{
    // In the binary form NodeNew and NodeLeave do nothing, so writers make the same calls for both
    // forms. In XML the new child becomes the current level.
    if (isXml())
        m_levels.append({current()->appendElement(name)});
}

void TSerializationInfo::NodeLeave()
{
    // Each NodeLeave pops one level pushed by NodeNew, enterNamed or a direct append to m_levels,
    // so every push must be paired with a pop.
    if (isXml())
        m_levels.removeLast();
}

xml::Element *TSerializationInfo::nextItemElement(const QString &name)
{
    // Takes the next element child after level.next, skipping text and comment nodes, and advances
    // level.next. The name is not compared; it only names the missing item in the error. Items are
    // therefore read by position, in the order they were written.
    Level &level = m_levels.last();
    while (level.next < level.element->childCount()) {
        xml::Node *n = level.element->child(level.next++);
        if (n->isElement())
            return n->toElement();
    }
    throw Exception(QStringLiteral("Missing item ") + name + QStringLiteral(" in element ") + level.element->name());
}

QString TSerializationInfo::itemText(const QString &name)
{
    return nextItemElement(name)->text();
}

// Children are looked up by name, but written in the order they are read: the search starts
// behind the last child taken, so reading long lists stays linear.
bool TSerializationInfo::enterNamed(const QString &name)
{
    Level &level = m_levels.last();
    const qsizetype count = level.element->childCount();
    // The search wraps around. With children A, B and C and next at 2, looking for A tries C at
    // index 2, then A at index 0, and sets next to 1. Non-element children give null and are
    // passed over. With no children, nothing is found.
    for (qsizetype n = 0; n < count; ++n) {
        const qsizetype i = (level.next + n) % count;
        xml::Element *e = level.element->child(i)->toElement();
        if (e && e->name() == name) {
            level.next = i + 1;
            m_levels.append({e});
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Items

QString TSerializationInfo::encodeString(const QString &value, TPropertySerializationFlags flags) const
{
    // Version-1 XML stores strings as given. Otherwise document-wide obscuring comes first and
    // obscures every string; without it, a psfObscured item is wrapped so that decodeString can
    // recognise it.
    if (isXml() && m_version == 1)
        return value;
    if (Obscured())
        return ObscureText(value);
    if (flags.testFlag(psfObscured))
        return WrapObscured(value);
    return value;
}

QString TSerializationInfo::decodeString(const QString &raw)
{
    if (isXml() && m_version == 1)
        return raw;
    if (Obscured())
        return UnobscureText(raw);
    QString value;
    // A wrapped value marks the property now being read as obscured, so saving it again obscures
    // it too. This happens only when the owner's effective version lies within 1 to
    // SerializerVersion. Text that does not unwrap is returned as stored.
    if (UnwrapObscured(raw, value)) {
        if (ReadingProperty) {
            const int v = ReadingProperty->Owner()->EffectiveVersion();
            if (v >= 1 && v <= SerializerVersion)
                ReadingProperty->SetFlags(ReadingProperty->Flags() | psfObscured);
        }
        return value;
    }
    return raw;
}

void TSerializationInfo::putString(const QString &name, const QString &value, TPropertySerializationFlags flags)
{
    const QString stored = encodeString(value, flags);
    // The binary form writes only the UTF-8 bytes and ignores name. In XML a CDATA section is used
    // only when the text holds no "]]>", which would end the section early; otherwise the text
    // goes into an ordinary element.
    if (!isXml())
        m_writer->bytes(stored.toUtf8());
    else if (flags.testFlag(psfCDATA) && !stored.contains(QLatin1String("]]>")))
        current()->appendCDataElement(name, stored);
    else
        current()->appendTextElement(name, stored);
}

void TSerializationInfo::putInt32(const QString &name, qint32 value, TPropertySerializationFlags flags)
{
    // In XML, numbers pass through putString as decimal text, so the item's obscuring applies. In
    // binary they are written at a fixed width and the flags are not used.
    if (isXml())
        putString(name, QString::number(value), flags);
    else
        m_writer->int32(value);
}

void TSerializationInfo::putWord(const QString &name, quint16 value, TPropertySerializationFlags flags)
{
    if (isXml())
        putString(name, QString::number(value), flags);
    else
        m_writer->word(value);
}

void TSerializationInfo::putBool(const QString &name, bool value, TPropertySerializationFlags flags)
{
    if (isXml())
        putString(name, boolToText(value), flags);
    else
        m_writer->byte(value ? 1 : 0);
}

void TSerializationInfo::putDouble(const QString &name, double value, TPropertySerializationFlags flags)
{
    if (isXml())
        putString(name, floatToText(value), flags);
    else
        m_writer->float64(value);
}

void TSerializationInfo::putInt64(const QString &name, qint64 value, TPropertySerializationFlags flags)
{
    if (isXml())
        putString(name, QString::number(value), flags);
    else
        m_writer->int64(value);
}

QString TSerializationInfo::getString(const QString &name)
{
    // Both forms run the stored text through decodeString; XML takes that text from the next item
    // element, by position.
    if (!isXml())
        return decodeString(QString::fromUtf8(m_reader->bytes()));
    return decodeString(itemText(name));
}

// Older writers obscured numbers in version-1 files; a text that does not parse is tried
// again unobscured.
qint64 TSerializationInfo::parseLegacyNumber(const QString &text, bool isFloat, double *floatValue)
{
    // floatValue is written only when isFloat is true, and the result is then 0. Only in a
    // version-1 obscured document is a text that fails to convert unobscured and parsed again;
    // elsewhere the EConvertError propagates.
    try {
        if (isFloat) {
            *floatValue = textToFloat(text);
            return 0;
        }
        return textToInt64(text);
    } catch (const EConvertError &) {
        if (!(m_version == 1 && Obscured()))
            throw;
    }
    const QString plain = UnobscureText(text);
    if (isFloat) {
        *floatValue = textToFloat(plain);
        return 0;
    }
    return textToInt64(plain);
}

qint32 TSerializationInfo::getInt32(const QString &name)
{
    if (!isXml())
        return m_reader->int32();
    return qint32(parseLegacyNumber(getString(name), false, nullptr));
}

quint16 TSerializationInfo::getWord(const QString &name)
{
    if (!isXml())
        return m_reader->word();
    return quint16(parseLegacyNumber(getString(name), false, nullptr));
}

qint64 TSerializationInfo::getInt64(const QString &name)
{
    if (!isXml())
        return m_reader->int64();
    return parseLegacyNumber(getString(name), false, nullptr);
}

double TSerializationInfo::getDouble(const QString &name)
{
    if (!isXml())
        return m_reader->float64();
    double v = 0;
    parseLegacyNumber(getString(name), true, &v);
    return v;
}

bool TSerializationInfo::getBool(const QString &name)
{
    if (!isXml())
        return m_reader->byte() == 1;
    QString text = getString(name);
    if (!isBoolText(text))
        text = UnobscureText(text); // written obscured by an older writer
    return textToBool(text);
}

// ---------------------------------------------------------------------------------------------
// Writing

QString TSerializationInfo::listElementName(const TSerializableObjectProperty *property) const
{
    // Version 1 names a list's element Elements, version 2 uses the property name (encoded when
    // the document is obscured), and later versions use PropValue. The list readers fall back to
    // the older names for some versions.
    switch (m_version) {
    case 1: return QStringLiteral("Elements");
    case 2: return Obscured() ? EncodeObscuredName(property->Name, true) : property->Name;
    default: return QStringLiteral("PropValue");
    }
}

void TSerializationInfo::WriteObjectBody(TSerializableObject *object)
{
    // Writes the items in the order ReadObject reads them: ClassName, PropCount, then under
    // Properties one element per property index holding PropName, PropIndex, ValueType and the
    // value. m_depth limits nesting to MaxNesting, and m_instances holds the chain of objects
    // being written.
    if (++m_depth > MaxNesting)
        raiseNotSupported(QStringLiteral("objects nested more than ") + QString::number(MaxNesting) + QStringLiteral(" deep"));
    m_instances.append(object);
    putString(QStringLiteral("ClassName"), object->ActualClassName());
    putInt32(QStringLiteral("PropCount"), object->AllPropertyCount());
    NodeNew(QStringLiteral("Properties"));
    for (int i = 0; i < object->AllPropertyCount(); ++i) {
        TSerializableObjectProperty *p = object->GetAllProperty(i);
        // A published property takes its present state first.
        if (p->isPublished()) {
            // The value type is taken again from the property's declaration, and its present value
            // or object is captured, so what is stored matches the object as it is now.
            p->ValueType = valueTypeOf(p->PropInfo, object->IsAnonymous());
            if (IsObjectValueType(p->ValueType))
                p->ObjectValue = object->PresentObject(p);
            else if (p->ValueType != svtUnknown)
                p->Value = object->PresentValue(p);
        }
        NodeNew(QString::number(i));
        const QString name = object->StoredName(p);
        // In version-1 XML an obscured name is obscured or wrapped and then base64-encoded, while
        // a plain name is written as is; readPropName undoes both forms.
        if (isXml() && m_version == 1) {
            QString text = name;
            if (Obscured())
                text = QString::fromLatin1(ObscureText(name).toLatin1().toBase64());
            else if (p->Flags().testFlag(psfObscured))
                text = QString::fromLatin1(WrapObscured(name).toLatin1().toBase64());
            current()->appendTextElement(QStringLiteral("PropName"), text);
        } else {
            putString(QStringLiteral("PropName"), name);
        }
        // The index lets ReadObject find the property by position when the name at that position
        // matches.
        putInt32(QStringLiteral("PropIndex"), i);
        putWord(QStringLiteral("ValueType"), quint16(p->ValueType));
        object->SaveProperty(p, *this);
        NodeLeave();
    }
    NodeLeave();
    m_instances.removeLast();
    --m_depth;
}

void TSerializableObject::SaveProperty(TSerializableObjectProperty *AProperty, TSerializationInfo &AInfo)
{
    // Chooses the element name. Versions up to 2 use the property name, encoded in version 2 when
    // the document or the property is obscured; later versions use PropValue. Simple values are
    // normalised to the stored type and written. Object-typed values write IsNil and then the
    // object or list. An unhandled type raises.
    TSerializableObjectProperty *p = AProperty;
    QString element = QStringLiteral("PropValue");
    if (AInfo.Version() <= 2) {
        element = p->Name;
        if (AInfo.Version() == 2 && (AInfo.Obscured() || p->Flags().testFlag(psfObscured)))
            element = EncodeObscuredName(p->Name, AInfo.Obscured());
    }
    const QVariant value = p->isPublished() ? PresentValue(p) : p->Value;
    const TPropertySerializationFlags flags = p->Flags();
    switch (p->ValueType) {
    case svtString: AInfo.putString(element, valueToText(value), flags); return;
    case svtInteger: AInfo.putInt32(element, qint32(normalize(value, svtInteger).toLongLong()), flags); return;
    case svtWord: AInfo.putWord(element, quint16(normalize(value, svtWord).toLongLong()), flags); return;
    case svtBoolean: AInfo.putBool(element, normalize(value, svtBoolean).toBool(), flags); return;
    case svtFloat: AInfo.putDouble(element, normalize(value, svtFloat).toDouble(), flags); return;
    case svtInt64: AInfo.putInt64(element, normalize(value, svtInt64).toLongLong(), flags); return;
    case svtSerializableObject:
    case svtStringList:
    case svtObjectList: {
        QObject *o = PresentObject(p);
        // IsNil comes first, and a null object writes nothing more. LoadProperty reads IsNil
        // before deciding whether to read further.
        AInfo.putBool(QStringLiteral("IsNil"), o == nullptr);
        if (!o)
            return;
        // m_properties holds the chain of properties whose objects are being written; each entry
        // is popped once the nested write returns.
        AInfo.m_properties.append(p);
        if (qobject_cast<TSerializableObject *>(o))
            AInfo.WriteObjectReference(element, o);
        else if (qobject_cast<TStrings *>(o) || qobject_cast<TObjectList *>(o))
            AInfo.WriteList(p, o);
        else
            raiseNotImplemented(QString::fromLatin1(o->metaObject()->className()));
        AInfo.m_properties.removeLast();
        return;
    }
    default: raiseNotImplemented(p->Name + QStringLiteral(": ") + ValueTypeName(p->ValueType));
    }
}

// Records an object as a state: 0 for null, 1 for a plain QObject, and 2 for a serialisable object
// followed by its body. XML puts the state in the som attribute of a child named name; binary
// writes it as one byte. The closing NodeLeave pairs the NodeNew and does nothing in binary.
void TSerializationInfo::WriteObjectReference(const QString &name, QObject *object)
{
    int state = 0;
    auto *serializable = qobject_cast<TSerializableObject *>(object);
    if (serializable)
        state = 2;
    else if (object) {
        // A plain QObject with properties of its own raises; one with only QObject's properties is
        // recorded as state 1 without content.
        if (object->metaObject()->propertyCount() > QObject::staticMetaObject.propertyCount())
            raiseNotImplemented(QString::fromLatin1(object->metaObject()->className()));
        state = 1;
    }
    if (isXml()) {
        NodeNew(name);
        current()->setAttribute(QStringLiteral("som"), QString::number(state));
    } else {
        m_writer->byte(quint8(state));
    }
    if (state == 2)
        WriteObjectBody(serializable);
    NodeLeave();
}

void TSerializationInfo::WriteList(TSerializableObjectProperty *property, QObject *list)
{
    // Count goes first, then the list element named by listElementName, holding one child per
    // entry index. Object-list entries hold only an Obj reference.
    if (auto *ol = qobject_cast<TObjectList *>(list)) {
        putInt32(QStringLiteral("Count"), qint32(ol->Count()));
        NodeNew(listElementName(property));
        for (qsizetype i = 0; i < ol->Count(); ++i) {
            NodeNew(QString::number(i));
            WriteObjectReference(QStringLiteral("Obj"), ol->Items(i));
            NodeLeave();
        }
        NodeLeave();
        return;
    }
    auto *sl = qobject_cast<TStrings *>(list);
    putInt32(QStringLiteral("Count"), qint32(sl->Count()));
    NodeNew(listElementName(property));
    for (qsizetype i = 0; i < sl->Count(); ++i) {
        NodeNew(QString::number(i));
        // Each string-list entry writes Str, encoded with the property's flags, then its Obj
        // reference.
        putString(QStringLiteral("Str"), sl->Strings(i), property->Flags());
        WriteObjectReference(QStringLiteral("Obj"), sl->Objects(i));
        NodeLeave();
    }
    NodeLeave();
}

void TSerializationInfo::writeHeader(TSerializableObject *object)
{
    const QString signature = QString::fromLatin1(SerializerSignature);
    // The binary header is the version as int32, then one obscured byte in version 1 or the flags
    // as int64 in later versions, then the signature. The signature goes through putString, so an
    // obscured document stores it obscured, and load decodes it with getString.
    if (!isXml()) {
        m_writer = std::make_unique<BinaryWriter>();
        m_writer->int32(m_version);
        if (m_version == 1)
            m_writer->byte(Obscured() ? 1 : 0);
        else
            m_writer->int64(FlagsAsInt64());
        putString(QStringLiteral("Signature"), signature);
        return;
    }
    using Kind = xml::Node::Kind;
    // readXmlHeader takes the values of these pairs by position, the second as the version and the
    // third as the flags. Their order must therefore stay; the names and the quoting do not matter
    // to it.
    const QString comment =
        m_version == 1 ? Format(QStringLiteral("signature=%s version=%d obscured=%s"), {signature, 1, boolToText(Obscured())})
                       : Format(QStringLiteral("signature=\"%s\" version=\"%d\" flags=\"%s\""),
                                {signature, m_version, FlagsAsString()});
    // The declaration, the header comment, a line break, the object's own header comment and
    // another line break come before the root element. In the standard form that root is named by
    // GetXmlNodeName and becomes the first level written into.
    m_doc.appendRoot(std::make_unique<xml::Node>(Kind::Declaration, QStringLiteral("xml version=\"1.0\" encoding=\"UTF-8\"")));
    m_doc.appendRoot(std::make_unique<xml::Node>(Kind::Comment, comment));
    m_doc.appendRoot(std::make_unique<xml::Node>(Kind::Text, QStringLiteral("\r\n")));
    m_doc.appendRoot(std::make_unique<xml::Node>(Kind::Comment, object->GetHeaderComment()));
    m_doc.appendRoot(std::make_unique<xml::Node>(Kind::Text, QStringLiteral("\r\n")));
    // The compact forms name the root themselves.
    if (!Compact() && !HasSerInfo())
        m_levels.append({m_doc.setRoot(object->GetXmlNodeName())});
}

QByteArray TSerializationInfo::save(TSerializableObject *object, TSerializationMode mode, TSerializationFlags flags,
                                    int enforceVersion)
{
    // Runs CheckSupportedVersion and BeforeSave, picks the version and flags, checks the compact
    // variants, writes the header and the object, and returns the bytes. AfterSave is left to
    // SaveToStream.
    object->CheckSupportedVersion();
    object->BeforeSave();
    if (mode != smBinary && mode != smXML)
        raiseNotImplemented(QString());
    TSerializationInfo info(Direction::Save, mode);
    const int effective = object->EffectiveVersion();
    if (enforceVersion < 0)
        raiseNotSupported(QStringLiteral("EnforceVersion must be 0 or positive"));
    if (enforceVersion > SerializerVersion)
        raiseNotSupported(Format(QStringLiteral("EnforceVersion %d must be smaller or equal to current serializer version %d"),
                                 {enforceVersion, SerializerVersion}));
    if (enforceVersion > effective)
        raiseNotSupported(Format(QStringLiteral("Version %d must be smaller or equal to supported version %d"),
                                 {enforceVersion, effective}));
    // An enforceVersion of 0 selects the object's effective version, and a positive one must not
    // exceed it. With effective version 3, enforceVersion 2 writes version 2 and enforceVersion 4
    // raises.
    info.m_version = enforceVersion > 0 ? enforceVersion : effective;
    info.SetSaveFlags(flags);
    const bool compact = info.Compact() || info.HasSerInfo();
    if (compact && !info.isXml())
        raiseNotSupported(QStringLiteral("The binary form has no compact variant"));
    // Version 1 cannot record the flags, and a version-2 document's root is the unregistered
    // "object", which no reader can resolve: nothing is written that could not be read back.
    if (compact && info.m_version < 3)
        raiseNotSupported(QStringLiteral("The compact forms are written in versions 3 and 4 only"));
    info.writeHeader(object);
    if (compact)
        info.saveCompact(object);
    else
        info.WriteObjectBody(object);
    QByteArray out;
    if (info.isXml()) {
        // The buffer works on out itself, so AfterSaveXmlStream can change the document's bytes
        // before they are returned.
        out = info.m_doc.toUtf8();
        QBuffer buffer(&out);
        buffer.open(QIODevice::ReadWrite);
        object->AfterSaveXmlStream(buffer);
    } else {
        out = info.m_writer->data();
    }
    return out;
}

void TSerializableObject::SaveToStream(QIODevice &AStream, TSerializationMode ASaveMode, TSerializationFlags ASaveFlags,
                                       int AEnforceVersion)
{
    const QByteArray content = TSerializationInfo::save(this, ASaveMode, ASaveFlags, AEnforceVersion);
    // A short write raises EInOutError, so AfterSave runs only after the whole content is written.
    if (AStream.write(content) != content.size())
        throw EInOutError(QStringLiteral("Stream write error: ") + AStream.errorString());
    AfterSave();
}

QString TSerializableObject::ToString(TSerializationMode ASaveMode)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SaveToStream(buffer, ASaveMode, {}, 0);
    // Binary bytes are mapped one to one onto characters through Latin-1, so every byte survives
    // in the string.
    return ASaveMode == smXML ? QString::fromUtf8(buffer.data()) : QString::fromLatin1(buffer.data());
}

// ---------------------------------------------------------------------------------------------
// Reading

QString TSerializationInfo::readPropName()
{
    // Outside version-1 XML the name is an ordinary string item. In version-1 XML, an obscured
    // document's name is base64-decoded and unobscured; if that yields nothing from a non-empty
    // text, or no identifier, the raw text is unobscured directly instead. Otherwise a base64 text
    // that unwraps gives the name, and any other text is the name as written.
    if (!(isXml() && m_version == 1))
        return getString(QStringLiteral("PropName"));
    const QString raw = itemText(QStringLiteral("PropName"));
    if (Obscured()) {
        const QString decoded = UnobscureText(QString::fromLatin1(QByteArray::fromBase64(raw.toLatin1())));
        if ((decoded.isEmpty() && !raw.isEmpty()) || !isIdentifierText(decoded))
            return UnobscureText(raw);
        return decoded;
    }
    QString name;
    if (UnwrapObscured(QString::fromLatin1(QByteArray::fromBase64(raw.toLatin1())), name))
        return name;
    return raw;
}

QString TSerializationInfo::readClassName(TSerializableObject *instance)
{
    const QString name = getString(QStringLiteral("ClassName"));
    // Older writers obscured class names in version 1: a name that no class has is tried
    // once more decoded.
    if (m_version == 1 && Obscured() && !FindSerializableClass(name).meta
        && (!instance || instance->ActualClassName() != name)) {
        // The decoded name is used only when it names a registered class or the instance's own
        // class; otherwise the name is returned as read.
        const QString decoded = UnobscureText(name);
        if (FindSerializableClass(decoded).meta || (instance && instance->ActualClassName() == decoded))
            return decoded;
    }
    return name;
}

// Reads the class name and hands the property items to readObjectAs, which supplies or creates the
// object. Each property element is matched to a property, added when unknown, and loaded with
// LoadProperty.
TSerializableObject *TSerializationInfo::ReadObject(TSerializableObject *instance, const QMetaObject *requiredClass)
{
    if (m_depth >= MaxNesting)
        raiseNotSupported(QStringLiteral("objects nested more than ") + QString::number(MaxNesting) + QStringLiteral(" deep"));
    const QString className = readClassName(instance);
    return readObjectAs(instance, className, requiredClass, [this](TSerializableObject *object) {
        const qint32 count = getInt32(QStringLiteral("PropCount"));
        // A negative count is rejected. In XML the count may not exceed the element children of
        // Properties; in binary, checkCount rejects a count the remaining bytes cannot hold.
        if (count < 0)
            throw Exception(QStringLiteral("Invalid property count ") + QString::number(count));
        if (isXml()) {
            if (!enterNamed(QStringLiteral("Properties"))) {
                if (count > 0)
                    throw Exception(QStringLiteral("Missing element Properties in ") + current()->name());
                // With no Properties element and a count of 0, a null level is pushed so that the
                // NodeLeave after the loop still pops one level.
                m_levels.append({nullptr});
            } else if (count > current()->elementCount()) {
                throw Exception(QStringLiteral("Invalid property count ") + QString::number(count) + QStringLiteral(": ")
                                + QString::number(current()->elementCount()) + QStringLiteral(" properties follow"));
            }
        } else {
            // Name, index, value type and the smallest value take at least 11 bytes.
            m_reader->checkCount(count, 11, "property count");
        }
        for (qint32 i = 0; i < count; ++i) {
            if (isXml() && !enterNamed(QString::number(i)))
                throw Exception(QStringLiteral("Missing property element ") + QString::number(i) + QStringLiteral(" in ")
                                + current()->name());
            const QString name = object->UnPersistName(readPropName());
            const qint32 index = getInt32(QStringLiteral("PropIndex"));
            TSerializableObjectProperty *p = nullptr;
            // The property at the stored index is taken when its name matches case-insensitively,
            // which spares a search. Otherwise, for example when properties were added or
            // reordered, FindProp looks it up by name.
            if (index >= 0 && index < object->AllPropertyCount()
                && object->GetAllProperty(index)->Name.compare(name, Qt::CaseInsensitive) == 0)
                p = object->GetAllProperty(index);
            else
                p = object->FindProp(name);
            const quint16 valueType = getWord(QStringLiteral("ValueType"));
            // svtDeclared passes; any other code above svtObjectList raises.
            if (valueType != svtDeclared && valueType > svtObjectList)
                raiseNotImplemented(name + QStringLiteral(": ") + ValueTypeName(valueType));
            if (!p) {
                // An unknown property is added with the stored type, unless its name is empty or
                // the stored type is svtDeclared or svtUnknown.
                if (name.isEmpty() || valueType == svtDeclared || valueType == svtUnknown)
                    raiseNotImplemented(name + QStringLiteral(": ") + ValueTypeName(valueType));
                p = object->AddProperty(name, TSerializableValueType(valueType));
            }
            const TSerializableValueType declared = p->ValueType;
            // A published property stored under another type is read with the stored type and then
            // set back to its declared type, also when the read throws. Both types must be simple,
            // or both must be object types. An integer stored for a declared Int64, for example,
            // is read as int32 and then written to the property.
            if (valueType != svtDeclared && valueType != declared && p->isPublished()) {
                if (IsObjectValueType(valueType) != IsObjectValueType(declared))
                    raiseNotImplemented(p->Name + QStringLiteral(": ") + ValueTypeName(valueType));
                p->ValueType = TSerializableValueType(valueType);
                try {
                    object->LoadProperty(p, *this);
                } catch (...) {
                    object->SetPropertyValueType(p, declared);
                    throw;
                }
                object->SetPropertyValueType(p, declared);
            } else {
                object->LoadProperty(p, *this);
            }
            NodeLeave();
        }
        NodeLeave();
    });
}

TSerializableObject *TSerializationInfo::readObjectAs(TSerializableObject *instance, const QString &className,
                                                      const QMetaObject *requiredClass,
                                                      const std::function<void(TSerializableObject *)> &readItems)
{
    // Uses instance when one is given. Otherwise it creates the object, through the start class's
    // factory when the name matches it case-insensitively, or else by name. created frees a new
    // object if anything below throws, and is released only on success.
    std::unique_ptr<TSerializableObject> created;
    TSerializableObject *object = instance;
    if (!object) {
        if (m_startClass.meta && className.compare(m_startClass.name(), Qt::CaseInsensitive) == 0) {
            if (!m_startClass.factory)
                throw Exception(QStringLiteral("You must either call RegisterClass(") + className
                                + QStringLiteral("); in the initialization section of the unit, or move the type "
                                                 "declaration to the interface section."));
            created.reset(m_startClass.factory());
        } else {
            std::unique_ptr<QObject> o(TSerializableObject::CreateNewInstance(className));
            created.reset(qobject_cast<TSerializableObject *>(o.get()));
            if (!created)
                raiseNotImplemented(className);
            o.release();
        }
        // A typed property or list takes its own class only (an unregistered name gives an
        // anonymous object, which is no typed class either).
        if (requiredClass && !inheritsClass(created->metaObject(), requiredClass))
            raiseNotSupported(Format(QStringLiteral("%s where %s is expected"), {className, requiredClass->className()}));
        object = created.get();
    }
    // Only objects whose class is exactly TSerializableObject or TVersionedSerializableObject are
    // made anonymous for the stored name; subclasses keep their own class.
    if (object->metaObject() == &TSerializableObject::staticMetaObject
        || object->metaObject() == &TVersionedSerializableObject::staticMetaObject)
        object->MakeAnonymousFor(className);

    ++m_depth;
    m_instances.append(object);
    {
        // While the loading guard is held, BeforeLoad, the item reads, setLoadedState, LinkUnder
        // and AfterLoad run in that order. setLoadedState records the document's version, flags
        // and mode.
        TSerializableLoadingGuard loading(object->FLoading);
        object->BeforeLoad();
        readItems(object);
        object->setLoadedState(LoadingFromFileRegistry, m_version, m_flags, m_mode);
        object->LinkUnder(object);
        object->AfterLoad();
    }
    m_instances.removeLast();
    --m_depth;
    created.release();
    return object;
}

void TSerializableObject::LoadProperty(TSerializableObjectProperty *AProperty, TSerializationInfo &AInfo)
{
    TSerializableObjectProperty *p = AProperty;
    // A published property of unknown type takes its type from its declaration; an unpublished one
    // has nothing to take it from and raises.
    if (p->ValueType == svtUnknown) {
        if (!p->isPublished())
            raiseNotImplemented(p->Name);
        p->ValueType = valueTypeOf(p->PropInfo, IsAnonymous());
    }
    if (IsSimpleValueType(p->ValueType)) {
        // Every version reads the value as the next item element, since nextItemElement does not
        // compare names; PropValue only names a missing item in the error.
        const QString item = QStringLiteral("PropValue");
        // ReadingProperty lets decodeString mark this property as obscured; the Reset guard clears
        // it on every exit, including a throw.
        AInfo.ReadingProperty = p;
        struct Reset
        {
            TSerializationInfo &info;
            ~Reset() { info.ReadingProperty = nullptr; }
        } reset{AInfo};
        switch (p->ValueType) {
        case svtString: {
            QString text = AInfo.getString(item);
            // Older version-1 writers obscured enumeration names.
            if (p->isPublished() && AInfo.Version() == 1 && AInfo.Obscured()) {
                const PropertyKind kind = propertyKind(p->PropInfo);
                // Enumeration text that is not identifier text, and set text that is not
                // identifier text once commas and spaces are removed, is taken as obscured and
                // unobscured.
                if ((kind == PropertyKind::Enum && !isIdentifierText(text))
                    || (kind == PropertyKind::Set && !isIdentifierText(QString(text).remove(u',').remove(u' '))))
                    text = UnobscureText(text);
            }
            p->Value = text;
            break;
        }
        case svtInteger: p->Value = qint64(AInfo.getInt32(item)); break;
        case svtWord: p->Value = qint64(AInfo.getWord(item)); break;
        case svtBoolean: p->Value = AInfo.getBool(item); break;
        case svtFloat: p->Value = AInfo.getDouble(item); break;
        case svtInt64: p->Value = AInfo.getInt64(item); break;
        default: break;
        }
        // A published property's value is also written to the object itself.
        if (p->isPublished())
            writePublished(this, p->PropInfo, p->Value);
        return;
    }
    if (!IsObjectValueType(p->ValueType))
        raiseNotImplemented(p->Name);
    // ObjectValue records the object the property holds now. A nil in the file leaves that object
    // in place, and nothing more is read.
    const bool isNil = AInfo.getBool(QStringLiteral("IsNil"));
    QObject *held = PresentObject(p);
    p->ObjectValue = held;
    if (isNil)
        return;
    AInfo.m_properties.append(p);
    struct Pop
    {
        TSerializationInfo &info;
        ~Pop() { info.m_properties.removeLast(); }
    } pop{AInfo};
    // A published property's declared class limits the class of any object created for it; an
    // unpublished property accepts any class.
    const QMetaObject *declared = p->isPublished() ? propertyClass(p->PropInfo) : nullptr;
    if (p->ValueType == svtSerializableObject) {
        if (held && !qobject_cast<TSerializableObject *>(held))
            raiseNotImplemented(QString::fromLatin1(held->metaObject()->className()));
        bool heldFreed = false;
        // heldFreed is set when the file stores null while an object was held; that object is then
        // freed if the property owned it.
        QObject *result = AInfo.ReadObjectReference(held, declared, heldFreed);
        if (heldFreed)
            freeHeld(this, p, held);
        // The property is repointed only when the object changed or was freed. An unpublished
        // property then owns the new object, if there is one.
        if (result != held || heldFreed) {
            SetPresentObject(p, result);
            if (!p->isPublished())
                p->OwnsObjectValue = result != nullptr;
        }
        return;
    }
    if (p->ValueType == svtStringList) {
        auto *list = qobject_cast<TStrings *>(held);
        if (held && !list)
            raiseNotImplemented(QString::fromLatin1(held->metaObject()->className()));
        // A missing list is created owning its entries. An unpublished property owns the new list;
        // a published one does not.
        if (!list) {
            list = new TStringList(true);
            SetPresentObject(p, list);
            p->OwnsObjectValue = !p->isPublished();
        }
        AInfo.ReadStringList(p, list);
        return;
    }
    auto *list = qobject_cast<TObjectList *>(held);
    if (held && !list)
        raiseNotImplemented(QString::fromLatin1(held->metaObject()->className()));
    if (!list) {
        list = new TObjectList(true);
        SetPresentObject(p, list);
        p->OwnsObjectValue = !p->isPublished();
    }
    AInfo.ReadObjectList(p, list);
}

QObject *TSerializationInfo::ReadObjectReference(QObject *held, const QMetaObject *requiredClass, bool &heldFreed)
{
    heldFreed = false;
    int state = 0;
    // XML takes the next element and requires a numeric som attribute; binary reads one byte.
    if (isXml()) {
        xml::Element *e = nextItemElement(QStringLiteral("Obj"));
        bool ok = false;
        state = e->attribute(QStringLiteral("som")).toInt(&ok);
        if (!ok)
            throw Exception(QStringLiteral("Missing object state in element ") + e->name());
        m_levels.append({e});
    } else {
        state = m_reader->byte();
    }
    // Before version 4, state 1 is read as 2, so a body is expected. From version 4, state 1 keeps
    // the held object untouched. State 0 gives null and flags a held object as freed. State 2
    // loads into the held object when it is serialisable, or else creates one of requiredClass.
    if (state == 1 && m_version < 4)
        state = 2;
    QObject *result = held;
    switch (state) {
    case 0:
        heldFreed = held != nullptr;
        result = nullptr;
        break;
    case 1: break;
    case 2: {
        auto *instance = qobject_cast<TSerializableObject *>(held);
        result = ReadObject(instance, instance ? nullptr : requiredClass);
        break;
    }
    default: raiseNotImplemented(QStringLiteral("object state ") + QString::number(state));
    }
    NodeLeave();
    return result;
}

// Looks up the element holding a list's entries below the current element.
static bool enterListElement(TSerializationInfo &info, const QString &primary, const QStringList &fallbacks,
                             const std::function<bool(const QString &)> &enter)
{
    // Tries primary first, then each fallback in order, stopping at the first element that enter
    // finds.
    if (enter(primary))
        return true;
    for (const QString &name : fallbacks)
        if (enter(name))
            return true;
    return false;
}

void TSerializationInfo::ReadObjectList(TSerializableObjectProperty *property, TObjectList *list)
{
    // The list is emptied before the count is read, which frees any entries it owns. Version 3
    // also accepts the property name, encoded when obscured, and version 2 also accepts Elements.
    // In XML a count above the number of children is rejected; in binary, checkCount allows at
    // least one byte per entry.
    list->Clear();
    const qint32 count = getInt32(QStringLiteral("Count"));
    if (isXml()) {
        QStringList fallbacks;
        if (m_version == 3)
            fallbacks << (Obscured() ? EncodeObscuredName(property->Name, true) : property->Name);
        if (m_version == 2)
            fallbacks << QStringLiteral("Elements");
        if (!enterListElement(*this, listElementName(property), fallbacks, [this](const QString &n) { return enterNamed(n); }))
            throw Exception(QStringLiteral("Missing list element of ") + property->Name);
        if (count < 0 || count > current()->elementCount())
            throw Exception(QStringLiteral("Invalid count ") + QString::number(count) + QStringLiteral(" of ") + property->Name);
    } else {
        m_reader->checkCount(count, 1, "count");
    }
    for (qint32 i = 0; i < count; ++i) {
        // A missing index element in XML gives a null entry, so the list still holds count
        // entries.
        const bool entered = !isXml() || enterNamed(QString::number(i));
        QObject *item = nullptr;
        if (entered) {
            bool freed = false;
            // No held object is passed, so each entry is created new and must be of the list's
            // element class, or else of any serialisable class.
            item = ReadObjectReference(nullptr, list->ElementClass() ? list->ElementClass() : &TSerializableObject::staticMetaObject, freed);
            NodeLeave();
        }
        list->Add(item);
    }
    NodeLeave();
}

void TSerializationInfo::ReadStringList(TSerializableObjectProperty *property, TStrings *list)
{
    // Reads Count and finds the list element, where version 3 also accepts the property name; a
    // count above the number of children raises.
    const qint32 count = getInt32(QStringLiteral("Count"));
    if (isXml()) {
        QStringList fallbacks;
        if (m_version == 3)
            fallbacks << (Obscured() ? EncodeObscuredName(property->Name, true) : property->Name);
        if (!enterListElement(*this, listElementName(property), fallbacks, [this](const QString &n) { return enterNamed(n); }))
            throw Exception(QStringLiteral("Missing list element of ") + property->Name);
        if (count < 0 || count > current()->elementCount())
            throw Exception(QStringLiteral("Invalid count ") + QString::number(count) + QStringLiteral(" of ") + property->Name);
    } else {
        // A string and an object state take at least five bytes.
        m_reader->checkCount(count, 5, "count");
    }
    // The list is emptied in both forms, so reading into a used object gives what was written.
    list->Clear();
    for (qint32 i = 0; i < count; ++i) {
        // A missing index element gives an empty string with no object, so the list still holds
        // count entries.
        const bool entered = !isXml() || enterNamed(QString::number(i));
        QString s;
        QObject *item = nullptr;
        if (entered) {
            s = getString(QStringLiteral("Str"));
            bool freed = false;
            item = ReadObjectReference(nullptr, &TSerializableObject::staticMetaObject, freed);
            NodeLeave();
        }
        list->AddObject(s, item);
    }
    NodeLeave();
}

void TSerializationInfo::readXmlHeader()
{
    // The first root-level comment is taken as the header, and the values of its name=value pairs
    // are collected in order, with the names ignored. From signature="S" version="3" flags="F" the
    // values are S, 3 and F, which gives version 3.
    const xml::Node *comment = nullptr;
    for (qsizetype i = 0; i < m_doc.rootCount() && !comment; ++i)
        if (m_doc.rootNode(i)->kind() == xml::Node::Kind::Comment)
            comment = m_doc.rootNode(i);
    if (!comment)
        throw Exception(QStringLiteral("Invalid serializer XML: the header comment is missing"));
    // Pairs name=value; a quoted value runs to the closing quote, another to the next space.
    QStringList values;
    const QString text = comment->value();
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i].isSpace())
            ++i;
        const qsizetype eq = text.indexOf(u'=', i);
        if (eq < 0)
            break;
        i = eq + 1;
        while (i < text.size() && text[i] == u' ')
            ++i;
        qsizetype end;
        QString value;
        if (i < text.size() && text[i] == u'"') {
            end = text.indexOf(u'"', i + 1);
            if (end < 0)
                end = text.size();
            value = text.mid(i + 1, end - i - 1);
            i = end + 1;
        } else {
            end = text.indexOf(u' ', i);
            if (end < 0)
                end = text.size();
            value = text.mid(i, end - i);
            i = end;
        }
        values.append(value.trimmed());
    }
    if (values.size() < 2)
        throw Exception(QStringLiteral("Invalid serializer XML: the header holds no version"));
    m_version = int(textToInt64(values[1]));
    if (m_version < 1 || m_version > SerializerVersion)
        raiseNotImplemented(QString::number(m_version));
    const QString flags = values.value(2);
    // Version 1 keeps only an obscured flag, read as boolean text; later versions give the flags
    // as text.
    if (m_version == 1)
        SetSaveFlags(!flags.isEmpty() && textToBool(flags) ? TSerializationFlags(sfObscured) : TSerializationFlags());
    else
        SetSaveFlags(SerializationFlagsFromText(flags));
    if (!m_doc.root())
        throw Exception(QStringLiteral("Invalid serializer XML: no root element"));
    // The compact forms read their root themselves; the standard form starts at the root element.
    if (Compact() || HasSerInfo())
        loadCompactRoot();
    else
        m_levels.append({m_doc.root()});
}

TSerializableObject *TSerializationInfo::load(const QByteArray &data, qsizetype &consumed, TSerializationMode mode,
                                              TSerializableObject *instance, const TSerializableObjectClass &startClass)
{
    TSerializationInfo info(Direction::Load, mode);
    // Without a start class, TSerializableObject serves as one. LoadingFromFileRegistry is true
    // only when the instance names a registry file that exists.
    info.m_startClass = startClass.meta ? startClass : TSerializableObjectClass::of<TSerializableObject>();
    info.LoadingFromFileRegistry =
        instance && !instance->RegistryFileName().isEmpty() && QFile::exists(instance->RegistryFileName());
    if (mode == smXML) {
        // BeforeLoadXmlStream works on a copy of the data and may change it before parsing; XML
        // consumes all of the data.
        QByteArray text = data;
        if (instance) {
            QBuffer buffer(&text);
            buffer.open(QIODevice::ReadWrite);
            instance->BeforeLoadXmlStream(buffer);
        }
        const xml::ParseResult parsed = info.m_doc.parse(text);
        if (!parsed)
            throw Exception(QStringLiteral("Invalid XML: ") + parsed.description());
        info.readXmlHeader();
        consumed = data.size();
    } else {
        info.m_reader = std::make_unique<BinaryReader>(data);
        info.m_version = info.m_reader->int32();
        if (info.m_version < 1 || info.m_version > SerializerVersion)
            raiseNotImplemented(QString::number(info.m_version));
        // Version 1 keeps one obscured byte. Later versions keep an int64, of which only the low
        // three bits are taken as flags. The signature is then read and not checked.
        if (info.m_version == 1)
            info.SetSaveFlags(info.m_reader->byte() == 1 ? TSerializationFlags(sfObscured) : TSerializationFlags());
        else
            info.SetSaveFlags(TSerializationFlags::fromInt(int(info.m_reader->int64() & 0x7)));
        info.getString(QStringLiteral("Signature"));
    }
    TSerializableObject *object = info.isXml() && (info.Compact() || info.HasSerInfo())
                                      ? info.readCompactObject(instance, nullptr, CompactContext::Root, QString())
                                      : info.ReadObject(instance, nullptr);
    // owned frees a newly created object if CheckSupportedVersion throws; an instance passed in is
    // never freed here.
    std::unique_ptr<TSerializableObject> owned(object == instance ? nullptr : object);
    // In binary, consumed becomes the number of bytes the object used, so the stream can be set
    // just behind it.
    if (info.m_reader)
        consumed = info.m_reader->position();
    object->CheckSupportedVersion();
    owned.release();
    return object;
}

TSerializableObject *TSerializableObject::LoadFromStream(QIODevice &AStream, const TSerializableObjectClass &AClass)
{
    return LoadFromStreamCore(AStream, nullptr, AClass);
}

TSerializableObject *TSerializableObject::LoadFromStreamCore(QIODevice &AStream, TSerializableObject *AInstance,
                                                             const TSerializableObjectClass &AClass)
{
    // An empty stream at its end gives null without any detection.
    if (AStream.atEnd())
        return nullptr;
    const TSerializationMode mode = DetectSerializationMode(AStream);
    if (mode == smOldXML)
        throw Exception(OldXmlMessage);
    if (mode != smBinary && mode != smXML)
        raiseNotImplemented(QString());
    // All the rest of the stream is read, then a seekable stream is set back to just behind the
    // object, so a following object can be read; a sequential stream stays at its end.
    const qint64 start = AStream.pos();
    const QByteArray data = AStream.readAll();
    qsizetype consumed = data.size();
    TSerializableObject *object = TSerializationInfo::load(data, consumed, mode, AInstance, AClass);
    if (!AStream.isSequential())
        AStream.seek(start + consumed);
    return object;
}

// ---------------------------------------------------------------------------------------------
// Format detection

TSerializationMode TSerializableObject::DetectSerializationMode(QIODevice &AStream)
{
    // peek leaves the stream where it was. The first four bytes, padded with zeros, are read as a
    // little-endian int32: bytes 01 00 00 00 give 1, and any value within 1 to SerializerVersion
    // means binary. Otherwise a leading < (or a UTF-8 byte-order mark followed by <) means XML,
    // which is then sorted by its markers. A leading ; means INI, and anything else raises naming
    // the first byte.
    QByteArray head = AStream.peek(200);
    // A document in UTF-16 is told by its byte-order mark and looked at as UTF-8.
    int bomLength = 0;
    if (const auto bom = platform::TextEncoding::fromBom(head, &bomLength); bom && bom->codePage() != platform::TextEncoding::Utf8)
        head = bom->decode(QByteArrayView(head).sliced(bomLength)).toUtf8();
    QByteArray four = head.left(4);
    four.append(QByteArray(4 - four.size(), '\0'));
    // The top byte is widened to quint32 before the shift by 24, so the shift is done unsigned.
    const qint32 version = qint32(quint8(four[0]) | quint8(four[1]) << 8 | quint8(four[2]) << 16 | quint32(quint8(four[3])) << 24);
    if (version >= 1 && version <= SerializerVersion)
        return smBinary;
    const char first = head.isEmpty() ? '\0' : head[0];
    if (first == '<' || four == QByteArray("\xEF\xBB\xBF<", 4)) {
        if (head.contains("UseRTTI"))
            return smOldXML;
        if (head.contains(SerializerSignature))
            return smXML;
        return smUnknownXML;
    }
    if (first == ';')
        return smIni;
    raiseNotImplemented(QString(QChar(uchar(first))) + QStringLiteral(" = ") + QString::number(uchar(first)));
}

TSerializationMode TSerializableObject::DetectSerializationMode(const QString &AFileName)
{
    return DetectSerializationMode(*OpenFileStream(AFileName, QIODevice::ReadOnly));
}
