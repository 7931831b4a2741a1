// The Firehose client against a device that says anything: the input is the device's
// output, cut into reads at every 0xFF byte (two in a row: a read that times out). Every
// command must end with a result code, within its limits, whatever comes back.
//
// No wait takes real time: a scripted time-out returns at once, and once the script is
// spent the device is silent for good, so the burst wait is set to have run out already
// (until then it is long enough that only the script decides where an answer ends).
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/timing.h"
#include "core/records/partition_records.h"
#include "qualcomm/com_port.h"
#include "qualcomm/firehose_client.h"
#include "support/idle_serial_port.h"

namespace {

constexpr int kScriptBurstMs = 60000;
constexpr int32_t kSessionPayload = 8192;

// Plays the script: a chunk per read, an empty chunk a read that times out; after the last
// chunk, silence for good.
class FuzzDevicePort : public IdleSerialPort {
 public:
  explicit FuzzDevicePort(std::deque<std::string>* reads) : reads_(reads) {}

  int Read(uint8_t* buffer, size_t size, size_t* got) override {
    *got = 0;
    if (reads_->empty()) {
      GlobalTiming().firehoseBurstMs = 0;
      return 0;
    }
    std::string& chunk = reads_->front();
    *got = std::min(size, chunk.size());
    std::memcpy(buffer, chunk.data(), *got);
    chunk.erase(0, *got);
    if (chunk.empty()) reads_->pop_front();
    return 0;
  }

 private:
  std::deque<std::string>* reads_;
};

// The input cut into reads once; every command plays them from the start.
std::deque<std::string> Reads(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::deque<std::string> reads;
  for (size_t from = 0;;) {
    const size_t at = std::min(input.find('\xFF', from), size);
    reads.emplace_back(input.substr(from, at - from));
    if (at == size) return reads;
    from = at + 1;
  }
}

void Script(std::deque<std::string>* reads, const std::deque<std::string>& all) {
  GlobalTiming().firehoseBurstMs = kScriptBurstMs;
  *reads = all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GlobalTiming().firehoseSilenceMs = 0;
  GlobalTiming().sleep = [](std::chrono::milliseconds) {};
  const std::deque<std::string> reads = Reads(data, size);
  std::deque<std::string> script;
  ComPort port(std::make_unique<FuzzDevicePort>(&script));
  FirehoseClient client;
  client.port = &port;

  Script(&script, reads);
  client.GetInitInput();
  for (bool& flag : client.enabled) flag = true;
  Script(&script, reads);
  client.SendConfigureCommand();
  if (client.configureParams.payloadSize <= 0 ||
      client.configureParams.payloadSize > FirehoseConfigureParams::kMaxPayloadSize)
    __builtin_trap();
  // The read and program sessions size their buffer by the payload (1 MiB unless the
  // device said otherwise) and clear it on every read: a small one reaches the same paths
  // (the node below moves 4 KiB) without most of the time going into clearing memory.
  client.configureParams.payloadSize = std::min(client.configureParams.payloadSize, kSessionPayload);
  Script(&script, reads);
  client.SendGetStorageInfoCommand();
  Script(&script, reads);
  client.SendCheckZVFeatureCommand();

  ProgramNodeStruct node;
  node.SECTOR_SIZE_IN_BYTES = "512";
  node.num_partition_sectors = "8";
  node.physical_partition_number = "0";
  node.start_sector = "0";
  uint8_t buffer[4096];
  uint64_t received = sizeof buffer;
  Script(&script, reads);
  if (client.SendReadCommand(&node, buffer, &received) == FH_SUCCESS && received != sizeof buffer)
    __builtin_trap();
  uint64_t taken = sizeof buffer;
  Script(&script, reads);
  client.SendProgramCommand(&node, buffer, &taken);
  return 0;
}
