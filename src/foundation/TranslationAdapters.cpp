/*
 * Maps each Qt object to a table of named texts that window translation reads and writes, and
 * walks the part of the object tree that translation reaches. componentKindOf tests the object's
 * class in a fixed order and returns one of a set of constant kinds. Each kind lists TextProperty
 * entries whose get and set functions reach the text in one of three ways: through a widget's own
 * getter and setter, through the owning tab widget, or through a custom pair. forEachComponent
 * uses a kind's descend flag to decide whether to recurse into the children. isTranslatable and
 * formOf tell callers whether an object takes part under its name and which window it belongs to.
 */
#include "foundation/TranslationAdapters.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>

namespace translation {
namespace {

// The cast is unchecked: a property of a kind may only be used on an object that componentKindOf
// matched to that kind.
template <class T>
T *as(QObject *o)
{
    return static_cast<T *>(o);
}
template <class T>
const T *as(const QObject *o)
{
    return static_cast<const T *>(o);
}

// A text reached through a widget's own getter and setter.
template <class W, QString (W::*Get)() const, void (W::*Set)(const QString &)>
TextProperty member(const char *name)
{
    // Captureless lambdas convert to the plain function pointers TextProperty holds; the member
    // pointers arrive as template arguments, so each instantiation yields its own pair of
    // functions.
    return {name, [](const QObject *o) { return (as<W>(o)->*Get)(); },
            [](QObject *o, const QString &v) { (as<W>(o)->*Set)(v); }};
}

// An action reports its text as tool tip when none was set; that is no hint of its own.
QString actionToolTip(const QObject *o)
{
    const QAction *a = as<QAction>(o);
    // A literal "&&" is swapped for a placeholder character before single ampersands are removed,
    // then restored, e.g. "Save && &Quit..." becomes "Save & Quit..." and, after the trailing dots
    // are chopped, "Save & Quit".
    QString derived = a->text();
    derived.replace(QLatin1String("&&"), QString(QChar(0xFFFF))).remove(QLatin1Char('&'));
    derived.replace(QChar(0xFFFF), QLatin1Char('&'));
    if (derived.endsWith(QLatin1String("...")))
        derived.chop(3);
    const QString tip = a->toolTip();
    // Only a tool tip that differs from the derived text counts as a hint, e.g. text "&Open..."
    // with tool tip "Open" gives an empty hint.
    return tip == derived ? QString() : tip;
}
void setActionToolTip(QObject *o, const QString &v) { as<QAction>(o)->setToolTip(v); }

// The filters travel as one text with ";;" between them; when it is set back, empty parts are
// skipped, so "A (*.a);;;;B (*.b)" sets two filters.
QString fileDialogFilter(const QObject *o) { return as<QFileDialog>(o)->nameFilters().join(QLatin1String(";;")); }
void setFileDialogFilter(QObject *o, const QString &v)
{
    as<QFileDialog>(o)->setNameFilters(v.split(QLatin1String(";;"), Qt::SkipEmptyParts));
}

// A page of a tab widget: its caption is the tab's text.
QTabWidget *tabWidgetOf(const QObject *o)
{
    const QWidget *w = qobject_cast<const QWidget *>(o);
    // A QTabWidget keeps its pages in a QStackedWidget child, so a page's parent is that stack and
    // the stack's parent is the tab widget.
    if (!w || !qobject_cast<QStackedWidget *>(w->parentWidget()))
        return nullptr;
    auto *tabs = qobject_cast<QTabWidget *>(w->parentWidget()->parentWidget());
    // indexOf confirms that the widget is one of the tab widget's pages; the const_cast is needed
    // only because indexOf takes a non-const pointer.
    return tabs && tabs->indexOf(const_cast<QWidget *>(w)) >= 0 ? tabs : nullptr;
}
// A text of the tab that shows a page.
template <QString (QTabWidget::*Get)(int) const, void (QTabWidget::*Set)(int, const QString &)>
TextProperty tabProperty(const char *name)
{
    return {name,
            [](const QObject *o) {
                // Assumes a tab widget exists, which holds because componentKindOf gives kTabPage
                // only when tabWidgetOf found one.
                QTabWidget *t = tabWidgetOf(o);
                return (t->*Get)(t->indexOf(const_cast<QWidget *>(as<QWidget>(o))));
            },
            [](QObject *o, const QString &v) {
                QTabWidget *t = tabWidgetOf(o);
                (t->*Set)(t->indexOf(as<QWidget>(o)), v);
            }};
}

// One tool-tip property shared by every widget kind that has a Hint.
const TextProperty kHint = member<QWidget, &QWidget::toolTip, &QWidget::setToolTip>("Hint");

// Objects without texts are still descended into, so actions owned by a plain QObject are reached.
const ComponentKind kNothing{{}, true};
const ComponentKind kAction{
    {member<QAction, &QAction::text, &QAction::setText>("Caption"), {"Hint", actionToolTip, setActionToolTip}}, false};
const ComponentKind kFileDialog{{member<QWidget, &QWidget::windowTitle, &QWidget::setWindowTitle>("Title"),
                                 {"Filter", fileDialogFilter, setFileDialogFilter}},
                                false};
const ComponentKind kMenu{{member<QMenu, &QMenu::title, &QMenu::setTitle>("Caption"), kHint}, true};
const ComponentKind kWindow{{member<QWidget, &QWidget::windowTitle, &QWidget::setWindowTitle>("Caption"), kHint}, true};
const ComponentKind kButton{{member<QAbstractButton, &QAbstractButton::text, &QAbstractButton::setText>("Caption"), kHint},
                            false};
const ComponentKind kLabel{{member<QLabel, &QLabel::text, &QLabel::setText>("Caption")}, false};
const ComponentKind kGroupBox{{member<QGroupBox, &QGroupBox::title, &QGroupBox::setTitle>("Caption"), kHint}, true};
const ComponentKind kLineEdit{{kHint, member<QLineEdit, &QLineEdit::text, &QLineEdit::setText>("Text")}, false};
// What a password field holds is never a text to translate, nor to write into a file.
const ComponentKind kSecretEdit{{kHint}, false};
const ComponentKind kPlainTextEdit{
    {kHint, member<QPlainTextEdit, &QPlainTextEdit::toPlainText, &QPlainTextEdit::setPlainText>("Text")}, false};
const ComponentKind kTextEdit{{kHint, member<QTextEdit, &QTextEdit::toPlainText, &QTextEdit::setPlainText>("Text")},
                              false};
const ComponentKind kTabPage{{tabProperty<&QTabWidget::tabText, &QTabWidget::setTabText>("Caption"),
                              tabProperty<&QTabWidget::tabToolTip, &QTabWidget::setTabToolTip>("Hint")},
                             true};
// Inputs keep only their hint; their children are not visited.
const ComponentKind kInput{{kHint}, false};
const ComponentKind kContainer{{kHint}, true};

} // namespace

const ComponentKind &componentKindOf(const QObject *object)
{
    // Order matters: a QAction is no widget, so it is tested first, and file dialogs and menus are
    // tested before the isWindow check would give them kWindow.
    if (qobject_cast<const QAction *>(object))
        return kAction;
    const QWidget *w = qobject_cast<const QWidget *>(object);
    if (!w)
        return kNothing;
    if (qobject_cast<const QFileDialog *>(w))
        return kFileDialog;
    if (qobject_cast<const QMenu *>(w))
        return kMenu;
    // Dock widgets take the window kind even while docked, so their title is their Caption.
    if (qobject_cast<const QDockWidget *>(w) || w->isWindow())
        return kWindow;
    if (qobject_cast<const QAbstractButton *>(w))
        return kButton;
    if (qobject_cast<const QLabel *>(w))
        return kLabel;
    if (qobject_cast<const QGroupBox *>(w))
        return kGroupBox;
    if (auto *edit = qobject_cast<const QLineEdit *>(w))
        return edit->echoMode() == QLineEdit::Normal ? kLineEdit : kSecretEdit;
    if (qobject_cast<const QPlainTextEdit *>(w))
        return kPlainTextEdit;
    if (qobject_cast<const QTextEdit *>(w))
        return kTextEdit;
    if (qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractItemView *>(w)
        || qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QAbstractSlider *>(w)
        || qobject_cast<const QProgressBar *>(w))
        return kInput;
    // The tab page test comes last, so a page that is, for example, a group box keeps the group
    // box kind.
    if (tabWidgetOf(w))
        return kTabPage;
    return kContainer;
}

void forEachComponent(QObject *root, const std::function<void(QObject *)> &visit)
{
    // The root is visited before its kind is checked, so objects of non-descended kinds are
    // visited themselves; only their children are skipped.
    visit(root);
    if (componentKindOf(root).descend)
        for (QObject *child : root->children())
            forEachComponent(child, visit);
}

bool isTranslatable(const QObject *object)
{
    const QString name = object->objectName();
    // An empty name or one beginning with "qt_" is excluded; the check is case-sensitive.
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

QWidget *formOf(const QObject *object)
{
    // The walk starts at the object itself; the first widget in the parent chain gives its
    // top-level window, and a chain without widgets gives null.
    for (const QObject *o = object; o; o = o->parent())
        if (auto *w = qobject_cast<const QWidget *>(o))
            return w->window();
    return nullptr;
}

} // namespace translation
