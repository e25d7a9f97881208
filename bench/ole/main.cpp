// Round-trip latency of late-bound calls across two processes: a property get, and a call with
// eight named arguments. Started without arguments it is the client and starts itself as the
// server ("--automation ..."). Prints the median over several runs, in microseconds per call.

#include "platform/ole/Automation.h"
#include "platform/ole/AutomationServer.h"
#include "platform/ole/MemberTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ole;

namespace {

// Seven runs give a median at sorted index 3, the fourth fastest.
constexpr int Runs = 7;
// Each run times this many calls in one block, so one call's latency is the block's time divided
// by this count.
constexpr int CallsPerRun = 20000;

// The names Find takes as named arguments. The handler looks up "What" and "LookIn" through this
// list, so the eight names the client sends are matched against it.
constexpr auto kFind = params({"What", "After", "LookIn", "LookAt", "SearchOrder", "SearchDirection", "MatchCase", "MatchByte"});

class BenchRoot : public Dispatch
{
public:
    Variant invoke(const Invocation &i) override
    {
        // Built once, on the first invoke, and shared by every later call. Each invocation then
        // only dispatches through the table.
        static const auto table = MemberTable<BenchRoot>()
            .get(QStringLiteral("Value"), {}, [](BenchRoot &r, const Arguments &) { return r.value; })
            .method(QStringLiteral("Find"), kFind, [](BenchRoot &, const Arguments &a) {
                // The result depends on two of the named arguments, so they have to be resolved
                // and carried across. With the client's values, "needle" has length 6 and LookIn
                // is -4163, giving -4157.
                return Variant(a[kFind["What"]].toString().size() + a[kFind["LookIn"]].toInt());
            });
        return table.invoke(*this, i);
    }
    // What the timed property get returns on every call.
    Variant value = Variant(QStringLiteral("Sheet1"));
};

template <class F>
double medianMicroseconds(F &&call)
{
    // Untimed calls let the connection and both processes settle before measuring.
    for (int i = 0; i < 1000; ++i) // warm-up
        call();
    std::vector<double> perCall;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < CallsPerRun; ++i)
            call();
        // Microseconds per call. For example, 20,000 calls in 400 ms is 400,000,000 ns / 1000 /
        // 20000 = 20 us.
        perCall.push_back(double(timer.nsecsElapsed()) / 1000.0 / CallsPerRun);
    }
    std::sort(perCall.begin(), perCall.end());
    return perCall[perCall.size() / 2];
}

// The floor under any protocol: one small message each way between two processes over a
// Unix socket pair, printed next to our calls as a ratio.
double socketRoundTripMicroseconds()
{
    int pair[2];
    // On failure this returns 0, and main divides its ratios by that value.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    const pid_t echo = ::fork();
    // The forked child echoes each read back until the parent closes its end or a write falls
    // short, then exits without running the parent's cleanup.
    if (echo == 0) {
        char b[64];
        ::close(pair[0]);
        for (;;) {
            const ssize_t n = ::read(pair[1], b, sizeof(b));
            if (n <= 0 || ::write(pair[1], b, std::size_t(n)) != n)
                ::_exit(0);
        }
    }
    ::close(pair[1]);
    char b[64] = {};
    const double result = medianMicroseconds([&] {
        // 40 bytes out and up to 64 back makes one small round trip per call. This mirrors what
        // the timed automation calls cost in bare transport.
        if (::write(pair[0], b, 40) == 40)
            (void)!::read(pair[0], b, sizeof(b));
    });
    ::close(pair[0]);
    ::waitpid(echo, nullptr, 0);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    // Server mode: the client below starts this same binary with this flag. The factory hands each
    // client a fresh BenchRoot.
    if (argc > 1 && QByteArray(argv[1]) == "--automation") {
        return runAutomationServer(argc, argv, QStringLiteral("bench_ole"), QStringLiteral("1.0"),
                                   [](AutomationServer &, const ServerOptions &) -> DispatchPtr {
                                       return std::make_shared<BenchRoot>();
                                   });
    }

    // A private class registry and running-object folder for this run.
    const QString dir = QDir::tempPath() + QStringLiteral("/zandrel-bench-ole-") + QString::number(::getpid());
    QDir().mkpath(dir);
    // Owner-only access, since the folder also serves as this run's runtime directory.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The registry names this very executable as the server, resolved through /proc so it works
    // however the binary was launched.
    const QString self = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absoluteFilePath();
    QFile registry(dir + QStringLiteral("/classes.ini"));
    registry.open(QIODevice::WriteOnly);
    registry.write("[ZandrelBench.Server]\nserver=" + self.toUtf8() + "\n");
    registry.close();
    qputenv("ZANDREL_AUTOMATION_CLASSES", registry.fileName().toUtf8());
    qputenv("XDG_RUNTIME_DIR", dir.toUtf8());

    int status = 0;
    try {
        DispatchPtr root = createObject(QStringLiteral("ZandrelBench.Server"));
        const double get = medianMicroseconds([&] { root->get(QStringLiteral("Value")); });
        const NamedArguments named{{QStringLiteral("What"), QStringLiteral("needle")},
                                   {QStringLiteral("After"), Variant::nothing()},
                                   {QStringLiteral("LookIn"), -4163},
                                   {QStringLiteral("LookAt"), 2},
                                   {QStringLiteral("SearchOrder"), 1},
                                   {QStringLiteral("SearchDirection"), 1},
                                   {QStringLiteral("MatchCase"), false},
                                   {QStringLiteral("MatchByte"), false}};
        const double call = medianMicroseconds([&] { root->call(QStringLiteral("Find"), {}, named); });
        // Drops the remote root before the socket measurement, so only the echo pair is active
        // during that part.
        root.reset();
        const double floor = socketRoundTripMicroseconds();
        std::printf("ole round trip, median of %d runs x %d calls (target < 50 us):\n", Runs, CallsPerRun);
        std::printf("  property get:                 %8.2f us/call  (%.2fx raw socket)\n", get, get / floor);
        std::printf("  call with 8 named arguments:  %8.2f us/call  (%.2fx raw socket)\n", call, call / floor);
        std::printf("  raw socket round trip:        %8.2f us\n", floor);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_ole: %s\n", e.what());
        status = 1;
    }
    // Runs whether or not an exception was caught, so the per-process folder never outlives the
    // run.
    QDir(dir).removeRecursively();
    return status;
}
