#pragma once
// The rows of the status window's result lists. A list is a two-level tree: top-level rows
// (one per file, or per message that belongs to no file) and child rows under them (one per
// search line that changed something, or per line of an error's details).

#include <QAbstractItemModel>
#include <QList>
#include <QString>

struct TResultRow
{
    int number = 0;      // the file's number in the run; 0 for rows that belong to no file
    QString filename;    // the local name, or the SharePoint address (without credentials)
    QString text;        // the row's message; may be empty
    QString term;        // the find text of a per-line child row, else empty
    int count = -1;      // the change count; -1 for rows without one
    QString displayName; // what the row shows when it has no text

    // The text the lists show for this row.
    QString shownText() const { return text.isEmpty() ? displayName : text; }
};

class TResultListModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit TResultListModel(QObject *parent = nullptr);

    // Appends a top-level row and returns its index.
    QModelIndex addRow(const TResultRow &row);
    // Appends a child row under the top-level row `parent`.
    QModelIndex addChildRow(const QModelIndex &parent, const TResultRow &row);
    // The last top-level row, invalid when the list is empty.
    QModelIndex lastTopLevel() const;

    int topLevelCount() const { return int(m_rows.size()); }
    const TResultRow &topLevelRow(int i) const { return m_rows.at(i).row; }
    const QList<TResultRow> &childRows(int i) const { return m_rows.at(i).children; }

    // The row of an index of this model.
    const TResultRow &rowAt(const QModelIndex &index) const;
    // The file name of the row, or of its parent when the row has none.
    QString fileNameAt(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    struct Node
    {
        TResultRow row;
        QList<TResultRow> children;
    };
    // internalId of an index: 0 for a top-level row, else the parent's position + 1.
    QList<Node> m_rows;
};
