#pragma once
// The level names under the track bar of the log-level dialog, one centred under each tick.

#include <QObject>

#include <functional>

class QWidget;

// Calls OnResize whenever the watched widgets change size or place.
class TResizeHelper : public QObject
{
    Q_OBJECT
public:
    explicit TResizeHelper(QObject *owner);
    void watch(QWidget *widget);

    // What to do on a resize; AddLogLevelLabels lays out its labels here.
    std::function<void()> OnResize;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Finds the track bar "tbLogLevel" and the text "stLogLevelNotification" on the panel, sets
// the track bar's range to the levels and adds a label per level named
// "lbl" + panel name + "_" + level name at the height of the notification text.
void AddLogLevelLabels(QWidget *panel);
