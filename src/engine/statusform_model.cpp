/*
 * Implements the two-level result list as a Qt item model: each top-level node holds its row and a
 * list of child rows. An index's internalId tells the levels apart, 0 for a top-level row and the
 * parent's position plus one for a child, and index, parent, rowCount and rowAt all decode it that
 * way. addRow and addChildRow only append, wrapping each append in begin/endInsertRows so attached
 * views see it at once.
 */
#include "engine/statusform_model.h"

TResultListModel::TResultListModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

QModelIndex TResultListModel::addRow(const TResultRow &row)
{
    const int pos = int(m_rows.size());
    beginInsertRows(QModelIndex(), pos, pos);
    m_rows.append(Node{row, {}});
    endInsertRows();
    return index(pos, 0);
}

QModelIndex TResultListModel::addChildRow(const QModelIndex &parent, const TResultRow &row)
{
    // Children only go under a valid top-level index of this model, so the tree never gets a third
    // level; any other parent returns an invalid index and adds nothing.
    if (!parent.isValid() || parent.model() != this || parent.internalId() != 0)
        return {};
    Node &node = m_rows[parent.row()];
    const int pos = int(node.children.size());
    beginInsertRows(parent, pos, pos);
    node.children.append(row);
    endInsertRows();
    return index(pos, 0, parent);
}

QModelIndex TResultListModel::lastTopLevel() const
{
    return m_rows.isEmpty() ? QModelIndex() : index(int(m_rows.size()) - 1, 0);
}

const TResultRow &TResultListModel::rowAt(const QModelIndex &index) const
{
    // A child of top-level row 2 carries internalId 3, so its row is read from m_rows[2].children.
    const quintptr parentId = index.internalId();
    if (parentId == 0)
        return m_rows.at(index.row()).row;
    return m_rows.at(int(parentId - 1)).children.at(index.row());
}

QString TResultListModel::fileNameAt(const QModelIndex &index) const
{
    // A child with an empty filename takes its parent's; the loop ends after at most two levels.
    for (QModelIndex i = index; i.isValid(); i = i.parent()) {
        const QString name = rowAt(i).filename;
        if (!name.isEmpty())
            return name;
    }
    return {};
}

QModelIndex TResultListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_rows.size() ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    if (parent.internalId() != 0)
        return {};
    if (row >= m_rows.at(parent.row()).children.size())
        return {};
    // Encodes the parent's position plus one: a child of row 0 gets internalId 1, keeping 0 free
    // for top-level rows.
    return createIndex(row, 0, quintptr(parent.row() + 1));
}

QModelIndex TResultListModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int TResultListModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_rows.size());
    if (parent.internalId() != 0)
        return 0;
    return int(m_rows.at(parent.row()).children.size());
}

int TResultListModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant TResultListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const TResultRow &row = rowAt(index);
    switch (role) {
    case Qt::DisplayRole:
        return row.shownText();
    case Qt::ToolTipRole:
        return row.filename.isEmpty() ? QVariant() : QVariant(row.filename);
    default:
        return {};
    }
}
