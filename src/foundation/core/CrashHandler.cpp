/*
 * Writes a crash report for fatal signals: the signal, the faulting address, the process and
 * thread ids and a raw stack trace go to the bug-report file and to standard error, then the
 * process dies of the same signal. SetBugReportFile copies the file name into a fixed buffer in
 * advance. InstallCrashHandler warms up backtrace and installs one handler on an alternate stack
 * for all five signals, so the handler itself needs only async-signal-safe calls.
 * InitCrashReporterSettings follows the start-up order: it creates the application-data folder,
 * sets the file inside it, then installs the handler.
 */
#include "foundation/core/CrashHandler.h"

#include "foundation/core/DataFileLocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <csignal>
#include <cstring>
#include <mutex>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Everything the handler touches is prepared beforehand: inside a signal handler only
// async-signal-safe calls are allowed (no allocation, no locks, no Qt).
char g_reportPath[4096] = {};
// sigaltstack registers this stack for the calling thread only; other threads run the handler on
// their own stacks.
std::array<char, 64 * 1024> g_alternateStack;
constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Loops because write may store fewer bytes than asked; on an error or a zero-byte write it gives
// up, since the handler has no other recourse.
void writeText(int fd, const char *text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= size_t(n);
    }
}

// Converts without snprintf, which is not async-signal-safe. Digits are produced backwards from
// the end of the buffer, and negating in unsigned arithmetic keeps LONG_MIN correct. Example: -305
// yields 5, 0, 3, then the sign, giving "-305".
void writeNumber(int fd, long value)
{
    char digits[24];
    char *p = digits + sizeof digits;
    *--p = '\0';
    const bool negative = value < 0;
    unsigned long v = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative)
        *--p = '-';
    writeText(fd, p);
}

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV (invalid memory access)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGABRT:
        return "SIGABRT (abort)";
    default:
        return "fatal signal";
    }
}

void onFatalSignal(int sig, siginfo_t *info, void *)
{
    // O_TRUNC replaces any earlier report and O_NOFOLLOW refuses a symbolic link at the name; with
    // no prepared name, only standard error is written.
    const int fd = g_reportPath[0]
        ? ::open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600)
        : -1;
    for (int out : {fd, int(STDERR_FILENO)}) {
        if (out < 0)
            continue;
        writeText(out, "Zandrel crashed: ");
        writeText(out, signalName(sig));
        writeText(out, "\r\nSignal: ");
        writeNumber(out, sig);
        writeText(out, "\r\nAddress: ");
        // The address is printed in decimal.
        writeNumber(out, long(reinterpret_cast<intptr_t>(info ? info->si_addr : nullptr)));
        writeText(out, "\r\nProcess: ");
        writeNumber(out, long(::getpid()));
        writeText(out, "\r\nThread: ");
        writeNumber(out, long(::gettid()));
        writeText(out, "\r\n\r\nStack trace:\r\n");
        void *frames[64];
        const int n = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, n, out);
        if (out == fd)
            writeText(out, "\r\n");
    }
    if (fd >= 0) {
        ::close(fd);
        writeText(STDERR_FILENO, "Bug report written to ");
        writeText(STDERR_FILENO, g_reportPath);
        writeText(STDERR_FILENO, "\n");
    }
    // The handler was installed to run once: die of the same signal.
    ::raise(sig);
}

std::mutex &settingsMutex()
{
    // Allocated and never freed, so the mutex outlives static destruction and stays usable in late
    // calls.
    static auto *m = new std::mutex;
    return *m;
}

} // namespace

void SetBugReportFile(const QString &path)
{
    std::lock_guard guard(settingsMutex());
    const QByteArray native = QFile::encodeName(path);
    // A name that does not fit with its terminating zero empties the prepared name, so the handler
    // writes to standard error only rather than to a truncated path.
    if (native.size() >= qsizetype(sizeof g_reportPath)) {
        g_reportPath[0] = '\0';
        return;
    }
    // Copies size + 1 bytes so that the zero QByteArray keeps after its data terminates the name.
    std::memcpy(g_reportPath, native.constData(), size_t(native.size()) + 1);
}

QString BugReportFile()
{
    std::lock_guard guard(settingsMutex());
    return QFile::decodeName(g_reportPath);
}

void InstallCrashHandler()
{
    // backtrace() loads its unwinder on first use, which must not happen inside the handler.
    void *warmUp[2];
    ::backtrace(warmUp, 2);

    stack_t stack{};
    stack.ss_sp = g_alternateStack.data();
    stack.ss_size = g_alternateStack.size();
    ::sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_sigaction = &onFatalSignal;
    // SA_RESETHAND restores the default action on entry, so the raise at the end of the handler
    // terminates the process instead of re-entering the handler; SA_SIGINFO supplies the fault
    // address.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals)
        ::sigaction(sig, &action, nullptr);
}

void InitCrashReporterSettings()
{
    // GetAppDataFolder throws when no base folder is known, and then nothing is installed; its
    // trailing "/" lets the file name be appended directly.
    const QString folder = GetAppDataFolder();
    QDir().mkpath(folder);
    SetBugReportFile(folder + QStringLiteral("bugreport.txt"));
    InstallCrashHandler();
}
