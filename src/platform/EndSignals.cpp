#include "platform/EndSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iterator>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int Handled[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's two ends ([1] written by the handler) and how many signals have come. Plain
// values of the process: a handler reaches nothing else.
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_count = 0;
// The first signal: which, from whom (0: the kernel, as for Ctrl+C), and when (monotonic ms).
volatile sig_atomic_t g_firstSignal = 0;
volatile pid_t g_firstSender = 0;
volatile long long g_firstAtMs = 0;
struct sigaction g_previous[std::size(Handled)];

long long monotonicMs()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now); // safe in a handler
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void onSignal(int signal, siginfo_t *info, void *)
{
    const pid_t sender = info && info->si_code == SI_USER ? info->si_pid : 0;
    const long long now = monotonicMs();
    const sig_atomic_t before = g_count;
    if (before > 0) {
        // "timeout" and a kill of the process group send one request twice, to the program
        // and to its group, at the same instant: that is still the first.
        if (sender != 0 && sender == g_firstSender && signal == g_firstSignal && now - g_firstAtMs < 1000)
            return;
        // A second one: nobody waits for the orderly end any more.
        g_count = before + 1;
        std::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    g_count = 1;
    g_firstSignal = signal;
    g_firstSender = sender;
    g_firstAtMs = now;
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

// The handlers and the pipe are in place; an EndSignals object owns them.
bool g_installed = false;
bool g_owned = false;

// Plain system calls only: it may run before any constructor of the program. 0 or errno.
int installHandlers()
{
    // Non-blocking on both ends: a handler never waits, and the reader takes what is there.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_pipe) != 0) {
        const int error = errno;
        g_pipe[0] = g_pipe[1] = -1;
        return error;
    }
    g_count = 0;
    g_firstSignal = 0;

    struct sigaction action {};
    action.sa_sigaction = onSignal;
    // One handler at a time: the first's record is complete before another looks at it.
    sigemptyset(&action.sa_mask);
    for (int signal : Handled)
        sigaddset(&action.sa_mask, signal);
    // Calls the program is in (a blocking read of the automation socket) go on after it.
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    for (size_t i = 0; i < std::size(Handled); ++i)
        ::sigaction(Handled[i], &action, &g_previous[i]);
    g_installed = true;
    return 0;
}

} // namespace

void EndSignals::installEarly()
{
    // A failure is not reported here (nothing could report it yet): the object tries again.
    if (!g_installed)
        installHandlers();
}

EndSignals::EndSignals(QObject *parent) : QObject(parent)
{
    if (g_owned) {
        m_error = QStringLiteral("The end signals are already handled in this process");
        return;
    }
    // Handlers installed early are taken over with the signal they may have kept.
    if (!g_installed) {
        if (const int error = installHandlers()) {
            m_error = QStringLiteral("Cannot make the signal pipe: ") + QString::fromLocal8Bit(std::strerror(error));
            return;
        }
    }
    g_owned = true;
    m_active = true;
}

void EndSignals::watch()
{
    if (!m_active || m_notifier)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::readPipe);
}

void EndSignals::stopWatching()
{
    delete m_notifier;
    m_notifier = nullptr;
}

int EndSignals::firstSignal()
{
    return g_firstSignal;
}

EndSignals::~EndSignals()
{
    if (!m_active)
        return;
    for (size_t i = 0; i < std::size(Handled); ++i)
        ::sigaction(Handled[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_installed = g_owned = false;
}

void EndSignals::readPipe()
{
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        // Only the first is acted on; a later one normally never gets here (its handler ends
        // the process), but two at the same instant can both be written.
        if (!m_received) {
            m_received = true;
            Q_EMIT received(int(bytes[0]));
        }
    }
}

QString EndSignals::signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

} // namespace platform
