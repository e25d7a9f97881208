#pragma once
// Creating and finding automation objects by ProgID, in place of the system's object
// activation. Failures raise EOleSysError with the system's texts (OleErrors.h).
//
// A server whose every place is taken closes a new connection unanswered. Each function below
// then tries again after a short pause, for the class's answer time at most in all (30 s unless
// its entry says otherwise), so that idle connections of other programs keep nobody out for good.

#include "platform/ole/Dispatch.h"
#include "platform/rtl/Exceptions.h"

#include <QString>

#include <functional>

namespace ole {

struct ClassEntry;

// Inner exceptions of a "Server execution failed" whose server was started but never answered:
// it is installed and runs, so its own reason (in its log) is what to report, not that it is
// missing. Either it ended before it answered, or it did not answer in time (never, or only
// "busy") and was ended.
RTL_DECLARE_EXCEPTION(ServerStartedWithoutAnswer, Exception)
RTL_DECLARE_EXCEPTION(ServerEndedBeforeAnswer, ServerStartedWithoutAnswer)
RTL_DECLARE_EXCEPTION(ServerDidNotAnswer, ServerStartedWithoutAnswer)

// Starts the ProgID's registered server (ClassRegistry.h) detached, with
// "--automation --class CLASS --socket PATH" and the entry's args, and returns its root
// object once it answered hello. Otherwise raises "Server execution failed", whose inner
// exception names the program and the reason: the system's when it cannot be started, a
// ServerEndedBeforeAnswer when it ended first, a ServerDidNotAnswer when it did not answer
// within the entry's time (30 s by default); such a server, started for this call and never
// serving it, is ended (SIGTERM, then SIGKILL) before this returns. An unknown ProgID raises
// "Invalid class string"; an in-process server registered for the ProgID answers first.
DispatchPtr createObject(const QString &progId);

// The running object of the ProgID's class. An unknown ProgID always raises "Invalid class
// string". When none runs: with failure null, raises "Operation unavailable"; otherwise
// stores that code in *failure and returns null (the check modes of the COM utilities build on
// this).
DispatchPtr getActiveObject(const QString &progId, HRESULT *failure = nullptr);

// Starts the class's server as createObject does, with "--automation --class CLASS --socket
// socketPath" and the entry's args: detached (a session of its own, not our child), standard
// input and output on /dev/null, standard error appended to serverLogPath(entry), none of our
// other descriptors. A server may outlive its caller by far, so it holds nothing of the caller's.
// Returns its pid, or 0 when it could not be started (the system's reason in *errorString).
qint64 startServerProcess(const ClassEntry &entry, const QString &socketPath, QString *errorString = nullptr);

// Ends a server that the caller started and that never answered it (SIGTERM, then SIGKILL when
// it has not ended within a second) and removes its socket. A server just started for one
// caller that answers it nothing, or has no place even for its first client, is broken; left
// running it would hold its memory and socket for good and answer whoever finds it the same
// way. False when it still runs. Never for a server found running: another program may use it.
bool endServerThatNeverAnswered(qint64 pid, const QString &socketPath);

// Where a started server's own messages go: <runtime folder>/<server file name>.log (kept to
// about 1 MiB; the one before is "....log.old"). Empty without a runtime folder.
QString serverLogPath(const ClassEntry &entry);

// The root object of the server listening on a socket ("The RPC server is unavailable" when it
// does not answer or is not ours).
DispatchPtr connectToServer(const QString &socketPath);

// Tests only: createObject(progId) then calls this factory's object model directly in this
// process (through the same thread binding, hooks and error mapping). A null factory removes it.
using InprocFactory = std::function<DispatchPtr()>;
void registerInprocServer(const QString &progId, InprocFactory factory);

// Marks the connection of the object dropped, from any thread and without any call: every
// proxy of that connection then fails with "The RPC server is unavailable". A call in progress
// on it fails at once.
void dropConnection(const DispatchPtr &object);

// The process id of the server behind an object (0 in-process or for a plain object).
qint64 serverProcessId(const DispatchPtr &object);

} // namespace ole
