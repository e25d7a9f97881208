#pragma once
// Persistent objects. A descendant of TSerializableObject declares its persistent properties
// as Q_PROPERTYs (declaration order, ancestors first, is the order in files). Value types:
// QString and QVariant (as text), Q_ENUM enumerations (by value name), Q_FLAG sets (member
// names joined by ","), bool, 8- and 16-bit integers and QChar, 32-bit integers, 64-bit
// integers, float and double (date-times are doubles), and pointers to TSerializableObject,
// TStrings and TObjectList descendants (declare these with MEMBER or READ/WRITE). Declare
// Q_FLAG sets with READ/WRITE: moc of Qt 6.4 writes broken code for a flag MEMBER.
//
// Objects are made by create<T>() or the class registry, never by a bare `new`: defaults and
// stored names that constructors register take effect in afterConstruction(), which C++
// constructors cannot reach in their descendants.
//
//     class TFoo : public TSerializableObject {
//         Q_OBJECT
//         Q_PROPERTY(QString Caption MEMBER m_caption)
//     public:
//         Q_INVOKABLE TFoo() { SetDefaultPropValue("Caption", "x"); }
//         ...
//     };
//     RegisterSerializableClass<TFoo>();          // once, at start-up
//     std::unique_ptr<TFoo> foo(create<TFoo>());

#include "foundation/core/SerializableTypes.h"

#include <QHash>
#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class QIODevice;
class TSerializableObject;
class TSerializationInfo;
namespace xml {
class Element;
}

// One persistent property: a published one (PropInfo valid) or a dynamic one.
class TSerializableObjectProperty
{
public:
    TSerializableObjectProperty(TSerializableObject *owner, const QString &name, TSerializableValueType valueType,
                                const QMetaProperty &propInfo = QMetaProperty());
    ~TSerializableObjectProperty();
    TSerializableObjectProperty(const TSerializableObjectProperty &) = delete;
    TSerializableObjectProperty &operator=(const TSerializableObjectProperty &) = delete;

    TSerializableObject *Owner() const { return FOwner; }
    TPropertySerializationFlags Flags() const { return FFlags; }
    // Raises "Not implemented: <version>" unless the owner's effective version is 1 to 4.
    void SetFlags(TPropertySerializationFlags flags);
    bool isPublished() const { return PropInfo.isValid(); }

    QString Name;
    QVariant Value;
    QObject *ObjectValue = nullptr;
    TSerializableValueType ValueType;
    QMetaProperty PropInfo;
    // A dynamic property frees ObjectValue when it owns it (objects a reader made for it).
    bool OwnsObjectValue = false;

private:
    TPropertySerializationFlags FFlags;
    TSerializableObject *FOwner;
};

// A class reference: the meta-object and a factory that makes a constructed instance.
struct TSerializableObjectClass
{
    const QMetaObject *meta = nullptr;
    TSerializableObject *(*factory)() = nullptr;

    template <class T> static TSerializableObjectClass of();
    QString name() const;
};

class TSerializableObject : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSerializableObject(QObject *AOwner = nullptr);
    explicit TSerializableObject(bool AManageObjectProperties, QObject *AOwner = nullptr);
    ~TSerializableObject() override;

    // Completes construction: builds the property table, applies the registered defaults and
    // stored names, creates the managed objects and loads the data file named at construction.
    // create<T>() and the class registry call it; an override must call the base first.
    virtual void afterConstruction();

    // --- anonymous objects and creation by name ------------------------------------------
    static TSerializableObject *CreateAnonymous(const QString &AActualClassName);
    // A snapshot of any object: its properties become dynamic ones (objects by reference).
    static TSerializableObject *CreateAnonymous(const QObject *AFromObject, bool AIgnoreComponentSpecific);
    // The registered class of that name (any case), a string or object list for "TStringList"
    // and "TObjectList", else an anonymous object standing for that name. Never any other
    // class: files name classes, and only registered ones may be made from them.
    static QObject *CreateNewInstance(const QString &AClassName);
    // Data-file constructors: construction ends by loading the file when it exists.
    template <class T> static T *CreateFromFileRegistry(const QString &AFileName, TFileRegistryFolderType AFolderType);
    template <class T>
    static T *CreateFromFileRegistry(const QString &AFileName, TRegistryRootKey ARegKey, const QString &ARegPath);
    static TSerializableObject *CreateAnonymousFromFileRegistry(const QString &AActualClassName, const QString &AFileName,
                                                                TFileRegistryFolderType AFolderType);

    void MakeAnonymousFor(const QString &AClassName) { FActualClassName = AClassName; }
    bool IsAnonymous() const { return !FActualClassName.isEmpty(); }
    bool IsUnknown() const;
    QString ActualClassName() const;
    QString ClassName() const { return QString::fromLatin1(metaObject()->className()); }

    // --- the property table --------------------------------------------------------------
    TSerializableObjectProperty *FindProp(const QString &AName) const;
    int AllPropertyCount() const { return int(FAllProperties.size()); }
    TSerializableObjectProperty *GetAllProperty(int AIndex) const { return FAllProperties.at(size_t(AIndex)).get(); }
    TSerializableObjectProperty *AddProperty(const QString &AName, TSerializableValueType AValueType,
                                             const QVariant &AValue = QVariant(), QObject *AObjectValue = nullptr,
                                             TPropertySerializationFlags AFlags = {});
    void DeleteProperty(const QString &AName);
    void ModifyProperty(const QString &AName, TSerializableValueType AValueType, const QVariant &AValue,
                        QObject *AObjectValue);
    // Paths are split at "\": every part but the last names an object-typed property.
    TSerializableObject *GetObjectFor(const QString &APropertyPathName);
    QVariant GetPropertyValue(const QString &APropertyPathName);
    // The present value of a table entry (published: read now; dynamic: Value), captured as
    // the files hold it: enumerations by name, sets as names joined by ",", characters as codes.
    QVariant PresentValue(const TSerializableObjectProperty *AProperty) const;
    // The object an object-typed entry holds now.
    QObject *PresentObject(const TSerializableObjectProperty *AProperty) const;
    // Installs an object in an object-typed entry (a published one through its setter).
    void SetPresentObject(TSerializableObjectProperty *AProperty, QObject *AObject);
    // The name a property is written under: its stored name, else its declared name.
    QString StoredName(const TSerializableObjectProperty *AProperty) const;
    // The declared name for a name read from a file (the name itself when none is mapped).
    QString UnPersistName(const QString &AStoredName) const;
    QMetaProperty GetPropInfo(const QString &AName) const;

    bool StorePropertiesAsAttributes() const { return FStorePropertiesAsAttributes; }
    void SetStorePropertiesAsAttributes(bool AValue);

    // --- state ---------------------------------------------------------------------------
    QString RegistryFileName() const { return FRegistryFileName; }
    bool LoadedFromFileRegistry() const { return FLoadedFromFileRegistry; }
    int LoadedVersion() const { return FLoadedVersion; }
    TSerializationFlags LoadedFlags() const { return FLoadedFlags; }
    TSerializationMode LoadedMode() const { return FLoadedMode; }
    bool ManageObjectProperties() const { return FManageObjectProperties; }
    bool Loading() const { return FLoading; }

    // --- comparison and copying ----------------------------------------------------------
    virtual bool Equals(const QObject *AObject) const;
    static bool SameClass(const QObject *AObject1, const QObject *AObject2);
    static bool AreComparable(const QObject *AObject1, const QObject *AObject2);
    virtual TSerializableObject *Clone(bool AIncludeMissingProperties = false) const;
    virtual void CopyFrom(const TSerializableObject *ASource, bool AIncludeMissingProperties = false);

    // --- versions ------------------------------------------------------------------------
    int EffectiveVersion() const;
    void CheckSupportedVersion() const { CheckSupportedVersion(EffectiveVersion()); }
    void CheckSupportedVersion(int AMaxAllowedVersion) const;
    virtual void LinkUnder(const TSerializableObject *AContainerOrParent);

    // --- the serialiser's stream (SerializableStream.cpp) --------------------------------
    void SaveToStream(QIODevice &AStream, TSerializationMode ASaveMode = smXML, TSerializationFlags ASaveFlags = {},
                      int AEnforceVersion = 0);
    // Reads one object; null at the end of the stream. The caller owns the result.
    static TSerializableObject *LoadFromStream(QIODevice &AStream,
                                               const TSerializableObjectClass &AClass = TSerializableObjectClass());
    static TSerializableObject *LoadFromStreamCore(QIODevice &AStream, TSerializableObject *AInstance,
                                                   const TSerializableObjectClass &AClass = TSerializableObjectClass());
    // The format of the content at the stream's position; the position is left unchanged.
    static TSerializationMode DetectSerializationMode(QIODevice &AStream);
    static TSerializationMode DetectSerializationMode(const QString &AFileName);
    QString ToString(TSerializationMode ASaveMode = smXML);

    // --- the settings-object layout (SerializableRttiXml.cpp) ----------------------------
    void SaveToRttiXml(xml::Element *AElement);
    void LoadFromXML(xml::Element *AElement);
    static QObject *CreateNew(xml::Element *AFromNode);
    static QObject *CreateNew(const QString &AClassName, xml::Element *AFromNode);

    // --- data files (DataFiles.cpp) ------------------------------------------------------
    static QString GetRegistryFileName(const QString &AFileName, TFileRegistryFolderType AFolderType);
    // "Software\Velmora\Zandrel" + "FormInfos.xml" -> frftUser + "Velmora\Zandrel\FormInfos.xml"
    static void RegistryLocationToFile(TRegistryRootKey ARegKey, const QString &ARegPath, const QString &AFileName,
                                       QString &ARelativeName, TFileRegistryFolderType &AFolderType);
    void SaveToFile(const QString &AFileName, TSerializationMode ASaveMode = smXML, TSerializationFlags ASaveFlags = {},
                    int AEnforceVersion = 0);
    void LoadFromFile(const QString &AFileName);
    void SaveToFileRegistry(TSerializationMode ASaveMode = smXML, TSerializationFlags ASaveFlags = {});
    void SaveToFileRegistry(const QString &AFileName, TSerializationMode ASaveMode, TSerializationFlags ASaveFlags);
    void SaveToFileRegistry(const QString &AFileName, TFileRegistryFolderType AFolderType,
                            TSerializationMode ASaveMode, TSerializationFlags ASaveFlags);
    void LoadFromFileRegistry(const QString &AFileName);
    void LoadFromFileRegistry(const QString &AFileName, TFileRegistryFolderType AFolderType);
    void LoadFromFileRegistry(const QString &AFileName, TRegistryRootKey ARegKey, const QString &ARegPath);

    // --- overridables --------------------------------------------------------------------
    virtual int GetVersion() const { return SerializerVersion; }
    virtual QString GetXmlNodeName() const { return QStringLiteral("object"); }
    virtual QString GetHeaderComment() const;
    virtual QString ConvertSaveValue(const QMetaProperty &APropInfo, const QString &AValue) { return AValue; }
    virtual QString ConvertRttiXmlSaveValue(TSerializableObjectProperty *AProperty, const QString &AValue) { return AValue; }
    virtual QString ConvertLoadValue(const QMetaProperty &APropInfo, const QString &AValue) { return AValue; }
    virtual QString ConvertRttiXmlLoadValue(TSerializableObjectProperty *AProperty, const QString &AValue) { return AValue; }
    virtual void SaveProperty(TSerializableObjectProperty *AProperty, TSerializationInfo &AInfo);
    virtual void LoadProperty(TSerializableObjectProperty *AProperty, TSerializationInfo &AInfo);
    virtual void SetPropertyValueType(TSerializableObjectProperty *AProperty, TSerializableValueType AValueType);
    virtual void BeforeLoad() {}
    virtual void AfterLoad() {}
    virtual void BeforeSave() {}
    virtual void AfterSave() {}
    // The settings layout offers every element that names no property here; returning true
    // adds a dynamic property with the values set.
    virtual bool LoadRttiXmlElement(const QString &AName, xml::Element *AElement, TSerializableValueType &AValueType,
                                    QVariant &AValue, QObject *&AObjectValue, TPropertySerializationFlags &AFlags)
    {
        return false;
    }
    // The finished XML text of a write (at its start), and the text of a read before parsing.
    virtual void AfterSaveXmlStream(QIODevice &AStream) {}
    virtual void BeforeLoadXmlStream(QIODevice &AStream) {}
    virtual QString GetComplexValueName() const { return QStringLiteral("complexValue"); }
    // A descendant supplies a special object for a managed property here; null: the default.
    virtual QObject *CreateObjectProperty(const QString &AName, const QMetaObject *AClass) { return nullptr; }
    virtual QString GetPropertyClassName(const TSerializableObjectProperty *AProperty) const;

protected:
    // For constructors of descendants; they take effect in afterConstruction().
    void SetDefaultPropValue(const QString &AName, const QVariant &AValue);
    void SetPersistName(const QString &AName, const QString &AStoredName);
    // Makes a data-file object: the file is loaded by afterConstruction() when it exists.
    void PrepareFileRegistry(const QString &AFullPath);

private:
    friend class TSerializationInfo;
    friend class SerializableStreamReader;
    friend class SerializableRttiXml;
    friend class TSerializableObjectProperty;

    void buildPropertyTable();
    void applyDefaults();
    void createManagedObjects();
    void setLoadedState(bool fromFileRegistry, int version, TSerializationFlags flags, TSerializationMode mode);
    void checkSupportedKinds(int AMaxAllowedVersion, int depth) const;

    QStringList FPropertyNames;                          // lower-cased published names, in table order
    QHash<QString, int> FProperties;                     // lower-cased name -> meta-property index
    QHash<QString, QVariant> FDefaultPropValues;         // lower-cased name -> default
    QHash<QString, QString> FPersistNames;               // lower-cased declared name -> stored name
    QHash<QString, QString> FUnPersistNames;             // lower-cased stored name -> declared name
    QList<QPair<QString, QVariant>> FPendingDefaults;    // registered before the table exists
    QList<QPair<QString, QString>> FPendingPersistNames;
    bool FLoadedFromFileRegistry = false;
    bool FStorePropertiesAsAttributes = false;
    TSerializableObjectProperty *FComplexPropertyAsAttribute = nullptr;
    int FLoadedVersion = 0;
    TSerializationFlags FLoadedFlags;
    TSerializationMode FLoadedMode = smBinary;
    bool FLoading = false;
    QString FRegistryFileName;
    bool FManageObjectProperties = true;
    bool FConstructed = false;
    std::vector<std::unique_ptr<TSerializableObjectProperty>> FAllProperties;
    QString FActualClassName;
};

// Marks the object as loading for the life of the guard (also when reading fails).
class TSerializableLoadingGuard
{
public:
    explicit TSerializableLoadingGuard(bool &flag) : m_flag(flag) { m_flag = true; }
    ~TSerializableLoadingGuard() { m_flag = false; }

private:
    bool &m_flag;
};

class TVersionedSerializableObject : public TSerializableObject
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVersionedSerializableObject(QObject *AOwner = nullptr) : TSerializableObject(AOwner) {}
    int GetVersion() const override { return OverrideVersion; }
    int OverrideVersion = 0;
};

// Makes an object and completes its construction; the caller owns it.
template <class T, class... Args> T *create(Args &&...args)
{
    std::unique_ptr<T> object(new T(std::forward<Args>(args)...));
    object->afterConstruction();
    return object.release();
}

// The class registry: files name classes, and only classes registered here are made from
// those names (lookup without regard to case).
void RegisterSerializableClass(const TSerializableObjectClass &AClass);
template <class T> void RegisterSerializableClass()
{
    RegisterSerializableClass(TSerializableObjectClass::of<T>());
}
TSerializableObjectClass FindSerializableClass(const QString &AClassName);

template <class T> TSerializableObjectClass TSerializableObjectClass::of()
{
    return {&T::staticMetaObject, []() -> TSerializableObject * { return create<T>(); }};
}

template <class T>
T *TSerializableObject::CreateFromFileRegistry(const QString &AFileName, TRegistryRootKey ARegKey, const QString &ARegPath)
{
    QString relative;
    TFileRegistryFolderType folderType = frftUser;
    RegistryLocationToFile(ARegKey, ARegPath, AFileName, relative, folderType);
    return CreateFromFileRegistry<T>(relative, folderType);
}

template <class T>
T *TSerializableObject::CreateFromFileRegistry(const QString &AFileName, TFileRegistryFolderType AFolderType)
{
    const QString path = GetRegistryFileName(AFileName, AFolderType);
    std::unique_ptr<T> object(new T());
    object->PrepareFileRegistry(path);
    object->afterConstruction();
    return object.release();
}
