// Every answer the client waits for ends at one deadline, within one byte budget, or at
// Stop, however the device keeps talking.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "core/records/partition_records.h"
#include "support/firehose_script.h"
#include "support/idle_serial_port.h"

namespace {

// A device that opens a document and then streams text forever, without closing it:
// in 4 KiB reads, or trickling one byte a millisecond.
class EndlessDocumentPort : public IdleSerialPort {
 public:
  int Read(uint8_t* buffer, size_t size, size_t* got) override {
    if (released) return EIO;
    if (trickle) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string chunk = opened_ ? std::string(trickle ? 1 : 4096, 'x') : Ack().substr(0, 60) + "<log value=\"";
    opened_ = true;
    *got = std::min(size, chunk.size());
    std::memcpy(buffer, chunk.data(), *got);
    return 0;
  }
  std::atomic<bool> released{false};
  bool trickle = false;

 private:
  bool opened_ = false;
};

class FirehoseAnswerBudgetTest : public ::testing::Test {
 protected:
  FirehoseAnswerBudgetTest() {
    auto endless = std::make_unique<EndlessDocumentPort>();
    device_ = endless.get();
    port_ = std::make_unique<ComPort>(std::move(endless));
    client_.port = port_.get();
    client_.stopFlag = &stop_;
    for (bool& flag : client_.enabled) flag = true;
    node_.SECTOR_SIZE_IN_BYTES = "512";
    node_.num_partition_sectors = "8";
    node_.physical_partition_number = "0";
    node_.start_sector = "0";
  }

  // Runs the command; a command still waiting after 5 s is a failure (the device then
  // fails its reads to free it).
  int32_t Bounded(const std::function<int32_t()>& command) {
    auto pending = std::async(std::launch::async, command);
    if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "the answer was still awaited after 5 s";
      device_->released = true;
    }
    return pending.get();
  }

  TimingGuard timing_;
  std::atomic<bool> stop_{false};
  EndlessDocumentPort* device_;
  std::unique_ptr<ComPort> port_;
  FirehoseClient client_;
  ProgramNodeStruct node_;
  PatchNodeStruct patch_;
};

TEST_F(FirehoseAnswerBudgetTest, AnEndlessDocumentEndsEveryAwaitedAnswer) {
  GlobalTiming().firehoseBurstMs = 60000;
  GlobalTiming().firehoseAnswerMs = 60000;  // the byte budget ends it first
  std::vector<uint8_t> buffer(4096);
  uint64_t size = buffer.size();
  EXPECT_EQ(Bounded([&] { return client_.SendReadCommand(&node_, buffer.data(), &size); }),
            FH_NO_ACK_DOCUMENT);
  EXPECT_EQ(Bounded([&] { return client_.SendPatchCommand(&patch_); }), FH_READ_INPUT);
}

TEST_F(FirehoseAnswerBudgetTest, TheAnswerDeadlineAndStopEndATrickle) {
  device_->trickle = true;
  GlobalTiming().firehoseBurstMs = 100;  // each raw read ends here; the bytes keep coming
  std::vector<uint8_t> buffer(4096);
  uint64_t size = buffer.size();
  GlobalTiming().firehoseAnswerMs = 300;
  EXPECT_EQ(Bounded([&] { return client_.SendReadCommand(&node_, buffer.data(), &size); }),
            FH_NO_ACK_DOCUMENT);
  GlobalTiming().firehoseAnswerMs = 60000;
  stop_ = true;
  EXPECT_EQ(Bounded([&] { return client_.SendReadCommand(&node_, buffer.data(), &size); }),
            FH_NO_ACK_DOCUMENT);
}

}  // namespace
