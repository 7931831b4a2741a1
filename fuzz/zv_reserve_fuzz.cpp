// Feeds arbitrary partition bytes to the device-information record reader.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "package/zv_reserve_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScopedConsoleCapture quiet;
  std::vector<uint8_t> partition(data, data + size);
  // Half the inputs get the outer mark, so that the decipherment and inner mark are reached.
  if (size >= 10 && (data[size - 1] & 1)) std::copy_n("ZORVANE-V1", 10, partition.begin());
  ZvReserveInfoLib info;
  info.ReadZvReservePartition(partition);
  std::vector<std::string> names, values;
  info.GetAttributes(names, values);
  return 0;
}
