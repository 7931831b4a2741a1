/*
 * Measures pseudo-terminal throughput by writing from one end in 1 MiB blocks while a reader
 * thread drains the other, timing from before the reader starts until both have finished. Raw
 * transfers use a fresh openpty pair put into raw mode. The aggregate figure runs several such
 * pairs on their own threads at once, and the limited figure sends through a SimLink with a rate
 * limit. The two raw figures are each the median of three runs.
 */
#include "support/raw_pty_rate.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sim/pty_pair.h"
#include "sim/sim_link.h"

namespace {
constexpr uint64_t kMiB = 1024 * 1024;

// What the host does: `size` bytes written to `fd` in 1 MiB writes.
void SendInMiBWrites(int fd, uint64_t size) {
  const std::vector<uint8_t> block(kMiB, 0x5A);
  for (uint64_t sent = 0; sent < size;) {
    const ssize_t n = ::write(fd, block.data(), std::min<uint64_t>(block.size(), size - sent));
    // A short write adds only what went out; a result of 0 or less adds nothing, and the loop
    // tries again.
    if (n > 0) sent += static_cast<uint64_t>(n);
  }
}

double MiBPerSecondSince(uint64_t size, std::chrono::steady_clock::time_point start) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(size) / kMiB / seconds;
}

double OneTransferMiBPerSecond(uint64_t size) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 0;
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  // Raw mode keeps the terminal's line processing from changing or echoing the bytes being
  // counted.
  tcsetattr(slave, TCSANOW, &raw);
  const auto start = std::chrono::steady_clock::now();
  std::thread reader([&] {
    std::vector<uint8_t> buffer(kMiB);
    for (uint64_t got = 0; got < size;) {
      const ssize_t n = ::read(master, buffer.data(), buffer.size());
      if (n > 0) got += static_cast<uint64_t>(n);
      // End of file stops the reader early; a failed read is tried again.
      if (n == 0) break;
    }
  });
  SendInMiBWrites(slave, size);
  reader.join();
  const double rate = MiBPerSecondSince(size, start);
  ::close(slave);
  ::close(master);
  return rate;
}
double ParallelTransfersMiBPerSecond(int links, uint64_t size) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> transfers;
  // Each thread's own rate is dropped; only the overall time counts. E.g. 4 links of 64 MiB done
  // in 2 s give 128 MiB/s.
  for (int i = 0; i < links; ++i) transfers.emplace_back([size] { OneTransferMiBPerSecond(size); });
  for (std::thread& transfer : transfers) transfer.join();
  return MiBPerSecondSince(size * static_cast<uint64_t>(links), start);
}

double MedianOfThree(int links, uint64_t size) {
  double rates[3];
  for (double& rate : rates) rate = ParallelTransfersMiBPerSecond(links, size);
  std::sort(std::begin(rates), std::end(rates));
  // After sorting, the middle rate is the median of the three.
  return rates[1];
}
}  // namespace

// A single link runs three transfers of a third each: 96 MiB gives three runs of 32 MiB.
double RawPtyMiBPerSecond(uint64_t size) { return MedianOfThree(1, size / 3); }

double RawPtyAggregateMiBPerSecond(int links, uint64_t size) { return MedianOfThree(links, size); }

double LimitedLinkMiBPerSecond(uint64_t size, uint64_t bytesPerSecond) {
  PtyPair pty;
  int stop[2];
  if (!pty.Ok() || ::pipe(stop) != 0) return 0;
  const std::atomic<bool> stopped{false};
  // The stop pipe's ends are closed only after the reader has joined and the rate is taken.
  SimLink link(pty, stop[0], stopped, -1);
  link.LimitRate(bytesPerSecond);
  const int host = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  if (host < 0) {
    ::close(stop[0]);
    ::close(stop[1]);
    return 0;
  }
  const auto start = std::chrono::steady_clock::now();
  std::thread reader([&] {
    std::vector<uint8_t> buffer(kMiB);
    for (uint64_t got = 0; got < size;) {
      size_t n = 0;
      // The reader stops at the first status other than kOk, even if bytes are still missing.
      if (link.ReadSome(buffer.data(), buffer.size(), &n, -1) != LinkStatus::kOk) break;
      got += n;
    }
  });
  SendInMiBWrites(host, size);
  reader.join();
  const double rate = MiBPerSecondSince(size, start);
  ::close(host);
  ::close(stop[0]);
  ::close(stop[1]);
  return rate;
}
