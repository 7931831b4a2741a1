#pragma once
// The CPU time the library spends on its own work, told apart from its caller's: the
// library runs inside the tool's process, so a benchmark that measures the tool subtracts
// what the simulated phones cost. Each exported call counts its calling thread's CPU time
// from entry to return, less the time spent in the caller's callbacks.
#include <cstdint>

namespace flashtool {

// Counts the CPU time of one exported call as the library's own.
class OwnCpuScope {
 public:
  OwnCpuScope();
  ~OwnCpuScope();
  OwnCpuScope(const OwnCpuScope&) = delete;
  OwnCpuScope& operator=(const OwnCpuScope&) = delete;

 private:
  int64_t startNs_;
  int64_t callerNsBefore_;
};

// Around a callback into the caller: its CPU time is the caller's, not the library's.
class CallerCpuScope {
 public:
  CallerCpuScope();
  ~CallerCpuScope();
  CallerCpuScope(const CallerCpuScope&) = delete;
  CallerCpuScope& operator=(const CallerCpuScope&) = delete;

 private:
  int64_t startNs_;
};

// The library's own CPU time so far, every thread's ended calls together.
int64_t OwnCpuNanoseconds();

}  // namespace flashtool
