// The settings-object XML layout: one element per property, named by its stored name and
// holding its value as text; nested objects and lists as child elements. The caller supplies
// the element (the settings file owns the document, its root and its comment).

#include "foundation/core/Serializable.h"
#include "foundation/core/SerializableLists.h"
#include "foundation/core/SerializableLog.h"
#include "foundation/core/SerializableValues.h"
#include "foundation/core/XmlDocument.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

using namespace serial;

namespace {

// A null or non-serialisable object is written as IsNil="True". A present one carries its class
// name in the classname attribute, from which readers recreate it.
const QString IsNilAttribute = QStringLiteral("IsNil");
const QString ClassNameAttribute = QStringLiteral("classname");
const QString TrueText = QStringLiteral("True");

// Writes the object's properties as children of element through SaveToRttiXml, so nesting
// recurses. Anything that is not a TSerializableObject, including null, becomes an empty element
// marked nil.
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

// Nested objects deeper than this are refused: no settings file nests that far.
constexpr int MaxNesting = 64;
// Depth of the SaveToRttiXml and LoadFromXML calls now running on this thread. Each call holds one
// NestingGuard, so the count rises by one per nested object and is kept separately for each
// thread.
thread_local int nesting = 0;

struct NestingGuard
{
    NestingGuard()
    {
        // The count is undone before raising because no destructor runs for a constructor that
        // throws.
        if (++nesting > MaxNesting) {
            --nesting;
            raiseNotSupported(QStringLiteral("objects nested more than ") + QString::number(MaxNesting) + QStringLiteral(" deep"));
        }
    }
    ~NestingGuard() { --nesting; }
};

// Replaces the list's entries with one entry per child element, in order. A nil child gives a null
// entry, so positions hold. Any other child is created from its classname, checked against the
// list's element class and loaded. The unique_ptr frees the new object if the check or the load
// throws.
void readObjectList(TObjectList *list, xml::Element *element)
{
    const QList<xml::Element *> items = element->elements();
    if (logDebugEnabled())
        logDebug(Format(QStringLiteral("    loading %d object xml nodes"), {int(items.size())}));
    // Loading into a list that already holds entries replaces them rather than appending; an
    // owning list frees the old entries here.
    if (list->Count() > 0) {
        logNone(Format(QStringLiteral("      clearing pre-existing %d objects from the list"), {int(list->Count())}));
        list->Clear();
    }
    for (qsizetype j = 0; j < items.size(); ++j) {
        xml::Element *item = items[j];
        const QString isNil = item->attribute(IsNilAttribute);
        if (logDebugEnabled())
            logDebug(Format(QStringLiteral("    [%.2d] %s = %s ? xml IsNil = %s"), {int(j), item->name(), "item", isNil}));
        if (isNil == TrueText) {
            list->Add(nullptr);
            continue;
        }
        // A typed list takes its own class only; the class is checked before anything is read.
        const QString className = item->attribute(ClassNameAttribute);
        std::unique_ptr<QObject> o(TSerializableObject::CreateNewInstance(className));
        if (list->ElementClass() && !inheritsClass(o->metaObject(), list->ElementClass()))
            raiseNotSupported(Format(QStringLiteral("%s where %s is expected"), {className, list->ElementClass()->className()}));
        auto *s = qobject_cast<TSerializableObject *>(o.get());
        if (!s)
            raiseNotImplemented(className);
        s->LoadFromXML(item);
        list->Add(o.release());
    }
}

// Each child gives one entry: its value child supplies the string, and a non-nil object child
// supplies a new object created through CreateNew.
void readStringList(TStrings *list, xml::Element *element)
{
    const QList<xml::Element *> items = element->elements();
    if (logDebugEnabled())
        logDebug(Format(QStringLiteral("    loading string %d xml nodes"), {int(items.size())}));
    for (qsizetype j = 0; j < items.size(); ++j) {
        xml::Element *item = items[j];
        if (logDebugEnabled())
            logDebug(Format(QStringLiteral("    [%.2d] %s = %s ? %s"),
                            {int(j), item->name(), "item", boolToText(item->name() == QLatin1String("item"))}));
        const xml::Element *value = item->firstElement(QStringLiteral("value"));
        // A missing value child gives an empty string, which matches SaveToRttiXml writing no
        // value for an empty string.
        const QString s = value ? value->text() : QString();
        xml::Element *objectElement = item->firstElement(QStringLiteral("object"));
        if (logDebugEnabled())
            logDebug(Format(QStringLiteral("      value (length = %d) = %s hasObject? %s"),
                            {int(s.size()), maskCredentials(s), boolToText(objectElement != nullptr)}));
        std::unique_ptr<QObject> o;
        // An item with no object child, or with one marked nil, gets a null object.
        if (objectElement && objectElement->attribute(IsNilAttribute) != TrueText)
            o.reset(TSerializableObject::CreateNew(objectElement));
        list->AddObject(s, o.release());
    }
}

} // namespace

// Runs CheckSupportedVersion and BeforeSave, appends one child of AElement per entry of
// FAllProperties in that order, then runs AfterSave. Object-kind properties become nested elements
// and skip the conversion hook; every other value becomes a text element under its stored name.
// Unpublished properties must hold simple values.
void TSerializableObject::SaveToRttiXml(xml::Element *AElement)
{
    NestingGuard guard;
    CheckSupportedVersion();
    BeforeSave();
    for (const auto &entry : FAllProperties) {
        TSerializableObjectProperty *p = entry.get();
        QString text;
        if (p->isPublished()) {
            const PropertyKind kind = propertyKind(p->PropInfo);
            if (kind == PropertyKind::Unsupported)
                raiseNotImplemented(p->Name);
            if (kind == PropertyKind::Object) {
                QObject *o = PresentObject(p);
                if (auto *sl = qobject_cast<TStrings *>(o)) {
                    xml::Element *listElement = AElement->appendElement(p->Name);
                    for (qsizetype i = 0; i < sl->Count(); ++i) {
                        xml::Element *item = listElement->appendElement(QStringLiteral("item"));
                        // Empty strings are left out, so an item may hold neither child.
                        if (!sl->Strings(i).isEmpty())
                            item->appendTextElement(QStringLiteral("value"), sl->Strings(i));
                        // Objects that are not serialisable are not written; the item keeps only
                        // its string.
                        if (qobject_cast<TSerializableObject *>(sl->Objects(i)))
                            writeNested(item->appendElement(QStringLiteral("object")), sl->Objects(i));
                    }
                } else if (auto *ol = qobject_cast<TObjectList *>(o)) {
                    xml::Element *listElement = AElement->appendElement(p->Name);
                    for (qsizetype i = 0; i < ol->Count(); ++i) {
                        xml::Element *item = listElement->appendElement(QStringLiteral("item"));
                        QObject *entryObject = ol->Items(i);
                        // A null entry is written as nil; an entry of any other non-serialisable
                        // class leaves an empty item element.
                        if (!entryObject || qobject_cast<TSerializableObject *>(entryObject))
                            writeNested(item, entryObject);
                    }
                } else if (!o || qobject_cast<TSerializableObject *>(o)) {
                    // A plain nested object; a null one is still written, as a nil element.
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
        const QString stored = StoredName(p);
        const bool debug = logDebugEnabled();
        // The text is masked under both the property name and the stored name, so it stays hidden
        // if either of them is Password or UnprotectPassword.
        if (debug)
            logDebug(Format(QStringLiteral("Saving property %s (persisted as %s) to xml as: %s"),
                            {p->Name, stored, maskForLog(p->Name, maskForLog(stored, text))}));
        // The hook receives the text after the first log line, so debug output shows the value
        // both before and after conversion.
        text = ConvertRttiXmlSaveValue(p, text);
        if (debug) {
            logDebug(QStringLiteral("  overriden value is: ") + maskForLog(p->Name, maskForLog(stored, text)));
            logDebug(QStringLiteral("  target XML node is ") + AElement->name());
            logDebug(QStringLiteral("  target XML element type is xeNormal"));
        }
        AElement->appendTextElement(stored, text);
    }
    AfterSave();
}

// Maps each child element of AElement, through UnPersistName, to a property and sets that
// property. A child that names no property goes to LoadRttiXmlElement, which may add it as a new
// property. Any failure is logged and raised again with the property name and the child's
// position. The inner block ends the loading guard before AfterLoad runs.
void TSerializableObject::LoadFromXML(xml::Element *AElement)
{
    NestingGuard guard;
    {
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
                    // When LoadRttiXmlElement returns false, the unknown element is dropped and
                    // leaves no trace in the object.
                    if (LoadRttiXmlElement(propName, element, valueType, value, objectValue, flags))
                        AddProperty(propName, valueType, value, objectValue, flags);
                } catch (const std::exception &e) {
                    const QString message = rtl::exceptionMessage(e);
                    logError(Format(QStringLiteral("Cannot process unknown property value for: %s (xml: %s, %d): %s having value %s"),
                                    {propName, element->name(), int(i), message, maskForLog(propName, rawText)}));
                    // The raised message leaves out the value; only the log line shows it, masked.
                    throw Exception(Format(QStringLiteral("Cannot process unknown property value for: %s (xml: %s, %d): %s"),
                                           {propName, element->name(), int(i), message}));
                }
                continue;
            }
            try {
                const bool objectTyped = p->isPublished() && propertyKind(p->PropInfo) == PropertyKind::Object;
                // Nested objects and lists pass through no conversion hook.
                const QString text = objectTyped ? element->text() : ConvertRttiXmlLoadValue(p, element->text());
                if (logDebugEnabled())
                    logDebug(QStringLiteral("  ") + p->Name + QStringLiteral(" = ")
                             + maskForLog(p->Name, maskForLog(element->name(), text)));
                if (!p->isPublished()) {
                    if (!IsSimpleValueType(p->ValueType))
                        raiseNotImplemented(p->Name + QStringLiteral(": ") + ValueTypeName(p->ValueType));
                    // An unpublished property keeps the converted text as its value, whatever
                    // simple type it declares.
                    p->Value = text;
                    continue;
                }
                const PropertyKind kind = propertyKind(p->PropInfo);
                if (kind == PropertyKind::Unsupported)
                    raiseNotImplemented(p->Name);
                if (kind != PropertyKind::Object) {
                    writePublished(this, p->PropInfo, text);
                    continue;
                }
                // Nested content loads into the object the property holds now; when it holds none,
                // the element is skipped.
                QObject *o = PresentObject(p);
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
                const QString message = Format(QStringLiteral("Cannot set property value for: %s (%d): %s"),
                                               {propName, int(i), rtl::exceptionMessage(e)});
                logError(message);
                // Any std::exception is raised again as Exception, carrying the property name and
                // the child's position.
                throw Exception(message);
            }
        }
        if (logDebugEnabled())
            logDebug(QStringLiteral("  ----"));
    }
    AfterLoad();
}

QObject *TSerializableObject::CreateNew(xml::Element *AFromNode)
{
    // Creates and loads an object of the class named in the node's classname attribute; the caller
    // owns the result.
    return CreateNew(AFromNode->attribute(ClassNameAttribute), AFromNode);
}

QObject *TSerializableObject::CreateNew(const QString &AClassName, xml::Element *AFromNode)
{
    // The unique_ptr frees the instance if it is not serialisable or if its load throws; only on
    // success is it handed out.
    std::unique_ptr<QObject> o(CreateNewInstance(AClassName));
    auto *s = qobject_cast<TSerializableObject *>(o.get());
    if (!s)
        raiseNotImplemented(AClassName);
    s->LoadFromXML(AFromNode);
    return o.release();
}
