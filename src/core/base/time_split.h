#pragma once
// Where a transfer's time goes, summed over every thread of the process: waiting for the
// device's answers (and, of that, the grace kept after an answer was whole, a fixed wait
// for a late NAK), writing to the phone, the port waiting for the next decoded piece, and
// (where the row decodes and verifies itself) decoding the image and reading it back; and
// the CPU the writing threads spent in their writes to the phone, which is mostly the
// kernel's serial path.
// Benchmarks read it to split a run's time; nothing in the tool depends on it.
#include <atomic>
#include <chrono>
#include <cstdint>

struct TimeSplit {
  std::atomic<int64_t> answerWaitUs{0};
  std::atomic<int64_t> graceUs{0};
  std::atomic<int64_t> writeUs{0};
  std::atomic<int64_t> decodeWaitUs{0};
  std::atomic<int64_t> decodeUs{0};
  std::atomic<int64_t> verifyUs{0};
  std::atomic<int64_t> writeCpuNs{0};

  void Reset() { answerWaitUs = graceUs = writeUs = decodeWaitUs = decodeUs = verifyUs = writeCpuNs = 0; }
};

TimeSplit& GlobalTimeSplit();

// The CPU time the calling thread has used.
int64_t ThreadCpuNs();

// Adds the time from its making to its end to one of the sums.
class TimeSplitScope {
 public:
  explicit TimeSplitScope(std::atomic<int64_t>* sum) : sum_(sum), start_(std::chrono::steady_clock::now()) {}
  ~TimeSplitScope() {
    const auto spent = std::chrono::steady_clock::now() - start_;
    *sum_ += std::chrono::duration_cast<std::chrono::microseconds>(spent).count();
  }
  TimeSplitScope(const TimeSplitScope&) = delete;
  TimeSplitScope& operator=(const TimeSplitScope&) = delete;

 private:
  std::atomic<int64_t>* sum_;
  std::chrono::steady_clock::time_point start_;
};

// Adds the calling thread's CPU time from its making to its end to one of the sums.
class ThreadCpuScope {
 public:
  explicit ThreadCpuScope(std::atomic<int64_t>* sum) : sum_(sum), start_(ThreadCpuNs()) {}
  ~ThreadCpuScope() { *sum_ += ThreadCpuNs() - start_; }
  ThreadCpuScope(const ThreadCpuScope&) = delete;
  ThreadCpuScope& operator=(const ThreadCpuScope&) = delete;

 private:
  std::atomic<int64_t>* sum_;
  int64_t start_;
};
