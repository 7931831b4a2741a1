/*
 * An OwnCpuScope reads the thread's CPU clock at entry, and each CallerCpuScope inside it adds its
 * callback's time to a thread-local tally. At exit the OwnCpuScope subtracts that tally and adds
 * the rest to one process-wide atomic.
 */
#include "flashtool/sim_own_cpu.h"

#include <time.h>

#include <atomic>

namespace flashtool {
namespace {

std::atomic<int64_t> gOwnNs{0};
// The caller's share of the calling thread's time since it entered the library.
thread_local int64_t tCallerNs = 0;

int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

OwnCpuScope::OwnCpuScope() : startNs_(ThreadCpuNs()), callerNsBefore_(tCallerNs) {}

OwnCpuScope::~OwnCpuScope() {
  // E.g. entry at 100 ns, exit at 900 ns, 300 ns in callbacks: 500 ns is added. Restoring the
  // tally afterwards keeps nested calls from counting twice.
  const int64_t caller = tCallerNs - callerNsBefore_;
  gOwnNs.fetch_add(ThreadCpuNs() - startNs_ - caller, std::memory_order_relaxed);
  tCallerNs = callerNsBefore_;
}

CallerCpuScope::CallerCpuScope() : startNs_(ThreadCpuNs()) {}

CallerCpuScope::~CallerCpuScope() { tCallerNs += ThreadCpuNs() - startNs_; }

int64_t OwnCpuNanoseconds() { return gOwnNs.load(std::memory_order_relaxed); }

}  // namespace flashtool
