#pragma once
// Holds back the painting of a window while a run keeps changing it, so that a run over
// thousands of small files paints a few pictures a second instead of one per file. The
// contents (label texts, list rows) are always current; only the pictures lag, by one
// interval at most.
//
// The first change after a quiet interval paints as usual. A change during the interval that
// follows holds the whole window (its updates are off): each tick paints the held window
// once, with what it holds then, and lets it go. A tick that finds nothing held ends the
// ticking; release() paints and lets go at once (the run's end). The window is held as a
// whole because a widget held alone is left blank whenever its parent paints over it.
//
// stopPainting() holds the window for good: nobody is there to look at it.
//
// GUI thread only.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class StatusPaintThrottle : public QObject
{
    Q_OBJECT
public:
    // A few pictures a second: enough for a person to see the run moving.
    static constexpr int DefaultIntervalMs = 250;

    explicit StatusPaintThrottle(QWidget *window, int intervalMs = DefaultIntervalMs);

    // Something in the window has just changed.
    void changed();
    // Paints the held window now and lets it paint freely again; the ticking ends.
    void release();
    // The timer's slot: what one interval has held is painted.
    void tick();
    // Nothing is painted any more, not even by release().
    void stopPainting();

    bool isHolding() const { return FHolding; }
    bool isTicking() const { return FTimer.isActive(); }

private:
    QPointer<QWidget> FWindow;
    QTimer FTimer;
    bool FHolding = false;
    bool FStopped = false;
};
