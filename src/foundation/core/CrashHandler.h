#pragma once
// The bug report of a crash: on a fatal signal the program writes the signal and the
// crashing thread's stack to the bug-report file, then dies of the signal as before.

#include <QString>

// Where the report goes. Taken once; the handler itself only writes to a prepared name.
void SetBugReportFile(const QString &path);
QString BugReportFile();

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (on its own stack, so
// that a stack overflow is reported too).
void InstallCrashHandler();

// Start-up: the bug report goes to "bugreport.txt" in the application-data folder.
void InitCrashReporterSettings();
