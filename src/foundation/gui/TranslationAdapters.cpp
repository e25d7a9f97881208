#include "foundation/gui/TranslationAdapters.h"

#include "foundation/core/LoadStrings.h"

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
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QGuiApplication>
#include <QFont>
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

// A text reached through a widget's own getter and setter.
template <class W, QString (W::*Get)() const, void (W::*Set)(const QString &)>
TextProperty member(const char *name)
{
    return {name, [](const QObject *o) { return (as<W>(o)->*Get)(); },
            [](QObject *o, const QString &v) { (as<W>(o)->*Set)(v); }};
}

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

// A page of a tab widget: its caption is the tab's text.
QTabWidget *tabWidgetOf(const QObject *o)
{
    const QWidget *w = qobject_cast<const QWidget *>(o);
    if (!w || !qobject_cast<QStackedWidget *>(w->parentWidget()))
        return nullptr;
    auto *tabs = qobject_cast<QTabWidget *>(w->parentWidget()->parentWidget());
    return tabs && tabs->indexOf(const_cast<QWidget *>(w)) >= 0 ? tabs : nullptr;
}
// A text of the tab that shows a page.
template <QString (QTabWidget::*Get)(int) const, void (QTabWidget::*Set)(int, const QString &)>
TextProperty tabProperty(const char *name)
{
    return {name,
            [](const QObject *o) {
                QTabWidget *t = tabWidgetOf(o);
                return (t->*Get)(t->indexOf(const_cast<QWidget *>(as<QWidget>(o))));
            },
            [](QObject *o, const QString &v) {
                QTabWidget *t = tabWidgetOf(o);
                (t->*Set)(t->indexOf(as<QWidget>(o)), v);
            }};
}

const TextProperty kHint = member<QWidget, &QWidget::toolTip, &QWidget::setToolTip>("Hint");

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

void forEachComponent(QObject *root, const std::function<void(QObject *)> &visit)
{
    visit(root);
    if (!componentKindOf(root).descend)
        return;
    for (QObject *child : root->children()) {
        // A window placed inside another (the help panel in the main window) translates itself
        // from its own section; the outer window's keys would overwrite its texts when a
        // component name is the same in both (its "prompt" is not the main window's).
        if (child->inherits("TBaseForm"))
            continue;
        forEachComponent(child, visit);
    }
}

bool isTranslatable(const QObject *object)
{
    const QString name = object->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

QWidget *formOf(const QObject *object)
{
    // The nearest translatable window, not the top-level one: a form placed inside another
    // (the help panel in the main window) keeps its own section and its own previous names.
    const QWidget *first = nullptr;
    for (const QObject *o = object; o; o = o->parent()) {
        auto *w = qobject_cast<const QWidget *>(o);
        if (!w)
            continue;
        if (dynamic_cast<const ITranslatableForm *>(w))
            return const_cast<QWidget *>(w);
        if (!first)
            first = w;
    }
    return first ? first->window() : nullptr;
}

} // namespace translation

// ---- Window translation from a language table ----------------------------------------------

namespace {

const QString kDefaultFace = QStringLiteral("MS Shell Dlg 2");

// Item lists are stored as one value, items separated by CR LF.
const QString kLineBreak = QStringLiteral("\r\n");

QStringList splitLines(const QString &text)
{
    // As a list takes a text: CR, LF and CR LF each end a line; a final break adds no item.
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(line);
            line.clear();
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            line.append(c);
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

// The section a window's texts live in.
QString sectionNameOf(const QWidget *form)
{
    if (!form)
        return {};
    if (auto *named = dynamic_cast<const ITranslatableForm *>(form))
        return named->vclClassName();
    return QString::fromLatin1(form->metaObject()->className());
}

// The former name the window of `object` records for `name`; the name itself without one.
QString previousNameOf(const QObject *object, const QString &name)
{
    if (auto *named = dynamic_cast<const ITranslatableForm *>(translation::formOf(object)))
        return named->GetPreviousName(name);
    return name;
}

// The translated value of one property of `object` in `section`, or current when the file has
// none (written back when asked to).
QString translateValue(TStringLoader &loader, const QString &section, const QObject *object, const QString &property,
                       const QString &current, const std::function<std::optional<QString>(const QString &)> &lookup)
{
    if (loader.myIsLibrary() || (current.isEmpty() && property != QLatin1String("Hint")))
        return current;
    const QString name = object->objectName();
    const QString key = name + QLatin1Char('.') + property;
    std::optional<QString> value = lookup(key);
    if (!value) {
        // Files made before a component was renamed still know it by its former name.
        const QString previous = previousNameOf(object, name);
        if (previous.compare(name, Qt::CaseInsensitive) != 0)
            value = lookup(previous + QLatin1Char('.') + property);
    }
    if (!value) {
        if (loader.writeBack() && !current.isEmpty() && !name.isEmpty())
            loader.writeBackValue(section, key, current);
        return current;
    }
    const QString translated = UnescapeTranslation(*value);
    return translated.isEmpty() ? current : translated;
}

} // namespace

QFont GetDefaultFont()
{
    const QFont base = QGuiApplication::font();
    // Language files and window layouts were made for that face; where the system has no
    // font of that name, the desktop's interface font stands in for it.
    if (QFont::substitutes(kDefaultFace).isEmpty())
        QFont::insertSubstitution(kDefaultFace, base.family());
    QFont font = base;
    font.setFamilies({kDefaultFace});
    return font;
}

void LoadForm(TStringLoader &loader, QWidget *Form)
{
    if (!Form)
        return;
    const QFont face = GetDefaultFont();
    QFont font = Form->font();
    font.setFamilies(face.families());
    if (face.pointSizeF() > 0)
        font.setPointSizeF(face.pointSizeF());
    font.setBold(face.bold());
    font.setItalic(face.italic());
    font.setUnderline(face.underline());
    font.setStrikeOut(face.strikeOut());
    Form->setFont(font);
    LoadFormStrings(loader, Form, previousNameOf(Form, sectionNameOf(Form)));
}

void LoadFormStrings(TStringLoader &loader, QWidget *Form, const QString &Section)
{
    if (!Form)
        return;
    const auto lookup = [&](const QString &key) { return loader.lookup(Section, key); };

    translation::forEachComponent(Form, [&](QObject *object) {
        if (!translation::isTranslatable(object))
            return;
        for (const translation::TextProperty &p : translation::componentKindOf(object).properties) {
            const QString property = QLatin1String(p.name);
            if (loader.isUntranslatable(object, property))
                continue;
            const QString current = p.get(object);
            const QString value = translateValue(loader, Section, object, property, current, lookup);
            if (value != current)
                p.set(object, value);
        }
    });
}

namespace {

// Translates a list of item texts in place: items the translation lacks keep their built-in
// text, and such a completed list is written into the file at once.
template <class Control, class GetText, class SetText, class AddText>
void translateItems(TStringLoader &loader, Control *control, int count, GetText getText, SetText setText,
                    AddText addText)
{
    const QString section = sectionNameOf(translation::formOf(control));
    QStringList builtIn;
    for (int i = 0; i < count; ++i)
        builtIn.append(getText(i));
    const QString text = builtIn.join(kLineBreak);
    const QString value =
        translateValue(loader, section, control, QStringLiteral("items"), text,
                       [&](const QString &key) { return loader.lookup(section, key); });
    if (value == text)
        return;
    QStringList items = splitLines(value);
    const bool completed = items.size() < builtIn.size();
    if (completed)
        items += builtIn.mid(items.size());
    // Texts change in place, so item data, check states and the selection stay.
    for (int i = 0; i < items.size(); ++i) {
        if (i < count)
            setText(i, items[i]);
        else
            addText(items[i]);
    }
    if (completed)
        loader.writeBackValue(section, control->objectName() + QStringLiteral(".items"), items.join(kLineBreak));
}

} // namespace

void LoadCombo(TStringLoader &loader, QComboBox *cb)
{
    if (!cb)
        return;
    translateItems(
        loader, cb, cb->count(), [cb](int i) { return cb->itemText(i); },
        [cb](int i, const QString &v) { cb->setItemText(i, v); }, [cb](const QString &v) { cb->addItem(v); });
}

void LoadCombos(TStringLoader &loader, QWidget *Form)
{
    if (!Form)
        return;
    // Only the window's own combo boxes: those inside a file dialog belong to the toolkit.
    QList<QComboBox *> combos;
    translation::forEachComponent(Form, [&](QObject *object) {
        if (auto *cb = qobject_cast<QComboBox *>(object))
            combos.append(cb);
    });
    for (QComboBox *cb : combos)
        LoadCombo(loader, cb);
}

void LoadCheckListBox(TStringLoader &loader, QListWidget *cb)
{
    if (!cb)
        return;
    translateItems(
        loader, cb, cb->count(), [cb](int i) { return cb->item(i)->text(); },
        [cb](int i, const QString &v) { cb->item(i)->setText(v); }, [cb](const QString &v) { cb->addItem(v); });
}
