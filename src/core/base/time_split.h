#pragma once
// Where a transfer's time goes, summed over every thread of the process: waiting for the
// device's answers (and, of that, the grace kept after an answer was whole, a fixed wait
// for a late NAK), writing to the phone, the port waiting for the next decoded piece, and
// (where the row decodes and verifies itself) decoding the image and reading it back.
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

  void Reset() { answerWaitUs = graceUs = writeUs = decodeWaitUs = decodeUs = verifyUs = 0; }
};

TimeSplit& GlobalTimeSplit();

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
