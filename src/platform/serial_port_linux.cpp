#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "core/base/timing.h"
#include "platform/serial_port.h"
#include "platform/thread_alarm.h"

namespace {

bool SpeedFor(uint32_t baudRate, speed_t* speed) {
  static const struct {
    uint32_t rate;
    speed_t speed;
  } kSpeeds[] = {
      {1200, B1200},       {2400, B2400},       {4800, B4800},     {9600, B9600},
      {19200, B19200},     {38400, B38400},     {57600, B57600},   {115200, B115200},
      {230400, B230400},   {460800, B460800},   {921600, B921600}, {1000000, B1000000},
      {2000000, B2000000}, {3000000, B3000000}, {4000000, B4000000},
  };
  for (const auto& entry : kSpeeds) {
    if (entry.rate == baudRate) {
      *speed = entry.speed;
      return true;
    }
  }
  return false;
}

uint32_t RateFor(speed_t speed) {
  static const speed_t kSpeeds[] = {B1200,   B2400,    B4800,    B9600,    B19200,
                                    B38400,  B57600,   B115200,  B230400,  B460800,
                                    B921600, B1000000, B2000000, B3000000, B4000000};
  static const uint32_t kRates[] = {1200,   2400,   4800,    9600,    19200,
                                    38400,  57600,  115200,  230400,  460800,
                                    921600, 1000000, 2000000, 3000000, 4000000};
  for (size_t i = 0; i < std::size(kSpeeds); ++i) {
    if (kSpeeds[i] == speed) return kRates[i];
  }
  return 0;
}

// Applies the wanted framing to a raw termios; false when the device cannot do it.
bool ApplyFraming(const SerialLineSettings& settings, termios* tio) {
  static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  if (settings.byteSize < 5 || settings.byteSize > 8) return false;
  tio->c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio->c_cflag |= kSizes[settings.byteSize - 5] | CLOCAL | CREAD;
  switch (settings.parity) {
    case 0: break;
    case 1: tio->c_cflag |= PARENB | PARODD; break;
    case 2: tio->c_cflag |= PARENB; break;
    default: return false;
  }
  switch (settings.stopBits) {
    case 0: break;
    case 2: tio->c_cflag |= CSTOPB; break;
    default: return false;
  }
  return true;
}

class LinuxSerialPort final : public SerialPort {
 public:
  explicit LinuxSerialPort(OutputQueueProbe probe) : probe_(std::move(probe)) {}
  ~LinuxSerialPort() override { Close(); }

  int Open(const std::string& path) override {
    if (fd_ >= 0) return EBUSY;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    if (::ioctl(fd, TIOCEXCL) != 0) {
      int error = errno;
      ::close(fd);
      return error;
    }
    fd_ = fd;
    haveSettings_ = false;
    return 0;
  }

  bool IsOpen() const override { return fd_ >= 0; }

  int Close() override {
    if (fd_ < 0) return 0;
    ::ioctl(fd_, TIOCNXCL);  // the flag outlives this descriptor when others hold the tty
    int result = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return result;
  }

  int GetLineSettings(SerialLineSettings* settings) override {
    if (fd_ < 0) return EBADF;
    if (::tcgetattr(fd_, &termios_) != 0) return errno;
    haveSettings_ = true;
    settings->baudRate = RateFor(cfgetospeed(&termios_));
    switch (termios_.c_cflag & CSIZE) {
      case CS5: settings->byteSize = 5; break;
      case CS6: settings->byteSize = 6; break;
      case CS7: settings->byteSize = 7; break;
      default: settings->byteSize = 8; break;
    }
    settings->parity = !(termios_.c_cflag & PARENB) ? 0 : (termios_.c_cflag & PARODD) ? 1 : 2;
    settings->stopBits = (termios_.c_cflag & CSTOPB) ? 2 : 0;
    return 0;
  }

  int SetLineSettings(const SerialLineSettings& settings) override {
    if (fd_ < 0) return EBADF;
    if (!haveSettings_ && ::tcgetattr(fd_, &termios_) != 0) return errno;
    termios tio = termios_;
    speed_t speed;
    cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (!SpeedFor(settings.baudRate, &speed) || !ApplyFraming(settings, &tio)) return EINVAL;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return errno;
    termios_ = tio;
    int dtr = TIOCM_DTR;
    ::ioctl(fd_, TIOCMBIC, &dtr);  // fails where the device has no modem lines: nothing to drop
    return 0;
  }

  int SetTimeouts(const SerialTimeouts& timeouts) override {
    if (fd_ < 0) return EBADF;
    timeouts_ = timeouts;
    if (timeouts_.writeStallMs == 0) timeouts_.writeStallMs = timeouts_.writeConstantMs;
    return 0;
  }

  int Purge(uint32_t flags) override {
    if (fd_ < 0) return EBADF;
    bool rx = flags & SERIAL_PURGE_RX_CLEAR;
    bool tx = flags & SERIAL_PURGE_TX_CLEAR;
    if (!rx && !tx) return 0;  // operations are synchronous: there is nothing to abort
    if (tx && !OutputQueued()) tx = false;
    if (!rx && !tx) return 0;
    return ::tcflush(fd_, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH) == 0 ? 0 : errno;
  }

  // Flushing an empty output queue must be a no-op. On a pseudo-terminal it is not: the
  // kernel then drops what the other end has not read yet, which is data already sent.
  bool OutputQueued() const {
    size_t queued = 0;
    return QueuedOutput(&queued) != 0 || queued > 0;
  }

  int ClearError(size_t* outputQueued) override {
    if (fd_ < 0) return EBADF;
    return QueuedOutput(outputQueued);
  }

  int Read(uint8_t* buffer, size_t size, size_t* got) override {
    *got = 0;
    if (fd_ < 0) return EBADF;
    const int64_t deadline = SteadyNowMs() + timeouts_.readTimeoutMs;
    while (true) {
      int ready = WaitFor(POLLIN, deadline);
      if (ready < 0) return -ready;
      if (ready == 0) return 0;  // time-out: nothing arrived
      ssize_t n = ::read(fd_, buffer, size);
      if (n > 0) {
        *got = static_cast<size_t>(n);
        return 0;
      }
      if (n == 0) return EIO;  // end of file on a tty: the other side is gone
      if (errno != EAGAIN && errno != EINTR) return errno;
    }
  }

  int Write(const uint8_t* data, size_t size, size_t* written) override {
    *written = 0;
    if (fd_ < 0) return EBADF;
    // What the driver has room for goes at once (a command always does); the rest waits
    // for room inside the kernel's write.
    const ssize_t n = ::write(fd_, data, size);
    if (n > 0) *written = static_cast<size_t>(n);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return errno;
    if (*written < size) {
      const int error = WriteWaitingForRoom(data, size, written);
      // Stalled, stopped or gone while still sending: the caller sees the short count.
      if (error != 0 || *written < size) return EndHolding(written, HeldNow(), error);
    }
    return WaitForDrain(written);
  }

  void SetCancelFlag(const std::atomic<bool>* flag) override { cancel_ = flag; }

 private:
  bool Cancelled() const { return cancel_ && cancel_->load(); }

  // Writes the rest with the descriptor blocking, so that the kernel wakes the writer
  // once for each refill of the driver; a poll() and a write() per refill cost two
  // system calls each time, some 250 times per MiB on a pseudo-terminal. An alarm
  // interrupts the write every slice, so that a stall or a cancel still ends it. Without
  // an alarm (the system refuses a timer, as when the user's pending-signal slots are
  // used up) the writer waits for room with poll() instead: two system calls per refill,
  // but nothing a sound write could be refused for. Ends with 0 when done or stalled,
  // else the errno.
  int WriteWaitingForRoom(const uint8_t* data, size_t size, size_t* written) {
    const ThreadAlarm alarm(SliceMs());
    if (alarm.Error()) return WriteUntilStalled(data, size, written, true);
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
    const int error = WriteUntilStalled(data, size, written, false);
    ::fcntl(fd_, F_SETFL, flags);
    return error;
  }

  // How long the writer may be held without a look at the cancel flag and the clock.
  int64_t SliceMs() const {
    constexpr int64_t kSliceMs = 50;
    return std::clamp<int64_t>(timeouts_.writeStallMs, 1, kSliceMs);
  }

  // Every wake of the writer, whether bytes moved or not, looks at the cancel flag: a
  // phone that keeps taking bytes slowly must not hold a Stop for a whole piece.
  int WriteUntilStalled(const uint8_t* data, size_t size, size_t* written, bool pollForRoom) {
    int64_t lastProgress = SteadyNowMs();
    while (true) {
      if (pollForRoom) {
        const int ready = WaitFor(POLLOUT, SteadyNowMs() + SliceMs());
        if (ready < 0) return -ready;
      }
      const ssize_t n = ::write(fd_, data + *written, size - *written);
      if (n > 0) {
        *written += static_cast<size_t>(n);
        lastProgress = SteadyNowMs();
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        return errno;
      }
      if (*written == size) return 0;
      if (Cancelled()) return ECANCELED;
      if (SteadyNowMs() - lastProgress >= timeouts_.writeStallMs) return 0;
    }
  }

  // 1 when the descriptor is ready for `events`, 0 at the deadline, -errno on failure
  // or hang-up.
  int WaitFor(short events, int64_t deadline) {
    while (true) {
      pollfd pfd{fd_, events, 0};
      int64_t left = std::max<int64_t>(deadline - SteadyNowMs(), 0);
      int n = ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left, 1 << 30)));
      if (n < 0) {
        if (errno == EINTR) continue;
        return -errno;
      }
      if (n == 0) return 0;
      if (pfd.revents & events) return 1;
      if (pfd.revents & POLLNVAL) return -EBADF;
      return -EIO;  // POLLHUP or POLLERR without data
    }
  }

  // 0 or the errno of the query; the device's own count unless a probe stands in for it.
  int QueuedOutput(size_t* queued) const {
    if (probe_) return probe_(queued);
    int count = 0;
    if (::ioctl(fd_, TIOCOUTQ, &count) != 0) return errno;
    *queued = static_cast<size_t>(std::max(count, 0));
    return 0;
  }

  // The output queue drains as long as it shrinks. A Stop or a device gone fails the
  // write, as they do while it sends; a queue that stops shrinking ends it short.
  int WaitForDrain(size_t* written) {
    int64_t lastProgress = SteadyNowMs();
    size_t held = 0;  // the device's last answer
    for (bool first = true;; first = false) {
      size_t queued = 0;
      if (int error = QueuedOutput(&queued)) return EndHolding(written, held, error);
      if (queued == 0) return 0;
      if (Cancelled()) return EndHolding(written, queued, ECANCELED);
      const int64_t now = SteadyNowMs();
      if (first || queued < held) lastProgress = now;
      held = queued;
      if (now - lastProgress >= timeouts_.writeStallMs) return EndHolding(written, queued, 0);
      SleepMs(1);
    }
  }

  // What the device holds now; 0 when it can no longer be asked.
  size_t HeldNow() const {
    size_t queued = 0;
    return QueuedOutput(&queued) == 0 ? queued : 0;
  }

  // Ends a write short of a drained queue, with `result`. The bytes the device still
  // holds never left, so they are not counted as written: the caller must see the loss.
  // Where the device can no longer be asked, its last answer stands.
  static int EndHolding(size_t* written, size_t held, int result) {
    *written -= std::min(*written, held);
    return result;
  }

  int fd_ = -1;
  bool haveSettings_ = false;
  termios termios_{};
  SerialTimeouts timeouts_{};
  const std::atomic<bool>* cancel_ = nullptr;
  const OutputQueueProbe probe_;
};

}  // namespace

std::unique_ptr<SerialPort> CreateSerialPort(OutputQueueProbe probe) {
  return std::make_unique<LinuxSerialPort>(std::move(probe));
}
