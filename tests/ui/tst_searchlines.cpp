// The search-line grid of the actions page: editing, sorting, keyboard, row buttons, drag and
// drop, row heights and the option panel with its grey states.

#include "ui/searchLinesModel.h"
#include "ui/searchLinesPage.h"

#include "foundation/core/DialogPresenter.h"
#include "foundation/core/SerializableLists.h"
#include "settings/settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QRadioButton>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QAction>
#include <QMimeData>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Stands in for the window that owns the page: it records whether the page asked for change
// notices to be held back and whether it reported a change. It also supplies the settings object
// and the line class the page creates rows from.
class TestHost : public TSearchLinesHost
{
public:
    // Each fixture gets its own settings object, so window-level values written by one test never
    // reach another.
    TestHost() : settings(create<TSettings>()) {}
    bool isSuppressed() const override { return suppressed; }
    void setSuppressed(bool value) override { suppressed = value; }
    void changeOccured() override { modified = true; }
    TSettingsBaseWithList *windowSettings() const override { return settings.get(); }
    // Looks the class up by name each time it is called, so it only works after
    // registerSettingsClasses() in SetUp has run.
    TSearchLineBaseClass searchLineClass() const override { return FindSerializableClass(QStringLiteral("TSearchLine")); }

    bool suppressed = false;
    // Set by changeOccured() and cleared by fill(), so a test sees only the changes made after its
    // rows were loaded.
    bool modified = false;
    std::unique_ptr<TSettings> settings;
};

// One grid row written as UTF-8 literals, the find text first and the replacement second.
struct Row
{
    const char *find;
    const char *replace;
};

// Builds a fresh page attached to the fake host for each test, with helpers that load rows, read
// back the find column, set the selection and send keys.
class SearchLinesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must run before any line is made, because makeLine() and the page find the line class
        // through the registry.
        registerSettingsClasses();
        page = std::make_unique<TSearchLinesPage>();
        page->setHost(&host);
        // A fixed size gives the view a real viewport, which the row-height and drop-position
        // tests measure against.
        page->resize(900, 500);
    }

    TSearchLineBase *makeLine(const QString &find, const QString &replace = QString())
    {
        // The factory's object is cast to the line base type and used without a null check, so the
        // looked-up class has to build TSearchLineBase objects.
        auto *line = qobject_cast<TSearchLineBase *>(host.searchLineClass().factory());
        line->Search_Box = find;
        line->Replace_Box = replace;
        return line;
    }

    // Each Row becomes one list entry whose string is the find text and whose object is a new
    // line. The whole list then goes through copyListToTree(), the same path the window uses to
    // show saved lines.
    void fill(std::initializer_list<Row> rows)
    {
        TStringList list;
        for (const Row &r : rows)
            list.AddObject(QString::fromUtf8(r.find), makeLine(QString::fromUtf8(r.find), QString::fromUtf8(r.replace)));
        page->copyListToTree(&list);
        // Loading rows counts as a change, so the flag is reset here to keep "modified" meaning
        // what the test itself did.
        host.modified = false;
    }

    // Reads the find texts in model order, which is the displayed order, so sorting, drops and
    // deletes can be checked as one list.
    QStringList finds() const
    {
        QStringList out;
        for (int row = 0; row < page->model()->lineCount(); ++row)
            out.append(page->model()->line(row)->Search_Box);
        return out;
    }

    void select(std::initializer_list<int> rows)
    {
        // The selection is cleared first because select() adds to it, so the result is exactly the
        // rows given.
        page->myTree->selectionModel()->clearSelection();
        for (int r : rows)
            page->myTree->selectionModel()->select(page->model()->index(r, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Sends only the press and does it synchronously, so the handler has run by the time this
    // returns; no key release is sent.
    static void key(QWidget *w, int k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, k, m);
        QApplication::sendEvent(w, &press);
    }

    QLineEdit *editor() const
    {
        // Returns the line edit the view put over the current cell, or null when no editor is open
        // there.
        return qobject_cast<QLineEdit *>(page->myTree->indexWidget(page->myTree->currentIndex()));
    }

    // Dialogs that other code queued for later (pushed messages) may come due while a test
    // runs the event loop; they must never wait for a person.
    TScopedFakeDialogPresenter quietDialogs;
    TestHost host;
    // Declared after host so it is destroyed first; the page holds a raw pointer to host and must
    // not outlive it.
    std::unique_ptr<TSearchLinesPage> page;
};

// One table: header clicks and rows added afterwards; the expected order of the find texts.
TEST_F(SearchLinesTest, HeaderClicksSortAndAClickOnNumberKeepsTheOrder)
{
    // Each case starts from the same four rows in the same order. With case-sensitive ordinal
    // order, "B" sorts before "a", and replacements "1", "x", "y", "z" give c, a, B, b.
    const struct
    {
        const char *name;
        QList<int> clicks;
        bool addRow;
        QStringList expected;
    } cases[] = {
        {"find ascending, upper case first", {1}, false, {"B", "a", "b", "c"}},
        {"find twice: descending", {1, 1}, false, {"c", "b", "a", "B"}},
        {"replacement texts", {2}, false, {"c", "a", "B", "b"}},
        {"a new row is sorted in while sorted", {1}, true, {"", "B", "a", "b", "c"}},
        {"N ends sorting, new rows go last", {1, 0}, true, {"B", "a", "b", "c", ""}},
        {"N alone keeps the order", {0}, false, {"b", "B", "c", "a"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A click on the row-number column turns sorting off. The first two rows of the unsorted
        // table are b and B, so its order shows which text came first.
        page->myTreeHeaderClick(0, Qt::LeftButton); // no sorting from the case before
        fill({{"b", "z"}, {"B", "y"}, {"c", "1"}, {"a", "x"}});
        for (int column : c.clicks)
            page->myTreeHeaderClick(column, Qt::LeftButton);
        if (c.addRow) {
            // The new row's find text is empty. While sorted it goes to the top, because an empty
            // string sorts before any other; once column 0 has ended sorting, it goes last.
            page->addNodeClick();
            page->myTree->commitEdit();
        }
        EXPECT_EQ(finds(), c.expected);
    }
}

TEST_F(SearchLinesTest, EnterEditsTheFocusedCellAndTheNewTextReachesTheLine)
{
    // Return opens an editor on the focused cell. Return in the editor commits, Escape throws the
    // text away, and the number column never opens one.
    fill({{"one", "1"}, {"two", "2"}});
    QList<int> editing;
    int edited = 0, cancelled = 0;
    QObject::connect(page.get(), &TSearchLinesPage::myTreeEditing, [&](int column) { editing.append(column); });
    QObject::connect(page.get(), &TSearchLinesPage::myTreeEdited, [&] { ++edited; });
    QObject::connect(page.get(), &TSearchLinesPage::myTreeEditCancelled, [&] { ++cancelled; });

    // The first edit is row 1's replacement (column 2) and the second is row 0's find (column 1),
    // which gives the expected editing signal order of 2 then 1.
    page->setFocusedCell(1, 2);
    key(page->myTree, Qt::Key_Return);
    ASSERT_NE(editor(), nullptr);
    editor()->setText(QStringLiteral("zwei"));
    key(editor(), Qt::Key_Return);
    QApplication::processEvents(); // the editor commits after it has handled the key
    EXPECT_EQ(page->model()->line(1)->Replace_Box, QStringLiteral("zwei"));
    EXPECT_TRUE(host.modified);

    page->setFocusedCell(0, 1);
    key(page->myTree, Qt::Key_Return);
    ASSERT_NE(editor(), nullptr);
    editor()->setText(QStringLiteral("lost"));
    key(editor(), Qt::Key_Escape);
    EXPECT_EQ(page->model()->line(0)->Search_Box, QStringLiteral("one"));
    // The editing signal fires for both edits, but only the committed one counts as edited; the
    // Escape counts once as cancelled.
    EXPECT_EQ(editing, (QList<int>{2, 1}));
    EXPECT_EQ(edited, 1);
    EXPECT_EQ(cancelled, 1);

    // The row number column is not edited.
    page->setFocusedCell(0, 0);
    key(page->myTree, Qt::Key_Return);
    EXPECT_FALSE(page->myTree->isEditing());
}

// Tab moves from find to replacement. On the last row's replacement it adds a row and edits its
// find. Shift+Tab walks back and stops at row 0's find without wrapping or adding.
TEST_F(SearchLinesTest, TabOnTheLastReplacementAddsARowAndShiftTabStopsAtTheFirstFindText)
{
    fill({{"one", "1"}});
    page->setFocusedCell(0, 1);
    page->myTree->edit(page->myTree->currentIndex());
    key(editor(), Qt::Key_Tab);
    EXPECT_EQ(page->focusedColumn(), 2);
    key(editor(), Qt::Key_Tab);
    ASSERT_EQ(page->model()->lineCount(), 2);
    EXPECT_EQ(page->focusedRow(), 1);
    EXPECT_EQ(page->focusedColumn(), 1);
    EXPECT_TRUE(page->myTree->isEditing());
    EXPECT_EQ(page->selectedRows(), QList<int>{1});

    key(editor(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(page->focusedRow(), 0);
    EXPECT_EQ(page->focusedColumn(), 2);
    // From (0,2), the first Shift+Tab reaches (0,1); the second has nowhere earlier to go, so the
    // cell stays and no row is added.
    key(editor(), Qt::Key_Backtab, Qt::ShiftModifier);
    key(editor(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(page->focusedRow(), 0);
    EXPECT_EQ(page->focusedColumn(), 1);
    EXPECT_TRUE(page->myTree->isEditing());
    EXPECT_EQ(page->model()->lineCount(), 2);
}

TEST_F(SearchLinesTest, DeleteFocusesTheNeighbourAndEmptyGridDisablesTheRowButtons)
{
    // Deleting rows 2 and 3 leaves rows 0 and 1, so focus goes to row 1, the nearest surviving row
    // before them, and only that row stays selected.
    fill({{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}});
    select({2, 3});
    page->deleteButtonClick();
    EXPECT_EQ(finds(), (QStringList{"a", "b"}));
    EXPECT_EQ(page->focusedRow(), 1);
    EXPECT_EQ(page->selectedRows(), QList<int>{1});

    // After row 0 is deleted with the Delete key, "b" moves to row 0 and becomes the focused,
    // selected row. The next button click deletes it.
    select({0});
    key(page->myTree, Qt::Key_Delete);
    EXPECT_EQ(finds(), QStringList{"b"});
    EXPECT_EQ(page->focusedRow(), 0);
    EXPECT_TRUE(page->deleteButton->isEnabled());

    page->deleteButtonClick();
    EXPECT_TRUE(finds().isEmpty());
    // With no rows the focused row is -1. Each button that acts on rows turns off.
    EXPECT_EQ(page->focusedRow(), -1);
    for (QPushButton *b : {page->deleteButton, page->copyButton, page->clearButton, page->exportButton,
                           page->Removeleadingtrailingspaces2})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(host.modified);
}

TEST_F(SearchLinesTest, CopyAppendsTheSelectedRowsInGridOrder)
{
    fill({{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}});
    // Selected out of order on purpose: the copies are appended as b then d, following grid order
    // rather than selection order.
    select({3, 1});
    page->copyButtonClick();
    EXPECT_EQ(finds(), (QStringList{"a", "b", "c", "d", "b", "d"}));
    // A copy is a new line object, not a second pointer to the original, so editing one leaves the
    // other alone.
    EXPECT_NE(page->model()->line(4), page->model()->line(1));
}

TEST_F(SearchLinesTest, ClearAllAsksFirst)
{
    fill({{"a", ""}});
    TScopedFakeDialogPresenter dialogs;
    // Answers are used in the order the dialogs appear. The Cancel leaves the row and the modified
    // flag as they were; the OK clears everything.
    dialogs.answers = {mrCancel, mrOk};
    page->clearButtonClick();
    EXPECT_EQ(page->model()->lineCount(), 1);
    EXPECT_FALSE(host.modified);
    page->clearButtonClick();
    EXPECT_EQ(page->model()->lineCount(), 0);
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown.at(0).request.text, QStringLiteral("Clear all rows - are you sure?"));
}

TEST_F(SearchLinesTest, TrimCountsChangedTextsAndUpdatesTheWindowList)
{
    // Row 0 has two texts to trim and row 1 none. The message says 2 because it counts changed
    // texts, not changed rows.
    fill({{" lead", "trail "}, {"plain", "text"}});
    TScopedFakeDialogPresenter dialogs;
    page->Removeleadingtrailingspaces1Click();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.at(0).request.text, QStringLiteral("2 item(s) changed"));
    EXPECT_EQ(page->model()->line(0)->Search_Box, QStringLiteral("lead"));
    EXPECT_EQ(page->model()->line(0)->Replace_Box, QStringLiteral("trail"));
    EXPECT_EQ(page->model()->line(1)->Search_Box, QStringLiteral("plain"));
    ASSERT_EQ(host.settings->lineCount(), 2);
    // After trimming, the window's list holds the very same line objects as the grid, not copies.
    EXPECT_EQ(host.settings->line(0), page->model()->line(0));
}

TEST_F(SearchLinesTest, DropCopiesIndependentLinesOrMovesTheSelectedRows)
{
    fill({{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}});
    select({0, 2});
    // The data is taken from rows a and c before any drop, and the same object is reused for both
    // drops below.
    std::unique_ptr<QMimeData> dragged(page->model()->mimeData(page->myTree->selectionModel()->selectedIndexes()));

    // Ctrl on a drag that started in this grid means copy, as the drop-effect table below also
    // shows.
    const Qt::DropAction copy = TSearchLinesPage::dropEffect(Qt::ControlModifier, true);
    ASSERT_EQ(copy, Qt::CopyAction);
    // Position 4 is past the last of the four rows, so the copies of a and c are appended and
    // become the selection.
    page->dropRows(dragged.get(), copy, 4, true);
    EXPECT_EQ(finds(), (QStringList{"a", "b", "c", "d", "a", "c"}));
    EXPECT_EQ(page->selectedRows(), (QList<int>{4, 5}));
    // Renaming the copy at row 4 leaves row 0 as "a", which shows that the dropped lines are
    // separate objects.
    page->model()->setData(page->model()->index(4, 1), QStringLiteral("a2"));
    EXPECT_EQ(page->model()->line(0)->Search_Box, QStringLiteral("a"));

    // Moving rows 1 and 3 ("b", "d") before row 0.
    select({1, 3});
    // A move without modifiers takes the currently selected rows b and d rather than the rows in
    // the data. From a, b, c, d, a2, c it gives b, d, a, c, a2, c.
    page->dropRows(dragged.get(), TSearchLinesPage::dropEffect(Qt::NoModifier, true), 0, true);
    EXPECT_EQ(finds(), (QStringList{"b", "d", "a", "c", "a2", "c"}));
    EXPECT_TRUE(host.modified);
}

TEST(SearchLinesDropEffect, FollowsTheKeysHeld)
{
    // Ctrl alone turns a move into a copy only for a drag from this grid. Alt, Shift and any pair
    // of modifiers give a move. No modifier moves within the grid and copies from elsewhere.
    const struct
    {
        Qt::KeyboardModifiers keys;
        bool fromHere;
        Qt::DropAction effect;
    } cases[] = {
        {Qt::NoModifier, true, Qt::MoveAction},
        {Qt::NoModifier, false, Qt::CopyAction},
        {Qt::ControlModifier, true, Qt::CopyAction},
        {Qt::AltModifier, false, Qt::MoveAction},
        {Qt::ControlModifier | Qt::AltModifier, true, Qt::MoveAction},
        {Qt::ShiftModifier, false, Qt::MoveAction},
        {Qt::ShiftModifier | Qt::ControlModifier, true, Qt::MoveAction},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TSearchLinesPage::dropEffect(c.keys, c.fromHere), c.effect) << int(c.keys) << c.fromHere;
}

TEST_F(SearchLinesTest, MixedSelectionShowsGreyBoxesAndTickingSetsEveryRow)
{
    fill({{"a", ""}, {"b", ""}, {"c", ""}});
    // The two selected rows differ in Match_Case, Ranges bit 1 and SearchType, and agree on whole
    // word, prompt and Ranges bit 0. Row 2 stays out of the selection.
    page->model()->line(0)->Match_Case = true;
    page->model()->line(1)->Match_Case = false;
    page->model()->line(0)->Ranges = 0x1;
    page->model()->line(1)->Ranges = 0x3;
    page->model()->line(1)->SearchType = searchPerl;
    select({0, 1});

    EXPECT_EQ(page->match_case->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(page->whole_word->checkState(), Qt::Unchecked);
    EXPECT_EQ(page->prompt->checkState(), Qt::Unchecked);
    // Bit 0 is set in both 0x1 and 0x3, so item 0 is ticked. Bit 1 is set only in 0x3, so item 1
    // is grey.
    EXPECT_EQ(page->lookInType->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(page->lookInType->item(1)->checkState(), Qt::PartiallyChecked);
    // Index -1 leaves the combo box empty, because the two rows have different search types.
    EXPECT_EQ(page->searchType->currentIndex(), -1);
    // Showing the mixed states must not leave notices held back, and must not count as a change.
    EXPECT_FALSE(host.suppressed);
    EXPECT_FALSE(host.modified);

    // One click on a grey box ticks it and turns off the third state, so the next click gives
    // plain unticked.
    page->match_case->click(); // grey -> ticked
    EXPECT_EQ(page->match_case->checkState(), Qt::Checked);
    EXPECT_FALSE(page->match_case->isTristate());
    EXPECT_TRUE(page->model()->line(0)->Match_Case);
    EXPECT_TRUE(page->model()->line(1)->Match_Case);
    // Row 2 was not selected, so the tick does not reach it. The window settings take the new
    // value as well.
    EXPECT_FALSE(page->model()->line(2)->Match_Case);
    EXPECT_TRUE(host.settings->Match_Case);

    // A tick in the look-in list sets that bit in every selected row.
    page->lookInType->item(1)->setCheckState(Qt::Checked);
    // Only bit 1 is added to each selected row: 0x1 becomes 0x3, and 0x3 stays 0x3.
    EXPECT_EQ(page->model()->line(0)->Ranges, 0x3);
    EXPECT_EQ(page->model()->line(1)->Ranges, 0x3);
    EXPECT_EQ(host.settings->Ranges, 0x3);

    // One row shows its own values, grey states gone.
    select({2});
    EXPECT_EQ(page->match_case->checkState(), Qt::Unchecked);
    EXPECT_EQ(page->searchType->currentIndex(), 0);
}

TEST_F(SearchLinesTest, AllNoneAndHighlightReachTheSelectedRows)
{
    fill({{"a", ""}, {"b", ""}});
    TScopedFakeDialogPresenter dialogs;
    select({0, 1});
    // Checking every location asks for confirmation first. The rows then get 0x1FFF, which is the
    // 13 low bits, and the label shows that count.
    page->btnAll->click();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown.at(0).request.text.startsWith(QStringLiteral("Checking all Search Locations will make ")));
    EXPECT_EQ(page->model()->line(1)->Ranges, 0x1FFF);
    EXPECT_EQ(page->lblLookIn->text(), page->saveLookInTranslation + QStringLiteral(" (13)"));
    page->btnNone->click();
    EXPECT_EQ(page->model()->line(0)->Ranges, 0);
    EXPECT_EQ(page->lblLookIn->text(), page->saveLookInTranslation + QStringLiteral(" (0)"));

    // Setting the index alone sends nothing here, so highlightChange() is called directly. A
    // non-zero highlight shows the colour button.
    page->highlight->setCurrentIndex(1);
    page->highlightChange();
    EXPECT_EQ(page->model()->line(0)->Highlight, 1);
    EXPECT_FALSE(page->replaceHighlightColor->isHidden());

    // The colour dialog's choice reaches the rows as 0x00BBGGRR.
    dialogs.whileShown = [](const TDialogRequest &r) {
        if (auto *d = qobject_cast<QColorDialog *>(r.form))
            d->setCurrentColor(QColor(0x11, 0x22, 0x33));
    };
    dialogs.answers = {mrOk};
    page->replaceHighlightColorClick();
    EXPECT_EQ(page->model()->line(1)->ReplaceHighlightColor, 0x332211);
    EXPECT_EQ(host.settings->ReplaceHighlightColor, 0x332211);
}

TEST_F(SearchLinesTest, OptionsWithoutSelectionShowAnErrorAndChangeNothing)
{
    fill({{"a", ""}});
    page->myTree->selectionModel()->clearSelection();
    TScopedFakeDialogPresenter dialogs;
    // Any option change with nothing selected shows this message and leaves every row as it was.
    page->prompt->click();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.at(0).request.text, QStringLiteral("Select one or more rows above before choosing options"));
    EXPECT_FALSE(page->model()->line(0)->Prompt);

    // With the list file as the source the grid is not asked about.
    page->checkFromFile->click();
    EXPECT_FALSE(page->myTree->isEnabled());
    EXPECT_FALSE(page->gridButtons->isEnabled());
    EXPECT_TRUE(page->editFromFilename->isEnabled());
    page->match_case->click();
    EXPECT_EQ(dialogs.shown.size(), 1);
}

TEST_F(SearchLinesTest, SearchTypeEnablesWholeWordAndHalfWidthOnlyForNormalSearch)
{
    fill({{"a", ""}});
    select({0});
    // Setting the index does not call the handler here, so it is called by hand. Any type other
    // than normal turns off whole word and the byte match.
    page->searchType->setCurrentIndex(searchTressel);
    page->searchTypeChange(page->searchType);
    EXPECT_EQ(page->model()->line(0)->SearchType, searchTressel);
    EXPECT_FALSE(page->whole_word->isEnabled());
    EXPECT_FALSE(page->matchByte->isEnabled());
    page->searchType->setCurrentIndex(searchNormal);
    page->searchTypeChange(page->searchType);
    EXPECT_TRUE(page->whole_word->isEnabled());
}

TEST_F(SearchLinesTest, RowHeightsFollowTheLongerTextUpToThreeRows)
{
    // Three newline-separated lines, each about 300 characters wide, still give exactly three
    // default heights. The short row keeps one.
    const QString longLine = QStringLiteral("word ").repeated(60);
    fill({{"short", "short"}, {"x", "y"}});
    // The text is changed on the line behind the model's back, so the rows are measured again by
    // hand.
    page->model()->line(1)->Search_Box = longLine + QLatin1Char('\n') + longLine + QLatin1Char('\n') + longLine;
    page->measureRow(0);
    page->measureRow(1);
    const int def = page->defaultRowHeight();
    EXPECT_EQ(page->myTree->rowHeight(0), def);
    EXPECT_EQ(page->myTree->rowHeight(1), 3 * def);
}

TEST_F(SearchLinesTest, IncrementalSearchLooksInTheSortColumnsText)
{
    fill({{"alpha", "one"}, {"beta", "TWO"}, {"gamma", "three"}});
    // The search runs on the find column while unsorted and ignores case: "MM" matches "gamma" at
    // row 2, and "two" is in no find text.
    EXPECT_EQ(page->incrementalSearch(QStringLiteral("MM")), 2);
    EXPECT_EQ(page->incrementalSearch(QStringLiteral("two")), -1);
    // After sorting on the replacement column the search looks there and finds "TWO". The row it
    // lands on becomes both the focused row and the only selected row.
    page->myTreeHeaderClick(2, Qt::LeftButton); // "one", "three", "TWO"... ordinal: "TWO" first
    EXPECT_EQ(page->model()->line(page->incrementalSearch(QStringLiteral("two")))->Replace_Box, QStringLiteral("TWO"));
    EXPECT_EQ(page->selectedRows(), QList<int>{page->focusedRow()});

    // Typing through the view's own keyboard search shows the typed text in the label.
    page->myTree->keyboardSearch(QStringLiteral("t"));
    EXPECT_EQ(page->lblIncrementalSearch->text(), QStringLiteral("Search: t"));
}

TEST_F(SearchLinesTest, ListAndGridShareTheirLinesBothWays)
{
    fill({{"a", "1"}, {"b", "2"}});
    // The list gets one entry per row, with the find text as its string.
    page->copyTreeToList(host.settings->SearchLines);
    ASSERT_EQ(host.settings->lineCount(), 2);
    EXPECT_EQ(host.settings->SearchLines->Strings(1), QStringLiteral("b"));
    // Showing the same list again keeps its lines alive.
    page->copyListToTree(host.settings->SearchLines);
    EXPECT_EQ(finds(), (QStringList{"a", "b"}));
    // Showing the list the grid already shares reuses the same line objects, so the grid and the
    // list still point at one line.
    EXPECT_EQ(page->model()->line(1), host.settings->line(1));
    EXPECT_EQ(page->model()->line(1)->Replace_Box, QStringLiteral("2"));
}

} // namespace

namespace {

TEST_F(SearchLinesTest, RowsDroppedFromElsewhereAreCopiedBeforeTheRowUnderTheMouse)
{
    fill({{"a", ""}, {"b", ""}, {"c", ""}});
    // The widget is shown so the view has laid out its rows; visualRect() and the drop position
    // need real geometry.
    page->show();
    auto *x = makeLine(QStringLiteral("x"));
    // The page is given a copy made from the data, so this pointer keeps the test's own line alive
    // until the end.
    std::unique_ptr<TSearchLineBase> owned(x);
    QMimeData mime;
    mime.setData(TSearchLinesModel::mimeType, TSearchLinesModel::saveLines({x}));

    // A drag from another window enters, moves and drops, as the window system sends them.
    auto dropAt = [&](const QPoint &at) {
        QWidget *viewport = page->myTree->viewport();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        // A drag from another window with no keys held should be offered as a copy, matching the
        // drop-effect table.
        EXPECT_EQ(move.dropAction(), Qt::CopyAction);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        EXPECT_TRUE(drop.isAccepted());
    };
    // The centre of row 1's find cell; dropping there inserts before row 1.
    const QPoint onRow1 = page->myTree->visualRect(page->model()->index(1, 1)).center();
    dropAt(onRow1);
    EXPECT_EQ(finds(), (QStringList{"a", "x", "b", "c"}));
    // The inserted line is read back from the data, so it is a new object, not x.
    EXPECT_NE(page->model()->line(1), x);

    // Below the last row: at the end.
    dropAt(QPoint(onRow1.x(), page->myTree->viewport()->height() - 2));
    EXPECT_EQ(finds(), (QStringList{"a", "x", "b", "c", "x"}));
}

TEST_F(SearchLinesTest, TabInAnEmptyGridAddsARowAndThePopupExplainsTheSearch)
{
    fill({});
    page->show();
    // The Tab has to reach the tree as the focus widget, so the window is shown, activated and
    // given focus. The event loop then runs before the check.
    page->activateWindow();
    page->myTree->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(page->myTree->hasFocus());
    // Tab in a grid with no rows adds one and starts editing it, as Tab on the last replacement
    // does.
    key(page->myTree, Qt::Key_Tab);
    EXPECT_EQ(page->model()->lineCount(), 1);
    EXPECT_TRUE(page->myTree->isEditing());

    TScopedFakeDialogPresenter dialogs;
    ASSERT_EQ(page->myTree->actions().size(), 1);
    // The tree's only action opens a message that explains which column is searched.
    page->myTree->actions().at(0)->trigger();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown.at(0).request.text.contains(QStringLiteral("By default, the \"Find what\" column is searched.")));
}

} // namespace
