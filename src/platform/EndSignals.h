#pragma once
// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP), turned into a Qt signal on
// the thread that made the object, so that the program ends the way it ends when a person
// cancels: the handler itself only writes a byte to a pipe that the event loop watches
// (nothing else is safe inside a signal handler). A second such signal, while the first is
// still being acted on, ends the process at once with the default action, as if nobody had
// been listening. The same signal from the same sender within a second is not a second one:
// "timeout" and a kill of a process group deliver one request twice.
//
// One object per process; while it lives it owns the three signals' handlers, and it puts back
// the ones it found when it goes. The program installs them before any of its constructors
// (installEarly) and makes the object first thing in main(), before the application object:
// from then on no signal is lost. Those that come before watch() wait in the pipe and are
// known at once to firstSignal().

#include <QObject>

class QSocketNotifier;

namespace platform {

class EndSignals : public QObject
{
    Q_OBJECT
public:
    explicit EndSignals(QObject *parent = nullptr);
    ~EndSignals() override;
    EndSignals(const EndSignals &) = delete;
    EndSignals &operator=(const EndSignals &) = delete;

    // Installs the handlers before the object exists, with plain system calls only, so that
    // it can run before any constructor of the program: the first object made takes them over,
    // with a signal that came meanwhile.
    static void installEarly();

    // False with the reason when the handlers could not be installed (the signals then keep
    // their previous handling).
    bool isActive() const { return m_active; }
    QString errorString() const { return m_error; }

    // Starts delivering received() through the event loop of this thread, which must have one
    // (the application object exists). A signal that came before is delivered then too.
    void watch();
    // Before the application object goes: signals wait in the pipe again.
    void stopWatching();
    // The first end signal since the handlers were installed, 0 while none came: known as soon
    // as the handler has run, before the event loop delivers it.
    static int firstSignal();

    // "SIGTERM", "SIGINT", "SIGHUP", otherwise "signal N".
    static QString signalName(int signal);

Q_SIGNALS:
    // The first end signal arrived (queued through the event loop, never inside the handler).
    void received(int signal);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    bool m_active = false;
    bool m_received = false;
    QString m_error;
};

} // namespace platform
