#pragma once
// The clock of a simulated phone's USB link: when the wire has carried the bytes the phone
// has read so far. The wire carries the tool's bytes back to back while any wait in the
// tool's queue; it idles only when the queue is empty. A phone's reader that comes late to
// bytes that were waiting all along (its own thread was not scheduled on a busy machine)
// has cost the wire nothing: a real phone's USB controller takes them whatever its
// firmware does. The reader may take a little of what is still on its way (a host queues
// a whole write for the wire, where a pseudo-terminal holds only a few kilobytes), but
// the phone answers only once the wire has carried everything it read.
#include <atomic>
#include <cstddef>
#include <cstdint>

// How bytes the reader takes came after the previous ones.
enum class LinkArrival {
  kQueued,     // they waited while the reader was away: the wire carried them back to back
  kAfterIdle,  // the first of a stream, after the phone answered or paused: the wire idled
  kRanDry,     // within a stream the reader found nothing: the tool kept no bytes queued
};

class LinkPacer {
 public:
  explicit LinkPacer(uint64_t bytesPerSecond) : rate_(bytesPerSecond) {}
  void SetRate(uint64_t bytesPerSecond) { rate_ = bytesPerSecond; }

  // `bytes` were read at `nowNs`. Returns how long the reader waits before it reads more
  // (ns, 0 for none).
  int64_t Read(int64_t nowNs, size_t bytes, LinkArrival arrival);
  // How long until the wire has carried every byte read so far (ns, 0 for none).
  int64_t UntilCarried(int64_t nowNs) const;
  // The wire's time lost within streams because the tool had nothing queued (ns; any
  // thread may ask).
  int64_t StarvedNs() const { return starvedNs_.load(std::memory_order_relaxed); }

  // What the reader may take ahead of the wire.
  static constexpr int64_t kReadAheadNs = 5 * 1000 * 1000;

 private:
  // An idle link banks no time for later bytes, beyond what a late wake-up of the reader
  // that waited for them cost (the wire went on carrying meanwhile).
  static constexpr int64_t kWakeUpSlackNs = 5 * 1000 * 1000;

  uint64_t rate_;
  bool started_ = false;
  int64_t linkFreeNs_ = 0;  // when the wire has carried the bytes read so far
  std::atomic<int64_t> starvedNs_{0};
};
