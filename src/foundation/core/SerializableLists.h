#pragma once
// The two list classes that persistent objects hold: a string list whose entries may carry an
// object, and an object list. Both can own their objects (the serialiser makes them owning).
// They are QObjects so that a Q_PROPERTY of pointer type names them through the meta-object
// system.

#include <QList>
#include <QObject>
#include <QString>

class TStrings : public QObject
{
    Q_OBJECT
public:
    explicit TStrings(QObject *parent = nullptr) : QObject(parent) {}

    virtual qsizetype Count() const = 0;
    virtual QString Strings(qsizetype index) const = 0;
    virtual QObject *Objects(qsizetype index) const = 0;
    virtual qsizetype AddObject(const QString &s, QObject *object) = 0;
    virtual void Clear() = 0;
    qsizetype Add(const QString &s) { return AddObject(s, nullptr); }
};

class TStringList : public TStrings
{
    Q_OBJECT
public:
    explicit TStringList(QObject *parent = nullptr) : TStrings(parent) {}
    explicit TStringList(bool ownsObjects, QObject *parent = nullptr) : TStrings(parent), m_ownsObjects(ownsObjects) {}
    ~TStringList() override;

    qsizetype Count() const override { return m_items.size(); }
    QString Strings(qsizetype index) const override { return m_items.at(index).string; }
    QObject *Objects(qsizetype index) const override { return m_items.at(index).object; }
    qsizetype AddObject(const QString &s, QObject *object) override;
    void Clear() override;
    void SetString(qsizetype index, const QString &s) { m_items[index].string = s; }
    QStringList toStringList() const;

    bool OwnsObjects() const { return m_ownsObjects; }
    void SetOwnsObjects(bool owns) { m_ownsObjects = owns; }

private:
    struct Item
    {
        QString string;
        QObject *object = nullptr;
    };
    QList<Item> m_items;
    bool m_ownsObjects = false;
};

class TObjectList : public QObject
{
    Q_OBJECT
public:
    explicit TObjectList(QObject *parent = nullptr) : QObject(parent) {}
    explicit TObjectList(bool ownsObjects, QObject *parent = nullptr) : QObject(parent), m_ownsObjects(ownsObjects) {}
    ~TObjectList() override;

    qsizetype Count() const { return m_items.size(); }
    QObject *Items(qsizetype index) const { return m_items.at(index); }
    qsizetype Add(QObject *object);
    // Frees the entries when the list owns them.
    void Clear();
    void Delete(qsizetype index);

    bool OwnsObjects() const { return m_ownsObjects; }
    void SetOwnsObjects(bool owns) { m_ownsObjects = owns; }

    // A typed list takes only entries of this class (or its descendants) from a file; null
    // (the default) accepts any serialisable object.
    const QMetaObject *ElementClass() const { return m_elementClass; }
    void SetElementClass(const QMetaObject *elementClass) { m_elementClass = elementClass; }

private:
    QList<QObject *> m_items;
    bool m_ownsObjects = true;
    const QMetaObject *m_elementClass = nullptr;
};
