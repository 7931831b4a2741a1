#pragma once
// Where the time of the image transfers goes, summed over every row of the process:
// reading and decoding the images, writing them to the phones, reading them back to
// verify. Cheap enough to keep always on (a clock read per piece of a few MiB); the
// benchmarks read it.
#include <atomic>
#include <chrono>
#include <cstdint>

struct TransferStats {
  std::atomic<int64_t> decodeNs{0};
  std::atomic<int64_t> writeNs{0};
  std::atomic<int64_t> verifyNs{0};

  void Reset() { decodeNs = writeNs = verifyNs = 0; }
};

TransferStats& GlobalTransferStats();

// Adds the time from its construction to its end to one of the counters.
class TransferTimer {
 public:
  explicit TransferTimer(std::atomic<int64_t>& counter)
      : counter_(counter), start_(std::chrono::steady_clock::now()) {}
  ~TransferTimer() {
    counter_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
  }
  TransferTimer(const TransferTimer&) = delete;
  TransferTimer& operator=(const TransferTimer&) = delete;

 private:
  std::atomic<int64_t>& counter_;
  std::chrono::steady_clock::time_point start_;
};
