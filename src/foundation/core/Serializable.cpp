/*
 * Runtime support for serialisable objects. Published Qt properties, together with properties
 * added at run time, form one property table per object, which reading, writing, comparing and
 * copying all walk. Classes are found by name in a registry; a name with no registered class
 * becomes an anonymous object that carries the name, so unknown data can still be held.
 * afterConstruction must run before an object is used: it builds the table, replays defaults and
 * stored names set earlier, creates managed objects and loads a prepared file. Nested objects
 * share loaded version and format through LinkUnder, and nesting depth is bounded.
 */
#include "foundation/core/Serializable.h"

#include "foundation/core/SerializableLists.h"
#include "foundation/core/SerializableLog.h"
#include "foundation/core/SerializableValues.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

using namespace serial;

// ---------------------------------------------------------------------------------------------
// Value types and flags

QString ValueTypeName(int AValueType)
{
    static const char *const names[] = {"svtUnknown", "svtString", "svtInteger", "svtWord", "svtBoolean",
                                        "svtFloat", "svtInt64", "svtSerializableObject", "svtStringList",
                                        "svtObjectList"};
    // An out-of-range value is shown as its number, so -1 gives "-1" rather than failing.
    if (AValueType >= 0 && AValueType <= svtObjectList)
        return QString::fromLatin1(names[AValueType]);
    return QString::number(AValueType);
}

static const struct
{
    TSerializationFlag flag;
    const char *name;
} flagNames[] = {{sfObscured, "Obscured"}, {sfCompact, "Compact"}, {sfCompactValidation, "CompactValidation"}};

// Names follow the order of flagNames and are joined by commas without spaces, so sfObscured plus
// sfCompact gives "Obscured,Compact"; no flags give an empty text.
QString SerializationFlagsToText(TSerializationFlags AFlags)
{
    QStringList names;
    for (const auto &f : flagNames)
        if (AFlags.testFlag(f.flag))
            names.append(QString::fromLatin1(f.name));
    return names.join(u',');
}

TSerializationFlags SerializationFlagsFromText(const QString &AText)
{
    TSerializationFlags flags;
    // Commas and whitespace both separate names, and matching ignores case, so "compact, obscured"
    // and "Obscured Compact" give the same flags. Empty text gives no flags.
    for (const QString &part : AText.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
        bool found = false;
        for (const auto &f : flagNames)
            if (part.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0) {
                flags |= f.flag;
                found = true;
            }
        // Example: "Compact Foo" raises "Range check error: sfFoo is not a serialization flag".
        if (!found)
            throw EConvertError(QStringLiteral("Range check error: sf") + part + QStringLiteral(" is not a serialization flag"));
    }
    return flags;
}

// ---------------------------------------------------------------------------------------------
// Class registry

namespace {

// The map is keyed by the lower-cased class name, so lookups ignore case. Registering the same
// name again replaces the earlier entry. The mutex serialises every access.
struct ClassRegistry
{
    QMutex lock;
    QHash<QString, TSerializableObjectClass> classes; // lower-cased class name
};

ClassRegistry &classRegistry()
{
    static ClassRegistry registry;
    return registry;
}

const QString RegisterClassMessage = QStringLiteral(
    "You must either call RegisterClass(%1); in the initialization section of the unit, or move the type "
    "declaration to the interface section.");

// A constructed instance of a class named by a declared property type or by this object's class.
TSerializableObject *instantiateSerializable(const QMetaObject *mo)
{
    // The factory is used only when the registered entry is this exact meta-object; a class that
    // shares the name but not the meta-object falls through to the other ways.
    const TSerializableObjectClass registered = FindSerializableClass(QString::fromLatin1(mo->className()));
    if (registered.meta == mo && registered.factory)
        return registered.factory();
    if (mo == &TSerializableObject::staticMetaObject)
        return create<TSerializableObject>();
    if (mo == &TVersionedSerializableObject::staticMetaObject)
        return create<TVersionedSerializableObject>();
    // newInstance needs a Q_INVOKABLE constructor and returns null without one. A created object
    // that is not a TSerializableObject is deleted before the error is raised.
    if (QObject *o = mo->newInstance()) {
        std::unique_ptr<TSerializableObject> s(qobject_cast<TSerializableObject *>(o));
        if (s) {
            // Objects made this way have not run afterConstruction yet, and their property table
            // stays empty until they do.
            s->afterConstruction();
            return s.release();
        }
        delete o;
    }
    throw Exception(RegisterClassMessage.arg(QString::fromLatin1(mo->className())));
}

QObject *instantiateClass(const QMetaObject *mo)
{
    if (inheritsClass(mo, &TSerializableObject::staticMetaObject))
        return instantiateSerializable(mo);
    // Any string-list type, including the abstract TStrings, is created as a TStringList, and
    // every list created here is given true at construction.
    if (mo == &TStrings::staticMetaObject || mo == &TStringList::staticMetaObject)
        return new TStringList(true);
    if (mo == &TObjectList::staticMetaObject)
        return new TObjectList(true);
    if (QObject *o = mo->newInstance())
        return o;
    throw Exception(RegisterClassMessage.arg(QString::fromLatin1(mo->className())));
}

QObject *objectFromVariant(const QVariant &v)
{
    // Only variants holding a pointer to a QObject-derived type give an object; any other value
    // gives null.
    if (!(v.metaType().flags() & QMetaType::PointerToQObject))
        return nullptr;
    return *static_cast<QObject *const *>(v.constData());
}

bool hasPublishedProperties(const QObject *o)
{
    // True when the class declares a property beyond QObject's own objectName.
    return o->metaObject()->propertyCount() > QObject::staticMetaObject.propertyCount();
}

QString lower(const QString &s)
{
    return s.toLower();
}

} // namespace

QString TSerializableObjectClass::name() const
{
    return meta ? QString::fromLatin1(meta->className()) : QString();
}

void RegisterSerializableClass(const TSerializableObjectClass &AClass)
{
    ClassRegistry &r = classRegistry();
    QMutexLocker locker(&r.lock);
    // The entry is stored under its class name, so an entry without a meta-object is stored under
    // an empty name.
    r.classes.insert(lower(AClass.name()), AClass);
}

TSerializableObjectClass FindSerializableClass(const QString &AClassName)
{
    ClassRegistry &r = classRegistry();
    QMutexLocker locker(&r.lock);
    // An unknown name gives an empty entry, with no meta-object and no factory, which callers test
    // for.
    return r.classes.value(lower(AClassName));
}

// ---------------------------------------------------------------------------------------------
// TSerializableObjectProperty

TSerializableObjectProperty::TSerializableObjectProperty(TSerializableObject *owner, const QString &name,
                                                         TSerializableValueType valueType, const QMetaProperty &propInfo)
    : Name(name), ValueType(valueType), PropInfo(propInfo), FOwner(owner)
{
}

TSerializableObjectProperty::~TSerializableObjectProperty()
{
    // A property deletes its object only when OwnsObjectValue was set. Published managed objects
    // are children of the owner instead.
    if (OwnsObjectValue)
        delete ObjectValue;
}

void TSerializableObjectProperty::SetFlags(TPropertySerializationFlags flags)
{
    // Flags need a version the serialiser knows: anything below 1 or above SerializerVersion
    // raises, and the flags stay unchanged.
    const int version = FOwner->EffectiveVersion();
    if (version < 1 || version > SerializerVersion)
        raiseNotImplemented(QString::number(version));
    FFlags = flags;
}

// ---------------------------------------------------------------------------------------------
// Construction

TSerializableObject::TSerializableObject(QObject *AOwner) : QObject(AOwner) {}

TSerializableObject::TSerializableObject(bool AManageObjectProperties, QObject *AOwner)
    : QObject(AOwner), FManageObjectProperties(AManageObjectProperties)
{
}

// Managed objects are QObject children of this object and go with it.
TSerializableObject::~TSerializableObject() = default;

void TSerializableObject::afterConstruction()
{
    // Runs once only; later calls return at once.
    if (FConstructed)
        return;
    FConstructed = true;
    // The table must exist first, because SetDefaultPropValue and SetPersistName look names up in
    // it. Calls made before this point were queued, and are replayed here.
    buildPropertyTable();
    for (const auto &[name, value] : std::as_const(FPendingDefaults))
        SetDefaultPropValue(name, value);
    for (const auto &[name, stored] : std::as_const(FPendingPersistNames))
        SetPersistName(name, stored);
    FPendingDefaults.clear();
    FPendingPersistNames.clear();
    // Defaults are applied before managed objects are created and before a prepared file is
    // loaded, so values from the file override them.
    applyDefaults();
    if (FManageObjectProperties)
        createManagedObjects();
    if (!FRegistryFileName.isEmpty() && QFileInfo::exists(FRegistryFileName))
        LoadFromFileRegistry(FRegistryFileName);
}

void TSerializableObject::buildPropertyTable()
{
    const QMetaObject *mo = metaObject();
    // The loop starts after QObject's own properties, so objectName never enters the table.
    // FProperties maps each lower-cased name to its meta-object index, while FAllProperties keeps
    // declaration order.
    for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        const QString name = QString::fromLatin1(p.name());
        const TSerializableValueType vt = valueTypeOf(p, IsAnonymous());
        FPropertyNames.append(lower(name));
        FProperties.insert(lower(name), i);
        FAllProperties.push_back(std::make_unique<TSerializableObjectProperty>(this, name, vt, p));
    }
}

void TSerializableObject::applyDefaults()
{
    for (int i = 0; i < AllPropertyCount(); ++i) {
        TSerializableObjectProperty *p = GetAllProperty(i);
        if (!p->isPublished() || !IsSimpleValueType(p->ValueType))
            continue;
        try {
            const auto d = FDefaultPropValues.constFind(lower(p->Name));
            // A property without a default has its current value read and written back, so every
            // published simple property goes through writePublished once.
            writePublished(this, p->PropInfo, d != FDefaultPropValues.cend() ? *d : readPublished(this, p->PropInfo));
        } catch (const std::exception &e) {
            // A failure is logged and then raised again with the property's name and table index,
            // which stops construction.
            const FormatArgs args{p->Name, i, rtl::exceptionMessage(e)};
            logError(Format(QStringLiteral("Cannot set default property value for: %s (%d): %s"), args));
            throw Exception(Format(QStringLiteral("Cannot set property value for: %s (%d): %s"), args));
        }
    }
}

void TSerializableObject::createManagedObjects()
{
    for (const auto &entry : FAllProperties) {
        TSerializableObjectProperty *p = entry.get();
        if (!p->isPublished() || !IsObjectValueType(p->ValueType))
            continue;
        const QMetaObject *cls = propertyClass(p->PropInfo);
        // The CreateObjectProperty hook may supply the object. Only objects created here are told
        // to own their list items.
        QObject *o = CreateObjectProperty(p->Name, cls);
        if (!o) {
            o = instantiateClass(cls);
            if (auto *sl = qobject_cast<TStringList *>(o))
                sl->SetOwnsObjects(true);
            else if (auto *ol = qobject_cast<TObjectList *>(o))
                ol->SetOwnsObjects(true);
        }
        // SetPresentObject reparents the object to this object, which ties its lifetime to it.
        SetPresentObject(p, o);
    }
}

void TSerializableObject::PrepareFileRegistry(const QString &AFullPath)
{
    FRegistryFileName = AFullPath;
    // Clears any loaded state ahead of loading: version 0, no flags, binary mode, not from a file.
    // afterConstruction then loads the file at this path if it exists.
    setLoadedState(false, 0, {}, smBinary);
}

void TSerializableObject::setLoadedState(bool fromFileRegistry, int version, TSerializationFlags flags,
                                         TSerializationMode mode)
{
    FLoadedFromFileRegistry = fromFileRegistry;
    FLoadedVersion = version;
    FLoadedFlags = flags;
    FLoadedMode = mode;
}

void TSerializableObject::SetDefaultPropValue(const QString &AName, const QVariant &AValue)
{
    if (!FConstructed) {
        FPendingDefaults.append({AName, AValue});
        return;
    }
    // Raises for a name that is not a published property, so a default for an added property is
    // refused.
    GetPropInfo(AName);
    FDefaultPropValues.insert(lower(AName), AValue);
}

void TSerializableObject::SetPersistName(const QString &AName, const QString &AStoredName)
{
    if (!FConstructed) {
        FPendingPersistNames.append({AName, AStoredName});
        return;
    }
    const QMetaProperty p = GetPropInfo(AName);
    const QString key = lower(QString::fromLatin1(p.name()));
    // A mapping must be unique both ways. A property that already has a stored name, or a stored
    // name already in use, raises.
    if (FPersistNames.contains(key) || FUnPersistNames.contains(lower(AStoredName)))
        throw Exception(QStringLiteral("Duplicates not allowed: stored name ") + AStoredName);
    FPersistNames.insert(key, AStoredName);
    // Example: SetPersistName("host", "Server") stores "Server" under "host", and "server" back to
    // the property's declared name "Host"; StoredName and UnPersistName read these maps.
    FUnPersistNames.insert(lower(AStoredName), QString::fromLatin1(p.name()));
}

QMetaProperty TSerializableObject::GetPropInfo(const QString &AName) const
{
    // Only published properties are indexed here; properties added at run time are not.
    const auto it = FProperties.constFind(lower(AName));
    if (it == FProperties.cend())
        throw Exception(QStringLiteral("Item not found: property ") + AName);
    return metaObject()->property(*it);
}

// ---------------------------------------------------------------------------------------------
// Anonymous objects and creation by name

TSerializableObject *TSerializableObject::CreateAnonymous(const QString &AActualClassName)
{
    // A plain TSerializableObject with no published properties of its own; it holds only the class
    // name, which ActualClassName reports.
    std::unique_ptr<TSerializableObject> o(new TSerializableObject());
    o->FActualClassName = AActualClassName;
    o->afterConstruction();
    return o.release();
}

TSerializableObject *TSerializableObject::CreateAnonymous(const QObject *AFromObject, bool AIgnoreComponentSpecific)
{
    std::unique_ptr<TSerializableObject> o(CreateAnonymous(QString::fromLatin1(AFromObject->metaObject()->className())));
    const QMetaObject *mo = AFromObject->metaObject();
    // With AIgnoreComponentSpecific set, QObject's own properties such as objectName are skipped.
    const int first = AIgnoreComponentSpecific ? QObject::staticMetaObject.propertyCount() : 0;
    for (int i = first; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        const QString name = QString::fromLatin1(p.name());
        if (propertyKind(p) == PropertyKind::Object) {
            const QObject *value = objectFromVariant(p.read(AFromObject));
            const TSerializableValueType vt = valueTypeOf(p, true);
            // An object-typed property whose type maps to no value type is kept as the string
            // "[unsupported]", so the copy still lists it. Other object values are kept by
            // pointer.
            if (vt == svtUnknown)
                o->AddProperty(name, svtString, QStringLiteral("[unsupported]"));
            else
                o->AddProperty(name, vt, QVariant(), const_cast<QObject *>(value));
        } else {
            o->AddProperty(name, valueTypeOf(p, false), readPublished(AFromObject, p));
        }
    }
    return o.release();
}

TSerializableObject *TSerializableObject::CreateAnonymousFromFileRegistry(const QString &AActualClassName,
                                                                          const QString &AFileName,
                                                                          TFileRegistryFolderType AFolderType)
{
    const QString path = GetRegistryFileName(AFileName, AFolderType);
    std::unique_ptr<TSerializableObject> o(new TSerializableObject());
    o->FActualClassName = AActualClassName;
    // Preparing before afterConstruction makes construction load the file when it exists.
    o->PrepareFileRegistry(path);
    o->afterConstruction();
    return o.release();
}

QObject *TSerializableObject::CreateNewInstance(const QString &AClassName)
{
    const TSerializableObjectClass cls = FindSerializableClass(AClassName);
    // The registry comes first, then the two list classes by name ignoring case. Any other name
    // gives an anonymous object carrying that name, so data of unknown classes can still be read.
    if (cls.factory)
        return cls.factory();
    if (AClassName.compare(QLatin1String("TStringList"), Qt::CaseInsensitive) == 0)
        return new TStringList(true);
    if (AClassName.compare(QLatin1String("TObjectList"), Qt::CaseInsensitive) == 0)
        return new TObjectList(true);
    return CreateAnonymous(AClassName);
}

bool TSerializableObject::IsUnknown() const
{
    // True only for anonymous objects that carry one of the two base-class names. An object whose
    // FActualClassName is empty is never unknown.
    return FActualClassName == QLatin1String("TSerializableObject")
        || FActualClassName == QLatin1String("TVersionedSerializableObject");
}

QString TSerializableObject::ActualClassName() const
{
    return FActualClassName.isEmpty() ? ClassName() : FActualClassName;
}

// ---------------------------------------------------------------------------------------------
// The property table

TSerializableObjectProperty *TSerializableObject::FindProp(const QString &AName) const
{
    // The search is linear and ignores case, and it covers published and added properties alike.
    // An empty name always gives null.
    if (AName.isEmpty())
        return nullptr;
    for (const auto &p : FAllProperties)
        if (p->Name.compare(AName, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

TSerializableObjectProperty *TSerializableObject::AddProperty(const QString &AName, TSerializableValueType AValueType,
                                                              const QVariant &AValue, QObject *AObjectValue,
                                                              TPropertySerializationFlags AFlags)
{
    if (FindProp(AName))
        throw Exception(Format(QStringLiteral("Property %s already exists"), {AName}));
    // The new entry has no QMetaProperty, so it is not published and its value lives in Value and
    // ObjectValue.
    auto p = std::make_unique<TSerializableObjectProperty>(this, AName, AValueType);
    p->Value = AValue;
    p->ObjectValue = AObjectValue;
    // Flags are set only when some are given, because SetFlags checks the owner's version and
    // raises outside the supported range.
    if (AFlags)
        p->SetFlags(AFlags);
    FAllProperties.push_back(std::move(p));
    return FAllProperties.back().get();
}

void TSerializableObject::DeleteProperty(const QString &AName)
{
    TSerializableObjectProperty *p = FindProp(AName);
    // A name that does not exist is ignored.
    if (!p)
        return;
    // Published properties belong to the class and cannot be removed.
    if (p->isPublished())
        throw Exception(Format(QStringLiteral("Cannot delete property %s because it exists on the current class."), {AName}));
    for (auto it = FAllProperties.begin(); it != FAllProperties.end(); ++it)
        if (it->get() == p) {
            FAllProperties.erase(it);
            return;
        }
}

void TSerializableObject::ModifyProperty(const QString &AName, TSerializableValueType AValueType,
                                         const QVariant &AValue, QObject *AObjectValue)
{
    TSerializableObjectProperty *p = FindProp(AName);
    if (!p)
        throw Exception(Format(QStringLiteral("Property %s does not exists."), {AName}));
    if (p->isPublished()) {
        // A published property keeps its declared type. Only its value or object changes, and that
        // goes through the Qt property.
        if (p->ValueType != AValueType)
            throw Exception(Format(QStringLiteral("Cannot change property %s type because it exists on the current class."), {AName}));
        if (IsObjectValueType(p->ValueType))
            SetPresentObject(p, AObjectValue);
        else
            writePublished(this, p->PropInfo, AValue);
        return;
    }
    // An owned object being replaced is deleted. The new object is not marked as owned.
    if (p->OwnsObjectValue && p->ObjectValue != AObjectValue) {
        delete p->ObjectValue;
        p->OwnsObjectValue = false;
    }
    p->ValueType = AValueType;
    p->Value = AValue;
    p->ObjectValue = AObjectValue;
}

TSerializableObject *TSerializableObject::GetObjectFor(const QString &APropertyPathName)
{
    const QStringList parts = APropertyPathName.split(u'\\');
    TSerializableObject *current = this;
    // Every part except the last is a property on the way; the last part is not looked up.
    // Example: "Connection\Proxy\Port" walks Connection and then Proxy, and returns the Proxy
    // object. A single name returns this object. A missing step, or a step that is not a
    // serialisable object, gives null.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        TSerializableObjectProperty *p = current->FindProp(parts[i]);
        if (!p)
            return nullptr;
        current = qobject_cast<TSerializableObject *>(current->PresentObject(p));
        if (!current)
            return nullptr;
    }
    return current;
}

QVariant TSerializableObject::GetPropertyValue(const QString &APropertyPathName)
{
    TSerializableObject *o = GetObjectFor(APropertyPathName);
    if (!o)
        throw Exception(Format(QStringLiteral("Cannot find object for property %s"), {APropertyPathName}));
    TSerializableObjectProperty *p = o->FindProp(APropertyPathName.section(u'\\', -1));
    if (!p)
        throw Exception(Format(QStringLiteral("Cannot find property %s"), {APropertyPathName}));
    if (IsObjectValueType(p->ValueType))
        return QVariant::fromValue(o->PresentObject(p));
    return o->PresentValue(p);
}

QVariant TSerializableObject::PresentValue(const TSerializableObjectProperty *AProperty) const
{
    // Published properties are always read live from the Qt property, so Value is not used for
    // them.
    if (AProperty->isPublished())
        return readPublished(this, AProperty->PropInfo);
    return AProperty->Value;
}

QObject *TSerializableObject::PresentObject(const TSerializableObjectProperty *AProperty) const
{
    if (AProperty->isPublished())
        return objectFromVariant(AProperty->PropInfo.read(this));
    return AProperty->ObjectValue;
}

void TSerializableObject::SetPresentObject(TSerializableObjectProperty *AProperty, QObject *AObject)
{
    // ObjectValue is kept for published properties too, but PresentObject reads them from the Qt
    // property.
    AProperty->ObjectValue = AObject;
    if (!AProperty->isPublished())
        return;
    // Objects installed in published properties belong to this object.
    if (AObject && AObject->parent() != this)
        AObject->setParent(this);
    // The variant is built from the property's own meta type and the address of the pointer, so it
    // holds a pointer of the declared class and write accepts it.
    QVariant v(AProperty->PropInfo.metaType(), &AObject);
    AProperty->PropInfo.write(this, v);
}

QString TSerializableObject::StoredName(const TSerializableObjectProperty *AProperty) const
{
    // Only published properties have stored names; added properties are always stored under their
    // own name.
    if (AProperty->isPublished()) {
        const auto it = FPersistNames.constFind(lower(AProperty->Name));
        if (it != FPersistNames.cend())
            return *it;
    }
    return AProperty->Name;
}

QString TSerializableObject::UnPersistName(const QString &AStoredName) const
{
    // Names without a mapping come back unchanged.
    return FUnPersistNames.value(lower(AStoredName), AStoredName);
}

void TSerializableObject::SetStorePropertiesAsAttributes(bool AValue)
{
    // The complex-property choice is cleared on every call, so turning the setting off forgets it.
    FStorePropertiesAsAttributes = AValue;
    FComplexPropertyAsAttribute = nullptr;
    if (!AValue)
        return;
    // At most one non-simple property may exist when the setting is on, and that property becomes
    // FComplexPropertyAsAttribute. A second one raises, and the setting still reads as true
    // afterwards.
    for (const auto &p : FAllProperties) {
        if (IsSimpleValueType(p->ValueType))
            continue;
        if (FComplexPropertyAsAttribute)
            raiseNotSupported(Format(QStringLiteral("Property %s is not a simple type and there is already another complex "
                                                    "type which will be used as default (%s), so this one cannot be "
                                                    "serialized as attribute."),
                                     {p->Name, FComplexPropertyAsAttribute->Name}));
        FComplexPropertyAsAttribute = p.get();
    }
}

QString TSerializableObject::GetHeaderComment() const
{
    return QStringLiteral("Velmora Zandrel data file");
}

QString TSerializableObject::GetPropertyClassName(const TSerializableObjectProperty *AProperty) const
{
    if (AProperty->isPublished()) {
        // A published property names its declared class, or its type name when it has no class. An
        // added property names the class of the object it holds, or nothing when it holds none.
        const QMetaObject *mo = propertyClass(AProperty->PropInfo);
        return mo ? QString::fromLatin1(mo->className()) : QString::fromLatin1(AProperty->PropInfo.typeName());
    }
    return AProperty->ObjectValue ? QString::fromLatin1(AProperty->ObjectValue->metaObject()->className()) : QString();
}

void TSerializableObject::SetPropertyValueType(TSerializableObjectProperty *AProperty, TSerializableValueType AValueType)
{
    AProperty->ValueType = AValueType;
}

// ---------------------------------------------------------------------------------------------
// Comparison and copying

bool TSerializableObject::SameClass(const QObject *AObject1, const QObject *AObject2)
{
    if (!AObject1 || !AObject2)
        return false;
    const QString name1 = QString::fromLatin1(AObject1->metaObject()->className());
    const QString name2 = QString::fromLatin1(AObject2->metaObject()->className());
    // Besides equal class names, an anonymous object whose ActualClassName equals the other's
    // class name counts as the same class. Null on either side is never the same.
    if (name1 == name2)
        return true;
    if (auto *s1 = qobject_cast<const TSerializableObject *>(AObject1); s1 && s1->ActualClassName() == name2)
        return true;
    if (auto *s2 = qobject_cast<const TSerializableObject *>(AObject2); s2 && s2->ActualClassName() == name1)
        return true;
    return false;
}

bool TSerializableObject::AreComparable(const QObject *AObject1, const QObject *AObject2)
{
    if (SameClass(AObject1, AObject2))
        return true;
    auto *s1 = qobject_cast<const TSerializableObject *>(AObject1);
    auto *s2 = qobject_cast<const TSerializableObject *>(AObject2);
    // An anonymous object of a base-class name is comparable with any serialisable object.
    return s1 && s2 && (s1->IsUnknown() || s2->IsUnknown());
}

static bool itemObjectsEqual(const QObject *a, const QObject *b)
{
    // Both null are equal; an item that is not a serialisable object is never equal to anything.
    if (!a && !b)
        return true;
    auto *sa = qobject_cast<const TSerializableObject *>(a);
    auto *sb = qobject_cast<const TSerializableObject *>(b);
    return sa && sb && TSerializableObject::AreComparable(sa, sb) && sa->Equals(sb);
}

bool TSerializableObject::Equals(const QObject *AObject) const
{
    auto *other = qobject_cast<const TSerializableObject *>(AObject);
    if (!other)
        return false;
    // Property counts must match. At debug level, each name missing on either side is logged
    // before returning false.
    if (!AreComparable(this, other) || AllPropertyCount() != other->AllPropertyCount()) {
        if (logDebugEnabled()) {
            for (const auto &p : FAllProperties)
                if (!other->FindProp(p->Name))
                    logDebug(QStringLiteral("    - ") + p->Name + QStringLiteral(" missing in AObject"));
            for (const auto &p : other->FAllProperties)
                if (!FindProp(p->Name))
                    logDebug(QStringLiteral("    - ") + p->Name + QStringLiteral(" missing in Self"));
        }
        return false;
    }
    for (const auto &entry : FAllProperties) {
        const TSerializableObjectProperty *p = entry.get();
        const TSerializableObjectProperty *op = other->FindProp(p->Name);
        // Equal counts do not prove equal names, so a property missing on the other side still
        // means unequal.
        if (!op)
            return false;
        if (IsSimpleValueType(p->ValueType)) {
            try {
                // Values are normalised for the property's type before comparison. A value that
                // cannot be converted makes the objects unequal instead of raising.
                if (normalize(PresentValue(p), p->ValueType) != normalize(other->PresentValue(op), p->ValueType))
                    return false;
            } catch (const EConvertError &) {
                return false;
            }
            continue;
        }
        if (!IsObjectValueType(p->ValueType))
            raiseNotImplemented(p->Name);
        const QObject *a = PresentObject(p);
        const QObject *b = other->PresentObject(op);
        if (!a && !b)
            continue;
        if (!a || !b)
            return false;
        // Lists must be of the same concrete class and length, and are compared entry by entry:
        // the text and the attached object of each entry.
        if (auto *la = qobject_cast<const TStrings *>(a)) {
            auto *lb = qobject_cast<const TStrings *>(b);
            if (!lb || qstrcmp(a->metaObject()->className(), b->metaObject()->className()) != 0 || la->Count() != lb->Count())
                return false;
            for (qsizetype i = 0; i < la->Count(); ++i)
                if (la->Strings(i) != lb->Strings(i) || !itemObjectsEqual(la->Objects(i), lb->Objects(i)))
                    return false;
        } else if (auto *la = qobject_cast<const TObjectList *>(a)) {
            auto *lb = qobject_cast<const TObjectList *>(b);
            if (!lb || qstrcmp(a->metaObject()->className(), b->metaObject()->className()) != 0 || la->Count() != lb->Count())
                return false;
            for (qsizetype i = 0; i < la->Count(); ++i)
                if (!itemObjectsEqual(la->Items(i), lb->Items(i)))
                    return false;
        } else if (auto *sa = qobject_cast<const TSerializableObject *>(a)) {
            if (!AreComparable(sa, b) || !sa->Equals(b))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

static QObject *cloneItem(const QObject *item)
{
    auto *s = qobject_cast<const TSerializableObject *>(item);
    // List items that are not serialisable objects become null in the copy.
    return s ? s->Clone(true) : nullptr;
}

void TSerializableObject::CopyFrom(const TSerializableObject *ASource, bool AIncludeMissingProperties)
{
    if (!ASource)
        return;
    for (const auto &entry : FAllProperties) {
        TSerializableObjectProperty *p = entry.get();
        // Properties are matched by name ignoring case; a property the source lacks keeps its
        // current value.
        const TSerializableObjectProperty *sp = ASource->FindProp(p->Name);
        if (!sp)
            continue;
        if (IsSimpleValueType(p->ValueType)) {
            const QVariant value = ASource->PresentValue(sp);
            if (p->isPublished())
                writePublished(this, p->PropInfo, value);
            else
                p->Value = value;
            continue;
        }
        if (!IsObjectValueType(p->ValueType))
            raiseNotImplemented(p->Name);
        QObject *target = PresentObject(p);
        const QObject *source = ASource->PresentObject(sp);
        if (!target || !source)
            continue; // managed objects always exist; a missing one has nothing to copy into
        if (auto *t = qobject_cast<TSerializableObject *>(target)) {
            t->CopyFrom(qobject_cast<const TSerializableObject *>(source), AIncludeMissingProperties);
        } else if (auto *t = qobject_cast<TStrings *>(target)) {
            // Items are appended, so entries the target list already holds stay in front of the
            // copied ones.
            if (auto *s = qobject_cast<const TStrings *>(source))
                for (qsizetype i = 0; i < s->Count(); ++i)
                    t->AddObject(s->Strings(i), cloneItem(s->Objects(i)));
        } else if (auto *t = qobject_cast<TObjectList *>(target)) {
            if (auto *s = qobject_cast<const TObjectList *>(source))
                for (qsizetype i = 0; i < s->Count(); ++i)
                    t->Add(cloneItem(s->Items(i)));
        } else {
            raiseNotImplemented(QString::fromLatin1(target->metaObject()->className()));
        }
    }
    if (!AIncludeMissingProperties)
        return;
    // Added properties take the source's flags. Object values are handed over as the same pointer,
    // so both objects then refer to one object.
    for (const auto &entry : ASource->FAllProperties) {
        const TSerializableObjectProperty *sp = entry.get();
        if (FindProp(sp->Name))
            continue;
        if (IsObjectValueType(sp->ValueType))
            AddProperty(sp->Name, sp->ValueType, QVariant(), ASource->PresentObject(sp), sp->Flags());
        else
            AddProperty(sp->Name, sp->ValueType, ASource->PresentValue(sp), nullptr, sp->Flags());
    }
}

TSerializableObject *TSerializableObject::Clone(bool AIncludeMissingProperties) const
{
    // The copy is a fresh instance of the same meta class, made through the registry or an
    // invokable constructor. A class reachable by neither raises here.
    std::unique_ptr<TSerializableObject> copy(instantiateSerializable(metaObject()));
    copy->CopyFrom(this, AIncludeMissingProperties);
    return copy.release();
}

// ---------------------------------------------------------------------------------------------
// Versions

int TSerializableObject::EffectiveVersion() const
{
    const int version = GetVersion();
    // Example: if SerializerVersion were 3, an object reporting 3 after loading a version 2 file
    // works as version 2. An object that was not loaded from a file always uses GetVersion.
    if (version == SerializerVersion && FLoadedFromFileRegistry)
        return FLoadedVersion;
    return version;
}

// Nested objects deeper than this are refused: a cycle or a hostile file, never real data.
static constexpr int MaxNesting = 64;

void TSerializableObject::CheckSupportedVersion(int AMaxAllowedVersion) const
{
    checkSupportedKinds(AMaxAllowedVersion, 0);
}

void TSerializableObject::checkSupportedKinds(int AMaxAllowedVersion, int depth) const
{
    // The root is depth 0, so a chain reaching depth 65 raises.
    if (depth > MaxNesting)
        raiseNotSupported(QStringLiteral("objects nested more than ") + QString::number(MaxNesting) + QStringLiteral(" deep"));
    auto checkItem = [&](const QObject *item) {
        // Items without published properties of their own are skipped. Items with them must be
        // serialisable objects, which are checked in turn.
        if (!item || !hasPublishedProperties(item))
            return;
        if (auto *s = qobject_cast<const TSerializableObject *>(item))
            s->checkSupportedKinds(AMaxAllowedVersion, depth + 1);
        else
            raiseNotImplemented(QString::fromLatin1(item->metaObject()->className()));
    };
    for (const auto &entry : FAllProperties) {
        const TSerializableObjectProperty *p = entry.get();
        if (p->isPublished()) {
            // The value type is derived again from the Qt property, and published properties that
            // are not objects need no check.
            const TSerializableValueType vt = valueTypeOf(p->PropInfo, false);
            if (!IsObjectValueType(vt))
                continue;
        } else if (!IsSimpleValueType(p->ValueType) && !IsObjectValueType(p->ValueType)) {
            // An added property whose type is neither simple nor an object raises before its value
            // is looked at.
            raiseNotImplemented(QString());
        }
        const QObject *o = PresentObject(p);
        if (!o)
            continue;
        if (auto *s = qobject_cast<const TSerializableObject *>(o))
            s->checkSupportedKinds(AMaxAllowedVersion, depth + 1);
        else if (auto *l = qobject_cast<const TStrings *>(o)) {
            for (qsizetype i = 0; i < l->Count(); ++i)
                checkItem(l->Objects(i));
        } else if (auto *l = qobject_cast<const TObjectList *>(o)) {
            for (qsizetype i = 0; i < l->Count(); ++i)
                checkItem(l->Items(i));
        } else if (IsObjectValueType(p->ValueType)) {
            raiseNotImplemented(QString::fromLatin1(o->metaObject()->className()));
        }
    }
}

void TSerializableObject::LinkUnder(const TSerializableObject *AContainerOrParent)
{
    // Readers only build trees, and writers refuse deeper nesting; a bound keeps a cycle made
    // by hand from recursing without end.
    static thread_local int depth = 0;
    // The counter is per thread and is checked before this call increments it, so the chain raises
    // at depth 65 counted from the first call.
    if (depth > MaxNesting)
        raiseNotSupported(QStringLiteral("objects nested more than ") + QString::number(MaxNesting) + QStringLiteral(" deep"));
    struct DepthGuard
    {
        DepthGuard() { ++depth; }
        // The destructor undoes the increment on every exit, exceptions included, so the counter
        // never stays raised.
        ~DepthGuard() { --depth; }
    } guard;
    // Nested objects take the container's loaded version, origin, flags and mode, so
    // EffectiveVersion and the readers treat the whole tree alike.
    FLoadedVersion = AContainerOrParent->FLoadedVersion;
    FLoadedFromFileRegistry = AContainerOrParent->FLoadedFromFileRegistry;
    FLoadedFlags = AContainerOrParent->FLoadedFlags;
    FLoadedMode = AContainerOrParent->FLoadedMode;
    for (const auto &entry : FAllProperties) {
        // svtUnknown entries are walked as well, since they may still hold an object.
        if (!IsObjectValueType(entry->ValueType) && entry->ValueType != svtUnknown)
            continue;
        QObject *o = PresentObject(entry.get());
        if (!o)
            continue;
        if (auto *s = qobject_cast<TSerializableObject *>(o))
            s->LinkUnder(this);
        else if (auto *l = qobject_cast<TStrings *>(o)) {
            for (qsizetype i = 0; i < l->Count(); ++i)
                if (auto *item = qobject_cast<TSerializableObject *>(l->Objects(i)))
                    item->LinkUnder(this);
        } else if (auto *l = qobject_cast<TObjectList *>(o)) {
            for (qsizetype i = 0; i < l->Count(); ++i)
                if (auto *item = qobject_cast<TSerializableObject *>(l->Items(i)))
                    item->LinkUnder(this);
        } else {
            // An object value that is neither a serialisable object nor a list stops the linking
            // with an error.
            raiseNotImplemented(QString::fromLatin1(o->metaObject()->className()));
        }
    }
}
