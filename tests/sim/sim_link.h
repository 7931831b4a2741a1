#pragma once
// The simulated device's end of the wire: reads and writes on the pty master that give up
// when the simulator is stopped, and the hang-up fault (the device vanishes once it has
// received a given number of bytes from the tool).
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "sim/link_pacer.h"
#include "sim/pty_pair.h"

enum class LinkStatus { kOk, kTimedOut, kStopped, kHungUp };

class SimLink {
 public:
  // stopFd becomes readable, and stop true, when the simulator must stop.
  // The device vanishes once it has received hangUpAtByte bytes, or sent
  // hangUpAtSentByte bytes (< 0: never).
  SimLink(PtyPair& pty, int stopFd, const std::atomic<bool>& stop, int64_t hangUpAtByte,
          int64_t hangUpAtSentByte = -1);

  // Reads exactly `size` bytes; timeoutMs < 0 waits until stopped.
  LinkStatus ReadExact(uint8_t* buffer, size_t size, int timeoutMs);
  // Reads what has arrived (at most `size`), waiting up to timeoutMs for the first byte.
  LinkStatus ReadSome(uint8_t* buffer, size_t size, size_t* got, int timeoutMs);
  LinkStatus Write(const uint8_t* data, size_t size);
  // Waits up to timeoutMs (< 0: until stopped) for bytes to read, reading none.
  LinkStatus WaitReadable(int timeoutMs);
  // The device goes away (a reboot): every later read and write of either side fails.
  void HangUp();
  // Waits `ms` milliseconds of real time, or less when stopped.
  LinkStatus Pause(int ms);
  // Reads no faster than `bytesPerSecond`, as a USB link of that rate would carry them (0: as fast as the pseudo-terminal).
  void LimitRate(uint64_t bytesPerSecond) { pacer_.SetRate(bytesPerSecond); }
  // The wire's time lost within streams because the tool had nothing queued (any thread
  // may ask).
  int64_t StarvedMs() const { return pacer_.StarvedNs() / 1000000; }
  // Bytes the tool has sent that nobody has read yet (any thread may ask).
  size_t Pending() const;
  int64_t BytesReceived() const { return received_; }
  // For a device side that polls the master end itself (-1 after a hang-up) and watches
  // the stop flag.
  int Fd() const { return pty_.Master(); }
  const std::atomic<bool>& StopFlag() const { return stop_; }

 private:
  // 1 ready, 0 time-out, -1 stopped.
  int WaitFor(short events, int64_t deadline);
  void HangUpIfDue();
  void Pace(size_t bytes);
  // Waits `ms` milliseconds, or less when stopped.
  LinkStatus Sleep(int ms);

  PtyPair& pty_;
  int stopFd_;
  const std::atomic<bool>& stop_;
  int64_t hangUpAtByte_;
  int64_t hangUpAtSentByte_;
  int64_t received_ = 0;
  int64_t sent_ = 0;
  std::atomic<bool> hungUp_{false};  // Pending() may ask from another thread
  LinkPacer pacer_{0};
  // The last read returned bytes and the reader has waited for nothing since: bytes read
  // now were queued while it was away.
  bool streaming_ = false;
  // Within the stream the reader found nothing and waited for the tool's next bytes.
  bool ranDry_ = false;
};
