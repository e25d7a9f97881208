#pragma once
// The rows of the search-line grid: one search line per row, owned by the model (removing a
// row frees its line). Rows can be kept sorted by the find or the replacement text; the
// order the user sees is the order of the lines, so ending the sorting keeps it.
//
// Rows are dragged and copied through the serialiser's binary form of their lines, so that a
// copy is a line of its own.

#include <QAbstractTableModel>
#include <QList>
#include <QSet>

class QMimeData;
class TSearchLineBase;
class TStrings;

class TSearchLinesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { colNumber = 0, colFind = 1, colReplace = 2, columnTotal = 3 };
    // The MIME type of dragged rows: the lines in the binary form, one after the other.
    static const QString mimeType;

    explicit TSearchLinesModel(QObject *parent = nullptr);
    ~TSearchLinesModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // The find text (column 1) or the replacement text (column 2); emits textChanged.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

    // --- lines ---------------------------------------------------------------------------
    TSearchLineBase *line(int row) const;
    int lineCount() const { return int(m_lines.size()); }
    // Takes the line over; returns the row it landed on (the sorted place while sorted).
    int insertLine(int row, TSearchLineBase *line);
    // Frees the line of the row.
    void deleteLine(int row);
    // Frees every line except those in `keep` (lines that stay referenced elsewhere).
    void clear(const QSet<const TSearchLineBase *> &keep = {});
    // Moves the rows (any order) to stand, in grid order, before row `before` (the count for
    // the end). Returns the first row they now stand on.
    int moveRows(QList<int> rows, int before);

    // The lines' binary form, and new lines read back from it (the caller owns them).
    static QByteArray saveLines(const QList<const TSearchLineBase *> &lines);
    static QList<TSearchLineBase *> loadLines(const QByteArray &data);

    // --- sorting -------------------------------------------------------------------------
    // The sort column (-1: none) and direction. While a column is set the rows are kept
    // sorted: a changed text or a new row is sorted into place.
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Ends the sorting; the rows keep their present order.
    void clearSortColumn() { m_sortColumn = -1; }
    // Find text (1) or replacement text (2), ordinal and case-sensitive; other columns are
    // equal; a row without a line sorts first.
    static int compareLines(const TSearchLineBase *a, const TSearchLineBase *b, int column);

Q_SIGNALS:
    // A text of a row was changed through setData (by the user, in the grid).
    void textChanged(TSearchLineBase *line, int column);

private:
    void resort();
    QList<TSearchLineBase *> m_lines;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
