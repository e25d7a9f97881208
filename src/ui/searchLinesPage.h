#pragma once
// The content of the "Step &2. Actions" page of the office main window: the grid of search
// lines (myTree) with its row buttons, the choice between the grid and a list file as the
// source of the lines, and the option panel that shows and edits the options of the selected
// lines. The window embeds the page and gives it what it needs of the window through
// TSearchLinesHost: the `suppressed` flag, the modified flag, the window's settings object and
// the registered search-line class. Without a host the page keeps its own.
//
// Component names are the ones language files and the window's code know them by.

#include "settings/SearchLine.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QList>
#include <QTableView>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMimeData;
class QPushButton;
class QRadioButton;
class QTimer;
class TSearchLinesModel;
class TSearchLinesPage;
class TSettingsBaseWithList;
class TStrings;

class TSearchLinesHost
{
public:
    virtual ~TSearchLinesHost();
    // The window's flag that keeps control events from writing back while controls are filled.
    virtual bool isSuppressed() const = 0;
    virtual void setSuppressed(bool value) = 0;
    // Sets the window's modified flag.
    virtual void changeOccured() = 0;
    // The window's settings object, whose window-level options follow the panel; may be null.
    virtual TSettingsBaseWithList *windowSettings() const = 0;
    // The class of new lines.
    virtual TSearchLineBaseClass searchLineClass() const = 0;
    // The look-in bits a new line starts with when its class gives it none.
    virtual int defaultRanges() const { return 0; }
    // Option controls that the page does not know report here (nothing in this product).
    virtual void searchTypeChangeExtra(QObject *sender, int row) {}
};

// The colour panel of the highlight colour: shows a colour (0x00BBGGRR) and reports clicks.
class TColourPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TColourPanel(QWidget *parent = nullptr);
    int colour() const { return m_colour; }
    void setColour(int bgr);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_colour = 0;
};

// The grid: keyboard, mouse, editing and drag-and-drop rules of the search-line rows. Its
// decisions are the page's; the grid only turns Qt's events into the page's operations.
class TSearchLinesGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TSearchLinesGrid(TSearchLinesPage *page);

    bool isEditing() const { return state() == QAbstractItemView::EditingState; }
    // Ends an edit in progress, keeping its text.
    void commitEdit();
    // The text typed for the incremental search; empty when none is being collected.
    QString searchText() const { return m_searchText; }
    void keyboardSearch(const QString &search) override;
    using QTableView::edit;

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void endSearch();
    bool acceptRows(QDropEvent *event);
    TSearchLinesPage *m_page;
    QPersistentModelIndex m_pressed;
    bool m_pressedWasFocused = false;
    bool m_editing = false;
    QString m_searchText;
    QElapsedTimer m_lastKey;
    QTimer *m_searchEnd;
};

class TSearchLinesPage : public QWidget
{
    Q_OBJECT
public:
    explicit TSearchLinesPage(QWidget *parent = nullptr);
    ~TSearchLinesPage() override;

    // Null: the page's own host (its own flags, no settings, the registered "TSearchLine").
    void setHost(TSearchLinesHost *host);
    TSearchLinesHost *host() const { return m_host; }
    TSearchLinesModel *model() const { return m_model; }

    // --- components --------------------------------------------------------------------
    TSearchLinesGrid *myTree;
    QLabel *lblIncrementalSearch;
    QRadioButton *checkFromGrid;
    QRadioButton *checkFromFile;
    QLineEdit *editFromFilename;
    QWidget *gridButtons;
    QPushButton *addNode;
    QPushButton *btnInsert;
    QPushButton *deleteButton;
    QPushButton *copyButton;
    QPushButton *clearButton;
    QPushButton *importButton;
    QPushButton *exportButton;
    QPushButton *Removeleadingtrailingspaces2;
    QComboBox *searchType;
    QLabel *lblLookIn;
    QListWidget *lookInType;
    QPushButton *btnAll;
    QPushButton *btnNone;
    QCheckBox *match_case;
    QCheckBox *whole_word;
    QCheckBox *matchByte;
    QCheckBox *prompt;
    QCheckBox *SkipIfIdentical;
    QLabel *lblHighlight;
    QComboBox *highlight;
    TColourPanel *replaceHighlightColor;
    // The look-in label's caption without its count; the count of ticked parts follows it.
    QString saveLookInTranslation;
    // Takes the look-in label's caption again once the window has been translated, and
    // shows the count after it.
    void takeLookInCaption();

    // --- the grid and the window's line list ---------------------------------------------
    // Rebuilds the grid from the list, whose lines the grid then owns.
    void copyListToTree(TStrings *list);
    // Clears the list (freeing nothing) and fills it from the grid, in grid order.
    void copyTreeToList(TStrings *list);

    // --- row buttons ---------------------------------------------------------------------
    void addNodeClick();
    void btnInsertClick();
    void deleteButtonClick();
    void copyButtonClick();
    void clearButtonClick();
    // Trims the find and replacement texts and reports how many texts changed.
    void Removeleadingtrailingspaces1Click();
    void updateGridButtons();

    // --- list source ---------------------------------------------------------------------
    void checkFromFileChange(bool useFile);
    void checkFromFileClick();
    void checkFromGridClick();
    bool gridIsActiveList() const;

    // --- option panel --------------------------------------------------------------------
    // Raises a silent abort after the error when the grid is the active list and no row is
    // selected.
    void ErrorIfEmptySelection(int row);
    // From the panel to the selected rows; lookInItem is the look-in item for lookInType.
    void searchTypeChange(QObject *sender, int lookInItem = -1);
    void searchTypeClick();
    void copyToPanel(int row);
    void myTreeChange();
    void highlightChange();
    void replaceHighlightColorClick();
    void btnAllClick();
    void btnNoneClick();
    void updateLookInCount();

    // --- the grid's events ---------------------------------------------------------------
    void myTreeNewText(TSearchLineBase *line, int column);
    void myTreeHeaderClick(int column, Qt::MouseButton button);
    // Tab (forward) and Shift+Tab inside the grid.
    void tabMove(bool forward);
    // Where dragged rows go: move or copy (links are moved), rows before `before`.
    static Qt::DropAction dropEffect(Qt::KeyboardModifiers keys, bool fromThisGrid);
    void dropRows(const QMimeData *data, Qt::DropAction effect, int before, bool fromThisGrid);
    // The row matching the incremental search text, or -1; the match becomes the focused row.
    int incrementalSearch(const QString &text);
    void showSearchState(const QString &text);
    void showSearchHelp();

    // --- rows ----------------------------------------------------------------------------
    QList<int> selectedRows() const;
    int focusedRow() const;
    int focusedColumn() const;
    void setFocusedCell(int row, int column);
    void selectOnly(int row);
    // The height the word-wrapped text of a cell needs in its column.
    int cellTextHeight(int row, int column) const;
    // The row becomes as high as its higher text, between one and three default heights.
    void measureRow(int row);
    int defaultRowHeight() const;

Q_SIGNALS:
    // Editing of a cell starts (its column), ends with its text kept, or is cancelled.
    void myTreeEditing(int column);
    void myTreeEdited();
    void myTreeEditCancelled();
    void importClicked();
    void exportClicked();

private:
    friend class TSearchLinesGrid;
    class OwnHost;
    QCheckBox *optionBox(const char *name, const QString &caption);
    void setLookInItems(Qt::CheckState state);
    void rememberLookInStates();
    void lookInItemChanged(int item);
    void setBoxFromLine(QCheckBox *box, bool value);
    void startEditing(int row, int column);
    int appendNewLine(int row);

    TSearchLinesModel *m_model;
    TSearchLinesHost *m_host;
    std::unique_ptr<TSearchLinesHost> m_ownHost;
    bool m_radioGuard = false;
    QList<Qt::CheckState> m_lookInStates;
};
