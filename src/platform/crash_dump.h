#pragma once
// When the tool crashes it leaves a dump file "dumpFile_YYYYMMDDhhmmss.dmp" (local time) in
// the current folder: the signal, the faulting address, the thread and a backtrace. The
// handler runs on an alternate stack (so a stack overflow is reported too), uses only
// async-signal-safe calls, and then lets the signal end the process as it would have.
#include <string>

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, with the alternate
// stack for the calling thread. False when the system refuses either.
bool InstallCrashDumpHandler();
