// The Firehose client against a device that says anything: the input is the device's
// output, cut into reads at every 0xFF byte (two in a row: a read that times out). Every
// command must end with a result code, within its limits, whatever comes back.
#include <cstring>
#include <memory>
#include <string>

#include "core/base/timing.h"
#include "core/records/partition_records.h"
#include "qualcomm/com_port.h"
#include "qualcomm/firehose_client.h"
#include "support/scripted_serial_port.h"

namespace {
void Script(ScriptedSerialPort::Script* script, const uint8_t* data, size_t size) {
  script->reads.clear();
  script->writes.clear();
  std::string chunk;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0xFF) {
      chunk.push_back(static_cast<char>(data[i]));
      continue;
    }
    script->reads.push_back({chunk});
    chunk.clear();
  }
  script->reads.push_back({chunk});
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GlobalTiming().firehoseBurstMs = 3;
  GlobalTiming().firehoseSilenceMs = 0;
  GlobalTiming().sleep = [](std::chrono::milliseconds) {};
  auto script = std::make_shared<ScriptedSerialPort::Script>();
  ComPort port(std::make_unique<ScriptedSerialPort>(script));
  FirehoseClient client;
  client.port = &port;

  Script(script.get(), data, size);
  client.GetInitInput();
  for (bool& flag : client.enabled) flag = true;
  Script(script.get(), data, size);
  client.SendConfigureCommand();
  if (client.configureParams.payloadSize <= 0 ||
      client.configureParams.payloadSize > FirehoseConfigureParams::kMaxPayloadSize)
    __builtin_trap();
  Script(script.get(), data, size);
  client.SendGetStorageInfoCommand();
  Script(script.get(), data, size);
  client.SendCheckZVFeatureCommand();

  ProgramNodeStruct node;
  node.SECTOR_SIZE_IN_BYTES = "512";
  node.num_partition_sectors = "8";
  node.physical_partition_number = "0";
  node.start_sector = "0";
  uint8_t buffer[4096];
  uint64_t received = sizeof buffer;
  Script(script.get(), data, size);
  if (client.SendReadCommand(&node, buffer, &received) == FH_SUCCESS && received != sizeof buffer)
    __builtin_trap();
  uint64_t taken = sizeof buffer;
  Script(script.get(), data, size);
  client.SendProgramCommand(&node, buffer, &taken);
  return 0;
}
