#pragma once
// Whether a person is being asked something right now. Every dialog that waits for an answer
// (a question of the run, the replace prompt, the sign-in dialog) is shown through the dialog
// presenter, which holds a TPersonWait for as long as the dialog is on screen. A watchdog that
// measures whether another party still answers uses it so as not to take a person's thinking
// time for a server that stopped answering.
//
// GUI thread only, like the presenters.

#include <QObject>

class TPersonWait
{
public:
    // A person is being asked from construction to destruction.
    TPersonWait();
    ~TPersonWait();
    TPersonWait(const TPersonWait &) = delete;
    TPersonWait &operator=(const TPersonWait &) = delete;

    // The dialogs waiting for an answer now.
    static int count();
    // Moves on whenever such a dialog comes or goes: a watcher that compares it between two
    // looks knows whether a person was asked in between.
    static quint64 generation();
};

// Tells when a person starts being asked (the first dialog comes); windows that could stand
// in front of that dialog step aside.
class TPersonWaitNotifier : public QObject
{
    Q_OBJECT
public:
    static TPersonWaitNotifier &instance();

Q_SIGNALS:
    void started();

private:
    TPersonWaitNotifier() = default;
};
