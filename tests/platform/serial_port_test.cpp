#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "core/base/timing.h"
#include "support/scripted_output_queue.h"

namespace {

// A pseudo-terminal in its default (cooked, echoing) mode with our port on the slave.
class SerialPortOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    ::close(slave_);  // only our port holds the slave
    slave_ = -1;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    ASSERT_EQ(port_->Open(name), 0);
    SerialLineSettings settings;
    ASSERT_EQ(port_->GetLineSettings(&settings), 0);
    ASSERT_EQ(port_->SetLineSettings({115200, 8, 0, 0}), 0);
    ASSERT_EQ(port_->SetTimeouts({30, 20, 0}), 0);
  }
  void TearDown() override {
    port_.reset();
    if (master_ >= 0) ::close(master_);
  }

  void MasterWrite(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Everything the master receives within `ms`.
  std::string MasterRead(int ms) {
    std::string all;
    pollfd pfd{master_, POLLIN, 0};
    while (::poll(&pfd, 1, ms) > 0) {
      char buffer[4096];
      ssize_t n = ::read(master_, buffer, sizeof(buffer));
      if (n <= 0) break;
      all.append(buffer, static_cast<size_t>(n));
    }
    return all;
  }
  std::string PortRead(size_t size) {
    std::vector<uint8_t> buffer(size);
    size_t got = 0;
    EXPECT_EQ(port_->Read(buffer.data(), size, &got), 0);
    return std::string(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(got));
  }

  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<SerialPort> port_ = CreateSerialPort();
};

TEST_F(SerialPortOnPty, PassesEveryByteUnchangedAndEchoesNothing) {
  const std::string controls("a\r\n\x11\x13\x03\x04\x1a\x7f\x00z", 11);
  MasterWrite(controls);
  std::string received;
  while (received.size() < controls.size()) {
    std::string piece = PortRead(64);
    ASSERT_FALSE(piece.empty()) << "bytes lost: got " << received.size();
    received += piece;
  }
  EXPECT_EQ(received, controls);
  EXPECT_EQ(MasterRead(20), "");  // no echo

  size_t written = 0;
  ASSERT_EQ(port_->Write(reinterpret_cast<const uint8_t*>(controls.data()), controls.size(),
                         &written),
            0);
  EXPECT_EQ(written, controls.size());
  EXPECT_EQ(MasterRead(50), controls);  // no "\n" -> "\r\n" on the way out
}

TEST_F(SerialPortOnPty, ReadWaitsForTheTimeOutOnlyWhenNothingIsBuffered) {
  int64_t start = SteadyNowMs();
  EXPECT_EQ(PortRead(16), "");
  EXPECT_GE(SteadyNowMs() - start, 30);

  ASSERT_EQ(port_->SetTimeouts({5000, 20, 0}), 0);
  MasterWrite("abc");
  start = SteadyNowMs();
  EXPECT_EQ(PortRead(16), "abc");  // fewer than asked, at once
  EXPECT_LT(SteadyNowMs() - start, 2500);
}

TEST_F(SerialPortOnPty, PurgeDropsUnreadInput) {
  MasterWrite("stale");
  MasterRead(0);
  ASSERT_EQ(port_->Purge(SERIAL_PURGE_RX_CLEAR), 0);
  MasterWrite("fresh");
  EXPECT_EQ(PortRead(16), "fresh");
}

TEST_F(SerialPortOnPty, PurgingTheEmptyOutputQueueKeepsBytesAlreadySent) {
  // Each write purges first; bytes sent before that the device has not read yet are
  // no longer ours to drop.
  size_t written = 0;
  const uint8_t first[] = {'a', 'b', 'c'};
  ASSERT_EQ(port_->Write(first, sizeof first, &written), 0);
  ASSERT_EQ(port_->Purge(SERIAL_PURGE_TX_CLEAR), 0);
  const uint8_t second[] = {'d'};
  ASSERT_EQ(port_->Write(second, sizeof second, &written), 0);
  EXPECT_EQ(MasterRead(50), "abcd");
}

TEST_F(SerialPortOnPty, WriteStopsAtItsDeadlineWhenNobodyReads) {
  std::vector<uint8_t> big(1 << 20, 0x55);
  size_t written = 0;
  int64_t start = SteadyNowMs();
  EXPECT_EQ(port_->Write(big.data(), big.size(), &written), 0);
  EXPECT_LT(written, big.size());
  EXPECT_LT(SteadyNowMs() - start, 2000);
}

TEST_F(SerialPortOnPty, HangUpFailsReadsAndWritesInsteadOfReadingNothing) {
  ::close(master_);
  master_ = -1;
  uint8_t buffer[8];
  size_t got = 0;
  EXPECT_NE(port_->Read(buffer, sizeof(buffer), &got), 0);
  EXPECT_EQ(got, 0u);
  size_t written = 0;
  EXPECT_NE(port_->Write(buffer, sizeof(buffer), &written), 0);
}

// The same port on a device whose output queue the test scripts.
class SerialPortDraining : public SerialPortOnPty {
 protected:
  SerialPortDraining() {
    port_ = CreateSerialPort(queue_.Probe());
    port_->SetCancelFlag(&stop_);
  }
  std::atomic<bool> stop_{false};
  ScriptedOutputQueue queue_{&stop_};
};

// A write ends once every byte has left the device. However it ends short of that (the
// queue stalls, Stop, the device goes away, while the bytes drain or while the writer
// still waits for room), the bytes the device last said it held never left: they are
// not counted as written.
TEST_F(SerialPortDraining, AWriteCountsOnlyTheBytesThatLeftTheDevice) {
  struct Case {
    const char* name;
    size_t size;
    bool stopFirst;  // Stop is already set when the write begins
    std::vector<OutputQueueAnswer> drain;
    int result;
    size_t held;  // not counted of what reached the master
  };
  constexpr size_t kSmall = 1000;       // fits the terminal at once, then drains
  constexpr size_t kLarge = 1u << 20;   // more than the terminal takes from a deaf peer
  const std::vector<Case> cases = {
      {"drains", kSmall, false, {{300}, {120}, {0}}, 0, 0},
      {"stalls with bytes queued", kSmall, false, {{300}, {120}}, 0, 120},
      {"stopped while bytes are queued", kSmall, false, {{300}, {120, 0, true}}, ECANCELED, 120},
      {"the device goes away while bytes are queued", kSmall, false, {{300}, {0, EIO}}, EIO, 300},
      {"stalls while still sending", kLarge, false, {{4096}}, 0, 4096},
      {"stopped while still sending", kLarge, true, {{4096}}, ECANCELED, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queue_.Play(c.drain);
    stop_ = c.stopFirst;
    const std::vector<uint8_t> bytes(c.size, 0x5a);
    size_t written = 0;
    EXPECT_EQ(port_->Write(bytes.data(), bytes.size(), &written), c.result);
    const size_t received = MasterRead(50).size();
    ASSERT_GE(received, c.held);
    EXPECT_EQ(written, received - c.held) << "of " << received << " bytes that reached the master";
  }
}

TEST(SerialPort, ClosedPortNeverTouchesDescriptorZero) {
  auto port = CreateSerialPort();
  bool stdinOpen = fcntl(0, F_GETFD) != -1;
  EXPECT_EQ(port->Close(), 0);
  EXPECT_NE(port->Open("/nonexistent/tty"), 0);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(port->Close(), 0);
  port.reset();
  EXPECT_EQ(fcntl(0, F_GETFD) != -1, stdinOpen);
}

TEST(SerialPort, RefusesWhatIsNotATerminal) {
  auto port = CreateSerialPort();
  EXPECT_NE(port->Open("/dev/null"), 0);
  EXPECT_FALSE(port->IsOpen());
}

}  // namespace
