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
// Item lists (combo boxes, list widgets) are translated by the loader's LoadCombo and
// LoadCheckListBox.

#include <QString>

#include <functional>
#include <vector>

class QObject;
class QWidget;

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
