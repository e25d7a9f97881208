// The settings-object XML layout: one element per property, named by its stored name and
// holding its value as text; nested objects and lists as child elements. The caller supplies
// the element (the settings file owns the document, its root and its comment).

#include "foundation/Serializable.h"
#include "foundation/SerializableLists.h"
#include "foundation/SerializableLog.h"
#include "foundation/SerializableValues.h"
#include "foundation/XmlDocument.h"
#include "platform/rtl/Exceptions.h"

using namespace serial;

namespace {

// Reading treats an element as a null object only when this attribute holds exactly "True".
const QString IsNilAttribute = QStringLiteral("IsNil");
// Holds the class that CreateNew instantiates when a nested object is loaded.
const QString ClassNameAttribute = QStringLiteral("classname");
const QString TrueText = QStringLiteral("True");

// A null or non-serialisable object becomes an element with IsNil="True" and no children.
// Otherwise the element gets the object's actual class name, and its properties are added as
// children through the SaveToRttiXml recursion.
void writeNested(xml::Element *element, QObject *object)
{
    auto *s = qobject_cast<TSerializableObject *>(object);
    if (!s) {
        element->setAttribute(IsNilAttribute, TrueText);
        return;
    }
    element->setAttribute(ClassNameAttribute, s->ActualClassName());
    s->SaveToRttiXml(element);
}

// Pads list indexes in debug lines to two digits, so 7 becomes "07"; indexes of 100 and above keep
// their width.
QString twoDigits(qsizetype i)
{
    return QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
}

// Nested objects deeper than this are refused: no settings file nests that far.
constexpr int MaxNesting = 64;
// Depth of the save and load calls active on this thread, so loads running in separate threads
// keep separate counts.
thread_local int nesting = 0;

// Counts one nesting level for the lifetime of a save or load. The destructor undoes the increment
// on every exit, including exceptions.
struct NestingGuard
{
    NestingGuard()
    {
        if (++nesting > MaxNesting) {
            // The count is decremented before raising because a destructor does not run when its
            // constructor throws, and the count would stay one too high.
            --nesting;
            raiseNotSupported(QStringLiteral("objects nested more than ") + QString::number(MaxNesting) + QStringLiteral(" deep"));
        }
    }
    ~NestingGuard() { --nesting; }
};

// Rebuilds the list with one entry for each child element, in document order.
void readObjectList(TObjectList *list, xml::Element *element)
{
    const QList<xml::Element *> items = element->elements();
    if (logDebugEnabled())
        logDebug(QStringLiteral("    loading %1 object xml nodes").arg(items.size()));
    // Clearing first makes the loaded entries replace the existing ones instead of following them.
    if (list->Count() > 0) {
        logNone(QStringLiteral("      clearing pre-existing %1 objects from the list").arg(list->Count()));
        list->Clear();
    }
    for (qsizetype j = 0; j < items.size(); ++j) {
        xml::Element *item = items[j];
        const QString isNil = item->attribute(IsNilAttribute);
        if (logDebugEnabled())
            logDebug(QStringLiteral("    [%1] %2 = %3 ? xml IsNil = %4").arg(twoDigits(j), item->name(), QStringLiteral("item"), isNil));
        // A nil item keeps its place as a null entry, so entry positions match what SaveToRttiXml
        // wrote.
        if (isNil == TrueText) {
            list->Add(nullptr);
            continue;
        }
        // The unique_ptr frees the object if the class check below raises; the list takes
        // ownership only at Add.
        std::unique_ptr<QObject> o(TSerializableObject::CreateNew(item));
        // A list without an ElementClass accepts any class that CreateNew can build.
        if (list->ElementClass() && !inheritsClass(o->metaObject(), list->ElementClass()))
            raiseNotSupported(static_cast<TSerializableObject *>(o.get())->ActualClassName() + QStringLiteral(" where ")
                              + QString::fromLatin1(list->ElementClass()->className()) + QStringLiteral(" is expected"));
        list->Add(o.release());
    }
}

// Appends to the list without clearing it. Each item's optional value child gives the string
// (empty when absent), and its optional object child gives the attached object.
void readStringList(TStrings *list, xml::Element *element)
{
    const QList<xml::Element *> items = element->elements();
    if (logDebugEnabled())
        logDebug(QStringLiteral("    loading string %1 xml nodes").arg(items.size()));
    for (qsizetype j = 0; j < items.size(); ++j) {
        xml::Element *item = items[j];
        if (logDebugEnabled())
            logDebug(QStringLiteral("    [%1] %2 = %3 ? %4")
                         .arg(twoDigits(j), item->name(), QStringLiteral("item"), boolToText(item->name() == QLatin1String("item"))));
        const xml::Element *value = item->firstElement(QStringLiteral("value"));
        const QString s = value ? value->text() : QString();
        xml::Element *objectElement = item->firstElement(QStringLiteral("object"));
        if (logDebugEnabled())
            logDebug(QStringLiteral("      value (length = %1) = %2 hasObject? %3")
                         .arg(QString::number(s.size()), maskCredentials(s), boolToText(objectElement != nullptr)));
        std::unique_ptr<QObject> o;
        // An object child that is absent or marked IsNil attaches a null object.
        if (objectElement && objectElement->attribute(IsNilAttribute) != TrueText)
            o.reset(TSerializableObject::CreateNew(objectElement));
        // release() hands ownership to the list, or passes null when there is no object.
        list->AddObject(s, o.release());
    }
}

} // namespace

// Writes one child element per entry of FAllProperties, in that order, between BeforeSave and
// AfterSave. Object-valued properties write their own element and skip the text path. Simple
// values pass through ConvertRttiXmlSaveValue and are stored under StoredName.
void TSerializableObject::SaveToRttiXml(xml::Element *AElement)
{
    NestingGuard guard;
    CheckSupportedVersion();
    BeforeSave();
    for (const auto &entry : FAllProperties) {
        TSerializableObjectProperty *p = entry.get();
        QString text;
        // Published properties are read through their property info; the others hold their value
        // in p->Value and must be of a simple value type.
        if (p->isPublished()) {
            const PropertyKind kind = propertyKind(p->PropInfo);
            if (kind == PropertyKind::Unsupported)
                raiseNotImplemented(p->Name);
            if (kind == PropertyKind::Object) {
                QObject *o = PresentObject(p);
                // Writes one item per entry of a string list. The value element is left out for an
                // empty string, and the object element is written only for a serialisable attached
                // object, so other attached objects are not saved.
                if (auto *sl = qobject_cast<TStrings *>(o)) {
                    xml::Element *listElement = AElement->appendElement(p->Name);
                    for (qsizetype i = 0; i < sl->Count(); ++i) {
                        xml::Element *item = listElement->appendElement(QStringLiteral("item"));
                        if (!sl->Strings(i).isEmpty())
                            item->appendTextElement(QStringLiteral("value"), sl->Strings(i));
                        if (qobject_cast<TSerializableObject *>(sl->Objects(i)))
                            writeNested(item->appendElement(QStringLiteral("object")), sl->Objects(i));
                    }
                } else if (auto *ol = qobject_cast<TObjectList *>(o)) {
                    xml::Element *listElement = AElement->appendElement(p->Name);
                    for (qsizetype i = 0; i < ol->Count(); ++i) {
                        xml::Element *item = listElement->appendElement(QStringLiteral("item"));
                        QObject *entryObject = ol->Items(i);
                        // A null entry becomes a nil item, so positions are kept; a
                        // non-serialisable entry leaves an empty item element.
                        if (!entryObject || qobject_cast<TSerializableObject *>(entryObject))
                            writeNested(item, entryObject);
                    }
                } else if (!o || qobject_cast<TSerializableObject *>(o)) {
                    // A null object property is written with IsNil="True".
                    writeNested(AElement->appendElement(p->Name), o);
                } else {
                    raiseNotImplemented(QString::fromLatin1(o->metaObject()->className()));
                }
                continue;
            }
            text = valueToText(PresentValue(p));
        } else {
            if (!IsSimpleValueType(p->ValueType))
                raiseNotImplemented(p->Name + QStringLiteral(": ") + ValueTypeName(p->ValueType));
            text = valueToText(p->Value);
        }
        // The element name may differ from the property name; LoadFromXML maps it back with
        // UnPersistName.
        const QString stored = StoredName(p);
        const bool debug = logDebugEnabled();
        if (debug)
            logDebug(QStringLiteral("Saving property %1 (persisted as %2) to xml as: %3")
                         .arg(p->Name, stored, maskForLog(p->Name, maskForLog(stored, text))));
        // The raw form is logged first; whatever this hook returns is the text that ends up in the
        // file.
        text = ConvertRttiXmlSaveValue(p, text);
        if (debug) {
            logDebug(QStringLiteral("  overriden value is: ") + maskForLog(p->Name, maskForLog(stored, text)));
            logDebug(QStringLiteral("  target XML node is ") + AElement->name());
            logDebug(QStringLiteral("  target XML element type is xeNormal"));
        }
        // Each scalar becomes a text element named by the stored name.
        AElement->appendTextElement(stored, text);
    }
    AfterSave();
}

// Matches each child element to a property through UnPersistName. Unknown names go to
// LoadRttiXmlElement and may be added as new properties. Any failure is rethrown as Exception
// naming the property and the child index, which aborts the load before AfterLoad.
void TSerializableObject::LoadFromXML(xml::Element *AElement)
{
    NestingGuard guard;
    {
        // The inner block destroys this guard before AfterLoad is called.
        TSerializableLoadingGuard loading(FLoading);
        BeforeLoad();
        if (logDebugEnabled())
            logDebug(ClassName() + QStringLiteral(".LoadFromXML"));
        const QList<xml::Element *> children = AElement->elements();
        for (qsizetype i = 0; i < children.size(); ++i) {
            xml::Element *element = children[i];
            const QString propName = UnPersistName(element->name());
            TSerializableObjectProperty *p = FindProp(propName);
            if (!p) {
                const QString rawText = element->text();
                if (logDebugEnabled())
                    logDebug(QStringLiteral("  UNKNOWN: xml: ") + element->name() + QStringLiteral(" (prop: ") + propName
                             + QStringLiteral(") = ") + maskForLog(propName, rawText));
                try {
                    TSerializableValueType valueType = svtUnknown;
                    QVariant value;
                    QObject *objectValue = nullptr;
                    TPropertySerializationFlags flags;
                    // The property is added only when LoadRttiXmlElement returns true; a false
                    // result skips the element without error.
                    if (LoadRttiXmlElement(propName, element, valueType, value, objectValue, flags))
                        AddProperty(propName, valueType, value, objectValue, flags);
                } catch (const std::exception &e) {
                    const QString args = propName + QStringLiteral(" (xml: ") + element->name() + QStringLiteral(", ")
                                       + QString::number(i) + QStringLiteral("): ") + rtl::exceptionMessage(e);
                    logError(QStringLiteral("Cannot process unknown property value for: ") + args + QStringLiteral(" having value ")
                             + maskForLog(propName, rawText));
                    // The thrown message leaves the value out; the value goes only to the error
                    // log, masked.
                    throw Exception(QStringLiteral("Cannot process unknown property value for: ") + args);
                }
                continue;
            }
            try {
                const QString text = ConvertRttiXmlLoadValue(p, element->text());
                if (logDebugEnabled())
                    logDebug(QStringLiteral("  ") + p->Name + QStringLiteral(" = ")
                             + maskForLog(p->Name, maskForLog(element->name(), text)));
                // An unpublished property stores the converted text as it is.
                if (!p->isPublished()) {
                    if (!IsSimpleValueType(p->ValueType))
                        raiseNotImplemented(p->Name + QStringLiteral(": ") + ValueTypeName(p->ValueType));
                    p->Value = text;
                    continue;
                }
                const PropertyKind kind = propertyKind(p->PropInfo);
                if (kind == PropertyKind::Unsupported)
                    raiseNotImplemented(p->Name);
                // A scalar is parsed from its text by writePublished.
                if (kind != PropertyKind::Object) {
                    writePublished(this, p->PropInfo, text);
                    continue;
                }
                QObject *o = PresentObject(p);
                // A nested object or list is loaded into the instance the property already holds;
                // a null property object is skipped without error.
                if (auto *sl = qobject_cast<TStrings *>(o))
                    readStringList(sl, element);
                else if (auto *ol = qobject_cast<TObjectList *>(o))
                    readObjectList(ol, element);
                else if (auto *s = qobject_cast<TSerializableObject *>(o))
                    s->LoadFromXML(element);
                else if (o) {
                    if (logDebugEnabled())
                        logDebug(QStringLiteral("    object prop Not implemented! is Null? False"));
                    raiseNotImplemented(QString::fromLatin1(o->metaObject()->className()));
                }
            } catch (const std::exception &e) {
                // Wraps any failure, including nested ones, with this property's name and child
                // index, so an error from deep inside a document carries a prefix from each level.
                const QString message = QStringLiteral("Cannot set property value for: ") + propName + QStringLiteral(" (")
                                      + QString::number(i) + QStringLiteral("): ") + rtl::exceptionMessage(e);
                logError(message);
                throw Exception(message);
            }
        }
        if (logDebugEnabled())
            logDebug(QStringLiteral("  ----"));
    }
    AfterLoad();
}

// Builds the object named by the classname attribute and loads it from the same element.
QObject *TSerializableObject::CreateNew(xml::Element *AFromNode)
{
    return CreateNew(AFromNode->attribute(ClassNameAttribute), AFromNode);
}

QObject *TSerializableObject::CreateNew(const QString &AClassName, xml::Element *AFromNode)
{
    // The unique_ptr frees the object if its class is not serialisable or its load raises; on
    // success the caller owns the returned object.
    std::unique_ptr<QObject> o(CreateNewInstance(AClassName));
    auto *s = qobject_cast<TSerializableObject *>(o.get());
    if (!s)
        raiseNotImplemented(AClassName);
    s->LoadFromXML(AFromNode);
    return o.release();
}
