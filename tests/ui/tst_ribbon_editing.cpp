// A ribbon command used while a grid cell is edited works on the open editor: the ribbon takes
// no focus, so the editor stays open and the inserted text is one undoable edit.

#include "ui/Ribbon.Helper.h"
#include "ui/Ribbon_defaultOfficeForm.h"
#include "ui/ribbon/ActionManager.h"
#include "ui/ribbon/RibbonMarkup.h"
#include "ui/searchLinesModel.h"
#include "ui/searchLinesPage.h"

#include "foundation/core/DialogPresenter.h"
#include "foundation/core/SerializableLists.h"
#include "settings/settings.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QWindow>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// The events of a real click are spontaneous: only those move the focus to a widget that takes
// focus by click. Qt's event class lets this one helper mark them (Qt's own test library uses it).
class QSpontaneKeyEvent
{
public:
    static void setSpontaneous(QEvent *e) { e->setSpontaneous(); }
};

namespace {

// A click as the window system delivers it: to the window, which finds the widget and gives
// it the focus its policy allows.
void click(QWidget *w)
{
    QWindow *window = w->window()->windowHandle();
    const QPointF at = w->mapTo(w->window(), QPointF(w->width() / 2.0, w->height() / 2.0));
    const QPointF global = w->mapToGlobal(QPointF(w->width() / 2.0, w->height() / 2.0));
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QSpontaneKeyEvent::setSpontaneous(&press);
    QApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QSpontaneKeyEvent::setSpontaneous(&release);
    QApplication::sendEvent(window, &release);
}

TEST(RibbonWhileEditing, ACodeInsertedIntoTheOpenCellEditorUndoesInOneStep)
{
    TScopedFakeDialogPresenter quietDialogs; // messages queued earlier may come due here
    registerSettingsClasses();
    registerRibbonMarkup();
    SetRibbonMarkupFolder(QDir::cleanPath(QStringLiteral(ZANDREL_TEST_DATA "/../../../resources/ribbon")));

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    TActionManager actions;
    auto *emDash = new QAction(QStringLiteral("Em dash (^+)"), &window);
    emDash->setObjectName(QStringLiteral("acnEmdash3"));
    actions.addAction(emDash);
    // What the window's insert command does: replace the selection of the focused editor.
    QObject::connect(emDash, &QAction::triggered, [] {
        if (auto *edit = qobject_cast<QLineEdit *>(QApplication::focusWidget()))
            edit->insert(QStringLiteral("^+"));
    });
    auto *faqAction = new QAction(QStringLiteral("FAQ"), &window);
    faqAction->setObjectName(QStringLiteral("acnProductFAQ1"));
    actions.addAction(faqAction);
    int faqRuns = 0;
    QObject::connect(faqAction, &QAction::triggered, [&] { ++faqRuns; });
    auto *ribbon = new TUIRibbon(&window);
    ribbon->SetResourceName(QStringLiteral("Ribbon_TdefaultOfficeForm"));
    ribbon->SetActionManager(&actions);
    ribbon->Load();
    auto *page = new TSearchLinesPage(&window);
    layout->addWidget(ribbon);
    layout->addWidget(page);
    window.resize(1000, 600);
    window.show();
    window.activateWindow();
    QApplication::processEvents();

    TStringList list;
    auto *line = qobject_cast<TSearchLineBase *>(FindSerializableClass(QStringLiteral("TSearchLine")).factory());
    line->Search_Box = QStringLiteral("a-b");
    list.AddObject(line->Search_Box, line);
    page->copyListToTree(&list);

    // Editing switches the insert-code group on, as the main window does.
    QObject::connect(page, &TSearchLinesPage::myTreeEditing, [&](int) { SetApplicationModeBit(ribbon, 1, true); });
    page->myTree->setFocus();
    page->setFocusedCell(0, TSearchLinesModel::colFind);
    page->myTree->edit(page->myTree->currentIndex());
    auto *editor = qobject_cast<QLineEdit *>(page->myTree->indexWidget(page->myTree->currentIndex()));
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), editor);
    editor->setSelection(1, 1); // the "-"
    EXPECT_EQ(ribbon->ApplicationModes(), 3u);

    // Choosing the gallery's item runs its action on the editor.
    FillGallery(ribbon, 102, {QStringLiteral("acnEmdash3")}, true);
    auto *gallery = ribbon->findChild<QToolButton *>(QStringLiteral("IDR_GFR_OTHER"));
    ASSERT_NE(gallery, nullptr);
    ASSERT_EQ(gallery->menu()->actions().size(), 1);
    gallery->menu()->actions().at(0)->trigger();
    QApplication::processEvents();

    ASSERT_TRUE(page->myTree->isEditing());
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->text(), QStringLiteral("a^+b"));
    editor->undo();
    EXPECT_EQ(editor->text(), QStringLiteral("a-b"));

    // A mouse click on a ribbon button leaves the editor open and focused.
    auto *faq = ribbon->findChild<QToolButton *>(QStringLiteral("acnProductFAQ1"));
    ASSERT_NE(faq, nullptr);
    ASSERT_TRUE(faq->isEnabled());
    click(faq);
    QApplication::processEvents();
    EXPECT_EQ(faqRuns, 1);
    EXPECT_TRUE(page->myTree->isEditing());
    EXPECT_EQ(QApplication::focusWidget(), editor);
    SetRibbonMarkupFolder(QString());
}

} // namespace
