// The serialiser's lean XML layouts: the compact form (elements named after the properties,
// no class names, counts or per-property items), the compact form with a validation mirror
// (the left-out items kept in a "SerializationInfo" element at the end), and the attribute
// form of objects that store their properties as attributes. XML only; the binary form has
// no compact variant. Versions 3 and 4 are written; the reader also takes the layouts of
// versions 1 and 2 ("Elements" lists, string-list entries as the text of "Obj").

#include "foundation/core/SerializableStream.h"

#include "foundation/core/SerializableLists.h"
#include "foundation/core/SerializableValues.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

using namespace serial;

namespace {

const QString kSerializationInfo = QStringLiteral("SerializationInfo");
const QString kSerInfo = QStringLiteral("serInfo");
const QString kClassName = QStringLiteral("ClassName");
const QString kIsNil = QStringLiteral("IsNil");
const QString kObj = QStringLiteral("Obj");

// Appends "name:value" to the serInfo attribute of a mirror element.
void addSerInfo(xml::Element *mirror, const QString &name, const QString &value)
{
    if (!mirror)
        return;
    const QString pair = name + QLatin1Char(':') + value;
    const QString old = mirror->attribute(kSerInfo);
    mirror->setAttribute(kSerInfo, old.isEmpty() ? pair : old + QLatin1Char(';') + pair);
}

// The simple value of a table entry as the XML forms write it.
QString simpleText(const TSerializableObject *object, const TSerializableObjectProperty *p)
{
    const QVariant value = p->isPublished() ? object->PresentValue(p) : p->Value;
    switch (p->ValueType) {
    case svtString: return valueToText(value);
    case svtInteger:
    case svtWord:
    case svtInt64: return QString::number(normalize(value, p->ValueType).toLongLong());
    case svtBoolean: return boolToText(normalize(value, svtBoolean).toBool());
    case svtFloat: return floatToText(normalize(value, svtFloat).toDouble());
    default: raiseNotImplemented(p->Name + QStringLiteral(": ") + ValueTypeName(p->ValueType));
    }
}

// A simple value read from its text, stored in the entry (and the published property).
void setSimpleText(TSerializableObject *object, TSerializableObjectProperty *p, const QString &text)
{
    switch (p->ValueType) {
    case svtString: p->Value = text; break;
    case svtInteger:
    case svtWord:
    case svtInt64: p->Value = textToInt64(text); break;
    case svtBoolean: p->Value = textToBool(text); break;
    case svtFloat: p->Value = textToFloat(text); break;
    default: raiseNotImplemented(p->Name + QStringLiteral(": ") + ValueTypeName(p->ValueType));
    }
    if (p->isPublished())
        writePublished(object, p->PropInfo, p->Value);
}

// The table entry's present state, as the full writer takes it.
void takePresentState(TSerializableObject *object, TSerializableObjectProperty *p)
{
    if (!p->isPublished())
        return;
    p->ValueType = valueTypeOf(p->PropInfo, object->IsAnonymous());
    if (IsObjectValueType(p->ValueType))
        p->ObjectValue = object->PresentObject(p);
    else if (p->ValueType != svtUnknown)
        p->Value = object->PresentValue(p);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Navigation: every element written gets a same-named element under its parent's mirror.

void TSerializationInfo::compactNew(const QString &name)
{
    xml::Element *e = current()->appendElement(name);
    xml::Element *mirror = HasSerInfo() && mirrorTop() ? mirrorTop()->appendElement(name) : nullptr;
    m_levels.append({e});
    m_mirrors.append(mirror);
}

void TSerializationInfo::compactLeave()
{
    m_levels.removeLast();
    m_mirrors.removeLast();
}

QString TSerializationInfo::GetSerInfoValue(const QString &serInfo, const QString &name, bool required)
{
    const QString key = name + QLatin1Char(':');
    for (const QString &pair : serInfo.split(QLatin1Char(';'))) {
        if (pair.startsWith(key))
            return pair.mid(key.size());
    }
    if (required)
        throw Exception(Format(QStringLiteral("Invalid serInfo. Cannot find data name \"%s\" in serInfo \"%s\""),
                               {name, serInfo}));
    return QString();
}

// The serInfo text of a mirror element; version 3 also kept it in a same-named child.
QString TSerializationInfo::mirrorSerInfo(xml::Element *mirror) const
{
    if (!mirror)
        return QString();
    if (mirror->hasAttribute(kSerInfo) || m_version != 3)
        return mirror->attribute(kSerInfo);
    const xml::Element *child = mirror->firstElement(mirror->name());
    return child ? child->attribute(kSerInfo, child->text()) : QString();
}

// ---------------------------------------------------------------------------------------------
// Writing

void TSerializationInfo::saveCompact(TSerializableObject *object)
{
    QString rootName = object->GetXmlNodeName();
    if (m_version >= 3 && rootName == QLatin1String("object"))
        rootName = object->ActualClassName();
    m_levels.append({m_doc.setRoot(rootName)});
    xml::Element *info = nullptr;
    if (HasSerInfo()) {
        info = current()->appendElement(kSerializationInfo);
        m_mirrors.append(info->appendElement(rootName));
    } else {
        m_mirrors.append(nullptr);
    }
    writeCompactBody(object, false);
    if (info) {
        // The mirror goes behind the object's items, marked for people who open the file.
        std::unique_ptr<xml::Node> moved = current()->take(info);
        current()->append(std::make_unique<xml::Node>(xml::Node::Kind::Comment,
                                                      QStringLiteral("Do NOT edit beyond this line!")));
        current()->append(std::move(moved));
    }
}

void TSerializationInfo::writeCompactBody(TSerializableObject *object, bool inList)
{
    if (++m_depth > MaxNesting)
        raiseNotSupported(QStringLiteral("objects nested more than ") + QString::number(MaxNesting) + QStringLiteral(" deep"));
    m_instances.append(object);
    const bool attributes = object->StorePropertiesAsAttributes();
    if (HasSerInfo()) {
        addSerInfo(mirrorTop(), kClassName, object->ActualClassName());
        addSerInfo(mirrorTop(), QStringLiteral("PropCount"), QString::number(object->AllPropertyCount()));
    } else if (inList && m_version >= 3 && !attributes) {
        current()->appendTextElement(kClassName, object->ActualClassName());
    }
    for (int i = 0; i < object->AllPropertyCount(); ++i) {
        TSerializableObjectProperty *p = object->GetAllProperty(i);
        takePresentState(object, p);
        if (attributes && writeAsAttribute(object, p))
            continue;
        if (IsSimpleValueType(p->ValueType)) {
            const QString text = encodeString(simpleText(object, p), p->Flags());
            compactNew(p->Name);
            if (p->Flags().testFlag(psfCDATA) && !text.contains(QLatin1String("]]>")))
                current()->append(std::make_unique<xml::Node>(xml::Node::Kind::CData, text));
            else if (!text.isEmpty())
                current()->appendText(text);
        } else if (IsObjectValueType(p->ValueType)) {
            writeCompactObjectProperty(object, p);
        } else {
            raiseNotImplemented(p->Name + QStringLiteral(": ") + ValueTypeName(p->ValueType));
        }
        addSerInfo(mirrorTop(), QStringLiteral("PropName"), object->StoredName(p));
        addSerInfo(mirrorTop(), QStringLiteral("PropIndex"), QString::number(i));
        addSerInfo(mirrorTop(), QStringLiteral("ValueType"), QString::number(int(p->ValueType)));
        compactLeave();
    }
    m_instances.removeLast();
    --m_depth;
}

// The attribute form: simple values become attributes of the object's element (CDATA values
// stay child elements), the one complex property the class name of its object, whose items
// follow in the same element. False for a property written as a child element.
bool TSerializationInfo::writeAsAttribute(TSerializableObject *object, TSerializableObjectProperty *p)
{
    if (IsSimpleValueType(p->ValueType)) {
        if (p->Flags().testFlag(psfCDATA))
            return false;
        current()->setAttribute(p->Name, encodeString(simpleText(object, p), p->Flags()));
        return true;
    }
    if (p != object->FComplexPropertyAsAttribute)
        return false;
    auto *referenced = qobject_cast<TSerializableObject *>(object->PresentObject(p));
    if (!referenced)
        return true; // no attribute: no object
    current()->setAttribute(object->GetComplexValueName(), referenced->ActualClassName());
    writeCompactBody(referenced, false);
    return true;
}

void TSerializationInfo::writeCompactObjectProperty(TSerializableObject *object, TSerializableObjectProperty *p)
{
    QObject *o = object->PresentObject(p);
    auto *list = qobject_cast<TObjectList *>(o);
    auto *strings = qobject_cast<TStrings *>(o);
    compactNew(p->Name);
    if (!o) {
        current()->setAttribute(kIsNil, QStringLiteral("True"));
        return;
    }
    if (auto *serializable = qobject_cast<TSerializableObject *>(o)) {
        if (mirrorTop())
            mirrorTop()->setAttribute(QStringLiteral("som"), QStringLiteral("2"));
        writeCompactBody(serializable, false);
        return;
    }
    if (list) {
        addSerInfo(mirrorTop(), QStringLiteral("Count"), QString::number(list->Count()));
        for (qsizetype i = 0; i < list->Count(); ++i)
            writeCompactEntry(kObj, list->Items(i));
        return;
    }
    if (!strings)
        raiseNotImplemented(QString::fromLatin1(o->metaObject()->className()));
    addSerInfo(mirrorTop(), QStringLiteral("Count"), QString::number(strings->Count()));
    for (qsizetype i = 0; i < strings->Count(); ++i) {
        const QString text = encodeString(strings->Strings(i), p->Flags());
        compactNew(QString::number(i));
        current()->appendTextElement(QStringLiteral("Str"), text);
        writeCompactEntry(kObj, strings->Objects(i));
        compactLeave();
    }
}

void TSerializationInfo::writeCompactEntry(const QString &name, QObject *entry)
{
    compactNew(name);
    auto *serializable = qobject_cast<TSerializableObject *>(entry);
    if (mirrorTop())
        mirrorTop()->setAttribute(QStringLiteral("som"), serializable ? QStringLiteral("2") : QStringLiteral("0"));
    if (serializable)
        writeCompactBody(serializable, true);
    compactLeave();
}

// ---------------------------------------------------------------------------------------------
// Reading

void TSerializationInfo::loadCompactRoot()
{
    m_levels.append({m_doc.root()});
    xml::Element *info = m_doc.root()->firstElement(kSerializationInfo);
    if (HasSerInfo() && !info)
        throw Exception(QStringLiteral("Missing element ") + kSerializationInfo);
    m_mirrors.append(info ? info->firstElement(m_doc.root()->name()) : nullptr);
    if (info && !mirrorTop())
        throw Exception(QStringLiteral("Missing element ") + m_doc.root()->name() + QStringLiteral(" in ")
                        + kSerializationInfo);
}

// The class of the object whose items the current element holds.
QString TSerializationInfo::compactClassName(TSerializableObject *instance, CompactContext context,
                                             const QString &declaredClass, bool &classNameChild)
{
    classNameChild = false;
    if (instance && instance->StorePropertiesAsAttributes())
        return instance->ActualClassName();
    if (HasSerInfo())
        return GetSerInfoValue(mirrorSerInfo(mirrorTop()), kClassName, true);
    const QString element = current()->name();
    if (context == CompactContext::ListEntry && m_version >= 3) {
        const QList<xml::Element *> children = current()->elements();
        if (!children.isEmpty() && children.first()->name() == kClassName) {
            classNameChild = true;
            return children.first()->text();
        }
        return QStringLiteral("TSerializableObject");
    }
    if (element != QLatin1String("object")) {
        switch (context) {
        case CompactContext::ListEntry: return QStringLiteral("TSerializableObject");
        case CompactContext::Property: return declaredClass;
        case CompactContext::Root: return element;
        }
    }
    if (instance)
        return instance->ActualClassName();
    // The outermost element is "object": the reading class itself says what it writes.
    QString own;
    if (m_startClass.factory) {
        std::unique_ptr<TSerializableObject> probe(m_startClass.factory());
        own = probe->GetXmlNodeName();
        if (m_version >= 3 && own == QLatin1String("object"))
            own = probe->ActualClassName();
    }
    if (own.isEmpty() || own == QLatin1String("object"))
        throw Exception(Format(QStringLiteral("Node name \"%s\" is not registered. Use RegisterXmlNodeClassName in the "
                                              "initialization section of the unit where it is defined."),
                               {element}));
    return own;
}

TSerializableObject *TSerializationInfo::readCompactObject(TSerializableObject *instance, const QMetaObject *requiredClass,
                                                           CompactContext context, const QString &declaredClass)
{
    if (m_depth >= MaxNesting)
        raiseNotSupported(QStringLiteral("objects nested more than ") + QString::number(MaxNesting) + QStringLiteral(" deep"));
    bool classNameChild = false;
    const QString className = compactClassName(instance, context, declaredClass, classNameChild);
    return readObjectAs(instance, className, requiredClass,
                        [&](TSerializableObject *object) { readCompactBody(object, classNameChild); });
}

void TSerializationInfo::readCompactBody(TSerializableObject *object, bool classNameChild)
{
    if (object->StorePropertiesAsAttributes())
        readCompactAttributes(object);
    else
        readCompactChildren(object, classNameChild);
}

void TSerializationInfo::readCompactChildren(TSerializableObject *object, bool classNameChild)
{
    xml::Element *element = current();
    QList<xml::Element *> children = element->elements();
    children.removeIf([](const xml::Element *e) { return e->name() == kSerializationInfo; });
    if (classNameChild)
        children.removeFirst();
    qsizetype count = children.size();
    if (HasSerInfo()) {
        count = textToInt64(GetSerInfoValue(mirrorSerInfo(mirrorTop()), QStringLiteral("PropCount"), true));
        if (count < 0 || count > children.size())
            throw Exception(Format(QStringLiteral("Invalid property count %d: %d properties follow"),
                                   {int(count), int(children.size())}));
    }
    for (qsizetype i = 0; i < count; ++i)
        readCompactProperty(object, children.at(i));
}

void TSerializationInfo::readCompactProperty(TSerializableObject *object, xml::Element *e)
{
    xml::Element *mirror = mirrorTop() ? mirrorTop()->firstElement(e->name()) : nullptr;
    const QString serInfo = mirrorSerInfo(mirror);
    QString name = e->name();
    int valueType = -1;
    if (HasSerInfo()) {
        name = object->UnPersistName(GetSerInfoValue(serInfo, QStringLiteral("PropName"), true));
        valueType = int(textToInt64(GetSerInfoValue(serInfo, QStringLiteral("ValueType"), true)));
    }
    TSerializableObjectProperty *p = object->FindProp(name);
    if (!p) {
        // An item no property of the class has: an anonymous object keeps it, as text or as
        // an object of its own.
        if (valueType < 0)
            valueType = e->hasChildElements() ? svtSerializableObject : svtString;
        if (valueType == svtDeclared || valueType == svtUnknown || valueType > svtObjectList)
            raiseNotImplemented(name + QStringLiteral(": ") + ValueTypeName(valueType));
        p = object->AddProperty(name, TSerializableValueType(valueType));
    } else if (p->ValueType == svtUnknown && p->isPublished()) {
        p->ValueType = valueTypeOf(p->PropInfo, object->IsAnonymous());
    }
    m_levels.append({e});
    m_mirrors.append(mirror);
    struct Leave
    {
        TSerializationInfo &info;
        ~Leave() { info.compactLeave(); }
    } leave{*this};
    if (IsSimpleValueType(p->ValueType)) {
        ReadingProperty = p;
        struct Reset
        {
            TSerializationInfo &info;
            ~Reset() { info.ReadingProperty = nullptr; }
        } reset{*this};
        setSimpleText(object, p, decodeString(e->text()));
        return;
    }
    if (!IsObjectValueType(p->ValueType))
        raiseNotImplemented(p->Name);
    readCompactObjectProperty(object, p);
}

void TSerializationInfo::readCompactObjectProperty(TSerializableObject *object, TSerializableObjectProperty *p)
{
    xml::Element *e = current();
    QObject *held = object->PresentObject(p);
    p->ObjectValue = held;
    if (e->attribute(kIsNil) == QLatin1String("True"))
        return;
    m_properties.append(p);
    struct Pop
    {
        TSerializationInfo &info;
        ~Pop() { info.m_properties.removeLast(); }
    } pop{*this};
    const QMetaObject *declared = p->isPublished() ? propertyClass(p->PropInfo) : nullptr;
    if (p->ValueType == svtSerializableObject) {
        int state = e->childCount() == 0 ? 1 : 2;
        if (mirrorTop() && mirrorTop()->hasAttribute(QStringLiteral("som")))
            state = mirrorTop()->attribute(QStringLiteral("som")).toInt();
        if (state == 1 && m_version < 4)
            state = 2;
        if (state != 2)
            return; // a plain object: nothing of it is stored
        auto *instance = qobject_cast<TSerializableObject *>(held);
        TSerializableObject *result =
            readCompactObject(instance, instance ? nullptr : declared, CompactContext::Property, object->GetPropertyClassName(p));
        if (result != held) {
            object->SetPresentObject(p, result);
            if (!p->isPublished())
                p->OwnsObjectValue = true;
        }
        return;
    }
    const QList<xml::Element *> entries = e->elements();
    qsizetype count = entries.size();
    if (mirrorTop()) {
        QString text = GetSerInfoValue(mirrorSerInfo(mirrorTop()), QStringLiteral("Count"), false);
        if (text.isEmpty())
            text = mirrorTop()->attribute(QStringLiteral("Count"));
        if (!text.isEmpty())
            count = textToInt64(text);
    }
    if (count < 0 || count > entries.size())
        throw Exception(QStringLiteral("Invalid count ") + QString::number(count) + QStringLiteral(" of ") + p->Name);
    if (p->ValueType == svtStringList) {
        auto *list = qobject_cast<TStrings *>(held);
        if (!list) {
            list = new TStringList(true);
            object->SetPresentObject(p, list);
            p->OwnsObjectValue = !p->isPublished();
        }
        list->Clear();
        for (qsizetype i = 0; i < count; ++i) {
            if (m_version <= 2) {
                xml::Element *obj = entries.at(i);
                QString text;
                for (qsizetype c = 0; c < obj->childCount(); ++c)
                    if (!obj->child(c)->isElement())
                        text += obj->child(c)->value();
                list->AddObject(decodeString(text), obj->hasChildElements() ? readCompactEntry(obj, nullptr) : nullptr);
                continue;
            }
            xml::Element *entry = e->firstElement(QString::number(i));
            if (!entry)
                throw Exception(QStringLiteral("Missing entry ") + QString::number(i) + QStringLiteral(" of ") + p->Name);
            const xml::Element *str = entry->firstElement(QStringLiteral("Str"));
            xml::Element *obj = entry->firstElement(kObj);
            xml::Element *mirror = mirrorTop() ? mirrorTop()->firstElement(entry->name()) : nullptr;
            m_levels.append({entry});
            m_mirrors.append(mirror);
            QObject *item = obj ? readCompactEntry(obj, nullptr) : nullptr;
            compactLeave();
            list->AddObject(str ? decodeString(str->text()) : QString(), item);
        }
        return;
    }
    auto *list = qobject_cast<TObjectList *>(held);
    if (!list) {
        list = new TObjectList(true);
        object->SetPresentObject(p, list);
        p->OwnsObjectValue = !p->isPublished();
    }
    list->Clear();
    for (qsizetype i = 0; i < count; ++i)
        list->Add(readCompactEntry(entries.at(i), list->ElementClass()));
}

// An entry of a list: its element holds the object's items; an empty one is no object.
QObject *TSerializationInfo::readCompactEntry(xml::Element *entry, const QMetaObject *requiredClass)
{
    xml::Element *mirror = nullptr;
    if (mirrorTop()) {
        // Entries share their name: the n-th entry has the n-th same-named mirror.
        const QList<xml::Element *> siblings = entry->parent()->elements();
        qsizetype nth = 0;
        for (const xml::Element *s : siblings) {
            if (s == entry)
                break;
            if (s->name() == entry->name())
                ++nth;
        }
        for (xml::Element *m : mirrorTop()->elements())
            if (m->name() == entry->name() && nth-- == 0) {
                mirror = m;
                break;
            }
    }
    int state = entry->hasChildElements() ? 2 : 0;
    if (mirror && mirror->hasAttribute(QStringLiteral("som")))
        state = mirror->attribute(QStringLiteral("som")).toInt();
    if (state == 0)
        return nullptr;
    m_levels.append({entry});
    m_mirrors.append(mirror);
    struct Leave
    {
        TSerializationInfo &info;
        ~Leave() { info.compactLeave(); }
    } leave{*this};
    return readCompactObject(nullptr, requiredClass, CompactContext::ListEntry, QString());
}

void TSerializationInfo::readCompactAttributes(TSerializableObject *object)
{
    xml::Element *e = current();
    for (const xml::Attribute &a : e->attributes()) {
        if (a.name == object->GetComplexValueName() && object->FComplexPropertyAsAttribute) {
            TSerializableObjectProperty *p = object->FComplexPropertyAsAttribute;
            auto *held = qobject_cast<TSerializableObject *>(object->PresentObject(p));
            std::unique_ptr<TSerializableObject> made;
            TSerializableObject *target = held && held->ActualClassName() == a.value ? held : nullptr;
            if (!target) {
                std::unique_ptr<QObject> o(TSerializableObject::CreateNewInstance(a.value));
                made.reset(qobject_cast<TSerializableObject *>(o.get()));
                if (!made)
                    raiseNotImplemented(a.value);
                o.release();
                target = made.get();
            }
            // The referenced object's items are the child elements of the same element.
            readCompactChildren(target, false);
            if (made)
                object->SetPresentObject(p, made.release());
            continue;
        }
        TSerializableObjectProperty *p = object->FindProp(a.name);
        if (!p)
            p = object->AddProperty(a.name, svtString);
        else if (p->ValueType == svtUnknown && p->isPublished())
            p->ValueType = valueTypeOf(p->PropInfo, object->IsAnonymous());
        if (!IsSimpleValueType(p->ValueType))
            raiseNotImplemented(p->Name);
        ReadingProperty = p;
        setSimpleText(object, p, decodeString(a.value));
        ReadingProperty = nullptr;
    }
    // Values kept in CDATA stay child elements.
    for (xml::Element *child : e->elements()) {
        TSerializableObjectProperty *p = object->FindProp(child->name());
        if (p && IsSimpleValueType(p->ValueType) && !e->hasAttribute(child->name()) && !object->FComplexPropertyAsAttribute)
            setSimpleText(object, p, decodeString(child->text()));
    }
}
