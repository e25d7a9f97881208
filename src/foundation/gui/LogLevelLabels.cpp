/*
 * Adds one QLabel per log level to the log-level panel and widens the track bar and panel so the
 * labels fit. A TResizeHelper then moves each label back under its tick whenever the panel or the
 * track bar is resized or moved. The helper only watches events and never consumes them.
 */
#include "foundation/gui/LogLevelLabels.h"

#include "foundation/core/Logging_C.h"

#include <QEvent>
#include <QLabel>
#include <QSlider>

#include <algorithm>
#include <cmath>

TResizeHelper::TResizeHelper(QObject *owner)
    : QObject(owner)
{
}

void TResizeHelper::watch(QWidget *widget)
{
    widget->installEventFilter(this);
}

bool TResizeHelper::eventFilter(QObject *watched, QEvent *event)
{
    // A move counts as well, because the labels' places depend on where the track bar sits in the
    // panel.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && OnResize)
        OnResize();
    return QObject::eventFilter(watched, event);
}

void AddLogLevelLabels(QWidget *panel)
{
    auto *trackBar = panel->findChild<QSlider *>(QStringLiteral("tbLogLevel"));
    auto *notification = panel->findChild<QLabel *>(QStringLiteral("stLogLevelNotification"));
    // A panel that lacks either child is left as it is, with no labels.
    if (!trackBar || !notification)
        return;
    trackBar->setRange(llNone, llAll);

    QList<QLabel *> labels;
    // The top is mapped into panel coordinates because the notification text may sit inside nested
    // containers.
    const int top = notification->mapTo(panel, QPoint(0, 0)).y();
    for (int level = llNone; level <= llAll; ++level) {
        const QString name = LogLevelName(TLogLevel(level));
        auto *label = new QLabel(name, panel);
        label->setObjectName(QLatin1String("lbl") + panel->objectName() + QLatin1Char('_') + name);
        label->adjustSize();
        label->move(label->x(), top);
        label->show();
        labels.append(label);
    }

    // The track bar is wide enough for the labels under its ticks to stand apart.
    int widest = 0;
    for (const QLabel *label : std::as_const(labels))
        widest = std::max(widest, label->width());
    // Each tick step gets the widest label plus 6 pixels, plus 25 for the ends: with a range of 4
    // and a widest label of 40 pixels, the minimum width is 4*46+25 = 209.
    trackBar->setMinimumWidth((trackBar->maximum() - trackBar->minimum()) * (widest + 6) + 25);
    const int trackLeft = trackBar->mapTo(panel, QPoint(0, 0)).x();
    // The panel keeps the same margin to the right of the track bar as on its left.
    panel->setMinimumWidth(std::max(panel->minimumWidth(), 2 * trackLeft + trackBar->width()));

    auto *helper = new TResizeHelper(panel);
    // The tick marks sit 13 pixels in from the track bar's left edge and are spread over its
    // width less the 25 pixels of both ends.
    helper->OnResize = [panel, trackBar, labels] {
        const int range = trackBar->maximum() - trackBar->minimum();
        if (range <= 0)
            return;
        // For example, a width of 225 and a range of 4 give a spacing of 50, so label i is centred
        // at left+13+50*i.
        const int spacing = int(std::lround(double(trackBar->width() - 25) / range));
        const int left = trackBar->mapTo(panel, QPoint(0, 0)).x();
        for (int i = 0; i < labels.size(); ++i)
            labels[i]->move(left + 13 + spacing * i - labels[i]->width() / 2, labels[i]->y());
    };
    helper->watch(panel);
    helper->watch(trackBar);
    // Places the labels once now, before any resize or move event arrives.
    helper->OnResize();
}
