// Feeds arbitrary bytes to the MediaTek partition model as a package's flash and partition
// regions, then checks that the two lists agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/base/logger.h"
#include "package/scatter_config.h"

// The model logs its failures; a stopped logger drops the lines instead of writing them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GlobalLogger.Stop();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScatterConfig config;
  config.SetFlashXml(data, static_cast<int64_t>(size));
  bool loaded = config.SetPartitionXml(data, size);

  if (loaded && config.Partitions.size() != config.Entries.size()) abort();
  if (!loaded && !config.Entries.empty()) abort();
  for (size_t i = 0; loaded && i < config.Entries.size(); ++i) {
    const ScatterPartitionEntry& entry = config.Entries[i];
    if (entry.owner != &config) abort();
    if (entry.region < 0 || entry.region > 9) abort();
    if (config.Partitions[i].Name != entry.partition_name) abort();
    if (entry.GetFilePath().empty() == entry.HasImage()) abort();
  }
  return 0;
}
