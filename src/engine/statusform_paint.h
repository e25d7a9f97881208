#pragma once
// Holds back the painting of the status window's widgets while a run keeps changing them, so
// that a run over thousands of small files paints a few pictures a second instead of one per
// file. The contents (label texts, list rows) are always current; only their pictures lag,
// by one interval at most.
//
// The first change after a quiet interval paints as usual. Changes during the interval that
// follows hold their widget (its updates are off); each tick paints every held widget once,
// with what it holds then, and lets it go. A tick that finds nothing held ends the ticking.
// release() paints and lets go of everything at once (the run's end).
//
// GUI thread only.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

class StatusPaintThrottle : public QObject
{
    Q_OBJECT
public:
    // A few pictures a second: enough for a person to see the run moving.
    static constexpr int DefaultIntervalMs = 250;

    explicit StatusPaintThrottle(QObject *parent = nullptr, int intervalMs = DefaultIntervalMs);

    // The widget's content has just changed.
    void changed(QWidget *widget);
    // Paints every held widget now and lets it paint freely again; the ticking ends.
    void release();
    // The timer's slot: what one interval has held is painted.
    void tick();

    bool isHeld(const QWidget *widget) const;
    bool isTicking() const { return FTimer.isActive(); }

private:
    QTimer FTimer;
    std::vector<QPointer<QWidget>> FHeld;
};
