#pragma once
// Finding and ending this user's processes by their executable.
//
// A name with a folder ("/opt/x/sheetserver") is compared with the whole executable path, a
// bare name ("sheetserver") with the executable's file name; both without regard to case.
// Only processes of the calling user are seen, and zombies never.

#include <QList>
#include <QString>

namespace process {

// Every matching process, lowest pid first.
QList<qint64> findProcesses(const QString &executable);
// The first matching process, or 0.
qint64 findProcess(const QString &executable);

// The executable of a process of ours ("" when it is gone or not ours).
QString executablePath(qint64 pid);

// Exists and is not a zombie.
bool isAlive(qint64 pid);
// Waits until `pid` has ended (or is a zombie), at most `timeoutMs`; true when it ended.
bool waitForExit(qint64 pid, int timeoutMs);
// Asks the process to end (SIGTERM); false when it could not be signalled.
bool close(qint64 pid);
// Ends the process at once (SIGKILL); false when it could not be signalled.
bool terminate(qint64 pid);

} // namespace process
