#pragma once
// How window translation sees Qt objects: per kind of widget, which texts it has under the
// property names of language files and whether the objects below it are translated too.
//
//   Caption  window title, button, label, group box, dock, menu and action text, tab text
//   Title    file dialog title
//   Filter   file dialog name filters, joined by ";;"
//   Hint     tool tip
//   Text     line edit and text edit contents; never the contents of a password field
//
// Item lists (combo boxes, list widgets) are translated by LoadCombo and LoadCheckListBox.
// The texts come from a language table (foundation/core/LoadStrings.h).

#include <QString>

#include <functional>
#include <vector>

class QComboBox;
class QFont;
class QListWidget;
class QObject;
class QWidget;
class TStringLoader;

namespace translation {

struct TextProperty
{
    const char *name; // as language files spell it: "Caption", "Hint", ...
    QString (*get)(const QObject *object);
    void (*set)(QObject *object, const QString &value);
};

struct ComponentKind
{
    // In the order they are translated: Caption, Title, Filter, Hint, Text.
    std::vector<TextProperty> properties;
    // Whether the objects this one owns are translated (not for buttons, labels, actions,
    // input widgets and file dialogs, whose children are the toolkit's own).
    bool descend;
};

// The kind of an object; objects that are neither widgets nor actions have no texts.
const ComponentKind &componentKindOf(const QObject *object);

// Calls visit for root and every object below it that translation reaches, depth first in
// the order the objects were made; the children of kinds that are not descended into (see
// ComponentKind::descend) are left out.
void forEachComponent(QObject *root, const std::function<void(QObject *)> &visit);

// Whether an object takes part in translation under its name: named, and not one of the
// toolkit's internal objects ("qt_..."). Unnamed objects are still descended into.
bool isTranslatable(const QObject *object);

// The window an object belongs to: a widget's top-level window, an action's first widget
// ancestor's window; null when it has none.
QWidget *formOf(const QObject *object);

} // namespace translation

// ---- Window translation (GUI thread) ----------------------------------------------------------

// Gives the window the default font and translates it and every object below it, by
// objectName, from its section (ITranslatableForm::vclClassName, else the class name).
void LoadForm(TStringLoader &loader, QWidget *Form);
// The same translation from a named section, without the font.
void LoadFormStrings(TStringLoader &loader, QWidget *Form, const QString &Section);

// Item lists from "<name>.items" in the section of the control's window. A translation
// with fewer items than the built-in list is completed from it, and the completed list is
// written into the language file at once.
void LoadCombo(TStringLoader &loader, QComboBox *cb);
// LoadCombo for every combo box below Form.
void LoadCombos(TStringLoader &loader, QWidget *Form);
void LoadCheckListBox(TStringLoader &loader, QListWidget *cb);

// The toolkit's default font under the face "MS Shell Dlg 2", which is mapped to the
// desktop's interface font when the system has no font of that name.
// Sets a process-wide font substitution.
QFont GetDefaultFont();
