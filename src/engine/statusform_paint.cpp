#include "engine/statusform_paint.h"

StatusPaintThrottle::StatusPaintThrottle(QWidget *window, int intervalMs)
    : QObject(window)
    , FWindow(window)
{
    FTimer.setInterval(intervalMs);
    connect(&FTimer, &QTimer::timeout, this, &StatusPaintThrottle::tick);
}

void StatusPaintThrottle::changed()
{
    if (FStopped || FHolding || !FWindow)
        return;
    if (!FTimer.isActive()) {
        // A change after a quiet interval is shown at once; the interval starts with it.
        FTimer.start();
        return;
    }
    FWindow->setUpdatesEnabled(false);
    FHolding = true;
}

void StatusPaintThrottle::tick()
{
    if (FStopped)
        return;
    if (!FHolding) {
        FTimer.stop();
        return;
    }
    FHolding = false;
    if (!FWindow)
        return;
    FWindow->setUpdatesEnabled(true);
    // Now rather than at the next update request: the run's next change would hold the
    // window again before that request is served, and under a steady stream of changes it
    // would never be painted.
    FWindow->repaint();
}

void StatusPaintThrottle::release()
{
    tick();
    FTimer.stop();
}

void StatusPaintThrottle::stopPainting()
{
    FStopped = true;
    FTimer.stop();
    if (FWindow)
        FWindow->setUpdatesEnabled(false);
}
