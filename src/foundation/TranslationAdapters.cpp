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

// ---- Texts by kind ------------------------------------------------------------------------

QString widgetToolTip(const QObject *o) { return as<QWidget>(o)->toolTip(); }
void setWidgetToolTip(QObject *o, const QString &v) { as<QWidget>(o)->setToolTip(v); }

QString windowTitle(const QObject *o) { return as<QWidget>(o)->windowTitle(); }
void setWindowTitle(QObject *o, const QString &v) { as<QWidget>(o)->setWindowTitle(v); }

QString buttonText(const QObject *o) { return as<QAbstractButton>(o)->text(); }
void setButtonText(QObject *o, const QString &v) { as<QAbstractButton>(o)->setText(v); }

QString labelText(const QObject *o) { return as<QLabel>(o)->text(); }
void setLabelText(QObject *o, const QString &v) { as<QLabel>(o)->setText(v); }

QString groupTitle(const QObject *o) { return as<QGroupBox>(o)->title(); }
void setGroupTitle(QObject *o, const QString &v) { as<QGroupBox>(o)->setTitle(v); }

QString menuTitle(const QObject *o) { return as<QMenu>(o)->title(); }
void setMenuTitle(QObject *o, const QString &v) { as<QMenu>(o)->setTitle(v); }

QString actionText(const QObject *o) { return as<QAction>(o)->text(); }
void setActionText(QObject *o, const QString &v) { as<QAction>(o)->setText(v); }

// An action reports its text as tool tip when none was set; that is no hint of its own.
QString actionToolTip(const QObject *o)
{
    const QAction *a = as<QAction>(o);
    QString derived = a->text();
    derived.replace(QLatin1String("&&"), QString(QChar(0xFFFF))).remove(QLatin1Char('&'));
    derived.replace(QChar(0xFFFF), QLatin1Char('&'));
    if (derived.endsWith(QLatin1String("...")))
        derived.chop(3);
    const QString tip = a->toolTip();
    return tip == derived ? QString() : tip;
}
void setActionToolTip(QObject *o, const QString &v) { as<QAction>(o)->setToolTip(v); }

QString fileDialogFilter(const QObject *o) { return as<QFileDialog>(o)->nameFilters().join(QLatin1String(";;")); }
void setFileDialogFilter(QObject *o, const QString &v)
{
    as<QFileDialog>(o)->setNameFilters(v.split(QLatin1String(";;"), Qt::SkipEmptyParts));
}

QString lineEditText(const QObject *o) { return as<QLineEdit>(o)->text(); }
void setLineEditText(QObject *o, const QString &v) { as<QLineEdit>(o)->setText(v); }

QString plainEditText(const QObject *o) { return as<QPlainTextEdit>(o)->toPlainText(); }
void setPlainEditText(QObject *o, const QString &v) { as<QPlainTextEdit>(o)->setPlainText(v); }

QString textEditText(const QObject *o) { return as<QTextEdit>(o)->toPlainText(); }
void setTextEditText(QObject *o, const QString &v) { as<QTextEdit>(o)->setPlainText(v); }

// A page of a tab widget: its caption is the tab's text.
QTabWidget *tabWidgetOf(const QObject *o)
{
    const QWidget *w = qobject_cast<const QWidget *>(o);
    if (!w || !qobject_cast<QStackedWidget *>(w->parentWidget()))
        return nullptr;
    auto *tabs = qobject_cast<QTabWidget *>(w->parentWidget()->parentWidget());
    return tabs && tabs->indexOf(const_cast<QWidget *>(w)) >= 0 ? tabs : nullptr;
}
QString tabText(const QObject *o)
{
    QTabWidget *t = tabWidgetOf(o);
    return t->tabText(t->indexOf(const_cast<QWidget *>(as<QWidget>(o))));
}
void setTabText(QObject *o, const QString &v)
{
    QTabWidget *t = tabWidgetOf(o);
    t->setTabText(t->indexOf(as<QWidget>(o)), v);
}
QString tabToolTip(const QObject *o)
{
    QTabWidget *t = tabWidgetOf(o);
    return t->tabToolTip(t->indexOf(const_cast<QWidget *>(as<QWidget>(o))));
}
void setTabToolTip(QObject *o, const QString &v)
{
    QTabWidget *t = tabWidgetOf(o);
    t->setTabToolTip(t->indexOf(as<QWidget>(o)), v);
}

const TextProperty kHint{"Hint", widgetToolTip, setWidgetToolTip};

const ComponentKind kNothing{{}, true};
const ComponentKind kAction{{{"Caption", actionText, setActionText}, {"Hint", actionToolTip, setActionToolTip}}, false};
const ComponentKind kFileDialog{
    {{"Title", windowTitle, setWindowTitle}, {"Filter", fileDialogFilter, setFileDialogFilter}}, false};
const ComponentKind kMenu{{{"Caption", menuTitle, setMenuTitle}, kHint}, true};
const ComponentKind kWindow{{{"Caption", windowTitle, setWindowTitle}, kHint}, true};
const ComponentKind kButton{{{"Caption", buttonText, setButtonText}, kHint}, false};
const ComponentKind kLabel{{{"Caption", labelText, setLabelText}}, false};
const ComponentKind kGroupBox{{{"Caption", groupTitle, setGroupTitle}, kHint}, true};
const ComponentKind kLineEdit{{kHint, {"Text", lineEditText, setLineEditText}}, false};
// What a password field holds is never a text to translate, nor to write into a file.
const ComponentKind kSecretEdit{{kHint}, false};
const ComponentKind kPlainTextEdit{{kHint, {"Text", plainEditText, setPlainEditText}}, false};
const ComponentKind kTextEdit{{kHint, {"Text", textEditText, setTextEditText}}, false};
const ComponentKind kTabPage{{{"Caption", tabText, setTabText}, {"Hint", tabToolTip, setTabToolTip}}, true};
const ComponentKind kInput{{kHint}, false};
const ComponentKind kContainer{{kHint}, true};

} // namespace

const ComponentKind &componentKindOf(const QObject *object)
{
    if (qobject_cast<const QAction *>(object))
        return kAction;
    const QWidget *w = qobject_cast<const QWidget *>(object);
    if (!w)
        return kNothing;
    if (qobject_cast<const QFileDialog *>(w))
        return kFileDialog;
    if (qobject_cast<const QMenu *>(w))
        return kMenu;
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
    if (tabWidgetOf(w))
        return kTabPage;
    return kContainer;
}

bool isTranslatable(const QObject *object)
{
    const QString name = object->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

QWidget *formOf(const QObject *object)
{
    for (const QObject *o = object; o; o = o->parent())
        if (auto *w = qobject_cast<const QWidget *>(o))
            return w->window();
    return nullptr;
}

} // namespace translation
