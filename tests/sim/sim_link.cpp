#include "sim/sim_link.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <chrono>

namespace {
int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

SimLink::SimLink(PtyPair& pty, int stopFd, const std::atomic<bool>& stop, int64_t hangUpAtByte,
                 int64_t hangUpAtSentByte)
    : pty_(pty), stopFd_(stopFd), stop_(stop), hangUpAtByte_(hangUpAtByte),
      hangUpAtSentByte_(hangUpAtSentByte) {}

int SimLink::WaitFor(short events, int64_t deadline) {
  while (true) {
    pollfd fds[2] = {{pty_.Master(), events, 0}, {stopFd_, POLLIN, 0}};
    int timeout = -1;
    if (deadline >= 0) timeout = static_cast<int>(std::max<int64_t>(deadline - SteadyNowMs(), 0));
    int n = ::poll(fds, 2, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) return -1;
    if (n == 0) return 0;
    if (fds[0].revents & (events | POLLHUP | POLLERR)) return 1;
  }
}

void SimLink::HangUpIfDue() {
  const bool received = hangUpAtByte_ >= 0 && received_ >= hangUpAtByte_;
  const bool sent = hangUpAtSentByte_ >= 0 && sent_ >= hangUpAtSentByte_;
  if (hungUp_ || (!received && !sent)) return;
  pty_.Close();
  hungUp_ = true;
}

LinkStatus SimLink::ReadSome(uint8_t* buffer, size_t size, size_t* got, int timeoutMs) {
  *got = 0;
  HangUpIfDue();
  if (hungUp_) return LinkStatus::kHungUp;
  const int64_t deadline = timeoutMs < 0 ? -1 : SteadyNowMs() + timeoutMs;
  // Read first and wait only when nothing is there: a busy link then costs one system
  // call per few kilobytes, as a plain blocking reader does.
  while (true) {
    if (stop_.load()) return LinkStatus::kStopped;
    size_t want = size;
    if (hangUpAtByte_ >= 0) want = std::min<size_t>(want, hangUpAtByte_ - received_);
    ssize_t n = ::read(pty_.Master(), buffer, want);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      received_ += n;
      Pace(*got);
      HangUpIfDue();  // the bytes up to k still count as received
      return LinkStatus::kOk;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) return LinkStatus::kHungUp;
    // The queue ran dry: the wire idles until the tool sends more.
    ranDry_ = ranDry_ || streaming_;
    streaming_ = false;
    int ready = WaitFor(POLLIN, deadline);
    if (ready < 0) return LinkStatus::kStopped;
    if (ready == 0) return LinkStatus::kTimedOut;
  }
}

// The reader keeps no further ahead of the wire than a phone's USB controller queues, so
// that the tool's writes back up as they would on a slower wire.
void SimLink::Pace(size_t bytes) {
  const LinkArrival arrival =
      streaming_ ? LinkArrival::kQueued : ranDry_ ? LinkArrival::kRanDry : LinkArrival::kAfterIdle;
  const int64_t waitNs = pacer_.Read(SteadyNowNs(), bytes, arrival);
  streaming_ = true;
  ranDry_ = false;
  if (waitNs >= 1000000) Sleep(static_cast<int>(waitNs / 1000000));
}

LinkStatus SimLink::ReadExact(uint8_t* buffer, size_t size, int timeoutMs) {
  const int64_t deadline = timeoutMs < 0 ? -1 : SteadyNowMs() + timeoutMs;
  size_t done = 0;
  while (done < size) {
    int left = deadline < 0 ? -1 : static_cast<int>(std::max<int64_t>(deadline - SteadyNowMs(), 0));
    size_t got = 0;
    LinkStatus status = ReadSome(buffer + done, size - done, &got, left);
    if (status != LinkStatus::kOk) return status;
    done += got;
  }
  return LinkStatus::kOk;
}

LinkStatus SimLink::Write(const uint8_t* data, size_t size) {
  streaming_ = ranDry_ = false;  // the phone answers: what the tool sends next starts a new stream
  // Nothing goes back before the wire has carried what the phone read ahead of it.
  if (const int64_t carryingNs = pacer_.UntilCarried(SteadyNowNs()); carryingNs > 0) {
    if (Sleep(static_cast<int>((carryingNs + 999999) / 1000000)) != LinkStatus::kOk) return LinkStatus::kStopped;
  }
  size_t done = 0;
  while (done < size) {
    if (hungUp_) return LinkStatus::kHungUp;
    int ready = WaitFor(POLLOUT, -1);
    if (ready < 0) return LinkStatus::kStopped;
    size_t want = size - done;
    if (hangUpAtSentByte_ >= 0) want = std::min<size_t>(want, static_cast<size_t>(std::max<int64_t>(hangUpAtSentByte_ - sent_, 0)));
    ssize_t n = ::write(pty_.Master(), data + done, want);
    if (n > 0) {
      done += static_cast<size_t>(n);
      sent_ += n;
      HangUpIfDue();
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return LinkStatus::kHungUp;
    }
  }
  return LinkStatus::kOk;
}

LinkStatus SimLink::WaitReadable(int timeoutMs) {
  streaming_ = ranDry_ = false;
  HangUpIfDue();
  if (hungUp_) return LinkStatus::kHungUp;
  const int ready = WaitFor(POLLIN, timeoutMs < 0 ? -1 : SteadyNowMs() + timeoutMs);
  if (ready < 0 || stop_.load()) return LinkStatus::kStopped;
  return ready == 0 ? LinkStatus::kTimedOut : LinkStatus::kOk;
}

void SimLink::HangUp() {
  if (hungUp_) return;
  pty_.Close();
  hungUp_ = true;
}

LinkStatus SimLink::Pause(int ms) {
  streaming_ = ranDry_ = false;  // the phone is busy with something else than reading
  return Sleep(ms);
}

LinkStatus SimLink::Sleep(int ms) {
  pollfd stop{stopFd_, POLLIN, 0};
  return ::poll(&stop, 1, ms) > 0 ? LinkStatus::kStopped : LinkStatus::kOk;
}

size_t SimLink::Pending() const {
  int pending = 0;
  if (hungUp_ || ::ioctl(pty_.Master(), FIONREAD, &pending) != 0) return 0;
  return static_cast<size_t>(std::max(pending, 0));
}
