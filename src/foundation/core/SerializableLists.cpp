/*
 * Implements the two list classes. TStringList keeps string and object pairs, and TObjectList
 * keeps objects. Each deletes its objects on Clear, on Delete and on destruction only when it owns
 * them. A TStringList starts non-owning and a TObjectList starts owning.
 */
#include "foundation/core/SerializableLists.h"

TStringList::~TStringList()
{
    Clear();
}

qsizetype TStringList::AddObject(const QString &s, QObject *object)
{
    m_items.append({s, object});
    return m_items.size() - 1;
}

void TStringList::Clear()
{
    QList<Item> items;
    // Swapping first leaves the list empty before any object is deleted.
    items.swap(m_items);
    if (m_ownsObjects)
        for (const Item &i : items)
            delete i.object;
}

QStringList TStringList::toStringList() const
{
    QStringList list;
    for (const Item &i : m_items)
        list.append(i.string);
    return list;
}

TObjectList::~TObjectList()
{
    Clear();
}

qsizetype TObjectList::Add(QObject *object)
{
    m_items.append(object);
    return m_items.size() - 1;
}

void TObjectList::Clear()
{
    QList<QObject *> items;
    items.swap(m_items);
    if (m_ownsObjects)
        qDeleteAll(items);
}

void TObjectList::Delete(qsizetype index)
{
    QObject *o = m_items.takeAt(index);
    if (m_ownsObjects)
        delete o;
}
