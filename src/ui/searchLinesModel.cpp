/*
 * Keeps an owned list of search-line pointers and shows it as a flat three-column table: a 1-based
 * row number, then each line's find text and replacement text. Structural edits such as
 * insertLine, deleteLine, moveRows and clear keep the model signals and persistent indexes right.
 * While a sort column is set, setData and insertLine call resort, so the rows stay ordered without
 * the view asking. Drags carry the selected lines in the binary form that saveLines writes. Drops
 * read them back through loadLines, which builds new line objects, so a dropped row never shares a
 * line with its source.
 */
#include "ui/searchLinesModel.h"

#include "foundation/core/LoadStrings.h"
#include "settings/SearchLine.h"

#include <QBuffer>
#include <QColor>
#include <QMimeData>

#include <algorithm>
#include <memory>

const QString TSearchLinesModel::mimeType = QStringLiteral("application/x-zandrel-search-lines");

TSearchLinesModel::TSearchLinesModel(QObject *parent) : QAbstractTableModel(parent) {}

TSearchLinesModel::~TSearchLinesModel()
{
    // Every line still in the list belongs to the model, so each one left is freed here; clear
    // with a keep set is the only path that lets lines go without freeing them.
    qDeleteAll(m_lines);
}

int TSearchLinesModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent has no child rows.
    return parent.isValid() ? 0 : int(m_lines.size());
}

int TSearchLinesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnTotal;
}

QVariant TSearchLinesModel::data(const QModelIndex &index, int role) const
{
    // A row without a line, or a row past the end, yields no data for any role.
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const TSearchLineBase *l = m_lines.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // The number comes from the row's position, not from the line, so inserting or deleting a
        // row renumbers every row after it; that is why insertLine and deleteLine emit dataChanged
        // on the number column.
        if (index.column() == colNumber)
            return index.row() + 1;
        // A row whose pointer is null shows empty texts but still gets its number.
        if (!l)
            return QString();
        return index.column() == colFind ? l->Search_Box : l->Replace_Box;
    case Qt::BackgroundRole:
        // Every second row on a very light blue, so long lists stay readable.
        if (index.row() % 2 == 1)
            return QColor(0xEE, 0xEE, 0xFF);
        return {};
    default:
        return {};
    }
}

QVariant TSearchLinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display and tooltip captions are replaced, with translated texts and English
    // defaults; every other case goes to the base class.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case colNumber:
        return TranslateStr(61001, QStringLiteral("N"));
    case colFind:
        return TranslateStr(61002, QStringLiteral("Find what"));
    case colReplace:
        return TranslateStr(61003, QStringLiteral("Replace with"));
    }
    return {};
}

Qt::ItemFlags TSearchLinesModel::flags(const QModelIndex &index) const
{
    // The area outside any row accepts drops, so rows can be dropped below the last row or into an
    // empty grid.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // The number column can be selected and dragged but never edited.
    if (index.column() == colFind || index.column() == colReplace)
        f |= Qt::ItemIsEditable;
    return f;
}

bool TSearchLinesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= m_lines.size())
        return false;
    TSearchLineBase *l = m_lines.at(index.row());
    if (!l || (index.column() != colFind && index.column() != colReplace))
        return false;
    (index.column() == colFind ? l->Search_Box : l->Replace_Box) = value.toString();
    Q_EMIT dataChanged(index, index);
    Q_EMIT textChanged(l, index.column());
    // If the grid is sorted by the edited column, the row moves to its new sorted place right
    // after the edit.
    if (m_sortColumn == index.column())
        resort();
    return true;
}

QStringList TSearchLinesModel::mimeTypes() const
{
    return {mimeType};
}

QMimeData *TSearchLinesModel::mimeData(const QModelIndexList &indexes) const
{
    // The selection has one index per cell, so each row is collected once and the rows are sorted,
    // which keeps the dragged lines in grid order.
    QList<int> rows;
    for (const QModelIndex &i : indexes)
        if (i.isValid() && !rows.contains(i.row()))
            rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    QList<const TSearchLineBase *> lines;
    // Rows without a line are left out of the drag data.
    for (int r : rows)
        if (m_lines.at(r))
            lines.append(m_lines.at(r));
    auto *mime = new QMimeData;
    mime->setData(mimeType, saveLines(lines));
    return mime;
}

Qt::DropActions TSearchLinesModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions TSearchLinesModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

TSearchLineBase *TSearchLinesModel::line(int row) const
{
    return row >= 0 && row < m_lines.size() ? m_lines.at(row) : nullptr;
}

int TSearchLinesModel::insertLine(int row, TSearchLineBase *line)
{
    // The row is clamped, so -5 inserts at the top and any row past the end appends.
    row = std::clamp(row, 0, lineCount());
    beginInsertRows(QModelIndex(), row, row);
    m_lines.insert(row, line);
    endInsertRows();
    // The rows below the new one moved down by one, so their numbers are repainted.
    if (row + 1 < lineCount())
        Q_EMIT dataChanged(index(row + 1, colNumber), index(lineCount() - 1, colNumber));
    // When sorted, the line is moved into its sorted place at once, and the row it ends up on is
    // found again by its pointer.
    if (m_sortColumn >= 0) {
        resort();
        row = int(m_lines.indexOf(line));
    }
    return row;
}

void TSearchLinesModel::deleteLine(int row)
{
    if (row < 0 || row >= lineCount())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    // The unique_ptr frees the line only when this scope ends, after endRemoveRows, so no view
    // sees a row that points to a freed line.
    std::unique_ptr<TSearchLineBase> freed(m_lines.takeAt(row));
    endRemoveRows();
    if (row < lineCount())
        Q_EMIT dataChanged(index(row, colNumber), index(lineCount() - 1, colNumber));
}

void TSearchLinesModel::clear(const QSet<const TSearchLineBase *> &keep)
{
    beginResetModel();
    // Kept lines are only dropped from the list, not deleted, because another owner still refers
    // to them.
    for (TSearchLineBase *l : std::as_const(m_lines))
        if (!keep.contains(l))
            delete l;
    m_lines.clear();
    endResetModel();
}

int TSearchLinesModel::moveRows(QList<int> rows, int before)
{
    // Sorting and removing duplicates gives each moved row once, in grid order, whatever order the
    // caller passed.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<TSearchLineBase *> moving;
    for (int r : rows)
        if (r >= 0 && r < lineCount())
            moving.append(m_lines.at(r));
    if (moving.isEmpty())
        return -1;
    Q_EMIT layoutAboutToBeChanged();
    // The persistent indexes are recorded before the list changes so that they can be mapped again
    // by line pointer afterwards.
    const QModelIndexList before_ = persistentIndexList();
    QList<TSearchLineBase *> rest;
    int target = before;
    // Each moved row above the target lowers the insertion point by one. Example: rows {1,3} of 5
    // moved before 4 leave rest = rows 0,2,4 and target 4-2 = 2, so the order becomes 0,2,1,3,4
    // and the method returns 2.
    for (int r = 0; r < lineCount(); ++r) {
        if (rows.contains(r)) {
            if (r < before)
                --target;
        } else {
            rest.append(m_lines.at(r));
        }
    }
    // The clamp keeps the target inside the remaining rows, so a before larger than the row count
    // appends the moved rows.
    target = std::clamp(target, 0, int(rest.size()));
    QList<TSearchLineBase *> old = m_lines;
    m_lines = rest;
    for (int i = 0; i < moving.size(); ++i)
        m_lines.insert(target + i, moving.at(i));
    QModelIndexList after;
    for (const QModelIndex &i : before_)
        after.append(index(int(m_lines.indexOf(old.at(i.row()))), i.column()));
    changePersistentIndexList(before_, after);
    Q_EMIT layoutChanged();
    return target;
}

QByteArray TSearchLinesModel::saveLines(const QList<const TSearchLineBase *> &lines)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    for (const TSearchLineBase *l : lines)
        const_cast<TSearchLineBase *>(l)->SaveToStream(buffer, smBinary);
    return buffer.data();
}

QList<TSearchLineBase *> TSearchLinesModel::loadLines(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QList<TSearchLineBase *> lines;
    try {
        while (!buffer.atEnd()) {
            // The loop stops at the end of the data or at the first object the stream fails to
            // give back.
            std::unique_ptr<TSerializableObject> o(TSerializableObject::LoadFromStream(buffer));
            if (!o)
                break;
            // Objects that are not search lines are freed by the unique_ptr; only search lines are
            // released and kept.
            if (auto *l = qobject_cast<TSearchLineBase *>(o.get())) {
                o.release();
                lines.append(l);
            }
        }
    } catch (...) {
        // If reading fails part way, the lines made so far are freed before the exception is
        // passed on, so the caller gets either every line or none.
        qDeleteAll(lines);
        throw;
    }
    return lines;
}

int TSearchLinesModel::compareLines(const TSearchLineBase *a, const TSearchLineBase *b, int column)
{
    // A null line sorts before any real line: a null, b real gives 0-1 = -1; two nulls compare
    // equal.
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    if (column == colFind)
        return a->Search_Box.compare(b->Search_Box, Qt::CaseSensitive);
    if (column == colReplace)
        return a->Replace_Box.compare(b->Replace_Box, Qt::CaseSensitive);
    return 0;
}

void TSearchLinesModel::sort(int column, Qt::SortOrder order)
{
    // Both values are stored, so later edits and inserts keep this order.
    m_sortColumn = column;
    m_sortOrder = order;
    resort();
}

void TSearchLinesModel::resort()
{
    if (m_sortColumn < 0)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    const QList<TSearchLineBase *> old = m_lines;
    const int column = m_sortColumn;
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    // stable_sort leaves rows with equal keys in their present order; descending swaps the test
    // instead of reversing, so rows with equal keys keep that order too.
    std::stable_sort(m_lines.begin(), m_lines.end(), [&](const TSearchLineBase *a, const TSearchLineBase *b) {
        const int c = compareLines(a, b, column);
        return descending ? c > 0 : c < 0;
    });
    QModelIndexList after;
    for (const QModelIndex &i : before)
        after.append(index(int(m_lines.indexOf(old.at(i.row()))), i.column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
