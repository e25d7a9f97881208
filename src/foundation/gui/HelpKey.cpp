/*
 * Installs one application-wide event filter that catches a plain F1 on any widget, keeps it from
 * being used as a shortcut, and looks up the help-context number in front of the widget that got
 * it through the "helpContext" dynamic property. It shows that number's help page, or the window's
 * contents when the number is 0.
 */
#include "foundation/gui/HelpKey.h"

#include "foundation/core/StdRegistry.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTabWidget>
#include <QWidget>

namespace {

// A widget that never got this property reads back as 0, because an invalid QVariant converts to
// 0.
constexpr const char *kHelpContextProperty = "helpContext";

bool isHelpKey(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    // Shift+F1 or Ctrl+F1 carry modifiers and pass through untouched.
    return key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier;
}

// Sees F1 before any shortcut does: the main window's Contents command also carries F1,
// and would otherwise take the key from every page.
class HelpKeyFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The application-wide filter also sees non-widget objects; returning false lets every
        // other event go on as usual.
        if (!isHelpKey(event) || !watched->isWidgetType())
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepted, the key is no shortcut and comes back as a key press.
            event->accept();
            return true;
        }
        auto *at = static_cast<QWidget *>(watched);
        const int context = HelpContextInFront(at);
        if (context > 0)
            ShowHelpContext(context);
        else
            ShowHelpContents(at->window());
        // The key press stops here, so no other widget ever receives a plain F1.
        return true;
    }
};

} // namespace

void SetHelpContext(QWidget *widget, int context)
{
    widget->setProperty(kHelpContextProperty, context);
}

int HelpContextOf(const QWidget *widget)
{
    return widget ? widget->property(kHelpContextProperty).toInt() : 0;
}

int HelpContextInFront(QWidget *at)
{
    if (!at)
        return 0;
    QWidget *window = at->window();
    // The walk includes the shown page when the focus is on it: for a focused edit without a
    // number on tab page 35 of dialog 20, the walk meets the page first and gives 35.
    for (QWidget *w = at; w && w != window; w = w->parentWidget())
        if (const int context = HelpContextOf(w))
            return context;
    // Page controls that are not visible are skipped, and the first visible one in findChildren
    // order whose current page has a number wins.
    for (QTabWidget *pages : window->findChildren<QTabWidget *>())
        if (pages->isVisible())
            if (const int context = HelpContextOf(pages->currentWidget()))
                return context;
    return HelpContextOf(window);
}

void InstallHelpKey()
{
    static HelpKeyFilter *installed = nullptr;
    // Without an application object nothing is installed, so a later call can still install the
    // filter; it is parented to qApp and goes with it.
    if (installed || !qApp)
        return;
    installed = new HelpKeyFilter(qApp);
    qApp->installEventFilter(installed);
}
