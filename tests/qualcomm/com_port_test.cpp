#include "qualcomm/com_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/timing.h"
#include "platform/thread_alarm.h"
#include "support/bounded_wait.h"
#include "support/global_log_capture.h"
#include "support/pty_com_port.h"
#include "support/scripted_output_queue.h"

namespace {

enum class Step { kNone, kOpen, kGet, kSet, kTimeouts, kPurgeAll, kClear, kRead, kPurgeRx,
                  kPurgeTx, kWrite, kShortWrite, kQueued };

// A port whose chosen step fails; it remembers what ComPort asked of it.
class FakeSerialPort : public SerialPort {
 public:
  explicit FakeSerialPort(Step failing) : failing_(failing) {}
  int Open(const std::string& path) override {
    if (failing_ == Step::kOpen) return ENOENT;
    open_ = true;
    ++opens;
    return 0;
  }
  bool IsOpen() const override { return open_; }
  int Close() override {
    if (open_) ++closes;
    open_ = false;
    return 0;
  }
  int GetLineSettings(SerialLineSettings* s) override {
    *s = {9600, 7, 2, 2};
    return Fail(Step::kGet);
  }
  int SetLineSettings(const SerialLineSettings& s) override {
    applied = s;
    return Fail(Step::kSet);
  }
  int SetTimeouts(const SerialTimeouts&) override { return Fail(Step::kTimeouts); }
  int Purge(uint32_t flags) override {
    if (flags == SERIAL_PURGE_RX_CLEAR) return Fail(Step::kPurgeRx);
    if (flags == SERIAL_PURGE_TX_CLEAR) return Fail(Step::kPurgeTx);
    return Fail(Step::kPurgeAll);
  }
  int ClearError(size_t* queued) override {
    *queued = failing_ == Step::kQueued ? 3 : 0;
    return Fail(Step::kClear);
  }
  int Read(uint8_t*, size_t, size_t* got) override {
    *got = 0;
    return Fail(Step::kRead);
  }
  int Write(const uint8_t*, size_t size, size_t* written) override {
    *written = failing_ == Step::kShortWrite ? size / 2 : size;
    return Fail(Step::kWrite);
  }

  int opens = 0;
  int closes = 0;
  SerialLineSettings applied;

 private:
  int Fail(Step step) const { return failing_ == step ? EIO : 0; }
  Step failing_;
  bool open_ = false;
};

struct FakeComPort {
  explicit FakeComPort(Step failing) {
    auto fake = std::make_unique<FakeSerialPort>(failing);
    serial = fake.get();
    port = std::make_unique<ComPort>(std::move(fake));
    device.devicePath = "/dev/ttyUSB0";
    port->device = &device;
  }
  DeviceRecord device;
  FakeSerialPort* serial;
  std::unique_ptr<ComPort> port;
};

TEST(ComPort, OpenReportsTheFailingStepAndNeverKeepsThePortHeld) {
  const std::pair<Step, PortResult> cases[] = {
      {Step::kNone, PORT_OK},
      {Step::kOpen, PORT_OPEN_FAILED},
      {Step::kGet, PORT_GET_STATE_FAILED},
      {Step::kSet, PORT_SET_STATE_FAILED},
      {Step::kTimeouts, PORT_SET_TIMEOUTS_FAILED},
      {Step::kPurgeAll, PORT_PURGE_FAILED},
  };
  for (const auto& [step, want] : cases) {
    FakeComPort fake(step);
    EXPECT_EQ(fake.port->Open(), want) << static_cast<int>(step);
    EXPECT_EQ(fake.serial->IsOpen(), want == PORT_OK) << static_cast<int>(step);
  }
}

TEST(ComPort, OpenAppliesTheWantedLineSettings) {
  FakeComPort fake(Step::kNone);
  ASSERT_EQ(fake.port->Open(), PORT_OK);
  EXPECT_EQ(fake.serial->applied.baudRate, 115200u);
  EXPECT_EQ(fake.serial->applied.byteSize, 8);
  EXPECT_EQ(fake.serial->applied.parity, 0);
  EXPECT_EQ(fake.serial->applied.stopBits, 0);
}

TEST(ComPort, OpenWithoutDeviceLeavesAnOpenPortAlone) {
  FakeComPort fake(Step::kNone);
  ASSERT_EQ(fake.port->Open(), PORT_OK);
  fake.port->device = nullptr;
  EXPECT_EQ(fake.port->Open(), PORT_NO_DEVICE);
  EXPECT_TRUE(fake.serial->IsOpen());
  EXPECT_EQ(fake.serial->closes, 0);
}

TEST(ComPort, SecondOpenClosesTheFirst) {
  FakeComPort fake(Step::kNone);
  ASSERT_EQ(fake.port->Open(), PORT_OK);
  ASSERT_EQ(fake.port->Open(), PORT_OK);
  EXPECT_EQ(fake.serial->opens, 2);
  EXPECT_EQ(fake.serial->closes, 1);
}

TEST(ComPort, ReadAndWriteMapEachFailure) {
  const std::pair<Step, PortResult> reads[] = {
      {Step::kNone, PORT_OK}, {Step::kClear, PORT_CLEAR_ERROR_FAILED}, {Step::kRead, PORT_READ_FAILED}};
  for (const auto& [step, want] : reads) {
    FakeComPort fake(step);
    uint8_t buffer[4];
    size_t got = 7;
    EXPECT_EQ(fake.port->Read(buffer, sizeof(buffer), &got), want) << static_cast<int>(step);
  }
  const std::pair<Step, PortResult> writes[] = {
      {Step::kNone, PORT_OK},
      {Step::kPurgeRx, PORT_PURGE_RX_FAILED},
      {Step::kPurgeTx, PORT_PURGE_TX_FAILED},
      {Step::kWrite, PORT_WRITE_FAILED},
      {Step::kShortWrite, PORT_DATA_LOSS},
      {Step::kClear, PORT_CLEAR_ERROR_FAILED},
      {Step::kQueued, PORT_DATA_LOSS},
  };
  for (const auto& [step, want] : writes) {
    FakeComPort fake(step);
    const uint8_t data[8] = {};
    size_t written = 0;
    EXPECT_EQ(fake.port->Write(data, sizeof(data), &written), want) << static_cast<int>(step);
  }
}

// The real port on a pseudo-terminal.
class ComPortOnPty : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty_.Open({30, 50, 1, 50}, &cancel_)); }

  // Writes `size` bytes to a peer that reads nothing, on its own thread; the result, or
  // a failure when the write is still blocked after `boundMs` (the peer then hangs up to
  // free it).
  PortResult WriteToDeafPeer(size_t size, int boundMs) {
    std::vector<uint8_t> big(size, 0xAA);
    size_t written = 0;
    auto pending = std::async(std::launch::async, [&] { return port_.Write(big.data(), big.size(), &written); });
    if (pending.wait_for(std::chrono::milliseconds(boundMs)) != std::future_status::ready) {
      ADD_FAILURE() << "the write was still blocked after " << boundMs << " ms";
      pty_.HangUp();
    }
    return pending.get();
  }

  std::atomic<bool> cancel_{false};
  PtyComPort pty_;
  int& master_ = pty_.master;
  ComPort& port_ = pty_.port;
};

TEST_F(ComPortOnPty, WriteDiscardsInputThatArrivedBeforeIt) {
  ASSERT_EQ(::write(master_, "old", 3), 3);
  usleep(10000);
  size_t written = 0;
  ASSERT_EQ(port_.Write(reinterpret_cast<const uint8_t*>("ping"), 4, &written), PORT_OK);
  ASSERT_EQ(::write(master_, "new", 3), 3);
  uint8_t buffer[16];
  size_t got = 0;
  ASSERT_EQ(port_.Read(buffer, sizeof(buffer), &got), PORT_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "new");
}

TEST_F(ComPortOnPty, AWriteToAStalledPeerEndsAfterTheStallTimeWhateverItsSize) {
  // By the driver's nominal allowance a 1 MiB piece could take 17 minutes.
  const int64_t start = SteadyNowMs();
  EXPECT_EQ(WriteToDeafPeer(1 << 20, 3000), PORT_DATA_LOSS);
  EXPECT_LT(SteadyNowMs() - start, 2000);
}

TEST_F(ComPortOnPty, StopEndsAWriteThatWaitsForThePeer) {
  port_.timeouts.writeStallMs = 60000;
  ASSERT_EQ(port_.Open(), PORT_OK);
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel_ = true;
  });
  EXPECT_EQ(WriteToDeafPeer(1 << 20, 3000), PORT_WRITE_FAILED);
  stopper.join();
}

TEST_F(ComPortOnPty, APhoneThatVanishesWhileAWriteWaitsForRoomFailsTheWrite) {
  port_.timeouts.writeStallMs = 60000;
  ASSERT_EQ(port_.Open(), PORT_OK);
  std::thread unplug([this] {
    pollfd firstBytes{master_, POLLIN, 0};  // the write is under way: the driver is full
    ::poll(&firstBytes, 1, 3000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pty_.HangUp();
  });
  EXPECT_EQ(WriteToDeafPeer(1 << 20, 3000), PORT_WRITE_FAILED);
  unplug.join();
}

TEST_F(ComPortOnPty, HangUpIsAReadAndWriteFailure) {
  pty_.HangUp();
  uint8_t buffer[16];
  size_t got = 0;
  EXPECT_NE(port_.Read(buffer, sizeof(buffer), &got), PORT_OK);  // never "0 bytes"
  size_t written = 0;
  EXPECT_NE(port_.Write(buffer, 4, &written), PORT_OK);
}

// The bytes the master can read once they stop coming within `quietMs`.
size_t ReceivedAtMaster(int master, int quietMs) {
  size_t received = 0;
  pollfd pfd{master, POLLIN, 0};
  char buffer[4096];
  for (ssize_t n = 1; n > 0 && ::poll(&pfd, 1, quietMs) > 0;) {
    n = ::read(master, buffer, sizeof buffer);
    if (n > 0) received += static_cast<size_t>(n);
  }
  return received;
}

// A write that ends short of a drained queue counts only the bytes that left the device,
// in its count written and in the data-loss line's actual count, whichever way it ends.
TEST(ComPortOnADeviceThatHoldsOutput, CountsOnlyTheBytesThatLeftTheDevice) {
  struct Case {
    const char* name;
    size_t size;
    std::vector<OutputQueueAnswer> queue;  // from the look before the write on
    PortResult result;
    size_t held;  // not counted of what reached the master
    const char* failure;  // the line of a failed write; none for data loss
  };
  const std::vector<Case> cases = {
      {"stalls while still sending", 1u << 20, {{0}, {4096}}, PORT_DATA_LOSS, 4096, nullptr},
      {"stalls while bytes drain", 1000, {{0}, {300}, {120}}, PORT_DATA_LOSS, 120, nullptr},
      {"holds bytes again once drained", 1000, {{0}, {0}, {300}}, PORT_DATA_LOSS, 300, nullptr},
      {"stopped while bytes drain", 1000, {{0}, {300, 0, true}}, PORT_WRITE_FAILED, 300,
       "Failed to Write to Com Port, Error:125"},
      {"vanishes while bytes drain", 1000, {{0}, {300}, {0, EIO}}, PORT_WRITE_FAILED, 300,
       "Failed to Write to Com Port, Error:5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> stop{false};
    ScriptedOutputQueue queue(&stop);
    PtyComPort pty(queue.Probe());
    ASSERT_TRUE(pty.Open({30, 50, 1, 20}, &stop));
    queue.Play(c.queue);
    GlobalLogCapture capture;
    const std::vector<uint8_t> bytes(c.size, 0x5a);
    size_t written = 0;
    EXPECT_EQ(pty.port.Write(bytes.data(), bytes.size(), &written), c.result);
    const size_t received = ReceivedAtMaster(pty.master, 50);
    ASSERT_GE(received, c.held);
    EXPECT_EQ(written, received - c.held) << "of " << received << " bytes that reached the master";
    const std::string log = capture.StopAndRead();
    const std::string loss = "Data loss when Write to Com Port, acctual: " + std::to_string(received - c.held) +
                             ", expect: " + std::to_string(c.size);
    if (c.failure != nullptr) {
      EXPECT_NE(log.find(c.failure), std::string::npos) << log;
      EXPECT_EQ(log.find("Data loss"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(loss), std::string::npos) << log;
    }
  }
}

// While it lives the process has no pending-signal slots, as when the user's are used up
// (RLIMIT_SIGPENDING): the system then refuses it a POSIX timer.
class NoSignalSlots {
 public:
  NoSignalSlots() {
    getrlimit(RLIMIT_SIGPENDING, &saved_);
    rlimit none = saved_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_SIGPENDING, &none);
  }
  ~NoSignalSlots() { setrlimit(RLIMIT_SIGPENDING, &saved_); }
  NoSignalSlots(const NoSignalSlots&) = delete;
  NoSignalSlots& operator=(const NoSignalSlots&) = delete;

 private:
  rlimit saved_{};
};

// A phone on the master end that takes at most 4 KiB every `paceMs` on a thread of its
// own until Finish(). Once it has taken `stopAfter` bytes it sets `stop`.
class SlowPhone {
 public:
  SlowPhone(int master, int paceMs, std::atomic<bool>* stop = nullptr, size_t stopAfter = 0)
      : thread_([=, this] { Run(master, paceMs, stop, stopAfter); }) {}
  ~SlowPhone() { Finish(); }
  SlowPhone(const SlowPhone&) = delete;
  SlowPhone& operator=(const SlowPhone&) = delete;

  size_t Taken() const { return taken_; }
  size_t TakenAtStop() const { return takenAtStop_; }
  // Stops reading; returns the bytes taken.
  size_t Finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return taken_;
  }

 private:
  void Run(int master, int paceMs, std::atomic<bool>* stop, size_t stopAfter) {
    while (!done_) {
      pollfd pfd{master, POLLIN, 0};
      char buffer[4096];
      const ssize_t n = ::poll(&pfd, 1, paceMs) > 0 ? ::read(master, buffer, sizeof buffer) : 0;
      if (n > 0) taken_ += static_cast<size_t>(n);
      if (stop != nullptr && !*stop && taken_ >= stopAfter) {
        takenAtStop_ = taken_.load();
        *stop = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(paceMs));
    }
  }

  std::atomic<bool> done_{false};
  std::atomic<size_t> taken_{0};
  std::atomic<size_t> takenAtStop_{0};
  std::thread thread_;
};

TEST(ComPortToASlowPhone, StopEndsAWriteThePhoneKeepsTakingWithOrWithoutATimer) {
  // The phone would take the whole MiB in some 2.5 s; Stop comes once it has 64 KiB. After
  // Stop it may only take what the terminal holds and what the port moves before it next
  // looks at Stop, far less than the 960 KiB left.
  for (const bool timer : {true, false}) {
    SCOPED_TRACE(timer ? "with a timer" : "without a timer");
    std::optional<NoSignalSlots> noSlots;
    if (!timer) noSlots.emplace();
    std::atomic<bool> stop{false};
    PtyComPort pty;
    ASSERT_TRUE(pty.Open({30, 50, 1, 60000}, &stop));
    SlowPhone phone(pty.master, 10, &stop, 64 << 10);
    std::vector<uint8_t> piece(1 << 20, 0xAA);
    size_t written = 0;
    EXPECT_EQ(pty.port.Write(piece.data(), piece.size(), &written), PORT_WRITE_FAILED);
    EXPECT_TRUE(stop) << "the write ended before Stop";
    EXPECT_LT(phone.Finish() - phone.TakenAtStop(), 256u << 10);
  }
}

TEST(ComPortToASlowPhone, AWriteWithoutATimerWaitsForRoomLikeAnyOther) {
  NoSignalSlots noSlots;
  ASSERT_NE(ThreadAlarm(50).Error(), 0) << "the system still grants a timer";
  PtyComPort pty;
  ASSERT_TRUE(pty.Open({30, 50, 1, 60000}));
  SlowPhone phone(pty.master, 1);
  std::vector<uint8_t> piece(256 << 10, 0xAA);
  size_t written = 0;
  ASSERT_EQ(pty.port.Write(piece.data(), piece.size(), &written), PORT_OK);
  EXPECT_EQ(written, piece.size());
  EXPECT_TRUE(WaitUntil([&] { return phone.Taken() == piece.size(); })) << phone.Taken();
}

}  // namespace
