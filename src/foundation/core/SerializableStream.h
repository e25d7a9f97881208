#pragma once
// The state of one run of the serialiser's writer or reader, and the items it writes and
// reads. A descendant that overrides SaveProperty or LoadProperty writes and reads its items
// through this class; both forms (XML and binary) share one item sequence.

#include "foundation/core/Serializable.h"
#include "foundation/core/XmlDocument.h"

#include <QList>

#include <functional>
#include <memory>

namespace serial {
class BinaryWriter;
class BinaryReader;
}

class TSerializationInfo
{
public:
    enum class Direction { Save, Load };
    TSerializationInfo(Direction direction, TSerializationMode mode);
    ~TSerializationInfo();
    TSerializationInfo(const TSerializationInfo &) = delete;
    TSerializationInfo &operator=(const TSerializationInfo &) = delete;

    TSerializationMode SaveMode() const { return m_mode; }
    bool isXml() const { return m_mode == smXML; }
    int Version() const { return m_version; }
    void SetVersion(int version) { m_version = version; }
    TSerializationFlags SaveFlags() const { return m_flags; }
    // Raises "Not implemented: <version>" unless the version is 1 to 4.
    void SetSaveFlags(TSerializationFlags flags);
    bool Obscured() const { return m_flags.testFlag(sfObscured); }
    bool Compact() const { return m_flags.testFlag(sfCompact); }
    bool HasSerInfo() const { return m_flags.testFlag(sfCompactValidation); }
    QString FlagsAsString() const { return SerializationFlagsToText(m_flags); }
    qint64 FlagsAsInt64() const { return qint64(m_flags.toInt()); }

    bool LoadingFromFileRegistry = false;
    // The simple property whose value is being read (a wrapped value marks it obscured).
    TSerializableObjectProperty *ReadingProperty = nullptr;

    TSerializableObject *CurrentInstance() const { return m_instances.isEmpty() ? nullptr : m_instances.last(); }
    TSerializableObjectProperty *CurrentProperty() const { return m_properties.isEmpty() ? nullptr : m_properties.last(); }

    // --- items (XML: child elements of the current element; binary: values only) ------
    void putString(const QString &name, const QString &value, TPropertySerializationFlags flags = {});
    void putInt32(const QString &name, qint32 value, TPropertySerializationFlags flags = {});
    void putWord(const QString &name, quint16 value, TPropertySerializationFlags flags = {});
    void putBool(const QString &name, bool value, TPropertySerializationFlags flags = {});
    void putDouble(const QString &name, double value, TPropertySerializationFlags flags = {});
    void putInt64(const QString &name, qint64 value, TPropertySerializationFlags flags = {});
    QString getString(const QString &name);
    qint32 getInt32(const QString &name);
    quint16 getWord(const QString &name);
    bool getBool(const QString &name);
    double getDouble(const QString &name);
    qint64 getInt64(const QString &name);

    // XML: a new child of the current element becomes current / the current one is left.
    void NodeNew(const QString &name);
    void NodeLeave();

    // --- objects -------------------------------------------------------------------------
    void WriteObjectBody(TSerializableObject *object);
    void WriteObjectReference(const QString &name, QObject *object);
    void WriteList(TSerializableObjectProperty *property, QObject *list);
    TSerializableObject *ReadObject(TSerializableObject *instance, const QMetaObject *requiredClass);
    // Reads a reference into `held` (which may be freed); returns the object now held.
    QObject *ReadObjectReference(QObject *held, const QMetaObject *requiredClass, bool &heldFreed);
    void ReadStringList(TSerializableObjectProperty *property, class TStrings *list);
    void ReadObjectList(TSerializableObjectProperty *property, class TObjectList *list);

    // --- whole streams (SerializableStream.cpp) ------------------------------------------
    static QByteArray save(TSerializableObject *object, TSerializationMode mode, TSerializationFlags flags,
                           int enforceVersion);
    static TSerializableObject *load(const QByteArray &data, qsizetype &consumed, TSerializationMode mode,
                                     TSerializableObject *instance, const TSerializableObjectClass &startClass);

    // Nesting of objects deeper than this is refused (a bound against hostile files).
    static constexpr int MaxNesting = 64;

    // The value of `name` in a serInfo text of the compact form's validation mirror
    // ("ClassName:TFoo;PropCount:3"): the text after "name:" up to the next ";". A missing
    // name raises when required, else gives an empty text.
    static QString GetSerInfoValue(const QString &serInfo, const QString &name, bool required);

private:
    struct Level
    {
        xml::Element *element;
        qsizetype next = 0; // reading: index of the next child to look at
    };

    xml::Element *current() const { return m_levels.last().element; }
    xml::Element *nextItemElement(const QString &name);
    QString itemText(const QString &name);
    QString encodeString(const QString &value, TPropertySerializationFlags flags) const;
    QString decodeString(const QString &raw);
    bool enterNamed(const QString &name);
    QString listElementName(const TSerializableObjectProperty *property) const;
    QString readPropName();
    QString readClassName(TSerializableObject *instance);
    qint64 parseLegacyNumber(const QString &text, bool isFloat, double *floatValue);
    void writeHeader(TSerializableObject *object);
    void readXmlHeader();
    // The object a read fills: the given instance, else one made for the class name (the
    // start class when it is named); then its items are read (readItems) between the
    // loading calls of the object. Typed places take their own class only.
    TSerializableObject *readObjectAs(TSerializableObject *instance, const QString &className,
                                      const QMetaObject *requiredClass,
                                      const std::function<void(TSerializableObject *)> &readItems);

    // The compact forms (SerializableCompactXml.cpp).
    enum class CompactContext { Root, Property, ListEntry };
    xml::Element *mirrorTop() const { return m_mirrors.isEmpty() ? nullptr : m_mirrors.last(); }
    void compactNew(const QString &name);
    void compactLeave();
    QString mirrorSerInfo(xml::Element *mirror) const;
    void saveCompact(TSerializableObject *object);
    void writeCompactBody(TSerializableObject *object, bool inList);
    bool writeAsAttribute(TSerializableObject *object, TSerializableObjectProperty *p);
    void writeCompactObjectProperty(TSerializableObject *object, TSerializableObjectProperty *p);
    void writeCompactEntry(const QString &name, QObject *entry);
    void loadCompactRoot();
    QString compactClassName(TSerializableObject *instance, CompactContext context, const QString &declaredClass,
                             bool &classNameChild);
    TSerializableObject *readCompactObject(TSerializableObject *instance, const QMetaObject *requiredClass,
                                           CompactContext context, const QString &declaredClass);
    void readCompactBody(TSerializableObject *object, bool classNameChild);
    void readCompactChildren(TSerializableObject *object, bool classNameChild);
    void readCompactProperty(TSerializableObject *object, xml::Element *e);
    void readCompactObjectProperty(TSerializableObject *object, TSerializableObjectProperty *p);
    QObject *readCompactEntry(xml::Element *entry, const QMetaObject *requiredClass);
    void readCompactAttributes(TSerializableObject *object);

    Direction m_direction;
    TSerializationMode m_mode;
    int m_version = SerializerVersion;
    TSerializationFlags m_flags;
    QList<TSerializableObject *> m_instances;
    QList<TSerializableObjectProperty *> m_properties;
    QList<Level> m_levels;
    QList<xml::Element *> m_mirrors; // compact form: the mirror element of each level, or null
    int m_depth = 0;
    xml::Document m_doc;
    std::unique_ptr<serial::BinaryWriter> m_writer;
    std::unique_ptr<serial::BinaryReader> m_reader;
    TSerializableObjectClass m_startClass;
    friend class TSerializableObject;
};
