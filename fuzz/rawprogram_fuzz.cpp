// Feeds arbitrary bytes to the Qualcomm partition model as a package's rawprogram and
// patch regions, then checks the model's invariants.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/base/console.h"
#include "core/base/logger.h"
#include "package/rawprogram_config.h"

// The model logs its failures; a stopped logger drops the lines instead of writing them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GlobalLogger.Stop();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScopedConsoleCapture quiet;
  const std::string folder = "/fw/";
  RawProgramConfig config;
  config.ImageDirectory = &folder;
  config.ReadConfigFromBuf(data, size, ConfigFileType::RawProgram);
  config.ReadConfigFromBuf(data, size, ConfigFileType::Patch);

  for (size_t i = 0; i < config.PartitionTable.size(); ++i) {
    const PartitionEntryStruct& entry = config.PartitionTable[i];
    if (entry.ProgramNodes.empty()) abort();
    for (const ProgramNodeStruct& node : entry.ProgramNodes) {
      if (node.label != entry.Partition.Name) abort();
      // The image path is the file name as written inside the image folder, and never
      // climbs out of it.
      if (node.filename.empty()) continue;
      if (node.FullFilePath != folder + node.filename) abort();
      std::string parts = "/" + node.filename + "/";
      std::replace(parts.begin(), parts.end(), '\\', '/');
      if (node.filename[0] == '/' || parts.find("/../") != std::string::npos) abort();
    }
    for (size_t j = 0; j < i; ++j)
      if (config.PartitionTable[j].Partition.Name == entry.Partition.Name) abort();
  }
  return 0;
}
