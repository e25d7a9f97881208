/*
 * Builds the search-lines page: a grid over TSearchLinesModel, the row buttons, a radio choice
 * between the grid and a list file, and an option panel for the lines that are selected. Selecting
 * rows fills the panel through copyToPanel while the host is suppressed, and controls whose lines
 * differ are shown grey. Changing a panel control calls searchTypeChange, which writes that one
 * setting into every selected line and, if the host has window settings, into them too. The host,
 * which is the window or the page's own OwnHost, is told of each change and supplies the line
 * class and the settings. Drag and drop uses the model's binary MIME form: a move inside the grid
 * reorders lines, and any other drop inserts new lines.
 */
#include "ui/searchLinesPage.h"

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/LoadStrings.h"
#include "foundation/core/SerializableLists.h"
#include "foundation/core/StdRegistry.h"
#include "platform/rtl/Exceptions.h"
#include "settings/settings.h"
#include "ui/searchLinesModel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Runs a handler of a user action: no exception crosses the event loop; silent aborts end
// the action without a word.
template <class F> void guarded(F &&f)
{
    // Only exceptions derived from std::exception are caught here and passed to the application's
    // handler.
    try {
        f();
    } catch (const std::exception &e) {
        HandleApplicationException(e);
    }
}

// Sets the window's suppressed flag for a scope and puts back what it was.
class Suppress
{
public:
    // The old flag is read before it is set, so nested scopes each put back what they found and
    // the outermost one restores the original value.
    explicit Suppress(TSearchLinesHost *host) : m_host(host), m_old(host->isSuppressed()) { host->setSuppressed(true); }
    ~Suppress() { m_host->setSuppressed(m_old); }

private:
    TSearchLinesHost *m_host;
    bool m_old;
};

QColor toQColor(int bgr)
{
    // The int holds red in the low byte, green in the next byte and blue in bits 16 to 23;
    // 0x203040 gives red 0x40, green 0x30, blue 0x20.
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

int fromQColor(const QColor &c)
{
    // This is the reverse of toQColor; the alpha channel is dropped.
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// Leading and trailing blanks: spaces and control characters.
QString trimBlanks(const QString &s)
{
    qsizetype first = 0;
    qsizetype last = s.size();
    // Any code unit up to 0x20 counts as blank, so "\t ab \n" becomes "ab", and a string made only
    // of blanks becomes empty because first reaches last.
    while (first < last && s.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && s.at(last - 1).unicode() <= 0x20)
        --last;
    return s.mid(first, last - first);
}

} // namespace

TSearchLinesHost::~TSearchLinesHost() = default;

class TSearchLinesPage::OwnHost : public TSearchLinesHost
{
public:
    bool isSuppressed() const override { return suppressed; }
    void setSuppressed(bool value) override { suppressed = value; }
    // A standalone page only records that something changed; it has no window settings, so option
    // changes and Trim touch the lines alone.
    void changeOccured() override { modified = true; }
    TSettingsBaseWithList *windowSettings() const override { return nullptr; }
    TSearchLineBaseClass searchLineClass() const override
    {
        // The line class is looked up by its registered name; if none is registered, appendNewLine
        // throws when it finds no factory.
        return FindSerializableClass(QStringLiteral("TSearchLine"));
    }
    bool suppressed = false;
    bool modified = false;
};

// --- colour panel ---------------------------------------------------------------------------

TColourPanel::TColourPanel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    setMinimumSize(40, 20);
    setCursor(Qt::PointingHandCursor);
}

void TColourPanel::setColour(int bgr)
{
    // Bits above the low 24 are dropped, so the stored value always fits the layout that toQColor
    // expects.
    m_colour = bgr & 0xFFFFFF;
    QPalette p = palette();
    // The Window role is what the auto-filled background uses, so the panel shows the colour over
    // its whole area.
    p.setColor(QPalette::Window, toQColor(m_colour));
    setPalette(p);
}

void TColourPanel::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // clicked fires only if the button is released inside the panel, so pressing and dragging out
    // cancels the click.
    if (rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

// --- grid -----------------------------------------------------------------------------------

TSearchLinesGrid::TSearchLinesGrid(TSearchLinesPage *page) : QTableView(page), m_page(page), m_searchEnd(new QTimer(this))
{
    setObjectName(QStringLiteral("myTree"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setShowGrid(true);
    setWordWrap(true);
    setTabKeyNavigation(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(true);
    setDragDropOverwriteMode(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    // No sort indicator at first, which matches the model's sort column of -1.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // The single-shot timer ends an incremental search once typing pauses; keyboardSearch restarts
    // it on each key.
    m_searchEnd->setSingleShot(true);
    connect(m_searchEnd, &QTimer::timeout, this, &TSearchLinesGrid::endSearch);
}

void TSearchLinesGrid::commitEdit()
{
    // This commits and closes the open editor of the current cell; tabMove calls it so the typed
    // text reaches the model before the focus moves.
    if (!isEditing())
        return;
    if (QWidget *editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

bool TSearchLinesGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    const bool started = QTableView::edit(index, trigger, event);
    // m_editing makes myTreeEditing fire once per edit session, even if edit is asked again while
    // an editor is already open.
    if (started && !m_editing && isEditing()) {
        m_editing = true;
        Q_EMIT m_page->myTreeEditing(index.column());
    }
    return started;
}

void TSearchLinesGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab and Shift+Tab in an editor move the edit by the grid's own rule.
    const bool tab = hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem;
    // Tab hints are turned into NoHint so the base view does not move to another cell itself;
    // tabMove does that after the edit has ended.
    QTableView::closeEditor(editor, tab ? QAbstractItemDelegate::NoHint : hint);
    // The session flag is cleared before tabMove starts the next edit, so the next editor emits
    // myTreeEditing again.
    if (m_editing) {
        m_editing = false;
        // RevertModelCache is the hint for an edit that was cancelled; any other hint counts as a
        // finished edit.
        if (hint == QAbstractItemDelegate::RevertModelCache)
            Q_EMIT m_page->myTreeEditCancelled();
        else
            Q_EMIT m_page->myTreeEdited();
    }
    if (tab)
        guarded([&] { m_page->tabMove(hint == QAbstractItemDelegate::EditNextItem); });
}

bool TSearchLinesGrid::focusNextPrevChild(bool next)
{
    // Only Tab and Shift+Tab pressed in the grid itself arrive here with the grid focused.
    if (hasFocus() && (m_page->focusedRow() >= 0 || (next && model()->rowCount() == 0))) {
        guarded([&] {
            if (model()->rowCount() == 0)
                m_page->addNodeClick();
            else
                m_page->tabMove(next);
        });
        return true;
    }
    return QTableView::focusNextPrevChild(next);
}

void TSearchLinesGrid::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    // Enter starts editing a text cell instead of the base view's move; on the number column the
    // key goes to the base view.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !isEditing() && current.isValid() &&
        (current.column() == TSearchLinesModel::colFind || current.column() == TSearchLinesModel::colReplace)) {
        edit(current);
        event->accept();
        return;
    }
    // Delete removes rows only while no editor is open, so inside an editor it still deletes
    // characters.
    if (event->key() == Qt::Key_Delete && !isEditing()) {
        guarded([&] { m_page->deleteButtonClick(); });
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TSearchLinesGrid::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex at = indexAt(event->position().toPoint());
    m_pressed = at;
    // This is taken before the base handler moves the current cell: true only if the pressed cell
    // was already current and selected.
    m_pressedWasFocused = at.isValid() && at == currentIndex() && selectionModel()->isSelected(at);
    QTableView::mousePressEvent(event);
}

void TSearchLinesGrid::mouseReleaseEvent(QMouseEvent *event)
{
    QTableView::mouseReleaseEvent(event);
    // A click on the focused cell edits it at once.
    const QModelIndex at = indexAt(event->position().toPoint());
    // The first click on a cell only makes it current; the second click on the same cell, without
    // modifiers, opens the editor.
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier && m_pressedWasFocused &&
        at == m_pressed && !isEditing())
        edit(at);
    m_pressedWasFocused = false;
}

void TSearchLinesGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // The two text columns share what the row-number column leaves, so the grid never needs
    // to scroll sideways (an edit scrolled "N" out of sight).
    const int half = std::max(0, (viewport()->width() - columnWidth(TSearchLinesModel::colNumber)) / 2);
    setColumnWidth(TSearchLinesModel::colFind, half);
    setColumnWidth(TSearchLinesModel::colReplace, half);
}

void TSearchLinesGrid::keyboardSearch(const QString &search)
{
    if (search.isEmpty())
        return;
    // Keys typed within the platform's keyboard interval add to the search text, and a longer
    // pause starts it again: "a" then "b" quickly gives "ab", and "c" after a pause gives "c".
    if (!m_lastKey.isValid() || m_lastKey.elapsed() > QApplication::keyboardInputInterval())
        m_searchText.clear();
    m_lastKey.start();
    m_searchText += search;
    m_page->showSearchState(m_searchText);
    m_page->incrementalSearch(m_searchText);
    m_searchEnd->start(QApplication::keyboardInputInterval());
}

void TSearchLinesGrid::endSearch()
{
    m_searchText.clear();
    m_page->showSearchState(QString());
}

void TSearchLinesGrid::startDrag(Qt::DropActions)
{
    const QModelIndexList indexes = selectionModel()->selectedIndexes();
    if (indexes.isEmpty())
        return;
    auto *drag = new QDrag(this);
    // The drag carries the serialised lines, not row numbers. Unlike the base view, nothing is
    // removed after exec returns.
    drag->setMimeData(model()->mimeData(indexes));
    // The drop does all the work, moves included (see dropEvent).
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
}

bool TSearchLinesGrid::acceptRows(QDropEvent *event)
{
    // Any drag of rows is accepted, with the effect of the keys held.
    if (!event->mimeData()->hasFormat(TSearchLinesModel::mimeType)) {
        event->ignore();
        return false;
    }
    // The drop action is chosen from the keys held and from whether the drag started in this grid.
    event->setDropAction(TSearchLinesPage::dropEffect(event->modifiers(), event->source() == this));
    event->accept();
    return true;
}

void TSearchLinesGrid::dragEnterEvent(QDragEnterEvent *event)
{
    acceptRows(event);
}

void TSearchLinesGrid::dragMoveEvent(QDragMoveEvent *event)
{
    // The base call draws the indicator and scrolls; acceptRows then overrides its accept or
    // ignore decision.
    QTableView::dragMoveEvent(event); // drop indicator and scrolling
    acceptRows(event);
}

void TSearchLinesGrid::dropEvent(QDropEvent *event)
{
    if (!acceptRows(event))
        return;
    const QModelIndex at = indexAt(event->position().toPoint());
    // A drop on empty space appends. A drop below a row goes after it and any other drop on a row
    // goes before it, so below row 2 gives before = 3.
    int before = model()->rowCount();
    if (at.isValid())
        before = dropIndicatorPosition() == QAbstractItemView::BelowItem ? at.row() + 1 : at.row();
    const bool fromHere = event->source() == this;
    guarded([&] { m_page->dropRows(event->mimeData(), event->dropAction(), before, fromHere); });
    // The rows are in place already: the drag source must not remove anything.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The base dropEvent is not called, so the drag state and auto-scroll are ended here.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

// --- page -----------------------------------------------------------------------------------

TSearchLinesPage::TSearchLinesPage(QWidget *parent)
    : QWidget(parent), m_model(new TSearchLinesModel(this)), m_ownHost(new OwnHost)
{
    // Until setHost gives another host, the page reports to its own host.
    m_host = m_ownHost.get();
    setObjectName(QStringLiteral("searchLinesPage"));

    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    auto button = [&](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };

    // Left: list source, grid and row buttons.
    checkFromGrid = static_cast<QRadioButton *>(named(new QRadioButton(QStringLiteral("Using these values"), this), "checkFromGrid"));
    checkFromFile = static_cast<QRadioButton *>(
        named(new QRadioButton(QStringLiteral("Or, use this search/replace list"), this), "checkFromFile"));
    editFromFilename = static_cast<QLineEdit *>(named(new QLineEdit(this), "editFromFilename"));
    myTree = new TSearchLinesGrid(this);
    myTree->setModel(m_model);
    // The two text widths last only until the first resize, which shares the width between the
    // text columns.
    myTree->setColumnWidth(TSearchLinesModel::colNumber, 45);
    myTree->setColumnWidth(TSearchLinesModel::colFind, 200);
    myTree->setColumnWidth(TSearchLinesModel::colReplace, 200);
    lblIncrementalSearch = static_cast<QLabel *>(named(new QLabel(this), "lblIncrementalSearch"));

    addNode = button("addNode", QStringLiteral("+"));
    btnInsert = button("btnInsert", QStringLiteral("&Insert"));
    deleteButton = button("deleteButton", QStringLiteral("&Delete"));
    copyButton = button("copyButton", QStringLiteral("&Copy"));
    clearButton = button("clearButton", QStringLiteral("C&lear All"));
    importButton = button("importButton", QStringLiteral("Import"));
    exportButton = button("exportButton", QStringLiteral("Export"));
    Removeleadingtrailingspaces2 = button("Removeleadingtrailingspaces2", QStringLiteral("Trim"));
    gridButtons = named(new QWidget(this), "gridButtons");
    auto *buttonRow = new QHBoxLayout(gridButtons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    for (QPushButton *b : {addNode, btnInsert, deleteButton, copyButton, clearButton, importButton, exportButton,
                           Removeleadingtrailingspaces2}) {
        // The buttons are moved under gridButtons, so disabling that widget in checkFromFileChange
        // disables them all. TabFocus keeps a mouse click on a button from taking focus from the
        // grid.
        b->setParent(gridButtons);
        b->setFocusPolicy(Qt::TabFocus);
        buttonRow->addWidget(b);
    }
    buttonRow->addStretch();

    auto *left = new QVBoxLayout;
    left->addWidget(checkFromGrid);
    left->addWidget(myTree, 1);
    left->addWidget(lblIncrementalSearch);
    left->addWidget(gridButtons);
    left->addWidget(checkFromFile);
    left->addWidget(editFromFilename);

    // Right: the option panel.
    auto *panel = named(new QWidget(this), "optionPanel");
    auto *grid = new QGridLayout(panel);
    searchType = static_cast<QComboBox *>(named(new QComboBox(panel), "searchType"));
    searchType->addItems({QStringLiteral("Normal search"), QStringLiteral("Tressel wildcards"),
                          QStringLiteral("Perl regex wildcards")});
    lblLookIn = static_cast<QLabel *>(named(new QLabel(QStringLiteral("Look in"), panel), "lblLookIn"));
    lookInType = static_cast<QListWidget *>(named(new QListWidget(panel), "lookInType"));
    for (const char *part : {"Cells", "Hyperlink addresses", "Shapes and Text boxes", "Headers", "Footers",
                             "Built in properties", "Custom properties", "Links (OLE and DDE)", "Chart Titles",
                             "Defined Names", "Code modules", "Sheet Names", "Data sources"}) {
        auto *item = new QListWidgetItem(QString::fromLatin1(part), lookInType);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    // This is the baseline that lookInItemChanged compares against, so the unchecked items set up
    // here are not taken as user changes.
    rememberLookInStates();
    btnAll = button("btnAll", QStringLiteral("All"));
    btnAll->setToolTip(QStringLiteral("Check all the Look In locations"));
    btnNone = button("btnNone", QStringLiteral("None"));
    match_case = optionBox("match_case", QStringLiteral("Match case"));
    whole_word = optionBox("whole_word", QStringLiteral("Match whole words only"));
    matchByte = optionBox("matchByte", QStringLiteral("Match half/full width forms"));
    prompt = optionBox("prompt", QStringLiteral("Prompt on replace"));
    SkipIfIdentical = optionBox("SkipIfIdentical", QStringLiteral("Skip prompt if identical"));
    lblHighlight = static_cast<QLabel *>(named(new QLabel(QStringLiteral("&Highlight"), panel), "lblHighlight"));
    highlight = static_cast<QComboBox *>(named(new QComboBox(panel), "highlight"));
    lblHighlight->setBuddy(highlight);
    highlight->addItems({QStringLiteral("No"), QStringLiteral("Yes"), QStringLiteral("Remove highlight")});
    replaceHighlightColor = static_cast<TColourPanel *>(named(new TColourPanel(panel), "replaceHighlightColor"));
    // The panel is hidden until highlight index 1 is chosen; copyToPanel and highlightChange keep
    // this in step.
    replaceHighlightColor->setColour(65535);
    replaceHighlightColor->hide();

    int r = 0;
    grid->addWidget(searchType, r++, 0, 1, 2);
    grid->addWidget(lblLookIn, r++, 0, 1, 2);
    grid->addWidget(lookInType, r++, 0, 1, 2);
    grid->addWidget(btnAll, r, 0);
    grid->addWidget(btnNone, r++, 1);
    for (QCheckBox *box : {match_case, whole_word, matchByte, prompt, SkipIfIdentical}) {
        box->setParent(panel);
        grid->addWidget(box, r++, 0, 1, 2);
    }
    btnAll->setParent(panel);
    btnNone->setParent(panel);
    grid->addWidget(lblHighlight, r++, 0, 1, 2);
    grid->addWidget(highlight, r, 0);
    grid->addWidget(replaceHighlightColor, r++, 1);
    grid->setRowStretch(r, 1);

    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addWidget(panel);

    // The caption is stored before a count is added, so updateLookInCount can append " (n)" to it
    // again each time.
    saveLookInTranslation = lblLookIn->text();
    checkFromGrid->setChecked(true);

    // The grid's popup menu.
    auto *searchHelp = new QAction(QStringLiteral("&Search"), myTree);
    searchHelp->setObjectName(QStringLiteral("Search1"));
    myTree->addAction(searchHelp);
    myTree->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(searchHelp, &QAction::triggered, this, [this] { guarded([this] { showSearchHelp(); }); });

    // Events.
    connect(m_model, &TSearchLinesModel::textChanged, this, &TSearchLinesPage::myTreeNewText);
    // Inserted rows, and every row after a reset, get a height that fits their texts.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        for (int row = first; row <= last; ++row)
            measureRow(row);
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        for (int row = 0; row < m_model->lineCount(); ++row)
            measureRow(row);
    });
    // A change of selection fills the option panel from the selected lines.
    connect(myTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { guarded([this] { myTreeChange(); }); });
    connect(myTree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { updateGridButtons(); });
    connect(myTree->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { myTreeHeaderClick(column, Qt::LeftButton); });
    // The number column is held between 45 and 50 pixels whatever the user drags it to.
    connect(myTree->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (column == TSearchLinesModel::colNumber && (size < 45 || size > 50))
            myTree->setColumnWidth(column, std::clamp(size, 45, 50));
    });

    // Each button runs its handler inside guarded, so an exception ends only that action.
    auto click = [this](QAbstractButton *b, void (TSearchLinesPage::*handler)()) {
        connect(b, &QAbstractButton::clicked, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    click(addNode, &TSearchLinesPage::addNodeClick);
    click(btnInsert, &TSearchLinesPage::btnInsertClick);
    click(deleteButton, &TSearchLinesPage::deleteButtonClick);
    click(copyButton, &TSearchLinesPage::copyButtonClick);
    click(clearButton, &TSearchLinesPage::clearButtonClick);
    click(Removeleadingtrailingspaces2, &TSearchLinesPage::Removeleadingtrailingspaces1Click);
    click(checkFromFile, &TSearchLinesPage::checkFromFileClick);
    click(checkFromGrid, &TSearchLinesPage::checkFromGridClick);
    click(btnAll, &TSearchLinesPage::btnAllClick);
    click(btnNone, &TSearchLinesPage::btnNoneClick);
    click(importButton, &TSearchLinesPage::importClicked);
    click(exportButton, &TSearchLinesPage::exportClicked);
    for (QCheckBox *box : {match_case, whole_word, matchByte, prompt, SkipIfIdentical})
        connect(box, &QAbstractButton::clicked, this, [this, box] { guarded([&] { searchTypeChange(box); }); });
    connect(searchType, &QComboBox::activated, this, [this] { guarded([this] { searchTypeChange(searchType); }); });
    connect(highlight, &QComboBox::activated, this, [this] { guarded([this] { highlightChange(); }); });
    connect(replaceHighlightColor, &TColourPanel::clicked, this,
            [this] { guarded([this] { replaceHighlightColorClick(); }); });
    // itemChanged also fires on text changes; lookInItemChanged filters out everything that is not
    // a new tick state.
    connect(lookInType, &QListWidget::itemChanged, this,
            [this](QListWidgetItem *item) { guarded([&] { lookInItemChanged(lookInType->row(item)); }); });

    updateLookInCount();
    updateGridButtons();
}

TSearchLinesPage::~TSearchLinesPage()
{
    // The grid goes before the model it shows.
    delete myTree;
}

QCheckBox *TSearchLinesPage::optionBox(const char *name, const QString &caption)
{
    auto *box = new QCheckBox(caption, this);
    box->setObjectName(QLatin1String(name));
    return box;
}

void TSearchLinesPage::setHost(TSearchLinesHost *host)
{
    // A null host puts the page back on its own host.
    m_host = host ? host : m_ownHost.get();
}

// --- the grid and the window's line list ------------------------------------------------------

void TSearchLinesPage::copyListToTree(TStrings *list)
{
    // Painting is paused so the grid is not redrawn once per inserted row.
    myTree->setUpdatesEnabled(false);
    QList<TSearchLineBase *> lines;
    QSet<const TSearchLineBase *> keep;
    for (qsizetype i = 0; i < list->Count(); ++i) {
        // An object that is not a search line gives a null pointer, which the model shows as a row
        // with empty texts.
        auto *line = qobject_cast<TSearchLineBase *>(list->Objects(i));
        lines.append(line);
        keep.insert(line);
    }
    // Lines the list still refers to (the grid's own, copied into it earlier) must not be freed.
    m_model->clear(keep);
    // Each line is appended; when a sort column is set, each insert is sorted into place.
    for (TSearchLineBase *line : lines)
        m_model->insertLine(m_model->lineCount(), line);
    myTree->setUpdatesEnabled(true);
    updateGridButtons();
}

void TSearchLinesPage::copyTreeToList(TStrings *list)
{
    // The list gets the same line pointers the model owns, with each find text as the string, so
    // later edits show in both; this is why copyListToTree passes these lines to clear as ones to
    // keep.
    list->Clear();
    for (int row = 0; row < m_model->lineCount(); ++row) {
        TSearchLineBase *line = m_model->line(row);
        list->AddObject(line ? line->Search_Box : QString(), line);
    }
}

// --- rows ---------------------------------------------------------------------------------------

QList<int> TSearchLinesPage::selectedRows() const
{
    QList<int> rows;
    // selectedIndexes has one entry per cell, so each row is added once. Ascending order lets
    // deleteButtonClick delete from the end and lets the panel read the topmost selected line
    // first.
    for (const QModelIndex &i : myTree->selectionModel()->selectedIndexes())
        if (!rows.contains(i.row()))
            rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TSearchLinesPage::focusedRow() const
{
    const QModelIndex c = myTree->currentIndex();
    return c.isValid() ? c.row() : -1;
}

int TSearchLinesPage::focusedColumn() const
{
    const QModelIndex c = myTree->currentIndex();
    return c.isValid() ? c.column() : -1;
}

void TSearchLinesPage::setFocusedCell(int row, int column)
{
    if (row < 0 || row >= m_model->lineCount()) {
        // NoUpdate moves only the current cell and leaves the selection as it is; a row out of
        // range clears the current cell.
        myTree->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    myTree->selectionModel()->setCurrentIndex(m_model->index(row, std::clamp(column, 0, 2)), QItemSelectionModel::NoUpdate);
}

void TSearchLinesPage::selectOnly(int row)
{
    if (row < 0 || row >= m_model->lineCount()) {
        myTree->selectionModel()->clearSelection();
        return;
    }
    myTree->selectionModel()->select(m_model->index(row, 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int TSearchLinesPage::defaultRowHeight() const
{
    return myTree->verticalHeader()->defaultSectionSize();
}

int TSearchLinesPage::cellTextHeight(int row, int column) const
{
    const QModelIndex index = m_model->index(row, column);
    const QString text = index.data().toString();
    // The focus frame margin on both sides, plus one pixel each, is taken from the column width
    // before the text is wrapped.
    const int margin = 2 * (myTree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, myTree) + 1);
    const int width = std::max(1, myTree->columnWidth(column) - margin);
    int flags = Qt::TextWordWrap;
    if (text.isRightToLeft())
        flags |= Qt::AlignRight;
    // The rectangle is very tall, so the wrapped text is measured without being cut off in height.
    const QRect bounds = QFontMetrics(myTree->font()).boundingRect(QRect(0, 0, width, 1 << 20), flags, text);
    int height = bounds.height();
    // A word too long to wrap needs room for the line it runs over onto.
    if (bounds.width() > width + 10)
        height += defaultRowHeight();
    return height;
}

void TSearchLinesPage::measureRow(int row)
{
    const int def = defaultRowHeight();
    const int needed = std::max(cellTextHeight(row, TSearchLinesModel::colFind),
                                cellTextHeight(row, TSearchLinesModel::colReplace));
    // The height stays between one and three default rows: with a default of 30, text that needs
    // 100 pixels gets 90.
    myTree->setRowHeight(row, std::clamp(needed, def, 3 * def));
}

// --- row buttons ----------------------------------------------------------------------------------

int TSearchLinesPage::appendNewLine(int row)
{
    // The host's registered class decides which concrete line type a new row gets.
    const TSearchLineBaseClass cls = m_host->searchLineClass();
    if (!cls.factory)
        throw Exception(QStringLiteral("PROGRAMMING ERROR: no search-line class is registered"));
    TSerializableObject *made = cls.factory();
    auto *line = qobject_cast<TSearchLineBase *>(made);
    if (!line) {
        delete made;
        throw Exception(QStringLiteral("PROGRAMMING ERROR: the search-line class makes no search lines"));
    }
    // A new row looks where loaded and imported lines look by default (the product's Cells).
    if (line->Ranges == 0)
        line->Ranges = m_host->defaultRanges();
    // The row comes from insertLine and is the sorted place while the grid is sorted, so callers
    // focus and edit the right row.
    return m_model->insertLine(row, line);
}

void TSearchLinesPage::startEditing(int row, int column)
{
    myTree->edit(m_model->index(row, column));
}

void TSearchLinesPage::addNodeClick()
{
    // Adding a row switches the page back to the grid as the active list.
    checkFromFileChange(false);
    const int row = appendNewLine(m_model->lineCount());
    // Focus and selection come before the editor opens, so the editor opens on the new row and the
    // panel shows its options.
    setFocusedCell(row, TSearchLinesModel::colFind);
    selectOnly(row);
    updateGridButtons();
    startEditing(row, TSearchLinesModel::colFind);
    m_host->changeOccured();
}

void TSearchLinesPage::btnInsertClick()
{
    checkFromFileChange(false);
    const int focused = focusedRow();
    // The new line goes right after the focused row, or at the end if no row is focused; with row
    // 3 focused it lands on 4 unless sorting moves it.
    const int row = appendNewLine(focused < 0 ? m_model->lineCount() : focused + 1);
    setFocusedCell(row, TSearchLinesModel::colFind);
    selectOnly(row);
    updateGridButtons();
    startEditing(row, TSearchLinesModel::colFind);
    m_host->changeOccured();
}

void TSearchLinesPage::deleteButtonClick()
{
    checkFromFileChange(false);
    QList<int> rows = selectedRows();
    // With nothing selected, the focused row is selected and deleted.
    if (rows.isEmpty() && focusedRow() >= 0) {
        selectOnly(focusedRow());
        rows = selectedRows();
    }
    const TSearchLineBase *remembered = nullptr;
    if (!rows.isEmpty()) {
        // The neighbouring line is kept by pointer because row numbers shift during deletion: the
        // line after the last deleted row, or else the one before the first.
        if (rows.last() + 1 < m_model->lineCount())
            remembered = m_model->line(rows.last() + 1);
        else if (rows.first() > 0)
            remembered = m_model->line(rows.first() - 1);
    }
    // Deleting from the highest row down keeps the lower row numbers valid.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        m_model->deleteLine(*it);

    int target = -1;
    for (int row = 0; remembered && row < m_model->lineCount(); ++row)
        if (m_model->line(row) == remembered)
            target = row;
    // If no neighbour remains but rows do, the focus goes to the top row.
    if (target < 0 && m_model->lineCount() > 0)
        target = 0;
    setFocusedCell(target, TSearchLinesModel::colFind);
    selectOnly(target);
    updateGridButtons();
    myTree->setFocus();
    m_host->changeOccured();
}

void TSearchLinesPage::copyButtonClick()
{
    QList<TSearchLineBase *> copies;
    // Every clone is made before any insert, so the rows being read do not shift while copying.
    for (int row : selectedRows())
        if (TSearchLineBase *line = m_model->line(row)) {
            TSerializableObject *clone = line->Clone();
            if (auto *copy = qobject_cast<TSearchLineBase *>(clone))
                copies.append(copy);
            else
                delete clone;
        }
    // Copies are appended at the end, or sorted into place; the selection stays on the originals.
    for (TSearchLineBase *copy : copies)
        m_model->insertLine(m_model->lineCount(), copy);
    m_host->changeOccured();
}

void TSearchLinesPage::clearButtonClick()
{
    if (MessageDlg(TranslateStr(2051, QStringLiteral("Clear all rows - are you sure?")), mtConfirmation,
                   mbOK | mbCancel) != mrOk)
        return;
    // No keep set is passed, so every line is freed.
    m_model->clear();
    m_host->changeOccured();
    updateGridButtons();
}

void TSearchLinesPage::Removeleadingtrailingspaces1Click()
{
    // With window settings present, the grid's lines are first written to their list, which then
    // holds the same line objects that are trimmed below.
    if (TSettingsBaseWithList *settings = m_host->windowSettings())
        copyTreeToList(settings->SearchLines);
    // The count is per text, so a line whose find and replacement texts are both trimmed counts 2.
    int changed = 0;
    for (int row = 0; row < m_model->lineCount(); ++row) {
        TSearchLineBase *line = m_model->line(row);
        if (!line)
            continue;
        for (QString *text : {&line->Search_Box, &line->Replace_Box}) {
            const QString trimmed = trimBlanks(*text);
            if (trimmed != *text) {
                *text = trimmed;
                ++changed;
            }
        }
    }
    // The texts were changed in place, not through setData, so the grid is repainted by hand.
    myTree->viewport()->update();
    MessageDlg(TranslateFmt(10420, QStringLiteral("%d item(s) changed"), {changed}), mtInformation, mbOK);
}

void TSearchLinesPage::updateGridButtons()
{
    // Delete, Copy, Clear, Export and Trim need the grid to be the active list and a focused or
    // selected row; add, insert and import are always enabled.
    const bool on = gridIsActiveList() && (focusedRow() >= 0 || !selectedRows().isEmpty());
    for (QPushButton *b : {deleteButton, copyButton, clearButton, exportButton, Removeleadingtrailingspaces2})
        b->setEnabled(on);
}

// --- list source --------------------------------------------------------------------------------

bool TSearchLinesPage::gridIsActiveList() const
{
    return checkFromGrid->isChecked();
}

void TSearchLinesPage::checkFromFileChange(bool useFile)
{
    // The guard makes the two click handlers return at once while the radio buttons are set from
    // code.
    m_radioGuard = true;
    checkFromFile->setChecked(useFile);
    checkFromGrid->setChecked(!useFile);
    m_radioGuard = false;
    myTree->setEnabled(!useFile);
    gridButtons->setEnabled(!useFile);
    editFromFilename->setEnabled(useFile);
    // A current cell is given so that Tab and the row buttons have a row to work on.
    if (focusedRow() < 0 && m_model->lineCount() > 0)
        setFocusedCell(0, TSearchLinesModel::colFind);
}

void TSearchLinesPage::checkFromFileClick()
{
    if (m_radioGuard)
        return;
    m_host->changeOccured();
    checkFromFileChange(true);
}

void TSearchLinesPage::checkFromGridClick()
{
    if (m_radioGuard)
        return;
    m_host->changeOccured();
    checkFromFileChange(false);
}

// --- option panel -------------------------------------------------------------------------------

void TSearchLinesPage::ErrorIfEmptySelection(int)
{
    if (gridIsActiveList() && selectedRows().isEmpty())
        ShowErrorMessage(TranslateStr(10200, QStringLiteral("Select one or more rows above before choosing options")),
                         true);
}

void TSearchLinesPage::searchTypeChange(QObject *sender, int lookInItem)
{
    // Suppressed while copyToPanel fills the controls, so setting them from code does not write
    // back into the lines.
    if (m_host->isSuppressed())
        return;
    m_host->changeOccured();
    const QList<int> rows = selectedRows();
    ErrorIfEmptySelection(rows.value(0, -1));
    TSettingsBaseWithList *settings = m_host->windowSettings();
    // The checkbox's state is read as a plain on or off, so a grey, partly checked box gives
    // false. Tristate is turned off so the next click only toggles, and the value is mirrored into
    // the window flag if one is given.
    auto takeBox = [](QCheckBox *box, bool &lineFlag, bool *windowFlag) {
        lineFlag = box->checkState() == Qt::Checked;
        box->setTristate(false);
        if (windowFlag)
            *windowFlag = lineFlag;
    };

    // The same single change is written into every selected line, so options that differ elsewhere
    // on those lines are kept.
    for (int row : rows) {
        TSearchLineBase *line = m_model->line(row);
        if (!line)
            continue;
        if (sender == searchType) {
            line->SearchType = searchType->currentIndex();
            searchTypeClick();
        } else if (sender == lookInType) {
            if (lookInItem >= 0) {
                // Each Look-in item is one bit of Ranges: item 2 gives bit value 4.
                const int bit = 1 << lookInItem;
                if (lookInType->item(lookInItem)->checkState() == Qt::Checked)
                    line->Ranges |= bit;
                else
                    line->Ranges &= ~bit;
                if (settings)
                    settings->Ranges = line->Ranges;
            }
        } else if (sender == btnAll || sender == btnNone) {
            // All sets one bit per item; with 13 items this is (1 << 13) - 1 = 8191.
            line->Ranges = sender == btnAll ? (1 << lookInType->count()) - 1 : 0;
            if (settings)
                settings->Ranges = line->Ranges;
        } else if (sender == match_case) {
            takeBox(match_case, line->Match_Case, settings ? &settings->Match_Case : nullptr);
        } else if (sender == whole_word) {
            takeBox(whole_word, line->Whole_Word, settings ? &settings->Whole_Word : nullptr);
        } else if (sender == matchByte) {
            takeBox(matchByte, line->MatchByte, settings ? &settings->MatchByte : nullptr);
        } else if (sender == highlight) {
            line->Highlight = highlight->currentIndex();
            if (settings)
                settings->Highlight = line->Highlight;
        } else if (sender == replaceHighlightColor) {
            line->ReplaceHighlightColor = replaceHighlightColor->colour();
            if (settings)
                settings->ReplaceHighlightColor = line->ReplaceHighlightColor;
        } else if (sender == prompt) {
            // Prompt and the skip option are kept only on the lines, not in the window settings.
            takeBox(prompt, line->Prompt, nullptr);
            SkipIfIdentical->setEnabled(prompt->checkState() == Qt::Checked);
        } else if (sender == SkipIfIdentical) {
            takeBox(SkipIfIdentical, line->SkipIfIdentical, nullptr);
        } else {
            // Any other control is handed to the host, together with the row it should apply to.
            m_host->searchTypeChangeExtra(sender, row);
        }
        myTree->update(m_model->index(row, TSearchLinesModel::colFind));
    }
    myTree->viewport()->update();
}

void TSearchLinesPage::searchTypeClick()
{
    // Whole word and the width forms option work only for the normal search type, so any other
    // type disables them.
    const bool normal = searchType->currentIndex() == searchNormal;
    whole_word->setEnabled(normal);
    matchByte->setEnabled(normal);
}

void TSearchLinesPage::setBoxFromLine(QCheckBox *box, bool value)
{
    box->setTristate(false);
    box->setChecked(value);
}

void TSearchLinesPage::copyToPanel(int row)
{
    const TSearchLineBase *line = m_model->line(row);
    if (!line)
        return;
    // Setting the checks below emits itemChanged; while suppressed, searchTypeChange ignores it,
    // and rememberLookInStates then takes the new states as the baseline.
    Suppress suppress(m_host);
    searchType->setCurrentIndex(line->SearchType);
    searchTypeClick();
    for (int i = 0; i < lookInType->count(); ++i)
        lookInType->item(i)->setCheckState(line->Ranges & (1 << i) ? Qt::Checked : Qt::Unchecked);
    rememberLookInStates();
    updateLookInCount();
    setBoxFromLine(match_case, line->Match_Case);
    setBoxFromLine(whole_word, line->Whole_Word);
    setBoxFromLine(matchByte, line->MatchByte);
    setBoxFromLine(prompt, line->Prompt);
    // The skip option can only be changed while Prompt is ticked.
    SkipIfIdentical->setEnabled(prompt->isChecked());
    setBoxFromLine(SkipIfIdentical, line->SkipIfIdentical);
    highlight->setCurrentIndex(line->Highlight);
    replaceHighlightColor->setColour(line->ReplaceHighlightColor);
    replaceHighlightColor->setVisible(highlight->currentIndex() == 1);
}

void TSearchLinesPage::myTreeChange()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        // With no selection, the panel follows the focused row, if there is one.
        if (focusedRow() >= 0)
            copyToPanel(focusedRow());
        updateGridButtons();
        return;
    }
    copyToPanel(rows.first());
    const TSearchLineBase *p = m_model->line(rows.first());
    // With more than one selected line, each one is compared with the first. Controls that differ
    // are greyed, a differing search type leaves the combo blank, and differing range bits make
    // their items partly checked.
    if (rows.size() > 1 && p) {
        Suppress suppress(m_host);
        auto grey = [](QCheckBox *box) {
            box->setTristate(true);
            box->setCheckState(Qt::PartiallyChecked);
        };
        for (int i = 1; i < rows.size(); ++i) {
            const TSearchLineBase *q = m_model->line(rows.at(i));
            if (!q)
                continue;
            if (q->SearchType != p->SearchType)
                searchType->setCurrentIndex(-1);
            for (int bit = 0; bit < lookInType->count(); ++bit)
                if ((q->Ranges ^ p->Ranges) & (1 << bit))
                    lookInType->item(bit)->setCheckState(Qt::PartiallyChecked);
            if (q->Match_Case != p->Match_Case)
                grey(match_case);
            if (q->Whole_Word != p->Whole_Word)
                grey(whole_word);
            if (q->MatchByte != p->MatchByte)
                grey(matchByte);
            if (q->Prompt != p->Prompt)
                grey(prompt);
            if (q->SkipIfIdentical != p->SkipIfIdentical)
                grey(SkipIfIdentical);
        }
        // The partly checked items become the baseline, so they are not taken as new user ticks.
        rememberLookInStates();
    }
    updateGridButtons();
}

void TSearchLinesPage::highlightChange()
{
    replaceHighlightColor->setVisible(highlight->currentIndex() == 1);
    searchTypeChange(highlight);
}

void TSearchLinesPage::replaceHighlightColorClick()
{
    // Alpha is not offered because the stored colour has no alpha; a cancelled dialog leaves the
    // colour as it was.
    QColorDialog dialog(toQColor(replaceHighlightColor->colour()), this);
    dialog.setOption(QColorDialog::ShowAlphaChannel, false);
    if (PresentForm(dialog, QStringLiteral("Highlight colour")) != mrOk)
        return;
    replaceHighlightColor->setColour(fromQColor(dialog.currentColor()));
    searchTypeChange(replaceHighlightColor);
}

void TSearchLinesPage::setLookInItems(Qt::CheckState state)
{
    {
        // Signals are blocked so no item triggers its own change; the caller then applies the
        // whole range through searchTypeChange.
        const QSignalBlocker block(lookInType);
        for (int i = 0; i < lookInType->count(); ++i)
            lookInType->item(i)->setCheckState(state);
    }
    rememberLookInStates();
    lookInType->viewport()->update();
}

void TSearchLinesPage::btnAllClick()
{
    // Before ticking all locations, the user is told the search will be much slower.
    ShowAppMessageBox(
        TranslateFmt(61004, QStringLiteral("Checking all Search Locations will make %s much slower"), {GetProgramName()}));
    setLookInItems(Qt::Checked);
    searchTypeChange(btnAll);
    updateLookInCount();
}

void TSearchLinesPage::btnNoneClick()
{
    setLookInItems(Qt::Unchecked);
    searchTypeChange(btnNone);
    updateLookInCount();
}

void TSearchLinesPage::updateLookInCount()
{
    int ticked = 0;
    for (int i = 0; i < lookInType->count(); ++i)
        if (lookInType->item(i)->checkState() == Qt::Checked)
            ++ticked;
    // With three items ticked the caption reads, for example, "Look in (3)".
    lblLookIn->setText(saveLookInTranslation + QStringLiteral(" (") + QString::number(ticked) + QLatin1Char(')'));
}

void TSearchLinesPage::takeLookInCaption()
{
    // A caption that was just translated may end in a count; " (3)" is stripped from "Look in (3)"
    // before the current count is put back.
    static const QRegularExpression count(QStringLiteral(" \\(\\d+\\)$"));
    saveLookInTranslation = lblLookIn->text().remove(count);
    updateLookInCount();
}

void TSearchLinesPage::rememberLookInStates()
{
    m_lookInStates.clear();
    for (int i = 0; i < lookInType->count(); ++i)
        m_lookInStates.append(lookInType->item(i)->checkState());
}

void TSearchLinesPage::lookInItemChanged(int item)
{
    // Items also change when their texts are translated: only a new tick state counts.
    if (item < 0 || item >= m_lookInStates.size())
        return;
    const Qt::CheckState state = lookInType->item(item)->checkState();
    // Only a tick state that differs from the stored baseline counts; the baseline is then updated
    // to it.
    if (state == m_lookInStates.at(item))
        return;
    m_lookInStates[item] = state;
    updateLookInCount();
    searchTypeChange(lookInType, item);
}

// --- the grid's events ----------------------------------------------------------------------------

void TSearchLinesPage::myTreeNewText(TSearchLineBase *line, int column)
{
    // The host learns of each text edit made in the grid.
    myTree->viewport()->update();
    m_host->changeOccured();
}

void TSearchLinesPage::myTreeHeaderClick(int column, Qt::MouseButton button)
{
    QHeaderView *header = myTree->horizontalHeader();
    Qt::SortOrder order = Qt::AscendingOrder;
    // A second click on the sorted column reverses the order; any other column starts ascending.
    if (m_model->sortColumn() == column)
        order = m_model->sortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_model->sort(column, order);
    header->setSortIndicator(column, order);
    // A click on "N" ends the sorting: the rows keep the order they have now.
    if (button == Qt::LeftButton && (column < 1 || column > 5)) {
        m_model->clearSortColumn();
        header->setSortIndicator(-1, Qt::AscendingOrder);
    }
}

void TSearchLinesPage::tabMove(bool forward)
{
    int row = focusedRow();
    if (row < 0)
        return;
    // The open edit is committed first; when sorted, this may already move the row.
    myTree->commitEdit();
    const int border = forward ? TSearchLinesModel::colReplace : TSearchLinesModel::colFind;
    const int next = forward ? TSearchLinesModel::colFind : TSearchLinesModel::colReplace;
    const int lastRow = forward ? m_model->lineCount() - 1 : 0;
    const int step = forward ? 1 : -1;
    int column = focusedColumn();
    // Inside a row Tab steps one column: forward from Find (1) it goes to Replace (2), and
    // backward from Replace it goes to Find.
    if (column != border) {
        column = std::clamp(column + step, 0, int(TSearchLinesModel::colReplace));
        setFocusedCell(row, column);
    } else if (row != lastRow) {
        myTree->selectionModel()->select(m_model->index(row, 0),
                                         QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        row += step;
        column = next;
        setFocusedCell(row, column);
        myTree->selectionModel()->select(m_model->index(row, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    } else if (forward) {
        addNodeClick(); // edits the new row's find text already
        return;
    }
    startEditing(row, column);
}

Qt::DropAction TSearchLinesPage::dropEffect(Qt::KeyboardModifiers keys, bool fromThisGrid)
{
    // Only Shift, Ctrl, Alt and Meta count, so keypad and other modifier flags do not change the
    // result.
    keys &= Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (keys == Qt::NoModifier)
        return fromThisGrid ? Qt::MoveAction : Qt::CopyAction;
    if (keys == Qt::ControlModifier)
        return Qt::CopyAction;
    if (keys == Qt::AltModifier || keys == (Qt::ControlModifier | Qt::AltModifier))
        return Qt::MoveAction; // a link is a move here
    // Every other combination of keys also moves.
    return Qt::MoveAction;
}

void TSearchLinesPage::dropRows(const QMimeData *data, Qt::DropAction effect, int before, bool fromThisGrid)
{
    before = std::clamp(before, 0, m_model->lineCount());
    QList<int> placed;
    // A move inside the grid moves the selected rows, which are the dragged ones, and they stand
    // together from the returned row.
    if (effect == Qt::MoveAction && fromThisGrid) {
        const QList<int> rows = selectedRows();
        const int first = m_model->moveRows(rows, before);
        for (int i = 0; first >= 0 && i < rows.size(); ++i)
            placed.append(first + i);
    } else {
        // Any other drop makes new lines from the dragged data, so the source keeps its own lines.
        const QList<TSearchLineBase *> lines = TSearchLinesModel::loadLines(data->data(TSearchLinesModel::mimeType));
        QList<TSearchLineBase *> inserted;
        for (int i = 0; i < lines.size(); ++i) {
            m_model->insertLine(before + i, lines.at(i));
            inserted.append(lines.at(i));
        }
        // While sorted, inserted lines may land anywhere, so their rows are found again by
        // pointer.
        for (int row = 0; row < m_model->lineCount(); ++row)
            if (inserted.contains(m_model->line(row)))
                placed.append(row);
    }
    // Afterwards only the dropped rows are selected, and the first of them is focused.
    myTree->selectionModel()->clearSelection();
    for (int row : placed)
        myTree->selectionModel()->select(m_model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (!placed.isEmpty())
        setFocusedCell(placed.first(), TSearchLinesModel::colFind);
    m_host->changeOccured();
}

int TSearchLinesPage::incrementalSearch(const QString &text)
{
    // The replacement text is searched only while the grid is sorted by it; otherwise the find
    // text is searched.
    const int column = m_model->sortColumn() == TSearchLinesModel::colReplace ? TSearchLinesModel::colReplace
                                                                              : TSearchLinesModel::colFind;
    for (int row = 0; row < m_model->lineCount(); ++row) {
        const TSearchLineBase *line = m_model->line(row);
        if (!line)
            continue;
        const QString &cell = column == TSearchLinesModel::colReplace ? line->Replace_Box : line->Search_Box;
        // The first line from the top whose text contains the typed text, ignoring case, is
        // focused and shown: "ab" finds "Cab". Without a match, -1 is returned and the selection
        // is left alone.
        if (cell.contains(text, Qt::CaseInsensitive)) {
            setFocusedCell(row, std::max(focusedColumn(), 0));
            selectOnly(row);
            myTree->scrollTo(m_model->index(row, 0));
            return row;
        }
    }
    return -1;
}

void TSearchLinesPage::showSearchState(const QString &text)
{
    // An empty text clears the label, which is how endSearch hides it.
    lblIncrementalSearch->setText(text.isEmpty() ? QString() : TranslateFmt(61005, QStringLiteral("Search: %s"), {text}));
}

void TSearchLinesPage::showSearchHelp()
{
    ShowInfoMessage(TranslateStr(61006, QStringLiteral("Searching in the grid is done by clicking in the grid (without "
                                                       "editing) and typing the search string (.\nBy default, the \"Find "
                                                       "what\" column is searched. To search in other columns, sort the "
                                                       "grid by the desired column.")));
}
