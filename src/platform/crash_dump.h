#pragma once
// When the tool crashes it leaves a dump file "dumpFile_YYYYMMDDhhmmss.dmp" (local time) in
// the current folder: the signal, the faulting address, the thread and a backtrace. The
// handler runs on an alternate stack (so a stack overflow is reported too), uses only
// async-signal-safe calls, and then lets the signal end the process as it would have.
#include <cstdint>
#include <string>

// The dump's name for the moment `unixSeconds` in a zone `utcOffsetSeconds` east of UTC.
std::string DumpFileNameAt(int64_t unixSeconds, long utcOffsetSeconds);

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, with an alternate
// stack for the calling thread and one for every thread started later through
// StartToolThread. Call it before the tool starts its threads. False when the system
// refuses the stack or a handler.
bool InstallCrashDumpHandler();
