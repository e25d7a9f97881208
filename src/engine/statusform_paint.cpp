#include "engine/statusform_paint.h"

#include <algorithm>

StatusPaintThrottle::StatusPaintThrottle(QObject *parent, int intervalMs)
    : QObject(parent)
{
    FTimer.setInterval(intervalMs);
    connect(&FTimer, &QTimer::timeout, this, &StatusPaintThrottle::tick);
}

bool StatusPaintThrottle::isHeld(const QWidget *widget) const
{
    return std::any_of(FHeld.begin(), FHeld.end(), [widget](const QPointer<QWidget> &w) { return w == widget; });
}

void StatusPaintThrottle::changed(QWidget *widget)
{
    if (!widget)
        return;
    if (!FTimer.isActive()) {
        // A change after a quiet interval is shown at once; the interval starts with it.
        FTimer.start();
        return;
    }
    if (isHeld(widget))
        return;
    widget->setUpdatesEnabled(false);
    FHeld.emplace_back(widget);
}

void StatusPaintThrottle::tick()
{
    if (FHeld.empty()) {
        FTimer.stop();
        return;
    }
    // Taken first: painting may run events that change a widget again, which then waits for
    // the next tick.
    std::vector<QPointer<QWidget>> held;
    held.swap(FHeld);
    for (const QPointer<QWidget> &w : held) {
        if (!w)
            continue;
        w->setUpdatesEnabled(true);
        // Now rather than at the next update request: the run's next change would hold the
        // widget again before that request is served, and under a steady stream of changes
        // the widget would never be painted.
        w->repaint();
    }
}

void StatusPaintThrottle::release()
{
    tick();
    FTimer.stop();
}
